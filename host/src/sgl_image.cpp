// Image files: PNG through libpng's simplified interface, JPEG through libjpeg.
// libjpeg reports fatal errors through a callback that must not return; it jumps back to
// the function that set up the decoder or encoder, which then cleans up. Only plain C data
// is touched between the setjmp and the longjmp, so no destructor is skipped.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "sgl_loader.h"

static_assert(sglImageLoader::kMaxJpegSide == JPEG_MAX_DIMENSION);

namespace {

enum class FileKind { unknown, png, jpeg };

FileKind sniff(const std::string& file_name) {
  std::FILE* f = std::fopen(file_name.c_str(), "rb");
  if (!f) return FileKind::unknown;
  unsigned char head[8] = {};
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 8 && png_sig_cmp(head, 0, 8) == 0) return FileKind::png;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileKind::jpeg;
  return FileKind::unknown;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool size_acceptable(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= sglImageLoader::kMaxPixels;
}

bool read_png(const std::string& file_name, sglImage& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file_name.c_str())) {
    set_error(error, std::string("PNG: ") + png.message);
    png_image_free(&png);
    return false;
  }
  if (!size_acceptable(png.width, png.height)) {
    png_image_free(&png);
    set_error(error, "PNG: image too large");
    return false;
  }
  // Keep grey or colour and alpha as the file has them; palettes and 16-bit samples come
  // out as 8-bit channels.
  png.format &= (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA);
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.components = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    set_error(error, std::string("PNG: ") + png.message);
    png_image_free(&png);
    image = sglImage();
    return false;
  }
  return true;
}

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt but readable data) are not printed: library code stays silent.
void jpeg_silent(j_common_ptr) {}

void install_error_manager(JpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.output_message = jpeg_silent;
  err.message[0] = '\0';
}

// The decoder state of one read; plain data only, so that a jump back leaves nothing behind.
struct JpegRead {
  jpeg_decompress_struct info;
  JpegErrorManager err;
  std::FILE* file = nullptr;
  unsigned char* pixels = nullptr;  // malloc'ed result, width * height * components
  int width = 0, height = 0, components = 0;
};

// CMYK as Adobe writes it (inverted); turned into RGB.
void cmyk_row_to_rgb(const unsigned char* cmyk, unsigned char* rgb, int width) {
  for (int x = 0; x < width; ++x) {
    const unsigned k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; ++c) rgb[3 * x + c] = static_cast<unsigned char>(cmyk[4 * x + c] * k / 255);
  }
}

bool decode_jpeg(JpegRead& r) {
  if (setjmp(r.err.jump)) return false;
  jpeg_create_decompress(&r.info);
  jpeg_stdio_src(&r.info, r.file);
  jpeg_read_header(&r.info, TRUE);
  const bool cmyk = r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK;
  const bool grey = r.info.jpeg_color_space == JCS_GRAYSCALE;
  r.info.out_color_space = cmyk ? JCS_CMYK : (grey ? JCS_GRAYSCALE : JCS_RGB);
  if (!size_acceptable(r.info.image_width, r.info.image_height)) {
    std::strcpy(r.err.message, "image too large");
    return false;
  }
  jpeg_start_decompress(&r.info);
  r.width = static_cast<int>(r.info.output_width);
  r.height = static_cast<int>(r.info.output_height);
  r.components = grey ? 1 : 3;
  const std::size_t row_bytes = std::size_t(r.width) * std::size_t(r.components);
  r.pixels = static_cast<unsigned char*>(std::malloc(row_bytes * std::size_t(r.height)));
  if (!r.pixels) {
    std::strcpy(r.err.message, "out of memory");
    return false;
  }
  // A CMYK scan line is wider than the RGB row it becomes: it goes through a scratch line
  // from libjpeg's own pool (released with the decoder).
  JSAMPARRAY scratch = nullptr;
  if (cmyk) {
    const std::size_t scan_bytes = std::size_t(r.width) * std::size_t(r.info.output_components);
    scratch = (*r.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r.info), JPOOL_IMAGE,
                                          JDIMENSION(scan_bytes), 1);
  }
  while (r.info.output_scanline < r.info.output_height) {
    unsigned char* dest = r.pixels + row_bytes * r.info.output_scanline;
    if (scratch) {
      jpeg_read_scanlines(&r.info, scratch, 1);
      cmyk_row_to_rgb(scratch[0], dest, r.width);
    } else {
      JSAMPROW row = dest;
      jpeg_read_scanlines(&r.info, &row, 1);
    }
  }
  jpeg_finish_decompress(&r.info);
  return true;
}

