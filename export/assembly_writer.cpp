// The walk over the document's assembly tree: a named Transform per placed group, the Shapes
// of every visible mesh actor and a progress report per actor.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CPelVRMLLoader.h"
#include "export_state.h"
#include "number_format.h"
#include "placement.h"

namespace {

using pel_export::AxisAngle;
using pel_export::Placement;

// A scale the decomposition found beyond float's range is written as 0 (finite_or_zero).
void write_transform_header(FILE* file, const std::string& name, const Placement& p) {
  pel_export::TextBuffer out(file);
  const AxisAngle& r = p.rotation;
  out.put("DEF ");
  out.put(name);
  out.put(" Transform {\ncenter 0.0 0.0 0.0 rotation ");
  out.put_fixed6_each({r.axis[0], r.axis[1], r.axis[2], r.angle}, " ");
  out.put("scale ");
  out.put_fixed6_each({p.scale[0], p.scale[1], p.scale[2]}, " ");
  if (p.sheared) {
    const AxisAngle& o = p.scale_orientation;
    out.put("scaleOrientation ");
    out.put_fixed6_each({o.axis[0], o.axis[1], o.axis[2], o.angle}, " ");
  }
  out.put("translation ");
  out.put_fixed6_each({p.translation[0], p.translation[1], p.translation[2]}, " ");
  out.put("\nchildren[\n");
}

// One more actor written: "done / total" and its fraction. A total of 0 (an actor handed in
// as the root) reads as complete rather than as a division by zero.
void report_actor_progress(uint32_t done, uint32_t total) {
  const std::string text = std::to_string(done) + " / " + std::to_string(total);
  const float fraction =
      total == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
  if (sglModelLoader::ProgressCallback progress = sglModelLoader::GetCallbackProgress())
    progress(fraction, text.c_str());
}

// A geoset of one of the four kinds the geometry writers take, cast to its class. The kind
// decides the writer; the class is checked too, so a set that misreports its kind is
// skipped like any other unknown kind.
struct GeoSetKind {
  sglTriangleSet* triangles = nullptr;
  sglIndexedTriangleSet* indexed = nullptr;
  sglIndexedTriangleStripSet* strips = nullptr;
  sglMonoIndexedTriangleStripSet* mono_strips = nullptr;
  bool known() const { return triangles || indexed || strips || mono_strips; }
};

GeoSetKind classify(sglGeoSet* set) {
  GeoSetKind kind;
  switch (set->getPrimType()) {
    case sglGeoSet::TRIANGLES:
      kind.triangles = dynamic_cast<sglTriangleSet*>(set);
      break;
    case sglGeoSet::INDEXED_TRIANGLES:
      kind.indexed = dynamic_cast<sglIndexedTriangleSet*>(set);
      break;
    case sglGeoSet::INDEXED_TRIANGLE_STRIPS:
      kind.strips = dynamic_cast<sglIndexedTriangleStripSet*>(set);
      break;
    case sglGeoSet::MONO_INDEXED_TRIANGLE_STRIPS:
      kind.mono_strips = dynamic_cast<sglMonoIndexedTriangleStripSet*>(set);
      break;
    default:
      break;
  }
  return kind;
}

// Deepest nesting of nodes that our parser kit (like most readers) accepts: 1000 levels. Above
// the assembly tree stand the axis turn and the root group; below a Transform, a Shape, its
// Appearance and the Material or texture in it. So Transforms nest 994 deep at most, and
// below that depth each actor's Shapes go into one Transform of the whole placement from
// there down, so that what the kit loaded, the export writes in a form it loads again.
constexpr unsigned int kMaxNestingLevels = 1000;
constexpr unsigned int kMaxNestedTransforms = kMaxNestingLevels - 2 - 1 - 3;

// Actors that are not mesh actors, or are hidden, are left out with everything below them.
bool left_out(CPelActor& actor) {
  return !dynamic_cast<CPelActorMesh*>(&actor) || !static_cast<CPelDraw&>(actor).IsShown();
}

// A group that is written as a Transform: a CPelKAssyGroup other than the assembly root.
bool is_placed_group(CPelAssyNode& node) {
  return dynamic_cast<CPelKAssyGroup*>(&node) && !dynamic_cast<CPelAssyRoot*>(&node);
}

}  // namespace
long CPelVRMLLoader::WriteSceneGraph(FILE* file, CPelAssyNode* node) {
  return WriteNode(file, node, 0);
}

