// The walk over a document's assembly tree that every pass of the export shares: which nodes
// are written, in which order, as which Transforms.
#pragma once

#include "PelDoc.h"

namespace pel_export {

// What the walk meets, in the order the file holds it.
class AssemblyVisitor {
 public:
  virtual ~AssemblyVisitor() = default;
  // A Transform opens for `node` placed by `placement` (its own placement, or, where the walk
  // flattens the tree, the whole placement of an actor below the group it flattens).
  virtual void open_transform(CPelAssyNode& node, const sglMat4<float>& placement) = 0;
  virtual void close_transform() = 0;
  // The Shapes of a written actor; answers its primitive count.
  virtual long actor(CPelActor& actor) = 0;
  // True once the walk is to go no further (a failed write).
  virtual bool stopped() const { return false; }
};

// Walks `node` and everything below it: a Transform for every CPelKAssyGroup other than the
// assembly root, the Shapes of every mesh actor that is shown, children in the order of
// GetChilds(). Actors that are not mesh actors or are hidden are left out with everything
// below them. Transforms nest no deeper than a reader of the file accepts: below that depth
// each actor's Shapes go into one Transform of its whole placement from there. Answers the
// sum of the primitive counts of the actors met.
long walk_assembly(CPelAssyNode& node, AssemblyVisitor& visitor);

}  // namespace pel_export
