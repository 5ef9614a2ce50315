// The walk over the assembly tree: recursive down to the deepest nesting a reader accepts,
// flattened (and without recursion) below it.
#include "assembly_walk.h"

#include <vector>

#include "vrml97/vrml97.h"

namespace pel_export {

namespace {

// The deepest nesting of nodes our parser kit (like most readers) accepts is vrml97::kMaxDepth
// (1000) levels. Above the assembly tree stand the axis turn and the root group; below a
// Transform, a Shape, its Appearance and the Material or texture in it. So Transforms nest
// kMaxDepth - 6 (994) deep at most, and below that depth each actor's Shapes go into one
// Transform of the whole placement from there down, so that what the kit loaded, the export
// writes in a form it loads again.
constexpr unsigned int kMaxNestedTransforms = vrml97::kMaxDepth - 2 - 1 - 3;

// Actors that are not mesh actors, or are hidden, are left out with everything below them.
bool left_out(CPelActor& actor) {
  return !dynamic_cast<CPelActorMesh*>(&actor) || !static_cast<CPelDraw&>(actor).IsShown();
}

// A group that is written as a Transform: a CPelKAssyGroup other than the assembly root.
bool is_placed_group(CPelAssyNode& node) {
  return dynamic_cast<CPelKAssyGroup*>(&node) && !dynamic_cast<CPelAssyRoot*>(&node);
}

// The actors below `group`, each in one Transform of its placement relative to `group`.
long walk_flattened(CPelAssyGroup& group, AssemblyVisitor& visitor) {
  struct Pending {
    CPelAssyNode* node;
    sglMat4<float> parent_to_group;  // from the node's parent's frame to the group's
  };
  std::vector<Pending> stack;
  const auto push_children = [&](CPelAssyGroup& g, const sglMat4<float>& to_group) {
    const std::vector<CPelAssyNode*>& children = g.GetChilds();
    for (auto it = children.rbegin(); it != children.rend(); ++it)  // the first on top
      if (*it) stack.push_back({*it, to_group});
  };
  push_children(group, sglMat4<float>());
  long primitives = 0;
  while (!stack.empty() && !visitor.stopped()) {
    const Pending next = stack.back();
    stack.pop_back();
    auto* actor = dynamic_cast<CPelActor*>(next.node);
    if (actor && left_out(*actor)) continue;
    const sglMat4<float> to_group = is_placed_group(*next.node)
                                        ? next.node->GetMatLocalToParent() * next.parent_to_group
                                        : next.parent_to_group;
    if (actor) {
      visitor.open_transform(*next.node, to_group);
      primitives += visitor.actor(*actor);
      visitor.close_transform();
    }
    if (auto* below = dynamic_cast<CPelAssyGroup*>(next.node)) push_children(*below, to_group);
  }
  return primitives;
}

// `node` lies `depth` groups deep in the tree walked.
long walk_node(CPelAssyNode& node, unsigned int depth, AssemblyVisitor& visitor) {
  if (visitor.stopped()) return 0;
  auto* actor = dynamic_cast<CPelActor*>(&node);
  if (actor && left_out(*actor)) return 0;

  const bool has_transform = is_placed_group(node);
  if (has_transform) visitor.open_transform(node, node.GetMatLocalToParent());

  long primitives = actor ? visitor.actor(*actor) : 0;

  if (auto* group = dynamic_cast<CPelAssyGroup*>(&node)) {
    // Every group counts, placed or not, so that the walk's own recursion stays as bounded as
    // the nesting of the file.
    if (++depth >= kMaxNestedTransforms) {
      primitives += walk_flattened(*group, visitor);
    } else {
      // A snapshot: whatever a progress function does to the children, the walk stays valid.
      const std::vector<CPelAssyNode*> children = group->GetChilds();
      for (CPelAssyNode* child : children)
        if (child) primitives += walk_node(*child, depth, visitor);
    }
  }

  if (has_transform) visitor.close_transform();
  return primitives;
}

}  // namespace

long walk_assembly(CPelAssyNode& node, AssemblyVisitor& visitor) {
  return walk_node(node, 0, visitor);
}

}  // namespace pel_export
