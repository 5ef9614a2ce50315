// The Appearance of a VRML97 Shape: the material and texture statelets every drawable of the
// Shape receives, the textures made from image files and PixelTexture images, and the texture
// cache shared by every import.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "confined_lookup.h"
#include "file_path.h"
#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

std::map<std::string, sglTexture2D*> sglLoadFile_wrl::s_tex_map;

namespace {

using vrml97::Node;

// OpenGL values the host receives unchanged.
using sgl_gl::kAmbientAndDiffuse;
using sgl_gl::kFrontAndBack;
using sgl_gl::kGreater;
using sgl_gl::kLuminance;
using sgl_gl::kLuminanceAlpha;
using sgl_gl::kModulate;
using sgl_gl::kRgb;
using sgl_gl::kRgba;
constexpr int kWrapRepeat = sglTexture2D::REPEAT;  // 0
constexpr int kWrapClamp = sglTexture2D::CLAMP;    // 1
static_assert(kWrapRepeat == 0 && kWrapClamp == 1);

// The largest PixelTexture buffer made. Width, height and depth are three numbers of the file:
// they must not make the importer allocate gigabytes.
constexpr uint64_t kMaxPixelBufferBytes = uint64_t(256) << 20;

// The OpenGL format of a texture with `components` bytes per pixel, 0 for none.
int format_of_components(uint64_t components) {
  switch (components) {
    case 1: return kLuminance;
    case 2: return kLuminanceAlpha;
    case 3: return kRgb;
    case 4: return kRgba;
    default: return 0;
  }
}

// The absolute path of a texture file, which names the texture: a change of the working
// directory between imports does not make it name another file.
std::string absolute_path(const std::string& found) { return file_path::canonical_or_same(found); }

// The file itself, whatever path reached it (file_path::FileId), with its size and modification
// time; nothing when it cannot be examined.
std::optional<std::string> file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const file_path::FileId id = file_path::file_id(st);
  return std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::string texture_cache_key(const std::string& identity, bool repeat_s, bool repeat_t) {
  return identity + (repeat_s ? " repeatS" : " clampS") + (repeat_t ? " repeatT" : " clampT");
}

// An image file's rows come top first; the host's textures hold them bottom first. The rows are
// swapped in place: a large picture is not held twice.
std::vector<uint8_t> rows_bottom_first(sglImage&& image) {
  std::vector<uint8_t> pixels = std::move(image.pixels);
  const std::size_t row = std::size_t(image.width) * std::size_t(image.components);
  const std::size_t height = std::size_t(image.height);
  for (std::size_t r = 0; r < height / 2; ++r)
    std::swap_ranges(pixels.begin() + std::ptrdiff_t(r * row),
                     pixels.begin() + std::ptrdiff_t((r + 1) * row),
                     pixels.begin() + std::ptrdiff_t((height - 1 - r) * row));
  return pixels;
}

// The picture a PixelTexture buffer holds, as VRML97 defines it, in the host's layout (rows
// bottom first, left to right): the buffer runs from the top-right pixel back to the
// bottom-left one, and its four-component pixels carry 255 minus the red value.
std::vector<uint8_t> decode_pixel_buffer(const uint8_t* buffer, std::size_t pixels,
                                         uint32_t components) {
  std::vector<uint8_t> out(pixels * components);
  for (std::size_t j = 0; j < pixels; ++j) {
    const uint8_t* in = buffer + (pixels - 1 - j) * components;
    uint8_t* px = out.data() + j * components;
    std::memcpy(px, in, components);
    if (components == 4) px[0] = uint8_t(255 - in[0]);
  }
  return out;
}

// The statelets a texture brings: the texture environment and an alpha test.
constexpr uint64_t kTextureStateletBytes =
    pel_import::kHostBytes<sglTexEnv> + pel_import::kHostBytes<sglAlphaTest>;

// Named by file and line: a world may hold many PixelTextures.
void log_pixel_texture_refused(const Node* pixel_texture) {
  pel_import::log_message(std::string("width, height, or depth zero, or not enough ") +
                          "data in PixelTexture\n");
  pel_import::log_place(pixel_texture->sourceFile(), pixel_texture->sourceLine());
}

// The first three values of a Material's diffuseColor (VRML97's default when the field is short).
sglVec3<float> diffuse_color_of(const Node* material) {
  const std::span<const float> c = material->getFloats("diffuseColor");
  if (c.size() < 3) return {0.8f, 0.8f, 0.8f};
  return {c[0], c[1], c[2]};
}

// Only diffuseColor and transparency come from the file; ambient, specular and shininess are
// the same for every material. In colour-material mode the vertex colours take over.
sglMaterial* make_material(const Node* material, bool color_material) {
  auto* m = new sglMaterial;
  if (color_material) {
    m->setColorMaterial(kFrontAndBack, kAmbientAndDiffuse);
    return m;
  }
  const sglVec3<float> diffuse = diffuse_color_of(material);
  m->setDiffuse(kFrontAndBack, diffuse.x, diffuse.y, diffuse.z);
  m->setAmbient(kFrontAndBack, 0.2f, 0.2f, 0.2f);
  m->setSpecular(kFrontAndBack, 1.0f, 1.0f, 1.0f);
  m->setShininess(kFrontAndBack, 64.0f);
  m->setAlpha(kFrontAndBack, 1.0f - material->getFloat("transparency"));
  return m;
}

}  // namespace

