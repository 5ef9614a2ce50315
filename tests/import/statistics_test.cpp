// The statistics report: its twelve lines and the texture-size arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer_access.h"
#include "log_capture.h"

namespace {

using Access = sglLoadFile_wrl_test_access;

// One row of the report test. The counters go into the importer as they stand, and the lines are
// the complete log output expected for them, in order.
struct ReportCase {
  const char* name;
  Access::Counters counters;
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase. A failing row is then printed by its name.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase kReportCases[] = {
    // One 256 x 256 RGB texture and one 128 x 128 RGBA texture.
    {"two_textures",
     {1, 2, 3, 0, 8, 4, 2, 65536, 16384},
     {"-- Statistics for: dir/world.wrl ---\n", "   Num S.Tris     : 1\n",
      "   Num S.Quads    : 2\n", "   Num S.Polygons : 3\n", "   ---------------- \n",
      "   Num Indep Tris : 8\n", "   Num Strips     : 0\n", "   Num Materials  : 4\n",
      "   Num Textures   : 2\n", "   Texture Size MB: 0.25 (32bpp) 0.125 (16bpp) \n",
      "    Mipped        : 0.33325 (32bpp) 0.166625 (16bpp) \n",
      "   S3TC Cmp+Mipped: 0.0624984\n"}},
    // Texel counts that are not multiples of 16: the compressed size truncates them.
    {"odd_texel_counts",
     {0, 0, 0, 0, 0, 0, 2, 100, 17},
     {"-- Statistics for: dir/world.wrl ---\n", "   Num S.Tris     : 0\n",
      "   Num S.Quads    : 0\n", "   Num S.Polygons : 0\n", "   ---------------- \n",
      "   Num Indep Tris : 0\n", "   Num Strips     : 0\n", "   Num Materials  : 0\n",
      "   Num Textures   : 2\n", "   Texture Size MB: 0.000350952 (32bpp) 0.000175476 (16bpp) \n",
      "    Mipped        : 0.000467819 (32bpp) 0.00023391 (16bpp) \n",
      "   S3TC Cmp+Mipped: 8.13782e-05\n"}},
};

class StatisticsReport : public testing::TestWithParam<ReportCase> {};

TEST_P(StatisticsReport, WritesTwelveMessagesOfExactText) {
  const ReportCase& c = GetParam();
  sglLoadFile_wrl importer;
  Access::setCounters(importer, c.counters);
  LogCapture log;
  Access::printStatistics(importer, "dir/world.wrl");
  // Comparing whole vectors also pins the order, the padding and the trailing newlines, and rules
  // out an empty log, for which the loop below would pass.
  EXPECT_EQ(log.texts(), c.lines);
  for (const LogMessage& m : log.messages()) EXPECT_EQ(m.level, 2);
}

INSTANTIATE_TEST_SUITE_P(Counters, StatisticsReport, testing::ValuesIn(kReportCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The options the constructor takes from the host: the refinement and the node callback.
bool accept_all(sglNode*, void*, std::string&, void*) { return true; }

// The settings are static while each importer is built afterwards, so every block constructs a new
// one to pick up the values set just before it.
TEST(ImporterOptions, TessellationFactorAndCallbackComeFromTheHost) {
  int user_data = 0;
  sglModelLoader::resetSettings();
  sglModelLoader::SetIORefinement(1.0);
  sglModelLoader::setCallback("wrl", accept_all, &user_data);
  {
    sglLoadFile_wrl importer;
    // 1.0 * 1.5 + 0.5 is exactly 2, so plain equality holds.
    EXPECT_EQ(Access::tessFactor(importer), 2.0f);
    EXPECT_EQ(Access::callback(importer), &accept_all);
    EXPECT_EQ(Access::callbackData(importer), &user_data);
  }
  sglModelLoader::SetIORefinement(0.3);
  sglModelLoader::setCallback("wrl", nullptr, nullptr);
  sglModelLoader::setCallback("x3d", accept_all, &user_data);  // another extension's callback
  {
    sglLoadFile_wrl importer;
    // About 0.95, worked out in double and narrowed once, to match the stored float bit for bit.
    EXPECT_EQ(Access::tessFactor(importer), static_cast<float>(0.3 * 1.5 + 0.5));
    // Would be accept_all if the lookup ignored the extension.
    EXPECT_EQ(Access::callback(importer), nullptr);
    EXPECT_EQ(Access::callbackData(importer), nullptr);
  }
  sglModelLoader::resetSettings();
}

}  // namespace
