// Drawing a host scene: the corners of each drawable's triangles that the walk of what is
// shown reaches, in world coordinates, opaque surfaces first and translucent ones after them,
// back to front.
#include "scene_render.h"

#include <algorithm>
#include <cmath>

#include "geoset_triangles.h"
#include "rasterizer.h"
#include "shown_walk.h"

namespace pelrender {
namespace {

// Samples per picture, supersampling included (about 310 MB of buffers, the picture's with
// them, at most).
constexpr std::size_t kMaxSamples = std::size_t(kMaxImagePixels);

struct Translucent {
  Triangle triangle;
  std::size_t surface;
  float depth;
};

class SceneDrawer {
 public:
  explicit SceneDrawer(Rasterizer& raster) : m_raster(raster) {}

  // Translucent triangles, farthest first, over the opaque picture.
  void draw_translucent() {
    std::stable_sort(m_translucent.begin(), m_translucent.end(),
                     [](const Translucent& a, const Translucent& b) { return a.depth > b.depth; });
    for (const Translucent& t : m_translucent)
      m_raster.draw(t.triangle, m_surfaces[t.surface], true);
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
    for_each_triangle(set, [&](const TriangleCorner(&tc)[3]) {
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
        const Vec3 mid =
            (t.corners[0].world + t.corners[1].world + t.corners[2].world) * (1.0f / 3.0f);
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
  for_each_drawn_point(
      root, camera, FacingTest(), [&box](const Vec3& p) { box.expandToInclude(p); },
      [&box](const sglGeoSet& set, const Mat4& to_world, const Surface&) {
        set.expandBound(box, to_world);
      });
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
    if (error)
      *error = "picture too large (at most " + std::to_string(kMaxImagePixels) + " pixels)";
    return 0;
  }
  const std::uint64_t limit = settings.memory_limit ? settings.memory_limit : UINT64_MAX;
  int factor = std::clamp(settings.supersampling, 1, 4);
  while (factor > 1 && (pixels * std::size_t(factor * factor) > kMaxSamples ||
                        drawing_bytes(settings, factor) > limit))
    --factor;
  if (drawing_bytes(settings, factor) > limit) {
    if (error)
      *error = "the picture's buffers take " + size_text(drawing_bytes(settings, 1), true) +
               ", more than the drawing's share of the memory limit (" + size_text(limit, false) +
               ")";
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
    if (error)
      *error =
          "the drawing stopped at its work limit (its share of the memory limit): its surfaces "
          "cover the picture too many times over";
    return false;
  }
  raster.resolve(factor, out);
  return true;
}

}  // namespace pelrender
