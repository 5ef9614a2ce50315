#pragma once
// The geometry a scene shows when nothing chooses for it: every child of a group, the finest
// level of a level of detail, the selected choice of a switch (every choice for ALL, none for
// NONE). This is what a host document keeps of a scene, and what the established readers
// count when they count a world's triangles.

#include "PelSG.h"
#include "geoset_triangles.h"

namespace shown {

// Whether `group` shows its child `index`.
inline bool shows_child(const sglGroup& group, unsigned int index) {
  if (dynamic_cast<const sglLOD*>(&group)) return index == 0;
  if (const auto* choice = dynamic_cast<const sglSwitch*>(&group)) {
    const int selected = choice->getSelectedChild();
    return selected == sglSwitch::ALL || (selected >= 0 && unsigned(selected) == index);
  }
  return true;
}

// Every geometry set shown below `node`, with the matrix from its geode to the world (row
// vectors, `to_world` the matrix of the node's parent).
inline void for_each_shown_geoset(const sglNode* node, const sglMat4<float>& to_world,
                                  const pelrender::GeoSetVisitor& visit) {
  if (const auto* geode = dynamic_cast<const sglGeode*>(node)) {
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglGeoSet*>(geode->getGeometry(i)))
        visit(*set, *geode, to_world);
    return;
  }
  const auto* group = dynamic_cast<const sglGroup*>(node);
  if (!group) return;
  sglMat4<float> here = to_world;
  if (const auto* xf = dynamic_cast<const sglTransform<float>*>(node))
    here = xf->getMatrix() * to_world;
  for (unsigned int i = 0; i < group->getNumChildren(); ++i)
    if (shows_child(*group, i)) for_each_shown_geoset(group->getChild(i), here, visit);
}

inline void for_each_shown_geoset(const sglNode* root, const pelrender::GeoSetVisitor& visit) {
  if (root) for_each_shown_geoset(root, sglMat4<float>(), visit);
}

}  // namespace shown
