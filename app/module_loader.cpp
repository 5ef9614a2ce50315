/*
 * Finds the module's shared library, loads it and resolves its two entry points into a PelModule.
 * The caller pairs a successful open_module with close_module; after a failed one there is nothing
 * to close.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  // readlink does not terminate the buffer, so the string is built from the returned length.
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

bool open_module(PelModule& module, std::string& error) {
  const char* env = std::getenv("PELVRML_MODULE");
  // An empty variable counts as unset.
  std::string path = env && *env ? env : executable_dir() + "/libPelInteropVRML.so";
  module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module.handle) {
    const char* why = dlerror();
    error = "cannot load module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  module.loadModelWRL = reinterpret_cast<PelModule::LoadFn>(dlsym(module.handle, "loadModelWRL"));
  module.writeModelWRL = reinterpret_cast<PelModule::WriteFn>(dlsym(module.handle, "writeModelWRL"));
  if (!module.loadModelWRL || !module.writeModelWRL) {
    error = "module " + path + " lacks loadModelWRL or writeModelWRL";
    // Unloads and clears the struct, so the caller never sees a half-resolved module.
    close_module(module);
    return false;
  }
  return true;
}

void close_module(PelModule& module) {
  if (module.handle) dlclose(module.handle);
  module = PelModule{};
}
