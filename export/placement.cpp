// The decomposition of a placement into the fields of a VRML97 Transform.
#include "placement.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "pel_frame.h"
#include "singular_values.h"

namespace pel_export {

namespace {

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

// Rotation of an orthonormal matrix (rows are the images of the axes, elements as in
// sglMat4) as a quaternion, computed in the precision T (single precision for the placements
// without shear); its sign is left as it comes, so w may be negative.
template <typename T, typename Matrix>
Quaternion matrix_to_quaternion(const Matrix& n) {
  const T trace = n[0] + n[5] + n[10];
  Quaternion q;
  if (trace > T(0)) {
    const T s = static_cast<T>(std::sqrt(static_cast<double>(trace) + 1.0));
    const T t = T(0.5) / s;
    q.w = s * T(0.5);
    q.x = (n[6] - n[9]) * t;
    q.y = (n[8] - n[2]) * t;
    q.z = (n[1] - n[4]) * t;
    return q;
  }
  // Start from the largest diagonal element, where the division is best conditioned.
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (n[5] > n[0]) i = 1;
  if (n[10] > n[5 * i]) i = 2;
  const int j = next[i];
  const int k = next[j];
  const T diagonal = n[5 * i] - (n[5 * j] + n[5 * k]);
  const T s = static_cast<T>(std::sqrt(static_cast<double>(diagonal) + 1.0));
  const T t = s != T(0) ? T(0.5) / s : T(0);
  T v[3];
  v[i] = s * T(0.5);
  v[j] = (n[4 * i + j] + n[4 * j + i]) * t;
  v[k] = (n[4 * i + k] + n[4 * k + i]) * t;
  q.w = (n[4 * j + k] - n[4 * k + j]) * t;
  q.x = v[0];
  q.y = v[1];
  q.z = v[2];
  return q;
}

// The VRML97 rotation of a unit quaternion; anything that is not one gives the null rotation
// (0 0 0 0).
AxisAngle quaternion_to_axis_angle(const Quaternion& q) {
  AxisAngle r;
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(std::fabs(norm - 1.0) < 0.0001)) return r;
  const double l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  r.angle = 2.0 * std::atan2(l, q.w);
  if (l > 0.00001) {
    r.axis[0] = q.x / l;
    r.axis[1] = q.y / l;
    r.axis[2] = q.z / l;
  } else {
    r.axis[0] = 1.0;
  }
  return r;
}

// Length of a whole matrix row (four elements), in single precision.
float row_length(const sglMat4<float>& m, int row) {
  const float* r = &m[4 * row];
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
}

// Placements without shear: the rotation is that of the orthonormalised frame; an axis the
// orthonormalisation had to reverse (a mirror) keeps its direction through a negative scale
// factor.
Placement decompose_unsheared(const sglMat4<float>& m) {
  float scale[3] = {row_length(m, 0), row_length(m, 1), row_length(m, 2)};
  CPelFrame frame;
  frame.SetMatLocalToGlobal(m);
  const sglVec3<float> a = frame.GetVx(), b = frame.GetVy(), c = frame.GetVz();
  frame.NormalizeOrthoAlongZ();
  if (a.dot(frame.GetVx()) < 0.0f) scale[0] = -scale[0];
  if (b.dot(frame.GetVy()) < 0.0f) scale[1] = -scale[1];
  if (c.dot(frame.GetVz()) < 0.0f) scale[2] = -scale[2];

  const sglMat4<float>& n = frame.GetMatLocalToGlobal();
  Placement p;
  p.rotation = quaternion_to_axis_angle(matrix_to_quaternion<float>(n));
  for (int i = 0; i < 3; ++i) {
    p.scale[i] = scale[i];
    p.translation[i] = n[12 + i];
  }
  return p;
}

// Whether the rows of the placement's 3 x 3 part (the images of the axes) are orthogonal, so
// that it is a rotation times a diagonal scale, up to the rounding of single precision.
bool is_rotation_times_scale(const sglMat4<float>& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      double dot = 0, li = 0, lj = 0;
      for (int c = 0; c < 3; ++c) {
        dot += double(m[4 * i + c]) * m[4 * j + c];
        li += double(m[4 * i + c]) * m[4 * i + c];
        lj += double(m[4 * j + c]) * m[4 * j + c];
      }
      if (std::fabs(dot) > 1e-5 * std::sqrt(li * lj)) return false;
    }
  return true;
}

// A rotation acting on column vectors, as the quaternion of the row-vector matrix (its
// transpose) that matrix_to_quaternion reads.
AxisAngle axis_angle_of(const Mat3& r) {
  std::array<double, 16> n{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) n[4 * i + j] = r[j][i];
  return quaternion_to_axis_angle(matrix_to_quaternion<double>(n));
}

// A sheared placement, exactly: VRML97 composes rotation R, scale orientation SR and scale S
// as R * SR * S * SR^T, which the singular-value decomposition A = U S V^T gives with
// SR = V and R = U V^T.
Placement decompose_sheared(const sglMat4<float>& m) {
  Mat3 a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[4 * c + r];  // column r is the image of axis r
  const SingularValues svd = singular_values(a);
  const Mat3& u = svd.u;
  const Mat3& v = svd.v;
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += u[i][k] * v[j][k];
  Placement p;
  p.sheared = true;
  p.rotation = axis_angle_of(r);
  p.scale_orientation = axis_angle_of(v);
  for (int i = 0; i < 3; ++i) {
    p.scale[i] = svd.sigma[i];
    p.translation[i] = m[12 + i];
  }
  return p;
}

}  // namespace

Placement decompose(const sglMat4<float>& m) {
  return is_rotation_times_scale(m) ? decompose_unsheared(m) : decompose_sheared(m);
}

}  // namespace pel_export
