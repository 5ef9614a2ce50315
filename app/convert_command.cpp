// pelvrml convert: import a world, make a host document of it as the authoring
// application would, and export that document through the module.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "PelDoc.h"
#include "command_line.h"
#include "commands.h"
#include "document_builder.h"
#include "host_session.h"
#include "texture_files.h"
#include "world_record.h"

namespace {

const char* kConvertHelp =
    "usage: pelvrml convert IN.wrl OUT.wrl [--refinement R] [--memory-limit SIZE]\n"
    "\n"
    "Imports IN.wrl through the module, builds a host document from the scene (an\n"
    "assembly group per transform and grouping node, a mesh actor per geode with its\n"
    "texture, a camera framing the scene) and exports it to OUT.wrl through the module.\n"
    "Texture images go to a folder named Textures beside OUT.wrl. A progress bar is shown\n"
    "when standard error is a terminal. OUT.wrl is replaced only when the export succeeds.\n"
    "\n"
    "options:\n"
    "  --refinement R   tessellation refinement of curved primitives (0 to 20, default 1)\n"
    "  --memory-limit SIZE  the most memory the import may take: bytes, or with a K, M or G\n"
    "                   suffix (2G); past it the rest of the world is skipped (default half\n"
    "                   the physical memory)\n"
    "\n"
    "exit status: 0 written, 1 no scene imported or OUT.wrl not written, 2 wrong usage.\n";

// Converts a world colour, three floats, channel by channel through color_byte; run_convert uses
// it for both ends of the background.
CPelColor to_color(const float rgb[3]) {
  return CPelColor(color_byte(rgb[0]), color_byte(rgb[1]), color_byte(rgb[2]));
}

// A name beside `output` that does not exist yet, so a failed export leaves OUT untouched.
std::string temporary_output(const std::string& output) {
  // The temporary sits in the folder of the output so that the later rename stays within one file
  // system, where it can replace the old file in a single step. The parts are joined without a
  // separator, so this counts on the folder coming back with its own.
  const std::string folder = sglDataLoader::extractDirectoryFromPath(output);
  const std::string base = "." + sglModelLoader::GetFileName(output) + ".pelvrml-" + std::to_string(getpid());
  for (int i = 0;; ++i) {
    // The first try has no counter: for a base of ".w.pelvrml-412" the names tried are
    // ".w.pelvrml-412.tmp", then ".w.pelvrml-412-1.tmp".
    const std::string candidate = folder + base + (i ? "-" + std::to_string(i) : "") + ".tmp";
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as a name in use. Any
    // failure ends the search, also an unreachable folder; that case then shows up when the file
    // is found not written.
    if (lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

// The module's write function returns nothing, so success is read from the file itself: it must be
// a regular file and not empty.
bool written(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int run_convert(std::span<const std::string> args) {
  ConvertOptions options;
  std::string error;
  const ParseOutcome parsed = parse_convert_options(args, options, error);
  if (const auto status = stop_after_parse(parsed, "convert", kConvertHelp, error)) return *status;
  OpenModule module;
  if (!module.open(error)) return job_failed("convert", error);
  HostSession session(module.get(), {options.refinement, false, options.memory_limit});
  std::unique_ptr<CPelDBRoot> root = session.import(options.input);
  sglNode* scene = root->GetSglRoot();
  if (!scene) return job_failed("convert", "no scene imported from " + options.input);

  // Declared before the settings and alive until the end, because the texture_file callback below
  // holds it by reference and build_document may call it for the scene's textures.
  TextureFiles textures(session.world());
  DocumentSettings settings;
  // There is no picture size to take the shape from here, so the camera is framed for a fixed
  // width to height ratio of 4 to 3.
  settings.camera = pelrender::frame_bounds(pelrender::scene_bounds(scene), 4.0 / 3.0);
  if (session.world().has_background) {
    settings.background = to_color(session.world().sky_top);
    settings.background_foot = to_color(session.world().sky_foot);
  }
  settings.texture_file = [&](const sglTexture2D& t) { return textures.path_for(t); };
  DocumentCounts counts;
  std::unique_ptr<CPelVantor> document = build_document(scene, settings, &counts);
  // The document is complete, so the imported scene is let go before the export starts. The scene
  // pointer must not be used below this line.
  root.reset();

  const std::string temporary = temporary_output(options.output);
  // The module writes to the temporary path; the final file name is passed separately, since the
  // path no longer shows it.
  session.export_document(temporary, *document, sglModelLoader::GetFileName(options.output));
  document.reset();
  // The rename is tried only after the check passes. If either fails, the temporary is removed and
  // an earlier output file stays as it was.
  if (!written(temporary) || std::rename(temporary.c_str(), options.output.c_str()) != 0) {
    std::remove(temporary.c_str());
    return job_failed("convert", "cannot write " + options.output);
  }
  std::printf("%s: %zu actors, %zu triangles written\n", options.output.c_str(),
              counts.shown_actors, counts.shown_triangles);
  return kExitOk;
}
