// Image files: PNG through libpng's simplified interface, JPEG through libjpeg.
// libjpeg reports fatal errors through a callback that must not return; it jumps back to
// the function that set up the decoder or encoder, which then cleans up. Between the setjmp
// and the longjmp only plain C data is made (the decoded picture lives in the caller's
// vector), so no destructor is skipped.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "file_path.h"
#include "jpeg_scans.h"
#include "sgl_loader.h"

static_assert(sglImageLoader::kMaxJpegSide == JPEG_MAX_DIMENSION);

namespace {

enum class FileKind { unknown, png, jpeg };

// The bytes an image is read from: an open file or a block of memory. Its size is known either
// way, and its first bytes are at hand to tell the kind and read the PNG header fields.
struct ImageSource {
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  unsigned char head[33] = {};  // PNG signature and IHDR chunk
  std::size_t head_size = 0;
};

FileKind kind_of(const ImageSource& src) {
  if (src.head_size >= 8 && png_sig_cmp(src.head, 0, 8) == 0) return FileKind::png;
  if (src.head_size >= 3 && src.head[0] == 0xFF && src.head[1] == 0xD8 && src.head[2] == 0xFF)
    return FileKind::jpeg;
  return FileKind::unknown;
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

ImageSource memory_source(const std::uint8_t* data, std::size_t size) {
  ImageSource src;
  src.data = data;
  src.size = data ? size : 0;
  src.head_size = std::min(src.size, std::uint64_t(sizeof src.head));
  if (src.head_size) std::memcpy(src.head, data, src.head_size);
  return src;
}

// An image file opened for reading, closed with the object. Only a regular file is taken: a
// FIFO or a device named like an image would block the reader or never end.
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile() {
    if (m_source.file) std::fclose(m_source.file);
  }

  bool open(const std::string& file_name, std::string* error) {
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      set_error(error, errno == ELOOP ? std::string("symbolic link loop")
                                      : std::string("cannot open file: ") + std::strerror(errno));
      return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      set_error(error, "not a regular file");
      return false;
    }
    m_source.file = ::fdopen(fd, "rb");
    if (!m_source.file) {
      ::close(fd);
      set_error(error, "cannot open file");
      return false;
    }
    m_source.size = std::uint64_t(st.st_size);
    m_source.head_size = std::fread(m_source.head, 1, sizeof m_source.head, m_source.file);
    std::rewind(m_source.file);
    return true;
  }
  const ImageSource& source() const { return m_source; }

 private:
  ImageSource m_source;
};

bool size_acceptable(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width * height <= sglImageLoader::kMaxPixels;
}

// The reason given for a header whose picture the file cannot hold. Plain characters: the JPEG
// reader jumps back over the frame that formats it.
struct TooShort {
  char text[96];
  TooShort(std::uint64_t width, std::uint64_t height) {
    std::snprintf(text, sizeof text, "the file is too short for a %llu x %llu picture",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
  }
};

// Deflate writes at least 2 bits for each 258 bytes it restores, so no PNG inflates its
// picture data more than 1032 times. A header whose size the file cannot reach that way
// belongs to a cut or forged file, refused before the picture is allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool png_size_plausible(const ImageSource& src, std::uint64_t width, std::uint64_t height) {
  if (src.head_size < 26) return false;
  const unsigned bit_depth = src.head[24];
  unsigned channels = 0;
  switch (src.head[25]) {  // colour type
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  const std::uint64_t row_bytes = (width * channels * bit_depth + 7) / 8;
  return height * row_bytes <= src.size * kMaxDeflateRatio;
}

bool png_begin(png_image& png, const ImageSource& src) {
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  return src.file ? png_image_begin_read_from_stdio(&png, src.file) != 0
                  : png_image_begin_read_from_memory(&png, src.data, std::size_t(src.size)) != 0;
}

// Reads the PNG header; on success `png` is ready for png_image_finish_read, its format set to
// grey or colour and alpha as the file has them (palettes and 16-bit samples come out as
// 8-bit channels).
bool png_header(png_image& png, const ImageSource& src, sglImageHeader& header,
                std::string* error) {
  if (!png_begin(png, src)) {
    set_error(error, std::string("PNG: ") + png.message);
    png_image_free(&png);
    return false;
  }
  if (!size_acceptable(png.width, png.height)) {
    png_image_free(&png);
    set_error(error, "image too large");
    return false;
  }
  if (!png_size_plausible(src, png.width, png.height)) {
    png_image_free(&png);
    set_error(error, TooShort(png.width, png.height).text);
    return false;
  }
  png.format &= (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA);
  header.width = static_cast<int>(png.width);
  header.height = static_cast<int>(png.height);
  header.components = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(png.format));
  return true;
}

