// Triangles onto a sample grid: near-plane clipping, culling, a depth buffer, perspective-
// correct interpolation of the corners' attributes, shading and blending.
#pragma once

#include <vector>

#include "scene_render.h"
#include "shading.h"

namespace pelrender {

// One corner in world coordinates with its attributes.
struct Corner {
  Vec3 world;
  Vec3 normal;  // unit length; ignored unless the triangle has normals
  Color4 color;  // ignored unless the triangle has colours
  float u = 0.0f, v = 0.0f;
};

struct Triangle {
  Corner corners[3];
  bool has_normals = false;
  bool has_colors = false;
  bool mirrored = false;  // placed by a transform that turns the winding round
};

class Rasterizer {
 public:
  // A grid of `width` x `height` samples seen through `camera`, filled with the background.
  Rasterizer(int width, int height, const Camera& camera, Rgb top, Rgb bottom);

  // Draws an opaque triangle (depth tested and written) or, with `blended`, a translucent
  // one (depth tested, not written, blended over what is there).
  void draw(const Triangle& t, const Surface& s, bool blended);

  // Distance of a world point in front of the camera (along the viewing direction).
  float view_depth(const Vec3& world) const;

  // Averages blocks of `factor` x `factor` samples into the pixels of `out`.
  void resolve(int factor, Image& out) const;

 private:
  struct ClipCorner;
  bool front_facing(const ClipCorner (&c)[3], const Triangle& t, const Surface& s) const;
  int clip_near(const ClipCorner (&in)[3], ClipCorner (&out)[4]) const;
  void raster(const ClipCorner& c0, const ClipCorner& c1, const ClipCorner& c2, const Triangle& t,
              const Surface& s, const Vec3& face_normal, bool blended);

  int m_width, m_height;
  Mat4 m_view;  // world to camera: the camera looks along -z, y up
  Vec3 m_eye;
  Vec3 m_view_dir;
  float m_focal_x, m_focal_y;  // projection scales
  float m_near;
  std::vector<float> m_color;   // three floats per sample
  std::vector<float> m_depth;   // 1 / view depth; 0 is infinitely far
};

}  // namespace pelrender
