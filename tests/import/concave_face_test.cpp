// Faces of a face set that says they may be concave (convex FALSE): each one that is not convex
// is cut into triangles inside its outline, in its own plane, keeping its winding; convex faces,
// and every face of a face set that says they are convex, keep the fixed cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "import_support.h"
#include "scene_triangles.h"

namespace {

struct Point2 {
  double x, y;
};
using Outline = std::vector<Point2>;

// The plane the faces are put in: tilted against every axis, away from the origin.
struct Plane {
  sglVec3<float> origin{0.5f, -1.0f, 2.0f};
  sglVec3<float> u{0.6f, 0.8f, 0.0f};
  sglVec3<float> v{-0.48f, 0.36f, 0.8f};  // perpendicular to u, both of length 1
  sglVec3<float> at(const Point2& p) const {
    const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    return {origin.x + x * u.x + y * v.x, origin.y + x * u.y + y * v.y,
            origin.z + x * u.z + y * v.z};
  }
};

// The world of one face set holding `outline` as its one face.
std::string face_world(const Outline& outline, const char* convex) {
  const Plane plane;
  std::string points, index;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const sglVec3<float> p = plane.at(outline[i]);
    points += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + ", ";
    index += std::to_string(i) + " ";
  }
  return std::string("Shape { geometry IndexedFaceSet { convex ") + convex + " solid FALSE " +
         "coord Coordinate { point [" + points + "] } coordIndex [" + index + "-1] } }";
}

