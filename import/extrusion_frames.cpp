#include "extrusion_frames.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace pel_import {
namespace {

// Shorter than this against the spine's size, a vector has no direction.
constexpr double kNoDirection = 1e-12;

Vec3d unit(const Vec3d& v) {
  const double length = v.length();
  return length > 0 ? v * (1 / length) : Vec3d{};
}

// The spine's points, with the neighbours each one's axes are taken from: the nearest points
// before and after it that lie elsewhere (on a closed spine, round its ends).
class Spine {
 public:
  explicit Spine(std::span<const float> values) : m_n(values.size() / 3) {
    for (std::size_t i = 0; i < m_n; ++i)
      m_points.push_back({values[3 * i], values[3 * i + 1], values[3 * i + 2]});
    m_closed = same(0, m_n - 1);
    for (const Vec3d& p : m_points)
      m_size = std::max({m_size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  std::size_t size() const { return m_n; }
  bool closed() const { return m_closed; }
  const Vec3d& at(std::size_t i) const { return m_points[i]; }
  double scale() const { return m_size > 0 ? m_size : 1; }
  // The nearest point after (step +1) or before (step -1) i that lies elsewhere.
  std::optional<std::size_t> neighbour(std::size_t i, int step) const {
    const std::size_t loop = m_closed ? m_n - 1 : m_n;  // a closed spine's last point is its first
    std::size_t k = i == m_n - 1 && m_closed ? 0 : i;
    for (std::size_t tried = 0; tried + 1 < loop; ++tried) {
      if (step > 0) {
        if (k + 1 >= loop && !m_closed) return std::nullopt;
        k = (k + 1) % loop;
      } else {
        if (k == 0 && !m_closed) return std::nullopt;
        k = (k + loop - 1) % loop;
      }
      if (!same(k, i)) return k;
    }
    return std::nullopt;
  }

 private:
  bool same(std::size_t a, std::size_t b) const {
    return m_points[a].x == m_points[b].x && m_points[a].y == m_points[b].y &&
           m_points[a].z == m_points[b].z;
  }
  std::size_t m_n;
  std::vector<Vec3d> m_points;
  bool m_closed = false;
  double m_size = 0;
};

// Turns v about the unit axis by the angle whose cosine and sine are given.
Vec3d turn(const Vec3d& v, const Vec3d& axis, double c, double s) {
  return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1 - c));
}

// The frame that turns the y axis onto `direction` (a unit vector).
SpineFrame frame_turning_y_onto(const Vec3d& direction) {
  const Vec3d y{0, 1, 0};
  const double c = y.dot(direction);
  Vec3d axis = y.cross(direction);
  const double s = axis.length();
  if (s < kNoDirection) {
    if (c > 0) return {};
    axis = {1, 0, 0};  // straight down: half a turn about x
  } else {
    axis = axis * (1 / s);
  }
  return {turn({1, 0, 0}, axis, c, s), direction, turn({0, 0, 1}, axis, c, s)};
}

}  // namespace

std::vector<SpineFrame> spine_frames(std::span<const float> values) {
  const Spine spine(values);
  const std::size_t n = spine.size();
  const double tiny = kNoDirection * spine.scale() * spine.scale();
  std::vector<Vec3d> y(n), z(n);
  std::vector<bool> has_y(n, false), has_z(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const auto before = spine.neighbour(i, -1), after = spine.neighbour(i, +1);
    const Vec3d& here = spine.at(i);
    const Vec3d along = (after ? spine.at(*after) : here) - (before ? spine.at(*before) : here);
    if (along.length() > kNoDirection * spine.scale()) y[i] = unit(along), has_y[i] = true;
    if (before && after) {
      const Vec3d across = (spine.at(*after) - here).cross(spine.at(*before) - here);
      if (across.length() > tiny) z[i] = unit(across), has_z[i] = true;
    }
  }
  std::optional<Vec3d> first_y;
  for (std::size_t i = 0; i < n && !first_y; ++i)
    if (has_y[i]) first_y = y[i];
  if (!first_y) return std::vector<SpineFrame>(n);  // all in one place
  std::optional<std::size_t> first_z;
  for (std::size_t i = 0; i < n && !first_z; ++i)
    if (has_z[i]) first_z = i;
  if (!first_z) return std::vector<SpineFrame>(n, frame_turning_y_onto(*first_y));  // on one line

  // Undefined z axes take the last one found (the first one before any); then each keeps
  // within 90 degrees of the one before. A closed spine's last frame is its first.
  Vec3d last = z[*first_z];
  for (std::size_t i = 0; i < n; ++i) {
    if (!has_z[i]) z[i] = last;
    if (i > 0 && z[i].dot(z[i - 1]) < 0) z[i] = z[i] * -1;
    last = z[i];
  }
  std::vector<SpineFrame> frames(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3d yi = has_y[i] ? y[i] : *first_y;
    Vec3d x = yi.cross(z[i]);
    if (x.length() < kNoDirection)
      x = frame_turning_y_onto(yi).x;  // z along the spine: any x across it
    x = unit(x);
    frames[i] = {x, yi, x.cross(yi)};
  }
  if (spine.closed()) frames[n - 1] = frames[0];
  return frames;
}

}  // namespace pel_import
