// libFuzzer target: any bytes as an image file through the host loader's readers, the way the
// importer reads a texture: the header first, then the picture, from memory and from a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PelSG.h"
#include "fuzz_scratch.h"
#include "fuzz_target.h"

namespace {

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

  // One file per process, rewritten for every input.
  static const std::string path = fuzz_scratch::process_path("pel_fuzz_image", ".img");
  if (fuzz_scratch::write_input(path, data, size)) {
    sglImage from_file;
    if (sglImageLoader::readImage(path, from_file) && from_file.pixels != image.pixels)
      std::abort();
    std::remove(path.c_str());
  }
  return 0;
}
