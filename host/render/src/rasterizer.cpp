// The rasteriser: view transform, near clipping, edge functions with a top-left fill rule so
// that triangles sharing an edge cover each sample once, and a 1/depth buffer.
#include "rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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
  m[0] = right.x;
  m[1] = up.x;
  m[2] = back.x;
  m[4] = right.y;
  m[5] = up.y;
  m[6] = back.y;
  m[8] = right.z;
  m[9] = up.z;
  m[10] = back.z;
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
  m_tiles_x = (width + kTile - 1) / kTile;
  m_tiles.assign(std::size_t(m_tiles_x) * std::size_t((height + kTile - 1) / kTile), TileDepth{});
  for (int y = 0; y < height; ++y) {
    const float t = height > 1 ? float(y) / float(height - 1) : 0.0f;
    const float rgb[3] = {to_unit(top.r) + (to_unit(bottom.r) - to_unit(top.r)) * t,
                          to_unit(top.g) + (to_unit(bottom.g) - to_unit(top.g)) * t,
                          to_unit(top.b) + (to_unit(bottom.b) - to_unit(top.b)) * t};
    float* row = &m_color[std::size_t(y) * std::size_t(width) * 3];
    for (int x = 0; x < width; ++x) std::copy(rgb, rgb + 3, row + 3 * x);
  }
}

std::uint64_t Rasterizer::buffer_bytes(int width, int height) {
  const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height);
  const std::uint64_t tiles =
      std::uint64_t((width + kTile - 1) / kTile) * std::uint64_t((height + kTile - 1) / kTile);
  return samples * (3 * sizeof(float) + sizeof(float)) + tiles * sizeof(TileDepth) +
         std::uint64_t(height) * 2 * sizeof(int);
}

float Rasterizer::view_depth(const Vec3& world) const { return -m_view.xformPt(world).z; }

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
  if (m_over_work_limit) return;
  ++m_work;
  ClipCorner c[3];
  for (int i = 0; i < 3; ++i) {
    c[i].view = m_view.xformPt(t.corners[i].world);
    c[i].c = t.corners[i];
  }
  // The eye is the origin of camera space.
  if (s.cull != sglCullMode::CULL_NONE &&
      culled(s, counter_clockwise_from(c[0].view, c[1].view, c[2].view, Vec3{0.0f, 0.0f, 0.0f}),
             t.mirrored))
    return;
  const Vec3 face_normal = normalized(
      (t.corners[1].world - t.corners[0].world).cross(t.corners[2].world - t.corners[0].world));
  ClipCorner clipped[4];
  const int n = clip_near(c, clipped);
  for (int i = 1; i + 1 < n; ++i)
    raster(clipped[0], clipped[i], clipped[i + 1], t, s, face_normal, blended);
}

// A triangle on the sample grid: corners in screen space, counter-clockwise (edge functions
// non-negative inside), which edges own the samples on them, and its 1/depth as a plane.
struct Rasterizer::ScreenTriangle {
  const ClipCorner* v[3];
  int order[3];
  float x0, y0, x1, y1, x2, y2;
  float inv_depth[3];
  float inv_area;
  bool own12, own20, own01;
  DepthPlane plane;
  int xmin, xmax, ymin, ymax;  // samples of the bounding box

  float e12(float fx, float fy) const { return (x2 - x1) * (fy - y1) - (y2 - y1) * (fx - x1); }
  float e20(float fx, float fy) const { return (x0 - x2) * (fy - y2) - (y0 - y2) * (fx - x2); }
  float e01(float fx, float fy) const { return (x1 - x0) * (fy - y0) - (y1 - y0) * (fx - x0); }
};

bool Rasterizer::ScreenKey::operator==(const ScreenKey& o) const {
  return std::memcmp(bits, o.bits, sizeof bits) == 0;
}

std::size_t Rasterizer::ScreenKeyHash::operator()(const ScreenKey& k) const {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
  return std::size_t(h);
}

// Triangles that cover fewer samples than this cost little to draw again and are not kept.
constexpr float kKeptArea = 128.0f;

