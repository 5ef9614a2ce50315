// pelvrml --version: pelvrml's own version and that of the module it finds, with its file, so
// that a user sees which module an installed or a built pelvrml runs.
#include <cstdio>

#include "commands.h"
#include "module_loader.h"
#include "standard_output.h"
#include "terminal_text.h"

int run_version() {
  standard_output::print("pelvrml %s\n", PEL_VERSION);
  standard_output::flush();
  std::string error;
  OpenModule module;
  if (!module.open(error)) {
    std::fprintf(stderr, "pelvrml: %s\n", terminal_text(error).c_str());
    return kExitFailed;
  }
  const PelModule& m = module.get();
  standard_output::print("module %s (%s)\n",
                         m.moduleVersionWRL ? m.moduleVersionWRL() : "of unknown version",
                         terminal_text(m.path).c_str());
  return kExitOk;
}
