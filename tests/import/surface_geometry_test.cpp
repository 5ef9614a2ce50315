// ElevationGrid and Extrusion draw where the established readers draw them: the same number of
// triangles, the same bounds and the same area, on small worlds of our own. The figures were
// measured once with the peers' tools (coin_geom --points for Coin3D, and x_ite's vertices) on
// these very worlds; where the two disagree, the row says which one this import follows and why.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "import_support.h"
#include "scene_triangles.h"

namespace {

// One row: a world and the figures its surface must have. Count, bounds and area are checked
// together because each misses something: a wrong diagonal leaves count and bounds alone, and a
// doubled triangle leaves the bounds alone.
struct SurfaceCase {
  const char* name;
  const char* world;
  // Counts triangles of no area too. An extrusion gives two for each side of each spine segment,
  // plus its caps: the octagon has 8 * 2 = 16 on the sides and 6 in each cap, 28 in all.
  // ClosedSpine has 4 segments * 4 sides * 2 = 32 and no caps, while ClosedSpineEndingSmaller adds
  // two caps of 2 and reaches 36.
  std::size_t triangles;
  // Smallest and largest x, y and z over the drawn triangles, with the Transforms of the world
  // applied: GridMovedAndTurned starts at x 1 and y 2, where its translation puts it.
  std::array<double, 3> low, high;
  // Sum over all triangles, and the figure that shows how a quad was cut. In GridWithARaisedCorner
  // the diagonal between the two low corners beside the raised one gives a flat half of 0.5 and a
  // sloping half of 0.86603, together 1.36603; the other diagonal gives two halves of 0.70711,
  // together 1.41421.
  double area;
  const char* peers = "";  // where Coin and x_ite differ
};

// GoogleTest finds this overload through the type's namespace and prints the row's name for the
// parameter; without it, it would dump the bytes of the struct.
void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const SurfaceCase kSurfaceCases[] = {
    {"GridWithARaisedCorner", "Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [0 0 0 1] } }",
     2, {0, 0, 0}, {1, 1, 1}, 1.36603, "x_ite cuts the quad along its other diagonal (area 1.41421)"},
    {"GridOfWaves",
     "Shape { geometry ElevationGrid { xDimension 4 zDimension 3 xSpacing 2 zSpacing 0.5 "
     "height [0 1 0 -1, 0.5 1.5 0.5 -0.5, 0 2 1 0] } }",
     12, {0, -1, 0}, {6, 2, 1}, 9.11603},
    {"GridTwoSidedClockwise",
     "Shape { geometry ElevationGrid { ccw FALSE solid FALSE xDimension 4 zDimension 3 xSpacing 2 "
     "zSpacing 0.5 height [0 1 0 -1, 0.5 1.5 0.5 -0.5, 0 2 1 0] } }",
     12, {0, -1, 0}, {6, 2, 1}, 9.11603},
    {"GridOfMoreHeightsThanPoints",
     "Shape { geometry ElevationGrid { xDimension 3 zDimension 2 height [0 1 0, 1 2 1, 5 5 5] } }",
     4, {0, 0, 0}, {2, 2, 1}, 3.4641, "as x_ite: the first heights are used; Coin draws nothing"},
    {"GridMovedAndTurned",
     "Transform { translation 1 2 3 rotation 0 1 0 0.5 children Shape { geometry ElevationGrid { "
     "xDimension 3 zDimension 3 height [0 0 0, 0 1 0, 0 0 0] } } }",
     8, {1, 2, 2.0412}, {3.714, 3, 4.7552}, 5.56048},
    {"DefaultExtrusion", "Shape { geometry Extrusion { } }", 12, {-1, 0, -1}, {1, 1, 1}, 16},
    {"Octagon",
     "Shape { geometry Extrusion { crossSection [1 0, 0.7071 0.7071, 0 1, -0.7071 0.7071, -1 0, "
     "-0.7071 -0.7071, 0 -1, 0.7071 -0.7071, 1 0] spine [0 0 0, 0 3 0] } }",
     28, {-1, 0, -1}, {1, 3, 1}, 24.02552},
    {"ConcaveCapsSaidToBeConvex",
     "Shape { geometry Extrusion { crossSection [0 0, 2 0, 2 1, 1 1, 1 2, 0 2, 0 0] } }", 20, {0, 0, 0},
     {2, 1, 2}, 14, "as Coin: the caps are cut inside their outline; x_ite cuts them as convex (area 15)"},
    {"ConcaveCapsOnABentSpine",
     "Shape { geometry Extrusion { convex FALSE crossSection [0 0, 2 0, 2 1, 1 1, 1 2, 0 2, 0 0] "
     "spine [0 0 0, 0 1 0, 1 2 0] } }",
     32, {-2, 0, -2}, {1, 3.4142, 0}, 30.3204},
    {"OpenCrossSection",
     "Shape { geometry Extrusion { crossSection [1 0, 0 1, -1 0, 0 -1] spine [0 0 0, 0 2 0] } }", 10,
     {-1, 0, -1}, {1, 2, 1}, 12.48528},
    {"ClosedSpine",
     "Shape { geometry Extrusion { spine [0 0 0, 3 0 0, 3 0 3, 0 0 3, 0 0 0] "
     "crossSection [1 1, 1 -1, -1 -1, -1 1, 1 1] } }",
     32, {-0.7071, -1, -0.7071}, {3.7071, 1, 3.7071}, 81.94121,
     "as Coin: no caps where the closed tube's ends meet; x_ite draws them inside it (36 triangles)"},
    {"ClosedSpineEndingSmaller",
     "Shape { geometry Extrusion { spine [0 0 0, 3 0 0, 3 0 3, 0 0 3, 0 0 0] "
     "scale [1 1, 1 1, 1 1, 1 1, 0.5 0.5] } }",
     36, {-0.7071, -1, -0.7071}, {3.7071, 1, 3.7071}, 82.08659,
     "as x_ite: the ends do not meet, so the caps show; Coin leaves them out (32 triangles)"},
    {"BentAndTapered",
     "Shape { geometry Extrusion { creaseAngle 1.4 crossSection [ .1 0, .071 -.07, 0 -.1 -.07 -.071, "
     "-.1 0, -.071 .07, 0 .1 .07 .071, .1 0 ] spine [.6 .35 0, 1.5 .2 0, 2 0 .5 ] scale [ 1 1, .7 .7, .5 .5] } }",
     44, {0.584, -0.0481, -0.0975}, {2.0358, 0.4461, 0.5349}, 0.76659},
    {"TurnedAndScaledAtEachPoint",
     "Shape { geometry Extrusion { spine [0 0 0, 0 1 0, 0 2 0] orientation [0 1 0 0.3, 1 0 0 0.2, 0 0 1 0.5] "
     "scale [1 1, 0.5 0.8, 1 1] } }",
     20, {-1.2509, 0, -1.2509}, {1.2509, 2.4794, 1.2509}, 21.91814},
    {"StraightSpineDownwards", "Shape { geometry Extrusion { spine [0 0 0, 0 -1 0, 0 -3 0] } }", 20,
     {-1, -3, -1}, {1, 0, 1}, 32},
    {"StraightSpineAtAnAngle",
     "Shape { geometry Extrusion { spine [0 0 0, 1 1 0, 2 2 0] crossSection [0 0, 2 0, 2 1, 1 1, 1 2, 0 2, 0 0] } }",
     32, {0, -1.4142, 0}, {3.4142, 2, 2}, 28.62739},
    {"StraightRunThenBends",
     "Shape { geometry Extrusion { spine [0 0 0, 0 1 0, 0 2 0, 1 3 0, 2 3 1, 3 2 2, 3 2 2.5] "
     "crossSection [1 0, 0.5 0.5, 0 1, -1 0, 0 -1, 1 0] } }",
     66, {-1, 0, -1}, {3.7071, 3.9428, 2.686}, 45.06019, "x_ite turns the last frame otherwise"},
    {"ClosedSpaceCurve",
     "Shape { geometry Extrusion { spine [0 0 0, 1 0 0, 1 0 1, 2 1 1, 2 1 3, 0 0 3, 0 0 0] "
     "crossSection [ 0.2 0, 0 0.2, -0.2 0, 0 -0.2, 0.2 0] } }",
     48, {-0.1897, -0.2, -0.1414}, {2.1414, 1.1789, 3.1491}, 10.59514,
     "as Coin; x_ite frames the closed ends otherwise and caps them"},
    {"CoincidentPointsOnAStraightSpine",
     "Shape { geometry Extrusion { spine [0 0 0, 0 1 0, 0 1 0, 0 2 0] scale [1 1, 1 1, 0.5 0.5, 0.5 0.5] } }", 28,
     {-1, 0, -1}, {1, 2, 1}, 20},
    {"RevolvedAboutOnePoint",
     "Shape { geometry Extrusion { spine [0 0 0, 0 0 0, 0 0 0, 0 0 0, 0 0 0] crossSection [0 0, 1 0, 1 1, 0 1] "
     "orientation [0 1 0 0, 0 1 0 0.785, 0 1 0 1.57, 0 1 0 2.356, 0 1 0 3.14] beginCap FALSE endCap FALSE } }",
     24, {-1, 0, -1.4142}, {1.4142, 0, 1}, 4.24094, "as Coin; x_ite leaves out 4 triangles of no area"},
    {"CoincidentPointsAtACorner", "Shape { geometry Extrusion { spine [0 0 0, 1 0 0, 1 0 0, 1 1 0] } }", 28,
     {0, -1, -1}, {2, 1, 1}, 23.4135,
     "the two points in one place share one frame, across the corner; the peers differ from it and from "
     "each other: Coin keeps the first segment's frame at both (bounds up to 1 2 1, area 20), x_ite turns "
     "from one segment's to the other's between them (area 33.66)"},
    {"TaperedToAPoint",
     "Shape { geometry Extrusion { spine [0 0 0, 0 2 0] scale [1 1, 0 0] crossSection [1 0, 0 -1, -1 0, 0 1, 1 0] } }",
     12, {-1, 0, -1}, {1, 2, 1}, 8},
};
// clang-format on

class SurfaceGeometry : public testing::TestWithParam<SurfaceCase> {};

// Imports the row's world, flattens its scene into triangles and compares their count, bounds and
// area with the row. It looks at no single triangle, so it does not depend on the order in which
// they are drawn.
TEST_P(SurfaceGeometry, DrawsWhereThePeersDraw) {
  const SurfaceCase& c = GetParam();
  const Imported imported = import_world(c.world);
  ASSERT_NE(imported.scene(), nullptr);
  const SurfaceMeasure m = measure(drawn_triangles(imported.scene()));
  // Exact, and so sensitive to triangles that cover nothing: RevolvedAboutOnePoint expects 4
  // segments * 3 sides * 2 = 24, of which 4 have no area. The note on the peers is printed only on
  // failure, to tell whoever changes the tessellation that another reader's figure may be the one
  // they now see.
  EXPECT_EQ(m.triangles, c.triangles) << c.peers;
  for (int i = 0; i < 3; ++i) {
    // The tolerance is absolute. The table gives bounds to at most four decimals, so rounding
    // accounts for up to 0.00005 and the rest is left for single precision arithmetic.
    EXPECT_NEAR(m.low[i], c.low[i], 1e-4) << "axis " << i;
    EXPECT_NEAR(m.high[i], c.high[i], 1e-4) << "axis " << i;
  }
  // Here the tolerance is relative, one part in ten thousand: 0.0016 for an area of 16, but under
  // 0.0001 for the small BentAndTapered. A new row therefore needs its area to about five
  // significant digits.
  EXPECT_NEAR(m.area, c.area, 1e-4 * c.area) << c.peers;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Worlds, SurfaceGeometry, testing::ValuesIn(kSurfaceCases),
                         [](const testing::TestParamInfo<SurfaceCase>& tested) { return tested.param.name; });

// Input that makes no surface: one warning naming the node, and no drawable (the Shape's geode
// stays, empty).
TEST(SurfaceGeometry, InputThatMakesNoSurfaceIsReported) {
  // Each row spoils one thing: too few grid points, heights, spine points or cross-section points,
  // or coordinates that overflow. In the overflow rows every number written fits a float, whose
  // largest value is about 3.4e38, and only the result does not: an xSpacing of 3e38 puts the
  // third column at 6e38. The grid of 65536 x 65536 has 2^32 points, a product that wraps to 0 in
  // 32 bits, so it also checks that one height is not taken as enough.
  const struct {
    const char* node;  // with its fields
    // Only the end of the warning; the loop puts the file, line, node type and name in front of
    // it. The wording is matched exactly, down to "1 height" against "5 heights".
    const char* message;
  } cases[] = {
      {"ElevationGrid { xDimension 1 zDimension 2 height [0 0] }",
       "xDimension 1 and zDimension 2 make no surface (each must be 2 or more)"},
      {"ElevationGrid { xDimension 2 zDimension -3 height [0 0] }",
       "xDimension 2 and zDimension -3 make no surface (each must be 2 or more)"},
      {"ElevationGrid { xDimension 3 zDimension 2 height [0 0 0 0 0] }",
       "5 heights for a grid of 3 x 2 points: no surface made"},
      {"ElevationGrid { xDimension 2 zDimension 2 }", "0 heights for a grid of 2 x 2 points: no surface made"},
      {"ElevationGrid { xDimension 3 zDimension 2 xSpacing 3e38 height [0 0 0 0 0 0] }",
       "a point lies beyond the range of numbers: no surface made"},
      {"ElevationGrid { xDimension 65536 zDimension 65536 height [0] }",
       "1 height for a grid of 65536 x 65536 points: no surface made"},
      {"Extrusion { spine [0 0 0] }", "fewer than two spine points: no surface made"},
      {"Extrusion { spine [] }", "fewer than two spine points: no surface made"},
      {"Extrusion { crossSection [1 1] }", "fewer than two crossSection points: no surface made"},
      {"Extrusion { crossSection [3e38 0, 0 3e38, -3e38 0] scale [3e38 3e38] }",
       "a point lies beyond the range of numbers: no surface made"},
      {"Extrusion { spine [0 0 0, 0 3e38 0] crossSection [0 0, 3e38 0, 0 3e38] scale [2 2] }",
       "a point lies beyond the range of numbers: no surface made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    const Imported imported = import_world(std::string("Shape { geometry DEF N ") + c.node + " }");
    // Fatal, because top() is dereferenced at the end of the loop body. A failure here also skips
    // the remaining rows.
    ASSERT_NE(imported.top(), nullptr);
    // Takes the characters before the first space as the node type, "Extrusion" from "Extrusion {
    // spine [] }". Each row must therefore have a space after its type; with none, find() returns
    // npos and the constructor throws.
    const std::string type(c.node, std::string_view(c.node).find(' '));
    // Comparing the whole list demands exactly one message, so a warning that is missing, repeated
    // or joined by a second one fails the row.
    EXPECT_EQ(messages_without_report(imported.log),
              std::vector<std::string>{"sglLoadFile_wrl: Warning: " + imported.file + ", line 2: " + type + " N: " +
                                       c.message + "\n"});
    EXPECT_EQ(outline(imported.top()->getChild(0)), "E:N{0}");
  }
}
// clang-format on

}  // namespace
