// The host triangle set every surface geometry becomes (IndexedFaceSet, ElevationGrid,
// Extrusion): its arrays, its state, and the statelets of a surface that is two-sided or wound
// clockwise.
#include <memory>
#include <ostream>
#include <string>

#include "geometry_frame.h"
#include "import_log.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

namespace {

// Values the host receives unchanged.
constexpr int kFloatData = sglGeoSet::FLOAT;       // 6
constexpr int kPerVertex = sglGeoSet::PER_VERTEX;  // 3
static_assert(kFloatData == 6 && kPerVertex == 3);
constexpr int kBothSides = sglCullMode::CULL_NONE;  // 1: a surface that is not solid
static_assert(kBothSides == 1);
constexpr int kClockwiseFront = 0x900;

}  // namespace

void pel_import::warn_about(const vrml97::Node* geometry, const std::string& what) {
  sglOStream out(kLogLevel);
  out.getOStream() << "sglLoadFile_wrl: Warning: " << geometry->sourceFile() << ", line "
                   << geometry->sourceLine() << ": " << geometry->typeName();
  if (!geometry->defName().empty()) out.getOStream() << " " << geometry->defName();
  out.getOStream() << ": " << what << std::endl;
}

void sglLoadFile_wrl::addSidednessStatelets(const vrml97::Node* geometry, StateletList& statelets) {
  if (!geometry->getBool("solid")) statelets.push_back(new sglCullMode(kBothSides));
  if (!geometry->getBool("ccw")) statelets.push_back(new sglFrontFace(kClockwiseFront));
}

void sglLoadFile_wrl::addTriangleSet(sglGeode* geode, const StateletList& statelets,
                                     const TriangleSetArrays& arrays) {
  auto set = std::make_unique<sglIndexedTriangleSet>();
  pel_import::add_wrapping(m_num_indep_tris, arrays.triangles);
  set->setCoordList(arrays.coords, kFloatData, 3, 0, 0);
  set->setNumPrims(arrays.triangles);
  set->setCoordIndexList(arrays.coord_index, 0, 0);
  if (arrays.colors) {
    set->setColorList(kPerVertex, arrays.colors, kFloatData, 4, 0, 0);
    set->setColorIndexList(arrays.color_index, 0, 0);
  }
  if (arrays.normals) {
    set->setNormalList(kPerVertex, arrays.normals, kFloatData, 0, 0);
    set->setNormalIndexList(arrays.normal_index, 0, 0);
  }
  set->enableDisplayList(true);
  if (arrays.tex_coords) {
    set->setTexCoordIndexList(arrays.tex_index, 0, 0);
    const sglTexCoords tex_coord_list(arrays.tex_coords, kFloatData, 2, 0, 0);
    set->setState(0, statelets, tex_coord_list);
  } else {
    set->setState(0, statelets, static_cast<sglTexCoords*>(nullptr));
  }
  geode->addGeometry(set.release());
}
