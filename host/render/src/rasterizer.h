// Triangles onto a sample grid: near-plane clipping, culling, a depth buffer, perspective-
// correct interpolation of the corners' attributes, shading and blending. The grid is cut into
// tiles that know their farthest depth (and the plane of a surface that filled them), so that
// a triangle hidden in a tile is dropped there without a look at its samples: drawing time
// follows the triangles and the pixels shown, not the layers of surfaces behind each other.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scene_render.h"
#include "shading.h"

namespace pelrender {

// One corner in world coordinates with its attributes.
struct Corner {
  Vec3 world;
  Vec3 normal;   // unit length; ignored unless the triangle has normals
  Color4 color;  // ignored unless the triangle has colours
  float u = 0.0f, v = 0.0f;
};

struct Triangle {
  Corner corners[3];
  bool has_normals = false;
  bool has_colors = false;
  bool mirrored = false;  // placed by a transform that turns the winding round
};

class Rasterizer {
 public:
  // A grid of `width` x `height` samples seen through `camera`, filled with the background.
  Rasterizer(int width, int height, const Camera& camera, Rgb top, Rgb bottom);

  // The bytes the buffers of such a grid take: colour and depth of every sample, the tiles,
  // the columns of a triangle's rows.
  static std::uint64_t buffer_bytes(int width, int height);

  // Draws an opaque triangle (depth tested and written) or, with `blended`, a translucent
  // one (depth tested, not written, blended over what is there).
  void draw(const Triangle& t, const Surface& s, bool blended);

  // Distance of a world point in front of the camera (along the viewing direction).
  float view_depth(const Vec3& world) const;

  // Work allowed, in samples examined (a triangle, a tile looked at and a sample tested count
  // one, a sample inside the triangle kInsideWork more, one shaded kShadedWork more); past it
  // nothing more is drawn and over_work_limit() tells so. Layers of large surfaces cost
  // samples, not triangles: this bounds their time.
  static constexpr std::uint64_t kInsideWork = 2;
  static constexpr std::uint64_t kShadedWork = 32;
  void set_work_limit(std::uint64_t work) { m_work_limit = work; }
  bool over_work_limit() const { return m_over_work_limit; }

  // Averages blocks of `factor` x `factor` samples into the pixels of `out`.
  void resolve(int factor, Image& out) const;

 private:
  struct ClipCorner;
  struct ScreenTriangle;
  // 1/depth over the screen: inv0 at (x0, y0), changing by a along x and b along y.
  struct DepthPlane {
    float inv0 = 0.0f, a = 0.0f, b = 0.0f, x0 = 0.0f, y0 = 0.0f;
    float at(float x, float y) const { return inv0 + a * (x - x0) + b * (y - y0); }
  };
  struct TileDepth {
    float farthest = 0.0f;   // smallest 1/depth of the tile's samples (0: some show the background)
    bool has_plane = false;  // one surface wrote every sample: they lie on `plane`
    DepthPlane plane;
  };
  static constexpr int kTile = 8;  // samples along each side of a tile

  int clip_near(const ClipCorner (&in)[3], ClipCorner (&out)[4]) const;
  void raster(const ClipCorner& c0, const ClipCorner& c1, const ClipCorner& c2, const Triangle& t,
              const Surface& s, const Vec3& face_normal, bool blended);
  void row_spans(const ScreenTriangle& st);
  std::pair<int, int> band_columns(const ScreenTriangle& st, int ry0, int ry1) const;
  bool tile_hidden(const ScreenTriangle& st, const TileDepth& tile, int rx0, int rx1, int ry0,
                   int ry1) const;
  int raster_rect(const ScreenTriangle& st, const Triangle& t, const Surface& s,
                  const Vec3& face_normal, bool blended, int rx0, int rx1, int ry0, int ry1);
  void update_tile(TileDepth& tile, int tx, int ty, int written, const DepthPlane& plane);

  int m_width, m_height;
  Mat4 m_view;  // world to camera: the camera looks along -z, y up
  Vec3 m_eye;
  Vec3 m_view_dir;
  float m_focal_x, m_focal_y;  // projection scales
  float m_near;
  std::vector<float> m_color;      // three floats per sample
  std::vector<float> m_depth;      // 1 / view depth; 0 is infinitely far
  std::vector<TileDepth> m_tiles;  // row by row, m_tiles_x per row
  int m_tiles_x = 0;
  // Large opaque triangles already drawn, by their corners on the screen (bit patterns of x,
  // y and 1/depth): the same triangle again computes the same depth at the same samples and
  // cannot win one of them.
  struct ScreenKey {
    std::uint32_t bits[9];
    bool operator==(const ScreenKey& o) const;
  };
  struct ScreenKeyHash {
    std::size_t operator()(const ScreenKey& k) const;
  };
  std::unordered_set<ScreenKey, ScreenKeyHash> m_drawn;
  std::vector<int> m_row_first, m_row_last;  // the columns of the triangle drawn, row by row
  std::uint64_t m_work = 0;
  std::uint64_t m_work_limit = UINT64_MAX;
  bool m_over_work_limit = false;
};

}  // namespace pelrender
