// The import driver: progress, the report, the no-scene result, parse errors and warnings, the
// search-path retry and the merge setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import_support.h"
#include "importer_access.h"
#include "vrml97/vrml97.h"

namespace {

using Access = sglLoadFile_wrl_test_access;

// Worlds are imported whole, and each result is checked from two sides: the compact outline of the
// host scene and the text of the host log. A test writes a world or names a fixture, gets an
// Imported holding the root, log and file name, and compares exact strings. This helper gives the
// twelve report messages with zero counts, and callers overwrite entries by index. Loader settings
// and the search path are process-wide, so the fixture resets them before and after every test,
// while tests that change the current folder restore it themselves.
std::vector<std::string> empty_report(const std::string& file) {
  return {"-- Statistics for: " + file + " ---\n",
          "   Num S.Tris     : 0\n",
          "   Num S.Quads    : 0\n",
          "   Num S.Polygons : 0\n",
          "   ---------------- \n",
          "   Num Indep Tris : 0\n",
          "   Num Strips     : 0\n",
          "   Num Materials  : 0\n",
          "   Num Textures   : 0\n",
          "   Texture Size MB: 0 (32bpp) 0 (16bpp) \n",
          "    Mipped        : 0 (32bpp) 0 (16bpp) \n",
          "   S3TC Cmp+Mipped: 0\n"};
}

class ImportDriver : public HostSettings {};

// The callback receives only a fraction and a text, with no user pointer, so what it records has
// to live at file scope. The text is copied into a string, so the pointer need not outlive the
// call.
std::vector<std::pair<float, std::string>> g_progress;
void record_progress(float fraction, const char* text) { g_progress.emplace_back(fraction, text); }

TEST_F(ImportDriver, ReportsProgressOnceWithTheFileName) {
  // The vector outlives a test, so entries from an earlier one in the same process would spoil the
  // count.
  g_progress.clear();
  sglModelLoader::SetCallbackProgress(record_progress);
  const Imported result = import_world("Group {}");
  ASSERT_EQ(g_progress.size(), 1u);
  EXPECT_EQ(g_progress[0].first, 0.0f);
  // The world lies in a temporary folder, yet the message carries only the last part of its path.
  EXPECT_EQ(g_progress[0].second, "Loading world.wrl");
}

TEST_F(ImportDriver, SingleShapeHangsUnderTheTopNodeAndIsCounted) {
  const Imported result = import_world(
      "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } "
      "coordIndex [0 1 2 3 -1] } }");
  EXPECT_EQ(outline(result.scene()), "T[E{1}]");
  std::vector<std::string> report = empty_report(result.file);
  // Index 2 is the quad line and index 5 the triangle line: the single four-cornered face counts
  // as one source quad and is cut into two triangles. The whole log is compared, so an extra
  // message fails the test too.
  report[2] = "   Num S.Quads    : 1\n";
  report[5] = "   Num Indep Tris : 2\n";
  EXPECT_EQ(result.log, report);
}

TEST_F(ImportDriver, WorldWithoutSceneGivesReportThenNoSceneMessage) {
  // The second world is empty text: import_world still puts the header line before it, so it
  // parses and merely holds no nodes.
  for (const char* world : {"Viewpoint {} WorldInfo {} DirectionalLight {}", ""}) {
    const Imported result = import_world(world);
    // The root exists even when nothing was imported; callers tell the outcome by its null scene.
    ASSERT_NE(result.root, nullptr);
    EXPECT_EQ(result.scene(), nullptr);
    std::vector<std::string> expected = empty_report(result.file);
    expected.push_back("sglLoadFile_wrl: file contained no scene\n");
    EXPECT_EQ(result.log, expected) << world;
  }
}

TEST_F(ImportDriver, SyntaxErrorNamesFileLineTokenAndLineText) {
  const std::string file = kFixtures + "/syntax_error.wrl";
  const Imported result = import_file(file);
  ASSERT_NE(result.root, nullptr);
  EXPECT_EQ(result.scene(), nullptr);
  // Three messages, the second spanning two lines. As the whole log is compared, this also shows
  // that a failed parse prints no statistics report.
  const std::vector<std::string> expected{
      "sglLoadFile_wrl: Error loading: " + file + "\n",
      "\tLine 4, at or about \"three\"\n\t>>    Transform { translation 1 2 three }\n",
      "\t" + file + ":4: expected 3 numbers\n"};
  EXPECT_EQ(result.log, expected);
}

// A broken inlined world costs only itself: one warning naming it, its line and the reason,
// and the rest of the world is imported.
TEST_F(ImportDriver, ABrokenInlinedWorldIsAWarningAndTheRestIsImported) {
  const std::string main = write_world(
      "#VRML V2.0 utf8\nInline { url \"sub.wrl\" }\nDEF Kept Shape { geometry Box {} }\n",
      "main.wrl");
  // The path is cut after its last slash, so ".../main.wrl" becomes ".../sub.wrl". A second
  // write_world call would make another folder, and the relative url would then find nothing
  // beside the main file.
  const std::string sub = main.substr(0, main.rfind('/') + 1) + "sub.wrl";
  std::ofstream(sub) << "#VRML V2.0 utf8\n\nTransform { scale 1 x 1 }\n";
  const Imported result = import_file(main);
  EXPECT_EQ(outline(result.scene()), "T[T[E:Kept{1}]]");
  const std::vector<std::string> expected{
      "sglLoadFile_wrl: Warning: " + main + ", line 2: Inline '" + sub +
      "' is broken (line 3: expected 3 numbers, at or about \"x\"): skipped\n"};
  EXPECT_EQ(messages_without_report(result.log), expected);
}

// An Inline is looked for beside the file that names it, then in the host's data search path.
TEST_F(ImportDriver, InlinedWorldsAreLookedForInTheSearchPathToo) {
  sglDataLoader::setDataSearchPath(kFixtures + "/search");
  const std::string main =
      write_world("#VRML V2.0 utf8\nInline { url \"search_path_world.wrl\" }\n", "main.wrl");
  const Imported found = import_file(main);
  EXPECT_EQ(outline(found.scene()), "T[G:Found[E:Found{0}]]");
  EXPECT_EQ(messages_without_report(found.log), std::vector<std::string>{});
  // Importing the same file again without the search path shows that the first scene came from
  // there and not from beside the main file.
  sglDataLoader::clearDataSearchPath();
  const Imported missing = import_file(main);
  EXPECT_EQ(missing.scene(), nullptr);
}

TEST_F(ImportDriver, MissingFileIsAnErrorWithNullScene) {
  const Imported result = import_file("no/such/folder/missing.wrl");
  ASSERT_NE(result.root, nullptr);
  EXPECT_EQ(result.scene(), nullptr);
  ASSERT_EQ(result.log.size(), 3u);
  EXPECT_EQ(result.log[0], "sglLoadFile_wrl: Error loading: no/such/folder/missing.wrl\n");
  // Only the start is compared: no line number or token is fixed for a file that could not be
  // opened.
  EXPECT_EQ(result.log[1].rfind("\tLine ", 0), 0u) << result.log[1];
  EXPECT_EQ(result.log[2],
            "\tno/such/folder/missing.wrl: cannot open file: No such file or directory\n");
}

TEST_F(ImportDriver, RelativeNameIsRetriedThroughTheSearchPath) {
  sglDataLoader::setDataSearchPath(kFixtures + "/search");
  const Imported result = import_file("search_path_world.wrl");
  EXPECT_EQ(outline(result.scene()), "T[G:Found[E:Found{0}]]");
  EXPECT_EQ(messages_without_report(result.log), std::vector<std::string>{});

  // Textures are then looked for beside the file that was found.
  sglLoadFile_wrl importer;
  // The importer is driven directly here because loadModelWRL hands back only the root, and the
  // folder it settled on is read from the importer itself.
  std::unique_ptr<CPelDBRoot> root(importer.loadFile("search_path_world.wrl", 0));
  EXPECT_EQ(Access::path(importer), kFixtures + "/search/");
}

// A world that is where it is named and fails is not looked for again: its own error is
// reported, never a same-named world of the search path imported instead.
TEST_F(ImportDriver, AWorldThatIsThereAndFailsIsNotRetried) {
  sglDataLoader::setDataSearchPath(kFixtures + "/search");
  // It bears the name of a good world in the search folder, so a wrong retry would give a scene
  // and fail the test.
  const std::string broken =
      write_world("#VRML V2.0 utf8\nTransform { translation 1 2 oops }\n", "search_path_world.wrl");
  const std::string folder = broken.substr(0, broken.rfind('/'));
  const std::filesystem::path before = std::filesystem::current_path();
  // A bare file name is resolved against the current folder, so this makes the broken world the
  // one found first.
  std::filesystem::current_path(folder);
  const Imported result = import_file("search_path_world.wrl");
  // Restored before the assertions, since a failing ASSERT returns at once and would leave later
  // tests in the wrong folder.
  std::filesystem::current_path(before);
  EXPECT_EQ(result.scene(), nullptr);
  ASSERT_FALSE(result.log.empty());
  EXPECT_EQ(result.log[0], "sglLoadFile_wrl: Error loading: search_path_world.wrl\n");
  // The messages are joined so that the check does not depend on which of them carries the source
  // line.
  std::string all;
  for (const std::string& line : result.log) all += line;
  EXPECT_NE(all.find("\t>>Transform { translation 1 2 oops }\n"), std::string::npos) << all;
}

TEST_F(ImportDriver, FailedRetryKeepsTheCallersFolder) {
  sglDataLoader::setDataSearchPath(kFixtures + "/search");
  // Holds the log sink while the load fails, and is declared first so that it outlasts the
  // importer and the root.
  LogCapture quiet;
  sglLoadFile_wrl importer;
  std::unique_ptr<CPelDBRoot> root(importer.loadFile("elsewhere/missing.wrl", 0));
  EXPECT_EQ(root->GetSglRoot(), nullptr);
  // After both attempts fail, the folder is the one in the name as given, not the search folder
  // tried last.
  EXPECT_EQ(Access::path(importer), "elsewhere/");
}

// Confined, a world named outside the confined folders is not looked at where it is named: it
// is looked for in the search path as a missing one is, whether a file of that name lies
// outside or not.
TEST_F(ImportDriver, AConfinedImportLooksAtNoWorldNamedOutside) {
  // Both worlds share this body and differ only in their DEF name, so the outline shows which file
  // was read.
  const std::string shape = " Transform { children Shape { geometry Box {} } }\n";
  const std::filesystem::path inside =
      std::filesystem::path(write_world("#VRML V2.0 utf8\nDEF Inside" + shape, "x.wrl"))
          .parent_path();
  const std::string outside_world = write_world("#VRML V2.0 utf8\nDEF Outside" + shape, "x.wrl");
  const std::filesystem::path outside = std::filesystem::path(outside_world).parent_path();
  const std::filesystem::path before = std::filesystem::current_path();
  // The order matters: the pass with the outside world has to come first, because the second pass
  // deletes that file for good.
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there ? "a world of that name outside" : "none outside");
    if (!there) std::filesystem::remove(outside_world);
    sglDataLoader::setDataSearchPath(inside.string());
    sglModelLoader::SetIOConfinedFolders({inside.string()});
    // From here the bare name "x.wrl" means the outside file, which lies in no confined folder;
    // the inside one can be reached only through the search path.
    std::filesystem::current_path(outside);
    const Imported imported = import_file("x.wrl");
    std::filesystem::current_path(before);
    EXPECT_EQ(outline(imported.scene()), "T:Inside[T:Inside[T[E:Inside{1}]]]");
    EXPECT_EQ(messages_without_report(imported.log), std::vector<std::string>{});
  }
}

