#pragma once
// What an imported scene draws, read back from the host graph: every triangle with its corners
// in world space and the attribute values they carry, in drawing order.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "PelSG.h"
#include "geoset_triangles.h"

// One corner as drawn. An attribute the corner does not have reads as NaN in every component.
struct DrawnCorner {
  sglVec3<float> position;  // world space
  std::array<float, 3> normal;
  std::array<float, 4> color;
  std::array<float, 2> tex_coord;
};

using DrawnTriangle = std::array<DrawnCorner, 3>;

inline std::vector<DrawnTriangle> drawn_triangles(const sglNode* root) {
  std::vector<DrawnTriangle> out;
  if (!root) return out;
  const float none = std::nanf("");
  std::size_t count = 0;
  pelrender::for_each_geoset(root,
                             [&](const sglGeoSet& set, const sglGeode&, const sglMat4<float>&) {
                               count += pelrender::count_triangles(set);
                             });
  out.reserve(count);
  pelrender::for_each_geoset(
      root, [&](const sglGeoSet& set, const sglGeode&, const sglMat4<float>& to_world) {
        const pelrender::GeoSetArrays a = pelrender::geoset_arrays(set);
        pelrender::for_each_triangle(set, [&](const pelrender::TriangleCorner(&c)[3]) {
          DrawnTriangle t;
          for (int k = 0; k < 3; ++k) {
            DrawnCorner& d = t[k];
            d.position = to_world.xformPt(a.coords[c[k].coord]);
            d.normal = {none, none, none};
            if (c[k].normal != pelrender::kNoIndex) {
              const sglVec3<float>& n = a.normals[c[k].normal];
              d.normal = {n.x, n.y, n.z};
            }
            d.color = {none, none, none, none};
            if (c[k].color != pelrender::kNoIndex)
              for (int i = 0; i < a.color_components; ++i)
                d.color[i] = a.colors[std::size_t(c[k].color) * a.color_components + i];
            d.tex_coord = {none, none};
            if (c[k].texcoord != pelrender::kNoIndex)
              d.tex_coord = {a.texcoords[c[k].texcoord].x, a.texcoords[c[k].texcoord].y};
          }
          out.push_back(t);
        });
      });
  return out;
}

// Whether two corners carry the same values, NaN matching NaN.
inline bool same_corner(const DrawnCorner& a, const DrawnCorner& b) {
  auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  bool equal = same(a.position.x, b.position.x) && same(a.position.y, b.position.y) &&
               same(a.position.z, b.position.z);
  for (int i = 0; i < 3; ++i) equal = equal && same(a.normal[i], b.normal[i]);
  for (int i = 0; i < 4; ++i) equal = equal && same(a.color[i], b.color[i]);
  for (int i = 0; i < 2; ++i) equal = equal && same(a.tex_coord[i], b.tex_coord[i]);
  return equal;
}

inline std::string corner_text(const DrawnCorner& c) {
  auto f = [](float v) { return std::to_string(v); };
  return "at (" + f(c.position.x) + " " + f(c.position.y) + " " + f(c.position.z) + ") normal (" +
         f(c.normal[0]) + " " + f(c.normal[1]) + " " + f(c.normal[2]) + ") color (" +
         f(c.color[0]) + " " + f(c.color[1]) + " " + f(c.color[2]) + " " + f(c.color[3]) +
         ") texture (" + f(c.tex_coord[0]) + " " + f(c.tex_coord[1]) + ")";
}

// Empty when both lists hold the same triangles in the same order, else where they first part.
inline std::string first_difference(const std::vector<DrawnTriangle>& a,
                                    const std::vector<DrawnTriangle>& b) {
  if (a.size() != b.size())
    return std::to_string(a.size()) + " triangles against " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (!same_corner(a[i][k], b[i][k]))
        return "triangle " + std::to_string(i) + " corner " + std::to_string(k) + ": " +
               corner_text(a[i][k]) + " against " + corner_text(b[i][k]);
  return {};
}

// A point drawn in the host's z-up world as the VRML97 world's y-up axes have it.
inline sglVec3<float> in_vrml_axes(const sglVec3<float>& host) { return {host.x, host.z, -host.y}; }

// What a scene draws, measured as the established readers' own tools measure it: the number of
// triangles, their bounds and their area, in the world's own (y-up) axes.
struct SurfaceMeasure {
  std::size_t triangles = 0;
  std::array<double, 3> low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
  double area = 0;
};

inline SurfaceMeasure measure(const std::vector<DrawnTriangle>& triangles) {
  SurfaceMeasure m;
  m.triangles = triangles.size();
  for (const DrawnTriangle& t : triangles) {
    std::array<std::array<double, 3>, 3> p;
    for (int k = 0; k < 3; ++k) {
      const sglVec3<float> v = in_vrml_axes(t[k].position);
      p[k] = {v.x, v.y, v.z};
      for (int i = 0; i < 3; ++i)
        m.low[i] = std::min(m.low[i], p[k][i]), m.high[i] = std::max(m.high[i], p[k][i]);
    }
    const std::array<double, 3> u{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const std::array<double, 3> v{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2],
                 cz = u[0] * v[1] - u[1] * v[0];
    m.area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  }
  return m;
}