double signed_area(const Outline& outline) {
  double twice = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Point2& a = outline[i];
    const Point2& b = outline[(i + 1) % outline.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// Inside the outline or on it (within `slack`): crossing count, with points near a side inside.
bool inside_outline(const Outline& outline, const Point2& p, double slack) {
  bool in = false;
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const Point2& a = outline[i];
    const Point2& b = outline[j];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t =
        std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    if (std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) <= slack) return true;
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The imported triangles laid back into the outline's plane (the import turns VRML97's y-up
// axes into the host's z-up ones: the plane is turned the same way).
std::vector<std::array<Point2, 3>> triangles_in_plane(const Imported& imported) {
  const Plane plane;
  const auto* top = dynamic_cast<const sglTransform<float>*>(imported.scene());
  if (!top) return {};
  const sglMat4<float>& to_host = top->getMatrix();
  const sglVec3<float> o = to_host.xformPt(plane.origin);
  auto axis = [&](const sglVec3<float>& d) {
    const sglVec3<float> e =
        to_host.xformPt({plane.origin.x + d.x, plane.origin.y + d.y, plane.origin.z + d.z});
    return sglVec3<float>{e.x - o.x, e.y - o.y, e.z - o.z};
  };
  const sglVec3<float> u = axis(plane.u), v = axis(plane.v);
  std::vector<std::array<Point2, 3>> out;
  for (const DrawnTriangle& t : drawn_triangles(imported.scene())) {
    std::array<Point2, 3> flat;
    for (int k = 0; k < 3; ++k) {
      const sglVec3<float> d{t[k].position.x - o.x, t[k].position.y - o.y, t[k].position.z - o.z};
      flat[k] = {d.x * u.x + d.y * u.y + d.z * u.z, d.x * v.x + d.y * v.y + d.z * v.z};
    }
    out.push_back(flat);
  }
  return out;
}

double signed_area(const std::array<Point2, 3>& t) {
  return ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
}

Outline star(int tips, double outer, double inner) {
  Outline out;
  for (int i = 0; i < 2 * tips; ++i) {
    const double angle = std::numbers::pi * i / tips, r = i % 2 ? inner : outer;
    out.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return out;
}

struct ConcaveCase {
  const char* name;
  Outline outline;
};

void PrintTo(const ConcaveCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ConcaveCase kConcaveCases[] = {
    {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"LClockwise", {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}}},
    {"U", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
    {"Star", star(5, 2.0, 0.8)},
    {"StarOfManyTips", star(40, 3.0, 2.5)},
    {"CollinearRuns", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {0, 1.5}}},
    {"Dart", {{0, 0}, {2, 1}, {0, 2}, {0.5, 1}}},
    {"RepeatedCorner", {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"Comb", {{0, 0}, {5, 0}, {5, 2}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"Spiral", {{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 1}, {0, 1}}},
};
// clang-format on

class ConcaveFace : public testing::TestWithParam<ConcaveCase> {};

TEST_P(ConcaveFace, IsCutIntoTrianglesInsideItsOutline) {
  const Outline& outline = GetParam().outline;
  const Imported imported = import_world(face_world(outline, "FALSE"));
  ASSERT_NE(imported.top(), nullptr);
  EXPECT_EQ(messages_without_report(imported.log), std::vector<std::string>{});
  const auto triangles = triangles_in_plane(imported);
  const double area = signed_area(outline);
  double sum = 0;
  for (const auto& t : triangles) {
    const double a = signed_area(t);
    // Each triangle turns as the face does (a triangle of a collinear run has no area).
    EXPECT_GE(a * (area > 0 ? 1 : -1), -1e-5) << "a triangle turned over";
    sum += a;
    // Inside: its centre, and points just inside its sides, lie in the outline.
    const Point2 centre{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
    EXPECT_TRUE(inside_outline(outline, centre, 1e-4)) << centre.x << " " << centre.y;
    for (int k = 0; k < 3; ++k) {
      const Point2& a0 = t[k];
      const Point2& b0 = t[(k + 1) % 3];
      const Point2 near_side{0.98 * (a0.x + b0.x) / 2 + 0.02 * centre.x,
                             0.98 * (a0.y + b0.y) / 2 + 0.02 * centre.y};
      EXPECT_TRUE(inside_outline(outline, near_side, 1e-4)) << near_side.x << " " << near_side.y;
    }
  }
  EXPECT_NEAR(sum, area, 1e-4 * std::fabs(area));
}

INSTANTIATE_TEST_SUITE_P(Outlines, ConcaveFace, testing::ValuesIn(kConcaveCases),
                         [](const testing::TestParamInfo<ConcaveCase>& tested) {
                           return tested.param.name;
                         });

// The coordinate index list the host got for the world's one face set.
std::vector<unsigned int> cut_of(const Imported& imported) {
  std::vector<unsigned int> out;
  pelrender::for_each_geoset(imported.scene(), [&](const sglGeoSet& set, const sglGeode&,
                                                   const sglMat4<float>&) {
    const auto* indexed = dynamic_cast<const sglIndexedTriangleSet*>(&set);
    if (!indexed || !indexed->getCoordIndexList()) return;
    const auto* values = static_cast<const unsigned int*>(indexed->getCoordIndexList()->getData());
    out.insert(out.end(), values, values + indexed->getCoordIndexList()->getNumElements());
  });
  return out;
}

// A convex face keeps the fixed cut whatever the face set says; a concave face keeps it too
// where the face set says its faces are convex.
TEST(ConcaveFace, ConvexFacesAndConvexFaceSetsKeepTheFixedCut) {
  const Outline hexagon = star(3, 1.0, 1.0);
  const Outline square_with_collinear_corners{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {1, 2}, {0, 2}};
  const Outline repeated_corner_square{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const Outline* convex :
       {&hexagon, &square_with_collinear_corners, &repeated_corner_square}) {
    const std::vector<unsigned int> fixed = cut_of(import_world(face_world(*convex, "TRUE")));
    ASSERT_FALSE(fixed.empty());
    EXPECT_EQ(cut_of(import_world(face_world(*convex, "FALSE"))), fixed);
  }
  // The fixed cut of the L covers a square's area: the face set said its faces were convex.
  const Imported l_shape = import_world(face_world(kConcaveCases[0].outline, "TRUE"));
  EXPECT_EQ(cut_of(l_shape), (std::vector<unsigned int>{0, 1, 5, 5, 1, 2, 5, 2, 4, 4, 2, 3}));
}

// Outlines that cross themselves, go back on themselves or have no plane: one triangle per corner
// cut off (less those whose corners repeat one coordinate), every index inside the array.
TEST(ConcaveFace, SelfCrossingAndDegenerateOutlinesGiveTrianglesAndNoFault) {
  const struct {
    const char* name;
    Outline outline;
    std::size_t triangles;
    // clang-format off
  } cases[] = {
      {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 2},
      {"star in one stroke", {{0, 2}, {1.2, -1.6}, {-1.9, 0.6}, {1.9, 0.6}, {-1.2, -1.6}}, 3},
      {"figure eight", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}, 6},
      {"going back over itself", {{0, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 0.5}}, 3},
      {"all on one line", {{0, 0}, {1, 0}, {3, 0}, {2, 0}}, 2},
      {"all at one point", {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}, 3},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported imported = import_world(face_world(c.outline, "FALSE"));
    ASSERT_NE(imported.top(), nullptr);
    const std::vector<unsigned int> cut = cut_of(imported);
    EXPECT_EQ(cut.size(), 3 * c.triangles);
    for (unsigned int index : cut) EXPECT_LT(index, c.outline.size());
    for (const DrawnTriangle& t : drawn_triangles(imported.scene()))
      for (const DrawnCorner& corner : t)
        EXPECT_TRUE(std::isfinite(corner.position.x) && std::isfinite(corner.position.y) &&
                    std::isfinite(corner.position.z));
  }
}

}  // namespace
