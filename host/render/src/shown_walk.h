// The walk that picks what of a host scene is shown (LOD levels by distance, the selected
// switch choice, billboards turned to the viewer), and the points it draws: what the drawing,
// the drawn bounds and the framing of a camera all go by.
#pragma once

#include <cmath>
#include <vector>

#include "geoset_triangles.h"
#include "render_math.h"
#include "scene_render.h"
#include "shading.h"

namespace pelrender {

// Scene graphs from files are bounded in depth by their reader; this guards hand-made ones.
inline constexpr int kMaxWalkDepth = 10000;

// The walk that picks what is shown: at each LOD the level for the viewer's distance (the
// finest without a camera), the selected switch choice, billboards turned to the viewer
// (unturned without a camera). Calls `visit(set, to_world)` for every geometry set shown.
class ShownWalk {
 public:
  explicit ShownWalk(const Camera* camera) : m_camera(camera) {}

  // Whether what the walks so far have shown depends on where the viewer is: they met a
  // billboard or a LOD of more than one level.
  bool met_viewer_dependence() const { return m_viewer_dependent; }

  template <typename Visit>
  void walk(const sglNode* node, const Mat4& to_world, int depth, Visit& visit) const {
    if (!node || depth > kMaxWalkDepth) return;
    const NodeKinds kind = m_kinds.get(*node, node_kinds);
    if (kind.geode) {
      const auto* geode = static_cast<const sglGeode*>(node);
      for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
        const sglDrawable* d = geode->getGeometry(i);
        if (d && m_geosets.get(*d, [](const sglDrawable& x) {
              return dynamic_cast<const sglGeoSet*>(&x) != nullptr;
            }))
          visit(*static_cast<const sglGeoSet*>(d), to_world);
      }
      return;
    }
    if (!kind.group) return;
    const auto* group = static_cast<const sglGroup*>(node);
    Mat4 here = to_world;
    if (kind.transform)
      here = static_cast<const sglTransform<float>*>(node)->getMatrix() * to_world;
    else if (kind.billboard)
      here = billboard_turn(*static_cast<const sglBillboard*>(node), to_world) * to_world;
    m_viewer_dependent =
        m_viewer_dependent || kind.billboard || (kind.lod && group->getNumChildren() > 1);
    if (kind.lod) {
      const auto* lod = static_cast<const sglLOD*>(node);
      walk(lod->getChild(lod_level(*lod, to_world)), here, depth + 1, visit);
    } else if (kind.choice) {
      const auto* sw = static_cast<const sglSwitch*>(node);
      const int sel = sw->getSelectedChild();
      if (sel == sglSwitch::ALL) {
        walk_children(*group, here, depth, visit);
      } else if (sel >= 0) {
        walk(sw->getChild(static_cast<unsigned int>(sel)), here, depth + 1, visit);
      }
    } else {
      walk_children(*group, here, depth, visit);
    }
  }

 private:
  template <typename Visit>
  void walk_children(const sglGroup& group, const Mat4& m, int depth, Visit& visit) const {
    for (unsigned int i = 0; i < group.getNumChildren(); ++i)
      walk(group.getChild(i), m, depth + 1, visit);
  }

  // Child k of a LOD serves viewing distances from range k up to range k + 1.
  unsigned int lod_level(const sglLOD& lod, const Mat4& to_world) const {
    if (!m_camera) return 0;
    // Distances are measured from the LOD's own origin.
    const Vec3 center = to_world.xformPt(Vec3{0.0f, 0.0f, 0.0f});
    const float distance = (m_camera->eye - center).length();
    unsigned int level = 0;
    for (unsigned int k = 1; k < lod.getNumRanges(); ++k)
      if (distance >= lod.getRange(k)) level = k;
    return std::min(level, lod.getNumChildren() ? lod.getNumChildren() - 1 : 0u);
  }

  // The turn that makes a billboard's local +z face the viewer: about its axis, or (with a
  // zero axis, or in a point mode) fully, keeping the camera's up direction.
  Mat4 billboard_turn(const sglBillboard& bb, const Mat4& to_world) const {
    Mat4 to_local;
    if (!m_camera || !inverse_affine(to_world, to_local)) return Mat4();
    const Vec3 eye = to_local.xformPt(m_camera->eye);
    const sglVec3<double>& ad = bb.getAxis();
    Vec3 axis{float(ad.x), float(ad.y), float(ad.z)};
    if (bb.getMode() == sglBillboard::AXIAL_ROT && axis.normalize() > 0.0f) {
      const Vec3 z{0.0f, 0.0f, 1.0f};
      const Vec3 zp = z - axis * axis.dot(z);
      const Vec3 ep = eye - axis * axis.dot(eye);
      if (zp.length() < 1e-6f || ep.length() < 1e-6f) return Mat4();
      const float angle = std::atan2(axis.dot(zp.cross(ep)), zp.dot(ep));
      return rotation_about(axis, angle);
    }
    const Vec3 back = normalized(eye);
    const Vec3 up = normalized(to_local.xformVec(m_camera->up));
    const Vec3 x = normalized(up.cross(back));
    if (back.length() == 0.0f || x.length() == 0.0f) return Mat4();
    Mat4 m;
    m.setRow(0, x, 0.0f);
    m.setRow(1, back.cross(x), 0.0f);
    m.setRow(2, back, 0.0f);
    return m;
  }

