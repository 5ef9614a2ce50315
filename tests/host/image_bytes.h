#pragma once
// Image files that an honest encoder would not write, made in memory for the tests: a PNG whose
// header claims far more pixels than its data holds, and a progressive JPEG with a run of empty
// scans.
#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PelSG.h"

namespace image_bytes {

inline std::string read_file(const std::string& file) {
  std::string bytes;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

inline void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

// A real 2 x 2 PNG of `components` channels (written through `scratch_file`, removed again)
// whose IHDR then claims `width` x `height`, with a correct chunk checksum, so that libpng reads
// the header without complaint.
inline std::string png_claiming(const std::string& scratch_file, std::uint32_t width,
                                std::uint32_t height, int components = 3) {
  const std::uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::string& file = scratch_file;
  if (!sglImageLoader::writeImageData(file, pixels, 2, 2, components)) return {};
  std::string bytes = read_file(file);
  std::remove(file.c_str());
  if (bytes.size() < 33 || bytes.substr(12, 4) != "IHDR") return {};
  put_be32(bytes, 16, width);
  put_be32(bytes, 20, height);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
  put_be32(bytes, 29, std::uint32_t(crc));
  return bytes;
}

// A real 16 x 16 baseline JPEG (written through `scratch_file`, removed again) whose frame
// header then claims `width` x `height`.
inline std::string jpeg_claiming(const std::string& scratch_file, std::uint16_t width,
                                 std::uint16_t height) {
  std::vector<std::uint8_t> pixels(16 * 16 * 3, 128);
  if (!sglImageLoader::writeImageData(scratch_file, pixels.data(), 16, 16, 3)) return {};
  std::string bytes = read_file(scratch_file);
  std::remove(scratch_file.c_str());
  const std::size_t sof = bytes.find("\xFF\xC0");
  if (sof == std::string::npos || sof + 9 > bytes.size()) return {};
  bytes[sof + 5] = char(height >> 8);
  bytes[sof + 6] = char(height & 0xFF);
  bytes[sof + 7] = char(width >> 8);
  bytes[sof + 8] = char(width & 0xFF);
  return bytes;
}

// A progressive grey JPEG of `width` x `height` (libjpeg's standard scan script), then
// `extra_scans` copies of its last scan header, each without data, before the end marker.
inline std::string progressive_jpeg(int width, int height, int extra_scans) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x)
      row[std::size_t(x)] = static_cast<unsigned char>(x * 7 + int(info.next_scanline) * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  // The last SOS segment: marker, two length bytes, then the header they count.
  const std::size_t sos = bytes.rfind("\xFF\xDA");
  if (sos == std::string::npos || bytes.size() < 2) return {};
  const std::size_t length =
      (std::size_t(std::uint8_t(bytes[sos + 2])) << 8) | std::uint8_t(bytes[sos + 3]);
  const std::string scan_header = bytes.substr(sos, 2 + length);
  std::string extra;
  for (int i = 0; i < extra_scans; ++i) extra += scan_header;
  bytes.insert(bytes.size() - 2, extra);  // before the end marker FF D9
  return bytes;
}

}  // namespace image_bytes
