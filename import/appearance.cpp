// The Appearance of a VRML97 Shape: the material and texture statelets every drawable of the
// Shape receives, the textures made from image files and PixelTexture images, and the texture
// cache shared by every import.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "import_log.h"
#include "memory_charge.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

std::map<std::string, sglTexture2D*> sglLoadFile_wrl::s_tex_map;

namespace {

using vrml97::Node;

// OpenGL values the host receives unchanged.
constexpr int kFrontAndBack = sglMaterial::FRONT_AND_BACK;
static_assert(kFrontAndBack == 0x408);
constexpr int kAmbientAndDiffuse = 0x1602;
constexpr int kGreater = 0x204;
constexpr int kModulate = 0x2100;
constexpr int kLuminance = 0x1909;
constexpr int kLuminanceAlpha = 0x190A;
constexpr int kRgb = 0x1907;
constexpr int kRgba = 0x1908;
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

// The path a texture is cached under: the file itself, however the name reached it, so that
// "wood.png" beside two different worlds names two textures, and a change of the working
// directory between imports does not make a relative path name another file.
std::string cache_key(const std::string& found) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(found, error);
  return error ? found : canonical.string();
}

// An image file's rows come top first; the host's textures hold them bottom first.
std::vector<uint8_t> rows_bottom_first(const sglImage& image) {
  const std::size_t row = std::size_t(image.width) * std::size_t(image.components);
  std::vector<uint8_t> out(image.pixels.size());
  for (std::size_t r = 0; r < std::size_t(image.height); ++r)
    std::memcpy(out.data() + r * row, image.pixels.data() + (image.height - 1 - r) * row, row);
  return out;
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

void log_pixel_texture_refused() {
  pel_import::log_message(std::string("width, height, or depth zero, or not enough ") +
                          "data in PixelTexture\n");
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

void sglLoadFile_wrl::translateAppearance(const vrml97::Node* appearance, StateletList& statelets,
                                          bool& textured) {
  if (const Node* material = appearance->firstChildOfType("Material")) {
    if (!charge(pel_import::kHostBytes<sglMaterial>)) return;
    statelets.push_back(make_material(material, m_color_material));
    ++m_num_materials;
  }

  // An ImageTexture is the texture, also when it yields none; a PixelTexture only without one.
  if (const Node* image = appearance->firstChildOfType("ImageTexture")) {
    if (!charge(kTextureStateletBytes)) return;
    const std::span<const std::string> url = image->getStrings("url");
    const bool repeat_s = image->getBool("repeatS"), repeat_t = image->getBool("repeatT");
    // A relative url is relative to the file that holds the node, which for an inlined world
    // is not the world being imported.
    m_texture_folder = sglDataLoader::extractDirectoryFromPath(image->sourceFile());
    // The url values are alternatives in order of preference (ISO/IEC 14772-1).
    for (const std::string& name : url)
      if (sglTexture2D* texture = createTexture(name, repeat_s, repeat_t)) {
        addTextureStatelets(texture, statelets, textured);
        return;
      }
    if (m_over_budget) return;  // the limit's message said why
    pel_import::log_message("Texture: " + (url.empty() ? std::string() : url[0]) +
                            " not found.\n");
    return;
  }

  const Node* pixel_texture = appearance->firstChildOfType("PixelTexture");
  if (!pixel_texture || !charge(kTextureStateletBytes)) return;
  const std::span<const int32_t> image = pixel_texture->getInt32s("image");
  if (image.size() < 3 || image[0] < 1 || image[1] < 1 || image[2] < 1) {
    log_pixel_texture_refused();
    return;
  }
  const auto w = static_cast<uint32_t>(image[0]);
  const auto h = static_cast<uint32_t>(image[1]);
  const auto d = static_cast<uint32_t>(image[2]);
  if (image.size() != uint64_t(w) * h + 3 || uint64_t(d) * h * w > kMaxPixelBufferBytes) {
    log_pixel_texture_refused();
    return;
  }
  // No texture is made for a depth other than 1 to 4: its buffer is not worth filling.
  std::vector<uint8_t> buffer;
  const uint64_t buffer_bytes = uint64_t(d) * h * w;
  if (format_of_components(d) != 0) {
    // The buffer and the texture's pixels made from it; the buffer is given back once done.
    if (!charge(2 * buffer_bytes + pel_import::kHostBytes<sglTexture2D>)) return;
    buffer = fillPixelBuffer(image);
  }
  sglTexture2D* texture =
      createPixelTexture(w, h, d, buffer.empty() ? nullptr : buffer.data(),
                         pixel_texture->getBool("repeatS"), pixel_texture->getBool("repeatT"));
  if (!buffer.empty()) refund(texture ? buffer_bytes : 2 * buffer_bytes);
  if (!texture) {
    pel_import::log_message("Unable to create pixel texture.\n");
    return;
  }
  addTextureStatelets(texture, statelets, textured);
}

void sglLoadFile_wrl::addTextureStatelets(sglTexture2D* texture, StateletList& statelets,
                                          bool& textured) {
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
  textured = true;
}

// The name is resolved first (the host's search path, then the world's directory) and the
// texture cached under the file found; PNG and JPEG files are read.
sglTexture2D* sglLoadFile_wrl::createTexture(const std::string& name, bool repeat_s,
                                             bool repeat_t) {
  std::string found;
  if (!sglDataLoader::findFile(name, nullptr, found) &&
      !sglDataLoader::findFile(name, m_path.c_str(), found) &&
      (m_texture_folder == m_path ||
       !sglDataLoader::findFile(name, m_texture_folder.c_str(), found)))
    return nullptr;
  const std::string path = cache_key(found);
  if (const auto cached = s_tex_map.find(path); cached != s_tex_map.end()) return cached->second;

  sglImage image;
  std::string error;
  if (!sglImageLoader::readImage(path, image, &error)) {
    pel_import::log_message("Texture: " + path + " could not be read (" + error + ").\n");
    return nullptr;
  }
  // The decoded image and the texture's copy of it; the image is given back once done.
  const uint64_t decoded = image.pixels.size();
  if (!charge(2 * decoded + pel_import::kHostBytes<sglTexture2D>)) return nullptr;
  sglTexture2D* texture =
      newTexture(format_of_components(uint64_t(image.components)), uint32_t(image.width),
                 uint32_t(image.height), rows_bottom_first(image), repeat_s, repeat_t);
  refund(texture ? decoded : 2 * decoded);
  if (!texture) return nullptr;
  // The host keeps no source path of its own on a texture: the texture is named after the
  // file it was read from.
  texture->setName(path);
  texture->ref();  // the cache's own reference, dropped by release_texture_cache
  s_tex_map.emplace(path, texture);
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
      case 2: *out++ = uint8_t(v >> 8); *out++ = uint8_t(v); break;
      case 3: *out++ = uint8_t(v >> 16); *out++ = uint8_t(v >> 8); *out++ = uint8_t(v); break;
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
  return newTexture(format, width, height,
                    decode_pixel_buffer(static_cast<const uint8_t*>(pixels), count, depth),
                    repeat_s, repeat_t);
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

  ++m_num_textures;
  pel_import::add_wrapping(format == kRgb ? m_rgb_texels : m_other_texels, uint64_t(width) * height);
  return texture;
}
