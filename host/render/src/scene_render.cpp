// Drawing a host scene: the walk that picks what is shown (LOD levels by distance, the
// selected switch choice, billboards turned to the viewer), the corners of each drawable's
// triangles in world coordinates, opaque surfaces first and translucent ones after them,
// back to front.
#include "scene_render.h"

#include <algorithm>
#include <cmath>

#include "geoset_triangles.h"
#include "rasterizer.h"

namespace pelrender {
namespace {

// Scene graphs from files are bounded in depth by their reader; this guards hand-made ones.
constexpr int kMaxWalkDepth = 10000;
// Samples per picture, supersampling included (about 310 MB of buffers, the picture's with
// them, at most).
constexpr std::size_t kMaxSamples = std::size_t(kMaxImagePixels);

struct Translucent {
  Triangle triangle;
  std::size_t surface;
  float depth;
};

// The walk that picks what is shown: at each LOD the level for the viewer's distance (the
// finest without a camera), the selected switch choice, billboards turned to the viewer
// (unturned without a camera). Calls `visit(set, to_world)` for every geometry set shown.
class ShownWalk {
 public:
  explicit ShownWalk(const Camera* camera) : m_camera(camera) {}

  template <typename Visit>
  void walk(const sglNode* node, const Mat4& to_world, int depth, Visit& visit) const {
    if (!node || depth > kMaxWalkDepth) return;
    const NodeKinds kind = m_kinds.get(*node, node_kinds);
    if (kind.geode) {
      const auto* geode = static_cast<const sglGeode*>(node);
      for (unsigned int i = 0; i < geode->getNumGeometries(); ++i) {
        const sglDrawable* d = geode->getGeometry(i);
        if (d && m_geosets.get(*d, [](const sglDrawable& x) { return dynamic_cast<const sglGeoSet*>(&x) != nullptr; }))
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
    for (unsigned int i = 0; i < group.getNumChildren(); ++i) walk(group.getChild(i), m, depth + 1, visit);
  }

  // Child k of a LOD serves viewing distances from range k up to range k + 1.
  unsigned int lod_level(const sglLOD& lod, const Mat4& to_world) const {
    if (!m_camera) return 0;
    const Vec3 center = to_world.xformPt(lod.getCenter());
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
    return {dynamic_cast<const sglGeode*>(&n) != nullptr, dynamic_cast<const sglGroup*>(&n) != nullptr,
            dynamic_cast<const sglTransform<float>*>(&n) != nullptr,
            dynamic_cast<const sglBillboard*>(&n) != nullptr, dynamic_cast<const sglLOD*>(&n) != nullptr,
            dynamic_cast<const sglSwitch*>(&n) != nullptr};
  }

  const Camera* m_camera;
  mutable sglTypeMemo<NodeKinds> m_kinds;
  mutable sglTypeMemo<bool> m_geosets;  // whether a drawable is a geometry set
};

class SceneDrawer {
 public:
  explicit SceneDrawer(Rasterizer& raster) : m_raster(raster) {}

  // Translucent triangles, farthest first, over the opaque picture.
  void draw_translucent() {
    std::stable_sort(m_translucent.begin(), m_translucent.end(),
                     [](const Translucent& a, const Translucent& b) { return a.depth > b.depth; });
    for (const Translucent& t : m_translucent) m_raster.draw(t.triangle, m_surfaces[t.surface], true);
  }

  void operator()(const sglGeoSet& set, const Mat4& to_world) { draw_geoset(set, to_world); }

 private:
  void draw_geoset(const sglGeoSet& set, const Mat4& to_world) {
    const GeoSetArrays arrays = geoset_arrays(set);
    if (arrays.coords.empty()) return;
    m_surfaces.push_back(m_resolver.resolve(set));
    const std::size_t surface_index = m_surfaces.size() - 1;
    const Surface& surface = m_surfaces.back();
    const Mat4 normals = normal_matrix(to_world);
    const bool mirrored = linear_determinant(to_world) < 0.0f;
    const bool textured = surface.texture != nullptr;
    for_each_triangle(set, [&](const TriangleCorner (&tc)[3]) {
      Triangle t;
      t.mirrored = mirrored;
      t.has_normals = true;
      t.has_colors = false;
      for (int i = 0; i < 3; ++i) {
        Corner& c = t.corners[i];
        c.world = to_world.xformPt(arrays.coords[tc[i].coord]);
        if (tc[i].normal != kNoIndex)
          c.normal = normalized(normals.xformVec(arrays.normals[tc[i].normal]));
        else
          t.has_normals = false;
        c.color = corner_color(arrays, tc[i].color, surface, t.has_colors);
        if (textured && tc[i].texcoord != kNoIndex) {
          c.u = arrays.texcoords[tc[i].texcoord].x;
          c.v = arrays.texcoords[tc[i].texcoord].y;
        }
      }
      if (surface.blend) {
        const Vec3 mid = (t.corners[0].world + t.corners[1].world + t.corners[2].world) * (1.0f / 3.0f);
        m_translucent.push_back({t, surface_index, m_raster.view_depth(mid)});
      } else {
        m_raster.draw(t, surface, false);
      }
    });
  }

  static Color4 corner_color(const GeoSetArrays& a, std::uint32_t index, const Surface& s,
                             bool& has_colors) {
    if (index == kNoIndex) return {s.diffuse.x, s.diffuse.y, s.diffuse.z, 1.0f};
    has_colors = true;
    const float* p = &a.colors[std::size_t(index) * std::size_t(a.color_components)];
    return {p[0], p[1], p[2], a.color_components == 4 ? p[3] : 1.0f};
  }

  Rasterizer& m_raster;
  SurfaceResolver m_resolver;
  std::vector<Surface> m_surfaces;  // grows only, so indices stay valid
  std::vector<Translucent> m_translucent;
};

}  // namespace

sglBoxBound drawn_bounds(const sglNode* root, const Camera* camera) {
  sglBoxBound box;
  box.makeEmpty();
  SurfaceResolver surfaces;
  auto grow = [&box, &surfaces](const sglGeoSet& set, const Mat4& to_world) {
    if (surfaces.cull(set) == sglCullMode::CULL_FRONT_AND_BACK) return;
    // A set whose geometry is still to be made draws every point it will make: its own bound
    // is theirs, without making them.
    if (set.isGeometryDeferred()) return set.expandBound(box, to_world);
    const GeoSetArrays arrays = geoset_arrays(set);
    // Each point once, however many triangles share it.
    const std::vector<bool> drawn = drawn_coordinates(set);
    for (std::size_t i = 0; i < drawn.size(); ++i)
      if (drawn[i]) box.expandToInclude(to_world.xformPt(arrays.coords[i]));
  };
  ShownWalk(camera).walk(root, Mat4(), 0, grow);
  return box;
}

namespace {

// A size in whole K or M (rounded up or down), or in bytes below a kilobyte.
std::string size_text(std::uint64_t bytes, bool round_up) {
  for (const auto& [shift, suffix] : {std::pair{20, 'M'}, std::pair{10, 'K'}}) {
    const std::uint64_t unit = std::uint64_t(1) << shift;
    if (bytes >= unit) return std::to_string((bytes + (round_up ? unit - 1 : 0)) / unit) + suffix;
  }
  return std::to_string(bytes) + " bytes";
}

// The bytes a drawing at `factor` samples a pixel takes: the sample grid and the picture.
std::uint64_t drawing_bytes(const RenderSettings& settings, int factor) {
  return Rasterizer::buffer_bytes(settings.width * factor, settings.height * factor) +
         std::uint64_t(settings.width) * std::uint64_t(settings.height) * 3;
}

// The samples a pixel the drawing can afford (supersampling given up first for the sample cap
// and the memory limit), or 0 with `error` saying why there is none.
int affordable_factor(const RenderSettings& settings, std::string* error) {
  if (settings.width < 1 || settings.height < 1 || settings.width > kMaxImageSide ||
      settings.height > kMaxImageSide) {
    if (error) *error = "picture size out of range (1 to " + std::to_string(kMaxImageSide) + ")";
    return 0;
  }
  const std::size_t pixels = std::size_t(settings.width) * std::size_t(settings.height);
  if (pixels > std::size_t(kMaxImagePixels)) {
    if (error) *error = "picture too large (at most " + std::to_string(kMaxImagePixels) + " pixels)";
    return 0;
  }
  const std::uint64_t limit = settings.memory_limit ? settings.memory_limit : UINT64_MAX;
  int factor = std::clamp(settings.supersampling, 1, 4);
  while (factor > 1 && (pixels * std::size_t(factor * factor) > kMaxSamples || drawing_bytes(settings, factor) > limit))
    --factor;
  if (drawing_bytes(settings, factor) > limit) {
    if (error)
      *error = "the picture's buffers take " + size_text(drawing_bytes(settings, 1), true) +
               ", more than the drawing's share of the memory limit (" + size_text(limit, false) + ")";
    return 0;
  }
  return factor;
}

}  // namespace

bool render_scene(const sglNode* root, const RenderSettings& settings, Image& out,
                  std::string* error) {
  const int factor = affordable_factor(settings, error);
  if (factor == 0) return false;
  Rasterizer raster(settings.width * factor, settings.height * factor, settings.camera,
                    settings.background_top, settings.background_bottom);
  if (settings.work_limit != 0) raster.set_work_limit(settings.work_limit);
  SceneDrawer drawer(raster);
  ShownWalk(&settings.camera).walk(root, Mat4(), 0, drawer);
  drawer.draw_translucent();
  if (raster.over_work_limit()) {
    if (error) *error = "the drawing stopped at its work limit (its share of the memory limit): its surfaces cover the picture too many times over";
    return false;
  }
  raster.resolve(factor, out);
  return true;
}

}  // namespace pelrender
