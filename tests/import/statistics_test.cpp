// The statistics report: its twelve lines and the texture-size arithmetic, and a report of an
// imported world held against what its scene holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <set>

#include "import_support.h"
#include "importer_access.h"
#include "log_capture.h"
#include "scene_triangles.h"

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

// clang-format off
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
// clang-format on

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

// A PixelTexture of w x h pixels of `depth` components, on a Shape with one triangle, a quad and a
// pentagon.
std::string textured_shape(int w, int h, int depth) {
  std::string image = std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(depth);
  for (int i = 0; i < w * h; ++i) image.append(" ").append(std::to_string(i));
  return "Shape { appearance Appearance { material Material {} texture PixelTexture { image " +
         image +
         " } } geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0, -1 "
         "0.5 0] } "
         "coordIndex [0 1 2 -1, 0 1 2 3 -1, 0 1 2 3 4 -1] texCoord TextureCoordinate { point [0 0, "
         "1 0, 1 1, 0 1, 0 0] } } }";
}

// The two figures of a report line ("   Texture Size MB: 0.25 (32bpp) 0.125 (16bpp) "), or of
// the S3TC line (one figure) the first.
std::array<double, 2> figures(const std::vector<std::string>& log, const std::string& label) {
  std::array<double, 2> out{-1, -1};
  for (const std::string& line : log)
    if (line.rfind(label, 0) == 0)
      std::sscanf(line.c_str() + label.size(), "%lf (32bpp) %lf", &out[0], &out[1]);
  return out;
}

// Every count of the report against the scene it describes: the faces written into the world,
// the triangles and the distinct textures and materials the scene's drawables hold. The texture
// figures come from the textures' own sizes and formats: 3 bytes a texel for RGB, 4 for any
// other (mipmaps a third more; S3TC 8 bytes for each whole 16 of all RGB texels, 16 for each
// whole 16 of the others, a third more).
TEST(StatisticsReport, CountsWhatTheImportedSceneHolds) {
  const std::string world = "DEF A " + textured_shape(16, 8, 3) + "\n" + textured_shape(3, 3, 3) +
                            "\n" + textured_shape(4, 4, 4) + "\n" + textured_shape(5, 3, 1) + "\n" +
                            textured_shape(3, 3, 2) + "\nTransform { children USE A }\n";
  const Imported imported = import_world(world);
  ASSERT_NE(imported.scene(), nullptr);

  std::set<const sglTexture2D*> textures;
  std::size_t drawables = 0, triangles = 0;
  pelrender::for_each_geoset(imported.scene(),
                             [&](const sglGeoSet& set, const sglGeode&, const sglMat4<float>&) {
                               ++drawables;
                               triangles += pelrender::count_triangles(set);
                               for (const sglStatelet* s : set.getState(0)->getStatelets())
                                 if (const auto* t = dynamic_cast<const sglTexture2D*>(s))
                                   textures.insert(t);
                             });
  ASSERT_EQ(drawables, 6u);
  int rgb_texels = 0, other_texels = 0;
  for (const sglTexture2D* t : textures)
    (t->getInternalFormat() == 0x1907 ? rgb_texels : other_texels) +=
        t->getWidth() * t->getHeight();
  const double bytes = 3.0 * rgb_texels + 4.0 * other_texels;
  const int rgb_blocks = rgb_texels / 16, other_blocks = other_texels / 16;  // whole blocks of 16
  const double compressed = rgb_blocks * 8 + other_blocks * 16;
  // Each use of a Shape counts its faces and triangles again; its texture and material once
  // per node that makes them (the USEd PixelTexture is one texture, its Material two).
  EXPECT_EQ(report_value(imported.log, "   Num S.Tris     : "), 6);
  EXPECT_EQ(report_value(imported.log, "   Num S.Quads    : "), 6);
  EXPECT_EQ(report_value(imported.log, "   Num S.Polygons : "), 6);
  EXPECT_EQ(report_value(imported.log, "   Num Indep Tris : "), int(triangles));
  EXPECT_EQ(report_value(imported.log, "   Num Materials  : "), 6);
  EXPECT_EQ(report_value(imported.log, "   Num Textures   : "), int(textures.size()));
  ASSERT_EQ(textures.size(), 5u);
  const double mb = bytes / 1048576;
  const auto size = figures(imported.log, "   Texture Size MB: ");
  const auto mipped = figures(imported.log, "    Mipped        : ");
  const auto s3tc = figures(imported.log, "   S3TC Cmp+Mipped: ");
  EXPECT_NEAR(size[0], mb, 1e-6 * mb);
  EXPECT_NEAR(size[1], mb / 2, 1e-6 * mb);
  EXPECT_NEAR(mipped[0], mb * 1.333, 1e-5 * mb);
  EXPECT_NEAR(mipped[1], mb / 2 * 1.333, 1e-5 * mb);
  EXPECT_NEAR(s3tc[0], compressed * 1.3333 / 1048576, 1e-5 * mb);
}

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
