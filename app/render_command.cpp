// pelvrml render: import a world and draw the host scene into a picture.
#include <cstdio>

#include "PelSG.h"
#include "command_line.h"
#include "commands.h"
#include "host_session.h"
#include "scene_render.h"
#include "world_record.h"

namespace {

const char* kRenderHelp =
    "usage: pelvrml render FILE.wrl OUT.png [--size WxH] [--refinement R] [--memory-limit SIZE]\n"
    "\n"
    "Imports a VRML97 world through the module and draws the host scene with the host's\n"
    "software renderer: a camera framing the whole scene from the front, a little from the\n"
    "right and above, lit by a headlight; materials, vertex colours and normals, textures,\n"
    "transparency and face culling as the imported render states say. The world's first\n"
    "Background gives the background colours. A name ending in .jpg writes a JPEG instead.\n"
    "\n"
    "options:\n"
    "  --size WxH       picture size in pixels (default 640x480)\n"
    "  --refinement R   tessellation refinement of curved primitives (0 to 20, default 1)\n"
    "  --memory-limit SIZE  the most memory the import may take: bytes, or with a K, M or G\n"
    "                   suffix (2G); past it the rest of the world is skipped (default half\n"
    "                   the physical memory)\n"
    "\n"
    "exit status: 0 written, 1 no scene imported or picture not written, 2 wrong usage.\n";

// Converts a background colour from three floats to the renderer's type, each channel through
// color_byte.
pelrender::Rgb to_rgb(const float c[3]) { return {color_byte(c[0]), color_byte(c[1]), color_byte(c[2])}; }

}  // namespace

// Imports the world, frames a camera on it, draws into memory and writes the picture. Each step
// that fails ends the command through job_failed, so nothing is written to the output path unless
// the drawing succeeded.
int run_render(std::span<const std::string> args) {
  RenderOptions options;
  std::string error;
  const ParseOutcome parsed = parse_render_options(args, options, error);
  if (const auto status = stop_after_parse(parsed, "render", kRenderHelp, error)) return *status;
  OpenModule module;
  if (!module.open(error)) return job_failed("render", error);
  // The false is the merge setting, which render does not offer as an option.
  HostSession session(module.get(), {options.refinement, false, options.memory_limit});
  std::unique_ptr<CPelDBRoot> root = session.import(options.input);
  const sglNode* scene = root->GetSglRoot();
  if (!scene) return job_failed("render", "no scene imported from " + options.input);

  pelrender::RenderSettings settings;
  settings.width = options.width;
  settings.height = options.height;
  // The ratio is taken in double because integer division would lose the fraction: 640x480 gives
  // about 1.333, not 1. It has to match the picture size set above, or the framing would not fit
  // the picture.
  settings.camera = pelrender::frame_bounds(pelrender::scene_bounds(scene),
                                            double(options.width) / double(options.height));
  // A world without a Background leaves both colours at the defaults of RenderSettings.
  if (session.world().has_background) {
    settings.background_top = to_rgb(session.world().sky_top);
    settings.background_bottom = to_rgb(session.world().sky_foot);
  }
  pelrender::Image picture;
  // Fills the picture, or puts the reason for the failure in error, which is then reported as it
  // is.
  if (!pelrender::render_scene(scene, settings, picture, &error)) return job_failed("render", error);
  // From here on only the pixels in the picture are needed, so the host scene is released before
  // the file is written.
  root.reset();
  // The 3 is the number of channels per pixel and must agree with the layout of picture.rgb: red,
  // green and blue without alpha. A 640x480 picture therefore hands over 921600 channel values.
  if (!sglImageLoader::writeImageData(options.output, picture.rgb.data(), picture.width,
                                      picture.height, 3))
    return job_failed("render", "cannot write " + options.output);
  std::printf("%s: %dx%d picture written\n", options.output.c_str(), picture.width, picture.height);
  return kExitOk;
}
