// The geometry half of every exported Shape: one IndexedFaceSet of triangles per host
// geoset, whatever its kind. Strips are unfolded into triangles; a plain triangle set gets
// its index list by merging coincident vertices. What each block writes is planned and
// checked first (geometry_plan.h): the traversal opens no Shape for a set whose plan is not
// writable.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "geometry_identity.h"
#include "geometry_plan.h"
#include "number_format.h"
#include "shape_sharing.h"

namespace {

using pel_export::GeometryPlan;
using pel_export::HostArray;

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
[[gnu::always_inline]] inline void put_three(pel_export::TextBuffer& out, double a, double b,
                                             double c) {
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
  std::memcpy(at, " -1", 3);  // NOLINT(bugprone-not-null-terminated-result): text, no C string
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

}  // namespace

bool CPelVRMLLoader::IsGeoSetWritable(CPelActor* actor, sglGeoSet* set) const {
  return PlanOf(actor, set).writable;
}

void CPelVRMLLoader::WriteGeometryBlock(FILE* file, CPelActor* actor, sglGeoSet* set,
                                        const GeometryPlan& plan,
                                        const std::string& def_name) const {
  const unsigned int prims = set->getNumPrims();
  const auto write_index = [&](unsigned int* list) {
    if (plan.strips)
      WriteIndexIndexedStrip(file, list, plan.lengths, prims);
    else
      WriteIndexIndexed(file, list, prims);
  };

  if (def_name.empty()) {
    std::fputs(kGeometryOpen, file);
  } else {
    pel_export::TextBuffer out(file);
    out.put("geometry DEF ");
    out.put(def_name);
    out.put(" IndexedFaceSet{\n");
  }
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

GeometryPlan CPelVRMLLoader::PlanOf(CPelActor* actor, sglGeoSet* set) const {
  return set ? pel_export::plan_of_any(*set, TexCoordsWritten(actor, set)) : GeometryPlan{};
}

void CPelVRMLLoader::WriteGeometry(FILE* file, CPelActor* actor, sglGeoSet* set, GeometryPlan plan,
                                   const pel_export::NodeUse& use) const {
  if (use.form == pel_export::NodeUse::Form::use) {
    pel_export::TextBuffer out(file);
    out.put("geometry USE ");
    out.put(use.name);
    out.put("\n}\n");  // closes the Shape, as the block's end does
    return;
  }
  const std::string& def_name =
      use.form == pel_export::NodeUse::Form::def ? use.name : std::string();
  if (!plan.merge) {
    WriteGeometryBlock(file, actor, set, plan, def_name);
    return;
  }
  // The merged index array serves as all three index lists.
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
  WriteGeometryBlock(file, actor, set, plan, def_name);
}

// The four writers of the host's kinds: each writes its set's block in full.
void CPelVRMLLoader::WriteSglIndexedTriangleSet(FILE* file, CPelActor* actor,
                                                sglIndexedTriangleSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = pel_export::plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometry(file, actor, set, plan, {});
}

void CPelVRMLLoader::WriteSglIndexedTriangleStripSet(FILE* file, CPelActor* actor,
                                                     sglIndexedTriangleStripSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = pel_export::plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometry(file, actor, set, plan, {});
}

void CPelVRMLLoader::WriteSglMonoIndexedTriangleStripSet(
    FILE* file, CPelActor* actor, sglMonoIndexedTriangleStripSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = pel_export::plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometry(file, actor, set, plan, {});
}

void CPelVRMLLoader::WriteSglTriangleSet(FILE* file, CPelActor* actor, sglTriangleSet* set) const {
  if (!file || !actor || !set) return;
  const GeometryPlan plan = pel_export::plan_of(*set, TexCoordsWritten(actor, set));
  if (plan.writable) WriteGeometry(file, actor, set, plan, {});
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
  const sglMat4<float> matrix = pel_export::texture_matrix(actor);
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
  const HostArray<sglVec2<float>> texcoords = pel_export::first_texcoords(*drawable);
  if (texcoords.present) *result = texcoords.data;
}