void release_texture_cache() {
  auto& cache = sglLoadFile_wrl::s_tex_map;
  for (auto& [path, texture] : cache) texture->unref();
  cache.clear();
}

namespace {
// Unloading the module destroys this before s_tex_map (defined earlier in this file), and with
// it the cache's references: a texture that a scene still uses outlives the module's cache.
struct TextureCacheRelease {
  TextureCacheRelease() = default;
  TextureCacheRelease(const TextureCacheRelease&) = delete;
  TextureCacheRelease& operator=(const TextureCacheRelease&) = delete;
  ~TextureCacheRelease() { release_texture_cache(); }
} g_texture_cache_release;
}  // namespace

bool sglLoadFile_wrl::translateAppearance(const vrml97::Node* appearance, StateletList& statelets) {
  if (const Node* material = appearance->firstChildOfType("Material")) {
    if (!charge(pel_import::kHostBytes<sglMaterial>)) return false;
    statelets.push_back(make_material(material, m_color_material));
    ++m_num_materials;
  }

  // An ImageTexture is the texture, also when it yields none; a PixelTexture only without one.
  if (const Node* image = appearance->firstChildOfType("ImageTexture")) {
    if (!charge(kTextureStateletBytes)) return false;
    const std::span<const std::string> url = image->getStrings("url");
    const bool repeat_s = image->getBool("repeatS"), repeat_t = image->getBool("repeatT");
    // A relative url is relative to the file that holds the node, which for an inlined world
    // is not the world being imported.
    m_texture_folder = sglDataLoader::extractDirectoryFromPath(image->sourceFile());
    // The url values are alternatives in order of preference (ISO/IEC 14772-1).
    bool found_file = false;
    for (const std::string& name : url) {
      const UrlTexture made = textureFromUrl(name, repeat_s, repeat_t);
      found_file = found_file || made.found_file;
      if (made.texture) {
        addTextureStatelets(made.texture, statelets);
        return true;
      }
    }
    if (m_over_budget) return false;  // the limit's message said why
    // A file that was found but could not be read has been reported already.
    if (!found_file)
      pel_import::log_message(
          "Texture: " + (url.empty() ? std::string() : pel_import::shown_name(url[0])) +
          " not found.\n");
    return false;
  }

  const Node* pixel_texture = appearance->firstChildOfType("PixelTexture");
  if (!pixel_texture || !charge(kTextureStateletBytes)) return false;
  // Every USE of the node shows the same picture with the same wrap modes: one texture.
  if (const auto made = m_pixel_textures.find(pixel_texture); made != m_pixel_textures.end()) {
    addTextureStatelets(made->second.get(), statelets);
    return true;
  }
  const std::span<const int32_t> image = pixel_texture->getInt32s("image");
  if (image.size() < 3 || image[0] < 1 || image[1] < 1 || image[2] < 1) {
    log_pixel_texture_refused(pixel_texture);
    return false;
  }
  const auto w = static_cast<uint32_t>(image[0]);
  const auto h = static_cast<uint32_t>(image[1]);
  const auto d = static_cast<uint32_t>(image[2]);
  // More values than the image holds: its width or height is likely wrong, so no picture is
  // made of some of them.
  if (image.size() > uint64_t(w) * h + 3 && uint64_t(d) * h * w <= kMaxPixelBufferBytes) {
    pel_import::log_message("too much data in PixelTexture: " + std::to_string(image.size() - 3) +
                            " pixel values for a " + std::to_string(w) + " x " + std::to_string(h) +
                            " image, no texture made\n");
    pel_import::log_place(pixel_texture->sourceFile(), pixel_texture->sourceLine());
    return false;
  }
  if (image.size() != uint64_t(w) * h + 3 || uint64_t(d) * h * w > kMaxPixelBufferBytes) {
    log_pixel_texture_refused(pixel_texture);
    return false;
  }
  // No texture is made for a depth other than 1 to 4: its buffer is not worth filling.
  std::vector<uint8_t> buffer;
  const uint64_t buffer_bytes = uint64_t(d) * h * w;
  if (format_of_components(d) != 0) {
    // The buffer and the texture's pixels made from it; the buffer is given back once done.
    if (!charge(2 * buffer_bytes + pel_import::kHostBytes<sglTexture2D>)) return false;
    buffer = fillPixelBuffer(image);
  }
  sglTexture2D* texture =
      createPixelTexture(w, h, d, buffer.empty() ? nullptr : buffer.data(),
                         pixel_texture->getBool("repeatS"), pixel_texture->getBool("repeatT"));
  if (!buffer.empty()) refund(texture ? buffer_bytes : 2 * buffer_bytes);
  if (!texture) {
    pel_import::log_message("Unable to create pixel texture.\n");
    pel_import::log_place(pixel_texture->sourceFile(), pixel_texture->sourceLine());
    return false;
  }
  m_pixel_textures.emplace(pixel_texture, texture);
  addTextureStatelets(texture, statelets);
  return true;
}

