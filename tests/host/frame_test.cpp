// Frame normalisation and point transformation.
#include <gtest/gtest.h>

#include <cmath>

#include "PelDoc.h"

namespace {

using V = sglVec3<float>;

// A tolerance of 0 demands exact equality, for values that must pass through unchanged.
void expect_near(const V& a, const V& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void expect_orthonormal_right_handed(const CPelFrame& f) {
  const V x = f.GetVx(), y = f.GetVy(), z = f.GetVz();
  EXPECT_NEAR(x.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(y.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(z.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(x.dot(y), 0.0f, 1e-5f);
  EXPECT_NEAR(y.dot(z), 0.0f, 1e-5f);
  EXPECT_NEAR(z.dot(x), 0.0f, 1e-5f);
  // Unit length and right angles also hold for a mirrored frame; the cross product is what rules
  // that out.
  expect_near(x.cross(y), z);
  const sglMat4<float>& m = f.GetMatLocalToGlobal();
  // Points are row vectors, so the translation sits in elements 12 to 14 and these four form the
  // fixed last column.
  EXPECT_EQ(m[3], 0.0f);
  EXPECT_EQ(m[7], 0.0f);
  EXPECT_EQ(m[11], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

struct Case {
  const char* what;
  V x, y, z;
  V expect_x, expect_y, expect_z;
};

TEST(FrameNormalize, KeepsZDirectionAndOrigin) {
  const float s = std::sqrt(0.5f);
  // clang-format off
  const Case cases[] = {
      {"identity", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"scaled", {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"half turn about z", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      // Y leans towards Z: only its part across Z is kept.
      {"sheared", {1, 0, 0}, {0, 1, 1}, {0, 0, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // A mirror (X reversed) comes out right-handed: X points back.
      {"mirrored", {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"rotated about x", {1, 0, 0}, {0, s, s}, {0, -s, s}, {1, 0, 0}, {0, s, s}, {0, -s, s}},
      // Degenerate input still gives a frame: Z from X x Y, Y from X.
      {"zero z", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"y along z", {1, 0, 0}, {0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The origin is not zero and is compared exactly below, so normalising must not move it. In
    // the sheared case Y = (0, 1, 1) loses its part along Z and becomes (0, 1, 0).
    CPelFrame frame(V{7, 8, 9}, c.x, c.y, c.z);
    frame.NormalizeOrthoAlongZ();
    expect_orthonormal_right_handed(frame);
    expect_near(frame.GetVx(), c.expect_x);
    expect_near(frame.GetVy(), c.expect_y);
    expect_near(frame.GetVz(), c.expect_z);
    expect_near(frame.GetOrigin(), V{7, 8, 9}, 0.0f);
  }
}

TEST(FrameNormalize, AllZeroAxesGiveAFrameWithoutNaN) {
  CPelFrame frame(V{1, 2, 3}, V{0, 0, 0}, V{0, 0, 0}, V{0, 0, 0});
  frame.NormalizeOrthoAlongZ();
  expect_orthonormal_right_handed(frame);
  // Only Z is fixed here; X and Y may be any pair that completes a right-handed frame.
  expect_near(frame.GetVz(), V{0, 0, 1});
}

TEST(FrameNormalize, MatchesGetFrameInParent) {
  CPelDraw draw;
  sglMat4<float> m;
  m[0] = 2.0f;  // scale X
  m[12] = 1.0f;
  m[13] = -2.0f;
  draw.SetMatLocalToParent(m);
  CPelFrame frame = draw.GetFrameInParent();
  // The frame comes back unnormalised, with the scale still in its X axis, so callers that need
  // unit axes must call NormalizeOrthoAlongZ themselves.
  expect_near(frame.GetVx(), V{2, 0, 0}, 0.0f);
  expect_near(frame.GetOrigin(), V{1, -2, 0}, 0.0f);
}

TEST(FrameTransformPoint, RowVectorsWithTranslation) {
  sglMat4<float> m;  // X -> Y, Y -> -X, then move by (10, 20, 30)
  m[0] = 0;
  m[1] = 1;
  m[4] = -1;
  m[5] = 0;
  m[12] = 10;
  m[13] = 20;
  m[14] = 30;
  V p{1, 2, 3};
  // Changes p in place. For (1, 2, 3): x = 2 * -1 + 10 = 8, y = 1 * 1 + 20 = 21, z = 3 + 30 = 33.
  // Swapping rows and columns would give x = 12 instead.
  CPelFrame::TransformPoint(m, p);
  expect_near(p, V{8, 21, 33}, 0.0f);
}

}  // namespace