  // The classes a node belongs to, as far as the walk asks.
  struct NodeKinds {
    bool geode, group, transform, billboard, lod, choice;
  };
  static NodeKinds node_kinds(const sglNode& n) {
    return {dynamic_cast<const sglGeode*>(&n) != nullptr,
            dynamic_cast<const sglGroup*>(&n) != nullptr,
            dynamic_cast<const sglTransform<float>*>(&n) != nullptr,
            dynamic_cast<const sglBillboard*>(&n) != nullptr,
            dynamic_cast<const sglLOD*>(&n) != nullptr,
            dynamic_cast<const sglSwitch*>(&n) != nullptr};
  }

  const Camera* m_camera;
  mutable bool m_viewer_dependent = false;
  mutable sglTypeMemo<NodeKinds> m_kinds;
  mutable sglTypeMemo<bool> m_geosets;  // whether a drawable is a geometry set
};

// Which way a triangle turns as a camera of a view sees it, wherever the camera is placed
// along the view: from a point of a drawing framed by a camera looking along `forward`, the
// eye lies within the field of view's half diagonal (its tangent `spread`) of the way back.
// A triangle seen edge-on from some of those places turns either way; with no direction,
// none is known and faces culled on one side count as drawn.
class FacingTest {
 public:
  FacingTest() = default;
  FacingTest(const Vec3& forward, double spread)
      : m_forward(forward),
        m_sine(float(spread / std::sqrt(1.0 + spread * spread))),
        m_known(true) {}
  // 1 counter-clockwise, -1 clockwise from every such place, 0 either or not known.
  int turn(const Vec3& a, const Vec3& b, const Vec3& c) const {
    if (!m_known) return 0;
    const Vec3 n = (b - a).cross(c - a);
    const float toward =
        -n.dot(m_forward);  // the sine of the way back's angle to the face, times |n|
    if (toward * toward <= m_sine * m_sine * n.dot(n)) return 0;
    return toward > 0.0f ? 1 : -1;
  }
  bool known() const { return m_known; }

 private:
  Vec3 m_forward;
  float m_sine = 0.0f;
  bool m_known = false;
};

// Calls `point(p)` for every point of `set` that its drawn triangles use, placed by
// `to_world`, each once however many triangles share it; where `facing` tells the faces that
// `surface` culls, those of the triangles that may be drawn. Reading the points makes a
// primitive's geometry.
template <typename Point>
void for_each_set_point(const sglGeoSet& set, const Mat4& to_world, const Surface& surface,
                        const FacingTest& facing, Point& point) {
  const GeoSetArrays arrays = geoset_arrays(set);
  std::vector<bool> drawn;
  if (facing.known() && surface.cull != sglCullMode::CULL_NONE) {
    drawn.assign(arrays.coords.size(), false);
    const bool mirrored = linear_determinant(to_world) < 0.0f;
    for_each_triangle(set, [&](const TriangleCorner(&tc)[3]) {
      const int turn = facing.turn(to_world.xformPt(arrays.coords[tc[0].coord]),
                                   to_world.xformPt(arrays.coords[tc[1].coord]),
                                   to_world.xformPt(arrays.coords[tc[2].coord]));
      if (turn != 0 && culled(surface, turn > 0, mirrored)) return;
      for (const TriangleCorner& c : tc) drawn[c.coord] = true;
    });
  } else {
    drawn = drawn_coordinates(set);
  }
  for (std::size_t i = 0; i < drawn.size(); ++i)
    if (drawn[i]) point(to_world.xformPt(arrays.coords[i]));
}

// Calls `point(p)` for every point, in world coordinates, of the triangles drawn of `root`
// seen from `camera` (see ShownWalk and for_each_set_point; surfaces culled on both sides
// draw nothing), and `deferred(set, to_world, surface)` instead for every shown set whose
// geometry is still to be made (a primitive: it draws every point it will make). Tells
// whether what was shown depends on where the viewer is (see ShownWalk).
template <typename Point, typename Deferred>
bool for_each_drawn_point(const sglNode* root, const Camera* camera, const FacingTest& facing,
                          Point point, Deferred deferred) {
  SurfaceResolver surfaces;
  auto visit = [&](const sglGeoSet& set, const Mat4& to_world) {
    const Surface surface = surfaces.resolve(set);
    if (surface.cull == sglCullMode::CULL_FRONT_AND_BACK) return;
    if (set.isGeometryDeferred()) return deferred(set, to_world, surface);
    for_each_set_point(set, to_world, surface, facing, point);
  };
  const ShownWalk walk(camera);
  walk.walk(root, Mat4(), 0, visit);
  return walk.met_viewer_dependence();
}

}  // namespace pelrender
