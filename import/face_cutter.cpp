// Ear clipping in the face's own plane: the face is laid into the plane of its Newell normal,
// turning counter-clockwise about it, and a corner whose triangle with its two neighbours turns
// the same way and holds no other corner is cut off, until three corners are left.
#include "face_cutter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pel_import {
namespace {

struct Vec {
  double x, y, z;
};

Vec to_vec(const sglVec3<float>& p) { return {p.x, p.y, p.z}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Lays the corners into the face's plane (work.x, work.y), turning counter-clockwise about the
// face's normal; false when the face has no plane.
bool lay_into_plane(std::span<const sglVec3<float>> corners, FaceCutterWork& work) {
  const std::size_t n = corners.size();
  Vec normal{0, 0, 0};
  double extent = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec a = to_vec(corners[i]), b = to_vec(corners[(i + 1) % n]);
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
    extent = std::max({extent, std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
  }
  const double length = std::sqrt(dot(normal, normal));
  // An area this small against the face's size is rounding: the corners lie on a line.
  if (!(length > 1e-12 * extent * extent)) return false;
  const Vec w{normal.x / length, normal.y / length, normal.z / length};
  // u and v = w x u span the plane, with u x v = w.
  const Vec helper = std::fabs(w.x) < 0.6 ? Vec{1, 0, 0} : Vec{0, 1, 0};
  Vec u = cross(helper, w);
  const double u_length = std::sqrt(dot(u, u));
  u = {u.x / u_length, u.y / u_length, u.z / u_length};
  const Vec v = cross(w, u);
  work.x.resize(n);
  work.y.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec p = to_vec(corners[i]);
    work.x[i] = dot(p, u);
    work.y[i] = dot(p, v);
  }
  return true;
}

// Twice the signed area of the triangle (a, b, c) in the plane: positive when it turns
// counter-clockwise.
double turn(const FaceCutterWork& w, uint32_t a, uint32_t b, uint32_t c) {
  return (w.x[b] - w.x[a]) * (w.y[c] - w.y[a]) - (w.y[b] - w.y[a]) * (w.x[c] - w.x[a]);
}

// Convex: no corner turns clockwise by more than the digits of a file's coordinates can say,
// and the outline goes round once (a star drawn in one stroke turns one way at every corner,
// but twice round). A corner repeated in a row is one corner.
bool is_convex(FaceCutterWork& w, std::size_t n) {
  std::vector<uint32_t>& corners = w.next;  // the distinct corners in order
  corners.clear();
  for (uint32_t i = 0; i < n; ++i)
    if (corners.empty() || w.x[i] != w.x[corners.back()] || w.y[i] != w.y[corners.back()])
      corners.push_back(i);
  while (corners.size() > 1 && w.x[corners.back()] == w.x[corners[0]] &&
         w.y[corners.back()] == w.y[corners[0]])
    corners.pop_back();
  const std::size_t m = corners.size();
  if (m < 3) return true;
  double winding = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const uint32_t a = corners[(i + m - 1) % m], b = corners[i], c = corners[(i + 1) % m];
    const double ex = w.x[b] - w.x[a], ey = w.y[b] - w.y[a];
    const double fx = w.x[c] - w.x[b], fy = w.y[c] - w.y[b];
    const double sine = ex * fy - ey * fx, cosine = ex * fx + ey * fy;
    if (sine < -1e-5 * std::hypot(ex, ey) * std::hypot(fx, fy)) return false;
    winding += std::atan2(sine, cosine);
  }
  return std::fabs(winding - 2 * std::numbers::pi) < 0.5;
}

bool same_place(const FaceCutterWork& w, uint32_t a, uint32_t b) {
  return w.x[a] == w.x[b] && w.y[a] == w.y[b];
}

// Whether p lies inside the counter-clockwise triangle (a, b, c) or on its sides.
bool inside(const FaceCutterWork& w, uint32_t p, uint32_t a, uint32_t b, uint32_t c) {
  return turn(w, a, b, p) >= 0 && turn(w, b, c, p) >= 0 && turn(w, c, a, p) >= 0;
}

uint32_t cell(double value, double origin, double width, uint32_t side) {
  const double k = (value - origin) / width;
  return k <= 0 ? 0 : k >= side - 1 ? side - 1 : static_cast<uint32_t>(k);
}

// Sorts the corners into a grid of about one corner per cell.
void build_grid(FaceCutterWork& w, std::size_t n) {
  const auto [min_x, max_x] = std::minmax_element(w.x.begin(), w.x.begin() + n);
  const auto [min_y, max_y] = std::minmax_element(w.y.begin(), w.y.begin() + n);
  w.grid_side = std::max<uint32_t>(1, static_cast<uint32_t>(std::sqrt(static_cast<double>(n))));
  w.grid_x = *min_x;
  w.grid_y = *min_y;
  w.cell_width = std::max((*max_x - *min_x) / w.grid_side, 1e-300);
  w.cell_height = std::max((*max_y - *min_y) / w.grid_side, 1e-300);
  const std::size_t cells = std::size_t(w.grid_side) * w.grid_side;
  w.cell_start.assign(cells + 1, 0);
  auto cell_of = [&](std::size_t i) {
    return std::size_t(cell(w.y[i], w.grid_y, w.cell_height, w.grid_side)) * w.grid_side +
           cell(w.x[i], w.grid_x, w.cell_width, w.grid_side);
  };
  for (std::size_t i = 0; i < n; ++i) ++w.cell_start[cell_of(i) + 1];
  for (std::size_t k = 0; k < cells; ++k) w.cell_start[k + 1] += w.cell_start[k];
  w.cell_items.resize(n);
  std::vector<uint32_t>& fill = w.prev;  // free until the outline's links are made
  fill.assign(w.cell_start.begin(), w.cell_start.end() - 1);
  for (uint32_t i = 0; i < n; ++i) w.cell_items[fill[cell_of(i)]++] = i;
}

// Whether the corner b, between a and c, can be cut off: it turns counter-clockwise, and no
// other corner left that does not (only those can reach into the triangle of a simple outline)
// lies in its triangle, unless at one of the triangle's own corners.
bool is_ear(const FaceCutterWork& w, uint32_t a, uint32_t b, uint32_t c) {
  if (w.reflex[b]) return false;
  const uint32_t x0 = cell(std::min({w.x[a], w.x[b], w.x[c]}), w.grid_x, w.cell_width, w.grid_side);
  const uint32_t x1 = cell(std::max({w.x[a], w.x[b], w.x[c]}), w.grid_x, w.cell_width, w.grid_side);
  const uint32_t y0 =
      cell(std::min({w.y[a], w.y[b], w.y[c]}), w.grid_y, w.cell_height, w.grid_side);
  const uint32_t y1 =
      cell(std::max({w.y[a], w.y[b], w.y[c]}), w.grid_y, w.cell_height, w.grid_side);
  for (uint32_t cy = y0; cy <= y1; ++cy)
    for (uint32_t cx = x0; cx <= x1; ++cx) {
      const std::size_t k = std::size_t(cy) * w.grid_side + cx;
      for (uint32_t i = w.cell_start[k]; i < w.cell_start[k + 1]; ++i) {
        const uint32_t p = w.cell_items[i];
        if (!w.alive[p] || !w.reflex[p] || p == a || p == b || p == c) continue;
        if (same_place(w, p, a) || same_place(w, p, b) || same_place(w, p, c)) continue;
        if (inside(w, p, a, b, c)) return false;
      }
    }
  return true;
}

void mark(FaceCutterWork& w, uint32_t b) { w.reflex[b] = turn(w, w.prev[b], b, w.next[b]) <= 0; }

}  // namespace

