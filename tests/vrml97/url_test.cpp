// What a url names on this machine: the local file names it may stand for, in the order an
// Inline, an EXTERNPROTO or a texture tries them, and the urls that name no file.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::SceneGraph;
namespace fs = std::filesystem;

TEST(Url, LocalFileNamesInTheOrderTheyAreTried) {
  const struct {
    const char* url;
    std::vector<std::string> names;
    // clang-format off
  } cases[] = {
      {"part.wrl", {"part.wrl"}},
      {"  part.wrl\t", {"part.wrl"}},
      {"my%20part.wrl", {"my%20part.wrl", "my part.wrl"}},
      {"part.wr%6C", {"part.wr%6C", "part.wrl"}},  // an escape at the very end
      {"sub\\part.wrl", {"sub\\part.wrl", "sub/part.wrl"}},
      {"file:part.wrl", {"part.wrl"}},
      {"file:///abs/part.wrl", {"/abs/part.wrl"}},
      {"file://host/abs/part.wrl", {"/abs/part.wrl"}},
      {"FILE:part.wrl#Brick", {"part.wrl"}},
      {"C:/w.wrl", {"C:/w.wrl"}},  // a drive letter, not a scheme
      {"http://example.invalid/part.wrl", {}},
      {"urn:web3d:part", {}},
      {"", {}},
      {"file:", {}},
      // A NUL would end the name where the system reads it: the decoded name is no file.
      {"secret.png%00.jpg", {"secret.png%00.jpg"}},
      {"%00", {"%00"}},
      {"part.wrl%00", {"part.wrl%00"}},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(vrml97::localFileNames(c.url), c.names) << c.url;
}

class UrlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("vrml97_url_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(m_dir / name, std::ios::binary) << text;
    return (m_dir / name).string();
  }
  fs::path m_dir;
};

// "part.wrl%00.wrl" must not open part.wrl, which is there: the Inline gives nothing, the
// EXTERNPROTO stays unresolved.
TEST_F(UrlFiles, AUrlHoldingAnEscapedNulNamesNoFile) {
  write("part.wrl", world("PROTO Part [] { Box {} }\nShape { geometry Box {} }\n"));
  const std::string main = write("main.wrl", world("Inline { url \"part.wrl%00.wrl\" }\n"
                                                   "EXTERNPROTO Part [] \"part.wrl%00.wrl#Part\"\n"
                                                   "Part {}\n"));
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, main));
  ASSERT_EQ(g.rootNodes().size(), 2u);
  EXPECT_TRUE(g.rootNodes()[0]->children().empty());
  EXPECT_TRUE(has_warning(g, "Inline: none of its urls could be loaded ('part.wrl%00.wrl')", 2));
  EXPECT_EQ(g.rootNodes()[1]->typeName(), "Part");
  EXPECT_TRUE(g.rootNodes()[1]->children().empty());
  EXPECT_TRUE(has_warning(g, "EXTERNPROTO 'Part' not found", 3));
  EXPECT_EQ(g.textBytesRead(), fs::file_size(main));
}

// Relative Inline and EXTERNPROTO urls are looked for beside the file that names them, then in
// each folder of the search path in order; an absolute one is only itself.
TEST_F(UrlFiles, InlinesAndExternProtosAreLookedForInTheSearchPath) {
  for (const char* folder : {"here", "first", "second", "second/sub"})
    fs::create_directories(m_dir / folder);
  auto part = [&](const std::string& where, const std::string& def) {
    write(where, world("PROTO P [] { Group {} }\nDEF " + def + " Group {}\n"));
  };
  part("first/only_first.wrl", "First");
  part("here/both.wrl", "Here");
  part("first/both.wrl", "First");
  part("first/two.wrl", "First");
  part("second/two.wrl", "Second");
  part("second/only_second.wrl", "Second");
  part("second/sub/deep.wrl", "Deep");
  // A searched file's own Inline is looked for beside it first.
  write("second/nested.wrl", world("PROTO P [] { Group {} }\nInline { url \"sub/deep.wrl\" }\n"));
  write("first/abs.wrl", world("DEF Abs Group {}\n"));
  const struct {
    std::string url;
    const char* found;  // the DEF name of what the Inline gives ("": nothing)
    // clang-format off
  } cases[] = {
      {"only_first.wrl", "First"},
      {"both.wrl", "Here"},
      {"two.wrl", "First"},
      {"only_second.wrl", "Second"},
      {"file:only_second.wrl", "Second"},
      {"only%5Fsecond.wrl", "Second"},
      {"nested.wrl", "Deep"},
      {"/abs.wrl", ""},
      {"nowhere.wrl", ""},
  };
  // clang-format on
  vrml97::LoadOptions options;
  options.search_path = {(m_dir / "first").string() + "/", (m_dir / "second").string()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string main = write(
        "here/main.wrl",
        world("Inline { url \"" + c.url + "\" }\nEXTERNPROTO P [] \"" + c.url + "#P\"\nP {}\n"));
    SceneGraph g;
    ASSERT_TRUE(loads_file(g, main, options));
    if (*c.found != 0) {
      EXPECT_NE(find_def(g.rootNodes()[0], c.found), nullptr);
    } else {
      EXPECT_TRUE(g.rootNodes()[0]->children().empty());
    }
    // The EXTERNPROTO is resolved where the Inline's file was found: its instance shows the
    // PROTO's Group, else it is an empty node of its own type.
    EXPECT_EQ(g.rootNodes()[1]->typeName(), *c.found != 0 ? "Group" : "P");
    // Without the search path only what lies beside the world is found.
    SceneGraph alone;
    ASSERT_TRUE(loads_file(alone, main));
    EXPECT_EQ(alone.rootNodes()[0]->children().empty(), std::string(c.found) != "Here");
  }
}

}  // namespace
