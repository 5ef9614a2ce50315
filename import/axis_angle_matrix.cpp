// Rotation matrices for the top node and the primitives' placements.
#include <cmath>

#include "sglLoadFile_wrl.h"

// The precision of every step is fixed, so that an imported matrix has the same bits on every
// machine: the length and the unit axis are rounded to float, the products of two axis
// components are formed in float, and everything else is taken in double before the final
// rounding. (cos(pi/2) thus survives as about 6.1e-17, not 0.)
void makeAxisAngleMatrix(sglMat4<float>& m, double angle, float x, float y, float z) {
  m.makeIdent();
  const float length_squared = x * x + y * y + z * z;
  if (angle == 0.0 || length_squared == 0.0f) return;

  const float length = static_cast<float>(std::sqrt(static_cast<double>(length_squared)));
  const float ux = static_cast<float>(static_cast<double>(x) / length);
  const float uy = static_cast<float>(static_cast<double>(y) / length);
  const float uz = static_cast<float>(static_cast<double>(z) / length);

  const double s = std::sin(angle);
  const double c = std::cos(angle);
  const double t = 1.0 - c;
  const double xx = ux * ux, xy = ux * uy, xz = ux * uz;  // float products, widened
  const double yy = uy * uy, yz = uy * uz, zz = uz * uz;

  m[0] = static_cast<float>(xx * t + c);
  m[1] = static_cast<float>(xy * t + uz * s);
  m[2] = static_cast<float>(xz * t - uy * s);
  m[4] = static_cast<float>(xy * t - uz * s);
  m[5] = static_cast<float>(yy * t + c);
  m[6] = static_cast<float>(yz * t + ux * s);
  m[8] = static_cast<float>(xz * t + uy * s);
  m[9] = static_cast<float>(yz * t - ux * s);
  m[10] = static_cast<float>(zz * t + c);
}
