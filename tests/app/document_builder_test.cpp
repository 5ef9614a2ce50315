// The host document pelvrml builds from an imported scene before exporting it.
#include <gtest/gtest.h>

#include <vector>

#include "document_builder.h"
#include "host_scene_builders.h"

namespace {

using namespace test_scenes;

// Looks only at the direct children of `g` and keeps their order. The dynamic_cast filters by
// type, so the same group can be asked once for its actors and once for its nested groups.
template <typename T>
std::vector<T*> children_of(const CPelAssyGroup& g) {
  std::vector<T*> out;
  for (CPelAssyNode* n : g.GetChilds())
    if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
  return out;
}

// Null when the actor has no texture in slot 0, which lets the test compare untextured actors too.
const sglTexture* texture_of(const CPelActor& a) {
  return a.GetTexture(0) ? a.GetTexture(0)->GetTexture() : nullptr;
}

// An empty string covers three cases alike: no property set, no path property (the dynamic_cast of
// null gives null), and a path that is itself empty.
std::string texture_path(const CPelActor& a) {
  if (!a.GetProperties()) return "";
  auto* p = dynamic_cast<CPelPropPath*>(
      a.GetProperties()->GetProperty(GetPropIDServer()->GetPropID("Texture.Map.Path")));
  return p ? p->GetPath() : "";
}

// Builds one scene that has each case at once, releases it, then checks the tree, the actors, the
// counts and the camera of the resulting document.
TEST(DocumentBuilder, GroupsActorsTexturesAndVisibility) {
  sglTexture2D* wood = texture(1, 1, 0x1907, {1, 2, 3});
  sglTexture2D* dots = texture(1, 1, 0x1907, {4, 5, 6});
  sglDrawable* plain = quad(0, 0, 1, 1, 0, {new sglLighting(true)});
  sglDrawable* wood1 = quad(0, 0, 1, 1, 0, {wood});
  sglDrawable* wood2 = quad(0, 0, 2, 2, 0, {wood});
  sglDrawable* dotted = quad(0, 0, 3, 3, 0, {dots});
  // The two drawables with `wood` are kept apart by `plain`, so the split has to gather by texture
  // and not just by runs of neighbours.
  auto* walls = geode({wood1, plain, wood2, dotted});
  walls->setName("Walls");
  auto* single = geode({quad(0, 0, 1, 1, 0, {wood})});
  single->setName("Door");
  auto* lod = group<sglLOD>({geode({}), geode({})});
  auto* sw = group<sglSwitch>({geode({}), geode({}), geode({})});
  // Choice 1 is the middle of three, so showing the first or the last child by mistake would be
  // noticed.
  sw->setSelectedChild(1);
  auto* top = translate(1, 2, 3, {walls, single, lod, sw});
  top->setName("Car");
  sglRef<sglNode> scene(top);

  DocumentSettings settings;
  settings.camera.eye = {0, -10, 0};
  settings.camera.target = {0, 0, 0};
  settings.camera.fov_y = 0.5;
  settings.background = CPelColor(1, 2, 3);
  settings.background_foot = CPelColor(4, 5, 6);
  // `dots` gets no file name. Its actor must still carry the texture, but with an empty path.
  settings.texture_file = [&](const sglTexture2D& t) {
    return &t == wood ? "/images/wood.png" : "";
  };
  DocumentCounts counts;
  std::unique_ptr<CPelVantor> doc = build_document(scene.get(), settings, &counts);
  // From here the raw pointers such as `wood` and `wood1` stay valid only through the references
  // the document holds, so the comparisons below also test that ownership.
  scene = sglRef<sglNode>();  // the document keeps what it presents

  CPelAssyRoot* root = doc->GetSceneManager()->GetAssyRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChilds().size(), 1u);
  auto* car = dynamic_cast<CPelKAssyGroup*>(*root->GetChilds().begin());
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->GetName(), "Car");
  // The translation (1, 2, 3) sits in elements 12 to 14 of the matrix, so x is at 12 and z at 14.
  EXPECT_EQ(car->GetMatLocalToParent()[12], 1.0f);
  EXPECT_EQ(car->GetMatLocalToParent()[14], 3.0f);

  // Walls splits into one actor per texture; Door stays one actor presenting its geode.
  std::vector<CPelActorMesh*> actors = children_of<CPelActorMesh>(*car);
  ASSERT_EQ(actors.size(), 4u);
  int walls_parts = 0;
  for (CPelActorMesh* a : actors) {
    auto* g = dynamic_cast<sglGeode*>(a->GetPresentable());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(a->IsShown());
    // Each part split off from Walls gets a geode that carries the name of the original, as its
    // actor does.
    EXPECT_EQ(g->getName(), a->GetName());
    if (a->GetName() == "Door") {
      EXPECT_EQ(texture_of(*a), wood);
      EXPECT_EQ(texture_path(*a), "/images/wood.png");
      continue;
    }
    ++walls_parts;
    const sglTexture* t = texture_of(*a);
    if (t == wood) {
      // Both wood quads land in one actor, in the order they had in Walls.
      ASSERT_EQ(g->getNumGeometries(), 2u);
      EXPECT_EQ(g->getGeometry(0), wood1);
      EXPECT_EQ(g->getGeometry(1), wood2);
      EXPECT_EQ(texture_path(*a), "/images/wood.png");
    } else if (t == dots) {
      ASSERT_EQ(g->getNumGeometries(), 1u);
      EXPECT_EQ(g->getGeometry(0), dotted);
      EXPECT_EQ(texture_path(*a), "");
    } else {
      // `plain` has a lighting statelet but no texture, so it forms a part of its own.
      EXPECT_EQ(t, nullptr);
      EXPECT_FALSE(a->HasTexture());
      ASSERT_EQ(g->getNumGeometries(), 1u);
      EXPECT_EQ(g->getGeometry(0), plain);
    }
  }
  // One part each for wood, dots and no texture.
  EXPECT_EQ(walls_parts, 3);

  // The LOD shows its first level, the switch its selected choice.
  std::vector<CPelKAssyGroup*> groups = children_of<CPelKAssyGroup>(*car);
  ASSERT_EQ(groups.size(), 2u);
  int shown = 0, hidden = 0;
  for (CPelKAssyGroup* g : groups)
    for (CPelActorMesh* a : children_of<CPelActorMesh>(*g)) (a->IsShown() ? shown : hidden)++;
  // Shown are the first of two LOD levels and choice 1 of the switch; hidden are the other level
  // and the two other choices.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(hidden, 3);
  // Groups are Car, the LOD and the switch. Actors are 3 from Walls, Door, 2 levels and 3 choices,
  // 9 in all, of which 4 + 1 + 1 are shown. Five shown quads of two triangles make 10; the empty
  // geodes add none.
  EXPECT_EQ(counts.groups, 3u);
  EXPECT_EQ(counts.actors, 9u);
  EXPECT_EQ(counts.shown_actors, 6u);
  EXPECT_EQ(counts.shown_triangles, 10u);

  // A selected viewport whose perspective camera stands where the settings say.
  CPelViewport* vp = doc->GetViewportManager()->GetViewportSelected();
  ASSERT_NE(vp, nullptr);
  ASSERT_NE(vp->GetNavigator(), nullptr);
  CPelCamera* cam = vp->GetNavigator()->GetCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->IsPerspective());
  EXPECT_DOUBLE_EQ(cam->GetFOVPaper(), 0.5);
  const CPelFrame f = cam->GetFrameInParent();
  EXPECT_EQ(f.GetOrigin(), (sglVec3<float>{0, -10, 0}));
  // Eye minus target is (0, -10, 0), which normalises to (0, -1, 0).
  EXPECT_EQ(f.GetVz(), (sglVec3<float>{0, -1, 0}));  // Z points back, away from the target
  EXPECT_EQ(f.GetVy(), (sglVec3<float>{0, 0, 1}));
  EXPECT_EQ(f.GetVx(), (sglVec3<float>{1, 0, 0}));
  EXPECT_EQ(vp->GetRenderer().GetBkColor()[2], 3);
  EXPECT_EQ(vp->GetRenderer().GetBkFootColor()[0], 4);
}

