// Whether two geometry blocks are written alike: their content, as the counts, flags and lists
// each block writes, hashed and compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "PelDoc.h"
#include "content_hash.h"
#include "geometry_plan.h"

namespace pel_export {

// The matrix a block's texture coordinates are moved through: the texture matrix of the
// actor's first texture where the actor has texturing on, else the identity.
sglMat4<float> texture_matrix(const CPelActor* actor);

// Every count and flag the text of a block depends on, and the texture matrix where it writes
// texture coordinates (zeros where it writes none). No padding: its bytes are its value.
struct GeometrySummary {
  std::uint64_t prims = 0, entries = 0;
  std::uint64_t coord_count = 0, texcoord_count = 0, normal_count = 0, color_count = 0;
  std::uint32_t flags = 0;
  std::uint32_t color_components = 0;
  float texture_matrix[16] = {};
};
static_assert(sizeof(GeometrySummary) == 6 * 8 + 2 * 4 + 16 * 4);

// What one block writes: its summary and the bytes of each list it reads (points, texture
// coordinates, normals, index lists, strip lengths, colours), in a fixed order. A plain
// triangle set's index lists are its merge's, which follow from its points and normals.
struct GeometryContent {
  GeometrySummary summary;
  std::array<std::span<const unsigned char>, 9> lists{};
  std::size_t list_count = 0;
};

GeometryContent content_of(const GeometryPlan& plan, const CPelActor* actor);
// The digest of the summary alone: blocks of different summaries are never written alike.
Digest summary_digest(const GeometryContent& content);
// The digest of the summary and every list.
Digest content_digest(const GeometryContent& content);
// Whether the two are written alike: the same summary and the same bytes in every list.
bool same_content(const GeometryContent& a, const GeometryContent& b);

}  // namespace pel_export
