// The face triangulator: cut order, degeneracy, warnings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
