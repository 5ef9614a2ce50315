// What pelvrml learns of an imported world beside the host scene graph: the first Background's
// colours, read with pelvrml's own parser kit, never through the module's nodes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "process_runner.h"
#include "world_record.h"

namespace {

class WorldRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = test_process::temp_dir();
    ASSERT_FALSE(m_dir.empty());
    write("sky.wrl", "Background { skyColor [ 0 1 0 ] }");
  }
  void TearDown() override {
    for (const char* f : {"/sky.wrl", "/world.wrl"}) std::remove((m_dir + f).c_str());
    rmdir(m_dir.c_str());
  }

  std::string write(const std::string& name, const std::string& body) {
    const std::string file = m_dir + "/" + name;
    std::ofstream(file, std::ios::binary) << "#VRML V2.0 utf8\n" << body;
    return file;
  }

  std::string m_dir;
};

TEST_F(WorldRecordTest, TheFirstBackgroundInTheImportersOrderGivesTheColours) {
  struct Case {
    const char* world;
    bool background_event;  // whether the import reported parsing a Background
    bool has_background;
    float top[3];
    float foot[3];
    // clang-format off
  } cases[] = {
      {"Background { skyColor [ 0.1 0.2 0.3, 0.4 0.5 0.6, 0.7 0.8 0.9 ] skyAngle [ 1, 2 ] }"
       " Background { skyColor [ 1 1 1 ] }",
       true, true, {0.1f, 0.2f, 0.3f}, {0.7f, 0.8f, 0.9f}},
      // Depth first: the one inside the first Transform comes before the top-level one.
      {"Transform { children [ Shape { } Group { children Background { skyColor [ 0 0 1 ] } } ] }"
       " Background { skyColor [ 1 0 0 ] }",
       true, true, {0, 0, 1}, {0, 0, 1}},
      // An inlined world is walked where the Inline stands; a shared node only once.
      {"DEF G Group { } USE G Inline { url \"sky.wrl\" } Background { skyColor [ 1 0 0 ] }",
       true, true, {0, 1, 0}, {0, 1, 0}},
      {"Background { }", true, true, {0, 0, 0}, {0, 0, 0}},  // the default sky is black
      {"Background { skyColor [ ] }", true, false, {0, 0, 0}, {0, 0, 0}},
      // Read only when the import met one (it may have stopped before).
      {"Background { skyColor [ 1 1 1 ] }", false, false, {0, 0, 0}, {0, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    WorldRecorder recorder(write("world.wrl", c.world));
    std::string shape_event = "onParse:Shape", background_event = "onParse:Background";
    // The nodes the module passes are its own: the recorder never looks at them.
    EXPECT_TRUE(WorldRecorder::on_node(nullptr, nullptr, shape_event, &recorder));
    if (c.background_event) {
      EXPECT_TRUE(WorldRecorder::on_node(nullptr, nullptr, background_event, &recorder));
    }
    const WorldRecord& r = recorder.record();
    EXPECT_EQ(r.has_background, c.has_background) << c.world;
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(r.sky_top[i], c.top[i]) << c.world;
      EXPECT_FLOAT_EQ(r.sky_foot[i], c.foot[i]) << c.world;
    }
  }
}

}  // namespace