void Rasterizer::raster(const ClipCorner& c0, const ClipCorner& c1, const ClipCorner& c2,
                        const Triangle& t, const Surface& s, const Vec3& face_normal,
                        bool blended) {
  ScreenTriangle st;
  st.v[0] = &c0;
  st.v[1] = &c1;
  st.v[2] = &c2;
  float sx[3], sy[3];
  for (int i = 0; i < 3; ++i) {
    const float d = -st.v[i]->view.z;
    st.inv_depth[i] = 1.0f / d;
    sx[i] = (1.0f + m_focal_x * st.v[i]->view.x / d) * 0.5f * float(m_width);
    sy[i] = (1.0f - m_focal_y * st.v[i]->view.y / d) * 0.5f * float(m_height);
    if (!std::isfinite(sx[i]) || !std::isfinite(sy[i])) return;
  }
  float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
  if (area == 0.0f || !std::isfinite(area)) return;
  // 1/depth is affine across the screen: the plane through the three corners.
  const float d1 = st.inv_depth[1] - st.inv_depth[0], d2 = st.inv_depth[2] - st.inv_depth[0];
  st.plane = {st.inv_depth[0], (d1 * (sy[2] - sy[0]) - d2 * (sy[1] - sy[0])) / area,
              (d2 * (sx[1] - sx[0]) - d1 * (sx[2] - sx[0])) / area, sx[0], sy[0]};
  int* order = st.order;
  order[0] = 0, order[1] = 1, order[2] = 2;
  if (area < 0.0f) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  st.x0 = sx[order[0]], st.y0 = sy[order[0]], st.x1 = sx[order[1]], st.y1 = sy[order[1]];
  st.x2 = sx[order[2]], st.y2 = sy[order[2]];
  st.own12 = owns_edge(st.x1, st.y1, st.x2, st.y2);
  st.own20 = owns_edge(st.x2, st.y2, st.x0, st.y0);
  st.own01 = owns_edge(st.x0, st.y0, st.x1, st.y1);
  st.xmin = std::max(0, int(std::floor(std::min({st.x0, st.x1, st.x2}))));
  st.xmax = std::min(m_width - 1, int(std::ceil(std::max({st.x0, st.x1, st.x2}))));
  st.ymin = std::max(0, int(std::floor(std::min({st.y0, st.y1, st.y2}))));
  st.ymax = std::min(m_height - 1, int(std::ceil(std::max({st.y0, st.y1, st.y2}))));
  st.inv_area = 1.0f / area;
  if (st.xmin > st.xmax || st.ymin > st.ymax) return;
  // A repeat of a large opaque triangle drawn before (the same geometry placed twice) shows
  // nowhere; one whose fragments may be discarded by the alpha test is never taken as proof.
  if (!blended && !s.alpha_test && area >= kKeptArea) {
    ScreenKey key;
    for (int i = 0; i < 3; ++i) {
      std::memcpy(&key.bits[3 * i], &sx[i], 4);
      std::memcpy(&key.bits[3 * i + 1], &sy[i], 4);
      std::memcpy(&key.bits[3 * i + 2], &st.inv_depth[i], 4);
    }
    if (!m_drawn.insert(key).second) return;
  }
  row_spans(st);
  for (int ty = st.ymin / kTile; ty <= st.ymax / kTile; ++ty) {
    const int ry0 = std::max(st.ymin, ty * kTile), ry1 = std::min(st.ymax, ty * kTile + kTile - 1);
    const auto [cx0, cx1] = band_columns(st, ry0, ry1);
    for (int tx = cx0 / kTile; tx <= cx1 / kTile && cx0 <= cx1; ++tx) {
      const int rx0 = std::max(cx0, tx * kTile), rx1 = std::min(cx1, tx * kTile + kTile - 1);
      TileDepth& tile = m_tiles[std::size_t(ty) * std::size_t(m_tiles_x) + std::size_t(tx)];
      if (m_work > m_work_limit) {
        m_over_work_limit = true;
        return;
      }
      ++m_work;
      if (tile_hidden(st, tile, rx0, rx1, ry0, ry1)) continue;
      const int written = raster_rect(st, t, s, face_normal, blended, rx0, rx1, ry0, ry1);
      if (written > 0) update_tile(tile, tx, ty, written, st.plane);
    }
  }
}

