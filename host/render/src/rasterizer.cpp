// The rasteriser: view transform, near clipping, edge functions with a top-left fill rule so
// that triangles sharing an edge cover each sample once, and a 1/depth buffer.
#include "rasterizer.h"

#include <algorithm>
#include <cmath>

namespace pelrender {

struct Rasterizer::ClipCorner {
  Vec3 view;  // camera coordinates
  Corner c;
};

namespace {

Corner lerp(const Corner& a, const Corner& b, float t) {
  Corner r;
  r.world = a.world + (b.world - a.world) * t;
  r.normal = a.normal + (b.normal - a.normal) * t;
  r.color = {a.color.r + (b.color.r - a.color.r) * t, a.color.g + (b.color.g - a.color.g) * t,
             a.color.b + (b.color.b - a.color.b) * t, a.color.a + (b.color.a - a.color.a) * t};
  r.u = a.u + (b.u - a.u) * t;
  r.v = a.v + (b.v - a.v) * t;
  return r;
}

Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up_hint, Vec3& forward) {
  forward = normalized(target - eye);
  if (forward.length() == 0.0f) forward = {0.0f, 1.0f, 0.0f};
  Vec3 right = normalized(forward.cross(up_hint));
  if (right.length() == 0.0f) right = normalized(forward.cross(Vec3{1.0f, 0.0f, 0.0f}));
  if (right.length() == 0.0f) right = normalized(forward.cross(Vec3{0.0f, 1.0f, 0.0f}));
  const Vec3 up = right.cross(forward);
  // Rows of the inverse rotation are the camera axes as columns.
  Mat4 m;
  const Vec3 back = -forward;
  m[0] = right.x; m[1] = up.x; m[2] = back.x;
  m[4] = right.y; m[5] = up.y; m[6] = back.y;
  m[8] = right.z; m[9] = up.z; m[10] = back.z;
  m[12] = -right.dot(eye);
  m[13] = -up.dot(eye);
  m[14] = -back.dot(eye);
  return m;
}

float to_unit(std::uint8_t v) { return float(v) / 255.0f; }

// Whether an edge from (x0, y0) to (x1, y1) owns the samples that lie exactly on it.
bool owns_edge(float x0, float y0, float x1, float y1) {
  const float dy = y1 - y0, dx = x1 - x0;
  return dy > 0.0f || (dy == 0.0f && dx < 0.0f);
}

}  // namespace

Rasterizer::Rasterizer(int width, int height, const Camera& camera, Rgb top, Rgb bottom)
    : m_width(width), m_height(height), m_eye(camera.eye) {
  m_view = look_at(camera.eye, camera.target, camera.up, m_view_dir);
  const double fov = std::clamp(camera.fov_y, 1e-3, 3.1);
  m_focal_y = static_cast<float>(1.0 / std::tan(fov / 2.0));
  m_focal_x = m_focal_y * float(height) / float(width);
  m_near = std::max(camera.near_distance, 1e-6f);
  m_color.resize(std::size_t(width) * std::size_t(height) * 3);
  m_depth.assign(std::size_t(width) * std::size_t(height), 0.0f);
  for (int y = 0; y < height; ++y) {
    const float t = height > 1 ? float(y) / float(height - 1) : 0.0f;
    const float rgb[3] = {to_unit(top.r) + (to_unit(bottom.r) - to_unit(top.r)) * t,
                          to_unit(top.g) + (to_unit(bottom.g) - to_unit(top.g)) * t,
                          to_unit(top.b) + (to_unit(bottom.b) - to_unit(top.b)) * t};
    float* row = &m_color[std::size_t(y) * std::size_t(width) * 3];
    for (int x = 0; x < width; ++x) std::copy(rgb, rgb + 3, row + 3 * x);
  }
}

float Rasterizer::view_depth(const Vec3& world) const { return -m_view.xformPt(world).z; }

