// Shared nodes expand into a tree when imported; a world whose expansion would not end in
// reasonable time or memory is cut off with one message instead of hanging.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "import_support.h"
#include "importer_access.h"

namespace {

using Access = sglLoadFile_wrl_test_access;

// Each level is a Group holding the previous level twice: 2^levels copies of the Shape.
std::string doubling_world(int levels) {
  std::string text =
      "#VRML V2.0 utf8\nDEF L0 Group { children Shape { geometry IndexedFaceSet {"
      " coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } } }\n";
  for (int i = 1; i <= levels; ++i)
    text += "DEF L" + std::to_string(i) + " Group { children [USE L" + std::to_string(i - 1) +
            " USE L" + std::to_string(i - 1) + "] }\n";
  return text;
}

int count_messages(const std::vector<std::string>& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : log) n += line == text;
  return n;
}

struct BudgetRun {
  std::unique_ptr<CPelDBRoot> root;
  std::vector<std::string> log;
  int32_t triangles = 0;
};

BudgetRun import_with_budget(const std::string& world, uint64_t nodes, uint64_t corners) {
  BudgetRun run;
  LogCapture capture;
  sglLoadFile_wrl importer;
  Access::setBudget(importer, nodes, corners);
  run.root.reset(importer.loadFile(write_world(world), 0));
  run.triangles = Access::numIndepTris(importer);
  run.log = capture.texts();
  return run;
}

TEST(ExpansionBudget, NodeVisitsStopTheWalkWithOneMessage) {
  // 2^40 Shapes if walked out: without the limit this import would not end.
  const BudgetRun run = import_with_budget(doubling_world(40), 1000, 1u << 28);
  EXPECT_EQ(count_messages(run.log, "sglLoadFile_wrl: too many nodes once shared nodes are "
                                    "expanded; the rest of the world is skipped\n"),
            1);
  ASSERT_NE(run.root, nullptr);
  EXPECT_NE(run.root->GetSglRoot(), nullptr);  // what was translated before the cut stays
  EXPECT_GT(run.triangles, 0);
  EXPECT_LT(run.triangles, 1000);
}

TEST(ExpansionBudget, FaceCornersStopTheWalkBeforeTheFaceSetIsBuilt) {
  // Three uses of a four-corner face set with room for eight corners: two are built.
  const std::string world =
      "#VRML V2.0 utf8\nDEF S Shape { geometry IndexedFaceSet {"
      " coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2 -1] } }\n"
      "USE S\nUSE S\n";
  const BudgetRun run = import_with_budget(world, 1000, 8);
  EXPECT_EQ(run.triangles, 2);
  EXPECT_EQ(count_messages(run.log, "sglLoadFile_wrl: too many face corners once shared nodes "
                                    "are expanded; the rest of the world is skipped\n"),
            1);
}

TEST(ExpansionBudget, DefaultLimitsCutAHostileWorldShort) {
  // 2^40 copies from a world of about 2 KB: stopped after about 250,000 nodes.
  const Imported result = import_file(write_world(doubling_world(40)));
  EXPECT_EQ(count_messages(result.log, "sglLoadFile_wrl: too many nodes once shared nodes are "
                                       "expanded; the rest of the world is skipped\n"),
            1);
  EXPECT_NE(result.scene(), nullptr);
}

TEST(ExpansionBudget, InlinedWorldsCountTowardsTheShare) {
  // A 50-byte world whose Inline brings 1,000 face corners: the share comes from all the text
  // read, not from the small file named.
  std::string face_set = "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate {"
                         " point [0 0 0, 1 0 0, 0 1 0] } coordIndex [";
  for (int i = 0; i < 250; ++i) face_set += "0 1 2 -1 ";
  face_set += "] } }\n";
  const std::string part = write_world(face_set, "part.wrl");
  const std::string main = write_world("#VRML V2.0 utf8\nInline { url \"" + part + "\" }\n");
  LogCapture capture;
  sglLoadFile_wrl importer;
  Access::setBudget(importer, 1000, 10);
  Access::setCornersPerByte(importer, 1);
  std::unique_ptr<CPelDBRoot> root(importer.loadFile(main, 0));
  EXPECT_EQ(Access::numIndepTris(importer), 250);
  for (const std::string& line : capture.texts())
    EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
}

TEST(ExpansionBudget, WorldsWithinTheLimitsAreUntouched) {
  // Every level is also a top-level node: 1 + 2 + 4 + 8 + 16 copies of the triangle.
  const BudgetRun run = import_with_budget(doubling_world(4), 1000, 1000);
  EXPECT_EQ(run.triangles, 31);
  for (const std::string& line : run.log) EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
}

}  // namespace