// The columns of samples the triangle can cover in each of its rows: between the crossings of
// its edges with the row's centre line (in double, for a far-off corner), widened by more than
// rounding can move an edge, within the bounding box. A long thin triangle across the picture
// then costs the samples along it, not every sample of the tiles or of the box it crosses.
void Rasterizer::row_spans(const ScreenTriangle& st) {
  const int rows = st.ymax - st.ymin + 1;
  m_row_first.assign(std::size_t(rows), st.xmin);
  m_row_last.assign(std::size_t(rows), st.xmax);
  const double xs[3] = {st.x0, st.x1, st.x2}, ys[3] = {st.y0, st.y1, st.y2};
  double size = 0.0;
  for (int i = 0; i < 3; ++i) size = std::max({size, std::fabs(xs[i]), std::fabs(ys[i])});
  const double margin = 1.0 + size * 1e-5;
  if (!(margin < double(m_width))) return;
  for (int r = 0; r < rows; ++r) {
    const double fy = double(st.ymin + r) + 0.5;
    double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      const double dy = ys[j] - ys[i];
      if (dy == 0.0) continue;
      const double x = xs[i] + (xs[j] - xs[i]) * ((fy - ys[i]) / dy);
      if (dy > 0.0)
        hi = std::min(hi, x);
      else
        lo = std::max(lo, x);
    }
    if (lo > double(st.xmin) - margin)
      m_row_first[std::size_t(r)] = int(std::max(double(st.xmin), std::ceil(lo - margin - 0.5)));
    if (hi < double(st.xmax) + margin)
      m_row_last[std::size_t(r)] = int(std::min(double(st.xmax), std::floor(hi + margin - 0.5)));
  }
}

// The first and last columns the triangle's spans reach in rows ry0 to ry1 (first > last when
// none).
std::pair<int, int> Rasterizer::band_columns(const ScreenTriangle& st, int ry0, int ry1) const {
  int cx0 = st.xmax + 1, cx1 = st.xmin - 1;
  for (int py = ry0; py <= ry1; ++py) {
    const std::size_t r = std::size_t(py - st.ymin);
    if (m_row_first[r] > m_row_last[r]) continue;
    cx0 = std::min(cx0, m_row_first[r]);
    cx1 = std::max(cx1, m_row_last[r]);
  }
  return {cx0, cx1};
}

// Whether nothing of the triangle can show in the rectangle of a tile: it lies outside one
// edge at every corner sample, or its nearest point there is no nearer than the farthest
// sample the tile holds, or than the plane of the one surface that filled the tile. Affine
// functions take their extremes over a rectangle at its corners.
bool Rasterizer::tile_hidden(const ScreenTriangle& st, const TileDepth& tile, int rx0, int rx1,
                             int ry0, int ry1) const {
  const float cx[2] = {float(rx0) + 0.5f, float(rx1) + 0.5f},
              cy[2] = {float(ry0) + 0.5f, float(ry1) + 0.5f};
  bool out12 = true, out20 = true, out01 = true, behind_plane = tile.has_plane;
  float nearest = 0.0f;
  for (float fx : cx)
    for (float fy : cy) {
      out12 = out12 && st.e12(fx, fy) < 0.0f;
      out20 = out20 && st.e20(fx, fy) < 0.0f;
      out01 = out01 && st.e01(fx, fy) < 0.0f;
      const float z = st.plane.at(fx, fy);
      nearest = std::max(nearest, z);
      if (behind_plane) behind_plane = z <= tile.plane.at(fx, fy);
    }
  return out12 || out20 || out01 || nearest <= tile.farthest || behind_plane;
}