void sglLoadFile_wrl::addTextureStatelets(sglTexture2D* texture, StateletList& statelets) {
  if (texture->getInternalFormat() == kRgba) {
    if (m_alpha_test)
      statelets.push_back(new sglAlphaTest(kGreater, m_alpha_ref));
    else
      statelets.push_back(new sglTransparency(true, 0));
  }
  auto* environment = new sglTexEnv;
  environment->setMode(kModulate);
  statelets.push_back(texture);
  statelets.push_back(environment);
}

sglTexture2D* sglLoadFile_wrl::createTexture(const std::string& name, bool repeat_s,
                                             bool repeat_t) {
  return textureFromUrl(name, repeat_s, repeat_t).texture;
}

sglLoadFile_wrl::TextureFile sglLoadFile_wrl::findTextureFile(const std::string& url) const {
  // A name in an inlined world is relative to the inlined file first.
  const bool inlined = m_texture_folder != m_path;
  TextureFile file;
  const vrml97::LoadOptions options = kitOptions();
  const sglDataLoader::Admit admit = confined_lookup::admit(options, file.outside);
  auto look = [&](const std::string& name, const char* folder) {
    std::string candidate, why;
    if (sglDataLoader::findFile(name, folder, candidate, why, admit)) {
      file.found = true;
      file.path = candidate;
      file.problem.clear();
      return true;
    }
    if (!why.empty() && file.problem.empty()) {
      file.path = candidate;
      file.problem = why;
    }
    return false;
  };
  // The url as written first, then decoded (file: prefix, percent escapes) as Inline reads it.
  for (const std::string& name : vrml97::localFileNames(url))
    if ((inlined && look(name, m_texture_folder.c_str())) || look(name, nullptr) ||
        look(name, m_path.c_str()))
      return file;
  return file;
}

void sglLoadFile_wrl::reportUnreadableTexture(const std::string& identity, const std::string& path,
                                              const std::string& reason) {
  if (!m_unreadable_textures.insert(identity).second) return;
  pel_import::log_message("Texture: " + pel_import::shown_name(path) + " could not be read (" +
                          reason + ").\n");
}

void sglLoadFile_wrl::countTexture(int format, uint32_t width, uint32_t height) {
  ++m_num_textures;
  pel_import::add_wrapping(format == kRgb ? m_rgb_texels : m_other_texels,
                           uint64_t(width) * height);
}

// PNG and JPEG files are read; the texture is cached under the file and the repeat flags.
sglLoadFile_wrl::UrlTexture sglLoadFile_wrl::textureFromUrl(const std::string& url, bool repeat_s,
                                                            bool repeat_t) {
  const TextureFile file = findTextureFile(url);
  if (file.found) return {textureFromFile(file.path, repeat_s, repeat_t), true};
  if (!file.problem.empty()) {
    const std::string path = absolute_path(file.path);
    reportUnreadableTexture(path, path, file.problem);
    return {nullptr, true};
  }
  if (!file.outside) return {};
  if (m_unreadable_textures.insert("outside:" + url).second)
    pel_import::log_message("Texture: " + pel_import::shown_name(url) +
                            " is outside the confined folder.\n");
  return {nullptr, true};
}

