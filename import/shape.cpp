// One VRML97 Shape: its statelets, the geode that receives its drawables, the geometry, the
// creation event and the attachment to the host parent.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

namespace {

using vrml97::Node;

enum class GeometryKind { face_set, elevation_grid, extrusion, unsupported, text, primitive };

struct GeometryType {
  std::string_view name;
  GeometryKind kind;
};

// The geometry node types a Shape may hold, in the order the dispatch compares them.
constexpr std::array<GeometryType, 10> kGeometryTypes{{
    {"IndexedFaceSet", GeometryKind::face_set},
    {"ElevationGrid", GeometryKind::elevation_grid},
    {"Extrusion", GeometryKind::extrusion},
    {"IndexedLineSet", GeometryKind::unsupported},
    {"PointSet", GeometryKind::unsupported},
    {"Text", GeometryKind::text},
    {"Box", GeometryKind::primitive},
    {"Cone", GeometryKind::primitive},
    {"Cylinder", GeometryKind::primitive},
    {"Sphere", GeometryKind::primitive},
}};

struct Geometry {
  const Node* node = nullptr;  // null: the Shape has none
  GeometryKind kind = GeometryKind::text;
};

// The Shape's geometry: its first child of one of the geometry types.
Geometry find_geometry(const Node* shape) {
  for (const Node* child : shape->children())
    for (const GeometryType& t : kGeometryTypes)
      if (child->typeName() == t.name) return {child, t.kind};
  return {};
}

// What every Shape makes besides its geometry and appearance: its geode, its lighting
// statelet, a face set's culling and winding statelets, the statelet list, and the work of a
// host node.
constexpr uint64_t kShapeBytes = [] {
  using pel_import::kHostBytes;
  return kHostBytes<sglGeode> + kHostBytes<sglLighting> + kHostBytes<sglCullMode> +
         // NOLINTNEXTLINE(bugprone-sizeof-expression): the bytes of an array of pointers
         kHostBytes<sglFrontFace> + 8 * sizeof(sglStatelet*) + pel_import::kBlockBytes +
         pel_import::kNodeWorkBytes;
}();

// Keeps every statelet of a Shape's list alive while the Shape is translated, and releases on
// leaving those that no drawable took. A refused creation event takes drawables out again, and
// with them their references, so the list's own references must outlast that.
class StateletHold {
 public:
  explicit StateletHold(const std::vector<sglStatelet*>& list) : m_list(list) {}
  StateletHold(const StateletHold&) = delete;
  StateletHold& operator=(const StateletHold&) = delete;
  ~StateletHold() {
    take();
    for (sglStatelet* s : m_list)
      if (s) s->unref();
  }
  // References the entries appended since the last call.
  void take() {
    for (; m_held < m_list.size(); ++m_held)
      if (m_list[m_held]) m_list[m_held]->ref();
  }

 private:
  const std::vector<sglStatelet*>& m_list;
  std::size_t m_held = 0;
};

// Takes out of `geode` the drawables from position `first` on, releasing them.
void remove_drawables_from(sglGeode* geode, unsigned int first) {
  while (geode->getNumGeometries() > first)
    geode->removeGeometry(geode->getGeometry(geode->getNumGeometries() - 1));
}

}  // namespace

// The Shapes that share a host parent put their drawables into the parent's first child when
// that is a geode. Levels of detail and switches address their children by position, so every
// Shape directly under one gets a geode of its own; a primitive, which moves its geode under
// its own transform, never takes along the drawables of earlier Shapes.
sglGeode* sglLoadFile_wrl::reusableGeode(sglGroup* parent, bool is_primitive) {
  auto* geode = dynamic_cast<sglGeode*>(parent->getChild(0));  // null without children
  if (!geode) return nullptr;
  if (addressesByPosition(*parent)) return nullptr;
  if (is_primitive && geode->getNumGeometries() > 0) return nullptr;
  return geode;
}

// Asked for the parent of every Shape: worked out once per host type, as a failing cast pays a
// string compare at each step of the host's class chain.
bool sglLoadFile_wrl::addressesByPosition(const sglGroup& parent) {
  return m_positional_types.get(parent, [](const sglGroup& group) {
    return dynamic_cast<const sglLOD*>(&group) != nullptr ||
           dynamic_cast<const sglSwitch*>(&group) != nullptr;
  });
}

// The Shape's DEF name, then the geometry's, which therefore wins.
void sglLoadFile_wrl::nameGeode(sglGeode* geode, const vrml97::Node* shape,
                                const vrml97::Node* geometry) {
  if (!shape->defName().empty()) geode->setName(shape->defName());
  if (!geometry->defName().empty()) geode->setName(geometry->defName());
}

void sglLoadFile_wrl::travShapeNode(sglGroup* parent, const vrml97::Node* shape) {
  if (!charge(kShapeBytes)) return;
  // One list serves every Shape of the import (the drawables copy it).
  StateletList& statelets = m_shape_statelets;
  statelets.clear();
  statelets.reserve(8);  // lighting, material, alpha, texture, environment, culling, winding
  StateletHold hold(statelets);
  statelets.push_back(new sglLighting(true));

  const Node* appearance = shape->firstChildOfType("Appearance");
  const auto [geometry, kind] = find_geometry(shape);
  if (!geometry) return;
  const bool textured = appearance && translateAppearance(appearance, statelets);
  hold.take();

  sglGeode* const reused = reusableGeode(parent, kind == GeometryKind::primitive);
  std::unique_ptr<sglGeode> fresh(reused ? nullptr : new sglGeode);
  sglGeode* const geode = reused ? reused : fresh.get();
  const unsigned int drawables_before = geode->getNumGeometries();
  std::unique_ptr<sglTransform<float>> placement;

  // A geometry node USEd by other Shapes is reached by more than one path, whatever its own
  // children's counts say: nothing of it or below it may be handed over or freed.
  const PathStep into_geometry(*this, geometry);
  switch (kind) {
    case GeometryKind::face_set:
      if (!translateFaceSet(shape, geometry, geode, statelets, textured).has_coordinate) return;
      break;
    case GeometryKind::elevation_grid:
      translateElevationGrid(shape, geometry, geode, statelets, textured);
      break;
    case GeometryKind::extrusion:
      translateExtrusion(shape, geometry, geode, statelets, textured);
      break;
    case GeometryKind::unsupported:
      pel_import::log_message(geometry->typeName() + "Nodes not yet supported.\n");
      pel_import::log_place(geometry->sourceFile(), geometry->sourceLine());
      break;
    case GeometryKind::text: break;
    case GeometryKind::primitive:
      placement.reset(translatePrimitive(shape, geometry, geode, statelets));
      break;
  }
  hold.take();

  if (!doCallback(geode, shape, "onCreate:", "sglGeode")) {
    // A reused geode belongs to the parent and keeps the earlier Shapes' drawables; only this
    // Shape's are taken out again. A new geode goes with everything it holds.
    if (reused) remove_drawables_from(reused, drawables_before);
    return;
  }
  if (geode->getName().empty()) geode->setName(parent->getName());

  if (placement) {
    placement->addChild(fresh ? fresh.release() : geode, true);
    parent->addChild(placement.release(), true);
    // A reused geode now hangs under the primitive's transform alone.
    if (reused) parent->removeChild(reused);
  } else if (fresh) {
    parent->addChild(fresh.release(), true);
  }
}
