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
  } cases[] = {
      {"part.wrl", {"part.wrl"}},
      {"  part.wrl\t", {"part.wrl"}},
      {"my%20part.wrl", {"my%20part.wrl", "my part.wrl"}},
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
  for (const auto& c : cases) EXPECT_EQ(vrml97::localFileNames(c.url), c.names) << c.url;
}

class UrlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vrml97_url_" + std::to_string(::getpid()) + "_" +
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

}  // namespace
