// Triangles of host geometry sets, read defensively: the arrays a drawable holds may be
// shorter than its index lists claim, and readers must never run past them.
#include "geoset_triangles.h"

#include <mutex>
#include <vector>

#include "sgl_type_memo.h"

namespace pelrender {
namespace {

// Views the array without copying or owning it, so the span is good only while the data object
// lives. A missing object or buffer gives an empty span, which lets readers rely on the size check
// alone. `per_element` counts the T values in one element: 10 colours of 4 floats, read as float,
// give a span of 40. The cast is unchecked, so the caller must know the element type.
template <typename T>
std::span<const T> typed_span(const sglDataPtr* data, std::size_t per_element = 1) {
  if (!data) return {};
  const auto* p = static_cast<const T*>(data->getData());
  if (!p) return {};
  return {p, std::size_t(data->getNumElements()) * per_element};
}

// A `components` of 0 accepts any number of components.
bool is_float_list(const sglAttribute& a, int components) {
  return a.data && a.type == sglGeoSet::FLOAT && (components == 0 || a.components == components);
}

// Reads only the first coordinate list of state 0. Anything but float pairs gives an empty span,
// and every corner then gets kNoIndex as its texture coordinate.
std::span<const sglVec2<float>> first_texcoords(const sglGeoSet& set) {
  const sglDrawable::StateElement* state = set.getState(0);
  if (!state || state->getTexCoordList().empty()) return {};
  const sglTexCoords& tc = state->getTexCoordList().front();
  if (!tc.isValid() || tc.getType() != sglGeoSet::FLOAT || tc.getNumComponents() != 2) return {};
  return typed_span<sglVec2<float>>(tc.getDataPtr());
}

// Index lists of the set; an absent list is empty.
struct IndexLists {
  std::span<const std::uint32_t> coord, normal, color, texcoord;
  bool indexed = false;  // coordinates reached through `coord`
  bool mono = false;     // one list for every attribute
};

// The classes of a set that its triangles depend on, worked out once per type (see
// sgl_type_memo.h) for every reader: callers ask set by set, with no walk to keep a memo in.
struct SetClasses {
  bool indexed;  // an sglIndexedGeoSet
  bool mono;     // an sglMonoIndexedGeoStripSet
  bool strips;   // an sglIndexedGeoStripSet
};

// The memo is shared by all callers, so the lock is held for the whole lookup. The result is
// returned by value and can be used after the lock is released.
SetClasses classes_of(const sglGeoSet& set) {
  static std::mutex lock;
  static sglTypeMemo<SetClasses> memo;
  std::lock_guard<std::mutex> hold(lock);
  return memo.get(set, [](const sglGeoSet& s) {
    return SetClasses{dynamic_cast<const sglIndexedGeoSet*>(&s) != nullptr,
                      dynamic_cast<const sglMonoIndexedGeoStripSet*>(&s) != nullptr,
                      dynamic_cast<const sglIndexedGeoStripSet*>(&s) != nullptr};
  });
}

// The static casts here rest on the dynamic casts recorded by classes_of. A set of neither class
// keeps `indexed` false, and its positions are then vertex numbers.
IndexLists index_lists(const sglGeoSet& set) {
  IndexLists lists;
  const SetClasses c = classes_of(set);
  if (c.indexed) {
    const auto* indexed = static_cast<const sglIndexedGeoSet*>(&set);
    lists.indexed = true;
    lists.coord = typed_span<std::uint32_t>(indexed->getCoordIndexList());
    lists.normal = typed_span<std::uint32_t>(indexed->getNormalIndexList());
    lists.color = typed_span<std::uint32_t>(indexed->getColorIndexList());
    lists.texcoord = typed_span<std::uint32_t>(indexed->getTexCoordIndexList());
  } else if (c.mono) {
    const auto* mono = static_cast<const sglMonoIndexedGeoStripSet*>(&set);
    lists.indexed = true;
    lists.mono = true;
    // Only the coordinate list is filled; CornerResolver::per_vertex uses the coordinate index for
    // the other attributes when `mono` is set.
    lists.coord = typed_span<std::uint32_t>(mono->getCoordIndexList());
  }
  return lists;
}

// Gives the number of corners in each strip, and an empty span for a set that is not made of
// strips.
std::span<const std::uint32_t> strip_lengths(const sglGeoSet& set) {
  const SetClasses c = classes_of(set);
  if (c.strips)
    return typed_span<std::uint32_t>(
        static_cast<const sglIndexedGeoStripSet&>(set).getPrimLengths());
  if (c.mono)
    return typed_span<std::uint32_t>(
        static_cast<const sglMonoIndexedGeoStripSet&>(set).getPrimLengths());
  return {};
}

bool is_strip_set(const sglGeoSet& set) {
  const SetClasses c = classes_of(set);
  return c.strips || c.mono;
}

// A kNoIndex passed in comes out as kNoIndex whatever the size, so lookups that already failed can
// be chained through here.
std::uint32_t checked(std::uint32_t index, std::size_t size) {
  return index < size ? index : kNoIndex;
}

std::uint32_t at(std::span<const std::uint32_t> list, std::size_t position) {
  return position < list.size() ? list[position] : kNoIndex;
}

// Resolves the attributes of the corner at index-list position (or vertex number) `p` of
// primitive `prim`.
class CornerResolver {
 public:
  CornerResolver(const GeoSetArrays& arrays, const IndexLists& lists)
      : m_arrays(arrays), m_lists(lists) {}

