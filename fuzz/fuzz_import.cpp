// libFuzzer target: any bytes as a world file through loadModelWRL, the way the host calls it,
// then the release of the scene. The host log is silenced: messages are expected.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PelSG.h"
#include "sglLoadFile_wrl.h"

namespace {

// One file per process, rewritten for every input.
const std::string& input_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/pel_fuzz_import_" +
           std::to_string(::getpid()) + ".wrl";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    sglOStream::setSink([](int, const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string& path = input_path();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  std::unique_ptr<CPelDBRoot> root(loadModelWRL(path, 0));
  std::remove(path.c_str());
  return 0;
}
