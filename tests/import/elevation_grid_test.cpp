// ElevationGrid: the values each corner carries (colours and normals per point or per quad,
// normals made by the crease angle, texture coordinates given or spread over the grid), the
// state of a two-sided or clockwise grid, the statistics, and the grids that make no surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import_support.h"
#include "scene_triangles.h"

namespace {

// A single-pixel image is enough: the grid carries texture coordinates only when its Shape has a
// texture, and the pixel's value does not matter here. The trailing space lets the text be joined
// to the field that follows.
const std::string kTexture = "appearance Appearance { texture PixelTexture { image 1 1 1 0xFF } } ";

// A flat grid of 3 x 2 points, 2 apart in x and 1 in z, with the fields given.
std::string grid(const std::string& fields, const std::string& appearance = "") {
  return "Shape { " + appearance +
         "geometry DEF G ElevationGrid { xDimension 3 zDimension 2 xSpacing 2 " +
         "height [0 0 0, 0 0 0] " + fields + " } }";
}

// The grid point a corner stands on (i along x, j along z), from its place.
struct GridPoint {
  // Both count from 0, i up to 2 and j up to 1. Values given per point are listed with x running
  // fastest, so a point's value is at j * 3 + i.
  int i, j;
};
// Undoes the spacing, 2 along x and 1 along z. Rounding to the nearest integer absorbs small
// errors from turning the axes, where a plain cast could fall to the point before: a corner at x
// 4, z 1 gives i 2, j 1.
GridPoint point_of(const DrawnCorner& c) {
  const sglVec3<float> p = in_vrml_axes(c.position);
  return {static_cast<int>(std::lround(p.x / 2)), static_cast<int>(std::lround(p.z))};
}
// The quad a triangle lies in.
int quad_of(const DrawnTriangle& t) {
  // The mean x of the three corners lies strictly inside a quad, while a single corner may stand
  // on the edge x = 2 that both quads share. Corners at x 0, 2, 2 give 4/3, halved 0.67, so quad
  // 0; 2, 4, 4 give 10/3, halved 1.67, so quad 1.
  const float x = (in_vrml_axes(t[0].position).x + in_vrml_axes(t[1].position).x +
                   in_vrml_axes(t[2].position).x) /
                  3;
  return static_cast<int>(x / 2);
}

// With the report's lines taken out, a test can compare the whole list, so an unexpected extra
// warning fails it as surely as a missing one.
std::vector<std::string> log_of(const Imported& imported) {
  return messages_without_report(imported.log);
}

TEST(ElevationGrid, ColoursPerPointAndPerQuad) {
  const float colors[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  const Imported per_point =
      import_world(grid("color Color { color [1 0 0, 0 1 0, 0 0 1, 1 1 0, 0 1 1, 1 0 1] }"));
  EXPECT_EQ(log_of(per_point), std::vector<std::string>{});
  const auto triangles = drawn_triangles(per_point.scene());
  // Two quads of two triangles each. The assertion also keeps the loop below from passing on an
  // empty scene.
  ASSERT_EQ(triangles.size(), 4u);
  for (const DrawnTriangle& t : triangles)
    for (const DrawnCorner& c : t) {
      const GridPoint p = point_of(c);
      // The corner at x 2, z 1 is i 1, j 1, so it must carry entry 1 * 3 + 1 = 4, which is 0 1 1.
      const float* want = colors[p.j * 3 + p.i];
      // The file gives three components per colour; the fourth, 1, is added on import.
      EXPECT_EQ(c.color, (std::array<float, 4>{want[0], want[1], want[2], 1})) << p.i << " " << p.j;
    }

  // Two colours are enough here because the binding counts quads, not points. Corners on the
  // shared edge therefore take the colour of their triangle's quad, not one fixed by their place.
  const Imported per_quad =
      import_world(grid("colorPerVertex FALSE color Color { color [1 0 0, 0 0 1] }"));
  EXPECT_EQ(log_of(per_quad), std::vector<std::string>{});
  for (const DrawnTriangle& t : drawn_triangles(per_quad.scene()))
    for (const DrawnCorner& c : t)
      EXPECT_EQ(c.color, quad_of(t) == 0 ? (std::array<float, 4>{1, 0, 0, 1})
                                         : (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(ElevationGrid, NormalsGivenPerPointAndPerQuad) {
  const Imported per_point =
      import_world(grid("normal Normal { vector [1 0 0, 0 1 0, 0 0 1, -1 0 0, 0 -1 0, 0 0 -1] }"));
  // Six different directions, none of them derived from the flat surface except 0 1 0, so a
  // swapped index or a normal computed from the grid shows up as a mismatch.
  const float normals[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (const DrawnTriangle& t : drawn_triangles(per_point.scene()))
    for (const DrawnCorner& c : t) {
      const GridPoint p = point_of(c);
      const float* want = normals[p.j * 3 + p.i];
      EXPECT_EQ(c.normal, (std::array<float, 3>{want[0], want[1], want[2]}));
    }
  const Imported per_quad =
      import_world(grid("normalPerVertex FALSE normal Normal { vector [1 0 0, 0 0 1] }"));
  for (const DrawnTriangle& t : drawn_triangles(per_quad.scene()))
    for (const DrawnCorner& c : t)
      EXPECT_EQ(c.normal, quad_of(t) == 0 ? (std::array<float, 3>{1, 0, 0})
                                          : (std::array<float, 3>{0, 0, 1}));
}

// Too few values for the binding: a warning, and the file's values are not used.
TEST(ElevationGrid, TooFewColoursOrNormalsAreLeftOut) {
  // Colours are bound per point unless told otherwise, so the 3 x 2 grid needs six and two fall
  // short.
  const Imported colors = import_world(grid("color Color { color [1 0 0, 0 1 0] }"));
  EXPECT_EQ(log_of(colors),
            std::vector<std::string>{
                "sglLoadFile_wrl: Warning: " + colors.file +
                ", line 2: ElevationGrid G: 2 colors for 6 places: colors ignored\n"});
  // A colour the set does not have reads as NaN. NaN compares unequal even to itself, hence isnan
  // instead of EXPECT_EQ.
  for (const DrawnTriangle& t : drawn_triangles(colors.scene()))
    EXPECT_TRUE(std::isnan(t[0].color[0]));
  const Imported normals =
      import_world(grid("normalPerVertex FALSE normal Normal { vector [1 0 0] }"));
  EXPECT_EQ(log_of(normals),
            std::vector<std::string>{"sglLoadFile_wrl: Warning: " + normals.file +
                                     ", line 2: ElevationGrid G: 1 normal for 2 places: normals "
                                     "made from the surface instead\n"});
  // Unlike colours, normals have a fallback: the flat grid yields straight up for each corner, not
  // the 1 0 0 the file gave.
  for (const DrawnTriangle& t : drawn_triangles(normals.scene()))
    for (const DrawnCorner& c : t) EXPECT_EQ(c.normal, (std::array<float, 3>{0, 1, 0}));
}

// Faces meeting at less than the crease angle are shaded smooth across their edge. The roof's
// two slopes meet at 90 degrees along x = 2.
TEST(ElevationGrid, NormalsMadeByTheCreaseAngle) {
  // Heights 0 2 0 at spacing 2 rise and fall at 45 degrees. The crease angle is passed as text so
  // that the file holds exactly the digits in the table.
  const auto roof = [](const char* crease, bool ccw) {
    return import_world(
        std::string(
            "Shape { geometry ElevationGrid { xDimension 3 zDimension 2 xSpacing 2 creaseAngle ") +
        crease + (ccw ? "" : " ccw FALSE") + " height [0 2 0, 0 2 0] } }");
  };
  // The left slope rises 2 over a run of 2, so its normal is (-1, 1, 0) scaled to unit length:
  // (-s, s, 0).
  const float s = std::sqrt(0.5f);
  struct {
    const char* crease;
    bool ccw;
    // The ridge has two entries because each slope has its own corners there. Below the right
    // angle, about 1.5708, they keep their slope's normal (1.5); above it (1.6) both get the
    // average, straight up. With ccw FALSE each normal is reversed.
    std::array<float, 3> left, ridge_left, ridge_right, right;  // normals of corners by place
    // clang-format off
  } cases[] = {
      {"0", true, {-s, s, 0}, {-s, s, 0}, {s, s, 0}, {s, s, 0}},
      {"1.5", true, {-s, s, 0}, {-s, s, 0}, {s, s, 0}, {s, s, 0}},
      {"1.6", true, {-s, s, 0}, {0, 1, 0}, {0, 1, 0}, {s, s, 0}},
      {"1.6", false, {s, -s, 0}, {0, -1, 0}, {0, -1, 0}, {-s, -s, 0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("creaseAngle ") + c.crease + (c.ccw ? "" : ", clockwise"));
    const Imported imported = roof(c.crease, c.ccw);
    const auto triangles = drawn_triangles(imported.scene());
    ASSERT_EQ(triangles.size(), 4u);
    for (const DrawnTriangle& t : triangles)
      for (const DrawnCorner& corner : t) {
        const float x = in_vrml_axes(corner.position).x;
        // Corners lie at x 0, 2 or 4, so the limits 1 and 3 separate them with room for rounding.
        // At x = 2 the place alone cannot tell the slopes apart, and the triangle's quad decides.
        const std::array<float, 3>& want = x < 1             ? c.left
                                           : x > 3           ? c.right
                                           : quad_of(t) == 0 ? c.ridge_left
                                                             : c.ridge_right;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner.normal[k], want[k], 1e-6) << "x " << x;
      }
  }
}

TEST(ElevationGrid, TextureCoordinatesGivenOrSpreadOverTheGrid) {
  const Imported spread = import_world(grid("", kTexture));
  for (const DrawnTriangle& t : drawn_triangles(spread.scene()))
    for (const DrawnCorner& c : t) {
      const GridPoint p = point_of(c);
      // The grid spans 0 to 1 both ways: i runs over two steps and j over one. The values 0, 0.5
      // and 1 are exact in binary, so an exact comparison holds.
      EXPECT_EQ(c.tex_coord, (std::array<float, 2>{p.i / 2.0f, float(p.j)}));
    }
  const Imported given = import_world(
      grid("texCoord TextureCoordinate { point [0 0, 0.1 0, 0.2 0, 0 0.5, 0.1 0.5, 0.2 0.5] }",
           kTexture));
  for (const DrawnTriangle& t : drawn_triangles(given.scene()))
    for (const DrawnCorner& c : t) {
      const GridPoint p = point_of(c);
      // The points step by 0.1 along x and 0.5 along z. Doubling 0.1f gives the same float as 0.2,
      // so exact comparison holds here too.
      EXPECT_EQ(c.tex_coord, (std::array<float, 2>{0.1f * p.i, 0.5f * p.j}));
    }
  const Imported too_few =
      import_world(grid("texCoord TextureCoordinate { point [0 0, 1 1] }", kTexture));
  EXPECT_EQ(
      log_of(too_few),
      std::vector<std::string>{"sglLoadFile_wrl: Warning: " + too_few.file +
                               ", line 2: ElevationGrid G: 2 texture coordinates for 6 points: the "
                               "texture spread over the grid instead\n"});
  // Rejected coordinates fall back to the spread ones: the corner at i 1 has 0.5, where the file's
  // second point would have given 1.
  for (const DrawnTriangle& t : drawn_triangles(too_few.scene()))
    for (const DrawnCorner& c : t) EXPECT_EQ(c.tex_coord[0], point_of(c).i / 2.0f);
  // Without a texture the grid has no texture coordinates at all.
  for (const DrawnTriangle& t : drawn_triangles(import_world(grid("")).scene()))
    EXPECT_TRUE(std::isnan(t[0].tex_coord[0]));
}

// The statelets a two-sided, clockwise grid adds after the lighting one, and the report's counts.
TEST(ElevationGrid, StateAndStatistics) {
  const Imported imported = import_world(grid("solid FALSE ccw FALSE"));
  const auto* geode = dynamic_cast<const sglGeode*>(imported.top()->getChild(0));
  ASSERT_NE(geode, nullptr);
  ASSERT_EQ(geode->getNumGeometries(), 1u);
  const auto* set = dynamic_cast<const sglIndexedTriangleSet*>(geode->getGeometry(0));
  ASSERT_NE(set, nullptr);
  const auto& statelets = set->getState(0)->getStatelets();
  // One statelet for lighting, one for solid FALSE and one for ccw FALSE, in that order; the
  // indices below rely on it.
  ASSERT_EQ(statelets.size(), 3u);
  ASSERT_NE(dynamic_cast<const sglCullMode*>(statelets[1]), nullptr);
  EXPECT_EQ(dynamic_cast<const sglCullMode*>(statelets[1])->getMode(), 1);
  ASSERT_NE(dynamic_cast<const sglFrontFace*>(statelets[2]), nullptr);
  EXPECT_EQ(dynamic_cast<const sglFrontFace*>(statelets[2])->getMode(), 0x900);
  // The report counts the grid's quads as the source had them, and separately the triangles they
  // were cut into, two per quad.
  EXPECT_EQ(report_value(imported.log, "   Num S.Quads    : "), 2);
  EXPECT_EQ(report_value(imported.log, "   Num Indep Tris : "), 4);
}

TEST(ElevationGrid, HeightsBeyondTheGridAreLeftOutWithAWarning) {
  // A 2 x 2 grid takes four heights. The surplus is cut from the end, and the message counts what
  // was dropped: 6 - 4 = 2 and 5 - 4 = 1.
  const struct {
    const char* heights;
    const char* said;
  } cases[] = {{"0 0 0 0 7 7", "6 heights for a grid of 2 x 2 points: the last 2 ignored"},
               {"0 0 0 0 7", "5 heights for a grid of 2 x 2 points: the last 1 ignored"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heights);
    const Imported imported =
        import_world("Shape { geometry DEF G ElevationGrid { xDimension 2 zDimension 2 height [" +
                     std::string(c.heights) + "] } }");
    EXPECT_EQ(log_of(imported),
              std::vector<std::string>{"sglLoadFile_wrl: Warning: " + imported.file +
                                       ", line 2: ElevationGrid G: " + c.said + "\n"});
    const SurfaceMeasure m = measure(drawn_triangles(imported.scene()));
    EXPECT_EQ(m.triangles, 2u);
    // The surplus heights are 7 and the four used are 0, so the highest y shows whether one of
    // them slipped into the surface.
    EXPECT_NEAR(m.high[1], 0.0, 1e-6);
  }
}

}  // namespace