  // Only a missing or out-of-range coordinate makes a corner fail, and `out` is then left
  // untouched. A bad normal, colour or texture index becomes kNoIndex and the corner is still
  // used.
  bool resolve(std::size_t p, std::size_t prim, TriangleCorner& out) const {
    const std::uint32_t coord = m_lists.indexed ? at(m_lists.coord, p) : std::uint32_t(p);
    if (coord == kNoIndex || coord >= m_arrays.coords.size()) return false;
    out.coord = coord;
    out.normal = checked(attribute(m_arrays.normal_binding, m_lists.normal, p, prim, coord),
                         m_arrays.normals.size());
    // `colors` counts floats, so the limit for an index is that count divided by the components:
    // 40 floats of 4 components allow indices 0 to 9. Zero components means no usable colours and
    // must not reach the division.
    const std::size_t colors = m_arrays.color_components
                                   ? m_arrays.colors.size() / std::size_t(m_arrays.color_components)
                                   : 0;
    out.color = checked(attribute(m_arrays.color_binding, m_lists.color, p, prim, coord), colors);
    out.texcoord = checked(per_vertex(m_lists.texcoord, p, coord), m_arrays.texcoords.size());
    return true;
  }

 private:
  // With position 5 and a coordinate index of 12, an unindexed set gives 5, a mono set or one
  // without a list for this attribute gives 12, and otherwise the answer is entry 5 of the
  // attribute's own list.
  std::uint32_t per_vertex(std::span<const std::uint32_t> list, std::size_t p,
                           std::uint32_t coord) const {
    if (!m_lists.indexed) return std::uint32_t(p);
    if (m_lists.mono || list.empty()) return coord;
    return at(list, p);
  }

  std::uint32_t attribute(int binding, std::span<const std::uint32_t> list, std::size_t p,
                          std::size_t prim, std::uint32_t coord) const {
    switch (binding) {
      case sglGeoSet::OVERALL: return 0;
      // For strips `prim` is the strip number, so all triangles of a strip share one value.
      case sglGeoSet::PER_PRIM: return std::uint32_t(prim);
      case sglGeoSet::PER_VERTEX: return per_vertex(list, p, coord);
      default: return kNoIndex;
    }
  }

