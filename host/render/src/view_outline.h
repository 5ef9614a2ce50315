// What is drawn of a scene, seen along the axes of a view, as far as framing it needs: the
// points that can be outermost in a perspective picture along that view.
#pragma once

#include <vector>

#include "render_math.h"
#include "scene_render.h"

namespace pelrender {

// The axes of a view: to the right across the picture, up on it, and forward into it; and the
// up direction a camera of that view is given.
struct ViewAxes {
  Vec3 right, up, forward, up_hint;
};
ViewAxes view_axes(View view);

// A point seen along one axis of the picture: how far across (along `right` or `up`) and how
// far forward it lies, in world units.
struct Profile {
  double across, depth;
};

// What is drawn, in view coordinates (x right, y up, z forward): for each axis of the picture
// the convex hull of the drawn points' profiles (a perspective picture's outermost points lie
// on it), and the box of all the points.
struct ViewOutline {
  std::vector<Profile> horizontal;  // across along `right`
  std::vector<Profile> vertical;    // across along `up`
  sglBoxBound box;
  bool viewer_dependent = false;  // what is drawn depends on where the camera is
  bool empty() const { return box.isEmpty(); }
};

// The outline of what is drawn of `root` seen from `camera` (see drawn_bounds), by a camera
// looking along the view's axes with a field of view whose half diagonal has the tangent
// `spread`: faces culled from wherever it may be placed do not count. Makes the geometry of
// the primitives it reaches.
ViewOutline drawn_outline(const sglNode* root, const Camera* camera, const ViewAxes& axes,
                          double spread);

// The outline of the eight corners of `box` (world coordinates).
ViewOutline box_outline(const sglBoxBound& box, const ViewAxes& axes);

}  // namespace pelrender
