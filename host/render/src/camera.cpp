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

Camera frame_bounds(const sglBoxBound& box, double aspect, double fov_y) {
  Camera cam;
  cam.fov_y = fov_y;
  Vec3 center{0.0f, 0.0f, 0.0f};
  float radius = 1.0f;
  if (!box.isEmpty()) {
    center = box.getCenter();
    radius = 0.5f * box.getDiagonalLength();
    if (!(radius > 1e-6f) || !std::isfinite(radius)) radius = 1.0f;
  }
  // Seen from the front (the host's front looks along +y), 30 degrees to the right and
  // 30 degrees up, so that three faces of a box show.
  const double azimuth = 30.0 * 3.14159265358979323846 / 180.0;
  const double elevation = 30.0 * 3.14159265358979323846 / 180.0;
  const Vec3 back{static_cast<float>(std::cos(elevation) * std::sin(azimuth)),
                  static_cast<float>(-std::cos(elevation) * std::cos(azimuth)),
                  static_cast<float>(std::sin(elevation))};
  // The bounding sphere fits the narrower of the two fields of view.
  const double half_y = fov_y / 2.0;
  const double half_x = std::atan(std::tan(half_y) * std::max(aspect, 1e-3));
  const double half = std::min(half_y, half_x);
  const float distance = static_cast<float>(radius / std::sin(half) * 1.05);
  cam.target = center;
  cam.eye = center + back * distance;
  cam.up = {0.0f, 0.0f, 1.0f};
  cam.near_distance = std::max((distance - radius) * 0.5f, radius * 1e-3f);
  cam.far_distance = distance + radius * 2.0f;
  return cam;
}

}  // namespace pelrender
