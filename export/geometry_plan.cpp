// The plans of the geometry writers: the counts and lists of each geoset kind, checked
// against the host arrays.
#include "geometry_plan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pel_export {

namespace {

// Indices are written with "%d": anything above this would come out negative, and -1 ends a
// face in VRML97.
constexpr std::uint64_t kLargestCount = INT32_MAX;

// A list written from its first entry on: it must hold `count` entries, and at least the
// first one, which is written whatever the count. A list without an array is never read.
template <typename T>
bool holds(const HostArray<T>& a, std::uint64_t count) {
  return !a.data || std::max<std::uint64_t>(count, 1) <= a.size;
}

// An index list read entry by entry, `entries` of them.
bool holds_entries(const HostArray<unsigned int>& a, std::uint64_t entries) {
  return !a.data || entries <= a.size;
}

// 1 + the largest of the first `entries` indices, the scan starting from 0; a list without
// elements is skipped. Only called once holds_entries said yes.
std::uint64_t one_past_largest(const HostArray<unsigned int>& list, std::uint64_t entries) {
  if (!list.data) return 1;
  // Four running maxima: the scan runs over every index of the set, up to three times per
  // export, and one chain of comparisons would bind it to their latency.
  unsigned int largest[4] = {0, 0, 0, 0};
  std::uint64_t i = 0;
  for (; i + 4 <= entries; i += 4)
    for (int lane = 0; lane < 4; ++lane)
      largest[lane] = std::max(largest[lane], list.data[i + lane]);
  for (; i < entries; ++i) largest[0] = std::max(largest[0], list.data[i]);
  return std::uint64_t(
             std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]))) +
         1;
}

// Total of the first `strips` strip lengths (0 without lengths).
std::uint64_t total_length(const HostArray<unsigned int>& lengths, std::uint64_t strips) {
  std::uint64_t total = 0;
  if (lengths.data)
    for (std::uint64_t i = 0; i < strips; ++i) total += lengths.data[i];
  return total;
}

// The checks every kind shares once its counts are known: the point list holds what is
// written of it (else nothing is written), the normal and texture-coordinate lists too (else
// they are left out), and no index reaches kLargestCount.
void check_lists(const sglGeoSet& set, GeometryPlan& plan) {
  const auto coords = array_of<sglVec3<float>>(set.getCoordList());
  const auto normals = array_of<sglVec3<float>>(set.getNormalList());
  const auto texcoords = first_texcoords(set);
  if (plan.texcoords &&
      !(plan.texcoord_count <= kLargestCount && holds(texcoords, plan.texcoord_count)))
    plan.texcoords = nullptr;
  if (plan.with_normals &&
      !(plan.normal_count <= kLargestCount && holds(normals, plan.normal_count)))
    plan.with_normals = false;
  if (!plan.with_normals) plan.normals = nullptr;  // nor does the merge read them
  plan.writable = plan.coord_count <= kLargestCount && holds(coords, plan.coord_count);
}

// The colours the block writes: one per vertex, each of `components` floats, the list's
// elements being colours (the binding the import gives a face set's Color). One colour for
// all (a primitive's) is the material's diffuse colour already.
struct VertexColors {
  HostArray<float> list;
  int components = 0;
};

VertexColors vertex_colors(const sglGeoSet& set) {
  const sglAttribute& a = set.getColorAttribute();
  if (a.binding != sglGeoSet::PER_VERTEX || a.type != sglGeoSet::FLOAT ||
      (a.components != 3 && a.components != 4))
    return {};
  return {array_of<float>(a.data), a.components};
}

// Colours kept only when their list holds every colour written.
void check_colors(const sglGeoSet& set, GeometryPlan& plan) {
  const VertexColors colors = vertex_colors(set);
  if (!colors.list.data || plan.color_count == 0 || plan.color_count > kLargestCount ||
      plan.color_count > colors.list.size) {  // elements are colours
    plan.colors = nullptr;
    plan.color_index = nullptr;
    return;
  }
  plan.colors = colors.list.data;
  plan.color_components = colors.components;
}

// The sides the faces show, from the last cull-mode and front-face statelets of state 0 (the
// state the material is read from too): only a state that culls no face is two-sided, since
// VRML97 has no way to cull front faces.
void take_sides(const sglGeoSet& set, GeometryPlan& plan) {
  const sglDrawable::StateElement* state = set.getState(0);
  if (!state) return;
  for (const sglStatelet* statelet : state->getStatelets()) {
    if (const auto* cull = dynamic_cast<const sglCullMode*>(statelet))
      plan.two_sided = cull->getMode() == sglCullMode::CULL_NONE;
    else if (const auto* front = dynamic_cast<const sglFrontFace*>(statelet))
      plan.clockwise = front->getMode() == sglFrontFace::CW;
  }
}

// The arrays every kind reads, and the sides its faces show.
void take_lists(const sglGeoSet& set, GeometryPlan& plan) {
  plan.prims = set.getNumPrims();
  plan.coords = array_of<sglVec3<float>>(set.getCoordList()).data;
  plan.normals = array_of<sglVec3<float>>(set.getNormalList()).data;
  take_sides(set, plan);
}

