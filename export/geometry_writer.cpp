// The geometry half of every exported Shape: one IndexedFaceSet of triangles per host
// geoset, whatever its kind. Strips are unfolded into triangles; a plain triangle set gets
// its index list by merging coincident vertices.
//
// Every count a writer uses is worked out first, in a plan, and checked against the element
// counts of the host arrays: what would reach past its array is left out. Texture
// coordinates or normals out of range are dropped from the block; a geoset whose coordinate
// indices reach past its points is not written at all (IsGeoSetWritable tells the traversal
// so before it opens the Shape).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CPelVRMLLoader.h"
#include "number_format.h"

// What one geometry block writes, worked out before anything is written.
struct pel_export::GeometryPlan {
  bool writable = false;
  sglVec3<float>* coords = nullptr;
  std::uint64_t coord_count = 0;
  sglVec2<float>* texcoords = nullptr;  // null: no texture coordinates written
  std::uint64_t texcoord_count = 0;
  bool with_normals = false;
  sglVec3<float>* normals = nullptr;
  std::uint64_t normal_count = 0;
  unsigned int* coord_index = nullptr;
  unsigned int* texcoord_index = nullptr;
  unsigned int* normal_index = nullptr;
  // Colours per vertex (3 or 4 floats each, the first three written), or null; a colour index
  // list of their own, or null when the coordinate indices serve (VRML97's rule too).
  const float* colors = nullptr;
  int color_components = 0;
  std::uint64_t color_count = 0;
  unsigned int* color_index = nullptr;
  // Strip sets: the index lists are strips of these lengths, unfolded into triangles; every
  // other kind lists independent triangles.
  bool strips = false;
  unsigned int* lengths = nullptr;
  // The faces are drawn from both sides (solid FALSE), or face front where they turn
  // clockwise (ccw FALSE): the set's state says so.
  bool two_sided = false;
  bool clockwise = false;
};

namespace {

using pel_export::GeometryPlan;


// Indices are written with "%d": anything above this would come out negative, and -1 ends a
// face in VRML97.
constexpr std::uint64_t kLargestCount = INT32_MAX;

// A host array as the writers see it: whether the geoset has the list, its elements (null
// when it has none or holds none), and how many there are.
template <typename T>
struct HostArray {
  bool present = false;
  T* data = nullptr;
  std::uint64_t size = 0;
};

template <typename T>
HostArray<T> array_of(const sglDataPtr* list) {
  HostArray<T> a;
  if (!list) return a;
  a.present = true;
  a.data = static_cast<T*>(list->getData());
  if (a.data) a.size = list->getNumElements();
  return a;
}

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
    for (int lane = 0; lane < 4; ++lane) largest[lane] = std::max(largest[lane], list.data[i + lane]);
  for (; i < entries; ++i) largest[0] = std::max(largest[0], list.data[i]);
  return std::uint64_t(std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]))) + 1;
}

// Total of the first `strips` strip lengths (0 without lengths).
std::uint64_t total_length(const HostArray<unsigned int>& lengths, std::uint64_t strips) {
  std::uint64_t total = 0;
  if (lengths.data)
    for (std::uint64_t i = 0; i < strips; ++i) total += lengths.data[i];
  return total;
}

// The first texture-coordinate set of state 0, as GetTexCoordArray finds it.
HostArray<sglVec2<float>> first_texcoords(const sglDrawable& drawable) {
  const sglDrawable::StateElement* state = drawable.getState(0);
  if (!state) return {};
  const std::vector<sglTexCoords>& sets = state->getTexCoordList();
  if (sets.empty() || !sets.front().isValid() || !sets.front().getDataPtr()) return {};
  return array_of<sglVec2<float>>(sets.front().getDataPtr());
}

