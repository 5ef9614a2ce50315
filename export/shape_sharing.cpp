// Finding the repeated nodes: geometry by the digests of its summary and content, appearances
// by the digest of their key, each confirmed by comparing.
#include "shape_sharing.h"

namespace pel_export {

Digest digest_of(const AppearanceKey& key) {
  Digest d = hash_bytes(key.material_bits.data(), sizeof(key.material_bits));
  d = hash_bytes(key.texture_url.data(), key.texture_url.size(), d);
  // Packs both flags into one byte: material 1 with repeated 0 gives 2, 0 with 1 gives 1.
  const unsigned char flags = static_cast<unsigned char>(key.material * 2 + key.repeated);
  return hash_bytes(&flags, 1, d);
}

// Every shape has to be added before the first geometry_use or appearance_use, because use_of
// decides by the finished use counts. next() expects the shapes in this same order.
void ShapeSharing::add(CPelActor& actor, sglGeoSet& set, const GeometryPlan& plan,
                       AppearanceKey appearance) {
  const std::uint32_t geometry = geometry_id(actor, set, plan);
  const std::uint32_t look = appearance_id(std::move(appearance));
  ++m_geometries[geometry].node.uses;
  ++m_appearances[look].node.uses;
  m_shapes.push_back({&actor, &set, geometry, look});
}

std::uint32_t ShapeSharing::appearance_id(AppearanceKey key) {
  const auto id = std::uint32_t(m_appearances.size());
  std::uint32_t& first = m_by_appearance.at(digest_of(key), id);
  // If at() has just filed the digest, first equals id and the loop must not run: m_appearances
  // has no element id yet.
  for (std::uint32_t a = first; a != kNone && a != id; a = m_appearances[a].next)
    if (m_appearances[a].key == key) return a;
  // Unequal keys with one digest form a chain, newest first: with 3 filed and 7 new, 7 gets next 3
  // and first becomes 7.
  m_appearances.push_back({std::move(key), {}, first == id ? kNone : first});
  first = id;
  return id;
}

std::uint32_t ShapeSharing::add_geometry(CPelActor& actor, sglGeoSet& set) {
  m_geometries.push_back({&actor, &set, {}, kNone, nullptr});
  return std::uint32_t(m_geometries.size() - 1);
}

void ShapeSharing::file_by_content(std::uint32_t id, const Digest& digest) {
  std::uint32_t& first = m_by_content.at(digest, id);
  if (first != id) {
    m_geometries[id].next = first;
    first = id;
  }
}

// The digest says where to look; the lists themselves decide.
bool ShapeSharing::same_as(std::uint32_t id, const GeometryContent& content) {
  Geometry& g = m_geometries[id];
  if (g.content) return same_content(content, *g.content);
  // The content is rebuilt from the stored actor and set, so both must still be alive here. It is
  // kept only after a match, so geometries that never matched hold no copy.
  GeometryContent known = content_of(m_planner(*g.actor, *g.set), g.actor);
  if (!same_content(content, known)) return false;
  g.content = std::make_unique<GeometryContent>(known);
  return true;
}

// The content digest is put off until a summary repeats: the first geometry is filed by summary
// alone, the second gets both filed by content, and from the third on kFiled leads straight to the
// content index.
std::uint32_t ShapeSharing::geometry_id(CPelActor& actor, sglGeoSet& set,
                                        const GeometryPlan& plan) {
  const GeometryContent content = content_of(plan, &actor);
  const auto next_id = std::uint32_t(m_geometries.size());
  std::uint32_t& by_summary = m_by_summary.at(summary_digest(content), next_id);
  if (by_summary == next_id) return add_geometry(actor, set);
  if (by_summary != kFiled) {  // the second of its summary: both are filed by content
    const Geometry& g = m_geometries[by_summary];
    file_by_content(by_summary, content_digest(content_of(m_planner(*g.actor, *g.set), g.actor)));
    by_summary = kFiled;
  }
  const Digest digest = content_digest(content);
  static_assert(DigestIndex::kAbsent == kNone, "a digest not filed starts an empty chain");
  for (std::uint32_t id = m_by_content.find(digest); id != kNone; id = m_geometries[id].next)
    if (same_as(id, content)) return id;
  const std::uint32_t id = add_geometry(actor, set);
  file_by_content(id, digest);
  return id;
}

// A pair other than the expected one gives null and leaves the position unchanged, so the expected
// shape can still be matched by a later call.
const ShapeSharing::Shape* ShapeSharing::next(const CPelActor& actor, const sglGeoSet& set) {
  if (m_next_shape >= m_shapes.size()) return nullptr;
  const Shape& shape = m_shapes[m_next_shape];
  if (shape.actor != &actor || shape.set != &set) return nullptr;
  ++m_next_shape;
  return &shape;
}

NodeUse ShapeSharing::use_of(Node& node, std::uint32_t& defined, const char* kind) {
  if (node.uses < 2) return {};
  // Number 0 means not yet defined. With two uses the first call returns def with, say,
  // "Geometry-1" and the second returns use with the same name, so calls must follow the order of
  // writing.
  if (node.number == 0) {
    node.number = ++defined;
    return {NodeUse::Form::def, kind + std::to_string(node.number)};
  }
  return {NodeUse::Form::use, kind + std::to_string(node.number)};
}

NodeUse ShapeSharing::geometry_use(const Shape& shape) {
  return use_of(m_geometries[shape.geometry].node, m_geometries_defined, "Geometry-");
}

NodeUse ShapeSharing::appearance_use(const Shape& shape) {
  return use_of(m_appearances[shape.appearance].node, m_appearances_defined, "Appearance-");
}

}  // namespace pel_export
