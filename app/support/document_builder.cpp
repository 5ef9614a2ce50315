/*
 * Walks a scene graph from its root and builds a matching tree of assembly groups and mesh actors,
 * then gives the document a viewport with its camera. build_document drives the walk: add sorts
 * nodes by type, add_group recurses into the children, and add_geode ends in add_actor. The shown
 * flag travels down the recursion and can only be turned off on the way, so a hidden ancestor
 * hides its whole subtree. The counts are gathered during the walk and copied out at the end.
 */
#include "document_builder.h"

#include <algorithm>
#include <vector>

#include "geoset_triangles.h"

namespace {

// Looks only at state element 0 and takes the first 2D texture there; null means untextured.
// Callers compare the pointers, so two texture objects holding the same image count as different
// textures.
const sglTexture2D* texture_of(const sglDrawable& d) {
  const sglDrawable::StateElement* state = d.getState(0);
  if (!state) return nullptr;
  for (const sglStatelet* s : state->getStatelets())
    if (const auto* t = dynamic_cast<const sglTexture2D*>(s)) return t;
  return nullptr;
}

class DocumentBuilder {
 public:
  explicit DocumentBuilder(const DocumentSettings& settings) : m_settings(settings) {}

  // A null node, or one that is neither a geode nor a group, adds nothing to the document.
  void add(sglNode* node, CPelAssyGroup& parent, bool shown) {
    if (!node) return;
    if (auto* geode = dynamic_cast<sglGeode*>(node)) {
      add_geode(*geode, parent, shown);
    } else if (auto* group = dynamic_cast<sglGroup*>(node)) {
      add_group(*group, parent, shown);
    }
  }

  const DocumentCounts& counts() const { return m_counts; }

 private:
  void add_group(sglGroup& group, CPelAssyGroup& parent, bool shown) {
    auto* assy = new CPelKAssyGroup;
    assy->SetName(group.getName());
    if (const auto* xf = dynamic_cast<const sglTransform<float>*>(&group))
      assy->SetMatLocalToParent(xf->getMatrix());
    parent.AddChild(assy);
    ++m_counts.groups;
    for (unsigned int i = 0; i < group.getNumChildren(); ++i)
      add(group.getChild(i), *assy, shown && child_shown(group, i));
  }

  // A document has no levels of detail or switches: it shows the finest level and the
  // selected choice, and keeps the others hidden.
  static bool child_shown(const sglGroup& group, unsigned int index) {
    if (dynamic_cast<const sglLOD*>(&group)) return index == 0;
    if (const auto* sw = dynamic_cast<const sglSwitch*>(&group)) {
      const int sel = sw->getSelectedChild();
      // A selection of 2 shows child 2 alone. The sign is tested before the cast, so a negative
      // selection other than ALL hides every child instead of becoming a huge index.
      return sel == sglSwitch::ALL || (sel >= 0 && unsigned(sel) == index);
    }
    return true;
  }

  void add_geode(sglGeode& geode, CPelAssyGroup& parent, bool shown) {
    // Drawables grouped by texture, in the order the textures first appear.
    std::vector<const sglTexture2D*> textures;
    for (unsigned int i = 0; i < geode.getNumGeometries(); ++i) {
      const sglDrawable* d = geode.getGeometry(i);
      const sglTexture2D* t = d ? texture_of(*d) : nullptr;
      // Null is a key like the others here, so untextured drawables get an actor of their own
      // beside the textured ones. The linear search keeps the order of first appearance, which a
      // set of pointers would lose.
      if (std::find(textures.begin(), textures.end(), t) == textures.end()) textures.push_back(t);
    }
    // With one texture or none the geode itself is presented, without a split. A geode that has no
    // drawables still gets its actor.
    if (textures.size() <= 1) {
      add_actor(geode, textures.empty() ? nullptr : textures.front(), parent, shown);
      return;
    }
    // Drawables with textures A, B, A give two parts: A with the first and third, B with the
    // second. The parts take the same drawable objects in their old order, and the source geode is
    // left as it was.
    for (const sglTexture2D* t : textures) {
      auto* part = new sglGeode;
      part->setName(geode.getName());
      for (unsigned int i = 0; i < geode.getNumGeometries(); ++i) {
        sglDrawable* d = geode.getGeometry(i);
        if (d && texture_of(*d) == t) part->addGeometry(d);
      }
      add_actor(*part, t, parent, shown);
    }
  }

