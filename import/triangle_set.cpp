// The host triangle set every surface geometry becomes (IndexedFaceSet, ElevationGrid,
// Extrusion): its arrays, its state, and the statelets of a surface that is two-sided or wound
// clockwise.
#include <algorithm>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "face_cuts.h"
#include "geometry_frame.h"
#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "surface.h"
#include "vrml97/vrml97.h"

namespace {

// Values the host receives unchanged.
constexpr int kFloatData = sglGeoSet::FLOAT;       // 6
constexpr int kPerVertex = sglGeoSet::PER_VERTEX;  // 3
static_assert(kFloatData == 6 && kPerVertex == 3);
constexpr int kBothSides = sglCullMode::CULL_NONE;  // 1: a surface that is not solid
static_assert(kBothSides == 1);
constexpr int kClockwiseFront = sgl_gl::kClockwise;

}  // namespace

void pel_import::warn_about(const vrml97::Node* geometry, const std::string& what) {
  sglOStream out(kLogLevel);
  out.getOStream() << "sglLoadFile_wrl: Warning: "
                   << pel_import::escaped_name(geometry->sourceFile()) << ", line "
                   << geometry->sourceLine() << ": " << geometry->typeName();
  if (!geometry->defName().empty()) out.getOStream() << " " << geometry->defName();
  out.getOStream() << ": " << what << std::endl;
}

void sglLoadFile_wrl::addSidednessStatelets(const vrml97::Node* geometry, StateletList& statelets) {
  if (!geometry->getBool("solid")) statelets.push_back(new sglCullMode(kBothSides));
  if (!geometry->getBool("ccw")) statelets.push_back(new sglFrontFace(kClockwiseFront));
}

void sglLoadFile_wrl::countSourceFaces(const pel_import::SourceFaces& faces) {
  pel_import::add_wrapping(m_num_src_tris, faces.tris);
  pel_import::add_wrapping(m_num_src_quads, faces.quads);
  pel_import::add_wrapping(m_num_src_polys, faces.polys);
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

namespace {

// The RGB colours as the host's RGBA ones, opaque.
sglDataPtr* host_colors(std::span<const float> rgb) {
  const std::size_t count = rgb.size() / 3;
  sglInlineDataPtr<sglVec4<float>>::Builder array(count);
  for (std::size_t i = 0; i < count; ++i)
    array.data()[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f};
  return array.finish(count);
}

// Points every entry of `index` at the value an attribute bound per point or per face takes:
// the corner's point (from `points`) or its face (from `faces`).
void bind(unsigned int* index, const unsigned int* points, const unsigned int* faces, bool per_face,
          std::size_t count) {
  std::copy(per_face ? faces : points, (per_face ? faces : points) + count, index);
}

}  // namespace

void sglLoadFile_wrl::translateSurface(const pel_import::Surface& surface,
                                       const SurfaceValues& colors, const SurfaceValues& normals,
                                       float crease_angle, bool ccw,
                                       const pel_import::SurfaceCost& cost, sglGeode* geode,
                                       const StateletList& statelets) {
  const std::size_t most = pel_import::most_triangles(surface);
  sglTriStripper<sglVertStructVNTC> stripper;
  pel_import::IndexArrays indices(most, true, true, true);
  countSourceFaces(pel_import::cut_surface(surface, stripper, indices));
  stripper.reportSuppressedWarnings();
  const uint32_t triangles = stripper.m_numtris;
  const std::size_t count = std::size_t(triangles) * 3;
  // The working arrays go; the host's are made at their size, and what the plan held for
  // triangles not made goes back (all of the host's part when there are none).
  if (triangles == 0) {
    refund(cost.working + cost.host);
    return;
  }
  refund(cost.working + (cost.triangles - triangles) * pel_import::kTriangleWorkBytes);

  TriangleSetArrays arrays;
  arrays.triangles = triangles;
  arrays.coords = host_copy(surface.points.data(), surface.points.size());
  unsigned int* const coord = indices.coord.data();
  unsigned int* const face = indices.color.data();  // each corner's face, as cut_surface wrote it
  if (!normals.values.empty()) {
    bind(indices.normal.data(), coord, face, normals.per_face, count);
    arrays.normals = host_copy(reinterpret_cast<const sglVec3<float>*>(normals.values.data()),
                               normals.values.size() / 3);
  } else {
    const pel_import::SurfaceNormals made = pel_import::crease_normals(surface, crease_angle, ccw);
    if (!made.per_corner) bind(indices.normal.data(), coord, face, true, count);
    arrays.normals = host_copy(made.normals.data(), made.normals.size());
  }
  arrays.normal_index = indices.normal.finish(count);
  if (!colors.values.empty()) {
    if (!colors.per_face) bind(face, coord, face, false, count);
    arrays.colors = host_colors(colors.values);
    arrays.color_index = indices.color.finish(count);
  }
  if (!surface.tex_coords.empty()) {
    arrays.tex_coords = host_copy(surface.tex_coords.data(), surface.tex_coords.size());
    arrays.tex_index = indices.tex.finish(count);
  }
  arrays.coord_index = indices.coord.finish(count);
  addTriangleSet(geode, statelets, arrays);
}
