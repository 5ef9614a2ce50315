// Transform's local matrix against cases worked out by hand: p' = p * M for row vectors.
#include <array>
#include <cmath>

#include "test_util.h"

namespace {

using namespace vrml97_test;

using Vec3 = std::array<float, 3>;

Vec3 transform_point(const std::array<float, 16>& m, Vec3 p) {
  Vec3 out;
  for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
  return out;
}

struct MatrixCase {
  const char* fields;  // Transform fields
  Vec3 point;
  Vec3 expected;
};

TEST(TransformMatrix, HandComputedCases) {
  // clang-format off
  const MatrixCase cases[] = {
      {"", {1, 2, 3}, {1, 2, 3}},
      {"translation 1 2 3", {0, 0, 0}, {1, 2, 3}},
      {"rotation 0 0 1 1.5707963", {1, 0, 0}, {0, 1, 0}},
      {"rotation 0 0 2 1.5707963", {0, 1, 0}, {-1, 0, 0}},  // the axis need not be unit length
      {"rotation 1 0 0 3.14159265", {0, 1, 1}, {0, -1, -1}},
      {"scale 2 3 4", {1, 1, 1}, {2, 3, 4}},
      // Scale about a centre: (0,0,0) - C = (-1,0,0), scaled (-2,0,0), + C = (-1,0,0).
      {"scale 2 2 2 center 1 0 0", {0, 0, 0}, {-1, 0, 0}},
      // Rotation about a centre: (2,1,0) - C = (1,0,0), 90 degrees about z gives (0,1,0), + C.
      {"rotation 0 0 1 1.5707963 center 1 1 0", {2, 1, 0}, {1, 2, 0}},
      // scaleOrientation turns the scale axes: scaling x by 2 in a frame turned 90 degrees about
      // z scales world y by 2 and leaves world x alone.
      {"scale 2 1 1 scaleOrientation 0 0 1 1.5707963", {1, 0, 0}, {1, 0, 0}},
      {"scale 2 1 1 scaleOrientation 0 0 1 1.5707963", {0, 1, 0}, {0, 2, 0}},
      // All five: (0,2,0) - C = (0,1,0); S = (1,2,1) gives (0,2,0); R = 90 degrees about x gives
      // (0,0,2); + C = (0,1,2); + T = (10,1,2).
      {"translation 10 0 0 center 0 1 0 rotation 1 0 0 1.5707963 scale 1 2 1", {0, 2, 0}, {10, 1, 2}},
      // centre and scaleOrientation together: (1,2,0) - C = (0,1,0); SR^-1 (-90 about z) gives
      // (1,0,0); S gives (2,0,0); SR gives (0,2,0); + C = (1,3,0); + T = (1,3,5).
      {"translation 0 0 5 center 1 1 0 scale 2 1 1 scaleOrientation 0 0 1 1.5707963", {1, 2, 0}, {1, 3, 5}},
      // The same with a rotation last in line: R turns (0,2,0) by 180 about z to (0,-2,0); + C.
      {"center 1 1 0 scale 2 1 1 scaleOrientation 0 0 1 1.5707963 rotation 0 0 1 3.14159265", {1, 2, 0},
       {1, -1, 0}},
  };
  // clang-format on
  for (const MatrixCase& c : cases) {
    vrml97::SceneGraph g;
    ASSERT_TRUE(loads(g, world(std::string("Transform { ") + c.fields + " }")));
    const std::array<float, 16> m = g.rootNodes()[0]->localMatrix();
    Vec3 got = transform_point(m, c.point);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-5) << c.fields << " [" << i << "]";
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

TEST(TransformMatrix, TranslationSitsInElementsTwelveToFourteen) {
  vrml97::SceneGraph g;
  ASSERT_TRUE(loads(g, world("Transform { translation 4 5 6 } Group {}")));
  const std::array<float, 16> want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  EXPECT_EQ(g.rootNodes()[0]->localMatrix(), want);
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(g.rootNodes()[1]->localMatrix(), identity);  // not a Transform
}

TEST(TransformMatrix, AnUnresolvedExternProtoNamedTransformGivesTheIdentity) {
  vrml97::SceneGraph g;
  ASSERT_TRUE(loads(g, world("EXTERNPROTO Transform [ field SFFloat translation ] \"none.wrl\"\n"
                             "Transform { translation 5 }\n")));
  ASSERT_EQ(g.rootNodes()[0]->typeName(), "Transform");
  const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(g.rootNodes()[0]->localMatrix(), identity);
}

}  // namespace
