// Frames: orthonormalisation and point transformation.
#include "pel_frame.h"

#include <cmath>

namespace {

struct Vec {
  double x, y, z;
};

Vec to_vec(const sglVec3<float>& v) { return {v.x, v.y, v.z}; }
sglVec3<float> to_float(const Vec& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec sub_scaled(const Vec& a, const Vec& b, double s) {
  return {a.x - b.x * s, a.y - b.y * s, a.z - b.z * s};
}
double length(const Vec& v) { return std::sqrt(dot(v, v)); }

// Scales `v` to unit length; false (v unchanged) when it is zero or not finite.
bool normalize(Vec& v) {
  const double l = length(v);
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  v = {v.x / l, v.y / l, v.z / l};
  return true;
}

// The part of `v` perpendicular to the unit vector `z`, normalised; false when too small
// to give a direction (v zero or nearly parallel to z).
bool perpendicular_unit(const Vec& v, const Vec& z, Vec& out) {
  const double lv = length(v);
  if (!(lv > 0.0) || !std::isfinite(lv)) return false;
  Vec p = sub_scaled(v, z, dot(v, z));
  if (length(p) <= lv * 1e-6) return false;
  if (!normalize(p)) return false;
  out = p;
  return true;
}

}  // namespace

CPelFrame::CPelFrame(const sglVec3<float>& origin, const sglVec3<float>& vx,
                     const sglVec3<float>& vy, const sglVec3<float>& vz) {
  m_matrix.setRow(0, vx, 0.0f);
  m_matrix.setRow(1, vy, 0.0f);
  m_matrix.setRow(2, vz, 0.0f);
  m_matrix.setRow(3, origin, 1.0f);
}

void CPelFrame::NormalizeOrthoAlongZ() {
  const Vec x = to_vec(GetVx());
  const Vec y = to_vec(GetVy());
  Vec z = to_vec(GetVz());
  if (!normalize(z)) {
    z = cross(x, y);
    if (!normalize(z)) z = {0.0, 0.0, 1.0};
  }
  Vec uy;
  // Y from Y; failing that from X (Y = Z x X in a right-handed frame); failing that from
  // the coordinate axis least aligned with Z.
  if (!perpendicular_unit(y, z, uy) && !perpendicular_unit(cross(z, x), z, uy)) {
    const double ax = std::fabs(z.x), ay = std::fabs(z.y), az = std::fabs(z.z);
    const Vec axis =
        (ay <= ax && ay <= az) ? Vec{0, 1, 0} : (ax <= az ? Vec{1, 0, 0} : Vec{0, 0, 1});
    perpendicular_unit(axis, z, uy);
  }
  const Vec ux = cross(uy, z);
  m_matrix.setRow(0, to_float(ux), 0.0f);
  m_matrix.setRow(1, to_float(uy), 0.0f);
  m_matrix.setRow(2, to_float(z), 0.0f);
  m_matrix[15] = 1.0f;
}

void CPelFrame::TransformPoint(const sglMat4<float>& matrix, sglVec3<float>& point) {
  point = matrix.xformPt(point);
}