bool Rasterizer::front_facing(const ClipCorner (&c)[3], const Triangle& t, const Surface& s) const {
  // Counter-clockwise as seen from the eye (the origin of camera space).
  const Vec3 n = (c[1].view - c[0].view).cross(c[2].view - c[0].view);
  const bool ccw = n.dot(-c[0].view) > 0.0f;
  return ccw != (s.front_clockwise != t.mirrored);
}

int Rasterizer::clip_near(const ClipCorner (&in)[3], ClipCorner (&out)[4]) const {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const ClipCorner& a = in[i];
    const ClipCorner& b = in[(i + 1) % 3];
    const float da = -a.view.z - m_near, db = -b.view.z - m_near;
    if (da >= 0.0f) out[n++] = a;
    if ((da >= 0.0f) != (db >= 0.0f)) {
      const float t = da / (da - db);
      out[n].view = a.view + (b.view - a.view) * t;
      out[n].c = lerp(a.c, b.c, t);
      ++n;
    }
  }
  return n;
}

void Rasterizer::draw(const Triangle& t, const Surface& s, bool blended) {
  ClipCorner c[3];
  for (int i = 0; i < 3; ++i) {
    c[i].view = m_view.xformPt(t.corners[i].world);
    c[i].c = t.corners[i];
  }
  if (s.cull != sglCullMode::CULL_NONE) {
    if (s.cull == sglCullMode::CULL_FRONT_AND_BACK) return;
    const bool front = front_facing(c, t, s);
    if ((s.cull == sglCullMode::CULL_BACK && !front) || (s.cull == sglCullMode::CULL_FRONT && front))
      return;
  }
  const Vec3 face_normal = normalized((t.corners[1].world - t.corners[0].world)
                                          .cross(t.corners[2].world - t.corners[0].world));
  ClipCorner clipped[4];
  const int n = clip_near(c, clipped);
  for (int i = 1; i + 1 < n; ++i) raster(clipped[0], clipped[i], clipped[i + 1], t, s, face_normal, blended);
}