TEST_F(ImportDriver, MergeSettingHandsTheFactorisedGraphOver) {
  const std::string world =
      "Group { children Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 "
      "0, 0 1 0] } coordIndex [0 1 2] } } }";
  // The unmerged outline is the baseline: its inner G is what disappears once the merge setting is
  // on.
  EXPECT_EQ(outline(import_world(world).scene()), "T[G[E{1}]]");
  sglModelLoader::SetIOMergeFileInOneActor(true);
  const Imported merged = import_world(world);
  EXPECT_EQ(outline(merged.scene()), "T[E{1}]");
  EXPECT_NE(dynamic_cast<sglTransform<float>*>(merged.scene()), nullptr);
  // A null scene goes through the optimiser too.
  const Imported empty = import_world("WorldInfo {}");
  ASSERT_NE(empty.root, nullptr);
  EXPECT_EQ(empty.scene(), nullptr);
}

TEST_F(ImportDriver, ParserWarningsGoToTheLogOneMessageEach) {
  const std::string file = kFixtures + "/unknown_node.wrl";
  // The same file is parsed directly to learn the warnings, so the test fixes how the importer
  // wraps and orders them without repeating the parser's wording.
  vrml97::SceneGraph direct;
  ASSERT_TRUE(direct.load(file));
  // Without this check, two empty lists would compare equal and the test would prove nothing.
  ASSERT_FALSE(direct.warnings().empty());
  std::vector<std::string> expected;
  for (const vrml97::Warning& w : direct.warnings())
    expected.push_back("sglLoadFile_wrl: Warning: " + w.file + ", line " + std::to_string(w.line) +
                       ": " + w.message + "\n");
  EXPECT_EQ(direct.warnings()[0].line, 3);

  const Imported result = import_file(file);
  EXPECT_EQ(messages_without_report(result.log), expected);
  EXPECT_EQ(outline(result.scene()), "T[G[E{0}]]");
}

}  // namespace
