// The outline of what is drawn along a view: every drawn point turned into view coordinates,
// its two profiles gathered into convex hulls a chunk at a time, so that a scene of millions
// of points needs memory for a chunk and the hulls only.
#include "view_outline.h"

#include <algorithm>
#include <cmath>

#include "shown_walk.h"

namespace pelrender {
namespace {

Vec3 from_angles(double azimuth_degrees, double elevation_degrees) {
  const double az = azimuth_degrees * 3.14159265358979323846 / 180.0;
  const double el = elevation_degrees * 3.14159265358979323846 / 180.0;
  return {static_cast<float>(std::cos(el) * std::sin(az)),
          static_cast<float>(-std::cos(el) * std::cos(az)), static_cast<float>(std::sin(el))};
}

// Twice the signed area of the triangle o, a, b: positive when it turns counter-clockwise.
double turn(const Profile& o, const Profile& a, const Profile& b) {
  return (a.across - o.across) * (b.depth - o.depth) - (a.depth - o.depth) * (b.across - o.across);
}

// The corners of the convex hull of `points` (Andrew's monotone chain), counter-clockwise.
std::vector<Profile> convex_hull(std::vector<Profile> points) {
  std::sort(points.begin(), points.end(), [](const Profile& a, const Profile& b) {
    return a.across < b.across || (a.across == b.across && a.depth < b.depth);
  });
  points.erase(std::unique(points.begin(), points.end(),
                           [](const Profile& a, const Profile& b) {
                             return a.across == b.across && a.depth == b.depth;
                           }),
               points.end());
  if (points.size() < 3) return points;
  std::vector<Profile> hull(2 * points.size());
  std::size_t k = 0;
  for (const Profile& p : points) {  // the lower chain
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0.0) --k;
    hull[k++] = p;
  }
  const std::size_t lower = k + 1;
  for (std::size_t i = points.size() - 1; i-- > 0;) {  // the upper chain
    while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);  // the last point is the first again
  return hull;
}

// A convex polygon (counter-clockwise) as the lines of its edges, to tell the points strictly
// inside it: a across + b depth > c for every edge. One without area holds none.
class Ring {
 public:
  explicit Ring(const std::vector<Profile>& corners = {}) {
    if (corners.size() < 3) return;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Profile& o = corners[i];
      const Profile& e = corners[(i + 1) % corners.size()];
      // turn(o, e, p) > 0, written out
      const double a = -(e.depth - o.depth), b = e.across - o.across;
      m_edges.push_back({a, b, a * o.across + b * o.depth});
    }
  }
  bool strictly_inside(const Profile& p) const {
    if (m_edges.empty()) return false;
    for (const Edge& edge : m_edges)
      if (edge.a * p.across + edge.b * p.depth <= edge.c) return false;
    return true;
  }

 private:
  struct Edge {
    double a, b, c;
  };
  std::vector<Edge> m_edges;
};

// The points of `points` outermost along the two axes and the two diagonals, in the order of
// their directions: a convex polygon (counter-clockwise) inside their hull; empty when it has
// fewer than three corners.
std::vector<Profile> inner_octagon(const std::vector<Profile>& points) {
  if (points.empty()) return {};
  // Along (1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1).
  const auto reach = [](const Profile& p, double(&along)[8]) {
    const double sum = p.across + p.depth, difference = p.across - p.depth;
    const double values[8] = {p.across,  sum,  p.depth,  -difference,
                              -p.across, -sum, -p.depth, difference};
    std::copy(values, values + 8, along);
  };
  double best[8], along[8];
  std::size_t corner[8] = {};
  reach(points[0], best);
  for (std::size_t i = 1; i < points.size(); ++i) {
    reach(points[i], along);
    for (int d = 0; d < 8; ++d)
      if (along[d] > best[d]) best[d] = along[d], corner[d] = i;
  }
  // A point outermost for two directions is so for those between them.
  std::vector<std::size_t> corners;
  for (std::size_t i : corner)
    if (corners.empty() || corners.back() != i) corners.push_back(i);
  while (corners.size() > 1 && corners.back() == corners.front()) corners.pop_back();
  std::vector<Profile> ring;
  if (corners.size() >= 3)
    for (std::size_t i : corners) ring.push_back(points[i]);
  return ring;
}

// Profiles gathered into their convex hull, a chunk at a time. A point strictly inside the
// octagon of its chunk's outermost points, or of the hull's, cannot add to the hull and is
// passed over; the others wait in a batch that is folded into the hull whenever it has grown
// to twice the hull's corners (and at least kBatch).
class HullBuilder {
 public:
  void add_chunk(const std::vector<Profile>& chunk) {
    const Ring ring(inner_octagon(chunk));
    for (const Profile& p : chunk) {
      if (ring.strictly_inside(p) || m_inner.strictly_inside(p)) continue;
      m_points.push_back(p);
      if (m_points.size() >= std::max(kBatch, 2 * m_hull_size)) fold();
    }
  }
  std::vector<Profile> finish() {
    fold();
    return std::move(m_points);
  }

