// Bounding boxes, the distance comparator and the scene-graph optimiser.
#include "pel_geom.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "sgl_node.h"

// Sets up empty or unbounded boxes, orders records by a stored distance, and names a graph's root.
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
  // The key is a double 16 bytes into each record; memcpy reads it whatever the record's
  // alignment.
  std::memcpy(&da, static_cast<const unsigned char*>(a) + 16, sizeof da);
  std::memcpy(&db, static_cast<const unsigned char*>(b) + 16, sizeof db);
  const bool na = std::isnan(da), nb = std::isnan(db);
  // NaNs equal each other and sort after all numbers, which keeps the order consistent.
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return da < db ? -1 : (da > db ? 1 : 0);
}

sglGroup* CPelOptimizer::FactorizeGraph(sglGroup* root, const std::string& name) {
  if (!root) return nullptr;
  if (!name.empty()) root->setName(name);
  return root;
}
