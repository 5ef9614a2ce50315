// The singular-value decomposition of a 3 x 3 matrix by one-sided Jacobi rotations.
#include "singular_values.h"

#include <cmath>

namespace pel_export {

double determinant(const Mat3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

SingularValues singular_values(const Mat3& a) {
  SingularValues d;
  Mat3& u = d.u;
  Mat3& v = d.v;
  double* const sigma = d.sigma;
  Mat3 b = a;
  v = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (int r = 0; r < 3; ++r) {
          alpha += b[r][p] * b[r][p];
          beta += b[r][q] * b[r][q];
          gamma += b[r][p] * b[r][q];
        }
        if (gamma == 0.0 || std::fabs(gamma) <= 1e-15 * std::sqrt(alpha * beta)) continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t =
            (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
        for (Mat3* m : {&b, &v})
          for (int r = 0; r < 3; ++r) {
            const double mp = (*m)[r][p], mq = (*m)[r][q];
            (*m)[r][p] = c * mp - s * mq;
            (*m)[r][q] = s * mp + c * mq;
          }
      }
    if (!rotated) break;
  }
  // The columns of b are u's columns times sigma; a column of zero length (a singular
  // placement) is made perpendicular to the others.
  int zero = -1;
  for (int c = 0; c < 3; ++c) {
    sigma[c] = std::sqrt(b[0][c] * b[0][c] + b[1][c] * b[1][c] + b[2][c] * b[2][c]);
    if (sigma[c] == 0.0) {
      zero = c;
      continue;
    }
    for (int r = 0; r < 3; ++r) u[r][c] = b[r][c] / sigma[c];
  }
  if (zero >= 0) {
    const int c1 = (zero + 1) % 3, c2 = (zero + 2) % 3;
    if (sigma[c1] == 0.0 || sigma[c2] == 0.0) {
      // Two or three zero columns: any frame will do, the scale flattens it anyway.
      u = v;
    } else {
      for (int r = 0; r < 3; ++r)
        u[r][zero] =
            u[(r + 1) % 3][c1] * u[(r + 2) % 3][c2] - u[(r + 2) % 3][c1] * u[(r + 1) % 3][c2];
    }
  }
  for (Mat3* m : {&v, &u})
    if (determinant(*m) < 0) {
      for (int r = 0; r < 3; ++r) (*m)[r][0] = -(*m)[r][0];
      sigma[0] = -sigma[0];
    }
  return d;
}

}  // namespace pel_export
