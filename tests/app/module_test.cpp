#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

// The module must export both entry points under their C names, as the host looks them up.
TEST(Module, ExportsEntryPointsWithCLinkage) {
  std::string path = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, "loadModelWRL"), nullptr);
  EXPECT_NE(dlsym(handle, "writeModelWRL"), nullptr);
  dlclose(handle);
}
