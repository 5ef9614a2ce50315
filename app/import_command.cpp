// pelvrml import: the module's import, its log, and the host scene graph it built.
#include <cstdio>

#include "PelSG.h"
#include "command_line.h"
#include "commands.h"
#include "host_session.h"

namespace {

const char* kImportHelp =
    "usage: pelvrml import FILE.wrl [--refinement R] [--merge] [--json] [--memory-limit SIZE]\n"
    "\n"
    "Imports a VRML97 world through the module, as the authoring host does, and prints\n"
    "the host log (messages and statistics, on standard error, as the module wrote them)\n"
    "and an outline of the host scene graph on standard output: one line per node with its\n"
    "kind, name and children; per geode its drawables with their primitive type, triangle\n"
    "count and statelets.\n"
    "\n"
    "options:\n"
    "  --refinement R   tessellation refinement of curved primitives (0 to 20, default 1)\n"
    "  --merge          ask for the imported file to be merged into one actor\n"
    "  --json           print the log and the outline as JSON instead\n"
    "  --memory-limit SIZE  the most memory the import may take: bytes, or with a K, M or G\n"
    "                   suffix (2G); past it the rest of the world is skipped (default half\n"
    "                   the physical memory)\n"
    "\n"
    "exit status: 0 a scene was imported, 1 no scene (or the module could not be loaded),\n"
    "2 wrong usage.\n";

}  // namespace

// Parses, opens the module, imports, prints, and only then decides the exit status. Wrong usage
// and --help end in stop_after_parse, before any module is loaded.
int run_import(std::span<const std::string> args) {
  ImportOptions options;
  std::string error;
  const ParseOutcome parsed = parse_import_options(args, options, error);
  if (const auto status = stop_after_parse(parsed, "import", kImportHelp, error)) return *status;
  OpenModule module;
  if (!module.open(error)) return job_failed("import", error);
  // The settings go by position: refinement, merge, memory limit. This command is the one that
  // passes the user's merge choice on; convert and render give false.
  HostSession session(module.get(), {options.refinement, options.merge, options.memory_limit});
  std::unique_ptr<CPelDBRoot> root = session.import(options.file);
  const sglNode* scene = root->GetSglRoot();
  // Kept as a flag because the exit status is decided after the root, and the scene with it, has
  // been released.
  const bool imported = scene != nullptr;
  // Built even when there is no scene, so that the JSON still carries the log of a failed import.
  // Both outline functions must therefore accept a null scene.
  const std::string out = options.json ? outline_json(options.file, scene, session.log())
                                       : outline_text(scene);
  // Written by length, so a zero byte in a node name would not cut the output short, and flushed
  // so that it comes out before a failure message.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  root.reset();
  if (!imported) return job_failed("import", "no scene imported from " + options.file);
  return kExitOk;
}
