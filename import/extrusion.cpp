// Extrusion geometry: the crossSection, scaled and turned at each spine point, is laid into the
// plane across the spine there and joined to the next into quads; the caps close the ends, cut
// inside their outline. One host triangle set, with texture coordinates along the
// crossSection and the spine (the caps' over the crossSection's bounds) and normals made by the
// crease angle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "extrusion_frames.h"
#include "geometry_frame.h"
#include "sglLoadFile_wrl.h"
#include "surface.h"
#include "vrml97/vrml97.h"

namespace {

using pel_import::Vec3d;

constexpr double kFloatMax = std::numeric_limits<float>::max();

// More points than the host's 32-bit indices reach, with room for four corners a quad.
constexpr std::size_t kMostPoints = std::size_t(1) << 30;

// Value k of a per-spine-point field of `width` floats: a field shorter than the spine repeats
// its last value, an empty one gives `fallback`.
std::span<const float> per_spine_point(std::span<const float> values, std::size_t k,
                                       std::size_t width, std::span<const float> fallback) {
  const std::size_t count = values.size() / width;
  if (count == 0) return fallback;
  return values.subspan(std::min(k, count - 1) * width, width);
}

// Turns v about the unit axis by angle (Rodrigues).
Vec3d rotate(const Vec3d& v, std::span<const float> axis_angle) {
  Vec3d axis{axis_angle[0], axis_angle[1], axis_angle[2]};
  const double length = axis.length();
  if (!(length > 0) || axis_angle[3] == 0) return v;
  axis = axis * (1 / length);
  const double c = std::cos(double(axis_angle[3])), s = std::sin(double(axis_angle[3]));
  return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1 - c));
}

// The fraction of the whole length of `points` (polyline of `width`-float points) reached at each
// point; evenly spread when the line has no length.
std::vector<float> length_fractions(std::span<const float> points, std::size_t width) {
  const std::size_t n = points.size() / width;
  std::vector<double> reached(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    double d = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const double e = double(points[i * width + k]) - points[(i - 1) * width + k];
      d += e * e;
    }
    reached[i] = reached[i - 1] + std::sqrt(d);
  }
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = float(reached.back() > 0 ? reached[i] / reached.back() : double(i) / double(n - 1));
  return out;
}

bool same_point(std::span<const float> values, std::size_t width, std::size_t a, std::size_t b) {
  return std::equal(values.begin() + a * width, values.begin() + (a + 1) * width,
                    values.begin() + b * width);
}

}  // namespace

