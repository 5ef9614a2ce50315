#pragma once
// Cutting a face that may be concave into triangles that lie inside its outline, in the face's
// own plane (ear clipping). Faces said to be convex keep the triangulator's fixed cut; this is
// for the faces of a face set that says they may not be.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "PelSG.h"

namespace pel_import {

// Corner positions within a face, in the face's order; each triangle keeps the face's winding.
using CornerTriangle = std::array<uint32_t, 3>;

// Reusable working storage of the cutter, so that a face set of many faces allocates once.
struct FaceCutterWork {
  std::vector<double> x, y;  // the corners in the face's plane
  std::vector<uint32_t> prev, next;
  std::vector<uint8_t> reflex, alive;
  // The corners by cell of a square grid over the face, so that a corner's triangle is checked
  // against the corners near it only: cell k holds cell_items[cell_start[k] .. cell_start[k + 1]).
  std::vector<uint32_t> cell_start, cell_items;
  double grid_x = 0, grid_y = 0, cell_width = 1, cell_height = 1;
  uint32_t grid_side = 1;
};

// Cuts the face whose corners lie at `corners` into triangles inside its outline when it is not
// convex in its own plane, appending them to `out`: n - 2 triangles for n corners, whose areas
// add up to the face's when its outline does not cross itself (one that does still gives n - 2
// triangles, one per corner cut off). False, with nothing added, when the face is convex, or
// has no plane (its corners on one line or at one point): the fixed cut serves those as before.
bool cut_concave_face(std::span<const sglVec3<float>> corners, FaceCutterWork& work,
                      std::vector<CornerTriangle>& out);

}  // namespace pel_import
