/*
 * Reduces a geometry plan to a fixed-layout summary plus byte views of the lists it reads, so that
 * blocks can be hashed and compared without producing their text. content_of builds both, and the
 * digests and same_content work on that result alone. The views point into the plan's arrays,
 * which must stay alive and unchanged while a GeometryContent is in use. Equal digests only
 * suggest equal blocks; same_content settles it.
 */
#include "geometry_identity.h"

#include <algorithm>
#include <cstring>

namespace pel_export {

namespace {

// These bits are hashed with the summary and tell which lists follow, so the same bytes in another
// role do not compare equal. kWithNormals stands apart from kNormals because a block can open a
// Normal node while its normal array is null.
enum Flag : std::uint32_t {
  kCoords = 1u << 0,
  kTexCoords = 1u << 1,
  kWithNormals = 1u << 2,
  kNormals = 1u << 3,
  kCoordIndex = 1u << 4,
  kTexCoordIndex = 1u << 5,
  kNormalIndex = 1u << 6,
  kColors = 1u << 7,
  kColorIndex = 1u << 8,
  kStrips = 1u << 9,
  kLengths = 1u << 10,
  kMerge = 1u << 11,
  kTwoSided = 1u << 12,
  kClockwise = 1u << 13,
};

// Stores a view, not a copy. content_of can add nine lists at most, as many as the array has
// places, so a further kind of list needs a larger array.
void add_list(GeometryContent& c, const void* data, std::uint64_t bytes) {
  c.lists[c.list_count++] = {static_cast<const unsigned char*>(data),
                             static_cast<std::size_t>(bytes)};
}

// The flags of what the block writes; each list it writes from its first entry on (points,
// texture coordinates, normals) is written whatever its count, so it holds one entry at least.
std::uint32_t flags_of(const GeometryPlan& p) {
  std::uint32_t f = 0;
  const auto set = [&f](bool on, std::uint32_t flag) { f |= on ? flag : 0u; };
  set(p.coords != nullptr, kCoords);
  set(p.texcoords != nullptr, kTexCoords);
  set(p.with_normals, kWithNormals);
  set(p.with_normals && p.normals, kNormals);
  set(p.coord_index != nullptr, kCoordIndex);
  set(p.texcoords && p.texcoord_index, kTexCoordIndex);
  set(p.with_normals && p.normal_index, kNormalIndex);
  set(p.colors != nullptr, kColors);
  set(p.colors && p.color_index, kColorIndex);
  set(p.strips, kStrips);
  set(p.strips && p.lengths, kLengths);
  set(p.merge, kMerge);
  set(p.two_sided, kTwoSided);
  set(p.clockwise, kClockwise);
  return f;
}

// The writers put element 0 before looping from 1, so a list with a count of 0 still has one entry
// read and must have that entry compared.
std::uint64_t at_least_one(std::uint64_t count) { return std::max<std::uint64_t>(count, 1); }

}  // namespace

sglMat4<float> texture_matrix(const CPelActor* actor) {
  if (actor && actor->HasTexture() && actor->GetTexture(0))
    return actor->GetTexture(0)->GetTexMatrix();
  return sglMat4<float>();
}

GeometryContent content_of(const GeometryPlan& p, const CPelActor* actor) {
  GeometryContent c;
  GeometrySummary& s = c.summary;
  s.prims = p.prims;
  s.entries = p.entries;
  s.coord_count = p.coord_count;
  s.flags = flags_of(p);
  const std::uint64_t index_bytes = p.entries * sizeof(unsigned int);
  if (p.coords) add_list(c, p.coords, at_least_one(p.coord_count) * sizeof(sglVec3<float>));
  if (p.texcoords) {
    s.texcoord_count = p.texcoord_count;
    const sglMat4<float> m = texture_matrix(actor);
    for (int i = 0; i < 16; ++i) s.texture_matrix[i] = m[i];
    add_list(c, p.texcoords, at_least_one(p.texcoord_count) * sizeof(sglVec2<float>));
    if (p.texcoord_index) add_list(c, p.texcoord_index, index_bytes);
  }
  if (p.with_normals) {
    s.normal_count = p.normal_count;
    if (p.normals) add_list(c, p.normals, at_least_one(p.normal_count) * sizeof(sglVec3<float>));
    if (p.normal_index) add_list(c, p.normal_index, index_bytes);
  }
  if (p.coord_index) add_list(c, p.coord_index, index_bytes);
  if (p.strips && p.lengths) add_list(c, p.lengths, p.prims * sizeof(unsigned int));
  if (p.colors) {
    s.color_count = p.color_count;
    s.color_components = static_cast<std::uint32_t>(p.color_components);
    // No at_least_one here: put_colors writes nothing for a count of 0. The views cover all
    // components, so blocks that differ only in a fourth float are told apart.
    add_list(c, p.colors, p.color_count * std::uint64_t(p.color_components) * sizeof(float));
    if (p.color_index) add_list(c, p.color_index, index_bytes);
  }
  return c;
}

Digest summary_digest(const GeometryContent& content) {
  return hash_bytes(&content.summary, sizeof(GeometrySummary));
}

Digest content_digest(const GeometryContent& content) {
  Digest d = summary_digest(content);
  // Each digest seeds the next, so the result depends on the order in which content_of adds the
  // lists.
  for (std::size_t i = 0; i < content.list_count; ++i)
    d = hash_bytes(content.lists[i].data(), content.lists[i].size(), d);
  return d;
}

bool same_content(const GeometryContent& a, const GeometryContent& b) {
  // Bit for bit: two texture matrices alike but for the sign of a zero are not written alike
  // (GeometrySummary has no padding).
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  if (std::memcmp(&a.summary, &b.summary, sizeof(GeometrySummary)) != 0) return false;
  if (a.list_count != b.list_count) return false;
  for (std::size_t i = 0; i < a.list_count; ++i) {
    const auto& x = a.lists[i];
    const auto& y = b.lists[i];
    if (x.size() != y.size()) return false;
    // Blocks that share one host array have equal pointers and skip the byte scan.
    if (x.data() != y.data() && std::memcmp(x.data(), y.data(), x.size()) != 0) return false;
  }
  return true;
}

}  // namespace pel_export