void sglLoadFile_wrl::translateExtrusion(const vrml97::Node* shape, const vrml97::Node* extrusion,
                                         sglGeode* geode, StateletList& statelets, bool textured) {
  nameGeode(geode, shape, extrusion);
  addSidednessStatelets(extrusion, statelets);
  const std::span<const float> spine = extrusion->getFloats("spine");
  const std::span<const float> cross = extrusion->getFloats("crossSection");
  const std::span<const float> scale = extrusion->getFloats("scale");
  const std::span<const float> orientation = extrusion->getFloats("orientation");
  const std::size_t n = spine.size() / 3, m = cross.size() / 2;
  if (n < 2 || m < 2) {
    pel_import::warn_about(extrusion, n < 2
                                          ? "fewer than two spine points: no surface made"
                                          : "fewer than two crossSection points: no surface made");
    return;
  }
  if (n * m > kMostPoints) {
    pel_import::warn_about(extrusion,
                           std::to_string(n) + " spine points of " + std::to_string(m) +
                               " crossSection points each are too many: no surface made");
    return;
  }
  static constexpr float kUnitScale[2] = {1, 1};
  static constexpr float kNoTurn[4] = {0, 0, 1, 0};
  const auto scale_at = [&](std::size_t i) { return per_spine_point(scale, i, 2, kUnitScale); };
  const auto turn_at = [&](std::size_t i) { return per_spine_point(orientation, i, 4, kNoTurn); };

  // A closed crossSection's last point is its first; a closed spine whose two ends carry the
  // same crossSection closes the tube, and its caps would lie inside it.
  const bool cross_closed = same_point(cross, 2, 0, m - 1);
  const bool spine_closed = same_point(spine, 3, 0, n - 1);
  const bool ends_meet = spine_closed && std::ranges::equal(scale_at(0), scale_at(n - 1)) &&
                         std::ranges::equal(turn_at(0), turn_at(n - 1));
  const std::size_t outline = cross_closed ? m - 1 : m;  // corners of a cap
  const bool begin_cap = extrusion->getBool("beginCap") && !ends_meet && outline >= 3;
  const bool end_cap = extrusion->getBool("endCap") && !ends_meet && outline >= 3;

  const std::size_t quads = (n - 1) * (m - 1), caps = begin_cap + end_cap;
  const std::size_t corners = 4 * quads + caps * outline;
  const float crease_angle = extrusion->getFloat("creaseAngle");
  const pel_import::SurfaceCost cost =
      pel_import::surface_cost({.points = n * m,
                                .corners = corners,
                                .faces = quads + caps,
                                .triangles = 2 * quads + caps * (outline - 2),
                                .tex_coords = textured ? n * m + caps * outline : 0,
                                .smooth = crease_angle > 0});
  if (!charge(cost.working + cost.host)) return;

  const std::vector<pel_import::SpineFrame> frames = pel_import::spine_frames(spine);
  pel_import::Surface surface;
  surface.points.reserve(n * m);
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const float> s = scale_at(i), turn = turn_at(i);
    const pel_import::SpineFrame& f = frames[i];
    const Vec3d at{spine[3 * i], spine[3 * i + 1], spine[3 * i + 2]};
    for (std::size_t j = 0; j < m; ++j) {
      const Vec3d r =
          rotate({cross[2 * j] * double(s[0]), 0, cross[2 * j + 1] * double(s[1])}, turn);
      const Vec3d p = at + f.x * r.x + f.y * r.y + f.z * r.z;
      const bool fits =
          std::fabs(p.x) <= kFloatMax && std::fabs(p.y) <= kFloatMax && std::fabs(p.z) <= kFloatMax;
      finite = finite && fits;
      surface.points.push_back(fits ? sglVec3<float>{float(p.x), float(p.y), float(p.z)}
                                    : sglVec3<float>{});
    }
  }
  // The file's numbers are finite as read; their products (a scale of 3e38 on a crossSection
  // of 3e38) need not be.
  if (!finite) {
    pel_import::warn_about(extrusion, "a point lies beyond the range of numbers: no surface made");
    refund(cost.working + cost.host);
    return;
  }
  // The points that close the crossSection and the spine are the ones they close on: faces meet
  // there, for the normals to be shaded across.
  const auto point = [&](std::size_t i, std::size_t j) {
    if (cross_closed && j == m - 1) j = 0;
    if (ends_meet && i == n - 1) i = 0;
    return static_cast<uint32_t>(i * m + j);
  };
  if (textured) {
    const std::vector<float> along_cross = length_fractions(cross, 2),
                             along_spine = length_fractions(spine, 3);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < m; ++j)
        surface.tex_coords.push_back({along_cross[j], along_spine[i]});
  }
  // Quad (i, j) goes round (i, j + 1), (i + 1, j + 1), (i + 1, j), (i, j): cut along its diagonal
  // from (i + 1, j + 1) to (i, j).
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = 0; j + 1 < m; ++j) {
      const auto tex = [m](std::size_t a, std::size_t b) {
        return static_cast<uint32_t>(a * m + b);
      };
      surface.add_face({point(i, j + 1), point(i + 1, j + 1), point(i + 1, j), point(i, j)},
                       textured ? std::initializer_list<uint32_t>{tex(i, j + 1), tex(i + 1, j + 1),
                                                                  tex(i + 1, j), tex(i, j)}
                                : std::initializer_list<uint32_t>{});
    }

  // The caps: the crossSection at each end, facing away from the tube (the first end's corners
  // in the reverse order), cut inside their outline. Their texture is the crossSection's bounds
  // scaled so that the longer side spans it.
  surface.first_concave = surface.faces();
  const uint32_t cap_tex = static_cast<uint32_t>(surface.tex_coords.size());
  if (textured && caps > 0) {
    float lo[2] = {cross[0], cross[1]}, hi[2] = {cross[0], cross[1]};
    for (std::size_t j = 0; j < m; ++j)
      for (int k = 0; k < 2; ++k)
        lo[k] = std::min(lo[k], cross[2 * j + k]), hi[k] = std::max(hi[k], cross[2 * j + k]);
    const float side = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    for (std::size_t j = 0; j < outline; ++j)
      surface.tex_coords.push_back({side > 0 ? (cross[2 * j] - lo[0]) / side : 0.0f,
                                    side > 0 ? (cross[2 * j + 1] - lo[1]) / side : 0.0f});
  }
  for (const bool first_end : {true, false}) {
    if (!(first_end ? begin_cap : end_cap)) continue;
    for (std::size_t k = 0; k < outline; ++k) {
      const std::size_t j = first_end ? outline - 1 - k : k;
      surface.corner_point.push_back(point(first_end ? 0 : n - 1, j));
      if (textured) surface.corner_tex.push_back(cap_tex + static_cast<uint32_t>(j));
    }
    surface.end_face();
  }
  translateSurface(surface, {}, {}, crease_angle, extrusion->getBool("ccw"), cost, geode,
                   statelets);
}
