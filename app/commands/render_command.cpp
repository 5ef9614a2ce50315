// pelvrml render: import a world and draw the host scene into a picture.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PelDoc.h"
#include "command_line.h"
#include "commands.h"
#include "host_session.h"
#include "input_check.h"
#include "output_file.h"
#include "scene_render.h"
#include "standard_output.h"
#include "terminal_text.h"
#include "world_record.h"

namespace {

// What --help prints: the usage, what the command does, its options (from the option table)
// and its exit status.
std::string help_text() {
  return command_help(
      kRenderCommand, "usage: pelvrml render FILE.wrl OUT.png [options]\n",
      "Imports a VRML97 world through the module and draws the host scene with the host's\n"
      "software renderer: a camera framing what is drawn, lit by a headlight; materials,\n"
      "vertex colours and normals, textures, transparency and face culling as the imported\n"
      "render states say. The world's first Background gives the background colours. A name\n"
      "ending in .jpg writes a JPEG instead. The picture replaces OUT.png only once it is\n"
      "written whole.\n",
      "exit status: 0 written, 1 no scene imported, a world cut short by the memory limit, a\n"
      "drawing past its work limit or its memory share or picture not written, 2 wrong usage.\n");
}

pelrender::Rgb to_rgb(const float c[3]) {
  return {color_byte(c[0]), color_byte(c[1]), color_byte(c[2])};
}

// The picture through a temporary, so that a failed write leaves an older picture as it was.
bool write_picture(OutputFile& out, const pelrender::Image& picture, std::string& error) {
  errno = 0;
  if (!sglImageLoader::writeImageData(out.write_path(), picture.rgb.data(), picture.width,
                                      picture.height, 3)) {
    // The image writer says only that it failed; the error its last write met says why.
    const int why = errno;
    error = why ? std::strerror(why) : write_failure_reason(out.write_path());
    out.discard();
    return false;
  }
  return out.commit(error);
}

}  // namespace

int run_render(std::span<const std::string> args) {
  const ParsedOptions<RenderOptions> parsed = parse_render_options(args);
  if (const auto status = stop_after_parse(parsed.outcome, "render", help_text(), parsed.error))
    return *status;
  const RenderOptions& options = parsed.options;
  std::string error;
  OpenModule module;
  if (!module.open(error)) return job_failed("render", error);
  LoaderSettings loader = loader_settings(options);
  // Drawing takes longer per triangle than the import does: the import gets half of the limit,
  // so that what it admits is drawn in bounded time too.
  loader.import_share = 2;
  HostSession session(module.get(), loader);
  const std::optional<InputProblem> problem = input_problem(options.input);
  if (problem && problem->refuse) return job_failed("render", problem->message(options.input));
  // Before the import and the drawing, so that a picture that cannot be written is said at once.
  OutputFile out;
  // The host's image writer removes a file it could not write whole: a device is never its name.
  if (!out.open(options.output, CPelIO::GetFileExtension(options.output, true), error,
                OutputFile::Device::copied_into))
    return job_failed("render", "cannot write " + options.output + ": " + error);
  std::unique_ptr<CPelDBRoot> root = session.import(options.input);
  const sglNode* scene = root->GetSglRoot();
  if (!scene) return job_failed("render", session.why_no_scene(problem, options.input));
  if (session.import_cut_short())
    return job_failed("render", std::string(kCutShort) + ": " + options.output + " not written");

  pelrender::RenderSettings settings;
  settings.width = options.width;
  settings.height = options.height;
  settings.camera =
      pelrender::frame_scene(scene, double(options.width) / double(options.height), options.view);
  if (session.world().has_background) {
    settings.background_top = to_rgb(session.world().sky_top);
    settings.background_bottom = to_rgb(session.world().sky_foot);
  } else if (options.background) {
    const Rgb& c = *options.background;
    settings.background_top = settings.background_bottom = {c[0], c[1], c[2]};
  }
  // The drawing takes the share of the limit the import left: for its buffers, and as the
  // measure of its work.
  settings.memory_limit = sglModelLoader::GetIOMemoryLimit();
  settings.work_limit = pelrender::render_work_limit(settings.memory_limit);
  pelrender::Image picture;
  if (!pelrender::render_scene(scene, settings, picture, &error))
    return job_failed("render", error + ": " + options.output + " not written");
  root.reset();
  if (!write_picture(out, picture, error))
    return job_failed("render", "cannot write " + options.output + ": " + error);
  standard_output::print("%s: %dx%d picture written\n", terminal_text(options.output).c_str(),
                         picture.width, picture.height);
  return kExitOk;
}