// The checks every kind shares once its counts are known: the point list holds what is
// written of it (else nothing is written), the normal and texture-coordinate lists too (else
// they are left out), and no index reaches kLargestCount.
void check_lists(const sglGeoSet& set, GeometryPlan& plan) {
  const auto coords = array_of<sglVec3<float>>(set.getCoordList());
  const auto normals = array_of<sglVec3<float>>(set.getNormalList());
  const auto texcoords = first_texcoords(set);
  if (plan.texcoords && !(plan.texcoord_count <= kLargestCount && holds(texcoords, plan.texcoord_count)))
    plan.texcoords = nullptr;
  if (plan.with_normals && !(plan.normal_count <= kLargestCount && holds(normals, plan.normal_count)))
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
  plan.coord_count = plan.texcoord_count = plan.normal_count = vertices;
  plan.texcoords = texcoords;
  plan.with_normals = set.getNormalList() != nullptr;
  plan.color_count = vertices;
  check_lists(set, plan);
  check_colors(set, plan);
  return plan;
}

bool is_finite(const sglVec3<float>& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A ten-thousandth of the bounding-box diagonal. Points that are not finite stay out of the
// box; if the diagonal still overflows, only identical vertices are merged, since a tolerance
// that is not finite would merge everything and scan every pair.
double merge_tolerance(const sglVec3<float>* coords, std::uint64_t count) {
  CPelBBox box(false);
  box.makeEmpty();
  for (std::uint64_t i = 0; i < count; ++i)
    if (is_finite(coords[i])) box.expandToInclude(coords[i]);
  const double tolerance = static_cast<double>(box.GetDiagonal()) * 0.0001;
  return std::isfinite(tolerance) ? tolerance : 0.0;
}

// The merged index list of a plain triangle set: each vertex starts as its own
// representative, so the list is complete even when the merge cannot run. Empty when the
// list cannot be allocated.
std::vector<unsigned int> merged_indices(const GeometryPlan& plan) {
  std::vector<unsigned int> indices;
  try {
    indices.resize(plan.coord_count);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::iota(indices.begin(), indices.end(), 0u);
  if (plan.coords)
    MergeVertices(plan.coords, static_cast<int32_t>(plan.coord_count), indices.data(),
                  merge_tolerance(plan.coords, plan.coord_count), plan.normals, 0.01);
  return indices;
}

// A transformed texture coordinate as written: kept strictly inside +-1000000, else 0.
double clamped(float value) { return (value > -1000000.0f && value < 1000000.0f) ? value : 0.0; }

// "%f %f %f": one point, vector or colour (inlined: it runs once per entry of the lists).
[[gnu::always_inline]] inline void put_three(pel_export::TextBuffer& out, double a, double b, double c) {
  char* at = out.room(3 * pel_export::kMaxFixed6Chars + 2);
  at = pel_export::format_fixed6(at, a);
  *at++ = ' ';
  at = pel_export::format_fixed6(at, b);
  *at++ = ' ';
  out.advance_to(pel_export::format_fixed6(at, c));
}

void put_triple(pel_export::TextBuffer& out, const sglVec3<float>& p) {
  put_three(out, pel_export::finite_or_zero(p.x), pel_export::finite_or_zero(p.y),
            pel_export::finite_or_zero(p.z));
}

void put_pair(pel_export::TextBuffer& out, float u, float v) {
  char* at = out.room(2 * pel_export::kMaxFixed6Chars + 1);
  at = pel_export::format_fixed6(at, clamped(u));
  *at++ = ' ';
  out.advance_to(pel_export::format_fixed6(at, clamped(v)));
}

// A colour component as written: VRML97 colours lie in [0, 1].
double color_component(float value) {
  if (!(value > 0.0f)) return 0.0;  // not-a-number too
  return value < 1.0f ? value : 1.0;
}

// The first three floats of each of `count` colours of `components` floats.
void put_colors(pel_export::TextBuffer& out, const float* colors, int components,
                std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i) out.put_literal(",\n");
    const float* c = colors + i * std::uint64_t(components);
    put_three(out, color_component(c[0]), color_component(c[1]), color_component(c[2]));
  }
}

// "%d %d %d -1"; the values are printed as the signed ints "%d" takes.
void put_triangle(pel_export::TextBuffer& out, unsigned int a, unsigned int b, unsigned int c) {
  char* at = out.room(3 * pel_export::kMaxIntChars + 5);
  at = pel_export::format_int(at, static_cast<int>(a));
  *at++ = ' ';
  at = pel_export::format_int(at, static_cast<int>(b));
  *at++ = ' ';
  at = pel_export::format_int(at, static_cast<int>(c));
  std::memcpy(at, " -1", 3);
  out.advance_to(at + 3);
}

