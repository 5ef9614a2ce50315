// pelvrml import: the module's import, its log, and the host scene graph it built.
#include <cstdio>
#include <memory>

#include "PelSG.h"
#include "command_line.h"
#include "commands.h"
#include "host_session.h"
#include "input_check.h"
#include "standard_output.h"

namespace {

// What --help prints: the usage, what the command does, its options (from the option table)
// and its exit status.
std::string help_text() {
  return command_help(
      kImportCommand, "usage: pelvrml import FILE.wrl [--outline | --json] [options]\n",
      "Imports a VRML97 world through the module, as the authoring host does, and prints\n"
      "the host log (messages and statistics, on standard error, as the module wrote them)\n"
      "and a summary of the host scene graph on standard output: nodes and drawables by\n"
      "kind, triangles, textures, materials and the bounds of what is drawn (host units,\n"
      "z up).\n",
      "exit status: 0 a scene was imported, 1 no scene, a world cut short by the memory limit\n"
      "(or the module could not be loaded), 2 wrong usage.\n");
}

// The imported scene is left to the operating system when pelvrml exits right after printing
// it: taking apart a scene of a hundred thousand host objects one by one costs as long as a
// tenth of the import and frees nothing anyone still needs. The sanitizer builds take it apart,
// so that their leak and use-after-free checks still cover the host objects' teardown.
void leave_to_exit(std::unique_ptr<CPelDBRoot> root) {
  if (PEL_SANITIZED)
    root.reset();
  else
    (void)root.release();
}

}  // namespace

int run_import(std::span<const std::string> args) {
  const ParsedOptions<ImportOptions> parsed = parse_import_options(args);
  if (const auto status = stop_after_parse(parsed.outcome, "import", help_text(), parsed.error))
    return *status;
  const ImportOptions& options = parsed.options;
  std::string error;
  OpenModule module;
  if (!module.open(error)) return job_failed("import", error);
  LoaderSettings loader = loader_settings(options);
  loader.merge = options.merge;
  HostSession session(module.get(), loader);
  const std::optional<InputProblem> problem = input_problem(options.file);
  if (problem && problem->refuse) return job_failed("import", problem->message(options.file));
  std::unique_ptr<CPelDBRoot> root = session.import(options.file);
  const sglNode* scene = root->GetSglRoot();
  const bool imported = scene != nullptr;
  const std::string out = options.json      ? outline_json(options.file, scene, session.log())
                          : options.outline ? outline_text(scene)
                                            : summary_text(scene);
  standard_output::write(out);
  standard_output::flush();
  leave_to_exit(std::move(root));
  if (!imported) return job_failed("import", session.why_no_scene(problem, options.file));
  if (session.import_cut_short())
    return job_failed("import", std::string(kCutShort) + ": the scene above is a part of it");
  return kExitOk;
}
