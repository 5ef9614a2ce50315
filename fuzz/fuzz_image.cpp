// libFuzzer target: any bytes as an image file through the host loader's readers, the way the
// importer reads a texture: the header first, then the picture, from memory and from a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PelSG.h"

namespace {

// One file per process, rewritten for every input.
const std::string& input_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/pel_fuzz_image_" +
           std::to_string(::getpid()) + ".img";
  }();
  return path;
}

// What a reader said must agree with what it gave.
void check(bool ok, const sglImage& image, const sglImageHeader& header, bool header_ok) {
  if (!ok) {
    if (!image.pixels.empty()) std::abort();
    return;
  }
  const std::size_t bytes =
      std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.components);
  if (image.pixels.size() != bytes || image.components < 1 || image.components > 4) std::abort();
  if (!header_ok || header.width != image.width || header.height != image.height ||
      header.components != image.components)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sglImageHeader header;
  const bool header_ok = sglImageLoader::readImageHeader(data, size, header);
  sglImage image;
  check(sglImageLoader::readImage(data, size, image), image, header, header_ok);

  const std::string& path = input_path();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    sglImage from_file;
    if (sglImageLoader::readImage(path, from_file) && from_file.pixels != image.pixels)
      std::abort();
    std::remove(path.c_str());
  }
  return 0;
}
