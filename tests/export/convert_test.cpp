// Worlds converted by pelvrml (import, document, export) and read again: what the written file
// keeps of the world.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "loader_test_access.h"
#include "module_entry_points.h"
#include "pel_db_root.h"
#include "process_runner.h"

namespace {

using export_test::read_file;
using export_test::TempDir;
using Triangle = std::array<sglVec3<float>, 3>;

std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/export/" + name;
}

// `pelvrml convert in out`; an empty text when it fails (the failure is reported).
::testing::AssertionResult converted(const std::string& in, const std::string& out,
                                     const std::vector<std::string>& env = {}) {
  const auto r = test_process::run_pelvrml({"convert", in, out}, env);
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "convert " << in << ": " << r.status << " " << r.err;
}

// The cull-mode and front-face statelets of every drawable, in drawing order, as
// `pelvrml import --outline` lists them: one entry per drawable, "" for neither.
std::vector<std::string> sides_of(const std::string& world) {
  const auto r = test_process::run_pelvrml({"import", world, "--outline"});
  std::vector<std::string> sides;
  std::istringstream lines(r.out);
  static const std::regex kSide(R"(sgl(CullMode|FrontFace)\([^)]*\))");
  for (std::string line; std::getline(lines, line);) {
    if (line.find("- sgl") == std::string::npos) continue;  // drawables only
    std::string found;
    for (std::sregex_iterator m(line.begin(), line.end(), kSide), end; m != end; ++m)
      found += m->str() + " ";
    sides.push_back(found);
  }
  return sides;
}

// Pixels of two pictures of one size whose colours differ by more than a shading step, or -1
// when either cannot be read or their sizes differ.
long pixels_apart(const std::string& a_file, const std::string& b_file) {
  sglImage a, b;
  if (!sglImageLoader::readImage(a_file, a) || !sglImageLoader::readImage(b_file, b)) return -1;
  if (a.width != b.width || a.height != b.height || a.components != b.components) return -1;
  long apart = 0;
  const std::size_t c = std::size_t(a.components);
  for (std::size_t p = 0; p < a.pixels.size(); p += c)
    for (std::size_t k = 0; k < c; ++k)
      if (std::abs(int(a.pixels[p + k]) - int(b.pixels[p + k])) > 24) {
        ++apart;
        break;
      }
  return apart;
}

struct SidesCase {
  const char* world;
  const char* first_sides;  // the sides of the square under test, as the outline lists them
};

class SidesKept : public ::testing::TestWithParam<SidesCase> {};

