// IndexedFaceSet geometry: one indexed triangle set per face set.
#include "import_log.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

void sglLoadFile_wrl::translateFaceSet(const vrml97::Node* shape, const vrml97::Node* face_set,
                                       sglGeode* geode, StateletList& statelets, bool& textured,
                                       bool& has_coordinate) {
  nameGeode(geode, shape, face_set);
  if (!face_set->getBool("solid")) statelets.push_back(new sglCullMode(1));
  if (!face_set->getBool("ccw")) statelets.push_back(new sglFrontFace(0x900));
  if (!face_set->firstChildOfType("Coordinate")) {
    pel_import::log_message("No Coordinate Nodes in IndexedFaceSet\n");
    has_coordinate = false;
    return;
  }
  // The faces themselves come with the triangulator.
  textured = false;
}
