/*
 * Finds a shared library on disk, opens it and fills a PelModule with its handle and entry points.
 * The path is settled first, from the executable's folder or else the environment, and then a
 * single load is tried. If a required entry point is absent, close_module undoes the load.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "file_path.h"

namespace {

constexpr const char* kModuleFile = "libPelInteropVRML.so";

// The folder pelvrml runs from, with its trailing '/'; "." when it cannot be told.
std::string executable_folder() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  const std::string folder = file_path::folder_of(std::string(buf, static_cast<size_t>(n)));
  return folder.empty() ? "." : folder;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool open_module(PelModule& module, std::string& error) {
  const std::string folder = executable_folder();
  const std::string beside = file_path::joined(folder, kModuleFile);
  const std::string installed = file_path::lexically_normal(
      file_path::joined(file_path::joined(folder, PEL_BIN_TO_PLUGIN), kModuleFile));
  // Existence alone decides: if the chosen file then fails to load, the next place is not tried.
  std::string path = exists(beside) ? beside : exists(installed) ? installed : "";
  if (path.empty()) {
    const char* env = std::getenv("PELVRML_MODULE");
    if (!env || !*env) {
      error = std::string("cannot find the module: no ") + kModuleFile + " beside pelvrml (" +
              beside + ") nor in the plug-in folder (" + installed +
              "), and $PELVRML_MODULE is not set";
      return false;
    }
    path = env;
  }
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the module's symbols from resolving those of libraries loaded later.
  module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module.handle) {
    const char* why = dlerror();
    error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  module.path = path;
  module.loadModelWRL = reinterpret_cast<LoadModelFunction>(dlsym(module.handle, "loadModelWRL"));
  module.writeModelWRL =
      reinterpret_cast<WriteModelFunction>(dlsym(module.handle, "writeModelWRL"));
  module.moduleVersionWRL =
      reinterpret_cast<ModuleVersionFunction>(dlsym(module.handle, "moduleVersionWRL"));
  // moduleVersionWRL is not tested, since null is a valid answer for it.
  if (!module.loadModelWRL || !module.writeModelWRL) {
    error = "module " + path + " lacks loadModelWRL or writeModelWRL";
    close_module(module);
    return false;
  }
  return true;
}

void close_module(PelModule& module) {
  if (module.handle) dlclose(module.handle);
  // Resetting drops the entry points, which dangle after dlclose, and makes a second close
  // harmless.
  module = PelModule{};
}
