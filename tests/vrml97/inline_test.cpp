// Inline: local files relative to the including file, url fallbacks, cycles, errors inside.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "loader.h"
#include "numbered_name.h"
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

// A broken inlined world is like a missing one: one warning at the Inline naming the file, the
// line where its reading stopped and why; that Inline gives nothing, the rest of the world loads.
TEST(Inline, ABrokenInlinedWorldIsAWarningAndTheRestLoads) {
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, fixture("inline/bad_main.wrl")));
  ASSERT_EQ(g.rootNodes().size(), 1u);
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 1u);
  EXPECT_TRUE(g.rootNodes()[0]->children()[0]->children().empty());
  ASSERT_EQ(g.warnings().size(), 1u);
  const vrml97::Warning& w = g.warnings()[0];
  EXPECT_EQ(w.file, fixture("inline/bad_main.wrl"));
  EXPECT_EQ(w.line, 2);
  EXPECT_EQ(w.message, "Inline '" + fixture("inline/parts/broken.wrl") +
                           "' is broken (line 3: expected 3 numbers, at or about \"}\"): skipped");
}

class BrokenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("vrml97_broken_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
    write(
        "broken.wrl",
        world(
            "PROTO P [] { Box {} }\nGroup {\n  children [ Shape { geometry USE Nothing } ]\n}\n"));
    write("good.wrl", world("PROTO P [] { Cone {} }\nDEF Good Shape { geometry Sphere {} }\n"));
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / name, std::ios::binary) << text;
    return (m_dir / name).string();
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string broken_warning(const std::string& what) const {
    return what + " '" + path("broken.wrl") +
           "' is broken (line 4: USE of undefined name 'Nothing', at or about \"Nothing\"): "
           "skipped";
  }
  std::filesystem::path m_dir;
};

// Each way a broken file is reached: its one warning at the node that names it, nothing from it,
// and what else the world holds.
TEST_F(BrokenFiles, EachUseOfABrokenFileCostsOnlyItself) {
  const struct {
    const char* what;
    std::string text;
    std::vector<int> warned_lines;  // where the broken file's warning is given
    std::vector<std::string> other_warnings;
    const char* first_child;        // the DEF name the first root's first child has ("": no child)
    std::vector<std::string> read;  // the files read besides main.wrl, each once
    // clang-format off
  } cases[] = {
      {"an Inline", "Inline { url \"broken.wrl\" }\nGroup {}\n", {2}, {}, "", {"broken.wrl"}},
      {"the next url", "Inline { url [ \"broken.wrl\" \"good.wrl\" ] }\n", {2}, {}, "Good",
       {"broken.wrl", "good.wrl"}},
      {"two Inlines of it", "Inline { url \"broken.wrl\" }\nInline { url \"broken.wrl\" }\n", {2, 3}, {}, "",
       {"broken.wrl"}},
      {"an EXTERNPROTO", "EXTERNPROTO P [] \"broken.wrl#P\"\nP {}\n", {2},
       {"EXTERNPROTO 'P' not found: its instances stay empty"}, "", {"broken.wrl"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SceneGraph g;
    ASSERT_TRUE(loads_file(g, write("main.wrl", world(c.text))));
    std::vector<int> warned;
    std::vector<std::string> others;
    const std::string what = c.text.rfind("EXTERNPROTO", 0) == 0 ? "EXTERNPROTO" : "Inline";
    for (const vrml97::Warning& w : g.warnings()) {
      if (w.message == broken_warning(what)) {
        EXPECT_EQ(w.file, path("main.wrl"));
        warned.push_back(w.line);
      } else {
        others.push_back(w.message);
      }
    }
    EXPECT_EQ(warned, c.warned_lines);
    EXPECT_EQ(others, c.other_warnings);
    ASSERT_FALSE(g.rootNodes().empty());
    const auto kids = g.rootNodes()[0]->children();
    EXPECT_EQ(kids.empty() ? "" : kids[0]->defName(), c.first_child);
    uint64_t bytes = std::filesystem::file_size(path("main.wrl"));
    for (const std::string& f : c.read) bytes += std::filesystem::file_size(path(f));
    EXPECT_EQ(g.textBytesRead(), bytes);
  }
}

// A broken file inside an inlined one: the warning is the inlined file's, and the rest of both
// worlds loads.
TEST_F(BrokenFiles, ABrokenFileInsideAnInlinedOne) {
  write("middle.wrl", world("DEF Kept Group {}\nInline { url \"broken.wrl\" }\n"));
  SceneGraph g;
  ASSERT_TRUE(loads_file(
      g, write("main.wrl", world("Inline { url \"middle.wrl\" }\nDEF After Group {}\n"))));
  ASSERT_EQ(g.rootNodes().size(), 2u);
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 2u);
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->defName(), "Kept");
  EXPECT_EQ(g.rootNodes()[1]->defName(), "After");
  ASSERT_EQ(g.warnings().size(), 1u);
  EXPECT_EQ(g.warnings()[0].file, path("middle.wrl"));
  EXPECT_EQ(g.warnings()[0].line, 3);
  EXPECT_EQ(g.warnings()[0].message, broken_warning("Inline"));
}

// Files inlined in inlined files: as many as the reader keeps open at once (the world among
// them) are read; the next is skipped with a warning at the Inline that names it.
TEST(Inline, FilesNestedPastTheOpenLimitAreSkipped) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / numbered("vrml97_nested_files_", ::getpid());
  std::filesystem::create_directories(dir);
  const int open_at_most = vrml97::detail::Loader::kMaxFileNesting;
  const auto name = [](int k) { return numbered("f", k, ".wrl"); };
  for (int k = 1; k <= open_at_most + 1; ++k)
    std::ofstream(dir / name(k)) << world(numbered("DEF F", k) + " Group {}\nInline { url \"" +
                                          name(k + 1) + "\" }\n");
  std::ofstream(dir / "main.wrl") << world("Inline { url \"" + name(1) + "\" }\n");
  SceneGraph g;
  const bool loaded = loads_file(g, (dir / "main.wrl").string());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(loaded);
  EXPECT_NE(find_def(g, numbered("F", open_at_most - 1)), nullptr);
  EXPECT_EQ(find_def(g, numbered("F", open_at_most)), nullptr);
  int too_deep = 0;
  for (const vrml97::Warning& w : g.warnings()) {
    if (w.message.find("files nested too deeply: skipped") == std::string::npos) continue;
    ++too_deep;
    EXPECT_EQ(w.file, (dir / name(open_at_most - 1)).string());
    EXPECT_EQ(w.line, 3);
  }
  EXPECT_EQ(too_deep, 1);
}

TEST(Inline, AbsolutePathsAndFileUrls) {
  std::string box = fixture("inline/parts/box.wrl");
  char* real = ::realpath(box.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string abs(real);
  std::free(real);
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Inline { url \"" + abs + "\" }\nInline { url \"file://" + abs +
                             "\" }\n"
                             "Inline { url \"file:" +
                             abs + "\" }\n")));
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
  ASSERT_TRUE(
      loads(g, world("Inline { url \"parts/box.wrl\" }"), fixture("inline/from_memory.wrl")));
  EXPECT_EQ(g.rootNodes()[0]->children().size(), 1u);
}

TEST(Inline, InsideAProtoBodyResolvesPerInstance) {
  SceneGraph g;
  ASSERT_TRUE(loads(
      g,
      world("PROTO Part [ field MFString where [] ] { Inline { url IS where } }\n"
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
