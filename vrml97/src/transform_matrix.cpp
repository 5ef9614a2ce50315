// Transform's local matrix (ISO/IEC 14772-1 6.52): P' = T * C * R * SR * S * -SR * -C * P for
// column vectors, handed out transposed for row vectors (p' = p * M, translation in 12..14).
//
// Composed directly rather than as six 4x4 products: with A = R * (SR * S * SR^T) the matrix is
// p' = A * p + (T + C - A * C). Rotations by a zero angle are skipped, which is the common case
// (the importer asks once per Transform of worlds with tens of thousands of them).
#include <cmath>
#include <variant>

#include "model.h"

namespace vrml97 {
namespace {

using detail::NodeImpl;
using detail::NodeType;
using detail::Vec4;

using Mat3 = double[3][3];

// Field indices of the standard Transform, found once.
struct TransformFields {
  const NodeType* type = detail::standard_node_type("Transform");
  int translation = type->find("translation");
  int center = type->find("center");
  int rotation = type->find("rotation");
  int scale = type->find("scale");
  int scale_orientation = type->find("scaleOrientation");
};

const float* vec(const NodeImpl& n, int field) {
  const Vec4* v = std::get_if<Vec4>(&n.value(field));
  return v ? v->v : nullptr;
}

// Rotation by r[3] about the axis r[0..2]; false (and no matrix) for a zero angle or axis.
bool rotation(const float* r, Mat3 m) {
  double x = r[0], y = r[1], z = r[2];
  double len = std::sqrt(x * x + y * y + z * z);
  if (r[3] == 0 || len == 0 || !std::isfinite(len)) return false;
  x /= len, y /= len, z /= len;
  double c = std::cos(static_cast<double>(r[3])), s = std::sin(static_cast<double>(r[3])),
         t = 1 - c;
  m[0][0] = c + x * x * t;
  m[0][1] = x * y * t - z * s;
  m[0][2] = x * z * t + y * s;
  m[1][0] = y * x * t + z * s;
  m[1][1] = c + y * y * t;
  m[1][2] = y * z * t - x * s;
  m[2][0] = z * x * t - y * s;
  m[2][1] = z * y * t + x * s;
  m[2][2] = c + z * z * t;
  return true;
}

}  // namespace

std::array<float, 16> Node::localMatrix() const {
  std::array<float, 16> out = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static const TransformFields f;
  const NodeImpl& n = *static_cast<const NodeImpl*>(this);
  if (n.type != f.type) return out;  // also an EXTERNPROTO that calls itself Transform
  const float* t = vec(n, f.translation);
  const float* c = vec(n, f.center);
  const float* r = vec(n, f.rotation);
  const float* s = vec(n, f.scale);
  const float* sr = vec(n, f.scale_orientation);
  if (!t || !c || !r || !s || !sr) return out;

  // B = SR * S * SR^T (SR is orthonormal, so its inverse is its transpose).
  Mat3 b = {{s[0], 0, 0}, {0, s[1], 0}, {0, 0, s[2]}};
  Mat3 q;
  if (rotation(sr, q)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        b[i][j] = q[i][0] * s[0] * q[j][0] + q[i][1] * s[1] * q[j][1] + q[i][2] * s[2] * q[j][2];
  }
  // A = R * B.
  Mat3 a;
  Mat3 rm;
  if (rotation(r, rm)) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        a[i][j] = rm[i][0] * b[0][j] + rm[i][1] * b[1][j] + rm[i][2] * b[2][j];
  } else {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = b[i][j];
  }
  for (int i = 0; i < 3; ++i) {
    double moved = a[i][0] * c[0] + a[i][1] * c[1] + a[i][2] * c[2];
    out[12 + i] = static_cast<float>(t[i] + (c[i] - moved));
    for (int j = 0; j < 3; ++j) out[j * 4 + i] = static_cast<float>(a[i][j]);
  }
  return out;
}

}  // namespace vrml97