bool read_jpeg(const std::string& file_name, sglImage& image, std::string* error) {
  auto r = std::make_unique<JpegRead>();
  std::memset(&r->info, 0, sizeof r->info);
  install_error_manager(r->err);
  r->info.err = &r->err.pub;
  r->file = std::fopen(file_name.c_str(), "rb");
  if (!r->file) {
    set_error(error, "JPEG: cannot open file");
    return false;
  }
  const bool ok = decode_jpeg(*r);
  jpeg_destroy_decompress(&r->info);
  std::fclose(r->file);
  if (ok) {
    image.width = r->width;
    image.height = r->height;
    image.components = r->components;
    image.pixels.assign(r->pixels, r->pixels + std::size_t(r->width) * r->height * r->components);
  } else {
    set_error(error, std::string("JPEG: ") + r->err.message);
  }
  std::free(r->pixels);
  return ok;
}

bool has_png_name(const std::string& file_name) {
  if (file_name.size() < 4) return false;
  std::string ext = file_name.substr(file_name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".png";
}

bool write_png(const std::string& file_name, const std::uint8_t* pixels, int width, int height,
               int components) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  static const png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                        PNG_FORMAT_RGBA};
  png.format = formats[components - 1];
  const int ok = png_image_write_to_file(&png, file_name.c_str(), 0, pixels, 0, nullptr);
  png_image_free(&png);
  return ok != 0;
}

// The encoder state of one write; plain data only (see decode_jpeg).
// The encoded bytes go to a buffer of ours, grown with realloc: it is always ours to free,
// whether the encoder finishes or jumps out.
struct JpegMemory {
  jpeg_destination_mgr pub;
  unsigned char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;  // bytes encoded, once the encoder has finished
};

void memory_init(j_compress_ptr info) {
  auto* m = reinterpret_cast<JpegMemory*>(info->dest);
  m->capacity = 1 << 16;
  m->data = static_cast<unsigned char*>(std::malloc(m->capacity));
  if (!m->data) ERREXIT(info, JERR_OUT_OF_MEMORY);
  m->pub.next_output_byte = m->data;
  m->pub.free_in_buffer = m->capacity;
}

boolean memory_grow(j_compress_ptr info) {
  auto* m = reinterpret_cast<JpegMemory*>(info->dest);
  auto* grown = static_cast<unsigned char*>(std::realloc(m->data, 2 * m->capacity));
  if (!grown) ERREXIT(info, JERR_OUT_OF_MEMORY);
  m->data = grown;
  m->pub.next_output_byte = m->data + m->capacity;
  m->pub.free_in_buffer = m->capacity;
  m->capacity *= 2;
  return TRUE;
}

void memory_term(j_compress_ptr info) {
  auto* m = reinterpret_cast<JpegMemory*>(info->dest);
  m->size = m->capacity - m->pub.free_in_buffer;
}

struct JpegWrite {
  jpeg_compress_struct info;
  JpegErrorManager err;
  JpegMemory memory;
  unsigned char* row = nullptr;  // one converted row when channels must be dropped
};

