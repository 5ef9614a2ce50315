// convert -> import: the exported world loads again and carries the same triangles, every
// corner in world space within 1e-5 (relative beyond 1) of where the first import put it:
// the export turns the host's axes back into VRML97's, and the second import turns them as
// the first did.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <cmath>
#include <fstream>
#include <memory>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "module_entry_points.h"
#include "process_runner.h"

namespace {

using Triangle = std::array<sglVec3<float>, 3>;

struct Imported {
  std::vector<Triangle> triangles;           // world space
  std::vector<std::size_t> per_drawable;     // triangle counts, in drawing order
};

// The module opened as the host opens it; scenes are read and released before it closes.
class Module {
 public:
  Module() {
    const std::string path = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle)
      m_load = reinterpret_cast<LoadModelFunction>(dlsym(m_handle, "loadModelWRL"));
    sglOStream::setSink([](int, const std::string&) {});
  }
  ~Module() {
    sglOStream::resetSink();
    if (m_handle) dlclose(m_handle);
  }
  bool ok() const { return m_load != nullptr; }

  Imported import(const std::string& file) {
    Imported out;
    std::unique_ptr<CPelDBRoot> root(m_load(file, 0));
    if (!root) return out;
    pelrender::for_each_geoset(root->GetSglRoot(), [&](const sglGeoSet& set, const sglGeode&,
                                                       const sglMat4<float>& to_world) {
      const pelrender::GeoSetArrays a = pelrender::geoset_arrays(set);
      out.per_drawable.push_back(pelrender::for_each_triangle(set, [&](const pelrender::TriangleCorner (&c)[3]) {
        out.triangles.push_back({to_world.xformPt(a.coords[c[0].coord]), to_world.xformPt(a.coords[c[1].coord]),
                                 to_world.xformPt(a.coords[c[2].coord])});
      }));
    });
    return out;
  }

 private:
  void* m_handle = nullptr;
  LoadModelFunction m_load = nullptr;
};

// The largest difference of two corners' coordinates, relative to the coordinate beyond 1:
// a float holds about seven digits, so far from the origin 1e-5 is less than its step.
float distance(const Triangle& a, const Triangle& b) {
  float d = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      d = std::max(d, std::fabs(a[i][k] - b[i][k]) / std::max(1.0f, std::fabs(a[i][k])));
  return d;
}

struct Case {
  const char* fixture;
  const char* written;  // pelvrml's last line, after the output name
  std::size_t triangles;
};

// Converts `in` with pelvrml and imports both worlds: the same triangles, each within the
// tolerance of where the first import put it.
void expect_round_trip(const std::string& in, const std::string& written, std::size_t triangles) {
  const std::string dir = test_process::temp_dir();
  const std::string out = dir + "/converted.wrl";
  const auto r = test_process::run_pelvrml({"convert", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + written);

  Module module;
  ASSERT_TRUE(module.ok()) << dlerror();
  const Imported first = module.import(in);
  const Imported second = module.import(out);
  ASSERT_EQ(first.triangles.size(), triangles);
  ASSERT_EQ(second.triangles.size(), first.triangles.size());
  std::vector<std::size_t> a = first.per_drawable, b = second.per_drawable;
  a.erase(std::remove(a.begin(), a.end(), 0u), a.end());
  b.erase(std::remove(b.begin(), b.end(), 0u), b.end());
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  // Shapes come out in another order; every triangle must find its twin, corners in order.
  // The twins are looked up by the cell of their first corner on a grid finer than any
  // triangle of the worlds and far coarser than the tolerance.
  std::map<std::array<long, 3>, std::vector<std::size_t>> cells;
  auto cell = [](const sglVec3<float>& p) {
    return std::array<long, 3>{std::lround(p.x * 1000), std::lround(p.y * 1000), std::lround(p.z * 1000)};
  };
  for (std::size_t i = 0; i < second.triangles.size(); ++i) cells[cell(second.triangles[i][0])].push_back(i);
  std::vector<bool> used(second.triangles.size(), false);
  for (const Triangle& want : first.triangles) {
    const std::array<long, 3> c0 = cell(want[0]);
    float best = 1e30f;
    std::size_t best_at = 0;
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find({c0[0] + dx, c0[1] + dy, c0[2] + dz});
          if (it == cells.end()) continue;
          for (std::size_t i : it->second) {
            const float d = used[i] ? 1e30f : distance(want, second.triangles[i]);
            if (d < best) best = d, best_at = i;
          }
        }
    ASSERT_LT(best, 1e-5f) << "triangle at " << want[0].x << " " << want[0].y << " " << want[0].z;
    used[best_at] = true;
  }
  std::remove(out.c_str());
  rmdir(dir.c_str());
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ConvertedWorldKeepsTrianglesAndTheirPlaces) {
  const Case& c = GetParam();
  expect_round_trip(std::string(PEL_FIXTURES_DIR) + "/app/" + c.fixture, c.written, c.triangles);
}

// A world nested as deep as the parser kit allows (996 Transforms, a face set in each, a Box in
// the deepest): the export would add levels of its own, yet its file loads again, every
// triangle in place.
TEST(RoundTripDeep, WorldNestedToTheKitsLimitConvertsIntoOneItLoadsAgain) {
  const std::string dir = test_process::temp_dir();
  const std::string in = dir + "/deep.wrl";
  {
    std::ofstream world(in);
    world << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 996; ++i)
      world << "Transform { translation 0.01 0 0 rotation 0 0 1 0.001 scale 1 1.0005 1 children [ Shape { "
               "geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2] } }\n";
    world << "Shape { geometry Box { size 1 1 1 } }\n";
    for (int i = 0; i < 996; ++i) world << "] }\n";
  }
  expect_round_trip(in, ": 997 actors, 1008 triangles written\n", 1008);
  std::remove(in.c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, RoundTrip,
    ::testing::Values(Case{"round_trip.wrl", ": 4 actors, 10 triangles written\n", 10},
                      Case{"primitives_round_trip.wrl", ": 4 actors, 7692 triangles written\n", 7692},
                      Case{"shear_round_trip.wrl", ": 4 actors, 1776 triangles written\n", 1776}),
    [](const ::testing::TestParamInfo<Case>& info) {
      const std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

}  // namespace