char kPointField[] = "point";
char kVectorField[] = "vector";

constexpr const char* kGeometryOpen = "geometry IndexedFaceSet{\n";
constexpr const char* kTwoSided = "solid FALSE\n";
constexpr const char* kClockwise = "ccw FALSE\n";
constexpr const char* kCoordOpen = "coord Coordinate{\n";
constexpr const char* kTexCoordOpen = "}\ntexCoord TextureCoordinate{\n";
constexpr const char* kCoordIndexOpen = "}\ncoordIndex[\n";
constexpr const char* kTexCoordIndexOpen = "]\ntexCoordIndex [\n";
constexpr const char* kNormalOpen = "]\nnormalPerVertex TRUE\nnormal Normal {\n";
constexpr const char* kNormalIndexOpen = "}\nnormalIndex[\n";
constexpr const char* kColorOpen = "]\ncolor Color {\ncolor[\n";
constexpr const char* kColorIndexOpen = "]\n}\ncolorIndex[\n";
constexpr const char* kGeometryClose = "]}}\n";

unsigned int as_count(std::uint64_t count) { return static_cast<unsigned int>(count); }

// 24-byte vertex record of the merge, in the layout CPelGeomTools::compare reads.
struct MergeRecord {
  float x, y, z;
  std::uint32_t vertex;
  double distance;
};
static_assert(sizeof(MergeRecord) == 24 && offsetof(MergeRecord, vertex) == 12 &&
              offsetof(MergeRecord, distance) == 16);

bool same_position(const MergeRecord& a, const MergeRecord& b, double tolerance) {
  if (tolerance == 0.0) return a.x == b.x && a.y == b.y && a.z == b.z;
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
         std::fabs(a.z - b.z) < tolerance;
}

// Parallel or opposite: the cross product of the two normals is (nearly) zero.
bool normals_match(const sglVec3<float>& a, const sglVec3<float>& b, double tolerance) {
  return a.cross(b).length() < tolerance;
}

// The smallest float not below `tolerance`: for a float difference d, |d| < tolerance exactly
// when |d| < this limit, so the scan may compare in single precision.
float float_limit(double tolerance) {
  if (!(tolerance < double(std::numeric_limits<float>::max())))
    return std::numeric_limits<float>::infinity();
  float limit = static_cast<float>(tolerance);
  if (static_cast<double>(limit) < tolerance)
    limit = std::nextafter(limit, std::numeric_limits<float>::infinity());
  return limit;
}

// Whether the distance of a later sorted position is still within the tolerance of the
// representative's: their difference, rounded to single precision, lies in
// [-tolerance, tolerance] (never for a not-a-number difference).
bool within_window(double representative, double later, double tolerance) {
  const float d = static_cast<float>(representative - later);
  return d <= tolerance && d >= -tolerance;
}

// End of the scan of position k: the first later position outside the window. The records
// are sorted by ascending distance (not-a-number last), so along the scan the difference
// only falls and the window is a run of positions; and a later representative, being no
// nearer the reference point, has every position of an earlier window (after its own) in
// its window too. So the search starts from the end found last (`known_end`), gallops, then
// bisects.
std::size_t window_end(const std::vector<MergeRecord>& records, std::size_t k,
                       std::size_t known_end, double tolerance) {
  const std::size_t n = records.size();
  const double from = records[k].distance;
  if (!std::isfinite(from)) return k + 1;  // nothing differs from it by a number
  std::size_t inside = std::max(k, known_end == 0 ? k : known_end - 1);  // last known inside
  std::size_t step = 1;
  while (inside + step < n && within_window(from, records[inside + step].distance, tolerance)) {
    inside += step;
    step *= 2;
  }
  std::size_t lo = inside + 1, hi = std::min(n, inside + step);
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (within_window(from, records[mid].distance, tolerance))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The first position in [from, end) whose x passes the position test against `centre`
// (exactly equal, or closer than `limit`), or `end`. In a dense mesh a window holds hundreds
// of records and the x test rules out nearly all of them, four at a time where SSE2 is there.
template <bool exact>
std::size_t next_x_candidate(const float* x, std::size_t from, std::size_t end, float centre,
                             float limit) {
#if defined(__SSE2__)
  const __m128 c = _mm_set1_ps(centre);
  const __m128 l = _mm_set1_ps(limit);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  for (; from + 4 <= end; from += 4) {
    const __m128 v = _mm_loadu_ps(x + from);
    const __m128 hit =
        exact ? _mm_cmpeq_ps(v, c) : _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(v, c), magnitude), l);
    const int mask = _mm_movemask_ps(hit);
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(unsigned(mask)));
  }
