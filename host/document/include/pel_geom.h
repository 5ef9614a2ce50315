// Geometry tools of the document libraries: bounding boxes, a sort comparator and the
// scene-graph optimiser.
#pragma once

#include <string>

#include "sgl_bound.h"

class sglGroup;

// A bounding box of the document libraries.
class CPelBBox : public sglBoxBound {
 public:
  // An empty box, or with `infinite` one that holds every point.
  explicit CPelBBox(bool infinite = false);
  // Length of the diagonal (max - min); 0 when empty.
  float GetDiagonal() const { return getDiagonalLength(); }
};

class CPelGeomTools {
 public:
  // qsort comparator over 24-byte records whose bytes 16 to 23 hold a double: ascending
  // order of that double; not-a-number values sort after all others.
  static int compare(const void* a, const void* b);
};

// Simplifies a scene graph without changing what it draws.
//
// FactorizeGraph walks the graph below `root` (each node once) and, in this order:
//  1. replaces every unnamed plain sglGroup (not a transform, level of detail, switch or
//     billboard) that has exactly one child by that child, in the same position;
//  2. removes, from plain groups and transforms only, children that draw nothing: geodes
//     without drawables and plain unnamed groups without children. Levels of detail and
//     switches keep all their children, since their children are addressed by position.
// The root itself stays the root. A non-empty `name` is given to the root. Null in, null out.
class CPelOptimizer {
 public:
  CPelOptimizer() = default;
  sglGroup* FactorizeGraph(sglGroup* root, const std::string& name);
};
