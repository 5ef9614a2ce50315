/*
 * Turns a Surface, faces held as corner ranges over one point array, into the normals and triangle
 * indices of a host triangle set, and works out the memory that takes. A caller sizes the index
 * arrays with most_triangles, fills them through cut_surface, and calls crease_normals when the
 * file gives no normals. Both walk the same corner numbering, so a normal made per corner is found
 * by the corner number that cut_surface wrote.
 */
#include "surface.h"

#include <algorithm>
#include <cmath>

#include "memory_charge.h"

namespace pel_import {
namespace {

struct Normal {
  double x = 0, y = 0, z = 0;
  void add(const Normal& n) { x += n.x, y += n.y, z += n.z; }
  double dot(const Normal& n) const { return x * n.x + y * n.y + z * n.z; }
  // Of length 1, or zero when it has no direction.
  Normal unit() const {
    const double length = std::sqrt(dot(*this));
    // The test is also false for a NaN length, so such a sum becomes zero as well.
    return length > 0 ? Normal{x / length, y / length, z / length} : Normal{};
  }
};

// The unit normal of every face (Newell's sum over its corners: faces that are not quite flat
// get the normal of their mean plane), zero for a face without area.
std::vector<Normal> face_normals(const Surface& s) {
  std::vector<Normal> out(s.faces());
  for (std::size_t f = 0; f < s.faces(); ++f) {
    const uint32_t first = s.face_start[f], end = s.face_start[f + 1];
    Normal n;
    for (uint32_t c = first; c < end; ++c) {
      const sglVec3<float>& a = s.points[s.corner_point[c]];
      // The last corner pairs with the first, closing the outline. For the unit square (0,0),
      // (1,0), (1,1), (0,1) at z = 0 only the third edge adds to n.z, (1 - 0) * (1 + 1) = 2,
      // giving (0, 0, 1): the side the corners turn counter-clockwise about.
      const sglVec3<float>& b = s.points[s.corner_point[c + 1 < end ? c + 1 : first]];
      n.x += (double(a.y) - b.y) * (double(a.z) + b.z);
      n.y += (double(a.z) - b.z) * (double(a.x) + b.x);
      n.z += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    out[f] = n.unit();
  }
  return out;
}

sglVec3<float> to_host(const Normal& n, double sign) {
  return {static_cast<float>(sign * n.x), static_cast<float>(sign * n.y),
          static_cast<float>(sign * n.z)};
}

// For each point, the corners at it: corners_at[point_start[p] .. point_start[p + 1]).
struct CornersByPoint {
  std::vector<uint32_t> point_start, corners_at;
};

// A counting sort: counts go one slot late, so the running sum turns them into start positions.
// Corner points {0, 1, 2, 2, 1, 3} give point_start {0, 1, 3, 5, 6}, and point 1 owns
// corners_at[1..3), corners 1 and 4.
CornersByPoint corners_by_point(const Surface& s) {
  CornersByPoint by;
  by.point_start.assign(s.points.size() + 1, 0);
  for (const uint32_t p : s.corner_point) ++by.point_start[p + 1];
  for (std::size_t p = 0; p < s.points.size(); ++p) by.point_start[p + 1] += by.point_start[p];
  by.corners_at.resize(s.corner_point.size());
  // Write positions are a copy, since advancing point_start itself would lose the ranges.
  std::vector<uint32_t> fill(by.point_start.begin(), by.point_start.end() - 1);
  for (uint32_t c = 0; c < s.corner_point.size(); ++c) by.corners_at[fill[s.corner_point[c]]++] = c;
  return by;
}

}  // namespace

// Give `tex` for every face or for none: cut_surface indexes corner_tex by corner number as soon
// as it is not empty.
void Surface::add_face(std::initializer_list<uint32_t> face_points,
                       std::initializer_list<uint32_t> tex) {
  corner_point.insert(corner_point.end(), face_points);
  corner_tex.insert(corner_tex.end(), tex);
  end_face();
}

SurfaceNormals crease_normals(const Surface& s, float crease_angle, bool ccw) {
  const double sign = ccw ? 1.0 : -1.0;
  const std::vector<Normal> faces = face_normals(s);
  SurfaceNormals out;
  if (!(crease_angle > 0)) {
    out.normals.reserve(faces.size());
    for (const Normal& n : faces) out.normals.push_back(to_host(n, sign));
    return out;
  }
  out.per_corner = true;
  std::vector<uint32_t> corner_face(s.corner_point.size());
  for (uint32_t f = 0; f < s.faces(); ++f)
    for (uint32_t c = s.face_start[f]; c < s.face_start[f + 1]; ++c) corner_face[c] = f;
  const CornersByPoint by = corners_by_point(s);
  // Faces meeting at less than the crease angle are shaded smooth across their edge.
  const double smooth_above = std::cos(double(crease_angle));
  out.normals.resize(s.corner_point.size());
  for (uint32_t c = 0; c < s.corner_point.size(); ++c) {
    const Normal& own = faces[corner_face[c]];
    Normal sum;
    const uint32_t p = s.corner_point[c];
    for (uint32_t k = by.point_start[p]; k < by.point_start[p + 1]; ++k) {
      const Normal& other = faces[corner_face[by.corners_at[k]]];
      // Unit normals make the dot product the cosine of the angle between the faces. A crease
      // angle of 0.5 gives about 0.878, so faces 20 degrees apart (0.940) blend and faces 30
      // degrees apart (0.866) do not. A corner's own face is let in by number, as rounding or a
      // zero normal could fail the cosine test.
      if (own.dot(other) > smooth_above || corner_face[by.corners_at[k]] == corner_face[c])
        sum.add(other);
    }
    const Normal mean = sum.unit();
    // Normals that cancel out leave no mean, so the corner falls back to its own face's.
    out.normals[c] = to_host(mean.dot(mean) > 0 ? mean : own, sign);
  }
  return out;
}

SourceFaces cut_surface(const Surface& s, sglTriStripper<sglVertStructVNTC>& stripper,
                        IndexArrays& out) {
  SourceFaces counted;
  ConcaveFaces concave(s.points.data(), true);
  std::vector<sglVertStructVNTC> face;
  const auto keep = [&out](const sglTriStripper<sglVertStructVNTC>::TriFace& tri) { out.add(tri); };
  for (uint32_t f = 0; f < s.faces(); ++f) {
    const uint32_t first = s.face_start[f], end = s.face_start[f + 1];
    face.clear();
    for (uint32_t c = first; c < end; ++c)
      face.push_back(
          {s.corner_point[c], c, s.corner_tex.empty() ? s.corner_point[c] : s.corner_tex[c], f});
    counted.count(face.size());
    // The fixed cut also takes a face for which the concave cut returns false.
    if (f < s.first_concave || !concave.cut(face.data(), face.size(), stripper, keep))
      stripper.cutPolyFace(face.data(), face.size(), keep);
  }
  return counted;
}

std::size_t most_triangles(const Surface& s) {
  std::size_t triangles = 0;
  for (std::size_t f = 0; f < s.faces(); ++f) {
    const std::size_t corners = s.face_start[f + 1] - s.face_start[f];
    // The guard keeps the unsigned subtraction from wrapping. Faces of 4, 2 and 5 corners give 2 +
    // 0 + 3 = 5; fewer may be kept, as degenerate triangles are dropped.
    if (corners >= 3) triangles += corners - 2;
  }
  return triangles;
}

SurfaceCost surface_cost(const SurfaceSize& size) {
  SurfaceCost cost;
  cost.triangles = size.triangles;
  // The surface's points, corners (their point and texture coordinate), faces and texture
  // coordinates; the faces' normals; for normals made per corner, each corner's face, the
  // corners by point and the corners' normals.
  cost.working = size.points * sizeof(sglVec3<float>) + size.corners * 2 * sizeof(uint32_t) +
                 size.faces * (sizeof(uint32_t) + 3 * sizeof(double)) +
                 size.tex_coords * sizeof(sglVec2<float>);
  if (size.smooth)
    cost.working += size.points * sizeof(uint32_t) +
                    size.corners * (2 * sizeof(uint32_t) + sizeof(sglVec3<float>));
  // Without smoothing, normals may come one per point or one per face, so the larger count is
  // charged.
  const std::size_t normals = size.smooth ? size.corners : std::max(size.points, size.faces);
  cost.host =
      kHostBytes<sglIndexedTriangleSet> + kHostBytes<sglDrawable::StateElement> +
      host_array_bytes<sglVec3<float>>(size.points) +
      4 * host_array_bytes<unsigned int>(3 * size.triangles) +
      host_array_bytes<sglVec3<float>>(normals) + host_array_bytes<sglVec4<float>>(size.colors) +
      host_array_bytes<sglVec2<float>>(size.tex_coords) + size.triangles * kTriangleWorkBytes;
  return cost;
}

}  // namespace pel_import
