// ElevationGrid geometry: a grid of xDimension x zDimension heights becomes one host triangle
// set of (xDimension - 1) x (zDimension - 1) quads, two triangles each, with its colours and
// normals per point or per quad, its texture coordinates (the file's, or spread over the grid),
// and normals made by the crease angle where the file gives none.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "geometry_frame.h"
#include "sglLoadFile_wrl.h"
#include "surface.h"
#include "vrml97/vrml97.h"

namespace {

using vrml97::Node;

// More points than the host's 32-bit indices reach, with room for four corners a quad.
constexpr uint64_t kMostPoints = uint64_t(1) << 30;

bool all_finite(std::span<const float> values) {
  for (const float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

std::string count_text(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The values of the grid's attribute node (Color or Normal), when it has enough for its binding:
// one per point or one per quad. Fewer: a warning, and the file's values are not used.
std::span<const float> grid_values(const Node* grid, const char* type, const char* field,
                                   uint64_t needed, const char* one, const char* many,
                                   const char* instead) {
  const Node* node = grid->firstChildOfType(type);
  if (!node) return {};
  const std::span<const float> values = node->getFloats(field);
  if (values.size() / 3 >= needed) return values.first(needed * 3);
  pel_import::warn_about(grid, count_text(values.size() / 3, one, many) + " for " +
                                   count_text(needed, "place", "places") + ": " + instead);
  return {};
}

}  // namespace

void sglLoadFile_wrl::translateElevationGrid(const vrml97::Node* shape, const vrml97::Node* grid,
                                             sglGeode* geode, StateletList& statelets,
                                             bool textured) {
  nameGeode(geode, shape, grid);
  addSidednessStatelets(grid, statelets);
  const int32_t x_dimension = grid->getInt32("xDimension");
  const int32_t z_dimension = grid->getInt32("zDimension");
  if (x_dimension < 2 || z_dimension < 2) {
    pel_import::warn_about(grid, "xDimension " + std::to_string(x_dimension) + " and zDimension " +
                                     std::to_string(z_dimension) +
                                     " make no surface (each must be 2 or more)");
    return;
  }
  const uint64_t nx = uint64_t(x_dimension), nz = uint64_t(z_dimension);
  const uint64_t points = nx * nz, quads = (nx - 1) * (nz - 1);
  const std::span<const float> all_heights = grid->getFloats("height");
  if (all_heights.size() < points) {
    pel_import::warn_about(grid, count_text(all_heights.size(), "height", "heights") +
                                     " for a grid of " + std::to_string(nx) + " x " +
                                     std::to_string(nz) + " points: no surface made");
    return;
  }
  if (all_heights.size() > points)
    pel_import::warn_about(grid, count_text(all_heights.size(), "height", "heights") +
                                     " for a grid of " + std::to_string(nx) + " x " +
                                     std::to_string(nz) + " points: the last " +
                                     std::to_string(all_heights.size() - points) + " ignored");
  const std::span<const float> heights = all_heights.first(points);
  const float x_spacing = grid->getFloat("xSpacing"), z_spacing = grid->getFloat("zSpacing");
  // Heights and spacings are finite as read; a point far out (a spacing of 3e38 times the
  // grid's width) need not be.
  if (!all_finite(heights) ||
      !all_finite(std::array<float, 2>{x_spacing * float(nx - 1), z_spacing * float(nz - 1)})) {
    pel_import::warn_about(grid, "a point lies beyond the range of numbers: no surface made");
    return;
  }
  if (points > kMostPoints) {
    pel_import::warn_about(grid, "a grid of " + std::to_string(nx) + " x " + std::to_string(nz) +
                                     " points is too large: no surface made");
    return;
  }

  const bool colors_per_face = !grid->getBool("colorPerVertex");
  const bool normals_per_face = !grid->getBool("normalPerVertex");
  const SurfaceValues colors{grid_values(grid, "Color", "color", colors_per_face ? quads : points,
                                         "color", "colors", "colors ignored"),
                             colors_per_face};
  const SurfaceValues normals{
      grid_values(grid, "Normal", "vector", normals_per_face ? quads : points, "normal", "normals",
                  "normals made from the surface instead"),
      normals_per_face};
  std::span<const float> tex_coords;
  if (const Node* tex = textured ? grid->firstChildOfType("TextureCoordinate") : nullptr) {
    tex_coords = tex->getFloats("point");
    if (tex_coords.size() / 2 < points) {
      pel_import::warn_about(
          grid, count_text(tex_coords.size() / 2, "texture coordinate", "texture coordinates") +
                    " for " + count_text(points, "point", "points") +
                    ": the texture spread over the grid instead");
      tex_coords = {};
    }
  }

  const float crease_angle = grid->getFloat("creaseAngle");
  const pel_import::SurfaceCost cost =
      pel_import::surface_cost({.points = points,
                                .corners = 4 * quads,
                                .faces = quads,
                                .triangles = 2 * quads,
                                .tex_coords = textured ? points : 0,
                                .colors = colors.values.size() / 3,
                                .smooth = normals.values.empty() && crease_angle > 0});
  if (!charge(cost.working + cost.host)) return;
  pel_import::Surface surface;
  surface.points.reserve(points);
  for (uint64_t j = 0; j < nz; ++j)
    for (uint64_t i = 0; i < nx; ++i)
      surface.points.push_back({x_spacing * float(i), heights[j * nx + i], z_spacing * float(j)});
  if (textured) {
    // The file's texture coordinates, or the texture spread over the grid: s along x, t along z.
    surface.tex_coords.reserve(points);
    for (uint64_t j = 0; j < nz; ++j)
      for (uint64_t i = 0; i < nx; ++i)
        surface.tex_coords.push_back(
            tex_coords.empty()
                ? sglVec2<float>{float(i) / float(nx - 1), float(j) / float(nz - 1)}
                : sglVec2<float>{tex_coords[2 * (j * nx + i)], tex_coords[2 * (j * nx + i) + 1]});
  }
  // Quad (i, j) goes round (i, j), (i, j + 1), (i + 1, j + 1), (i + 1, j): counter-clockwise seen
  // from above, and cut along its diagonal from (i, j + 1) to (i + 1, j). Quads in rows of x.
  surface.corner_point.reserve(4 * quads);
  surface.face_start.reserve(quads + 1);
  for (uint64_t j = 0; j + 1 < nz; ++j)
    for (uint64_t i = 0; i + 1 < nx; ++i) {
      const auto at = [nx](uint64_t x, uint64_t z) { return static_cast<uint32_t>(z * nx + x); };
      surface.add_face({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
    }
  translateSurface(surface, colors, normals, crease_angle, grid->getBool("ccw"), cost, geode,
                   statelets);
}
