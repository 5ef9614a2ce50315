// libFuzzer target: a host document built from the input bytes, written through writeModelWRL
// as the host calls it, into a folder of its own; the file written must then load in the
// parser kit (what the export writes is VRML97 the kit reads), and every brace it opens must
// close. The bytes are read as a small program: each step adds a placed or plain group, leaves
// one, or adds an actor with geometry sets of any kind, lists of any length and values of any
// bits, materials, textures from pixels, wrap modes; the camera and saved views come last.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "PelDoc.h"
#include "PelSG.h"
#include "bracket_balance.h"
#include "fuzz_scratch.h"
#include "fuzz_target.h"
#include "module_entry_points.h"
#include "vrml97/vrml97.h"

namespace {

// Reads the input from the front; past its end every read gives zeros.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool done() const { return m_at >= m_size; }
  std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  // Mostly a small number (eighths from -16 to 16), now and then any float bits at all.
  float number() {
    const std::uint8_t b = byte();
    if (b >= 0xF0) {
      const std::uint32_t bits = u32();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    return (static_cast<int>(b) - 120) / 8.0f;
  }
  // An index, mostly below `limit` + 2 (past the end now and then), rarely any 32 bits.
  unsigned int index(unsigned int limit) {
    const std::uint8_t b = byte();
    if (b == 0xFF) return u32();
    return b % (limit + 2);
  }
  // A list length: up to `limit` + 1, one past what the set needs now and then.
  unsigned int count(unsigned int limit) { return byte() % (limit + 2); }
  std::string text() {
    std::string s;
    for (std::uint8_t n = byte() % 12; n > 0; --n) s += static_cast<char>(byte());
    return s;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

template <typename T>
sglDataPtr* list(std::vector<T> values) {
  return new sglVectorDataPtr<T>(std::move(values));
}

std::vector<sglVec3<float>> points(Bytes& in, unsigned int n) {
  std::vector<sglVec3<float>> p(n);
  for (auto& v : p) v = {in.number(), in.number(), in.number()};
  return p;
}

std::vector<unsigned int> indices(Bytes& in, unsigned int n, unsigned int limit) {
  std::vector<unsigned int> v(n);
  for (auto& i : v) i = in.index(limit);
  return v;
}

sglMat4<float> matrix(Bytes& in) {
  sglMat4<float> m;
  const std::uint8_t how = in.byte();
  if (how % 4 == 0) return m;  // identity
  for (int i = 0; i < 16; ++i)
    if (how % 4 == 3 || i % 4 != 3) m[i] = in.number();
  return m;
}

// State 0 of a geometry set: a material, a texture, texture coordinates, as the bytes say.
void give_state(Bytes& in, sglGeoSet& set, CPelActor& actor, unsigned int vertices) {
  const std::uint8_t what = in.byte();
  std::vector<sglStatelet*> statelets;
  if (what & 1) {
    auto* material = new sglMaterial;
    material->setDiffuse(sglMaterial::FRONT_AND_BACK, in.number(), in.number(), in.number());
    material->setShininess(sglMaterial::FRONT, in.number() * 16);
    material->setAlpha(sglMaterial::FRONT, in.number());
    statelets.push_back(material);
  }
  if ((what & 2) && actor.GetNumTextures() == 0) {
    auto* texture = new sglTexture2D;
    const int w = 1 + in.byte() % 8, h = 1 + in.byte() % 8;
    static const int formats[] = {0x1909, 0x190A, 0x1907, 0x1908};
    const int format = formats[in.byte() % 4];
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * sglTexture2D::componentsOfFormat(format));
    for (auto& p : pixels) p = in.byte();
    texture->setImage(w, h, format, pixels);
    texture->setWrapMode(in.byte() % 3, in.byte() % 3);
    statelets.push_back(texture);
    auto* pel_texture = new CPelTexture(texture);
    if (what & 8) pel_texture->SetTexMatrix(matrix(in));
    actor.AddTexture(pel_texture);
  }
  if (what & 16) statelets.push_back(nullptr);
  if (what & 4) {
    std::vector<sglVec2<float>> uv(in.count(vertices));
    for (auto& t : uv) t = {in.number(), in.number()};
    set.setState(0, statelets, sglTexCoords(list(std::move(uv)), sglGeoSet::FLOAT, 2, 0, 0));
  } else if (!(what & 32)) {
    set.setState(0, statelets, static_cast<sglTexCoords*>(nullptr));
  } else {
    for (sglStatelet* s : statelets)  // no state 0 at all
      if (s) {
        s->ref();
        s->unref();
      }
  }
}

void give_colors(Bytes& in, sglGeoSet& set, unsigned int vertices) {
  const std::uint8_t what = in.byte();
  if (!(what & 1)) return;
  std::vector<sglVec4<float>> c(in.count(vertices));
  for (auto& v : c) v = {in.number(), in.number(), in.number(), in.number()};
  set.setColorList(what & 2 ? sglGeoSet::PER_VERTEX : sglGeoSet::OVERALL, list(std::move(c)),
                   sglGeoSet::FLOAT, what & 4 ? 3 : 4, 0, 0);
}

// One geometry set of a kind the bytes choose, its lists as long as they say.
sglDrawable* geometry(Bytes& in, CPelActor& actor) {
  const std::uint8_t kind = in.byte() % 9;
  const unsigned int n = in.byte() % 24;  // points
  const unsigned int prims = in.byte() % 12;
  sglGeoSet* set = nullptr;
  switch (kind) {
    case 0: {
      set = new sglTriangleSet;
      break;
    }
    case 1:
    case 2: {
      sglIndexedGeoSet* indexed = kind == 1
                                      ? static_cast<sglIndexedGeoSet*>(new sglIndexedTriangleSet)
                                      : new sglIndexedTriangleStripSet;
      const std::uint8_t lists = in.byte();
      const unsigned int entries = in.byte() % 40;
      if (lists & 1) indexed->setCoordIndexList(list(indices(in, entries, n)), 0, 0);
      if (lists & 2) indexed->setNormalIndexList(list(indices(in, entries, n)), 0, 0);
      if (lists & 4) indexed->setTexCoordIndexList(list(indices(in, entries, n)), 0, 0);
      if (lists & 8) indexed->setColorIndexList(list(indices(in, entries, n)), 0, 0);
      if (kind == 2) {
        std::vector<unsigned int> lengths(in.byte() % 8);
        for (auto& l : lengths) l = in.index(6);
        static_cast<sglIndexedTriangleStripSet*>(indexed)->setPrimLengths(list(std::move(lengths)));
      }
      set = indexed;
      break;
    }
    case 3: {
      auto* mono = new sglMonoIndexedTriangleStripSet;
      const unsigned int entries = in.byte() % 40;
      mono->setIndexList(list(indices(in, entries, n)), 0, 0);
      std::vector<unsigned int> lengths(in.byte() % 8);
      for (auto& l : lengths) l = in.index(6);
      mono->setPrimLengths(list(std::move(lengths)));
      set = mono;
      break;
    }
    case 4: set = new sglCube(in.number(), in.number(), in.number()); break;
    case 5: set = new sglCone(in.byte() % 20, in.number(), in.number()); break;
    case 6:
      set = new sglCylinder(in.byte() % 20, in.byte() % 6, in.number(), in.number(), in.number(),
                            in.byte() & 1);
      break;
    case 7: set = new sglSphere(in.byte() % 20, in.byte() % 10, in.number()); break;
    default: set = new sglGeoSet; break;
  }
  if (kind <= 3) {
    set->setCoordList(list(points(in, n)), sglGeoSet::FLOAT, 3, 0, 0);
    if (in.byte() & 1)
      set->setNormalList(sglGeoSet::PER_VERTEX, list(points(in, in.count(n))), sglGeoSet::FLOAT, 0,
                         0);
    set->setNumPrims(prims);
  }
  give_colors(in, *set, n);
  give_state(in, *set, actor, n);
  return set;
}

CPelActor* actor(Bytes& in) {
  const std::uint8_t how = in.byte();
  CPelActor* a = how % 8 == 7 ? new CPelActor : new CPelActorMesh;
  a->SetName(in.text());
  a->SetShown(how % 8 != 6);
  auto* geode = new sglGeode;
  geode->setName(in.text());
  for (unsigned int i = in.byte() % 4; i > 0; --i) geode->addGeometry(geometry(in, *a));
  a->SetPresentable(geode);
  return a;
}

CPelFrame frame(Bytes& in) {
  CPelFrame f;
  f.SetMatLocalToGlobal(matrix(in));
  return f;
}

// The camera and saved views, as the bytes say.
void add_views(Bytes& in, CPelVantor& doc) {
  const std::uint8_t what = in.byte();
  if (!(what & 1)) return;
  auto* viewport = doc.GetViewportManager()->AddViewport(new CPelViewport);
  viewport->GetRenderer().SetBkColor(CPelColor(in.byte(), in.byte(), in.byte()));
  viewport->GetRenderer().SetBkFootColor(CPelColor(in.byte(), in.byte(), in.byte()));
  if (what & 2) {
    viewport->SetNavigator(new CPelNavigator);
    auto* camera = new CPelCamera;
    camera->SetPerspective(what & 4);
    camera->SetFOVPaper(in.number());
    camera->SetMatLocalToParent(matrix(in));
    viewport->GetNavigator()->SetCamera(camera);
  }
  for (unsigned int i = in.byte() % 4; i > 0; --i) {
    auto* view = new CPelView;
    view->SetName(in.text());
    CPelPropertySet* props = view->GetOrCreateNavigatorProperties();
    props->SetProperty("Navigator.Camera.Location", new CPelPropLocation(CPelLocation(frame(in))));
    props->SetProperty("Navigator.Camera.Proj.Persp", new CPelProp<bool>(in.byte() & 1));
    props->SetProperty("Navigator.Camera.Fov", new CPelPropNumerical<float>(in.number()));
    doc.GetViewportManager()->AddView(view);
  }
}

void build(Bytes& in, CPelVantor& doc) {
  auto* root = new CPelAssyRoot;
  doc.GetSceneManager()->SetAssyRoot(root);
  std::vector<CPelAssyGroup*> open{root};
  for (int step = 0; step < 1500 && !in.done(); ++step) {
    const std::uint8_t op = in.byte();
    CPelAssyGroup* parent = open.back();
    if (op < 0x50) {  // a placed group, entered
      auto* g = new CPelKAssyGroup;
      g->SetName(in.text());
      g->SetMatLocalToParent(matrix(in));
      parent->AddChild(g);
      open.push_back(g);
    } else if (op < 0x60) {  // a plain group, entered
      auto* g = new CPelAssyGroup;
      parent->AddChild(g);
      open.push_back(g);
    } else if (op < 0x80) {
      if (open.size() > 1) open.pop_back();
    } else {
      parent->AddChild(actor(in));
    }
  }
  add_views(in, doc);
}

// A folder of its own per process, made for each input and removed after it: a fork run starts
// a process after another, and none leaves its folder behind.
const std::string& folder() {
  static const std::string path = fuzz_scratch::process_path("pel_fuzz_export");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::silence_host_log();
  Bytes in(data, size);
  ::mkdir(folder().c_str(), 0700);
  const std::string out = folder() + "/out.wrl";
  int error = 0;
  {
    CPelVantor doc;
    build(in, doc);
    error = writeModelWRL(out, &doc);
  }
  std::string text;
  if (FILE* f = std::fopen(out.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  if (error == 0) {
    if (bracket_balance::first_fault(text)) __builtin_trap();
    vrml97::SceneGraph kit;
    if (const vrml97::LoadResult r = kit.loadFromMemory(text, out); !r) {
      std::fprintf(stderr, "the kit refuses the export: %s\n", r.message.c_str());
      __builtin_trap();
    }
  }
  std::error_code ignored;
  // PEL_FUZZ_KEEP set: the world of a replayed input stays for a look
  // ($TMPDIR/pel_fuzz_export_PID).
  if (std::getenv("PEL_FUZZ_KEEP"))
    std::filesystem::remove_all(folder() + "/Textures", ignored);
  else
    std::filesystem::remove_all(folder(), ignored);
  return 0;
}
