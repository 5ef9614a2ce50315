// Where the camera goes: the scene's bounds and a view that frames them.
#include <algorithm>
#include <cmath>

#include "render_math.h"
#include "scene_render.h"

namespace pelrender {

sglBoxBound scene_bounds(const sglNode* root) {
  sglBoxBound box;
  box.makeEmpty();
  if (root) root->expandBound(box, sglMat4<float>());
  return box;
}

namespace {

struct ViewDirection {
  Vec3 back;  // unit vector from the target towards the eye
  Vec3 up;    // up on the picture
};

Vec3 from_angles(double azimuth_degrees, double elevation_degrees) {
  const double az = azimuth_degrees * 3.14159265358979323846 / 180.0;
  const double el = elevation_degrees * 3.14159265358979323846 / 180.0;
  return {static_cast<float>(std::cos(el) * std::sin(az)), static_cast<float>(-std::cos(el) * std::cos(az)),
          static_cast<float>(std::sin(el))};
}

// Side views keep +z up; the top view has the front at the bottom of the picture and the
// bottom view has it at the top, so that x runs to the right in both.
ViewDirection view_direction(View view) {
  const Vec3 z{0.0f, 0.0f, 1.0f};
  switch (view) {
    case View::front: return {{0.0f, -1.0f, 0.0f}, z};
    case View::back: return {{0.0f, 1.0f, 0.0f}, z};
    case View::left: return {{-1.0f, 0.0f, 0.0f}, z};
    case View::right: return {{1.0f, 0.0f, 0.0f}, z};
    case View::top: return {z, {0.0f, 1.0f, 0.0f}};
    case View::bottom: return {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}};
    case View::iso: return {from_angles(45.0, 35.26438968275465), z};
    case View::standard: break;
  }
  return {from_angles(30.0, 30.0), z};
}

}  // namespace

Camera frame_bounds(const sglBoxBound& box, double aspect, double fov_y, View view) {
  Camera cam;
  cam.fov_y = fov_y;
  Vec3 center{0.0f, 0.0f, 0.0f};
  float radius = 1.0f;
  if (!box.isEmpty()) {
    center = box.getCenter();
    radius = 0.5f * box.getDiagonalLength();
    if (!(radius > 1e-6f) || !std::isfinite(radius)) radius = 1.0f;
  }
  const ViewDirection direction = view_direction(view);
  const Vec3 back = direction.back;
  // Close enough that every corner of the box lies inside both fields of view, and shifted
  // across the view so that the box's picture is centred: a corner at (x, y) across the view
  // (relative to the shifted axis) and z along it needs a distance of |x| / tan(half angle) - z.
  const double tan_y = std::tan(fov_y / 2.0);
  const double tan_x = tan_y * std::max(aspect, 1e-3);
  const Vec3 forward = -back;
  const Vec3 right = normalized(forward.cross(direction.up));
  const Vec3 up = right.cross(forward);
  const Vec3 lo = box.isEmpty() ? center - Vec3{1, 1, 1} : box.getMin();
  const Vec3 hi = box.isEmpty() ? center + Vec3{1, 1, 1} : box.getMax();
  Vec3 corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = Vec3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z} - center;
  double shift_x = 0.0, shift_y = 0.0, distance = radius * 1.1;
  for (int round = 0; round < 4; ++round) {
    double needed = 0.0;
    for (const Vec3& d : corners) {
      const double along = d.dot(forward);
      needed = std::max({needed, std::fabs(d.dot(right) - shift_x) / tan_x - along,
                         std::fabs(d.dot(up) - shift_y) / tan_y - along});
    }
    // Never inside the box's bounding sphere, so the near plane stays in front of everything.
    distance = std::max(needed * 1.05, double(radius) * 1.1);
    double u_min = 1e30, u_max = -1e30, v_min = 1e30, v_max = -1e30;
    for (const Vec3& d : corners) {
      const double depth = distance + d.dot(forward);
      const double u = (d.dot(right) - shift_x) / depth, v = (d.dot(up) - shift_y) / depth;
      u_min = std::min(u_min, u), u_max = std::max(u_max, u);
      v_min = std::min(v_min, v), v_max = std::max(v_max, v);
    }
    shift_x += (u_min + u_max) * 0.5 * distance;
    shift_y += (v_min + v_max) * 0.5 * distance;
  }
  const Vec3 shift = right * float(shift_x) + up * float(shift_y);
  cam.target = center + shift;
  cam.eye = cam.target + back * float(distance);
  cam.up = direction.up;
  // A sideways shift changes no depth along the view.
  cam.near_distance = std::max((float(distance) - radius) * 0.5f, radius * 1e-3f);
  cam.far_distance = float(distance) + radius * 2.0f;
  return cam;
}

Camera frame_scene(const sglNode* root, double aspect, View view, double fov_y) {
  Camera cam = frame_bounds(drawn_bounds(root, nullptr), aspect, fov_y, view);
  // Levels of detail chosen by distance and billboards turned to the eye may draw something
  // else from where the camera ends up; a second framing on that settles it.
  const sglBoxBound seen = drawn_bounds(root, &cam);
  if (!seen.isEmpty()) cam = frame_bounds(seen, aspect, fov_y, view);
  return cam;
}

}  // namespace pelrender
