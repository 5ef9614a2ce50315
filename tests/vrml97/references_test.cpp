// How often a node is listed (roots, children, each USE), and arrays freed on request.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::SceneGraph;

// Parses small worlds and checks how many listings each node reports, then frees the arrays of two
// nodes and checks what still reads. A DEF and every USE of it are one node, and each place that
// names it adds one to its count. Kid is listed once in Top and twice in the second Group, which
// makes 3; Top being used again as a root does not count Kid again.
TEST(References, EachListingCounts) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world(
      "DEF Top Group { children [ DEF Kid Shape { geometry DEF Box Box {} } ] }\n"
      "Group { children [ USE Kid, USE Kid ] }\n"
      "USE Top\n"
      "Shape { geometry DEF Mesh IndexedFaceSet { coord DEF Points Coordinate { point [0 0 0] } } }\n"
      "Shape { geometry IndexedFaceSet { coord USE Points } }\n"
      "DEF Lone Transform {}\n"
      "Switch { choice [ DEF Hidden Group {} ] }\n")));
  const struct {
    const char* def;
    uint32_t count;
  } cases[] = {{"Top", 2}, {"Kid", 3}, {"Box", 1}, {"Mesh", 1}, {"Points", 2}, {"Lone", 1},
               {"Hidden", 1}};
  for (const auto& c : cases) {
    const vrml97::Node* n = find_def(g, c.def);
    ASSERT_NE(n, nullptr) << c.def;
    EXPECT_EQ(n->referenceCount(), c.count) << c.def;
  }
}

TEST(References, AFileInlinedTwiceIsListedByBoth) {
  const std::string folder = testing::TempDir() + "vrml97_refs_XXXXXX";
  std::string dir = folder;
  // mkdtemp replaces the six X's in place, so it needs this writable copy, which then holds the
  // real folder name.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // The temporary stream closes at the end of its statement, so the file is complete on disk
  // before load opens it.
  std::ofstream(dir + "/part.wrl") << world("DEF Part Shape {}\n");
  std::ofstream(dir + "/main.wrl") << world("Inline { url \"part.wrl\" }\nInline { url \"part.wrl\" }\n");
  SceneGraph g;
  ASSERT_TRUE(g.load(dir + "/main.wrl")) << g.errorMessage();
  ASSERT_EQ(g.rootNodes().size(), 2u);
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 1u);
  // Pointer equality: both Inlines hold one shared node, not two equal copies.
  EXPECT_EQ(g.rootNodes()[0]->children()[0], g.rootNodes()[1]->children()[0]);
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->referenceCount(), 2u);
  EXPECT_EQ(g.rootNodes()[0]->referenceCount(), 1u);
  std::filesystem::remove_all(dir);
}

TEST(References, ReleasedArraysReadEmptyTheRestStays) {
  SceneGraph g;
  ASSERT_TRUE(loads(g, world(
      "DEF F IndexedFaceSet { coord DEF C Coordinate { point [0 0 0, 1 0 0, 1 1 0] }"
      " coordIndex [0 1 2 -1] colorIndex [0] solid FALSE creaseAngle 0.5 }\n"
      "DEF P PixelTexture { image 1 1 1 0xFF repeatS FALSE }\n")));
  vrml97::Node* f = find_def(g, "F");
  vrml97::Node* p = find_def(g, "P");
  g.releaseArrays(f);
  g.releaseArrays(p);
  EXPECT_TRUE(f->getInt32s("coordIndex").empty());
  EXPECT_TRUE(f->getInt32s("colorIndex").empty());
  EXPECT_TRUE(p->getInt32s("image").empty());
  // The defaults of solid, creaseAngle and repeatS are TRUE, 0 and TRUE, so these values can only
  // come from the file and must have outlived the release.
  EXPECT_FALSE(f->getBool("solid"));
  EXPECT_FLOAT_EQ(f->getFloat("creaseAngle"), 0.5f);
  EXPECT_FALSE(p->getBool("repeatS"));
  EXPECT_EQ(floats(find_def(g, "C"), "point").size(), 9u);  // a child keeps its own
  EXPECT_EQ(f->firstChildOfType("Coordinate"), find_def(g, "C"));
}

}  // namespace
