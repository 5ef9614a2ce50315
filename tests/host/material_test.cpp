// A material's two sides: set together, or each on its own, in any order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PelSG.h"

namespace {

struct Change {
  int side;
  float value;  // given as diffuse red, shininess and alpha
};

struct SideCase {
  const char* name;
  std::vector<Change> changes;
  float front;
  float back;
};

void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

constexpr int kFront = sglMaterial::FRONT;
constexpr int kBack = sglMaterial::BACK;
constexpr int kBoth = sglMaterial::FRONT_AND_BACK;

// clang-format off
const SideCase kSideCases[] = {
    {"both", {{kBoth, 0.5f}}, 0.5f, 0.5f},
    {"front_alone", {{kFront, 0.5f}}, 0.5f, 0.0f},
    {"back_alone", {{kBack, 0.5f}}, 0.0f, 0.5f},
    {"both_then_front", {{kBoth, 0.5f}, {kFront, 0.25f}}, 0.25f, 0.5f},
    {"both_then_back", {{kBoth, 0.5f}, {kBack, 0.25f}}, 0.5f, 0.25f},
    {"apart_then_both_again", {{kFront, 0.25f}, {kBack, 0.75f}, {kBoth, 0.5f}}, 0.5f, 0.5f},
    {"back_then_front", {{kBack, 0.75f}, {kFront, 0.25f}}, 0.25f, 0.75f},
    {"other_side_values_change_nothing", {{kBoth, 0.5f}, {0x406, 0.25f}, {0, 0.75f}}, 0.5f, 0.5f},
};
// clang-format on

class MaterialSides : public testing::TestWithParam<SideCase> {};

TEST_P(MaterialSides, EachSideKeepsWhatWasSetForIt) {
  const SideCase& c = GetParam();
  sglMaterial m;
  // The defaults, except what the changes set.
  m.setDiffuse(kBoth, 0.0f, 0.8f, 0.8f);
  m.setShininess(kBoth, 0.0f);
  m.setAlpha(kBoth, 0.0f);
  for (const Change& change : c.changes) {
    m.setDiffuse(change.side, change.value, 0.8f, 0.8f);
    m.setShininess(change.side, change.value);
    m.setAlpha(change.side, change.value);
  }
  EXPECT_EQ(m.getFrontDiffuse().x, c.front);
  EXPECT_EQ(m.getFrontShininess(), c.front);
  EXPECT_EQ(m.getFrontAlpha(), c.front);
  EXPECT_EQ(m.getBackDiffuse().x, c.back);
  EXPECT_EQ(m.getBackShininess(), c.back);
  EXPECT_EQ(m.getBackAlpha(), c.back);
  // What no change touched stays the default on both sides.
  EXPECT_EQ(m.getFrontAmbient().x, 0.2f);
  EXPECT_EQ(m.getBackAmbient().x, 0.2f);
  EXPECT_EQ(m.getBackDiffuse().y, 0.8f);
  EXPECT_EQ(m.getBackColorMaterial(), 0);
}

INSTANTIATE_TEST_SUITE_P(Host, MaterialSides, testing::ValuesIn(kSideCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
