// Reference counting and release: who keeps what, and that everything goes exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PelDoc.h"

namespace {

// Counts destructions of the objects made through it.
int g_deleted = 0;

// The Counted types add one to g_deleted in their destructors. These override virtual ones, so a
// release through a base pointer is counted too.
struct CountedGeode : sglGeode {
  ~CountedGeode() override { ++g_deleted; }
};
struct CountedGroup : sglGroup {
  ~CountedGroup() override { ++g_deleted; }
};
struct CountedStatelet : sglLighting {
  ~CountedStatelet() override { ++g_deleted; }
};
struct CountedTexture : sglTexture2D {
  ~CountedTexture() override { ++g_deleted; }
};
struct CountedData : sglDataPtr {
  explicit CountedData(unsigned int n) : sglDataPtr(nullptr, n) {}
  ~CountedData() override { ++g_deleted; }
};

class Ownership : public ::testing::Test {
 protected:
  // The counter is shared by all tests in this file, so each one has to start from zero.
  void SetUp() override { g_deleted = 0; }
};

TEST_F(Ownership, GroupKeepsChildrenInOrderAndReleasesThem) {
  auto* group = new sglGroup;
  auto* a = new CountedGeode;
  auto* b = new CountedGroup;
  auto* c = new CountedGeode;
  EXPECT_TRUE(group->addChild(a, true));
  EXPECT_TRUE(group->addChild(b, true));
  EXPECT_TRUE(group->addChild(c, true));
  EXPECT_FALSE(group->addChild(nullptr, true));
  EXPECT_FALSE(group->addChild(group, true));
  ASSERT_EQ(group->getNumChildren(), 3u);
  EXPECT_EQ(group->getChild(0), a);
  EXPECT_EQ(group->getChild(1), b);
  EXPECT_EQ(group->getChild(2), c);
  EXPECT_EQ(group->getChild(3), nullptr);
  // A new object starts with no references, so being added to a group makes it 1.
  EXPECT_EQ(a->getRefCount(), 1);

  EXPECT_TRUE(group->removeChild(b));  // the only reference: b goes
  EXPECT_EQ(g_deleted, 1);
  EXPECT_FALSE(group->removeChild(b));
  EXPECT_EQ(group->getChild(1), c);

  delete group;  // releases a and c
  // One from removeChild and two from the group's destructor.
  EXPECT_EQ(g_deleted, 3);
}

TEST_F(Ownership, NodeMovedBetweenParentsSurvivesTheMove) {
  // The importer's primitive move: the geode goes under a new transform, then leaves its parent.
  auto* parent = new sglGroup;
  auto* geode = new CountedGeode;
  parent->addChild(geode, true);
  auto* xform = new sglTransform<float>;
  // The order matters: the count goes 0, 1, 2 and back to 1. Removing the geode from its parent
  // first would take the count to 0 and destroy it before the transform could hold it.
  xform->addChild(geode, true);
  parent->addChild(xform, true);
  parent->removeChild(geode);
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(geode->getRefCount(), 1);
  EXPECT_EQ(parent->getChild(0), xform);
  EXPECT_EQ(xform->getChild(0), geode);
  delete parent;
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(Ownership, UnattachedNodeMayBeDeletedWithWhatItHolds) {
  // A vetoed node is destroyed through its deleting destructor; its subtree goes with it.
  sglNode* vetoed = new CountedGroup;
  static_cast<sglGroup*>(vetoed)->addChild(new CountedGeode, true);
  delete vetoed;
  // The group itself and the child it held.
  EXPECT_EQ(g_deleted, 2);
}

TEST_F(Ownership, WeakChildIsNotReleasedByTheGroup) {
  CountedGeode* geode = new CountedGeode;
  {
    sglGroup group;
    // With false the group takes no reference, so the count stays 0 and the test has to delete the
    // geode itself.
    group.addChild(geode, false);
    EXPECT_EQ(geode->getRefCount(), 0);
  }
  EXPECT_EQ(g_deleted, 0);
  delete geode;
}

TEST_F(Ownership, SharedStateletLivesUntilItsLastDrawableGoes) {
  auto* lighting = new CountedStatelet;
  const std::vector<sglStatelet*> list{lighting, nullptr};
  auto* geode = new sglGeode;
  auto* first = new sglIndexedTriangleSet;
  auto* second = new sglTriangleSet;
  first->setState(0, list, nullptr);
  second->setState(0, list, nullptr);
  geode->addGeometry(first);
  geode->addGeometry(second);
  // One reference for each of the two drawables that list the statelet.
  EXPECT_EQ(lighting->getRefCount(), 2);

  ASSERT_NE(first->getState(0), nullptr);
  EXPECT_EQ(first->getState(0)->getStatelets(), list);  // order and null entry kept
  EXPECT_EQ(first->getState(1), nullptr);

  // Takes away the drawable's last reference. Its state goes with it, and the statelet's count
  // drops from 2 to 1.
  geode->removeGeometry(first);
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(lighting->getRefCount(), 1);
  delete geode;
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(Ownership, ReplacingAStateKeepsStateletsCommonToBoth) {
  auto* kept = new CountedStatelet;
  auto* dropped = new CountedStatelet;
  sglTriangleSet set;
  set.setState(0, {kept, dropped}, nullptr);
  // The new list must be held before the old one is released. Otherwise kept would fall from 1 to
  // 0 and be destroyed during the exchange.
  set.setState(0, {kept}, nullptr);
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(kept->getRefCount(), 1);
  // Index 0 was replaced, not added to.
  EXPECT_EQ(set.getNumStates(), 1u);
}

// Groups of every size keep their children in order through removals and replacements, and
// release each exactly once when they go (the first two are held apart from the rest).
TEST_F(Ownership, GroupsOfEverySizeKeepOrderAndReleaseOnce) {
  for (const int n : {0, 1, 2, 3, 4, 5, 9}) {
    SCOPED_TRACE(n);
    g_deleted = 0;
    auto* group = new sglGroup;
    std::vector<sglNode*> expected;
    for (int i = 0; i < n; ++i) {
      sglNode* child = i % 2 ? static_cast<sglNode*>(new CountedGroup) : new CountedGeode;
      ASSERT_TRUE(group->addChild(child, true));
      expected.push_back(child);
    }
    if (n > 0) {
      EXPECT_TRUE(group->removeChildAt(0));  // the first, held in place, goes
      expected.erase(expected.begin());
      EXPECT_EQ(g_deleted, 1);
    }
    if (expected.size() >= 2) {
      sglNode* middle = expected[expected.size() / 2];
      EXPECT_TRUE(group->removeChild(middle));
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2));
      auto* replacement = new CountedGeode;
      EXPECT_TRUE(group->setChild(static_cast<unsigned int>(expected.size() - 1), replacement));
      expected.back() = replacement;
      EXPECT_EQ(g_deleted, 3);
    }
    ASSERT_EQ(group->getNumChildren(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(group->getChild(static_cast<unsigned int>(i)), expected[i]) << i;
      EXPECT_EQ(group->findChild(expected[i]), static_cast<int>(i));
      EXPECT_EQ(expected[i]->getRefCount(), 1);
    }
    const int made = n + (n >= 3 ? 1 : 0);
    delete group;
    EXPECT_EQ(g_deleted, made);
  }
}

// A geode keeps its drawables in the order added; removing takes out the first occurrence,
// wherever it stands, and the others close up. Each holds one reference per listing.
TEST_F(Ownership, GeodeKeepsItsDrawablesInOrder) {
  struct Step {
    bool add;
    int which;          // drawable 0, 1 or 2
    bool done;          // what add/removeGeometry answers
    const char* after;  // the list afterwards
  };
  // clang-format off
  const Step steps[] = {
      {false, 0, false, ""},   {true, 0, true, "0"},    {true, 1, true, "01"},
      {true, 2, true, "012"},  {true, 0, true, "0120"}, {false, 0, true, "120"},
      {false, 2, true, "10"},  {false, 2, false, "10"}, {false, 1, true, "0"},
      {true, 2, true, "02"},   {false, 0, true, "2"},   {false, 2, true, ""},
      {true, 1, true, "1"},
  };
  // clang-format on
  auto* geode = new sglGeode;
  sglTriangleSet* sets[3] = {new sglTriangleSet, new sglTriangleSet, new sglTriangleSet};
  for (sglTriangleSet* set : sets) set->ref();  // the test's own reference
  for (const Step& step : steps) {
    SCOPED_TRACE(step.after);
    EXPECT_EQ(
        step.add ? geode->addGeometry(sets[step.which]) : geode->removeGeometry(sets[step.which]),
        step.done);
    std::string list;
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      for (int k = 0; k < 3; ++k)
        if (geode->getGeometry(i) == sets[k]) list += char('0' + k);
    EXPECT_EQ(list, step.after);
    EXPECT_EQ(geode->getGeometry(geode->getNumGeometries()), nullptr);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(sets[k]->getRefCount(), 1 + std::count(list.begin(), list.end(), char('0' + k)))
          << k;
  }
  EXPECT_FALSE(geode->addGeometry(nullptr));
  EXPECT_FALSE(geode->removeGeometry(nullptr));
  delete geode;
  for (sglTriangleSet* set : sets) {
    EXPECT_EQ(set->getRefCount(), 1);
    set->unref();
  }
}

// States are numbered: setting one past the end makes room up to it, the ones between stay
// unset; each keeps its own statelets and releases them when replaced or destroyed.
TEST_F(Ownership, StatesAreKeptByNumber) {
  auto* a = new CountedStatelet;
  auto* b = new CountedStatelet;
  {
    sglTriangleSet set;
    EXPECT_EQ(set.getNumStates(), 0u);
    EXPECT_EQ(set.getState(0), nullptr);
    set.setState(2, {a}, nullptr);
    EXPECT_EQ(set.getNumStates(), 3u);
    EXPECT_EQ(set.getState(0), nullptr);
    EXPECT_EQ(set.getState(1), nullptr);
    ASSERT_NE(set.getState(2), nullptr);
    EXPECT_EQ(set.getState(2)->getStatelets(), std::vector<sglStatelet*>{a});
    set.setState(0, {b}, nullptr);
    set.setState(1, {a, b}, nullptr);
    EXPECT_EQ(set.getNumStates(), 3u);
    EXPECT_EQ(set.getState(0)->getStatelets(), std::vector<sglStatelet*>{b});
    EXPECT_EQ(set.getState(1)->getStatelets(), (std::vector<sglStatelet*>{a, b}));
    EXPECT_EQ(set.getState(3), nullptr);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(b->getRefCount(), 2);
    set.setState(2, {b}, nullptr);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(set.getNumStates(), 3u);
    EXPECT_EQ(g_deleted, 0);
  }
  EXPECT_EQ(g_deleted, 2);
}

TEST_F(Ownership, TextureHeldByACacheSurvivesTheScene) {
  sglRef<sglTexture2D> cache_entry;  // what an importer's texture cache keeps
  auto* texture = new CountedTexture;
  cache_entry = texture;
  {
    auto* root = new CPelDBRoot;
    auto* geode = new sglGeode;
    auto* set = new sglIndexedTriangleSet;
    set->setState(0, {texture}, nullptr);
    geode->addGeometry(set);
    root->SetSglRoot(geode);
    // One reference from the cache entry and one from the state in the scene.
    EXPECT_EQ(texture->getRefCount(), 2);
    // Releases everything down the chain: root, geode, drawable, state, and with it the scene's
    // reference to the texture.
    delete root;
  }
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(texture->getRefCount(), 1);
  texture->setWrapMode(0, 1);  // still a live object
  cache_entry = nullptr;
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(Ownership, TexCoordsCopiesShareTheirDataPointer) {
  auto* data = new CountedData(4);
  sglTriangleSet set;
  {
    sglTexCoords temporary(data, 6, 2, 0, 0);
    EXPECT_TRUE(temporary.isValid());
    set.setState(0, {}, temporary);  // copied: the temporary may go
  }
  EXPECT_EQ(g_deleted, 0);
  const auto& list = set.getState(0)->getTexCoordList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].getDataPtr(), data);
  EXPECT_EQ(list[0].getNumComponents(), 2);
  // The temporary's reference has gone, which leaves the one held by the copy in the state.
  EXPECT_EQ(data->getRefCount(), 1);

  sglTexCoords copy = list[0];
  sglTexCoords moved = std::move(copy);
  // The list entry and moved hold the data. After the move, copy holds nothing, otherwise this
  // would be 3.
  EXPECT_EQ(data->getRefCount(), 2);
  EXPECT_FALSE(sglTexCoords().isValid());
  // Replaces the state's coordinates with none. The data now lives through moved alone, until an
  // empty value is assigned to it.
  set.setState(0, {}, nullptr);
  EXPECT_EQ(g_deleted, 0);
  moved = sglTexCoords();
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(Ownership, GeoSetHoldsItsListsAndKeepsEveryArgument) {
  auto* coords = new CountedData(3);
  auto* colors = new CountedData(1);
  auto* index = new CountedData(3);
  {
    sglIndexedTriangleSet set;
    set.setCoordList(coords, 6, 3, 0, 0);
    // The binding, type, components, stride and offset all differ, so two arguments stored in each
    // other's place would show below.
    set.setColorList(3, colors, 6, 4, 5, 7);
    set.setNormalList(2, nullptr, 6, 0, 0);
    set.setCoordIndexList(index, 1, 2);
    set.setCoordList(coords, 6, 3, 0, 0);  // same list again: must survive the exchange
    set.setNumPrims(1);
    EXPECT_EQ(set.getCoordList(), coords);
    EXPECT_EQ(set.getColorList(), colors);
    EXPECT_EQ(set.getNormalList(), nullptr);
    EXPECT_EQ(set.getCoordIndexList(), index);
    EXPECT_EQ(set.getNormalIndexList(), nullptr);
    const sglAttribute& c = set.getColorAttribute();
    EXPECT_EQ(c.binding, 3);
    EXPECT_EQ(c.type, 6);
    EXPECT_EQ(c.components, 4);
    EXPECT_EQ(c.stride, 5);
    EXPECT_EQ(c.offset, 7);
    EXPECT_EQ(set.getNormalBinding(), 2);
    EXPECT_EQ(set.getCoordIndexEntry().stride, 1);
    EXPECT_EQ(set.getCoordIndexEntry().offset, 2);
    // Setting the same list twice must not leave a second reference, or it would never be
    // destroyed.
    EXPECT_EQ(coords->getRefCount(), 1);
    EXPECT_EQ(g_deleted, 0);
  }
  // Coordinates, colours and index, each destroyed once when the set leaves its scope.
  EXPECT_EQ(g_deleted, 3);
}

TEST_F(Ownership, StripSetsReleaseTheirLengths) {
  auto* lengths = new CountedData(2);
  auto* mono_lengths = new CountedData(2);
  auto* mono_index = new CountedData(6);
  {
    sglIndexedTriangleStripSet strips;
    strips.setPrimLengths(lengths);
    sglMonoIndexedTriangleStripSet mono;
    mono.setPrimLengths(mono_lengths);
    mono.setIndexList(mono_index, 0, 0);
    EXPECT_EQ(strips.getPrimLengths(), lengths);
    // The index given through setIndexList is read back as the coordinate index list.
    EXPECT_EQ(mono.getCoordIndexList(), mono_index);
  }
  EXPECT_EQ(g_deleted, 3);
}

TEST(GeoSetKinds, PrimTypesTellTheKindsApart) {
  EXPECT_EQ(sglTriangleSet().getPrimType(), 3);
  EXPECT_EQ(sglIndexedTriangleSet().getPrimType(), 12);
  EXPECT_EQ(sglIndexedTriangleStripSet().getPrimType(), 14);
  EXPECT_EQ(sglMonoIndexedTriangleStripSet().getPrimType(), 23);
  for (int other :
       {sglGeoSet().getPrimType(), sglIndexedGeoSet().getPrimType(),
        sglIndexedGeoStripSet().getPrimType(), sglMonoIndexedGeoStripSet().getPrimType()})
    EXPECT_TRUE(other != 3 && other != 12 && other != 14 && other != 23) << other;
}

TEST_F(Ownership, DocumentHoldsPresentablesAndTextures) {
  auto* geode = new CountedGeode;
  auto* texture = new CountedTexture;
  {
    CPelAssyRoot root;
    auto* actor = new CPelActorMesh;
    actor->SetPresentable(geode);
    actor->AddTexture(new CPelTexture(texture));
    EXPECT_TRUE(root.AddChild(actor));
    auto* group = new CPelKAssyGroup;
    EXPECT_TRUE(root.AddChild(group));
    // A node has one parent. Had this been accepted, both the root and the group would hold the
    // actor and release it.
    EXPECT_FALSE(group->AddChild(actor));  // already has a parent
    EXPECT_FALSE(root.AddChild(&root));
    auto* inner = new CPelKAssyGroup;
    EXPECT_TRUE(group->AddChild(inner));
    EXPECT_FALSE(inner->AddChild(&root));  // its own ancestor: would make a cycle
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root.GetChilds().size(), 2u);
    EXPECT_TRUE(actor->HasTexture());
    EXPECT_EQ(actor->GetTexture(0)->GetTexture(), texture);
    EXPECT_EQ(actor->GetTexture(1), nullptr);
    actor->EnableTexture(false);
    // Disabling hides the texture from HasTexture but does not release it, as the count of 0 below
    // shows.
    EXPECT_FALSE(actor->HasTexture());
    EXPECT_EQ(g_deleted, 0);
  }
  // The geode and the texture, the latter held through its CPelTexture wrapper, go once each with
  // the root.
  EXPECT_EQ(g_deleted, 2);
}

// A node that is both a transform group and a mesh actor, as exporters must handle.
struct GroupActor : CPelKAssyGroup, CPelActorMesh {};

TEST(Document, OneNodeCanBeGroupAndActor) {
  CPelAssyRoot root;
  auto* both = new GroupActor;
  // This conversion compiles only if both bases share a single CPelAssyNode; two separate ones
  // would make it ambiguous.
  CPelAssyNode* node = both;
  node->SetName("both");
  ASSERT_TRUE(root.AddChild(node));
  EXPECT_NE(dynamic_cast<CPelKAssyGroup*>(node), nullptr);
  EXPECT_NE(dynamic_cast<CPelActorMesh*>(node), nullptr);
  EXPECT_EQ(dynamic_cast<CPelAssyRoot*>(node), nullptr);
  // The name was set through the node pointer and is read through the actor side, so both must see
  // the same data.
  EXPECT_EQ(dynamic_cast<CPelActor*>(node)->GetName(), "both");

  root.BeginAccess(1);
  EXPECT_EQ(root.GetAccessDepth(), 1);
  root.EndAccess(1);
  // The depth must not fall to -1, or the next BeginAccess would bring it to 0 and look like no
  // access at all.
  root.EndAccess(1);  // unbalanced: counted, depth stays at 0
  EXPECT_EQ(root.GetAccessDepth(), 0);
  EXPECT_EQ(root.GetNumBeginAccess(), 1);
  EXPECT_EQ(root.GetNumEndAccess(), 2);
}

// Assembly children come back in the order they were added, whatever their addresses, and
// keep it when one is taken out; the group deletes the rest once.
TEST_F(Ownership, AssemblyGroupKeepsChildrenInTheOrderAdded) {
  struct CountedActor : CPelActorMesh {
    ~CountedActor() override { ++g_deleted; }
  };
  {
    CPelAssyRoot root;
    std::vector<CPelAssyNode*> added;
    for (int i = 0; i < 40; ++i) added.push_back(new CountedActor);
    // Added from the highest address down, so that address order would reverse them.
    std::sort(added.begin(), added.end(), [](CPelAssyNode* a, CPelAssyNode* b) { return a > b; });
    for (CPelAssyNode* node : added) ASSERT_TRUE(root.AddChild(node));
    EXPECT_EQ(root.GetChilds(), added);

    CPelAssyNode* taken = added[7];
    EXPECT_TRUE(root.RemoveChild(taken));
    EXPECT_FALSE(root.RemoveChild(taken));  // no longer a child
    EXPECT_EQ(taken->GetParent(), nullptr);
    added.erase(added.begin() + 7);
    EXPECT_EQ(root.GetChilds(), added);
    CPelKAssyGroup other;
    EXPECT_FALSE(other.RemoveChild(added[0]));  // a child of another group
    EXPECT_EQ(root.GetChilds(), added);
    delete taken;
  }
  EXPECT_EQ(g_deleted, 40);
}

}  // namespace
