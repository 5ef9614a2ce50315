// How a drawable looks: its statelets resolved into one surface description, texture
// sampling, and the lighting of a fragment by the camera's headlight.
#pragma once

#include "render_math.h"
#include "sgl_drawable.h"
#include "sgl_statelet.h"
#include "sgl_type_memo.h"

namespace pelrender {

struct Color4 {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

struct Surface {
  bool lighting = false;
  Vec3 diffuse{0.8f, 0.8f, 0.8f};
  Vec3 ambient{0.2f, 0.2f, 0.2f};
  Vec3 specular{0.0f, 0.0f, 0.0f};
  Vec3 emission{0.0f, 0.0f, 0.0f};
  float shininess = 0.0f;
  float alpha = 1.0f;
  const sglTexture2D* texture = nullptr;  // only a texture that holds an image
  int texture_env = sgl_gl::kModulate;
  bool alpha_test = false;
  int alpha_func = sgl_gl::kAlways;
  float alpha_ref = 0.0f;
  bool blend = false;                 // drawn after the opaque surfaces, blended
  int cull = sglCullMode::CULL_BACK;  // no cull-mode statelet: a closed surface
  bool front_clockwise = false;
};

// Whether the triangle a b c turns counter-clockwise seen from `eye`.
inline bool counter_clockwise_from(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& eye) {
  return (b - a).cross(c - a).dot(eye - a) > 0.0f;
}

// Whether surface `s` culls a triangle that turns counter-clockwise (`ccw`) or not as seen,
// placed by a transform that mirrors or not (mirroring keeps the authored front face).
inline bool culled(const Surface& s, bool ccw, bool mirrored) {
  if (s.cull == sglCullMode::CULL_NONE) return false;
  if (s.cull == sglCullMode::CULL_FRONT_AND_BACK) return true;
  const bool front = ccw != (s.front_clockwise != mirrored);
  return s.cull == sglCullMode::CULL_BACK ? !front : front;
}

enum class StateletKind {
  lighting,
  material,
  transparency,
  alpha_test,
  cull,
  front_face,
  tex_env,
  texture_2d,
  other
};

// The surfaces of the drawables of one walk, each statelet type told apart once.
class SurfaceResolver {
 public:
  // The surface of state 0 of `drawable` (the last statelet of each kind wins).
  Surface resolve(const sglDrawable& drawable);
  // resolve(drawable).cull, reading the cull-mode statelets alone.
  int cull(const sglDrawable& drawable);

 private:
  StateletKind kind_of(const sglStatelet& st);
  sglTypeMemo<StateletKind> m_kinds;
};

// Texel at (u, v), bilinear, wrapped or clamped by the texture's wrap modes; v = 0 is the
// image's first (bottom) row.
Color4 sample_texture(const sglTexture2D& texture, float u, float v);

// Everything the fragment shader needs from the interpolated corners.
struct Fragment {
  Vec3 position;  // world
  Vec3 normal;    // world, unit length, facing the viewer
  Color4 color;   // vertex colour, used when has_color
  bool has_color = false;
  float u = 0.0f, v = 0.0f;
};

// Colour of a fragment lit by a directional headlight shining along the view direction;
// `to_eye` is the unit vector from the fragment to the camera.
Color4 shade(const Surface& s, const Fragment& f, const Vec3& to_eye, const Vec3& light_dir);

// Whether a fragment of alpha `alpha` passes the surface's alpha test.
bool passes_alpha_test(const Surface& s, float alpha);

}  // namespace pelrender
