// How often a node is listed (roots, children, each USE), and arrays freed on request.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "node_store.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::SceneGraph;

TEST(References, EachListingCounts) {
  SceneGraph g;
  ASSERT_TRUE(
      loads(g, world("DEF Top Group { children [ DEF Kid Shape { geometry DEF Box Box {} } ] }\n"
                     "Group { children [ USE Kid, USE Kid ] }\n"
                     "USE Top\n"
                     "Shape { geometry DEF Mesh IndexedFaceSet { coord DEF Points Coordinate { "
                     "point [0 0 0] } } }\n"
                     "Shape { geometry IndexedFaceSet { coord USE Points } }\n"
                     "DEF Lone Transform {}\n"
                     "Switch { choice [ DEF Hidden Group {} ] }\n")));
  const struct {
    const char* def;
    uint32_t count;
  } cases[] = {{"Top", 2},    {"Kid", 3},  {"Box", 1},   {"Mesh", 1},
               {"Points", 2}, {"Lone", 1}, {"Hidden", 1}};
  for (const auto& c : cases) {
    const vrml97::Node* n = find_def(g, c.def);
    ASSERT_NE(n, nullptr) << c.def;
    EXPECT_EQ(n->referenceCount(), c.count) << c.def;
  }
}

TEST(References, AFileInlinedTwiceIsListedByBoth) {
  const std::string folder = testing::TempDir() + "vrml97_refs_XXXXXX";
  std::string dir = folder;
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/part.wrl") << world("DEF Part Shape {}\n");
  std::ofstream(dir + "/main.wrl")
      << world("Inline { url \"part.wrl\" }\nInline { url \"part.wrl\" }\n");
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, dir + "/main.wrl"));
  ASSERT_EQ(g.rootNodes().size(), 2u);
  ASSERT_EQ(g.rootNodes()[0]->children().size(), 1u);
  EXPECT_EQ(g.rootNodes()[0]->children()[0], g.rootNodes()[1]->children()[0]);
  EXPECT_EQ(g.rootNodes()[0]->children()[0]->referenceCount(), 2u);
  EXPECT_EQ(g.rootNodes()[0]->referenceCount(), 1u);
  std::filesystem::remove_all(dir);
}

TEST(References, ReleasedArraysReadEmptyTheRestStays) {
  SceneGraph g;
  ASSERT_TRUE(
      loads(g, world("DEF F IndexedFaceSet { coord DEF C Coordinate { point [0 0 0, 1 0 0, 1 1 0] }"
                     " coordIndex [0 1 2 -1] colorIndex [0] solid FALSE creaseAngle 0.5 }\n"
                     "DEF P PixelTexture { image 1 1 1 0xFF repeatS FALSE }\n")));
  vrml97::Node* f = find_def(g, "F");
  vrml97::Node* p = find_def(g, "P");
  g.releaseArrays(f);
  g.releaseArrays(p);
  EXPECT_TRUE(f->getInt32s("coordIndex").empty());
  EXPECT_TRUE(f->getInt32s("colorIndex").empty());
  EXPECT_TRUE(p->getInt32s("image").empty());
  EXPECT_FALSE(f->getBool("solid"));
  EXPECT_FLOAT_EQ(f->getFloat("creaseAngle"), 0.5f);
  EXPECT_FALSE(p->getBool("repeatS"));
  EXPECT_EQ(floats(find_def(g, "C"), "point").size(), 9u);  // a child keeps its own
  EXPECT_EQ(f->firstChildOfType("Coordinate"), find_def(g, "C"));
}

// A released subtree frees what only it lists; a node listed elsewhere too (a USE, a node both
// under the subtree and a later root) keeps its fields and children, and so do its own children.
TEST(References, ReleasedSubtreeKeepsWhatOthersList) {
  SceneGraph g;
  ASSERT_TRUE(loads(
      g, world("DEF Top Transform { translation 1 2 3 children [\n"
               "  DEF Kid Shape { appearance DEF Look Appearance { material DEF Mat Material {} }\n"
               "                  geometry DEF Mesh IndexedFaceSet { coord DEF Points Coordinate { "
               "point [0 0 0] }"
               " coordIndex [0 0 0 -1] } }\n"
               "  DEF Kept Shape { geometry DEF Ball Sphere { radius 2 } }\n"
               "  DEF Collide Collision { proxy DEF Proxy Box { size 4 4 4 } }\n"
               "] }\n"
               "Shape { appearance USE Look geometry USE Ball }\n"
               "USE Kept\n")));
  const uint64_t held = g.memoryUsed();
  const vrml97::Node* top = g.rootNodes()[0];
  const vrml97::Node* collide = find_def(g, "Collide");
  ASSERT_EQ(collide->getNodes("proxy").size(), 1u);
  const vrml97::Node* proxy = collide->getNodes("proxy")[0];
  const struct {
    const char* def;
    const char* given;  // a field the file gave it
  } freed[] = {{"Top", "children"},
               {"Kid", "geometry"},
               {"Mesh", "coord"},
               {"Points", "point"},
               {"Collide", "proxy"}};
  std::vector<const vrml97::Node*> freed_nodes;
  for (const auto& c : freed) {
    freed_nodes.push_back(find_def(g, c.def));
    ASSERT_NE(freed_nodes.back(), nullptr) << c.def;
    ASSERT_TRUE(freed_nodes.back()->isFieldGiven(c.given)) << c.def;
  }
  g.releaseSubtree(top);
  EXPECT_LT(g.memoryUsed(), held);

  // Freed: given nothing, listing no children; type and DEF name stay.
  for (size_t i = 0; i < freed_nodes.size(); ++i) {
    EXPECT_FALSE(freed_nodes[i]->isFieldGiven(freed[i].given)) << freed[i].def;
    EXPECT_TRUE(freed_nodes[i]->children().empty()) << freed[i].def;
  }
  EXPECT_EQ(top->typeName(), "Transform");
  EXPECT_EQ(top->defName(), "Top");
  EXPECT_EQ(floats(top, "translation"), (std::vector<float>{0, 0, 0}));
  EXPECT_TRUE(ints(freed_nodes[2], "coordIndex").empty());

  // Listed elsewhere: untouched, with what is below them (Mat is listed only under Look).
  const vrml97::Node* kept = g.rootNodes()[2];
  const vrml97::Node* look = g.rootNodes()[1]->firstChildOfType("Appearance");
  ASSERT_EQ(kept->defName(), "Kept");
  ASSERT_NE(kept->firstChildOfType("Sphere"), nullptr);
  EXPECT_FLOAT_EQ(kept->firstChildOfType("Sphere")->getFloat("radius"), 2.0f);
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->defName(), "Look");
  ASSERT_NE(look->firstChildOfType("Material"), nullptr);
  // The proxy is no child of the Collision: the release does not reach it.
  EXPECT_EQ(floats(proxy, "size"), (std::vector<float>{4, 4, 4}));
}

}  // namespace

