// A confined load opens the world and the files its Inlines and EXTERNPROTOs name only below
// the confined folders or the search path, links resolved; anything else is one warning, gives
// nothing, and is never opened.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::LoadOptions;
using vrml97::SceneGraph;
namespace fs = std::filesystem;

class Confined : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("vrml97_confine_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* d : {"in/sub", "out", "lib"}) fs::create_directories(m_root / d);
    write("out/secret.wrl", world("PROTO P [] { Group {} }\nDEF Secret Group {}\n"));
    write("in/sub/part.wrl", world("PROTO P [] { Group {} }\nDEF Part Group {}\n"));
    write("lib/libpart.wrl", world("DEF LibPart Group {}\n"));
    write("in/chain1.wrl", world("DEF Chain1 Group {}\nInline { url \"sub/chain2.wrl\" }\n"));
    write("in/sub/chain2.wrl",
          world("DEF Chain2 Group {}\nInline { url \"../../out/secret.wrl\" }\n"));
    fs::create_symlink("../out/secret.wrl", m_root / "in/link_out.wrl");
    fs::create_symlink("sub/part.wrl", m_root / "in/link_in.wrl");
    fs::create_symlink("../out", m_root / "in/dirlink");
  }
  void TearDown() override { fs::remove_all(m_root); }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(m_root / name, std::ios::binary) << text;
    return path(name);
  }
  std::string path(const std::string& name) const { return (m_root / name).string(); }
  LoadOptions confined() const {
    LoadOptions o;
    o.confine = {path("in")};
    o.search_path = {path("lib")};
    return o;
  }
  fs::path m_root;
};

TEST_F(Confined, InlinesOutsideAreRefusedInsideAreRead) {
  const struct {
    std::string url;
    const char* found;  // the DEF name the Inline gives; null: refused as outside
    // clang-format off
  } cases[] = {
      {"sub/part.wrl", "Part"},
      {"sub/../sub/part.wrl", "Part"},
      {"link_in.wrl", "Part"},  // a link that stays inside
      {"libpart.wrl", "LibPart"},  // found in the search path
      {"../lib/libpart.wrl", "LibPart"},
      {path("out/secret.wrl"), nullptr},
      {"../out/secret.wrl", nullptr},
      {"file:../out/secret.wrl", nullptr},
      {"file://" + path("out/secret.wrl"), nullptr},
      {"%2E%2E/out/secret.wrl", nullptr},
      {"..%2Fout%2Fsecret.wrl", nullptr},
      {"sub/%2E%2E%2F%2E%2E/out/secret.wrl", nullptr},
      {"link_out.wrl", nullptr},
      {"dirlink/secret.wrl", nullptr},
      // Outside by its text: refused without being looked at, though it is not there.
      {"../out/missing.wrl", nullptr},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string main = write("in/main.wrl", world("Inline { url \"" + c.url + "\" }\n"));
    SceneGraph g;
    ASSERT_TRUE(loads_file(g, main, confined()));
    const auto kids = g.rootNodes()[0]->children();
    if (c.found != nullptr) {
      ASSERT_EQ(kids.size(), 1u);
      EXPECT_EQ(kids[0]->defName(), c.found);
      EXPECT_TRUE(g.warnings().empty());
    } else {
      EXPECT_TRUE(kids.empty());
      ASSERT_EQ(g.warnings().size(), 1u);
      const std::string& message = g.warnings()[0].message;
      EXPECT_EQ(message.rfind("Inline '", 0), 0u) << message;
      EXPECT_NE(message.find("' is outside the confined folder: skipped"), std::string::npos)
          << message;
      EXPECT_EQ(g.warnings()[0].line, 2);
      EXPECT_EQ(g.textBytesRead(), fs::file_size(main));
    }
    // Not confined, the same url is read wherever it leads.
    SceneGraph free;
    ASSERT_TRUE(loads_file(free, main, [&] {
      LoadOptions o;
      o.search_path = {path("lib")};
      return o;
    }()));
    EXPECT_EQ(free.rootNodes()[0]->children().empty(), c.url == "../out/missing.wrl");
  }
}

// A chain of Inlines that leaves the folder on its second step: the first two files are read,
// the step out is refused in the file that takes it.
TEST_F(Confined, AnInlineChainThatLeavesTheFolderStopsAtTheStepOut) {
  SceneGraph g;
  ASSERT_TRUE(
      loads_file(g, write("in/main.wrl", world("Inline { url \"chain1.wrl\" }\n")), confined()));
  EXPECT_NE(find_def(g, "Chain1"), nullptr);
  EXPECT_NE(find_def(g, "Chain2"), nullptr);
  EXPECT_EQ(find_def(g, "Secret"), nullptr);
  ASSERT_EQ(g.warnings().size(), 1u);
  EXPECT_EQ(g.warnings()[0].file, path("in/sub/chain2.wrl"));
  EXPECT_EQ(g.warnings()[0].message,
            "Inline '" + path("in/sub/") +
                "../../out/secret.wrl' is outside the confined folder: skipped");
}

