// makeAxisAngleMatrix: the exact float results the importer's matrices are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sglLoadFile_wrl.h"

namespace {

// Rounds the way the rotation's steps are fixed, element by element, for one case.
TEST(AxisAngleMatrix, QuarterTurnAboutXKeepsTheCosineResidue) {
  sglMat4<float> m;
  makeAxisAngleMatrix(m, std::numbers::pi / 2.0, 1.0f, 0.0f, 0.0f);
  const float c = static_cast<float>(std::cos(std::numbers::pi / 2.0));
  ASSERT_NE(c, 0.0f);  // about 6.1e-17
  const float expected[16] = {1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << "element " << i;
}

TEST(AxisAngleMatrix, ZeroAngleOrZeroAxisIsTheIdentity) {
  sglMat4<float> m;
  m[3] = 5.0f;
  makeAxisAngleMatrix(m, 0.0, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(m, sglMat4<float>());
  m[3] = 5.0f;
  makeAxisAngleMatrix(m, 1.0, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(m, sglMat4<float>());
}

// A longer axis gives the same matrix as the unit one; about z the quarter turn takes x to y.
TEST(AxisAngleMatrix, AxisLengthDoesNotMatter) {
  sglMat4<float> unit, longer;
  makeAxisAngleMatrix(unit, std::numbers::pi / 2.0, 0.0f, 0.0f, 1.0f);
  makeAxisAngleMatrix(longer, std::numbers::pi / 2.0, 0.0f, 0.0f, 2.0f);
  EXPECT_EQ(unit, longer);
  const float c = static_cast<float>(std::cos(std::numbers::pi / 2.0));
  const float expected[16] = {c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(unit[i], expected[i]) << "element " << i;
}

// Any axis stays put under its own rotation, and lengths are kept.
TEST(AxisAngleMatrix, GeneralAxisIsARotationAboutIt) {
  sglMat4<float> m;
  makeAxisAngleMatrix(m, 0.7, 1.0f, 2.0f, 2.0f);
  const sglVec3<float> axis = m.xformVec({1.0f / 3, 2.0f / 3, 2.0f / 3});
  EXPECT_NEAR(axis.x, 1.0f / 3, 1e-6);
  EXPECT_NEAR(axis.y, 2.0f / 3, 1e-6);
  EXPECT_NEAR(axis.z, 2.0f / 3, 1e-6);
  EXPECT_NEAR(m.xformVec({1, 0, 0}).length(), 1.0f, 1e-6);
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

}  // namespace
