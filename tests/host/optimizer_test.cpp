// The graph optimiser and the distance comparator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "PelDoc.h"

namespace {

// What a graph draws: each drawable with the matrix it is drawn with, in drawing order.
using Drawn = std::vector<std::pair<const sglDrawable*, sglMat4<float>>>;

// Walks the graph depth first and appends one entry per drawable and path. A node reached through
// two parents is therefore listed twice, each time with the matrix of that path.
void collect(const sglNode* node, const sglMat4<float>& m, Drawn& out) {
  if (const auto* geode = dynamic_cast<const sglGeode*>(node)) {
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      out.emplace_back(geode->getGeometry(i), m);
    return;
  }
  const auto* group = dynamic_cast<const sglGroup*>(node);
  // The cast also gives null for a null node, so a missing child simply adds nothing.
  if (!group) return;
  sglMat4<float> local = m;
  // The node's own matrix stands to the left of the inherited one; swapping the factors would
  // change the result for nested transforms that do not commute.
  if (const auto* t = dynamic_cast<const sglTransform<float>*>(node)) local = t->getMatrix() * m;
  const auto* sw = dynamic_cast<const sglSwitch*>(node);
  for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
    // A switch selects by position: with 1 selected, child 0 is skipped and child 1 is collected.
    // An optimiser that shifts the children would thus show up as a different list.
    if (sw && sw->getSelectedChild() != sglSwitch::ALL && sw->getSelectedChild() != int(i))
      continue;
    collect(group->getChild(i), local, out);
  }
}

// The list holds plain pointers and takes no references, so a list made before optimising compares
// equal only if the very same drawables remain, in the same order and with equal matrices.
Drawn drawn(const sglNode* root) {
  Drawn out;
  collect(root, sglMat4<float>(), out);
  return out;
}

// One drawable is enough to make the geode count as filled; the tests use a bare sglGeode where
// they want one that can be dropped.
sglGeode* geode_with_set() {
  auto* g = new sglGeode;
  g->addGeometry(new sglIndexedTriangleSet);
  return g;
}

// Children are added with counted references, so deleting the root releases the whole graph. The
// default empty name matters, because a named group is not collapsed.
template <typename T>
T* group_of(std::initializer_list<sglNode*> children, const char* name = "") {
  auto* g = new T;
  g->setName(name);
  for (sglNode* c : children) g->addChild(c, true);
  return g;
}

TEST(FactorizeGraph, NullInNullOut) {
  EXPECT_EQ(CPelOptimizer().FactorizeGraph(nullptr, "x"), nullptr);
}

TEST(FactorizeGraph, CollapsesUnnamedSingleChildGroupChains) {
  sglGeode* leaf = geode_with_set();
  auto* root = group_of<sglTransform<float>>(
      {new sglGeode, group_of<sglGroup>({group_of<sglGroup>({leaf})})}, "top");
  const Drawn before = drawn(root);
  // An empty name argument leaves the root's own name alone, hence "top" below.
  EXPECT_EQ(CPelOptimizer().FactorizeGraph(root, ""), root);
  ASSERT_EQ(root->getNumChildren(), 1u);  // empty geode dropped, chain collapsed
  EXPECT_EQ(root->getChild(0), leaf);
  EXPECT_EQ(root->getName(), "top");
  EXPECT_EQ(drawn(root), before);
  delete root;
}

TEST(FactorizeGraph, KeepsWhatCarriesMeaning) {
  sglGeode* a = geode_with_set();
  sglGeode* b = geode_with_set();
  auto* named = group_of<sglGroup>({geode_with_set()}, "named");
  // Two children are reason enough to keep this unnamed group, while the next one stays for its
  // matrix. Only the empty geode goes, which takes the root from four children to three.
  auto* pair = group_of<sglGroup>({a, b});
  sglMat4<float> shift;
  shift.makeTrans(1, 2, 3);
  auto* moved = group_of<sglTransform<float>>({geode_with_set()});
  moved->setMatrix(shift);
  auto* root = group_of<sglGroup>({named, pair, moved, new sglGeode});
  const Drawn before = drawn(root);
  CPelOptimizer().FactorizeGraph(root, "renamed");
  EXPECT_EQ(root->getName(), "renamed");
  ASSERT_EQ(root->getNumChildren(), 3u);
  EXPECT_EQ(root->getChild(0), named);
  EXPECT_EQ(root->getChild(1), pair);
  EXPECT_EQ(root->getChild(2), moved);
  EXPECT_EQ(drawn(root), before);
  delete root;
}

