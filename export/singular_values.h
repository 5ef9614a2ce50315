// The singular-value decomposition of a 3 x 3 matrix, for placements that shear.
#pragma once

#include <array>

namespace pel_export {

// 3 x 3 matrices in double precision, element [r][c], acting on column vectors.
using Mat3 = std::array<std::array<double, 3>, 3>;

double determinant(const Mat3& a);

// a = u * diag(sigma) * v^T, u and v proper rotations: a reflection shows as a negative sigma.
struct SingularValues {
  Mat3 u{};
  double sigma[3] = {0, 0, 0};
  Mat3 v{};
};

// By one-sided Jacobi rotations (the columns of a * v are made orthogonal). A singular `a`
// still gives rotations u and v.
SingularValues singular_values(const Mat3& a);

}  // namespace pel_export
