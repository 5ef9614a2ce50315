// pelvrml: runs the VRML97 module the way the authoring host does.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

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

}  // namespace

int main(int argc, char** argv) {
  // No command is wrong usage, so the text goes to stderr with kExitUsage; help that was asked for
  // goes to stdout with kExitOk.
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (name == "--version") return run_version();
  // argc is at least 2 here, so the range is valid, and empty when nothing follows the command:
  // "render a.wrl b.png" passes {a.wrl, b.png}.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands)
    if (name == c.name) return c.run(args);
  std::fprintf(stderr, "pelvrml: unknown command '%s'\n\n", name.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