bool cut_concave_face(std::span<const sglVec3<float>> corners, FaceCutterWork& work,
                      std::vector<CornerTriangle>& out) {
  const std::size_t n = corners.size();
  if (n < 4 || !lay_into_plane(corners, work) || is_convex(work, n)) return false;
  build_grid(work, n);
  work.prev.resize(n);
  work.next.resize(n);
  work.reflex.resize(n);
  work.alive.assign(n, 1);
  for (uint32_t i = 0; i < n; ++i) {
    work.prev[i] = static_cast<uint32_t>((i + n - 1) % n);
    work.next[i] = static_cast<uint32_t>((i + 1) % n);
  }
  for (uint32_t i = 0; i < n; ++i) mark(work, i);
  uint32_t b = 0;
  std::size_t left = n;
  std::size_t tried = 0;  // corners looked at since the last cut
  while (left > 3) {
    const uint32_t a = work.prev[b], c = work.next[b];
    // A full round without an ear: the outline crosses itself or doubles back. The corner that
    // turns most counter-clockwise goes anyway, so that every corner is cut off in the end.
    bool cut = is_ear(work, a, b, c);
    if (!cut && tried >= left) {
      uint32_t best = b;
      for (uint32_t p = work.next[b]; p != b; p = work.next[p])
        if (turn(work, work.prev[p], p, work.next[p]) >
            turn(work, work.prev[best], best, work.next[best]))
          best = p;
      b = best;
      cut = true;
    }
    if (!cut) {
      b = c;
      ++tried;
      continue;
    }
    const uint32_t pa = work.prev[b], pc = work.next[b];
    out.push_back({pa, b, pc});
    work.alive[b] = 0;
    work.next[pa] = pc;
    work.prev[pc] = pa;
    mark(work, pa);
    mark(work, pc);
    --left;
    tried = 0;
    b = pc;
  }
  out.push_back({work.prev[b], b, work.next[b]});
  return true;
}

}  // namespace pel_import