void Rasterizer::raster(const ClipCorner& c0, const ClipCorner& c1, const ClipCorner& c2,
                        const Triangle& t, const Surface& s, const Vec3& face_normal, bool blended) {
  const ClipCorner* v[3] = {&c0, &c1, &c2};
  float sx[3], sy[3], inv_depth[3];
  for (int i = 0; i < 3; ++i) {
    const float d = -v[i]->view.z;
    inv_depth[i] = 1.0f / d;
    sx[i] = (1.0f + m_focal_x * v[i]->view.x / d) * 0.5f * float(m_width);
    sy[i] = (1.0f - m_focal_y * v[i]->view.y / d) * 0.5f * float(m_height);
    if (!std::isfinite(sx[i]) || !std::isfinite(sy[i])) return;
  }
  float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
  if (area == 0.0f || !std::isfinite(area)) return;
  int order[3] = {0, 1, 2};
  if (area < 0.0f) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  const float x0 = sx[order[0]], y0 = sy[order[0]], x1 = sx[order[1]], y1 = sy[order[1]],
              x2 = sx[order[2]], y2 = sy[order[2]];
  const bool own12 = owns_edge(x1, y1, x2, y2), own20 = owns_edge(x2, y2, x0, y0),
             own01 = owns_edge(x0, y0, x1, y1);
  const int xmin = std::max(0, int(std::floor(std::min({x0, x1, x2}))));
  const int xmax = std::min(m_width - 1, int(std::ceil(std::max({x0, x1, x2}))));
  const int ymin = std::max(0, int(std::floor(std::min({y0, y1, y2}))));
  const int ymax = std::min(m_height - 1, int(std::ceil(std::max({y0, y1, y2}))));
  const float inv_area = 1.0f / area;
  for (int py = ymin; py <= ymax; ++py) {
    const float fy = float(py) + 0.5f;
    for (int px = xmin; px <= xmax; ++px) {
      const float fx = float(px) + 0.5f;
      const float e12 = (x2 - x1) * (fy - y1) - (y2 - y1) * (fx - x1);
      const float e20 = (x0 - x2) * (fy - y2) - (y0 - y2) * (fx - x2);
      const float e01 = (x1 - x0) * (fy - y0) - (y1 - y0) * (fx - x0);
      if (e12 < 0.0f || e20 < 0.0f || e01 < 0.0f) continue;
      if ((e12 == 0.0f && !own12) || (e20 == 0.0f && !own20) || (e01 == 0.0f && !own01)) continue;
      float b[3];
      b[order[0]] = e12 * inv_area;
      b[order[1]] = e20 * inv_area;
      b[order[2]] = e01 * inv_area;
      const float z = b[0] * inv_depth[0] + b[1] * inv_depth[1] + b[2] * inv_depth[2];
      const std::size_t at = std::size_t(py) * std::size_t(m_width) + std::size_t(px);
      if (!(z > m_depth[at])) continue;
      // Perspective-correct weights.
      float w[3];
      for (int i = 0; i < 3; ++i) w[i] = b[i] * inv_depth[i] / z;
      Fragment f;
      f.position = v[0]->c.world * w[0] + v[1]->c.world * w[1] + v[2]->c.world * w[2];
      const Vec3 to_eye = normalized(m_eye - f.position);
      f.normal = t.has_normals
                     ? normalized(v[0]->c.normal * w[0] + v[1]->c.normal * w[1] + v[2]->c.normal * w[2])
                     : face_normal;
      if (f.normal.length() == 0.0f) f.normal = to_eye;
      // Lit from both sides: a face seen from behind is lit like its front.
      if (f.normal.dot(to_eye) < 0.0f) f.normal = -f.normal;
      if (t.has_colors) {
        f.has_color = true;
        f.color = {v[0]->c.color.r * w[0] + v[1]->c.color.r * w[1] + v[2]->c.color.r * w[2],
                   v[0]->c.color.g * w[0] + v[1]->c.color.g * w[1] + v[2]->c.color.g * w[2],
                   v[0]->c.color.b * w[0] + v[1]->c.color.b * w[1] + v[2]->c.color.b * w[2],
                   v[0]->c.color.a * w[0] + v[1]->c.color.a * w[1] + v[2]->c.color.a * w[2]};
      }
      f.u = v[0]->c.u * w[0] + v[1]->c.u * w[1] + v[2]->c.u * w[2];
      f.v = v[0]->c.v * w[0] + v[1]->c.v * w[1] + v[2]->c.v * w[2];
      const Color4 col = shade(s, f, to_eye, m_view_dir);
      if (!passes_alpha_test(s, col.a)) continue;
      float* dst = &m_color[at * 3];
      if (blended) {
        dst[0] = col.r * col.a + dst[0] * (1.0f - col.a);
        dst[1] = col.g * col.a + dst[1] * (1.0f - col.a);
        dst[2] = col.b * col.a + dst[2] * (1.0f - col.a);
      } else {
        dst[0] = col.r;
        dst[1] = col.g;
        dst[2] = col.b;
        m_depth[at] = z;
      }
    }
  }
}

void Rasterizer::resolve(int factor, Image& out) const {
  out.width = m_width / factor;
  out.height = m_height / factor;
  out.rgb.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 0);
  const float scale = 255.0f / float(factor * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int k = 0; k < 3; ++k) {
        float sum = 0.0f;
        for (int sy = 0; sy < factor; ++sy)
          for (int sx = 0; sx < factor; ++sx)
            sum += m_color[(std::size_t(y * factor + sy) * std::size_t(m_width) +
                            std::size_t(x * factor + sx)) * 3 + std::size_t(k)];
        out.rgb[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 3 + std::size_t(k)] =
            static_cast<std::uint8_t>(std::clamp(sum * scale + 0.5f, 0.0f, 255.0f));
      }
}

}  // namespace pelrender
