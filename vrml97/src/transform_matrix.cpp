// Transform's local matrix (ISO/IEC 14772-1 6.52): P' = T * C * R * SR * S * -SR * -C * P for
// column vectors, handed out transposed for row vectors (p' = p * M, translation in 12..14).
#include <cmath>

#include "model.h"

namespace vrml97 {
namespace {

struct Mat {
  double m[4][4];  // column-vector convention: m[row][col]
};

Mat identity() {
  Mat a{};
  for (int i = 0; i < 4; ++i) a.m[i][i] = 1;
  return a;
}

Mat operator*(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c.m[i][j] += a.m[i][k] * b.m[k][j];
  return c;
}

Mat translation(const float* t, double sign) {
  Mat a = identity();
  for (int i = 0; i < 3; ++i) a.m[i][3] = sign * t[i];
  return a;
}

Mat scaling(const float* s) {
  Mat a = identity();
  for (int i = 0; i < 3; ++i) a.m[i][i] = s[i];
  return a;
}

// Rotation by angle r[3] (times `sign`) about axis r[0..2]; the identity for a zero axis.
Mat rotation(const float* r, double sign) {
  double x = r[0], y = r[1], z = r[2];
  double len = std::sqrt(x * x + y * y + z * z);
  if (len == 0 || !std::isfinite(len)) return identity();
  x /= len, y /= len, z /= len;
  double a = sign * r[3];
  double c = std::cos(a), s = std::sin(a), t = 1 - c;
  Mat m = identity();
  m.m[0][0] = c + x * x * t;
  m.m[0][1] = x * y * t - z * s;
  m.m[0][2] = x * z * t + y * s;
  m.m[1][0] = y * x * t + z * s;
  m.m[1][1] = c + y * y * t;
  m.m[1][2] = y * z * t - x * s;
  m.m[2][0] = z * x * t - y * s;
  m.m[2][1] = z * y * t + x * s;
  m.m[2][2] = c + z * z * t;
  return m;
}

}  // namespace

void Node::localMatrix(float out[16]) const {
  Mat m = identity();
  if (typeName() == "Transform") {
    // Only values of the right width count (an EXTERNPROTO may call itself Transform).
    auto field = [&](const char* name, size_t width) {
      std::span<const float> v = getFloats(name);
      return v.size() == width ? v.data() : nullptr;
    };
    const float* t = field("translation", 3);
    const float* c = field("center", 3);
    const float* r = field("rotation", 4);
    const float* s = field("scale", 3);
    const float* sr = field("scaleOrientation", 4);
    if (t && c && r && s && sr)
      m = translation(t, 1) * translation(c, 1) * rotation(r, 1) * rotation(sr, 1) * scaling(s) *
          rotation(sr, -1) * translation(c, -1);
  }
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out[row * 4 + col] = static_cast<float>(m.m[col][row]);
}

}  // namespace vrml97