// The tile's plane is a floor under the depths of all its samples (they only come nearer):
// a surface that wrote every sample gives its own plane; one that wrote some, in a tile that
// shows no background any more, gives its plane lowered a little when the samples prove it a
// floor (coplanar pieces, such as the two halves of a face, fill a tile between them). The
// farthest sample is looked up again.
void Rasterizer::update_tile(TileDepth& tile, int tx, int ty, int written,
                             const DepthPlane& plane) {
  const int x0 = tx * kTile, x1 = std::min(m_width, x0 + kTile);
  const int y0 = ty * kTile, y1 = std::min(m_height, y0 + kTile);
  float farthest = std::numeric_limits<float>::max();
  for (int y = y0; y < y1; ++y) {
    const float* row = &m_depth[std::size_t(y) * std::size_t(m_width)];
    for (int x = x0; x < x1; ++x) farthest = std::min(farthest, row[x]);
  }
  tile.farthest = farthest;
  if (written == (x1 - x0) * (y1 - y0)) {
    tile.has_plane = true;
    tile.plane = plane;
    return;
  }
  if (!(farthest > 0.0f)) return;
  DepthPlane floor = plane;
  floor.inv0 -= std::fabs(plane.inv0) * 1e-5f;
  for (int y = y0; y < y1; ++y) {
    const float* row = &m_depth[std::size_t(y) * std::size_t(m_width)];
    for (int x = x0; x < x1; ++x)
      if (row[x] < floor.at(float(x) + 0.5f, float(y) + 0.5f)) return;
  }
  tile.has_plane = true;
  tile.plane = floor;
}

// The samples of one rectangle; returns how many it wrote the depth of.
int Rasterizer::raster_rect(const ScreenTriangle& st, const Triangle& t, const Surface& s,
                            const Vec3& face_normal, bool blended, int rx0, int rx1, int ry0,
                            int ry1) {
  const ClipCorner* const* v = st.v;
  const float* inv_depth = st.inv_depth;
  int written = 0;
  for (int py = ry0; py <= ry1; ++py) {
    const float fy = float(py) + 0.5f;
    const std::size_t r = std::size_t(py - st.ymin);
    const int first = std::max(rx0, m_row_first[r]), last = std::min(rx1, m_row_last[r]);
    if (first <= last) m_work += std::uint64_t(last - first + 1);
    for (int px = first; px <= last; ++px) {
      const float fx = float(px) + 0.5f;
      const float e12 = st.e12(fx, fy), e20 = st.e20(fx, fy), e01 = st.e01(fx, fy);
      if (e12 < 0.0f || e20 < 0.0f || e01 < 0.0f) continue;
      m_work += kInsideWork;
      if ((e12 == 0.0f && !st.own12) || (e20 == 0.0f && !st.own20) || (e01 == 0.0f && !st.own01))
        continue;
      float b[3];
      b[st.order[0]] = e12 * st.inv_area;
      b[st.order[1]] = e20 * st.inv_area;
      b[st.order[2]] = e01 * st.inv_area;
      const float z = b[0] * inv_depth[0] + b[1] * inv_depth[1] + b[2] * inv_depth[2];
      const std::size_t at = std::size_t(py) * std::size_t(m_width) + std::size_t(px);
      if (!(z > m_depth[at])) continue;
      // Perspective-correct weights.
      float w[3];
      for (int i = 0; i < 3; ++i) w[i] = b[i] * inv_depth[i] / z;
      Fragment f;
      f.position = v[0]->c.world * w[0] + v[1]->c.world * w[1] + v[2]->c.world * w[2];
      const Vec3 to_eye = normalized(m_eye - f.position);
      f.normal =
          t.has_normals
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
      m_work += kShadedWork;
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
        ++written;
      }
    }
  }
  return written;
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
                            std::size_t(x * factor + sx)) *
                               3 +
                           std::size_t(k)];
        out.rgb[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 3 + std::size_t(k)] =
            static_cast<std::uint8_t>(std::clamp(sum * scale + 0.5f, 0.0f, 255.0f));
      }
}

}  // namespace pelrender