bool read_png_header(const ImageSource& src, sglImageHeader& header, std::string* error) {
  png_image png;
  if (!png_header(png, src, header, error)) return false;
  png_image_free(&png);
  return true;
}

bool read_png(const ImageSource& src, sglImage& image, std::string* error) {
  png_image png;
  sglImageHeader header;
  if (!png_header(png, src, header, error)) return false;
  try {
    image.pixels.resize(PNG_IMAGE_SIZE(png));
  } catch (const std::bad_alloc&) {
    png_image_free(&png);
    set_error(error, "out of memory");
    return false;
  }
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    set_error(error, std::string("PNG: ") + png.message);
    png_image_free(&png);
    image = sglImage();
    return false;
  }
  image.width = header.width;
  image.height = header.height;
  image.components = header.components;
  return true;
}

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 8];
};

[[noreturn]] void jpeg_fail_with(j_common_ptr info, const char* text) {
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

void jpeg_fail(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  std::snprintf(err->message, sizeof err->message, "JPEG: %s", text);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt but readable data) are not printed: library code stays silent.
void jpeg_silent(j_common_ptr) {}

// libjpeg calls this while it reads. The scans are counted from the markers before decoding
// starts; this holds the decoder to the same cap should it meet a scan that count missed.
void jpeg_scan_limit(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > sglImageLoader::kMaxJpegScans)
    jpeg_fail_with(info, "too many scans");
}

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
  jpeg_progress_mgr progress;
  JpegScanCount scans;  // counted from the file's markers before the decoder starts
};

// CMYK as Adobe writes it (inverted); turned into RGB.
void cmyk_row_to_rgb(const unsigned char* cmyk, unsigned char* rgb, int width) {
  for (int x = 0; x < width; ++x) {
    const unsigned k = cmyk[4 * x + 3];
    for (int c = 0; c < 3; ++c)
      rgb[3 * x + c] = static_cast<unsigned char>(cmyk[4 * x + c] * k / 255);
  }
}

bool jpeg_is_cmyk(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Huffman coding spends at least one bit on every 8 x 8 block of a scan, and every component
// has at least one block per MCU: a file with fewer bits than MCUs cannot hold its picture
// (libjpeg would fill the missing part with grey).
bool huffman_size_plausible(const jpeg_decompress_struct& info, std::uint64_t file_size) {
  int max_h = 1, max_v = 1;
  for (int c = 0; c < info.num_components; ++c) {
    max_h = std::max(max_h, info.comp_info[c].h_samp_factor);
    max_v = std::max(max_v, info.comp_info[c].v_samp_factor);
  }
  const std::uint64_t mcu_w = 8 * std::uint64_t(max_h), mcu_h = 8 * std::uint64_t(max_v);
  const std::uint64_t mcus =
      ((info.image_width + mcu_w - 1) / mcu_w) * ((info.image_height + mcu_h - 1) / mcu_h);
  return mcus <= file_size * 8;
}

std::uint64_t component_blocks(const jpeg_component_info& c) {
  return std::uint64_t(c.width_in_blocks) * std::uint64_t(c.height_in_blocks);
}

// The blocks of one pass over every component.
std::uint64_t frame_blocks(const jpeg_decompress_struct& info) {
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c) blocks += component_blocks(info.comp_info[c]);
  return blocks;
}

// The blocks the decoder visits over all scans: each scan visits every block of the
// components it names, whether or not it holds data for them.
std::uint64_t block_scans(const jpeg_decompress_struct& info, const JpegScanCount& scans) {
  std::uint64_t visits = 0;
  for (int c = 0; c < info.num_components; ++c)
    visits += scans.scans_of_component[info.comp_info[c].component_id & 0xFF] *
              component_blocks(info.comp_info[c]);
  return visits;
}

// A scan count the file cannot pay for: the reason, in plain characters (see TooShort).
struct TooShortForScans {
  char text[128];
  TooShortForScans(std::uint64_t scans, std::uint64_t width, std::uint64_t height) {
    std::snprintf(text, sizeof text,
                  "the file is too short for %llu scans of a %llu x %llu picture",
                  static_cast<unsigned long long>(scans), static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height));
  }
};