namespace {

// Floats taken out of a world are the holder's: they outlive the world, and the field reads as
// empty; a field the node does not hold itself yields nothing.
TEST(References, TakenFloatsOutliveTheWorld) {
  vrml97::TakenFloats taken;
  std::string big = "DEF C Coordinate { point [";
  for (int i = 0; i < 200000; ++i) big += std::to_string(i) + " 0 0, ";  // a mapped array
  big += "] }\nDEF S Coordinate { point [1 2 3] }\nDEF E Coordinate {}\n";
  {
    SceneGraph g;
    ASSERT_TRUE(loads(g, world(big)));
    taken = g.takeFloats(find_def(g, "C"), "point");
    vrml97::TakenFloats small = g.takeFloats(find_def(g, "S"), "point");
    ASSERT_EQ(small.size(), 3u);
    EXPECT_EQ(small.data()[2], 3.0f);
    EXPECT_TRUE(find_def(g, "C")->getFloats("point").empty());
    EXPECT_TRUE(g.takeFloats(find_def(g, "C"), "point").empty());  // taken already
    EXPECT_TRUE(g.takeFloats(find_def(g, "E"), "point").empty());  // the default
    EXPECT_TRUE(g.takeFloats(find_def(g, "S"), "no_such_field").empty());
  }
  ASSERT_EQ(taken.size(), 600000u);
  EXPECT_EQ(taken.data()[3 * 199999], 199999.0f);
  vrml97::TakenFloats::Block block = taken.release();
  EXPECT_TRUE(taken.empty());
  vrml97::TakenFloats::free(block);
}

// The three mutators change a node of their own world only: given a node of another world (or
// none) they leave it as it is, and neither world's count moves. Nodes are made in blocks:
// nodes of the first, a middle and the last block are found.
TEST(References, AWorldChangesOnlyItsOwnNodes) {
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += "DEF C" + std::to_string(i) + " Coordinate { point [1 2 3, 4 5 6] }\n";
  SceneGraph mine, other;
  ASSERT_TRUE(loads(mine, world(text)));
  ASSERT_TRUE(loads(other, world(text)));
  for (const char* name : {"C0", "C517", "C999"}) {
    SCOPED_TRACE(name);
    const vrml97::Node* foreign = find_def(other, name);
    const uint64_t mine_used = mine.memoryUsed(), other_used = other.memoryUsed();
    EXPECT_TRUE(mine.takeFloats(foreign, "point").empty());
    mine.releaseArrays(foreign);
    mine.releaseSubtree(foreign);
    EXPECT_EQ(floats(foreign, "point"), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(mine.memoryUsed(), mine_used);
    EXPECT_EQ(other.memoryUsed(), other_used);
    // The world's own node is changed.
    const vrml97::Node* own = find_def(mine, name);
    EXPECT_EQ(mine.takeFloats(own, "point").size(), 6u);
    EXPECT_TRUE(own->getFloats("point").empty());
  }
  mine.releaseSubtree(nullptr);
  EXPECT_TRUE(mine.takeFloats(nullptr, "point").empty());
}

// An address in a block's room past the nodes made there is no node (a reader holding such a
// pointer must not reach memory no node was made in).
TEST(References, RoomPastTheNodesMadeHoldsNoNode) {
  vrml97::detail::NodeStore store;
  std::vector<vrml97::detail::NodeImpl*> made;
  for (int i = 0; i < 300; ++i)
    made.push_back(&store.emplace_back());  // a full block and part of one
  for (vrml97::detail::NodeImpl* n : made) EXPECT_EQ(store.own(n), n);
  EXPECT_EQ(store.own(made.back() + 1), nullptr);
}

}  // namespace
