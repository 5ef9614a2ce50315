// The import entry point the host resolves by name.
#include <exception>
#include <new>
#include <string>

#include "import_log.h"
#include "module_log_phrases.h"
#include "sglLoadFile_wrl.h"

namespace {

// Nothing may escape into the host: an import that fails unexpectedly (out of memory) is
// reported like any other failure, with a database root whose scene is null.
CPelDBRoot* failed_import(const std::string& filename, const char* why) {
  try {
    pel_import::log_message(std::string(module_log::kImportPrefix) + module_log::kErrorLoading +
                            pel_import::escaped_name(filename) + ": " + why + "\n");
    return new CPelDBRoot;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

CPelDBRoot* loadModelWRL(const std::string& filename, unsigned int flags) {
  try {
    sglLoadFile_wrl loader;
    return loader.loadFile(filename, flags);
  } catch (const std::bad_alloc&) {
    return failed_import(filename, module_log::kOutOfMemory);
  } catch (const std::exception& e) {
    return failed_import(filename, e.what());
  } catch (...) {
    return failed_import(filename, "unexpected failure");
  }
}
