// What the fuzz targets that go through files share: a scratch path of their own per process
// (fuzzing runs many at once), the input written there, and a silent host log (messages are
// expected for most inputs).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PelSG.h"

namespace fuzz_scratch {

// $TMPDIR (or /tmp) / <stem>_<pid><suffix>.
inline std::string process_path(const std::string& stem, const std::string& suffix = "") {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "_" + std::to_string(::getpid()) +
         suffix;
}

// The input as the whole content of `path`; false when the file cannot be made.
inline bool write_input(const std::string& path, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return true;
}

// Sends the host log nowhere, from the first call on.
inline void silence_host_log() {
  static const bool quiet = [] {
    sglOStream::setSink([](int, const std::string&) {});
    return true;
  }();
  (void)quiet;
}

}  // namespace fuzz_scratch
