// pelvrml: runs the VRML97 module the way the authoring host does.
#include <cstdio>
#include <cstring>
#include <string>

#include "module_loader.h"

namespace {

const char* kUsage =
    "usage: pelvrml <command> [options]\n"
    "\n"
    "commands:\n"
    "  import FILE.wrl     import a VRML97 world and print the host scene graph\n"
    "  --help              show this text\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  PelModule module;
  std::string error;
  if (!open_module(module, error)) {
    std::fprintf(stderr, "pelvrml: %s\n", error.c_str());
    return 1;
  }
  int status = 2;
  if (command == "import" && argc == 3) {
    CPelDBRoot* root = module.loadModelWRL(argv[2], 0);
    status = root ? 0 : 1;
  } else {
    std::fputs(kUsage, stderr);
  }
  close_module(module);
  return status;
}
