// Matrix helpers of the renderer (row vectors: p' = p * M, rows 0 to 2 the images of the
// axes, elements 12 to 14 the translation).
#pragma once

#include <cmath>
#include <initializer_list>

#include "sgl_math.h"

namespace pelrender {

using Vec3 = sglVec3<float>;
using Mat4 = sglMat4<float>;

inline Vec3 normalized(Vec3 v) {
  v.normalize();
  return v;
}

// Determinant of the upper 3x3 part.
inline float linear_determinant(const Mat4& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// The matrix that carries normals like `m` carries points: the inverse transpose of the
// upper 3x3 part times |det|, i.e. the cofactors with the sign of the determinant, so that
// outward normals stay outward under mirroring transforms. Normals must be renormalised.
inline Mat4 normal_matrix(const Mat4& m) {
  Mat4 n;
  n[0] = m[5] * m[10] - m[6] * m[9];
  n[1] = m[6] * m[8] - m[4] * m[10];
  n[2] = m[4] * m[9] - m[5] * m[8];
  n[4] = m[2] * m[9] - m[1] * m[10];
  n[5] = m[0] * m[10] - m[2] * m[8];
  n[6] = m[1] * m[8] - m[0] * m[9];
  n[8] = m[1] * m[6] - m[2] * m[5];
  n[9] = m[2] * m[4] - m[0] * m[6];
  n[10] = m[0] * m[5] - m[1] * m[4];
  if (linear_determinant(m) < 0.0f)
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) n[i] = -n[i];
  return n;
}

// Inverse of an affine matrix; false (and `out` untouched) when it is singular.
inline bool inverse_affine(const Mat4& m, Mat4& out) {
  const float det = linear_determinant(m);
  if (det == 0.0f || !std::isfinite(det)) return false;
  Mat4 cof = normal_matrix(m);
  if (det < 0.0f)
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) cof[i] = -cof[i];
  // inverse = transpose(cofactors) / det.
  Mat4 inv;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv[4 * r + c] = cof[4 * c + r] / det;
  const Vec3 t = inv.xformVec({m[12], m[13], m[14]});
  inv[12] = -t.x;
  inv[13] = -t.y;
  inv[14] = -t.z;
  out = inv;
  return true;
}

// Rotation by `angle` radians about the unit axis `a`, for row vectors.
inline Mat4 rotation_about(const Vec3& a, float angle) {
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  Mat4 m;
  m[0] = a.x * a.x * t + c;
  m[1] = a.x * a.y * t + a.z * s;
  m[2] = a.x * a.z * t - a.y * s;
  m[4] = a.x * a.y * t - a.z * s;
  m[5] = a.y * a.y * t + c;
  m[6] = a.y * a.z * t + a.x * s;
  m[8] = a.x * a.z * t + a.y * s;
  m[9] = a.y * a.z * t - a.x * s;
  m[10] = a.z * a.z * t + c;
  return m;
}

}  // namespace pelrender