#endif
  for (; from < end; ++from)
    if (exact ? x[from] == centre : std::fabs(x[from] - centre) < limit) return from;
  return end;
}

// The forward scan over the sorted records. For each representative, in sorted order, every
// later record of its window that is not merged yet and passes the position and normal tests
// is merged into it. The window is found at once and the candidates through their x, which
// gives the same merges as testing every record of the window in turn.
template <bool exact>
void scan_sorted(const std::vector<MergeRecord>& records, unsigned int* indices,
                 double tolerance, const sglVec3<float>* normals, double normal_tolerance) {
  const std::size_t n = records.size();
  std::vector<float> x(n);
  std::vector<unsigned char> merged(n, 0);
  for (std::size_t i = 0; i < n; ++i) x[i] = records[i].x;
  const float limit = float_limit(tolerance);
  std::size_t end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (merged[k]) continue;
    const MergeRecord& representative = records[k];
    indices[representative.vertex] = representative.vertex;
    merged[k] = 1;
    end = window_end(records, k, end, tolerance);
    for (std::size_t j = next_x_candidate<exact>(x.data(), k + 1, end, representative.x, limit);
         j < end; j = next_x_candidate<exact>(x.data(), j + 1, end, representative.x, limit)) {
      const MergeRecord& candidate = records[j];
      if (merged[j] || !same_position(representative, candidate, tolerance)) continue;
      if (normals && !normals_match(normals[representative.vertex], normals[candidate.vertex],
                                    normal_tolerance))
        continue;
      indices[candidate.vertex] = representative.vertex;
      merged[j] = 1;
    }
  }
}

}  // namespace

bool CPelVRMLLoader::IsGeoSetWritable(CPelActor* actor, sglGeoSet* set) const {
  if (!set) return false;
  sglVec2<float>* const texcoords = TexCoordsWritten(actor, set);
  switch (set->getPrimType()) {
    case sglGeoSet::TRIANGLES:
      if (auto* s = dynamic_cast<sglTriangleSet*>(set)) return plan_of(*s, texcoords).writable;
      break;
    case sglGeoSet::INDEXED_TRIANGLES:
      if (auto* s = dynamic_cast<sglIndexedTriangleSet*>(set)) return plan_of(*s, texcoords).writable;
      break;
    case sglGeoSet::INDEXED_TRIANGLE_STRIPS:
      if (auto* s = dynamic_cast<sglIndexedTriangleStripSet*>(set))
        return plan_of(*s, texcoords).writable;
      break;
    case sglGeoSet::MONO_INDEXED_TRIANGLE_STRIPS:
      if (auto* s = dynamic_cast<sglMonoIndexedTriangleStripSet*>(set))
        return plan_of(*s, texcoords).writable;
      break;
    default:
      break;
  }
  return false;
}

