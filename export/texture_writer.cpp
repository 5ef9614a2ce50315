// Texture images of one export, placed in the folder Textures beside the output file.
//
// Each image is read, converted and written once per export, however many actors show it.
// A name in the folder stands for one content: an image goes under its own base name when
// that is free or already holds the same bytes, else under the first free base_2.jpg,
// base_3.jpg, ..., so that neither two images of this world nor an older file of another
// world are mixed up. Files are only ever created, never overwritten, and one that cannot be
// written whole is removed: a URL in the world always names a complete file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "PelDoc.h"
#include "PelSG.h"
#include "export_state.h"

namespace pel_export {

namespace {

// Names tried for one base before the placement gives up.
constexpr int kMaxNameVariants = 1000;

void log_line(const std::string& text) {
  sglOStream out(2);
  out.getOStream() << "CPelVRMLLoader: " << text << "\n";
}

std::string reason(int error) { return std::strerror(error); }

// The whole of a regular file, or nothing.
std::optional<std::vector<std::uint8_t>> read_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  try {
    if (ok) bytes.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

// Whether `path` is a regular file (not a link) holding exactly `bytes`.
bool holds(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return false;
  const std::optional<std::vector<std::uint8_t>> there = read_bytes(path);
  return there && *there == bytes;
}

// Creates `path`, which must not exist, with `bytes`. 0, or the errno of the failure, after
// which no file of that name is left.
int create_with(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  std::size_t done = 0;
  while (!error && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      error = errno;
    else if (n == 0)
      error = EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !error) error = errno;
  if (error) ::unlink(path.c_str());
  return error;
}

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // R G B, top row first
};

// The host image keeps B, G, R [, A] bytes; the JPEG encoder takes R, G, B.
std::optional<RgbImage> rgb_of(CPelImage& image) {
  RgbImage out;
  out.width = image.GetWidth();
  out.height = image.GetHeight();
  try {
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  unsigned char* to = out.pixels.data();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x, to += 3) {
      const unsigned char* bgr = image.GetPixel(x, y);
      to[0] = bgr ? bgr[2] : 0;
      to[1] = bgr ? bgr[1] : 0;
      to[2] = bgr ? bgr[0] : 0;
    }
  return out;
}

// A texture's own pixels: rows bottom first, 1 to 4 bytes each (grey, grey and alpha, RGB,
// RGBA). Alpha has no place in a JPEG.
std::optional<RgbImage> rgb_of(const sglTexture2D& texture) {
  RgbImage out;
  const int n = texture.getNumComponents();
  out.width = texture.getWidth();
  out.height = texture.getHeight();
  const std::size_t row = std::size_t(out.width) * std::size_t(n);
  if (n <= 0 || out.width <= 0 || out.height <= 0 ||
      texture.getImage().size() < row * std::size_t(out.height))
    return std::nullopt;
  try {
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  unsigned char* to = out.pixels.data();
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* from = texture.getImage().data() + std::size_t(out.height - 1 - y) * row;
    for (int x = 0; x < out.width; ++x, to += 3, from += n) {
      const bool grey = n <= 2;
      to[0] = from[0];
      to[1] = grey ? from[0] : from[1];
      to[2] = grey ? from[0] : from[2];
    }
  }
  return out;
}

// An image with a side longer than JPEG allows, scaled down to fit with its proportions
// (each pixel taken from the nearest source pixel). False when it fits already.
bool scale_to_fit(RgbImage& image) {
  const int longest = std::max(image.width, image.height);
  if (longest <= sglImageLoader::kMaxJpegSide) return false;
  const double factor = double(sglImageLoader::kMaxJpegSide) / double(longest);
  const auto fitted = [&](int side) {
    return std::clamp(static_cast<int>(std::lround(side * factor)), 1,
                      sglImageLoader::kMaxJpegSide);
  };
  RgbImage out;
  out.width = fitted(image.width);
  out.height = fitted(image.height);
  out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
  for (int y = 0; y < out.height; ++y) {
    const int sy = std::min(image.height - 1, int((y + 0.5) * image.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      const int sx = std::min(image.width - 1, int((x + 0.5) * image.width / out.width));
      std::memcpy(&out.pixels[(std::size_t(y) * out.width + x) * 3],
                  &image.pixels[(std::size_t(sy) * image.width + sx) * 3], 3);
    }
  }
  image = std::move(out);
  return true;
}

// The JPEG file of an image, scaled to fit when JPEG cannot hold it (`what` names it in the
// warning). Nothing when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> jpeg_of(RgbImage& image, const std::string& what) {
  const int width = image.width, height = image.height;
  if (scale_to_fit(image))
    log_line("Warning: texture image " + what + " is " + std::to_string(width) + " x " +
             std::to_string(height) + " pixels, more than JPEG holds; written scaled to " +
             std::to_string(image.width) + " x " + std::to_string(image.height));
  std::vector<std::uint8_t> bytes;
  if (!sglImageLoader::encodeJPEG(image.pixels.data(), image.width, image.height, 3, 0, bytes))
    return std::nullopt;
  return bytes;
}

}  // namespace

void ExportState::fail(int error, const std::string& file) {
  if (error == 0) error = EIO;
  if (m_error == 0) m_error = error;
  log_line("Error: cannot write " + file + ": " + reason(error));
}

std::string ExportState::texture_folder(const std::string& output_file) {
  const std::string folder = CPelIO::GetFileFolder(output_file) + "/Textures/";
  if (const auto it = m_folders.find(folder); it != m_folders.end()) return it->second;
  std::string ready = folder;
  if (!CPelIO::IsDirectory(folder) && !CPelIO::CreateDirectoryA(folder, false)) {
    const int made_error = errno;  // before the look below sets its own
    struct stat st;
    // Something else of that name (a regular file) is in the way.
    const int error =
        ::stat(folder.substr(0, folder.size() - 1).c_str(), &st) == 0 ? ENOTDIR : made_error;
    fail(error, folder);
    ready.clear();
  }
  m_folders[folder] = ready;
  return ready;
}

std::string ExportState::place_bytes(const std::string& folder, const std::string& base,
                                     const std::vector<std::uint8_t>& bytes) {
  for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
    std::string name = base;
    if (variant > 1) name.append("_").append(std::to_string(variant));
    name += ".jpg";
    const std::string path = folder + name;
    if (holds(path, bytes)) return "Textures/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) continue;  // another content has that name
    const int error = create_with(path, bytes);
    if (error == 0) return "Textures/" + name;
    if (error == EEXIST) continue;  // made meanwhile by someone else
    fail(error, path);
    return "";
  }
  fail(EEXIST, folder + base + ".jpg");
  return "";
}

