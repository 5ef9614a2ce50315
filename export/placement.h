// A group's placement as the fields of a VRML97 Transform: rotation, scale (along a scale
// orientation where the placement shears) and translation.
#pragma once

#include "sgl_math.h"

namespace pel_export {

// A rotation as VRML97 writes it: a unit axis and an angle in radians; (0 0 0 0) for none
// that could be found.
struct AxisAngle {
  double axis[3] = {0, 0, 0};
  double angle = 0;
};

struct Placement {
  AxisAngle rotation;
  double scale[3] = {1, 1, 1};
  bool sheared = false;  // the scale is along scale_orientation's axes
  AxisAngle scale_orientation;
  double translation[3] = {0, 0, 0};
};

// Splits a placement (rows are the images of the axes, translation in row 3, as in sglMat4).
// Without shear the rotation is that of the orthonormalised frame and a mirror shows as a
// negative scale factor; a sheared placement is decomposed exactly, with a scale orientation.
Placement decompose(const sglMat4<float>& m);

}  // namespace pel_export
