// Where a long text may be cut for a report: never inside a UTF-8 sequence.

#include <gtest/gtest.h>

#include <string>

#include "vrml97/vrml97.h"

namespace {

// 'a', e-acute (2 bytes), the euro sign (3), a G clef (4), 'b': bytes 0, 1-2, 3-5, 6-9, 10.
const std::string kMixed =
    "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
    "b";

TEST(Utf8Cut, ACutMovesOffTheContinuationBytesOfASequence) {
  struct Case {
    size_t at, before, after;
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 0},   {1, 1, 1},   {2, 1, 3},   {3, 3, 3},   {4, 3, 6},    {5, 3, 6},   {6, 6, 6},
      {7, 6, 10},  {8, 6, 10},  {9, 6, 10},  {10, 10, 10}, {11, 11, 11}, {50, 11, 11},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(vrml97::utf8CutBefore(kMixed, c.at), c.before) << "at " << c.at;
    EXPECT_EQ(vrml97::utf8CutAfter(kMixed, c.at), c.after) << "at " << c.at;
  }
}

// Stray continuation bytes (no UTF-8) are passed over to the text's ends, never beyond.
TEST(Utf8Cut, StrayContinuationBytesGoToTheEnds) {
  const std::string stray = "\x80\x80\x80";
  EXPECT_EQ(vrml97::utf8CutBefore(stray, 2), 0u);
  EXPECT_EQ(vrml97::utf8CutAfter(stray, 1), 3u);
  EXPECT_EQ(vrml97::utf8CutBefore("", 0), 0u);
  EXPECT_EQ(vrml97::utf8CutAfter("", 0), 0u);
}

}  // namespace
