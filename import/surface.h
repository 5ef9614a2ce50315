#pragma once
// A surface that a geometry node describes by rules of its own (ElevationGrid, Extrusion), laid
// out as faces over one point array: its normals where the file gives none, made by the crease
// angle, and its cut into the host's triangles.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "PelSG.h"
#include "face_cuts.h"

namespace pel_import {

struct Surface {
  std::vector<sglVec3<float>> points;
  std::vector<uint32_t> face_start{
      0};  // face k: the corners from face_start[k] to face_start[k + 1]
  std::vector<uint32_t> corner_point;  // the point of each corner
  // Each corner's texture coordinate in tex_coords; empty: the corner's point's (one texture
  // coordinate per point).
  std::vector<uint32_t> corner_tex;
  std::vector<sglVec2<float>> tex_coords;
  // Faces from this one on may be concave (an Extrusion's caps): cut inside their outline.
  std::size_t first_concave = SIZE_MAX;

  std::size_t faces() const { return face_start.size() - 1; }
  // Adds a face over the given points, its corners in order; `tex`, when given, holds each
  // corner's texture coordinate.
  void add_face(std::initializer_list<uint32_t> face_points,
                std::initializer_list<uint32_t> tex = {});
  // Ends a face whose corners were appended to corner_point (and corner_tex) directly.
  void end_face() { face_start.push_back(static_cast<uint32_t>(corner_point.size())); }
};

// Normals made for a surface: the normal of each face, or, where faces meeting at a point are
// to be shaded smooth, of each corner.
struct SurfaceNormals {
  std::vector<sglVec3<float>> normals;
  bool per_corner = false;  // else one normal per face
};

// Normals for the surface by the crease angle (radians): a corner takes the mean of the normals
// of the faces at its point that meet its own face at less than the crease angle; with an angle
// of 0 each face is flat. They point to the side the faces turn counter-clockwise about, or to
// the other side when `ccw` is false.
SurfaceNormals crease_normals(const Surface& surface, float crease_angle, bool ccw);

// Cuts every face into triangles (the fixed cut, or inside the outline for the faces that may
// be concave) into `out`, which receives for each corner its point, its corner number (in
// `normal`), its texture coordinate (in `tex`) and its face number (in `color`). `out` must
// have room for every triangle and all four arrays.
SourceFaces cut_surface(const Surface& surface, sglTriStripper<sglVertStructVNTC>& stripper,
                        IndexArrays& out);

// The most triangles the surface's faces give: n - 2 for a face of n corners.
std::size_t most_triangles(const Surface& surface);

// The most that a surface of these sizes takes while it is made into a host triangle set: its
// own arrays and its normals (working memory, given back once the host has the set), and the
// host's arrays with the work of the triangles.
struct SurfaceSize {
  std::size_t points = 0, corners = 0, faces = 0, triangles = 0;
  std::size_t tex_coords = 0, colors = 0;
  bool smooth = false;  // normals made per corner (a crease angle above 0)
};
struct SurfaceCost {
  uint64_t working = 0;
  uint64_t host = 0;
  uint64_t triangles = 0;  // the triangles charged for, whose work is part of `host`
};
SurfaceCost surface_cost(const SurfaceSize& size);

}  // namespace pel_import
