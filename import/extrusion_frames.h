#pragma once
// The plane across an Extrusion's spine at each spine point: the frame its crossSection is laid
// into.

#include <cmath>
#include <span>
#include <vector>

namespace pel_import {

struct Vec3d {
  double x = 0, y = 0, z = 0;
  Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3d operator*(double k) const { return {x * k, y * k, z * k}; }
  double dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3d cross(const Vec3d& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  double length() const { return std::sqrt(dot(*this)); }
};

// The crossSection's x and z go along x and z; y along the spine.
struct SpineFrame {
  Vec3d x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

// The frame at each point of the spine (three floats a point, two points or more). The y axis
// follows the spine (from the point before to the point after; at the ends of an open spine
// along its first or last segment; a closed spine, whose last point is its first, joins its
// ends). The z axis stands on the plane of the two segments at the point, at the ends of an
// open spine as at its neighbour, turned to keep within 90 degrees of the one before; where
// segments run on in one line it is the last one found (the first one, before any). Points in
// one place share one frame. A spine all on one line has everywhere the frame that turns y onto
// it; a spine all in one place has the identity.
std::vector<SpineFrame> spine_frames(std::span<const float> spine);

}  // namespace pel_import