  void add_actor(sglGeode& geode, const sglTexture2D* texture, CPelAssyGroup& parent, bool shown) {
    auto* actor = new CPelActorMesh;
    actor->SetName(geode.getName());
    actor->SetPresentable(&geode);
    actor->SetShown(shown);
    if (texture) {
      // The cast is needed because texture_of hands out const pointers, while the host's texture
      // wrapper takes a mutable one.
      actor->AddTexture(new CPelTexture(const_cast<sglTexture2D*>(texture)));
      // An unset std::function throws when called, so it is tested first; without it the actor
      // gets no path property.
      const std::string file = m_settings.texture_file ? m_settings.texture_file(*texture) : "";
      if (!file.empty())
        actor->GetOrCreateProperties()->SetProperty("Texture.Map.Path", new CPelPropPath(file));
    }
    parent.AddChild(actor);
    ++m_counts.actors;
    // Hidden actors count in actors but not in shown_actors or shown_triangles. Drawables that are
    // not an sglGeoSet add no triangles.
    if (!shown) return;
    ++m_counts.shown_actors;
    for (unsigned int i = 0; i < geode.getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglGeoSet*>(geode.getGeometry(i)))
        m_counts.shown_triangles += pelrender::count_triangles(*set);
  }

  // Held by reference: the settings must outlive the builder.
  const DocumentSettings& m_settings;
  DocumentCounts m_counts;
};

void add_viewport(CPelVantor& doc, const DocumentSettings& settings) {
  auto* camera = new CPelCamera;
  camera->SetName("Main Camera");
  camera->SetPerspective(true);
  camera->SetFOVPaper(settings.camera.fov_y);
  camera->SetMatLocalToParent(camera_frame(settings.camera));
  auto* navigator = new CPelNavigator;
  navigator->SetCamera(camera);
  auto* viewport = new CPelViewport;
  viewport->SetNavigator(navigator);
  viewport->GetRenderer().SetBkColor(settings.background);
  viewport->GetRenderer().SetBkFootColor(settings.background_foot);
  doc.GetViewportManager()->AddViewport(viewport);
  doc.GetViewportManager()->SelectViewport(viewport);
}

}  // namespace

// Builds an orthonormal frame, with the axes in the first three rows and the eye in the fourth.
// For eye (0,-5,0), target at the origin and up (0,0,1), z is (0,-1,0), y is (0,0,1) and x is
// (1,0,0).
sglMat4<float> camera_frame(const pelrender::Camera& camera) {
  using V = sglVec3<float>;
  V z = camera.eye - camera.target;
  // The eye lies on the target, so there is no direction to normalize; a fixed one keeps the frame
  // valid.
  if (z.normalize() == 0.0f) z = {0.0f, -1.0f, 0.0f};
  // Takes out of up its part along z, so up need not be perpendicular to the view, nor of unit
  // length.
  V y = camera.up - z * camera.up.dot(z);
  if (y.normalize() == 0.0f) {
    // Up is zero or parallel to the view, so world Z is tried the same way. If the view runs along
    // Z too, as with z = (0,0,1), this is zero again and world Y, then perpendicular, takes over.
    y = V{0.0f, 0.0f, 1.0f} - z * z.z;
    if (y.normalize() == 0.0f) y = {0.0f, 1.0f, 0.0f};
  }
  // y and z are perpendicular unit vectors, so their cross product already has length 1.
  const V x = y.cross(z);
  sglMat4<float> m;
  m.setRow(0, x, 0.0f);
  m.setRow(1, y, 0.0f);
  m.setRow(2, z, 0.0f);
  m.setRow(3, camera.eye, 1.0f);
  return m;
}

std::unique_ptr<CPelVantor> build_document(sglNode* scene, const DocumentSettings& settings,
                                           DocumentCounts* counts) {
  auto doc = std::make_unique<CPelVantor>();
  auto* root = new CPelAssyRoot;
  doc->GetSceneManager()->SetAssyRoot(root);
  DocumentBuilder builder(settings);
  builder.add(scene, *root, true);
  add_viewport(*doc, settings);
  if (counts) *counts = builder.counts();
  return doc;
}