// The rows of the matrix are the camera's x, y and z axes. Here eye minus target is (4, -6, 4.5),
// of length 8.5, so no axis lines up with the world's.
TEST(DocumentBuilder, CameraFrameIsOrthonormalForAnyView) {
  pelrender::Camera c;
  c.eye = {3, -4, 5};
  c.target = {-1, 2, 0.5f};
  c.up = {0, 0, 1};
  const sglMat4<float> m = camera_frame(c);
  const sglVec3<float> x = m.getRow(0), y = m.getRow(1), z = m.getRow(2);
  EXPECT_NEAR(x.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(y.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(z.length(), 1.0f, 1e-6f);
  EXPECT_NEAR(x.dot(y), 0.0f, 1e-6f);
  EXPECT_NEAR(y.dot(z), 0.0f, 1e-6f);
  const sglVec3<float> cross = x.cross(y);
  EXPECT_NEAR((cross - z).length(), 0.0f, 1e-6f);  // right-handed
  sglVec3<float> back = c.eye - c.target;
  back.normalize();
  EXPECT_NEAR((z - back).length(), 0.0f, 1e-6f);
  // Y must lean towards the given up vector; an upside-down frame would pass the checks above.
  EXPECT_GT(y.z, 0.0f);

  c.up = {0, 0, 1};
  c.eye = {0, 0, 9};
  // The view direction is parallel to `up`, so their cross product is zero and cannot be
  // normalised into an axis.
  c.target = {0, 0, 0};  // looking straight down: up is rebuilt
  const sglMat4<float> down = camera_frame(c);
  EXPECT_NEAR(down.getRow(1).length(), 1.0f, 1e-6f);
  EXPECT_NEAR(down.getRow(0).length(), 1.0f, 1e-6f);
}

// A null scene is valid input, and the counts argument may be left out.
TEST(DocumentBuilder, NoSceneGivesAnEmptyAssemblyWithItsViewport) {
  std::unique_ptr<CPelVantor> doc = build_document(nullptr, DocumentSettings{});
  ASSERT_NE(doc->GetSceneManager()->GetAssyRoot(), nullptr);
  EXPECT_TRUE(doc->GetSceneManager()->GetAssyRoot()->GetChilds().empty());
  EXPECT_NE(doc->GetViewportManager()->GetViewportSelected(), nullptr);
}

}  // namespace
