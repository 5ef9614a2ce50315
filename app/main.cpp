// pelvrml: runs the VRML97 module the way the authoring host does.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "terminal_text.h"

namespace {

const char* kUsage =
    "usage: pelvrml <command> [options]\n"
    "\n"
    "commands:\n"
    "  import FILE.wrl            import a VRML97 world and print the host scene graph\n"
    "  convert IN.wrl OUT.wrl     import a world and export it again through a host document\n"
    "  check FILE.wrl             parse a world only, and report what is wrong with it\n"
    "  render FILE.wrl OUT.png    import a world and draw it into a picture\n"
    "\n"
    "'pelvrml <command> --help' describes a command and its options;\n"
    "'pelvrml --version' prints the versions of pelvrml and of the module it finds.\n"
    "The module is libPelInteropVRML.so beside pelvrml, else in the installed plug-in folder,\n"
    "else the file $PELVRML_MODULE names.\n";

struct Command {
  const char* name;
  int (*run)(std::span<const std::string>);
};

// main looks a command up here by exact name. A new command needs a runner declared in commands.h,
// an entry here and its own line in kUsage, which is not built from this table.
constexpr Command kCommands[] = {
    {"import", run_import}, {"convert", run_convert}, {"check", run_check}, {"render", run_render}};

// A command run with what it could not foresee caught: an allocation the process may not make
// (ulimit -v, the machine) fails the job with that reason, once its outputs' temporaries are gone.
int run_guarded(const Command& c, const std::vector<std::string>& args) {
  try {
    return c.run(args);
  } catch (const std::bad_alloc&) {
    return job_failed(c.name, "ran out of memory");
  } catch (const std::exception& e) {
    return job_failed(c.name, std::string("failed unexpectedly: ") + e.what());
  }
}

// The exit status once standard output is closed: a job whose answer was not written whole
// failed, whatever it did besides.
int finished(const std::string& command, int status) {
  std::string reason;
  if (standard_output::close(reason)) return status;
  std::fprintf(stderr, "pelvrml%s%s: cannot write standard output: %s\n",
               command.empty() ? "" : " ", command.c_str(), reason.c_str());
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  stop_signals::install();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    standard_output::write(kUsage);
    return finished("", kExitOk);
  }
  if (name == "--version") return finished("", run_version());
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands)
    if (name == c.name) return finished(c.name, run_guarded(c, args));
  std::fprintf(stderr, "pelvrml: unknown command '%s'\n\n", terminal_text(name).c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