void CPelVRMLLoader::WriteGeometryBlock(FILE* file, CPelActor* actor, sglGeoSet* set,
                                        const GeometryPlan& plan) const {
  const unsigned int prims = set->getNumPrims();
  const auto write_index = [&](unsigned int* list) {
    if (plan.strips)
      WriteIndexIndexedStrip(file, list, plan.lengths, prims);
    else
      WriteIndexIndexed(file, list, prims);
  };

  std::fputs(kGeometryOpen, file);
  if (plan.two_sided) std::fputs(kTwoSided, file);
  if (plan.clockwise) std::fputs(kClockwise, file);
  std::fputs(kCoordOpen, file);
  WriteData(file, kPointField, plan.coords, as_count(plan.coord_count));
  sglVec2<float>* const texcoords = plan.texcoords;
  if (texcoords) {
    std::fputs(kTexCoordOpen, file);
    WriteTextureData(file, actor, kPointField, texcoords, as_count(plan.texcoord_count));
  }
  std::fputs(kCoordIndexOpen, file);
  write_index(plan.coord_index);
  if (texcoords) {
    std::fputs(kTexCoordIndexOpen, file);
    write_index(plan.texcoord_index);
  }
  if (plan.with_normals) {
    std::fputs(kNormalOpen, file);
    WriteData(file, kVectorField, plan.normals, as_count(plan.normal_count));
    std::fputs(kNormalIndexOpen, file);
    write_index(plan.normal_index);
  }
  // The colours per vertex of a face set, so that they are not lost on the way.
  if (plan.colors) {
    std::fputs(kColorOpen, file);
    {
      pel_export::TextBuffer out(file);
      put_colors(out, plan.colors, plan.color_components, plan.color_count);
    }
    std::fputs(kColorIndexOpen, file);
    // Without a list of their own, an empty colorIndex: the coordinate indices serve.
    if (plan.color_index) write_index(plan.color_index);
  }
  std::fputs(kGeometryClose, file);
}

sglVec2<float>* CPelVRMLLoader::TexCoordsWritten(CPelActor* actor, sglDrawable* set) const {
  sglVec2<float>* texcoords = nullptr;
  GetTexCoordArray(actor, set, &texcoords);
  return texcoords;
}

void CPelVRMLLoader::WriteSglIndexedTriangleSet(FILE* file, CPelActor* actor,
                                                sglIndexedTriangleSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometryBlock(file, actor, set, plan);
}

void CPelVRMLLoader::WriteSglIndexedTriangleStripSet(FILE* file, CPelActor* actor,
                                                     sglIndexedTriangleStripSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometryBlock(file, actor, set, plan);
}

void CPelVRMLLoader::WriteSglMonoIndexedTriangleStripSet(FILE* file, CPelActor* actor,
                                                         sglMonoIndexedTriangleStripSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometryBlock(file, actor, set, plan);
}

// The merged index array serves as all three index lists.
void CPelVRMLLoader::WriteSglTriangleSet(FILE* file, CPelActor* actor, sglTriangleSet* set) const {
  if (!file || !actor || !set) return;
  GeometryPlan plan = plan_of(*set, TexCoordsWritten(actor, set));
  if (!plan.writable) return;
  std::vector<unsigned int> merged = merged_indices(plan);
  // Without its index list (no memory for it) the block stays well-formed, with no faces.
  unsigned int* index = merged.empty() ? nullptr : merged.data();
  plan.coord_index = plan.texcoord_index = plan.normal_index = index;
  // The merge looks at positions and normals only: each corner keeps its own colour.
  std::vector<unsigned int> own_colors;
  if (plan.colors && index) {
    own_colors.resize(plan.color_count);
    std::iota(own_colors.begin(), own_colors.end(), 0u);
    plan.color_index = own_colors.data();
  }
  WriteGeometryBlock(file, actor, set, plan);
}

void CPelVRMLLoader::WriteData(FILE* file, char* name, sglVec3<float>* data,
                               unsigned int count) const {
  if (!file || !name || !data) return;
  pel_export::TextBuffer out(file);
  out.put(name);
  out.put("[\n");
  put_triple(out, data[0]);
  for (unsigned int i = 1; i < count; ++i) {
    out.put_literal(",\n");
    put_triple(out, data[i]);
  }
  out.put("]\n");
}