// Refuses, before anything is decoded, a picture the file is too short to hold and scans
// whose decoding the file is too short to be worth (jumps back).
void check_decoding_work(jpeg_decompress_struct& info, const JpegScanCount& scans,
                         std::uint64_t file_size) {
  auto* common = reinterpret_cast<j_common_ptr>(&info);
  const std::uint64_t per_byte = info.arith_code ? sglImageLoader::kMaxJpegArithmeticVisitsPerByte
                                                 : sglImageLoader::kMaxJpegHuffmanVisitsPerByte;
  const bool one_pass_fits = info.arith_code ? frame_blocks(info) <= file_size * per_byte
                                             : huffman_size_plausible(info, file_size);
  if (!one_pass_fits) jpeg_fail_with(common, TooShort(info.image_width, info.image_height).text);
  if (scans.scans > std::uint64_t(sglImageLoader::kMaxJpegScans))
    jpeg_fail_with(common, "too many scans");
  if (block_scans(info, scans) > file_size * per_byte)
    jpeg_fail_with(common, TooShortForScans(scans.scans, info.image_width, info.image_height).text);
}

// Sets up the decoder over the source and reads the header (jumps back on failure).
void jpeg_begin(JpegRead& r, const ImageSource& src, sglImageHeader& header) {
  jpeg_create_decompress(&r.info);
  if (src.file)
    jpeg_stdio_src(&r.info, src.file);
  else
    jpeg_mem_src(&r.info, src.data, static_cast<unsigned long>(src.size));
  r.progress.progress_monitor = jpeg_scan_limit;
  r.info.progress = &r.progress;
  jpeg_read_header(&r.info, TRUE);
  if (!size_acceptable(r.info.image_width, r.info.image_height))
    jpeg_fail_with(reinterpret_cast<j_common_ptr>(&r.info), "image too large");
  check_decoding_work(r.info, r.scans, src.size);
  const bool grey = r.info.jpeg_color_space == JCS_GRAYSCALE;
  r.info.out_color_space = jpeg_is_cmyk(r.info) ? JCS_CMYK : (grey ? JCS_GRAYSCALE : JCS_RGB);
  header.width = static_cast<int>(r.info.image_width);
  header.height = static_cast<int>(r.info.image_height);
  header.components = grey ? 1 : 3;
}

bool jpeg_header(JpegRead& r, const ImageSource& src, sglImageHeader& header) {
  if (setjmp(r.err.jump)) return false;
  jpeg_begin(r, src, header);
  return true;
}

// Decodes into `pixels`, which the caller owns (so a jump back skips no destructor).
bool decode_jpeg(JpegRead& r, const ImageSource& src, sglImageHeader& header,
                 std::vector<std::uint8_t>& pixels) {
  if (setjmp(r.err.jump)) return false;
  jpeg_begin(r, src, header);
  jpeg_start_decompress(&r.info);
  header.width = static_cast<int>(r.info.output_width);
  header.height = static_cast<int>(r.info.output_height);
  const std::size_t row_bytes = std::size_t(header.width) * std::size_t(header.components);
  if (!size_acceptable(r.info.output_width, r.info.output_height))
    jpeg_fail_with(reinterpret_cast<j_common_ptr>(&r.info), "image too large");
  pixels.resize(row_bytes * std::size_t(header.height));
  // A CMYK scan line is wider than the RGB row it becomes: it goes through a scratch line
  // from libjpeg's own pool (released with the decoder).
  JSAMPARRAY scratch = nullptr;
  if (jpeg_is_cmyk(r.info)) {
    const std::size_t scan_bytes =
        std::size_t(header.width) * std::size_t(r.info.output_components);
    scratch = (*r.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r.info), JPOOL_IMAGE,
                                          JDIMENSION(scan_bytes), 1);
  }
  while (r.info.output_scanline < r.info.output_height) {
    unsigned char* dest = pixels.data() + row_bytes * r.info.output_scanline;
    if (scratch) {
      jpeg_read_scanlines(&r.info, scratch, 1);
      cmyk_row_to_rgb(scratch[0], dest, header.width);
    } else {
      JSAMPROW row = dest;
      jpeg_read_scanlines(&r.info, &row, 1);
    }
  }
  jpeg_finish_decompress(&r.info);
  return true;
}

// The scans of the file, counted from its markers. A file is read through its descriptor at
// explicit offsets, so that the stream libjpeg reads from stays where it is.
JpegScanCount count_scans(const ImageSource& src) {
  JpegScanWalk walk;
  if (!src.file) {
    walk.feed(src.data, std::size_t(src.size));
    return walk.count();
  }
  const int fd = ::fileno(src.file);
  std::uint8_t buffer[1 << 14];
  off_t at = 0;
  while (!walk.done()) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    walk.feed(buffer, std::size_t(n));
    at += n;
  }
  return walk.count();
}

std::unique_ptr<JpegRead> new_jpeg_read(const ImageSource& src) {
  auto r = std::make_unique<JpegRead>();
  std::memset(&r->info, 0, sizeof r->info);
  std::memset(&r->progress, 0, sizeof r->progress);
  install_error_manager(r->err);
  r->info.err = &r->err.pub;
  r->scans = count_scans(src);
  return r;
}

