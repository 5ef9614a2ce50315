// A small software renderer of the host scene graph, so that a person can look at a scene
// without the authoring application: perspective camera, depth buffer, a headlight, the
// drawables' material, lighting, transparency, alpha-test, culling, front-face and texture
// statelets, per-vertex normals and colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PelSG.h"

namespace pelrender {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// A perspective camera: it sits at `eye`, looks at `target`, `up` points up on screen.
struct Camera {
  sglVec3<float> eye{0.0f, -10.0f, 0.0f};
  sglVec3<float> target{0.0f, 0.0f, 0.0f};
  sglVec3<float> up{0.0f, 0.0f, 1.0f};
  double fov_y = 0.785398163397448;  // vertical field of view, radians
  float near_distance = 0.1f;
  float far_distance = 1000.0f;
};

// The direction a framing camera looks from. The host's up axis is +z and its front looks
// along +y (a front view has the eye on the -y side). `standard` is the front seen a little
// from the right and from above, so that three faces of a box show; `iso` looks down the
// diagonal from the front, right and top corner.
enum class View { standard, front, back, left, right, top, bottom, iso };

// The box that the host's own bounds give for everything under `root`, in world coordinates
// (the root's own matrix included): every point of every geometry set, every level and
// choice. Empty when there is none.
sglBoxBound scene_bounds(const sglNode* root);

// The box that what the renderer draws of `root` fills: the corners of the triangles it
// would draw, at the levels of detail and with the billboard turns it would use seen from
// `camera` (with no camera: the finest level, billboards unturned). Points that no triangle
// uses, levels and choices not shown, and surfaces culled on both sides do not count.
sglBoxBound drawn_bounds(const sglNode* root, const Camera* camera = nullptr);

inline constexpr double kDefaultFieldOfView = 0.785398163397448;  // 45 degrees

// A camera that shows the eight corners of `box` from `view`, with the given vertical field
// of view and image aspect (width / height): their picture centred on both axes and filling
// the tighter one but for a margin of 5% of its half. An empty box gives a camera on the unit
// cube.
Camera frame_bounds(const sglBoxBound& box, double aspect, double fov_y = kDefaultFieldOfView,
                    View view = View::standard);

// A camera that frames what is drawn of the scene from `view` as frame_bounds frames corners,
// on every point drawn (faces culled from wherever such a camera may stand left out), then,
// when levels of detail or billboards follow the eye, framed again on what that camera draws.
// Makes the geometry of the primitives it reaches, as drawing them does.
Camera frame_scene(const sglNode* root, double aspect, View view = View::standard,
                   double fov_y = kDefaultFieldOfView);

// An RGB picture, rows top first, three bytes per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

struct RenderSettings {
  int width = 640;
  int height = 480;
  Camera camera;
  // The background runs from the top colour at the top edge to the bottom colour.
  Rgb background_top{58, 64, 79};
  Rgb background_bottom{150, 156, 168};
  // Samples per pixel along each axis (1 to 4): edges are smoothed by averaging them.
  int supersampling = 2;
  // The most work the drawing may do, in samples examined (see render_work_limit); 0: no limit.
  std::uint64_t work_limit = 0;
  // The most memory the picture's buffers may take, in bytes (its samples, their depths, the
  // picture itself); 0: no limit. Supersampling is given up before the picture is.
  std::uint64_t memory_limit = 0;
};

// The drawing's work for a share of a memory limit: time is bounded as the import bounds it,
// work counted as bytes. A sample examined costs about 4 ns on our machines, a sample shaded
// about 30 times that; at two samples a byte a 1 GB share is drawn in about 10 s.
inline constexpr std::uint64_t kRenderWorkPerByte = 2;
inline std::uint64_t render_work_limit(std::uint64_t share_bytes) {
  return share_bytes > UINT64_MAX / kRenderWorkPerByte ? UINT64_MAX
                                                       : share_bytes * kRenderWorkPerByte;
}

// Largest picture accepted: each side, and in all.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 1LL << 24;

// Draws the scene below `root` (null draws the background only). False, with `error`
// saying why, when the settings cannot be honoured (size out of range, buffers past the memory
// limit: found before any is allocated) or the drawing needs more than its work limit.
bool render_scene(const sglNode* root, const RenderSettings& settings, Image& out,
                  std::string* error = nullptr);

}  // namespace pelrender
