// libFuzzer target: any bytes as a world file through loadModelWRL, the way the host calls it,
// then the release of the scene. The host log is silenced: messages are expected.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "PelSG.h"
#include "fuzz_scratch.h"
#include "fuzz_target.h"
#include "sglLoadFile_wrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch::silence_host_log();
  // One file per process, rewritten for every input.
  static const std::string path = fuzz_scratch::process_path("pel_fuzz_import", ".wrl");
  if (!fuzz_scratch::write_input(path, data, size)) return 0;
  std::unique_ptr<CPelDBRoot> root(loadModelWRL(path, 0));
  std::remove(path.c_str());
  return 0;
}