void CPelVRMLLoader::WriteTextureData(FILE* file, CPelActor* actor, char* name,
                                      sglVec2<float>* data, unsigned int count) const {
  if (!file || !name || !data) return;
  sglMat4<float> matrix;
  if (actor && actor->HasTexture() && actor->GetTexture(0))
    matrix = actor->GetTexture(0)->GetTexMatrix();
  pel_export::TextBuffer out(file);
  const auto put_moved = [&](const sglVec2<float>& uv) {
    sglVec3<float> p(uv.x, uv.y, 0.0f);
    CPelFrame::TransformPoint(matrix, p);
    put_pair(out, p.x, p.y);
  };
  out.put(name);
  out.put("[\n");
  put_moved(data[0]);
  for (unsigned int i = 1; i < count; ++i) {
    out.put_literal(",\n");
    put_moved(data[i]);
  }
  out.put("]\n");
}

void CPelVRMLLoader::WriteIndexIndexed(FILE* file, unsigned int* indices,
                                       unsigned int triangles) const {
  // No triangle, no entry read: the index list may be empty.
  if (!file || !indices || triangles == 0) return;
  pel_export::TextBuffer out(file);
  put_triangle(out, indices[0], indices[1], indices[2]);
  for (std::size_t t = 1; t < triangles; ++t) {
    out.put_literal(",\n ");
    put_triangle(out, indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]);
  }
}

void CPelVRMLLoader::WriteIndexIndexedStrip(FILE* file, unsigned int* indices,
                                            unsigned int* lengths, unsigned int strips) const {
  if (!file || !indices || !lengths || strips == 0) return;
  pel_export::TextBuffer out(file);
  bool first = true;
  std::size_t start = 0;
  for (unsigned int s = 0; s < strips; ++s) {
    const std::size_t length = lengths[s];
    // Every other triangle of a strip turns the other way round; swapping its last two
    // corners keeps the strip's winding. The parity restarts with each strip.
    for (std::size_t t = 0; t + 2 < length; ++t) {
      const std::size_t e = start + t;
      if (!first) out.put_literal(",\n");
      first = false;
      if (t % 2 == 0)
        put_triangle(out, indices[e], indices[e + 1], indices[e + 2]);
      else
        put_triangle(out, indices[e], indices[e + 2], indices[e + 1]);
    }
    start += length;
  }
}

void CPelVRMLLoader::GetTexCoordArray(CPelActor* actor, sglDrawable* drawable,
                                      sglVec2<float>** result) const {
  if (!actor || !drawable || !result || !actor->GetTexture(0)) return;
  const HostArray<sglVec2<float>> texcoords = first_texcoords(*drawable);
  if (texcoords.present) *result = texcoords.data;
}

void MergeVertices(sglVec3<float>* coords, int32_t n, unsigned int* indices, double tolerance,
                   sglVec3<float>* normals, double normal_tolerance) {
  if (n <= 0 || !coords || !indices) return;
  // A tolerance that is not finite is none to work with: only identical vertices are merged.
  // (An infinite one would make every vertex a candidate of every other.)
  if (!std::isfinite(tolerance)) tolerance = 0.0;
  const std::size_t count = static_cast<std::size_t>(n);
  try {
    std::vector<MergeRecord> records(count);
    // Distances are measured from a point placed away from the data, so that few vertices
    // share a distance and each representative only scans a short run of the sorted records.
    const sglVec3<float>& first = coords[0];
    const float rx = static_cast<float>(static_cast<double>(first.x * 2.14f) + 2.14);
    const float ry = static_cast<float>(static_cast<double>(first.y * 2.14f) + 2.14);
    const float rz = static_cast<float>(static_cast<double>(first.z * 2.14f) + 2.14);
    for (std::size_t i = 0; i < count; ++i) {
      const sglVec3<float>& p = coords[i];
      const float dx = rx - p.x, dy = ry - p.y, dz = rz - p.z;
      records[i] = {p.x, p.y, p.z, static_cast<std::uint32_t>(i),
                    static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz))};
    }
    std::qsort(records.data(), count, sizeof(MergeRecord), CPelGeomTools::compare);
    if (tolerance == 0.0)
      scan_sorted<true>(records, indices, tolerance, normals, normal_tolerance);
    else
      scan_sorted<false>(records, indices, tolerance, normals, normal_tolerance);
  } catch (const std::bad_alloc&) {
    // No room for the records: the index array stays as the caller left it.
  }
}