bool encode_jpeg(JpegWrite& w, const std::uint8_t* pixels, int width, int height,
                 int components, int quality) {
  if (setjmp(w.err.jump)) return false;
  jpeg_create_compress(&w.info);
  w.memory.pub.init_destination = memory_init;
  w.memory.pub.empty_output_buffer = memory_grow;
  w.memory.pub.term_destination = memory_term;
  w.info.dest = &w.memory.pub;
  const bool grey = components <= 2;
  w.info.image_width = JDIMENSION(width);
  w.info.image_height = JDIMENSION(height);
  w.info.input_components = grey ? 1 : 3;
  w.info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&w.info);
  jpeg_set_quality(&w.info, quality, TRUE);
  jpeg_start_compress(&w.info, TRUE);
  const int out_comps = grey ? 1 : 3;
  const std::size_t in_row = std::size_t(width) * std::size_t(components);
  while (w.info.next_scanline < w.info.image_height) {
    const std::uint8_t* src = pixels + in_row * w.info.next_scanline;
    JSAMPROW row;
    if (components == out_comps) {
      row = const_cast<JSAMPROW>(src);
    } else {
      // Alpha is dropped: JPEG has no place for it.
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < out_comps; ++c) w.row[x * out_comps + c] = src[x * components + c];
      row = w.row;
    }
    jpeg_write_scanlines(&w.info, &row, 1);
  }
  jpeg_finish_compress(&w.info);
  return true;
}

bool jpeg_to_memory(const std::uint8_t* pixels, int width, int height, int components,
                    int quality, std::vector<std::uint8_t>& bytes) {
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return false;
  auto w = std::make_unique<JpegWrite>();
  std::memset(&w->info, 0, sizeof w->info);
  install_error_manager(w->err);
  w->info.err = &w->err.pub;
  w->row = static_cast<unsigned char*>(std::malloc(std::size_t(width) * 3));
  if (!w->row) return false;
  bool ok = encode_jpeg(*w, pixels, width, height, components, quality);
  jpeg_destroy_compress(&w->info);
  std::free(w->row);
  if (ok) {
    try {
      bytes.assign(w->memory.data, w->memory.data + w->memory.size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::free(w->memory.data);
  return ok;
}

bool write_jpeg(const std::string& file_name, const std::uint8_t* pixels, int width, int height,
                int components, int quality) {
  std::vector<std::uint8_t> bytes;
  if (!jpeg_to_memory(pixels, width, height, components, quality, bytes)) return false;
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0) ok = false;
  // A half-written file is worse than none.
  if (!ok) std::remove(file_name.c_str());
  return ok;
}

// The quality as the writers take it: 0 is the default of 90, values past 100 are 100.
int jpeg_quality(int quality) {
  if (quality <= 0) return 90;
  return quality > 100 ? 100 : quality;
}

}  // namespace

bool sglImageLoader::readImage(const std::string& file_name, sglImage& image, std::string* error) {
  image = sglImage();
  switch (sniff(file_name)) {
    case FileKind::png:
      return read_png(file_name, image, error);
    case FileKind::jpeg:
      return read_jpeg(file_name, image, error);
    case FileKind::unknown:
      break;
  }
  set_error(error, "not a PNG or JPEG file, or cannot be read");
  return false;
}

bool sglImageLoader::writeImage(const std::string& file_name, unsigned char* pixels, int width,
                                int height, int /*format*/, int /*type*/, int quality) {
  // The pixels are always R G B triples, whatever image they were taken from: trusting a
  // four-component format here would read past a three-byte-per-pixel buffer.
  return writeImageData(file_name, pixels, width, height, 3, quality);
}

bool sglImageLoader::writeImageData(const std::string& file_name, const std::uint8_t* pixels,
                                    int width, int height, int components, int quality) {
  if (file_name.empty() || !pixels || width <= 0 || height <= 0) return false;
  if (components < 1 || components > 4) return false;
  if (!size_acceptable(std::uint64_t(width), std::uint64_t(height))) return false;
  if (has_png_name(file_name)) return write_png(file_name, pixels, width, height, components);
  return write_jpeg(file_name, pixels, width, height, components, jpeg_quality(quality));
}

bool sglImageLoader::encodeJPEG(const std::uint8_t* pixels, int width, int height,
                                int components, int quality, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (!pixels || width <= 0 || height <= 0 || components < 1 || components > 4) return false;
  return jpeg_to_memory(pixels, width, height, components, jpeg_quality(quality), bytes);
}
