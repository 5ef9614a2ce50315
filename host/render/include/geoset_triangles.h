// Reading the triangles of a host geometry set, whatever its kind (plain or indexed
// triangles, indexed or mono-indexed strips), with every index checked against the array
// it addresses, and walking a scene graph's geometry sets with their world matrices.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "PelSG.h"

namespace pelrender {

// Marks an attribute that a corner does not have.
inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// One corner of a triangle: positions in the geoset's arrays, kNoIndex when absent.
struct TriangleCorner {
  std::uint32_t coord = kNoIndex;
  std::uint32_t normal = kNoIndex;
  std::uint32_t color = kNoIndex;
  std::uint32_t texcoord = kNoIndex;
};

// The arrays of a geoset that can be read (float data of the expected width), with their
// lengths. An array of another layout is left empty.
struct GeoSetArrays {
  std::span<const sglVec3<float>> coords;
  std::span<const sglVec3<float>> normals;
  std::span<const float> colors;  // `color_components` floats per colour (3 or 4)
  int color_components = 0;
  std::span<const sglVec2<float>> texcoords;  // first texture-coordinate set of state 0
  int normal_binding = sglGeoSet::OFF;
  int color_binding = sglGeoSet::OFF;
};

GeoSetArrays geoset_arrays(const sglGeoSet& set);

// Calls `emit` once per triangle, in the set's order. Triangles with a coordinate index
// outside the coordinate array are skipped; any other attribute index that falls outside
// its array becomes kNoIndex. Returns the number of triangles emitted.
using TriangleSink = std::function<void(const TriangleCorner (&corners)[3])>;
std::size_t for_each_triangle(const sglGeoSet& set, const TriangleSink& emit);

// Which coordinates the triangles that for_each_triangle emits use, by coordinate position:
// the points that are drawn, read without resolving the other attributes.
std::vector<bool> drawn_coordinates(const sglGeoSet& set);

// Number of triangles the set describes (before any index check): the primitive count of
// triangle sets, the sum of (length - 2) over the strips of strip sets.
std::size_t count_triangles(const sglGeoSet& set);

// Every geometry set below `root`, with the matrix from its geode to the world (row
// vectors, the root's own matrix included). Every child of every group is visited, the
// unselected levels and choices of LODs and switches too.
using GeoSetVisitor = std::function<void(const sglGeoSet& set, const sglGeode& geode,
                                         const sglMat4<float>& to_world)>;
void for_each_geoset(const sglNode* root, const GeoSetVisitor& visit);

}  // namespace pelrender