std::string ExportState::place_image_file(const std::string& source,
                                          const std::string& output_file) {
  if (const auto it = m_file_urls.find(source); it != m_file_urls.end()) return it->second;
  std::string& url = m_file_urls[source];
  const std::string folder = texture_folder(output_file);
  if (folder.empty()) return url;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (CPelIO::GetFileExtension(source, false) == "jpg") {
    bytes = read_bytes(source);  // a JPEG file is copied as it is
  } else {
    CPelImage image;
    std::optional<RgbImage> rgb;
    if (image.LoadImageA(source, false) && (rgb = rgb_of(image))) bytes = jpeg_of(*rgb, source);
  }
  if (!bytes) {
    log_line("Warning: texture image " + source +
             " could not be read; its Shapes are written without it");
    return url;
  }
  std::string base = CPelIO::GetFileBase(source, false);
  if (base.empty()) base = "texture";
  url = place_bytes(folder, base, *bytes);
  return url;
}

std::string ExportState::place_pixels(const sglTexture2D& texture, const std::string& output_file) {
  if (const auto it = m_pixel_urls.find(&texture); it != m_pixel_urls.end()) return it->second;
  std::string& url = m_pixel_urls[&texture];
  std::optional<RgbImage> rgb = rgb_of(texture);
  if (!rgb) return url;  // no pixels: nothing to show
  const std::string what = texture.getName().empty() ? std::string("(pixels)") : texture.getName();
  const std::optional<std::vector<std::uint8_t>> bytes = jpeg_of(*rgb, what);
  if (!bytes) {
    log_line("Warning: texture image " + what +
             " could not be encoded; its Shapes are written without it");
    return url;
  }
  const std::string folder = texture_folder(output_file);
  if (folder.empty()) return url;
  std::string base = texture.getName().empty() ? "" : CPelIO::GetFileBase(texture.getName(), false);
  if (base.empty()) base = "pixel_texture";
  url = place_bytes(folder, base, *bytes);
  return url;
}

}  // namespace pel_export