 private:
  static constexpr std::size_t kBatch = 4096;
  void fold() {
    m_points = convex_hull(std::move(m_points));
    m_hull_size = m_points.size();
    m_inner = Ring(inner_octagon(m_points));
  }
  std::vector<Profile> m_points;
  Ring m_inner;
  std::size_t m_hull_size = 0;
};

// Gathers points already in view coordinates, a chunk at a time.
class OutlineBuilder {
 public:
  void add(const Vec3& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return;
    m_chunk.push_back(v);
    m_box.expandToInclude(v);
    if (m_chunk.size() == kChunk) flush();
  }
  // The eight corners of `box`, carried by `m`.
  void add_corners(const sglBoxBound& box, const Mat4& m) {
    if (box.isEmpty()) return;
    const Vec3 lo = box.getMin(), hi = box.getMax();
    for (int i = 0; i < 8; ++i)
      add(m.xformPt({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}));
  }
  ViewOutline finish() {
    flush();
    return {m_horizontal.finish(), m_vertical.finish(), m_box, false};
  }

 private:
  static constexpr std::size_t kChunk = 16384;
  void flush() {
    std::vector<Profile> profiles(m_chunk.size());
    for (std::size_t i = 0; i < m_chunk.size(); ++i) profiles[i] = {m_chunk[i].x, m_chunk[i].z};
    m_horizontal.add_chunk(profiles);
    for (std::size_t i = 0; i < m_chunk.size(); ++i) profiles[i] = {m_chunk[i].y, m_chunk[i].z};
    m_vertical.add_chunk(profiles);
    m_chunk.clear();
  }
  std::vector<Vec3> m_chunk;
  HullBuilder m_horizontal, m_vertical;
  sglBoxBound m_box{{1, 1, 1}, {-1, -1, -1}};  // empty
};

// World to view coordinates.
Mat4 to_view(const ViewAxes& axes) {
  Mat4 m;
  for (int i = 0; i < 3; ++i) {
    m[4 * i + 0] = axes.right[std::size_t(i)];
    m[4 * i + 1] = axes.up[std::size_t(i)];
    m[4 * i + 2] = axes.forward[std::size_t(i)];
  }
  return m;
}

}  // namespace

// Side views keep +z up; the top view has the front at the bottom of the picture and the
// bottom view has it at the top, so that x runs to the right in both.
ViewAxes view_axes(View view) {
  const Vec3 z{0.0f, 0.0f, 1.0f};
  Vec3 back{0.0f, 0.0f, 0.0f}, up_hint = z;
  switch (view) {
    case View::front: back = {0.0f, -1.0f, 0.0f}; break;
    case View::back: back = {0.0f, 1.0f, 0.0f}; break;
    case View::left: back = {-1.0f, 0.0f, 0.0f}; break;
    case View::right: back = {1.0f, 0.0f, 0.0f}; break;
    case View::top: back = z, up_hint = {0.0f, 1.0f, 0.0f}; break;
    case View::bottom: back = {0.0f, 0.0f, -1.0f}, up_hint = {0.0f, -1.0f, 0.0f}; break;
    case View::iso: back = from_angles(45.0, 35.26438968275465); break;
    case View::standard: back = from_angles(30.0, 30.0); break;
  }
  const Vec3 forward = -back;
  const Vec3 right = normalized(forward.cross(up_hint));
  return {right, right.cross(forward), forward, up_hint};
}

ViewOutline drawn_outline(const sglNode* root, const Camera* camera, const ViewAxes& axes,
                          double spread) {
  const Mat4 view = to_view(axes);
  OutlineBuilder outline;
  auto point = [&](const Vec3& p) { outline.add(view.xformPt(p)); };
  const FacingTest facing(axes.forward, spread);
  // A primitive's own points: their box is no outline of a round one. Its geometry is made
  // here, as the drawing and the export of the scene make it anyway (and the import has
  // counted its memory).
  auto deferred = [&](const sglGeoSet& set, const Mat4& to_world, const Surface& surface) {
    for_each_set_point(set, to_world, surface, facing, point);
  };
  const bool viewer_dependent = for_each_drawn_point(root, camera, facing, point, deferred);
  ViewOutline drawn = outline.finish();
  drawn.viewer_dependent = viewer_dependent;
  return drawn;
}

ViewOutline box_outline(const sglBoxBound& box, const ViewAxes& axes) {
  OutlineBuilder outline;
  outline.add_corners(box, to_view(axes));
  return outline.finish();
}

}  // namespace pelrender
