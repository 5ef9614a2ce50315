// The face triangulator: cut order, degeneracy, warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import_support.h"
#include "log_capture.h"
#include "tri_stripper.h"

namespace {

using Stripper = sglTriStripper<sglVertStructVNTC>;

const std::string kFaceWarning =
    "sglTriStripper::addPolyFace() warning: ignoring degenerate face\n";
const std::string kTriangleWarning =
    "sglTriStripper::addTriangleFace() warning: ignoring degenerate triangle\n";

// Corners whose coordinate indices are given; the other indices tell the corners apart
// (corner k carries 100 + k, 200 + k, 300 + k), so the test sees whole records travel.
std::vector<sglVertStructVNTC> face_of(const std::vector<uint32_t>& coord) {
  std::vector<sglVertStructVNTC> face;
  for (uint32_t k = 0; k < coord.size(); ++k) face.push_back({coord[k], 100 + k, 200 + k, 300 + k});
  return face;
}

// The triangles as corner positions in their face (via m_nindex), in list order.
std::vector<std::vector<uint32_t>> corner_positions(const Stripper& s) {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& tri : s.m_trilist) {
    std::vector<uint32_t> t;
    for (const auto& c : tri.corner) {
      t.push_back(c.m_nindex - 100);
      EXPECT_EQ(c.m_tindex, c.m_nindex + 100);
      EXPECT_EQ(c.m_cindex, c.m_nindex + 200);
    }
    out.push_back(t);
  }
  return out;
}

struct CutCase {
  const char* name;
  std::vector<uint32_t> coord;
  std::vector<std::vector<uint32_t>> triangles;  // corner positions
  std::vector<std::string> warnings;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const CutCase kCutCases[] = {
    {"empty", {}, {}, {kFaceWarning}},
    {"one_corner", {4}, {}, {kFaceWarning}},
    {"two_corners", {4, 5}, {}, {kFaceWarning}},
    {"triangle", {7, 8, 9}, {{0, 1, 2}}, {}},
    {"quad", {0, 1, 2, 3}, {{0, 1, 3}, {3, 1, 2}}, {}},
    {"pentagon_second_and_third_corner_shared",
     {10, 11, 11, 13, 14},
     {{0, 1, 4}, {4, 2, 3}},
     {kTriangleWarning}},
    {"hexagon", {0, 1, 2, 3, 4, 5}, {{0, 1, 5}, {5, 1, 2}, {5, 2, 4}, {4, 2, 3}}, {}},
    {"heptagon", {0, 1, 2, 3, 4, 5, 6},
     {{0, 1, 6}, {6, 1, 2}, {6, 2, 5}, {5, 2, 3}, {5, 3, 4}}, {}},
    {"triangle_with_repeated_corner", {5, 5, 7}, {}, {kTriangleWarning}},
    {"all_three_the_same", {2, 2, 2}, {}, {kTriangleWarning}},
    {"first_and_last_the_same", {3, 4, 3}, {}, {kTriangleWarning}},
};
// clang-format on

class TriStripperCut : public testing::TestWithParam<CutCase> {};

TEST_P(TriStripperCut, CutsInZigZagOrderAndDropsDegenerates) {
  const CutCase& c = GetParam();
  LogCapture log;
  Stripper s;
  s.addPolyFace(face_of(c.coord));
  EXPECT_EQ(corner_positions(s), c.triangles);
  EXPECT_EQ(s.m_numtris, s.m_trilist.size());
  EXPECT_EQ(log.texts(), c.warnings);
  for (const LogMessage& m : log.messages()) EXPECT_EQ(m.level, 2);
}

INSTANTIATE_TEST_SUITE_P(Faces, TriStripperCut, testing::ValuesIn(kCutCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Degeneracy looks at the coordinate index alone: different normal, texture and colour indices
// do not save a triangle whose corners are the same point.
TEST(TriStripper, OnlyCoordinateIndexDecidesDegeneracy) {
  LogCapture log;
  Stripper s;
  Stripper::TriFace tri{{{1, 10, 20, 30}, {1, 11, 21, 31}, {2, 12, 22, 32}}};
  s.addTriangleFace(tri);
  EXPECT_EQ(s.m_numtris, 0u);
  ASSERT_EQ(log.texts(), std::vector<std::string>{kTriangleWarning});
}

TEST(TriStripper, KeepsFacesInOrderOfArrival) {
  LogCapture log;
  Stripper s;
  s.addPolyFace(face_of({0, 1, 2, 3}));
  s.addPolyFace(face_of({}));
  s.addPolyFace(face_of({4, 5, 6}));
  ASSERT_EQ(s.m_numtris, 3u);
  std::vector<std::vector<uint32_t>> coords;
  for (const auto& tri : s.m_trilist)
    coords.push_back({tri.corner[0].m_vindex, tri.corner[1].m_vindex, tri.corner[2].m_vindex});
  const std::vector<std::vector<uint32_t>> expected{{0, 1, 3}, {3, 1, 2}, {4, 5, 6}};
  EXPECT_EQ(coords, expected);
  EXPECT_EQ(log.texts(), std::vector<std::string>{kFaceWarning});
}

// Per face set, the first ten warnings of a kind are written and the rest counted in one line.
TEST(TriStripper, WarningsBeyondTenOfAKindAreCounted) {
  struct Case {
    int empty_faces, degenerate_triangles;
    std::vector<std::string> tail;  // what follows the warnings written one by one
  };
  const std::string more_faces = "sglTriStripper::addPolyFace() warning: ";
  const std::string more_triangles = "sglTriStripper::addTriangleFace() warning: ";
  // clang-format off
  const Case cases[] = {
      {3, 0, {}},
      {10, 10, {}},
      {11, 0, {more_faces + "1 more degenerate faces ignored\n"}},
      {25, 12,
       {more_faces + "15 more degenerate faces ignored\n",
        more_triangles + "2 more degenerate triangles ignored\n"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.empty_faces << " " << c.degenerate_triangles);
    LogCapture log;
    Stripper s;
    for (int i = 0; i < c.degenerate_triangles; ++i) s.addPolyFace(face_of({1, 1, 2}));
    for (int i = 0; i < c.empty_faces; ++i) s.addPolyFace(face_of({}));
    s.addPolyFace(face_of({0, 1, 2}));
    s.reportSuppressedWarnings();
    std::vector<std::string> expected(std::size_t(std::min(c.degenerate_triangles, 10)),
                                      kTriangleWarning);
    expected.insert(expected.end(), std::size_t(std::min(c.empty_faces, 10)), kFaceWarning);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(s.m_numtris, 1u);
  }
}

// The count is kept per face set: each USE of a face set translates it, and writes its own ten
// warnings and its own count.
TEST(TriStripper, EveryFaceSetCountsItsOwnWarnings) {
  std::string separators;  // the first ends the triangle, the other 30 end empty faces
  for (int i = 0; i < 31; ++i) separators += "-1 ";
  const Imported result = import_world(
      "DEF S Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] }"
      " coordIndex [0 1 2 " +
      separators + "] } }\nTransform { children USE S }");
  std::vector<std::string> one_face_set(10, kFaceWarning);
  one_face_set.push_back(
      "sglTriStripper::addPolyFace() warning: 20 more degenerate faces ignored\n");
  std::vector<std::string> expected = one_face_set;
  expected.insert(expected.end(), one_face_set.begin(), one_face_set.end());
  EXPECT_EQ(messages_without_report(result.log), expected);
}

}  // namespace