bool read_jpeg_header(const ImageSource& src, sglImageHeader& header, std::string* error) {
  auto r = new_jpeg_read(src);
  const bool ok = jpeg_header(*r, src, header);
  jpeg_destroy_decompress(&r->info);
  if (!ok) set_error(error, r->err.message);
  return ok;
}

bool read_jpeg(const ImageSource& src, sglImage& image, std::string* error) {
  auto r = new_jpeg_read(src);
  sglImageHeader header;
  bool ok = false;
  try {
    ok = decode_jpeg(*r, src, header, image.pixels);
  } catch (const std::bad_alloc&) {
    std::snprintf(r->err.message, sizeof r->err.message, "out of memory");
  }
  jpeg_destroy_decompress(&r->info);
  if (ok) {
    image.width = header.width;
    image.height = header.height;
    image.components = header.components;
  } else {
    image = sglImage();
    set_error(error, r->err.message);
  }
  return ok;
}

// The two readers of one kind of image file.
struct ImageReader {
  bool (*header)(const ImageSource&, sglImageHeader&, std::string*);
  bool (*image)(const ImageSource&, sglImage&, std::string*);
};

// The readers of the file's kind; null (with the reason in `error`) for neither PNG nor JPEG.
const ImageReader* reader_of(const ImageSource& src, std::string* error) {
  static constexpr ImageReader kPng{read_png_header, read_png};
  static constexpr ImageReader kJpeg{read_jpeg_header, read_jpeg};
  switch (kind_of(src)) {
    case FileKind::png: return &kPng;
    case FileKind::jpeg: return &kJpeg;
    case FileKind::unknown: break;
  }
  set_error(error, "not a PNG or JPEG file");
  return nullptr;
}

bool read_header(const ImageSource& src, sglImageHeader& header, std::string* error) {
  const ImageReader* reader = reader_of(src, error);
  return reader && reader->header(src, header, error);
}

bool read_image(const ImageSource& src, sglImage& image, std::string* error) {
  image = sglImage();
  const ImageReader* reader = reader_of(src, error);
  return reader && reader->image(src, image, error);
}

// Removes what a failed write left, when that is a file of its own: a device or FIFO written
// to (/dev/full) is no file to remove.
void remove_cut_file(const std::string& file_name) {
  struct stat st;
  if (::stat(file_name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(file_name.c_str());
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
  // Through a stream of ours: libpng's own file writer removes whatever it failed to write,
  // a device node included.
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (!file) return false;
  bool ok = png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr) != 0;
  png_image_free(&png);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) remove_cut_file(file_name);
  return ok;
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

bool encode_jpeg(JpegWrite& w, const std::uint8_t* pixels, int width, int height, int components,
                 int quality) {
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

bool jpeg_to_memory(const std::uint8_t* pixels, int width, int height, int components, int quality,
                    std::vector<std::uint8_t>& bytes) {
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
  if (!ok) remove_cut_file(file_name);
  return ok;
}

// The quality as the writers take it: 0 is the default of 90, values past 100 are 100.
int jpeg_quality(int quality) {
  if (quality <= 0) return 90;
  return quality > 100 ? 100 : quality;
}

}  // namespace

bool sglImageLoader::readImageHeader(const std::string& file_name, sglImageHeader& header,
                                     std::string* error) {
  header = sglImageHeader();
  ImageFile file;
  if (!file.open(file_name, error)) return false;
  return read_header(file.source(), header, error);
}

bool sglImageLoader::readImage(const std::string& file_name, sglImage& image, std::string* error) {
  image = sglImage();
  ImageFile file;
  if (!file.open(file_name, error)) return false;
  return read_image(file.source(), image, error);
}

bool sglImageLoader::readImageHeader(const std::uint8_t* data, std::size_t size,
                                     sglImageHeader& header, std::string* error) {
  header = sglImageHeader();
  return read_header(memory_source(data, size), header, error);
}

bool sglImageLoader::readImage(const std::uint8_t* data, std::size_t size, sglImage& image,
                               std::string* error) {
  return read_image(memory_source(data, size), image, error);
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
  if (file_path::has_ending(file_name, ".png"))
    return write_png(file_name, pixels, width, height, components);
  return write_jpeg(file_name, pixels, width, height, components, jpeg_quality(quality));
}

bool sglImageLoader::encodeJPEG(const std::uint8_t* pixels, int width, int height, int components,
                                int quality, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (!pixels || width <= 0 || height <= 0 || components < 1 || components > 4) return false;
  return jpeg_to_memory(pixels, width, height, components, jpeg_quality(quality), bytes);
}
