// The round trip's yardstick: a world imported through the module as the host opens it, its
// triangles in world space, and the check that a second import (of the converted world) holds
// the same triangles, every corner within 1e-5 (relative beyond 1) of where the first had it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PelSG.h"
#include "geoset_triangles.h"
#include "module_entry_points.h"
#include "shown_geosets.h"

namespace round_trip {

using Triangle = std::array<sglVec3<float>, 3>;

struct Imported {
  bool scene = false;                     // the import gave a scene
  std::vector<Triangle> triangles;        // world space
  std::vector<std::size_t> per_drawable;  // triangle counts, in drawing order
};

// The module opened as the host opens it; scenes are read and released before it closes. An
// import gives the triangles the scene shows (a document keeps the finest level of detail and
// the selected choice only).
class Module {
 public:
  Module() {
    const std::string path = std::string(PEL_BIN_DIR) + "/libPelInteropVRML.so";
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) m_load = reinterpret_cast<LoadModelFunction>(dlsym(m_handle, "loadModelWRL"));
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
    if (!root || !root->GetSglRoot()) return out;
    out.scene = true;
    shown::for_each_shown_geoset(root->GetSglRoot(), [&](const sglGeoSet& set, const sglGeode&,
                                                         const sglMat4<float>& to_world) {
      const pelrender::GeoSetArrays a = pelrender::geoset_arrays(set);
      out.per_drawable.push_back(
          pelrender::for_each_triangle(set, [&](const pelrender::TriangleCorner(&c)[3]) {
            out.triangles.push_back({to_world.xformPt(a.coords[c[0].coord]),
                                     to_world.xformPt(a.coords[c[1].coord]),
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
inline float distance(const Triangle& a, const Triangle& b) {
  float d = 0.0f;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      d = std::max(d, std::fabs(a[i][k] - b[i][k]) / std::max(1.0f, std::fabs(a[i][k])));
  return d;
}

// The same triangles in `second` as in `first`, each within the tolerance of its twin.
inline void expect_same_triangles(const Imported& first, const Imported& second) {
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
    return std::array<long, 3>{std::lround(p.x * 1000), std::lround(p.y * 1000),
                               std::lround(p.z * 1000)};
  };
  for (std::size_t i = 0; i < second.triangles.size(); ++i)
    cells[cell(second.triangles[i][0])].push_back(i);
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
}

}  // namespace round_trip
