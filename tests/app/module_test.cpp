#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "PelSG.h"
#include "module_entry_points.h"

namespace {

const std::string kModule = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";

// The module, opened as the host opens it, for the life of the object.
class LoadedModule {
 public:
  LoadedModule() : m_handle(dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedModule() {
    if (m_handle) dlclose(m_handle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  void* handle() const { return m_handle; }

 private:
  void* m_handle;
};

// The file an address lies in, as the dynamic linker knows it (its load address).
const void* image_of(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// The vtable an object's code comes from: the first word of the most derived object.
const void* vtable_of(const sglObject* object) {
  return *static_cast<const void* const*>(dynamic_cast<const void*>(object));
}

// Every node, drawable and render state of a scene (data arrays aside).
void collect(const sglNode* node, std::vector<const sglObject*>& out) {
  out.push_back(node);
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) collect(group->getChild(i), out);
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
      const sglDrawable* drawable = geode->getGeometry(i);
      out.push_back(drawable);
      if (const sglDrawable::StateElement* state = drawable->getState(0))
        for (const sglStatelet* s : state->getStatelets()) out.push_back(s);
    }
}

// A world that makes every kind of host node, drawable and render state the import creates.
const char* const kEveryKind = R"(#VRML V2.0 utf8
Group { children [
  Transform { children Shape {
    appearance Appearance { material Material {} texture PixelTexture { image 1 1 4 0xFF0000FF } }
    geometry IndexedFaceSet { solid FALSE ccw FALSE coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
                              coordIndex [ 0 1 2 ] texCoord TextureCoordinate { point [ 0 0, 1 0, 0 1 ] } } } }
  LOD { range [ 10 ] level [ Shape { geometry Box {} } Shape { geometry Cone {} } ] }
  Switch { whichChoice 0 choice Shape { geometry Cylinder {} } }
  Billboard { children Shape { geometry Sphere {} } }
] }
)";

}  // namespace

// The module must export both entry points under their C names, as the host looks them up.
TEST(Module, ExportsEntryPointsWithCLinkage) {
  void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "loadModelWRL"), nullptr);
  EXPECT_NE(dlsym(handle, "writeModelWRL"), nullptr);
  dlclose(handle);
}

// The host objects an import creates run the host's code, not a copy in the module: only the
// module's own data arrays depend on the module staying loaded.
TEST(Module, HostObjectsItCreatesTakeTheirCodeFromTheHostLibraries) {
  const std::string world =
      testing::TempDir() + "pel_every_kind_" + std::to_string(::getpid()) + ".wrl";
  std::ofstream(world) << kEveryKind;
  LoadedModule module;
  ASSERT_NE(module.handle(), nullptr) << dlerror();
  const auto load = reinterpret_cast<LoadModelFunction>(dlsym(module.handle(), "loadModelWRL"));
  ASSERT_NE(load, nullptr);
  const void* module_image = image_of(reinterpret_cast<const void*>(load));
  ASSERT_NE(module_image, nullptr);

  std::unique_ptr<CPelDBRoot> root(load(world, 0));
  std::remove(world.c_str());
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetSglRoot(), nullptr);
  std::vector<const sglObject*> objects;
  collect(root->GetSglRoot(), objects);
  std::vector<std::string> kinds;
  for (const sglObject* o : objects) {
    kinds.push_back(typeid(*o).name());
    EXPECT_NE(image_of(vtable_of(o)), module_image) << typeid(*o).name();
  }
  // The world reached every kind it was written for.
  for (const char* kind : {"sglGroup", "sglTransform", "sglGeode", "sglLOD", "sglSwitch",
                           "sglBillboard", "sglIndexedTriangleSet", "sglCube", "sglCone",
                           "sglCylinder", "sglSphere", "sglLighting", "sglMaterial", "sglAlphaTest",
                           "sglTexture2D", "sglTexEnv", "sglCullMode", "sglFrontFace"}) {
    bool seen = false;
    for (const std::string& k : kinds) seen = seen || k.find(kind) != std::string::npos;
    EXPECT_TRUE(seen) << kind;
  }
  root.reset();  // before the module closes: the data arrays are the module's
}