long CPelVRMLLoader::WriteNode(FILE* file, CPelAssyNode* node, unsigned int depth) {
  if (!node || !file) return 0;
  // After a failed write (a full disk) nothing more is written: the export has failed.
  if (m_state->failed()) return 0;

  auto* actor = dynamic_cast<CPelActor*>(node);
  if (actor && left_out(*actor)) return 0;

  const bool has_transform = is_placed_group(*node);
  if (has_transform) WriteTransformHeader(file, *node, node->GetMatLocalToParent());

  long primitives = actor ? WriteActorShapes(file, actor) : 0;

  if (auto* group = dynamic_cast<CPelAssyGroup*>(node)) {
    // Every group counts, placed or not, so that the walk's own recursion stays as bounded as
    // the nesting of the file.
    if (++depth >= kMaxNestedTransforms) {
      primitives += WriteFlattened(file, group);
    } else {
      // A snapshot: whatever a progress function does to the children, the walk stays valid.
      const std::vector<CPelAssyNode*> children = group->GetChilds();
      for (CPelAssyNode* child : children)
        if (child) primitives += WriteNode(file, child, depth);
    }
  }

  if (has_transform) std::fputs("]}\n", file);
  return primitives;
}

void CPelVRMLLoader::WriteTransformHeader(FILE* file, CPelAssyNode& node,
                                          const sglMat4<float>& placement) const {
  std::string name = node.GetName();
  CreateVRMLName(name);
  write_transform_header(file, name, pel_export::decompose(placement));
}

long CPelVRMLLoader::WriteActorShapes(FILE* file, CPelActor* actor) {
  auto* geode = dynamic_cast<sglGeode*>(actor->GetPresentable());
  if (!geode) return 0;
  long primitives = 0;
  for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
    auto* set = dynamic_cast<sglGeoSet*>(geode->getGeometry(i));
    if (!set) continue;
    primitives += set->getNumPrims();
    const GeoSetKind kind = classify(set);
    if (!kind.known()) continue;
    // A Shape is opened only for a set that can be written whole, so none stays open.
    if (!IsGeoSetWritable(actor, set)) continue;
    WriteAttributes(file, actor, set, geode->getName());
    if (kind.triangles) WriteSglTriangleSet(file, actor, kind.triangles);
    if (kind.indexed) WriteSglIndexedTriangleSet(file, actor, kind.indexed);
    if (kind.strips) WriteSglIndexedTriangleStripSet(file, actor, kind.strips);
    if (kind.mono_strips) WriteSglMonoIndexedTriangleStripSet(file, actor, kind.mono_strips);
    if (std::ferror(file)) {
      m_state->stream_failed(errno);
      break;
    }
  }
  report_actor_progress(++m_num_done, m_num_actors);
  return primitives;
}

long CPelVRMLLoader::WriteFlattened(FILE* file, CPelAssyGroup* group) {
  struct Pending {
    CPelAssyNode* node;
    sglMat4<float> parent_to_group;  // from the node's parent's frame to the group's
  };
  std::vector<Pending> stack;
  const auto push_children = [&](CPelAssyGroup& g, const sglMat4<float>& to_group) {
    const std::vector<CPelAssyNode*> children = g.GetChilds();
    for (auto it = children.rbegin(); it != children.rend(); ++it)  // the first on top
      if (*it) stack.push_back({*it, to_group});
  };
  push_children(*group, sglMat4<float>());
  long primitives = 0;
  while (!stack.empty() && !m_state->failed()) {
    const Pending next = stack.back();
    stack.pop_back();
    auto* actor = dynamic_cast<CPelActor*>(next.node);
    if (actor && left_out(*actor)) continue;
    const sglMat4<float> to_group = is_placed_group(*next.node)
                                        ? next.node->GetMatLocalToParent() * next.parent_to_group
                                        : next.parent_to_group;
    if (actor) {
      WriteTransformHeader(file, *next.node, to_group);
      primitives += WriteActorShapes(file, actor);
      std::fputs("]}\n", file);
    }
    if (auto* below = dynamic_cast<CPelAssyGroup*>(next.node)) push_children(*below, to_group);
  }
  return primitives;
}
