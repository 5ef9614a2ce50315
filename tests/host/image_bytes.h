#pragma once
// Image files made in memory for the tests: PNGs whose header claims far more pixels than their
// data holds, and JPEGs of any coding, with a run of empty scans or a comment that pads them
// to a size.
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

// What a JPEG made for a test holds: a grey, colour or CMYK picture, flat or with detail, in
// sequential or progressive mode, Huffman or arithmetic coded, then `extra_scans` copies of
// its last scan header, each without data and after a fill byte, before the end marker.
struct JpegRecipe {
  int width = 16, height = 16;
  int components = 1;  // 1 grey, 3 colour, 4 CMYK (libjpeg adds an Adobe marker)
  bool detail = true;  // a pattern of gradients; false: the flat colour
  std::uint8_t flat[4] = {128, 128, 128, 128};
  bool progressive = false;
  bool arithmetic = false;
  bool restarts = false;  // a restart marker after every row of MCUs
  int extra_scans = 0;
};

// Smooth ridges running across the picture, a different slope in each channel.
inline std::uint8_t recipe_sample(const JpegRecipe& r, int x, int y, int c) {
  if (!r.detail) return r.flat[c];
  const int t = (x * (3 + c) + y * 2) % 510;
  return static_cast<std::uint8_t>(t < 256 ? t : 509 - t);
}

inline std::string encoded_jpeg(const JpegRecipe& r) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(r.width);
  info.image_height = JDIMENSION(r.height);
  info.input_components = r.components;
  info.in_color_space =
      r.components == 1 ? JCS_GRAYSCALE : (r.components == 4 ? JCS_CMYK : JCS_RGB);
  jpeg_set_defaults(&info);
  info.arith_code = r.arithmetic ? TRUE : FALSE;
  if (r.restarts) info.restart_in_rows = 1;
  if (r.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(std::size_t(r.width) * std::size_t(r.components));
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < r.width; ++x)
      for (int c = 0; c < r.components; ++c)
        row[std::size_t(x) * std::size_t(r.components) + std::size_t(c)] =
            recipe_sample(r, x, int(info.next_scanline), c);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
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
  // A fill byte before each, as a marker may have.
  std::string extra;
  for (int i = 0; i < r.extra_scans; ++i) extra += "\xFF" + scan_header;
  bytes.insert(bytes.size() - 2, extra);  // before the end marker FF D9
  return bytes;
}

// A progressive grey JPEG of `width` x `height` (libjpeg's standard scan script: six scans),
// then `extra_scans` copies of its last scan header, each without data.
inline std::string progressive_jpeg(int width, int height, int extra_scans, bool arithmetic = false,
                                    bool restarts = false) {
  JpegRecipe r;
  r.width = width;
  r.height = height;
  r.progressive = true;
  r.arithmetic = arithmetic;
  r.restarts = restarts;
  r.extra_scans = extra_scans;
  return encoded_jpeg(r);
}

// The JPEG file `bytes` grown to `size` bytes by a comment segment after its start marker
// (empty when it cannot be: the segment takes at least four bytes).
inline std::string jpeg_padded_to(const std::string& bytes, std::size_t size) {
  if (size < bytes.size() + 4 || size - bytes.size() > 0xFFFF + 2) return {};
  const std::size_t length = size - bytes.size() - 2;
  std::string segment = "\xFF\xFE";
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  segment.append(length - 2, 'c');
  return bytes.substr(0, 2) + segment + bytes.substr(2);
}

// The bytes of a PNG file holding only what a header reader looks at: the signature, an IHDR
// chunk of these fields, a palette when the colour type needs one, an IDAT chunk of a few
// bytes and the end chunk; then `padding` zero bytes after the end.
inline std::string png_header_file(std::uint32_t width, std::uint32_t height, int bit_depth,
                                   int colour_type, std::size_t padding = 0) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    std::string c(4, '\0');
    put_be32(c, 0, std::uint32_t(data.size()));
    c += type + data;
    const std::string crc_input = type + data;
    std::string crc(4, '\0');
    put_be32(crc, 0,
             std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(crc_input.data()),
                                 uInt(crc_input.size()))));
    return c + crc;
  };
  std::string ihdr(13, '\0');
  put_be32(ihdr, 0, width);
  put_be32(ihdr, 4, height);
  ihdr[8] = char(bit_depth);
  ihdr[9] = char(colour_type);
  std::string bytes = "\x89PNG\r\n\x1A\n" + chunk("IHDR", ihdr);
  if (colour_type == 3) bytes += chunk("PLTE", std::string(6, '\x40'));
  bytes += chunk("IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
  bytes += chunk("IEND", "");
  return bytes + std::string(padding, '\0');
}

}  // namespace image_bytes
