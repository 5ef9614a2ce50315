// Bounding boxes, the distance comparator and the scene-graph optimiser.
#include "pel_geom.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <unordered_set>

#include "sgl_node.h"

// Supplies boxes that start infinite or empty, a qsort-style ordering of records, and an in-place
// clean-up of a scene graph. FactorizeGraph hands the root and one shared set of visited nodes to
// factorize, which works depth first: a child's own subtree is simplified before the child is
// spliced out or dropped. The root itself stays in place, so the caller gets back the pointer it
// passed.
CPelBBox::CPelBBox(bool infinite) {
  if (infinite) {
    const float inf = std::numeric_limits<float>::infinity();
    m_min = {-inf, -inf, -inf};
    m_max = {inf, inf, inf};
  } else {
    makeEmpty();
  }
}

int CPelGeomTools::compare(const void* a, const void* b) {
  double da = 0.0, db = 0.0;
  // The sort key is a double at byte 16, so each record needs at least 24 bytes; memcpy reads it
  // whatever the record's alignment.
  std::memcpy(&da, static_cast<const unsigned char*>(a) + 16, sizeof da);
  std::memcpy(&db, static_cast<const unsigned char*>(b) + 16, sizeof db);
  const bool na = std::isnan(da), nb = std::isnan(db);
  // NaN sorts after every number and equals another NaN. With plain comparisons it would tie with
  // everything and the ordering would be inconsistent.
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return da < db ? -1 : (da > db ? 1 : 0);
}

namespace {

// A group that only gathers children: no matrix, no selection, no level, no orientation.
bool is_plain_group(const sglNode* node) { return node && typeid(*node) == typeid(sglGroup); }

bool is_collapsible(const sglNode* node) {
  // A named group stays, because splicing it out would lose the name.
  return is_plain_group(node) && node->getName().empty() &&
         static_cast<const sglGroup*>(node)->getNumChildren() == 1;
}

bool draws_nothing(const sglNode* node) {
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    return geode->getNumGeometries() == 0;
  return is_plain_group(node) && node->getName().empty() &&
         static_cast<const sglGroup*>(node)->getNumChildren() == 0;
}

// Children of these are addressed by position (levels, choices): they are never removed.
bool may_drop_children(const sglGroup* group) {
  return is_plain_group(group) || dynamic_cast<const sglTransform<float>*>(group) != nullptr;
}

void factorize(sglGroup* group, std::unordered_set<const sglNode*>& visited) {
  // A node reached through several parents is processed once, which also ends the recursion on a
  // cycle.
  if (!visited.insert(group).second) return;
  for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
    sglNode* child = group->getChild(i);
    if (auto* child_group = dynamic_cast<sglGroup*>(child)) factorize(child_group, visited);
    while (is_collapsible(child)) {
      sglNode* grandchild = static_cast<sglGroup*>(child)->getChild(0);
      // Splicing here would make the group its own child.
      if (grandchild == group) break;
      group->setChild(i, grandchild);  // may delete `child`; `grandchild` is held by `group` now
      child = grandchild;
    }
  }
  if (!may_drop_children(group)) return;
  // Backwards, so that a removal shifts only positions already examined.
  for (unsigned int i = group->getNumChildren(); i-- > 0;)
    if (draws_nothing(group->getChild(i))) group->removeChildAt(i);
}

}  // namespace

sglGroup* CPelOptimizer::FactorizeGraph(sglGroup* root, const std::string& name) {
  if (!root) return nullptr;
  std::unordered_set<const sglNode*> visited;
  factorize(root, visited);
  if (!name.empty()) root->setName(name);
  return root;
}