TEST_F(Confined, AnExternProtoOutsideIsUnresolved) {
  const std::string main =
      write("in/main.wrl", world("EXTERNPROTO P [] [ \"../out/secret.wrl#P\" \"sub/part.wrl#P\" ]\n"
                                 "EXTERNPROTO Q [] \"link_out.wrl#P\"\nP {}\nQ {}\n"));
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, main, confined()));
  // The first url refused, the next one read.
  EXPECT_EQ(g.rootNodes()[0]->typeName(), "Group");
  EXPECT_EQ(g.rootNodes()[1]->typeName(), "Q");
  std::vector<std::string> messages;
  for (const vrml97::Warning& w : g.warnings()) messages.push_back(w.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "EXTERNPROTO '" + path("in/") +
                              "../out/secret.wrl' is outside the confined folder: skipped",
                          "EXTERNPROTO '" + path("in/") +
                              "link_out.wrl' is outside the confined folder: skipped",
                          "EXTERNPROTO 'Q' not found: its instances stay empty"}));
}

// The world itself: refused when it lies outside (a link counts where it leads), read when it
// lies inside or in the search path.
TEST_F(Confined, TheWorldItselfMustLieInside) {
  const struct {
    std::string file;
    const char* message;  // null: it loads
    // clang-format off
  } cases[] = {
      {path("in/chain1.wrl"), nullptr},
      {path("lib/libpart.wrl"), nullptr},
      {path("out/secret.wrl"), "outside the confined folder"},
      {path("in/link_out.wrl"), "outside the confined folder"},
      {path("in/../out/secret.wrl"), "outside the confined folder"},
      {path("in/missing.wrl"), "cannot open file: No such file or directory"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SceneGraph g;
    const vrml97::LoadResult r = g.load(c.file, confined());
    if (c.message == nullptr) {
      EXPECT_TRUE(r) << r;
    } else {
      EXPECT_EQ(r.status, vrml97::LoadStatus::io_error);
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(r.file, c.file);
      EXPECT_EQ(g.textBytesRead(), 0u);
    }
  }
}

// What a reader of the world opens itself (its textures) gets the same verdict.
TEST_F(Confined, APathsVerdictForReadersOfTheWorld) {
  using Verdict = vrml97::ConfinedPath::Verdict;
  // clang-format off
  const std::pair<std::string, Verdict> cases[] = {
      {path("in/sub/part.wrl"), Verdict::inside},
      {path("in/link_in.wrl"), Verdict::inside},
      {path("lib/libpart.wrl"), Verdict::inside},
      {path("out/secret.wrl"), Verdict::outside},
      {path("in/link_out.wrl"), Verdict::outside},
      {path("in/nothing.png"), Verdict::missing},
      {path("out/nothing.png"), Verdict::outside},
  };
  // clang-format on
  for (const auto& [file, verdict] : cases) {
    const vrml97::ConfinedPath c = vrml97::confinedPath(file, confined());
    EXPECT_EQ(c.verdict, verdict) << file;
    EXPECT_EQ(c.resolved.empty(), verdict != Verdict::inside) << file;
  }
  EXPECT_EQ(vrml97::confinedPath(path("in/link_in.wrl"), confined()).resolved,
            fs::canonical(path("in/sub/part.wrl")).string());
  // A confined folder named through a link holds what lies below it by either name.
  fs::create_symlink("in", m_root / "in_link");
  LoadOptions through_link;
  through_link.confine = {path("in_link")};
  // clang-format off
  const std::pair<std::string, Verdict> linked[] = {
      {path("in_link/sub/part.wrl"), Verdict::inside},
      {path("in/sub/part.wrl"), Verdict::inside},
      {path("in_link/../out/secret.wrl"), Verdict::outside},
      {path("in_link/link_out.wrl"), Verdict::outside},
  };
  // clang-format on
  for (const auto& [file, verdict] : linked)
    EXPECT_EQ(vrml97::confinedPath(file, through_link).verdict, verdict) << file;
  // Not confined: every path is inside, as it is.
  const vrml97::ConfinedPath open = vrml97::confinedPath(path("out/secret.wrl"), LoadOptions());
  EXPECT_EQ(open.verdict, Verdict::inside);
  EXPECT_EQ(open.resolved, path("out/secret.wrl"));
}

}  // namespace
