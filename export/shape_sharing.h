// The geometry and appearance nodes that an export writes once and uses again: every Shape is
// met in a first walk over the tree, identical nodes are found by their content, and the
// write walk then writes the first of each repeated node with a DEF name and the others as a
// USE of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PelDoc.h"
#include "content_hash.h"
#include "geometry_identity.h"
#include "geometry_plan.h"

namespace pel_export {

// What a Shape's Appearance is written from: material values (bit for bit), the URL of its
// texture image and its repeat. Two appearances of one key are written alike.
struct AppearanceKey {
  bool material = false;
  std::array<std::uint32_t, 8> material_bits{};  // diffuse, specular, shininess, transparency
  std::string texture_url;                       // "" for none
  bool repeated = false;
  bool operator==(const AppearanceKey&) const = default;
};

// How a Shape writes one of its nodes: in full, in full under a DEF name, or as a USE of the
// node of that name.
struct NodeUse {
  enum class Form { full, def, use };
  Form form = Form::full;
  std::string name;
};

// The digest of an appearance key.
Digest digest_of(const AppearanceKey& key);

class ShapeSharing {
 public:
  // How the block of a set is planned again when its content is compared.
  using Planner = std::function<GeometryPlan(CPelActor&, sglGeoSet&)>;
  explicit ShapeSharing(Planner planner) : m_planner(std::move(planner)) {}

  // The first walk: one Shape, the block of `set` of `actor` planned as `plan` (writable).
  void add(CPelActor& actor, sglGeoSet& set, const GeometryPlan& plan, AppearanceKey appearance);

  // One Shape the first walk met.
  struct Shape {
    const CPelActor* actor;
    const sglGeoSet* set;
    std::uint32_t geometry, appearance;
  };
  // The write walk, which meets the Shapes in the same order: the next Shape when it is
  // `actor`'s `set`, else null (a set the first walk did not take, or a tree changed since).
  const Shape* next(const CPelActor& actor, const sglGeoSet& set);
  // How a Shape writes its nodes, asked for as they are written: the first of a node met more
  // than once is written with a DEF name, each later one as its USE. Names are "Geometry-N"
  // and "Appearance-N", N counting from 1 in file order: a minus sign, which the names of
  // CreateVRMLName never hold, keeps them apart from every other name of the file.
  NodeUse geometry_use(const Shape& shape);
  NodeUse appearance_use(const Shape& shape);
  // Whether the Shape's geometry is written already, so that geometry_use gives a USE.
  bool geometry_written(const Shape& shape) const {
    return m_geometries[shape.geometry].node.number != 0;
  }

 private:
  struct Node {
    std::uint32_t uses = 0;
    std::uint32_t number = 0;  // from its DEF on
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Geometry {
    CPelActor* actor;
    sglGeoSet* set;
    Node node;
    std::uint32_t next = kNone;  // the next geometry of the same content digest
    // Its content, kept from the first time another Shape's was found the same.
    std::unique_ptr<GeometryContent> content;
  };

  std::uint32_t geometry_id(CPelActor& actor, sglGeoSet& set, const GeometryPlan& plan);
  std::uint32_t add_geometry(CPelActor& actor, sglGeoSet& set);
  void file_by_content(std::uint32_t id, const Digest& digest);
  bool same_as(std::uint32_t id, const GeometryContent& content);
  static NodeUse use_of(Node& node, std::uint32_t& defined, const char* kind);

  std::uint32_t appearance_id(AppearanceKey key);

  Planner m_planner;
  std::vector<Geometry> m_geometries;  // by id, the first Shape of each content
  // Geometries by the digest of their summary: the one geometry of a summary met once, so that
  // content is digested only once two summaries meet (a single large mesh is never hashed);
  // kFiled once that summary's geometries are filed by content.
  static constexpr std::uint32_t kFiled = UINT32_MAX - 1;
  DigestIndex m_by_summary;
  DigestIndex m_by_content;  // the first of a chain of geometries
  // Appearances by the digest of their key, each chained to the next of the same digest.
  struct Appearance {
    AppearanceKey key;
    Node node;
    std::uint32_t next = kNone;
  };
  DigestIndex m_by_appearance;
  std::vector<Appearance> m_appearances;
  std::vector<Shape> m_shapes;  // in file order
  std::size_t m_next_shape = 0;
  std::uint32_t m_geometries_defined = 0;
  std::uint32_t m_appearances_defined = 0;
};

}  // namespace pel_export