TEST(FactorizeGraph, LeavesPositionsUnderSwitchesAndLevels) {
  sglGeode* chosen = geode_with_set();
  // Dropping the empty geode would move the chosen one from position 1 to 0, and the switch would
  // then draw nothing.
  auto* sw = group_of<sglSwitch>({new sglGeode, group_of<sglGroup>({chosen})});
  sw->setSelectedChild(1);
  auto* lod = group_of<sglLOD>({new sglGeode, geode_with_set()});
  auto* root = group_of<sglGroup>({sw, lod});
  const Drawn before = drawn(root);
  CPelOptimizer().FactorizeGraph(root, "");
  ASSERT_EQ(sw->getNumChildren(), 2u);  // the empty choice stays: choice 1 is still choice 1
  EXPECT_EQ(sw->getChild(1), chosen);   // collapsed in place
  EXPECT_EQ(lod->getNumChildren(), 2u);
  EXPECT_EQ(drawn(root), before);
  delete root;
}

TEST(FactorizeGraph, SharedSubgraphsAreHandledOnce) {
  // Both transforms hold this one group, so its drawable is listed twice, and only the right one
  // is moved by 5.
  auto* shared = group_of<sglGroup>({group_of<sglGroup>({geode_with_set()}), new sglGeode});
  auto* left = group_of<sglTransform<float>>({shared});
  auto* right = group_of<sglTransform<float>>({shared});
  sglMat4<float> m;
  m.makeTrans(5, 0, 0);
  right->setMatrix(m);
  auto* root = group_of<sglGroup>({left, right});
  const Drawn before = drawn(root);
  CPelOptimizer().FactorizeGraph(root, "");
  EXPECT_EQ(drawn(root), before);
  // The shared part may be simplified, but both parents must still end up with the same node and
  // not with separate copies.
  EXPECT_EQ(left->getChild(0), right->getChild(0));
  delete root;
}

TEST(GeomToolsCompare, SortsRecordsByTheDistanceAtOffset16) {
  struct Record {
    float x, y, z;
    unsigned int index;
    double distance;
  };
  // Three floats and the index take 16 bytes, so the double starts at offset 16, and 24 in total
  // rules out padding.
  static_assert(sizeof(Record) == 24);
  // Every ordered comparison with not-a-number is false, so the comparator needs a rule for it or
  // qsort would get no consistent order.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Record> records = {{0, 0, 0, 0, 3.5}, {0, 0, 0, 1, nan},  {0, 0, 0, 2, -1.0},
                                 {0, 0, 0, 3, 3.5}, {0, 0, 0, 4, 0.25}, {0, 0, 0, 5, 1e300}};
  std::qsort(records.data(), records.size(), sizeof(Record), CPelGeomTools::compare);
  std::vector<unsigned int> order;
  for (const Record& r : records) order.push_back(r.index);
  EXPECT_EQ(order[0], 2u);
  EXPECT_EQ(order[1], 4u);
  // Records 0 and 3 share the distance 3.5, and qsort does not promise to keep equal elements in
  // order, so either sequence passes.
  EXPECT_TRUE((order[2] == 0 && order[3] == 3) || (order[2] == 3 && order[3] == 0));
  EXPECT_EQ(order[4], 5u);
  EXPECT_EQ(order[5], 1u);  // not-a-number last
  Record a{0, 0, 0, 0, 1.0}, b{0, 0, 0, 0, 2.0};
  EXPECT_LT(CPelGeomTools::compare(&a, &b), 0);
  EXPECT_GT(CPelGeomTools::compare(&b, &a), 0);
  EXPECT_EQ(CPelGeomTools::compare(&a, &a), 0);
}

TEST(BoundingBox, DiagonalOfEmptyAndFilledBoxes) {
  CPelBBox box(false);
  EXPECT_TRUE(box.isEmpty());
  EXPECT_EQ(box.GetDiagonal(), 0.0f);
  box.expandToInclude(sglVec3<float>{1, 1, 1});
  EXPECT_EQ(box.GetDiagonal(), 0.0f);                        // one point
  box.expandToInclude(sglVec3<float>{std::nanf(""), 9, 9});  // ignored
  box.expandToInclude(sglVec3<float>{4, 5, 1});
  // The box spans (1, 1, 1) to (4, 5, 1), so the diagonal is the root of 9 + 16 + 0. Had the 9s of
  // the ignored point counted, it would be longer.
  EXPECT_FLOAT_EQ(box.GetDiagonal(), 5.0f);
  box.makeEmpty();
  EXPECT_TRUE(box.isEmpty());
  EXPECT_FALSE(CPelBBox(true).isEmpty());
}

}  // namespace
