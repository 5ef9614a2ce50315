// Extrusion: the texture coordinates each corner carries (along the crossSection and the spine,
// the caps' over the crossSection's bounds), normals made by the crease angle, the winding of
// the faces, the statistics, and the extrusions that make no surface. Where its triangles land
// is held against the peers in surface_geometry_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "extrusion_frames.h"
#include "import_support.h"
#include "scene_triangles.h"

namespace {

const std::string kTexture = "appearance Appearance { texture PixelTexture { image 1 1 1 0xFF } } ";

std::array<float, 3> cross(const sglVec3<float>& a, const sglVec3<float>& b,
                           const sglVec3<float>& c) {
  const sglVec3<float> u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// A corner's place in the world's own axes, rounded off the turn into the host's axes.
sglVec3<float> place(const DrawnCorner& c) {
  const sglVec3<float> p = in_vrml_axes(c.position);
  const auto round = [](float v) { return std::round(v * 1e5f) / 1e5f; };
  return {round(p.x), round(p.y), round(p.z)};
}

// The way a triangle faces in the world's own axes, by its winding.
std::array<float, 3> facing(const DrawnTriangle& t) {
  return cross(in_vrml_axes(t[0].position), in_vrml_axes(t[1].position),
               in_vrml_axes(t[2].position));
}

// The default extrusion, a box of 2 x 1 x 2: side triangles face away from the y axis and the caps
// away from the box, each triangle winding counter-clockwise seen from outside.
TEST(Extrusion, FacesTurnOutwards) {
  const Imported imported = import_world("Shape { geometry Extrusion {} }");
  const auto triangles = drawn_triangles(imported.scene());
  ASSERT_EQ(triangles.size(), 12u);
  for (const DrawnTriangle& t : triangles) {
    sglVec3<float> centre{0, 0, 0};
    for (const DrawnCorner& c : t) {
      const sglVec3<float> p = in_vrml_axes(c.position);
      centre = {centre.x + p.x / 3, centre.y + p.y / 3, centre.z + p.z / 3};
    }
    const std::array<float, 3> f = facing(t);
    const float outwards = f[0] * centre.x + f[1] * (centre.y - 0.5f) + f[2] * centre.z;
    EXPECT_GT(outwards, 0) << centre.x << " " << centre.y << " " << centre.z;
  }
}

TEST(Extrusion, TextureCoordinatesAlongTheCrossSectionAndTheSpine) {
  const Imported imported =
      import_world("Shape { " + kTexture + "geometry Extrusion { spine [0 0 0, 0 1 0, 0 4 0] } }");
  const auto triangles = drawn_triangles(imported.scene());
  ASSERT_EQ(triangles.size(), 20u);
  int caps = 0;
  for (const DrawnTriangle& t : triangles) {
    const std::array<float, 3> f = facing(t);
    const bool cap = std::fabs(f[1]) > 1e-3f;
    caps += cap;
    float s_low = 2, s_high = -1;
    for (const DrawnCorner& c : t) {
      const sglVec3<float> p = place(c);
      if (cap) {
        // The crossSection's bounds, -1 to 1 both ways, spread over the texture.
        EXPECT_NEAR(c.tex_coord[0], (p.x + 1) / 2, 1e-6);
        EXPECT_NEAR(c.tex_coord[1], (p.z + 1) / 2, 1e-6);
        continue;
      }
      // t by the length along the spine (0, 1 of 4, 1); s by the length along the crossSection
      // (1 1, 1 -1, -1 -1, -1 1, 1 1: quarters), its closing point at 1.
      EXPECT_NEAR(c.tex_coord[1], p.y / 4, 1e-6);
      const float s = p.x == 1 && p.z == 1 ? -1 : p.x == 1 ? 0.25f : p.z == -1 ? 0.5f : 0.75f;
      if (s >= 0) {
        EXPECT_EQ(c.tex_coord[0], s) << p.x << " " << p.z;
      } else {
        EXPECT_TRUE(c.tex_coord[0] == 0 || c.tex_coord[0] == 1) << c.tex_coord[0];
      }
      s_low = std::min(s_low, c.tex_coord[0]);
      s_high = std::max(s_high, c.tex_coord[0]);
    }
    // A side triangle spans one quarter of the texture, also the one at the closing point.
    if (!cap) {
      EXPECT_FLOAT_EQ(s_high - s_low, 0.25f);
    }
  }
  EXPECT_EQ(caps, 4);
}

// Faces meeting at less than the crease angle are shaded smooth. The octagon's sides meet at 45
// degrees, its caps at 90.
TEST(Extrusion, NormalsMadeByTheCreaseAngle) {
  const std::string octagon =
      "crossSection [1 0, 0.7071 -0.7071, 0 -1, -0.7071 -0.7071, -1 0, -0.7071 0.7071, 0 1, 0.7071 "
      "0.7071, 1 0] "
      "spine [0 0 0, 0 3 0]";
  for (const char* crease : {"0", "0.7", "0.9"}) {
    for (const bool ccw : {true, false}) {
      SCOPED_TRACE(std::string("creaseAngle ") + crease + (ccw ? "" : ", clockwise"));
      const Imported imported =
          import_world(std::string("Shape { geometry Extrusion { creaseAngle ") + crease +
                       (ccw ? "" : " ccw FALSE ") + " " + octagon + " } }");
      const bool smooth_sides = std::string(crease) == "0.9";
      const float sign = ccw ? 1 : -1;
      const auto triangles = drawn_triangles(imported.scene());
      ASSERT_EQ(triangles.size(), 28u);
      for (const DrawnTriangle& t : triangles) {
        const std::array<float, 3> f = facing(t);
        const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        const bool cap = std::fabs(f[1]) > 1e-3f * length;
        for (const DrawnCorner& c : t) {
          std::array<float, 3> want{sign * f[0] / length, sign * f[1] / length,
                                    sign * f[2] / length};
          if (smooth_sides && !cap) {
            const sglVec3<float> p = place(c);
            const float r = std::sqrt(p.x * p.x + p.z * p.z);
            want = {sign * p.x / r, 0, sign * p.z / r};
          }
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.normal[k], want[k], 1e-4) << (cap ? "cap" : "side");
        }
      }
    }
  }
}

TEST(Extrusion, StatisticsCountSidesAndCaps) {
  const Imported imported = import_world(
      "Shape { geometry Extrusion { crossSection [0 0, 2 0, 2 1, 1 1, 1 2, 0 2, 0 0] } }");
  EXPECT_EQ(report_value(imported.log, "   Num S.Quads    : "), 6);
  EXPECT_EQ(report_value(imported.log, "   Num S.Polygons : "), 2);
  EXPECT_EQ(report_value(imported.log, "   Num Indep Tris : "), 20);
}

// Fewer scale or orientation values than spine points: the last one holds on.
TEST(Extrusion, ShortScaleAndOrientationListsHoldTheirLastValue) {
  const auto measured = [](const std::string& fields) {
    return measure(
        drawn_triangles(import_world("Shape { geometry Extrusion { " + fields + " } }").scene()));
  };
  const SurfaceMeasure short_lists =
      measured("spine [0 0 0, 0 1 0, 0 2 0] scale [1 1, 2 2] orientation [0 1 0 0.5]");
  const SurfaceMeasure full_lists = measured(
      "spine [0 0 0, 0 1 0, 0 2 0] scale [1 1, 2 2, 2 2] orientation [0 1 0 0.5, 0 1 0 0.5, 0 1 0 "
      "0.5]");
  EXPECT_EQ(short_lists.triangles, full_lists.triangles);
  EXPECT_NEAR(short_lists.area, full_lists.area, 1e-5);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(short_lists.high[i], full_lists.high[i], 1e-6);
}

// A closed spine (its last point its first) joins its ends: the last frame is the first one,
// however its z axis was turned on the way round (these space curves turn it over).
TEST(Extrusion, AClosedSpineEndsInTheFrameItBeginsWith) {
  const std::vector<float> spines[] = {
      {1, 2, -2, 0, 2, 2, 0, -2, 0, -2, 2, 2, 1, 2, -2},
      {-2, 2, 1, -2, 0, 0, 1, 2, 0, 0, -2, 1, -1, -1, -2, -2, 2, 1}};
  for (const std::vector<float>& spine : spines) {
    SCOPED_TRACE(spine.size() / 3);
    const std::vector<pel_import::SpineFrame> frames = pel_import::spine_frames(spine);
    ASSERT_EQ(frames.size(), spine.size() / 3);
    const pel_import::SpineFrame &first = frames.front(), &last = frames.back();
    for (const auto& [a, b] :
         {std::pair{first.x, last.x}, std::pair{first.y, last.y}, std::pair{first.z, last.z}})
      EXPECT_LT((a - b).length(), 1e-12);
  }
}

}  // namespace