// Shared by the indexed triangle set and the indexed strip set: three index lists of
// `entries` entries each; `texcoords` are the texture coordinates to be written, or null.
GeometryPlan plan_three_index_lists(const sglIndexedGeoSet& set, std::uint64_t entries,
                                    sglVec2<float>* texcoords) {
  GeometryPlan plan;
  const auto coord_index = array_of<unsigned int>(set.getCoordIndexList());
  const auto texcoord_index = array_of<unsigned int>(set.getTexCoordIndexList());
  const auto normal_index = array_of<unsigned int>(set.getNormalIndexList());
  if (!holds_entries(coord_index, entries)) return plan;
  take_lists(set, plan);
  plan.entries = entries;
  plan.coord_count = one_past_largest(coord_index, entries);
  plan.coord_index = coord_index.data;
  if (texcoords && holds_entries(texcoord_index, entries)) {
    plan.texcoords = texcoords;
    plan.texcoord_count = texcoord_index.present ? one_past_largest(texcoord_index, entries) : 0;
    plan.texcoord_index = texcoord_index.data;
  }
  if (normal_index.present && holds_entries(normal_index, entries)) {
    plan.with_normals = true;
    plan.normal_count = one_past_largest(normal_index, entries);
    plan.normal_index = normal_index.data;
  }
  const auto color_index = array_of<unsigned int>(set.getColorIndexList());
  if (!color_index.data) {
    plan.color_count = plan.coord_count;
  } else if (holds_entries(color_index, entries)) {
    plan.color_count = one_past_largest(color_index, entries);
    plan.color_index = color_index.data;
  }
  check_lists(set, plan);
  check_colors(set, plan);
  return plan;
}

}  // namespace

// The first texture-coordinate set of state 0, as GetTexCoordArray finds it.
HostArray<sglVec2<float>> first_texcoords(const sglDrawable& drawable) {
  const sglDrawable::StateElement* state = drawable.getState(0);
  if (!state) return {};
  const std::vector<sglTexCoords>& sets = state->getTexCoordList();
  if (sets.empty() || !sets.front().isValid() || !sets.front().getDataPtr()) return {};
  return array_of<sglVec2<float>>(sets.front().getDataPtr());
}

GeometryPlan plan_of(const sglIndexedTriangleSet& set, sglVec2<float>* texcoords) {
  const std::uint64_t triangles = set.getNumPrims();
  if (triangles == 0) return {};
  return plan_three_index_lists(set, 3 * triangles, texcoords);
}

GeometryPlan plan_of(const sglIndexedTriangleStripSet& set, sglVec2<float>* texcoords) {
  const std::uint64_t strips = set.getNumPrims();
  const auto lengths = array_of<unsigned int>(set.getPrimLengths());
  if (strips == 0 || !holds_entries(lengths, strips)) return {};
  GeometryPlan plan = plan_three_index_lists(set, total_length(lengths, strips), texcoords);
  plan.strips = true;
  plan.lengths = lengths.data;
  return plan;
}

// One index list serves coordinates, normals and texture coordinates alike.
GeometryPlan plan_of(const sglMonoIndexedTriangleStripSet& set, sglVec2<float>* texcoords) {
  GeometryPlan plan;
  const std::uint64_t strips = set.getNumPrims();
  const auto lengths = array_of<unsigned int>(set.getPrimLengths());
  const auto index = array_of<unsigned int>(set.getCoordIndexList());
  if (strips == 0 || !holds_entries(lengths, strips)) return plan;
  const std::uint64_t entries = total_length(lengths, strips);
  if (!holds_entries(index, entries)) return plan;
  take_lists(set, plan);
  plan.entries = entries;
  plan.coord_count = one_past_largest(index, entries);
  plan.texcoords = texcoords;
  plan.texcoord_count = plan.coord_count;
  plan.with_normals = set.getNormalList() != nullptr;
  plan.normal_count = plan.coord_count;
  plan.coord_index = plan.texcoord_index = plan.normal_index = index.data;
  plan.color_count = plan.coord_count;  // the one index list serves the colours too
  plan.strips = true;
  plan.lengths = lengths.data;
  check_lists(set, plan);
  check_colors(set, plan);
  return plan;
}

// Every vertex written; the index lists come from the merge.
GeometryPlan plan_of(const sglTriangleSet& set, sglVec2<float>* texcoords) {
  GeometryPlan plan;
  const std::uint64_t vertices = 3 * std::uint64_t(set.getNumPrims());
  if (vertices == 0) return plan;
  take_lists(set, plan);
  plan.merge = true;
  plan.entries = vertices;
  plan.coord_count = plan.texcoord_count = plan.normal_count = vertices;
  plan.texcoords = texcoords;
  plan.with_normals = set.getNormalList() != nullptr;
  plan.color_count = vertices;
  check_lists(set, plan);
  check_colors(set, plan);
  return plan;
}

GeometryPlan plan_of_any(sglGeoSet& set, sglVec2<float>* texcoords) {
  switch (set.getPrimType()) {
    case sglGeoSet::TRIANGLES:
      if (auto* s = dynamic_cast<sglTriangleSet*>(&set)) return plan_of(*s, texcoords);
      break;
    case sglGeoSet::INDEXED_TRIANGLES:
      if (auto* s = dynamic_cast<sglIndexedTriangleSet*>(&set)) return plan_of(*s, texcoords);
      break;
    case sglGeoSet::INDEXED_TRIANGLE_STRIPS:
      if (auto* s = dynamic_cast<sglIndexedTriangleStripSet*>(&set)) return plan_of(*s, texcoords);
      break;
    case sglGeoSet::MONO_INDEXED_TRIANGLE_STRIPS:
      if (auto* s = dynamic_cast<sglMonoIndexedTriangleStripSet*>(&set))
        return plan_of(*s, texcoords);
      break;
    default: break;
  }
  return {};
}

}  // namespace pel_export
