// Where the camera goes: the scene's bounds, and a view that frames what is drawn. Along each
// axis of the picture the field of view is a wedge whose two planes keep their slant while the
// eye moves; the eye goes back until the planes of the tighter axis touch the outline of what
// is drawn, and across until the drawing is centred on either axis.
#include <algorithm>
#include <cmath>

#include "render_math.h"
#include "scene_render.h"
#include "view_outline.h"

namespace pelrender {

sglBoxBound scene_bounds(const sglNode* root) {
  sglBoxBound box;
  box.makeEmpty();
  if (root) root->expandBound(box, sglMat4<float>());
  return box;
}

namespace {

// The picture's edges lie this much beyond the drawing (as a share of the half picture).
constexpr double kMargin = 1.05;

// The eye of the tightest wedge of slant `k` (|across - eye across| <= k (depth - eye depth))
// around a profile: high = max(across - k depth) and low = min(across + k depth) are where
// its planes touch.
struct Wedge {
  double across, depth;
};

Wedge tightest_wedge(const std::vector<Profile>& hull, double k) {
  double high = -INFINITY, low = INFINITY;
  for (const Profile& p : hull) {
    high = std::max(high, p.across - k * p.depth);
    low = std::min(low, p.across + k * p.depth);
  }
  return {(high + low) * 0.5, (low - high) / (2.0 * k)};
}

// The eye across for an eye at `depth`, at or behind that of the tightest wedge of slant
// `slant`, with the drawing centred: the eye of the tightest wedge of the smaller slant that
// puts its eye at that depth (the deeper the eye, the smaller that slant).
double centred_across(const std::vector<Profile>& hull, double slant, double depth) {
  double low = 0.0, high = slant;
  for (int i = 0; i < 60; ++i) {
    const double k = 0.5 * (low + high);
    (tightest_wedge(hull, k).depth > depth ? high : low) = k;
  }
  return tightest_wedge(hull, high).across;
}

Camera frame_outline(const ViewOutline& outline, const ViewAxes& axes, double aspect,
                     double fov_y) {
  Camera cam;
  cam.fov_y = fov_y;
  const Vec3 center = outline.box.getCenter();
  float radius = 0.5f * outline.box.getDiagonalLength();
  if (!(radius > 1e-6f) || !std::isfinite(radius)) radius = 1.0f;
  const double slant_y = std::tan(fov_y / 2.0) / kMargin;
  const double slant_x = slant_y * std::max(aspect, 1e-3);
  // Never inside the bounding sphere of what is drawn.
  const double depth = std::min({tightest_wedge(outline.horizontal, slant_x).depth,
                                 tightest_wedge(outline.vertical, slant_y).depth,
                                 double(center.z) - 1.1 * double(radius)});
  const double across_x = centred_across(outline.horizontal, slant_x, depth);
  const double across_y = centred_across(outline.vertical, slant_y, depth);
  cam.eye = axes.right * float(across_x) + axes.up * float(across_y) + axes.forward * float(depth);
  const float distance = center.z - float(depth);
  cam.target = cam.eye + axes.forward * distance;
  cam.up = axes.up_hint;
  const float nearest = outline.box.getMin().z - float(depth),
              farthest = outline.box.getMax().z - float(depth);
  cam.near_distance = std::max(nearest * 0.5f, radius * 1e-3f);
  cam.far_distance = farthest + radius;
  return cam;
}

// The unit cube about the origin, for an outline of nothing.
ViewOutline or_unit_cube(ViewOutline outline, const ViewAxes& axes) {
  if (!outline.empty()) return outline;
  return box_outline(sglBoxBound({-1, -1, -1}, {1, 1, 1}), axes);
}

}  // namespace

Camera frame_bounds(const sglBoxBound& box, double aspect, double fov_y, View view) {
  const ViewAxes axes = view_axes(view);
  return frame_outline(or_unit_cube(box_outline(box, axes), axes), axes, aspect, fov_y);
}

Camera frame_scene(const sglNode* root, double aspect, View view, double fov_y) {
  const ViewAxes axes = view_axes(view);
  const double tan_y = std::tan(fov_y / 2.0),
               spread = tan_y * std::hypot(1.0, std::max(aspect, 1e-3));
  const ViewOutline first = drawn_outline(root, nullptr, axes, spread);
  Camera cam = frame_outline(or_unit_cube(first, axes), axes, aspect, fov_y);
  // Levels of detail chosen by distance and billboards turned to the eye may draw something
  // else from where the camera ends up; a second framing on that settles it.
  if (!first.viewer_dependent) return cam;
  const ViewOutline seen = drawn_outline(root, &cam, axes, spread);
  if (!seen.empty()) cam = frame_outline(seen, axes, aspect, fov_y);
  return cam;
}

}  // namespace pelrender