  // Both are references, so the arrays and lists must outlive the resolver.
  const GeoSetArrays& m_arrays;
  const IndexLists& m_lists;
};

}  // namespace

// An attribute of an unsupported type is left empty. Without float triples for coordinates no
// corner resolves, so the set yields no triangles.
GeoSetArrays geoset_arrays(const sglGeoSet& set) {
  GeoSetArrays a;
  if (is_float_list(set.getCoordAttribute(), 3))
    a.coords = typed_span<sglVec3<float>>(set.getCoordList());
  if (is_float_list(set.getNormalAttribute(), 0)) {
    a.normals = typed_span<sglVec3<float>>(set.getNormalList());
    a.normal_binding = set.getNormalBinding();
  }
  const sglAttribute& colors = set.getColorAttribute();
  if (is_float_list(colors, 0) && (colors.components == 3 || colors.components == 4)) {
    a.color_components = colors.components;
    a.colors = typed_span<float>(colors.data, std::size_t(colors.components));
    a.color_binding = colors.binding;
  }
  a.texcoords = first_texcoords(set);
  return a;
}

// An upper bound on what for_each_triangle emits, since indices are not looked at here. A strip of
// 5 corners counts 3 triangles; the test for at least 3 keeps the unsigned subtraction from
// wrapping on shorter strips.
std::size_t count_triangles(const sglGeoSet& set) {
  if (!is_strip_set(set)) return set.getNumPrims();
  std::size_t n = 0;
  const auto lengths = strip_lengths(set);
  const std::size_t strips = std::min<std::size_t>(set.getNumPrims(), lengths.size());
  for (std::size_t s = 0; s < strips; ++s)
    if (lengths[s] >= 3) n += lengths[s] - 2;
  return n;
}

namespace {

// Calls `triangle(a, b, c, prim)` with the index-list positions (or vertex numbers) of the
// corners of every triangle the set describes, in the set's order.
template <typename TriangleAt>
void visit_triangle_positions(const sglGeoSet& set, TriangleAt&& triangle) {
  if (!is_strip_set(set)) {
    for (std::size_t t = 0; t < set.getNumPrims(); ++t) triangle(3 * t, 3 * t + 1, 3 * t + 2, t);
    return;
  }
  const auto lengths = strip_lengths(set);
  const std::size_t strips = std::min<std::size_t>(set.getNumPrims(), lengths.size());
  // Strips lie end to end in the index list: after lengths 5 and 4 the third starts at position 9.
  // Strips too short for a triangle still move the start on.
  std::size_t start = 0;
  for (std::size_t s = 0; s < strips; ++s) {
    const std::size_t length = lengths[s];
    // Odd triangles swap their last two corners, so every triangle keeps the strip's winding.
    for (std::size_t t = 0; t + 2 < length; ++t) {
      // A strip of 4 starting at position 5 gives (5, 6, 7) and then (6, 8, 7).
      const std::size_t e = start + t;
      if (t % 2 == 0)
        triangle(e, e + 1, e + 2, s);
      else
        triangle(e, e + 2, e + 1, s);
    }
    start += length;
  }
}

}  // namespace

// A triangle with any unresolved corner is dropped whole, and the result counts only those
// emitted. The corners passed to `emit` are a local array, valid only during the call.
std::size_t for_each_triangle(const sglGeoSet& set, const TriangleSink& emit) {
  const GeoSetArrays arrays = geoset_arrays(set);
  const IndexLists lists = index_lists(set);
  const CornerResolver resolver(arrays, lists);
  std::size_t emitted = 0;
  visit_triangle_positions(set, [&](std::size_t a, std::size_t b, std::size_t c, std::size_t prim) {
    TriangleCorner corners[3];
    if (resolver.resolve(a, prim, corners[0]) && resolver.resolve(b, prim, corners[1]) &&
        resolver.resolve(c, prim, corners[2])) {
      emit(corners);
      ++emitted;
    }
  });
  return emitted;
}

// Returns one flag per coordinate. A coordinate is marked only through a triangle whose three
// corners all resolve, which keeps the flags in step with what for_each_triangle emits.
std::vector<bool> drawn_coordinates(const sglGeoSet& set) {
  const GeoSetArrays arrays = geoset_arrays(set);
  const IndexLists lists = index_lists(set);
  std::vector<bool> used(arrays.coords.size(), false);
  // Only the coordinate decides whether a corner is drawn (see CornerResolver::resolve).
  const auto coord_at = [&](std::size_t p) {
    const std::uint32_t coord = lists.indexed ? at(lists.coord, p) : std::uint32_t(p);
    return coord < arrays.coords.size() ? coord : kNoIndex;
  };
  visit_triangle_positions(set, [&](std::size_t a, std::size_t b, std::size_t c, std::size_t) {
    const std::uint32_t ca = coord_at(a), cb = coord_at(b), cc = coord_at(c);
    if (ca == kNoIndex || cb == kNoIndex || cc == kNoIndex) return;
    used[ca] = used[cb] = used[cc] = true;
  });
  return used;
}

namespace {

// Walks depth first, passing the accumulated matrix down by value, so siblings do not affect each
// other. A node reached through several parents is visited once for each path, with that path's
// matrix.
void visit_node(const sglNode* node, const sglMat4<float>& parent, const GeoSetVisitor& visit,
                int depth) {
  // Scene graphs from files are bounded in depth by their reader; this guards hand-made ones.
  if (!node || depth > 10000) return;
  if (const auto* geode = dynamic_cast<const sglGeode*>(node)) {
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      if (const auto* set = dynamic_cast<const sglGeoSet*>(geode->getGeometry(i)))
        visit(*set, *geode, parent);
    return;
  }
  const auto* group = dynamic_cast<const sglGroup*>(node);
  if (!group) return;
  sglMat4<float> here = parent;
  // The node's own matrix goes on the left: a transform B below a transform A gives B * A.
  if (const auto* xf = dynamic_cast<const sglTransform<float>*>(node))
    here = xf->getMatrix() * parent;
  // Takes all children the group reports, with no choice among them by distance or state.
  for (unsigned int i = 0; i < group->getNumChildren(); ++i)
    visit_node(group->getChild(i), here, visit, depth + 1);
}

}  // namespace

// A null root makes no calls.
void for_each_geoset(const sglNode* root, const GeoSetVisitor& visit) {
  visit_node(root, sglMat4<float>(), visit, 0);
}

}  // namespace pelrender
