// What pelvrml's node callback learns from the import's events: the image file behind each
// texture of a new geode's drawables, and the first Background's colours.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "host_scene_builders.h"
#include "process_runner.h"
#include "vrml97/vrml97.h"
#include "world_record.h"

namespace {

using namespace test_scenes;

class WorldRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = test_process::temp_dir();
    ASSERT_FALSE(m_dir.empty());
    // A PNG signature is all the recorder looks at; "notes.png" is not an image.
    std::ofstream(m_dir + "/wood.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    std::ofstream(m_dir + "/notes.png", std::ios::binary) << "just text";
  }
  void TearDown() override {
    for (const char* f : {"/wood.png", "/notes.png", "/world.wrl"}) std::remove((m_dir + f).c_str());
    rmdir(m_dir.c_str());
  }

  // The first top-level node of a world written beside the images.
  const vrml97::Node* load(vrml97::SceneGraph& g, const std::string& text) {
    const std::string file = m_dir + "/world.wrl";
    std::ofstream(file, std::ios::binary) << "#VRML V2.0 utf8\n" << text;
    EXPECT_TRUE(g.load(file)) << g.errorMessage();
    return g.rootNodes().empty() ? nullptr : g.rootNodes()[0];
  }

  std::string m_dir;
};

TEST_F(WorldRecordTest, TextureOfTheShapesNewDrawableIsTracedToItsFile) {
  vrml97::SceneGraph g;
  const vrml97::Node* shape = load(g, "Shape { appearance Appearance { texture ImageTexture {"
                                      " url [ \"missing.png\", \"notes.png\", \"wood.png\" ] } } }");
  ASSERT_NE(shape, nullptr);
  WorldRecorder recorder(m_dir + "/world.wrl");
  sglTexture2D* earlier = texture(1, 1, 0x1907, {1, 2, 3});
  sglTexture2D* wood = texture(1, 1, 0x1907, {4, 5, 6});
  sglRef<sglGeode> geode_ref(geode({quad(0, 0, 1, 1, 0, {earlier})}));
  std::string event = "onCreate:sglGeode";
  // The geode's first drawable came with an earlier Shape without an image.
  vrml97::SceneGraph plain;
  const vrml97::Node* untextured = load(plain, "Shape { }");
  EXPECT_TRUE(WorldRecorder::on_node(geode_ref.get(), const_cast<vrml97::Node*>(untextured), event, &recorder));
  geode_ref->addGeometry(quad(0, 0, 1, 1, 0, {new sglLighting(true), wood}));
  EXPECT_TRUE(WorldRecorder::on_node(geode_ref.get(), const_cast<vrml97::Node*>(shape), event, &recorder));
  const auto& files = recorder.record().texture_files;
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files.count(wood), 1u);
  EXPECT_EQ(files.at(wood), m_dir + "/wood.png");  // the first url that is an image file
}

TEST_F(WorldRecordTest, FirstBackgroundGivesTheColours) {
  vrml97::SceneGraph g;
  const vrml97::Node* bg = load(g, "Background { skyColor [ 0.1 0.2 0.3, 0.4 0.5 0.6, 0.7 0.8 0.9 ] skyAngle [ 1, 2 ] }");
  vrml97::SceneGraph g2;
  const vrml97::Node* later = load(g2, "Background { skyColor [ 1 1 1 ] }");
  WorldRecorder recorder(m_dir + "/world.wrl");
  std::string event = "onParse:Background";
  EXPECT_TRUE(WorldRecorder::on_node(nullptr, const_cast<vrml97::Node*>(bg), event, &recorder));
  EXPECT_TRUE(WorldRecorder::on_node(nullptr, const_cast<vrml97::Node*>(later), event, &recorder));
  const WorldRecord& r = recorder.record();
  ASSERT_TRUE(r.has_background);
  EXPECT_FLOAT_EQ(r.sky_top[0], 0.1f);
  EXPECT_FLOAT_EQ(r.sky_top[2], 0.3f);
  EXPECT_FLOAT_EQ(r.sky_foot[0], 0.7f);
  EXPECT_FLOAT_EQ(r.sky_foot[2], 0.9f);
}

}  // namespace