// Two-sided and clockwise faces stay so: the converted world imports with the same states on
// every drawable, and drawn from behind and from the front it is the same picture (the
// square under test shows from behind only through its states; the default square beside it
// never does).
TEST_P(SidesKept, StatesAndPicturesFromBothSidesAreThoseOfTheSource) {
  const SidesCase& c = GetParam();
  TempDir dir;
  const std::string in = fixture(c.world), out = dir.file("converted.wrl");
  ASSERT_TRUE(converted(in, out));
  const std::vector<std::string> source = sides_of(in);
  ASSERT_EQ(source.size(), 3u);
  EXPECT_EQ(source[0], c.first_sides);
  EXPECT_EQ(sides_of(out), source);

  for (const char* view : {"back", "front"}) {
    const std::string a = dir.file(std::string("source_") + view + ".png");
    const std::string b = dir.file(std::string("converted_") + view + ".png");
    for (const auto& [world, png] : {std::pair{in, a}, std::pair{out, b}}) {
      const auto r =
          test_process::run_pelvrml({"render", world, png, "--view", view, "--size", "160x120"});
      ASSERT_EQ(r.status, 0) << view << " " << r.err;
    }
    // The square covers about a fifth of the picture; the edges of what moves by rounding may
    // differ by a few pixels.
    const long apart = pixels_apart(a, b);
    EXPECT_GE(apart, 0) << view;
    EXPECT_LT(apart, 160 * 120 / 100) << view;
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, SidesKept,
                         ::testing::Values(SidesCase{"two_sided.wrl", "sglCullMode(1) "},
                                           SidesCase{"clockwise.wrl", "sglFrontFace(0x900) "},
                                           SidesCase{"two_sided_clockwise.wrl",
                                                     "sglCullMode(1) sglFrontFace(0x900) "}),
                         [](const ::testing::TestParamInfo<SidesCase>& tested) {
                           const std::string name = tested.param.world;
                           return name.substr(0, name.find('.'));
                         });

// The module as the host opens it, for reading worlds in this process.
class ModuleImport {
 public:
  ModuleImport() {
    m_handle =
        dlopen((std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) m_load = reinterpret_cast<LoadModelFunction>(dlsym(m_handle, "loadModelWRL"));
    sglOStream::setSink([](int, const std::string&) {});
  }
  ~ModuleImport() {
    sglOStream::resetSink();
    if (m_handle) dlclose(m_handle);
  }
  ModuleImport(const ModuleImport&) = delete;
  ModuleImport& operator=(const ModuleImport&) = delete;
  bool ok() const { return m_load != nullptr; }

  // Every triangle the world draws, corners in world space, each drawable's in its order.
  std::vector<Triangle> triangles(const std::string& world) {
    std::vector<Triangle> out;
    std::unique_ptr<CPelDBRoot> root(m_load(world, 0));
    if (!root) return out;
    pelrender::for_each_geoset(root->GetSglRoot(), [&](const sglGeoSet& set, const sglGeode&,
                                                       const sglMat4<float>& to_world) {
      const pelrender::GeoSetArrays a = pelrender::geoset_arrays(set);
      pelrender::for_each_triangle(set, [&](const pelrender::TriangleCorner(&c)[3]) {
        out.push_back({to_world.xformPt(a.coords[c[0].coord]),
                       to_world.xformPt(a.coords[c[1].coord]),
                       to_world.xformPt(a.coords[c[2].coord])});
      });
    });
    return out;
  }

 private:
  void* m_handle = nullptr;
  LoadModelFunction m_load = nullptr;
};

// How far apart two corners lie: the largest coordinate difference, relative beyond 1 (a float
// keeps about seven digits).
float apart(const sglVec3<float>& a, const sglVec3<float>& b) {
  float d = 0.0f;
  for (int k = 0; k < 3; ++k)
    d = std::max(d, std::fabs(a[k] - b[k]) / std::max(1.0f, std::fabs(a[k])));
  return d;
}

// Whether `b` holds the triangles of `a`, each once, every corner (in its order) within
// `tolerance` of its twin's. Triangles are matched through the cell of their first corner on a
// grid far coarser than the tolerance, looked up with the cells around it.
::testing::AssertionResult same_triangles(const std::vector<Triangle>& a,
                                          const std::vector<Triangle>& b, float tolerance) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " triangles against " << b.size();
  using Cell = std::array<long, 3>;
  const auto cell_of = [](const sglVec3<float>& p) {
    return Cell{std::lround(p.x * 100), std::lround(p.y * 100), std::lround(p.z * 100)};
  };
  std::multimap<Cell, std::size_t> cells;
  for (std::size_t i = 0; i < b.size(); ++i) cells.emplace(cell_of(b[i][0]), i);
  std::vector<bool> taken(b.size(), false);
  for (const Triangle& t : a) {
    const Cell c = cell_of(t[0]);
    bool found = false;
    for (long dx = -1; dx <= 1 && !found; ++dx)
      for (long dy = -1; dy <= 1 && !found; ++dy)
        for (long dz = -1; dz <= 1 && !found; ++dz) {
          const auto [from, to] = cells.equal_range({c[0] + dx, c[1] + dy, c[2] + dz});
          for (auto it = from; it != to && !found; ++it) {
            const Triangle& u = b[it->second];
            if (taken[it->second] || apart(t[0], u[0]) > tolerance ||
                apart(t[1], u[1]) > tolerance || apart(t[2], u[2]) > tolerance)
              continue;
            taken[it->second] = found = true;
          }
        }
    if (!found)
      return ::testing::AssertionFailure()
             << "no twin for the triangle at " << t[0].x << " " << t[0].y << " " << t[0].z;
  }
  return ::testing::AssertionSuccess();
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The names a file DEFs, in its order, and whether each name a USE names was DEF'd before it.
struct Names {
  std::vector<std::string> defs;
  bool uses_follow_defs = true;
};

Names names_of(const std::string& text) {
  Names names;
  std::set<std::string> defined;
  static const std::regex kWord(R"((DEF|USE) ([^ \n\t{}\[\]]+))");
  for (std::sregex_iterator m(text.begin(), text.end(), kWord), end; m != end; ++m) {
    const std::string name = (*m)[2];
    if ((*m)[1] == "DEF") {
      names.defs.push_back(name);
      defined.insert(name);
    } else if (!defined.count(name)) {
      names.uses_follow_defs = false;
    }
  }
  return names;
}

// Nodes used again at several levels (a DEF'd branch of DEF'd Shapes used again, an appearance
// with a texture under other geometry, a face set under another material, a copy of a face
// set): every geometry and appearance written once, the others USEs of it, and the world read
// again draws every triangle where the source does.
TEST(InstancedWorld, RepeatedNodesAreWrittenOnceAndEveryTriangleStays) {
  TempDir dir;
  const std::string in = fixture("instances.wrl"), out = dir.file("converted.wrl");
  ASSERT_TRUE(converted(in, out));
  const std::string text = read_file(out);
  // Three face sets in full: the leaf's (textured, also the copy's), the branch's triangle,
  // the leaf's under the untextured material (written without texture coordinates).
  EXPECT_EQ(count_of(text, "IndexedFaceSet{"), 3u) << text;
  EXPECT_EQ(count_of(text, "geometry USE Geometry-1\n"), 5u) << text;  // 4 leaves and the copy
  EXPECT_EQ(count_of(text, "geometry USE Geometry-2\n"), 1u) << text;
  // The textured appearance once, used by the 7 other textured Shapes.
  EXPECT_EQ(count_of(text, "ImageTexture"), 1u) << text;
  EXPECT_EQ(count_of(text, "appearance USE Appearance-1\n"), 7u) << text;
  const Names names = names_of(text);
  EXPECT_TRUE(names.uses_follow_defs) << text;
  EXPECT_EQ(std::set<std::string>(names.defs.begin(), names.defs.end()).size(), names.defs.size())
      << text;

  ModuleImport module;
  ASSERT_TRUE(module.ok()) << dlerror();
  const std::vector<Triangle> source = module.triangles(in);
  EXPECT_EQ(source.size(), 23u);
  EXPECT_TRUE(same_triangles(source, module.triangles(out), 1e-5f));
}

// A shear of about 1e-3 is no rounding to drop: every corner comes back within 1e-5.
TEST(InstancedWorld, SmallShearIsKeptThroughARoundTrip) {
  TempDir dir;
  const std::string in = fixture("small_shear.wrl"), out = dir.file("converted.wrl");
  ASSERT_TRUE(converted(in, out));
  ModuleImport module;
  ASSERT_TRUE(module.ok()) << dlerror();
  const std::vector<Triangle> source = module.triangles(in);
  ASSERT_EQ(source.size(), 4u);
  // The shear moves the corners ten units out by about 1e-2: far more than the tolerance.
  EXPECT_GT(apart(source[0][0], {-10.0f, 0.0f, 10.0f}), 1e-3f);
  EXPECT_TRUE(same_triangles(source, module.triangles(out), 1e-5f));
}

// Siblings come back in the order of the source, at every level.
TEST(ConvertedOrder, SiblingsKeepTheOrderOfTheSource) {
  TempDir dir;
  const std::string out = dir.file("converted.wrl");
  ASSERT_TRUE(converted(fixture("siblings.wrl"), out));
  std::vector<std::string> order;
  for (const std::string& name : names_of(read_file(out)).defs)
    if (name.rfind("no_name", 0) != 0 && name.rfind("Appearance-", 0) != 0 && name != "browns")
      order.push_back(name);
  // The import names the group it puts around the world after the last top-level DEF.
  EXPECT_EQ(order, (std::vector<std::string>{"Delta", "Alpha", "Bravo", "Zulu", "Yankee", "Xray",
                                             "Charlie", "Delta_2"}));
}

// A world of a mesh large enough for the parser kit to read its numbers on several threads,
// and many Transforms: the same bytes from every conversion, on one thread or on several.
TEST(ConvertedOrder, TheSameWorldConvertsToTheSameBytes) {
  TempDir dir;
  const std::string in = dir.file("world.wrl");
  {
    std::ofstream w(in);
    w << "#VRML V2.0 utf8\nDEF Mesh Shape { geometry IndexedFaceSet { coord Coordinate { point [\n";
    const int side = 300;
    for (int r = 0; r <= side; ++r)
      for (int c = 0; c <= side; ++c)
        w << c * 0.01 << ' ' << std::sin(r * 0.1 + c * 0.05) << ' ' << r * 0.01 << ",\n";
    w << "] }\ncoordIndex [\n";
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) {
        const int a = r * (side + 1) + c;
        w << a << ' ' << a + 1 << ' ' << a + side + 2 << ' ' << a + side + 1 << " -1\n";
      }
    w << "] } }\nDEF Small Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 "
         "0, 0 1 0 ] } "
         "coordIndex [ 0 1 2 ] } }\n";
    for (int i = 0; i < 2000; ++i)
      w << "DEF T" << i % 700 << " Transform { translation " << i % 50 << " 0 " << i / 50
        << " children [ "
        << (i % 3 == 0 ? "USE Small" : "Shape { geometry Box { size 0.5 0.5 0.5 } }")
        << " Transform { rotation 0 1 0 " << i * 0.01
        << " children Shape { geometry Cone { height 0.2 bottomRadius 0.1 } } } ] }\n";
  }
  ASSERT_GT(std::ifstream(in, std::ios::ate).tellg(), std::streamoff(4 << 20));
  std::string first;
  for (const char* threads : {"PEL_THREADS=1", "PEL_THREADS=1", "PEL_THREADS=4", "PEL_THREADS=8"}) {
    const std::string out = dir.file(std::string("out_") + (threads + 12) + ".wrl");
    ASSERT_TRUE(converted(in, out, {threads}));
    const std::string text = read_file(out);
    if (first.empty()) {
      first = text;
      ASSERT_FALSE(first.empty());
      continue;
    }
    EXPECT_TRUE(text == first) << threads << ": the bytes differ";
  }
  EXPECT_EQ(count_of(first, "IndexedFaceSet{"), 4u);  // the mesh, the small one, a box, a cone
}

// The benchmark world of 10,000 Transforms (every tenth DEF'd, many names alike once made
// legal): no DEF name twice, and every USE after its DEF.
TEST(ConvertedNames, BenchmarkSceneHasEveryDefNameOnce) {
  const std::string generator = std::string(PEL_SHARED_DIR) + "/peers/gen_big_wrl.py";
  if (!std::ifstream(generator)) GTEST_SKIP() << "no " << generator;
  TempDir dir;
  const std::string in = dir.file("scene_10k.wrl"), out = dir.file("converted.wrl");
  const auto g = test_process::run_program(
      "/usr/bin/env",
      {"python3", generator, "--flavour", "scene", "--transforms", "10000", "-o", in});
  ASSERT_EQ(g.status, 0) << g.err;
  ASSERT_TRUE(converted(in, out));
  const std::string text = read_file(out);
  const Names names = names_of(text);
  EXPECT_GT(names.defs.size(), 10000u);
  std::map<std::string, int> seen;
  for (const std::string& name : names.defs) ++seen[name];
  for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
  EXPECT_TRUE(names.uses_follow_defs);
  EXPECT_GT(count_of(text, "geometry USE Geometry-"), 0u);
}

}  // namespace
