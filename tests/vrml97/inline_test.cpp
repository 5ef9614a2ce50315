// Inline: local files relative to the including file, url fallbacks, cycles, errors inside.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::Node;
using vrml97::SceneGraph;

TEST(Inline, UrlsResolveFallBackAndCyclesStop) {
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, fixture("inline/main.wrl")));
  auto r = g.rootNodes();
  ASSERT_EQ(r.size(), 7u);
  auto only_child = [](Node* n) { return n->children().size() == 1 ? n->children()[0] : nullptr; };
  // I1: the world's roots; DEF names inside stay in that file.
  Node* box_shape = only_child(r[0]);
  ASSERT_NE(box_shape, nullptr);
  EXPECT_EQ(box_shape->defName(), "Inner");
  EXPECT_EQ(floats(box_shape->firstChildOfType("Box"), "size"), (std::vector<float>{1, 2, 3}));
  EXPECT_NE(box_shape->sourceFile().find("parts/box.wrl"), std::string::npos);
  // I2: a missing file, then a remote url skipped, then a file: url; the same file once read.
  EXPECT_EQ(only_child(r[1]), box_shape);
  EXPECT_TRUE(has_warning(g, "'https://example.invalid/x.wrl' skipped", 3));
  // I3: no header, read anyway.
  ASSERT_NE(only_child(r[2]), nullptr);
  EXPECT_FLOAT_EQ(only_child(r[2])->firstChildOfType("Sphere")->getFloat("radius"), 4);
  EXPECT_TRUE(has_warning(g, "no '#VRML V2.0 utf8' header", 1));
  // I4: a -> b -> a: b's Inline is left empty.
  Node* a_inline = only_child(r[3]);
  ASSERT_NE(a_inline, nullptr);
  Node* b_inline = only_child(a_inline);
  ASSERT_NE(b_inline, nullptr);
  EXPECT_EQ(b_inline->typeName(), "Inline");
  EXPECT_TRUE(b_inline->children().empty());
  EXPECT_TRUE(has_warning(g, "(a cycle)"));
  // I5: nothing loads.
  EXPECT_TRUE(r[4]->children().empty());
  EXPECT_TRUE(has_warning(g, "none of its urls could be loaded ('none1.wrl', 'none2.wrl')", 6));
  // I6: an Inline in parts/ resolves against parts/.
  Node* nested = only_child(r[5]);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(only_child(nested), box_shape);
  // I7: a VRML 1.0 file is skipped, the next url taken.
  EXPECT_EQ(only_child(r[6]), box_shape);
  EXPECT_TRUE(has_warning(g, "is not a VRML97 world (VRML 1.0 is not supported): skipped", 8));
}

TEST(Inline, SyntaxErrorInsideIsReportedWithThatFile) {
  SceneGraph g;
  const vrml97::LoadResult r = g.load(fixture("inline/bad_main.wrl"));
  EXPECT_FALSE(r);
  EXPECT_NE(r.file.find("parts/broken.wrl"), std::string::npos) << r.file;
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.token, "}");
  EXPECT_EQ(r.line_text, "  geometry Box { size 1 2 }");
}

TEST(Inline, AbsolutePathsAndFileUrls) {
  std::string box = fixture("inline/parts/box.wrl");
  char* real = ::realpath(box.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string abs(real);
  std::free(real);
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Inline { url \"" + abs + "\" }\nInline { url \"file://" + abs + "\" }\n"
                             "Inline { url \"file:" + abs + "\" }\n")));
  for (Node* n : g.rootNodes()) {
    ASSERT_EQ(n->children().size(), 1u);
    EXPECT_EQ(n->children()[0]->defName(), "Inner");
  }
}

// "C:/w.wrl" is a Windows path, not a url of scheme "c": here it names the folder "C:".
TEST(Inline, ADriveLetterIsAPathNotAScheme) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("vrml97_drive_" + std::to_string(::getpid()));
  fs::create_directories(dir / "C:");
  std::ofstream(dir / "C:" / "w.wrl") << world("DEF W Shape { geometry Cone {} }\n");
  std::ofstream(dir / "main.wrl") << world("Inline { url \"C:/w.wrl\" }\n");
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, (dir / "main.wrl").string()));
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 1u);
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->defName(), "W");
  EXPECT_TRUE(g.warnings().empty());
  fs::remove_all(dir);
}

TEST(Inline, TextReadCountsTheInlinedWorlds) {
  const std::string box = fixture("inline/parts/box.wrl");
  const std::string text = world("Inline { url \"" + box + "\" }\n");
  SceneGraph alone, with_inline;
  ASSERT_TRUE(loads_file(alone, box));
  ASSERT_TRUE(loads(with_inline, text));
  EXPECT_GT(alone.textBytesRead(), 0u);
  EXPECT_EQ(with_inline.textBytesRead(), text.size() + alone.textBytesRead());
}

TEST(Inline, RelativeUrlsOfAWorldInMemoryUseItsNamesFolder) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Inline { url \"parts/box.wrl\" }"), fixture("inline/from_memory.wrl")));
  EXPECT_EQ(g.rootNodes()[0]->children().size(), 1u);
}

TEST(Inline, InsideAProtoBodyResolvesPerInstance) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("PROTO Part [ field MFString where [] ] { Inline { url IS where } }\n"
                             "Part { where \"parts/box.wrl\" }\nPart { where \"parts/noheader.wrl\" }\nPart {}\n"),
                    fixture("inline/protos.wrl")));
  auto r = g.rootNodes();
  ASSERT_EQ(r[0]->children().size(), 1u);
  EXPECT_EQ(r[0]->children()[0]->defName(), "Inner");
  ASSERT_EQ(r[1]->children().size(), 1u);
  EXPECT_NE(r[1]->children()[0]->firstChildOfType("Sphere"), nullptr);
  EXPECT_TRUE(r[2]->children().empty());
}

}  // namespace