sglTexture2D* sglLoadFile_wrl::textureFromFile(const std::string& found, bool repeat_s,
                                               bool repeat_t) {
  const std::string path = absolute_path(found);
  const std::optional<std::string> file = file_identity(found);
  if (!file) {
    reportUnreadableTexture(path, path, std::strerror(errno));
    return nullptr;
  }
  const std::string& identity = *file;
  const std::string key = texture_cache_key(identity, repeat_s, repeat_t);
  if (const auto cached = s_tex_map.find(key); cached != s_tex_map.end()) {
    // A texture an earlier import made counts in this import's statistics as it did there.
    sglTexture2D* texture = cached->second;
    if (m_counted_textures.insert(key).second)
      countTexture(texture->getInternalFormat(), uint32_t(texture->getWidth()),
                   uint32_t(texture->getHeight()));
    return texture;
  }
  if (m_unreadable_textures.count(identity)) return nullptr;

  // The header gives the decoded size before anything is decoded.
  sglImageHeader header;
  std::string error;
  if (!sglImageLoader::readImageHeader(path, header, &error)) {
    reportUnreadableTexture(identity, path, error);
    return nullptr;
  }
  // The decoded pixels become the texture's: charged before they are decoded.
  const uint64_t decoded =
      uint64_t(header.width) * uint64_t(header.height) * uint64_t(header.components);
  if (!charge(decoded + pel_import::kHostBytes<sglTexture2D>)) return nullptr;
  sglImage image;
  if (!sglImageLoader::readImage(path, image, &error)) {
    refund(decoded + pel_import::kHostBytes<sglTexture2D>);
    reportUnreadableTexture(identity, path, error);
    return nullptr;
  }
  const int format = format_of_components(uint64_t(image.components));
  const auto width = uint32_t(image.width), height = uint32_t(image.height);
  sglTexture2D* texture =
      newTexture(format, width, height, rows_bottom_first(std::move(image)), repeat_s, repeat_t);
  if (!texture) {
    refund(decoded + pel_import::kHostBytes<sglTexture2D>);
    return nullptr;
  }
  m_counted_textures.insert(key);
  countTexture(format, width, height);
  // The host keeps no source path of its own on a texture: the texture is named after the
  // file it was read from.
  texture->setName(path);
  texture->ref();  // the cache's own reference, dropped by release_texture_cache
  s_tex_map.emplace(key, texture);
  return texture;
}

// The PixelTexture buffer: D x H x W bytes, the pixels from the last value of `image` back to
// the fourth, each pixel value split into bytes, highest first; with four components the first
// byte is 255 minus the red value (four bytes per pixel also for a greater depth).
std::vector<uint8_t> sglLoadFile_wrl::fillPixelBuffer(std::span<const int32_t> image) {
  const auto w = static_cast<uint32_t>(image[0]);
  const auto h = static_cast<uint32_t>(image[1]);
  const auto d = static_cast<uint32_t>(image[2]);
  std::vector<uint8_t> buffer(std::size_t(d) * h * w);
  uint8_t* out = buffer.data();
  const std::size_t pixels = std::size_t(w) * h;
  for (std::size_t k = 0; k < pixels; ++k) {
    const auto v = static_cast<uint32_t>(image[pixels + 2 - k]);
    switch (d) {
      case 1: *out++ = uint8_t(v); break;
      case 2:
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v);
        break;
      case 3:
        *out++ = uint8_t(v >> 16);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v);
        break;
      default:
        *out++ = uint8_t(255 - (v >> 24));
        *out++ = uint8_t(v >> 16);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v);
        break;
    }
  }
  return buffer;
}

sglTexture2D* sglLoadFile_wrl::createPixelTexture(uint32_t width, uint32_t height, uint32_t depth,
                                                  void* pixels, bool repeat_s, bool repeat_t) {
  const int format = format_of_components(depth);
  if (format == 0) {
    pel_import::log_message("createPixelTexture: unknown depth format.\n");
    return nullptr;
  }
  if (!pixels || width == 0 || height == 0) return nullptr;
  if (uint64_t(width) * height * depth > kMaxPixelBufferBytes) return nullptr;
  const std::size_t count = std::size_t(width) * height;
  sglTexture2D* texture = newTexture(
      format, width, height, decode_pixel_buffer(static_cast<const uint8_t*>(pixels), count, depth),
      repeat_s, repeat_t);
  if (texture) countTexture(format, width, height);
  return texture;
}

sglTexture2D* sglLoadFile_wrl::newTexture(int format, uint32_t width, uint32_t height,
                                          std::vector<uint8_t> pixels, bool repeat_s,
                                          bool repeat_t) {
  auto* texture = new sglTexture2D;
  if (!texture->setImage(int(width), int(height), format, std::move(pixels))) {
    delete texture;
    return nullptr;
  }
  texture->setAutoMipmapFlag(true);
  texture->setWrapMode(repeat_s ? kWrapRepeat : kWrapClamp, repeat_t ? kWrapRepeat : kWrapClamp);
  texture->setMinFilter(m_min_filter);
  texture->setMagFilter(m_mag_filter);
  if (m_compress) texture->setCompressionLevel(m_compression_level);
  return texture;
}
