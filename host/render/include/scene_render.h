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

// The box that everything drawn under `root` fills, in world coordinates (the root's own
// matrix included); empty when nothing is drawn.
sglBoxBound scene_bounds(const sglNode* root);

// A camera that shows the whole `box` from in front, a little from the right and from
// above (the host's up axis is +z; its front looks along +y), with the given vertical field
// of view and image aspect (width / height). An empty box gives a camera on the unit cube.
Camera frame_bounds(const sglBoxBound& box, double aspect, double fov_y = 0.785398163397448);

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
};

// Largest picture accepted: each side, and in all.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 1LL << 24;

// Draws the scene below `root` (null draws the background only). False, with `error`
// saying why, when the settings cannot be honoured (size out of range).
bool render_scene(const sglNode* root, const RenderSettings& settings, Image& out,
                  std::string* error = nullptr);

}  // namespace pelrender
