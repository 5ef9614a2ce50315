// Appearance translation: the material and texture statelets, PixelTexture buffers and the
// pictures made from them, image textures read from PNG and JPEG files, and the texture cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PelSG.h"
#include "image_bytes.h"
#include "import_support.h"
#include "log_capture.h"
#include "sglLoadFile_wrl.h"
#include "vrml97/vrml97.h"

class sglLoadFile_wrl_appearance_access {
 public:
  using StateletList = std::vector<sglStatelet*>;
  struct Counters {
    int32_t materials, textures, rgb_texels, other_texels;
    bool operator==(const Counters&) const = default;
  };

  static bool translateAppearance(sglLoadFile_wrl& l, const vrml97::Node* appearance,
                                  StateletList& statelets) {
    return l.translateAppearance(appearance, statelets);
  }
  static sglTexture2D* createTexture(sglLoadFile_wrl& l, const std::string& name, bool repeat_s,
                                     bool repeat_t) {
    return l.createTexture(name, repeat_s, repeat_t);
  }
  static sglTexture2D* createPixelTexture(sglLoadFile_wrl& l, uint32_t w, uint32_t h, uint32_t d,
                                          void* pixels, bool repeat_s, bool repeat_t) {
    return l.createPixelTexture(w, h, d, pixels, repeat_s, repeat_t);
  }
  static std::vector<uint8_t> fillPixelBuffer(const std::vector<int32_t>& image) {
    return sglLoadFile_wrl::fillPixelBuffer(image);
  }
  static void setColorMaterial(sglLoadFile_wrl& l, bool on) { l.m_color_material = on; }
  static void setAlphaTest(sglLoadFile_wrl& l, bool on) { l.m_alpha_test = on; }
  static void setCompress(sglLoadFile_wrl& l, bool on) { l.m_compress = on; }
  static void setPath(sglLoadFile_wrl& l, const std::string& path) { l.m_path = path; }
  static Counters counters(const sglLoadFile_wrl& l) {
    return {l.m_num_materials, l.m_num_textures, l.m_rgb_texels, l.m_other_texels};
  }
};

namespace {

namespace fs = std::filesystem;
using Access = sglLoadFile_wrl_appearance_access;
using StateletList = Access::StateletList;

std::string hex(int v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// One line per statelet, enough to tell kinds and their values apart.
std::string describe(const sglStatelet* s) {
  std::ostringstream out;
  if (dynamic_cast<const sglLighting*>(s)) {
    out << "Lighting";
  } else if (dynamic_cast<const sglMaterial*>(s)) {
    out << "Material";
  } else if (const auto* a = dynamic_cast<const sglAlphaTest*>(s)) {
    out << "AlphaTest " << hex(a->getFunc()) << " " << a->getRef();
  } else if (const auto* t = dynamic_cast<const sglTransparency*>(s)) {
    out << "Transparency " << t->getEnable() << " " << t->getMode();
  } else if (const auto* x = dynamic_cast<const sglTexture2D*>(s)) {
    out << "Texture2D " << hex(x->getInternalFormat());
  } else if (const auto* e = dynamic_cast<const sglTexEnv*>(s)) {
    out << "TexEnv " << hex(e->getMode());
  } else {
    out << "other";
  }
  return out.str();
}

std::vector<std::string> describe(const std::vector<sglStatelet*>& list) {
  std::vector<std::string> out;
  for (const sglStatelet* s : list) out.push_back(describe(s));
  return out;
}

// Statelets that no drawable took: released as a Shape without drawables releases them.
void release(StateletList& list) {
  for (sglStatelet* s : list) {
    s->ref();
    s->unref();
  }
  list.clear();
}

// What translating one Appearance gave: the statelets appended, the texture flag, the log.
struct Translation {
  StateletList statelets;
  bool textured = false;
  std::vector<LogMessage> log;
};

Translation translate(sglLoadFile_wrl& importer, const vrml97::Node* appearance) {
  Translation t;
  LogCapture log;
  t.textured = Access::translateAppearance(importer, appearance, t.statelets);
  t.log = log.messages();
  return t;
}

const std::string kRefused = "width, height, or depth zero, or not enough data in PixelTexture\n";
// The message after one about a node: where the node is.
const std::string kAtLine2 = "\tat appearance.wrl, line 2\n";

std::string repeated_text(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// One parsed Shape, for its Appearance.
class ParsedShape {
 public:
  explicit ParsedShape(const std::string& appearance_body) {
    const std::string text = "#VRML V2.0 utf8\nShape { appearance Appearance { " + appearance_body +
                             " } geometry Box {} }\n";
    const vrml97::LoadResult r = m_scene.loadFromMemory(text, "appearance.wrl");
    m_ok = r.ok();
    m_error = r.message;
  }
  const vrml97::Node* appearance() const {
    if (!m_ok || m_scene.rootNodes().empty()) return nullptr;
    return m_scene.rootNodes()[0]->firstChildOfType("Appearance");
  }
  const std::string& error() const { return m_error; }

 private:
  vrml97::SceneGraph m_scene;
  bool m_ok = false;
  std::string m_error;
};

// The cache outlives every importer: each test starts and ends with it empty.
class TextureCacheTest : public testing::Test {
 protected:
  void SetUp() override { release_texture_cache(); }
  void TearDown() override {
    release_texture_cache();
    sglDataLoader::clearDataSearchPath();
  }
};

// ---------------------------------------------------------------------------------------------
// Material and texture statelets

struct AppearanceCase {
  std::string name;
  std::string appearance;  // the body of Appearance { ... }
  bool color_material;
  bool alpha_test;
  std::vector<std::string> statelets;
  bool textured;
  std::vector<std::string> messages;
  Access::Counters counters;
};
void PrintTo(const AppearanceCase& c, std::ostream* os) { *os << c.name; }

// A PixelTexture whose pixel count W x H + 3, taken in 32 bits, wraps round to the number of
// values given: 65536 x 65537 + 3 is 65539 modulo 2^32.
std::string wrapping_pixel_texture() {
  std::string body = "texture PixelTexture { image 65536 65537 1";
  for (int i = 0; i < 65536; ++i) body += " 0";
  return body + " }";
}

std::vector<AppearanceCase> appearance_cases() {
  const std::string material = "material Material { diffuseColor 1 0 0 transparency 0.25 } ";
  // clang-format off
  return {
      {"material", material, false, true, {"Material"}, false, {}, {1, 0, 0, 0}},
      {"colour_material", material, true, true, {"Material"}, false, {}, {1, 0, 0, 0}},
      {"no_material", "", false, true, {}, false, {}, {0, 0, 0, 0}},
      {"pixel_rgb_red_green",
       "texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 }", false, true,
       {"Texture2D 0x1907", "TexEnv 0x2100"}, true, {}, {0, 1, 2, 0}},
      {"pixel_rgba_alpha_test",
       material + "texture PixelTexture { image 1 1 4 0x11223344 }", false, true,
       {"Material", "AlphaTest 0x204 0.5", "Texture2D 0x1908", "TexEnv 0x2100"}, true, {},
       {1, 1, 0, 1}},
      {"pixel_rgba_transparency",
       material + "texture PixelTexture { image 1 1 4 0x11223344 }", false, false,
       {"Material", "Transparency 1 0", "Texture2D 0x1908", "TexEnv 0x2100"}, true, {},
       {1, 1, 0, 1}},
      // Only a four-component texture brings the alpha test.
      {"pixel_grey_alpha", "texture PixelTexture { image 1 1 2 0xABCD }", false, true,
       {"Texture2D 0x190a", "TexEnv 0x2100"}, true, {}, {0, 1, 0, 1}},
      {"pixel_grey", "texture PixelTexture { image 3 2 1 1 2 3 4 5 6 }", false, true,
       {"Texture2D 0x1909", "TexEnv 0x2100"}, true, {}, {0, 1, 0, 6}},
      {"pixel_too_few_values", "texture PixelTexture { image 2 2 1 0 0 0 }", false, true, {},
       false, {kRefused, kAtLine2}, {0, 0, 0, 0}},
      {"pixel_too_many_values", "texture PixelTexture { image 1 1 1 0 0 }", false, true, {},
       false, {"too much data in PixelTexture: 2 pixel values for a 1 x 1 image, no texture made\n", kAtLine2},
       {0, 0, 0, 0}},
      {"pixel_many_too_many_values", "texture PixelTexture { image 2 1 3 1 2 3 4 5 6 7 }", false, true, {},
       false, {"too much data in PixelTexture: 7 pixel values for a 2 x 1 image, no texture made\n", kAtLine2},
       {0, 0, 0, 0}},
      {"pixel_default_image", "texture PixelTexture {}", false, true, {}, false, {kRefused, kAtLine2},
       {0, 0, 0, 0}},
      {"pixel_negative_width", "texture PixelTexture { image -1 1 1 0 }", false, true, {}, false,
       {kRefused, kAtLine2}, {0, 0, 0, 0}},
      {"pixel_depth_5", material + "texture PixelTexture { image 1 1 5 0 }", false, true,
       {"Material"}, false,
       {"createPixelTexture: unknown depth format.\n", "Unable to create pixel texture.\n", kAtLine2},
       {1, 0, 0, 0}},
      // A buffer of exactly 256 MiB is still made (its depth then refuses it); one byte more
      // is refused before anything is allocated.
      {"pixel_buffer_of_256_mib", "texture PixelTexture { image 1 1 268435456 0 }", false, true,
       {}, false,
       {"createPixelTexture: unknown depth format.\n", "Unable to create pixel texture.\n", kAtLine2},
       {0, 0, 0, 0}},
      {"pixel_buffer_above_256_mib", "texture PixelTexture { image 1 1 268435457 0 }", false,
       true, {}, false, {kRefused, kAtLine2}, {0, 0, 0, 0}},
      {"pixel_depth_claiming_2_gib", "texture PixelTexture { image 1 1 2147483647 0 }", false,
       true, {}, false, {kRefused, kAtLine2}, {0, 0, 0, 0}},
      {"pixel_count_wrapping_in_32_bits", wrapping_pixel_texture(), false, true, {}, false,
       {kRefused, kAtLine2}, {0, 0, 0, 0}},
      {"image_not_found", material + "texture ImageTexture { url \"nowhere.png\" }", false, true,
       {"Material"}, false, {"Texture: nowhere.png not found.\n"}, {1, 0, 0, 0}},
      {"image_message_names_first_url",
       "texture ImageTexture { url [ \"a-missing.png\" \"b-missing.jpg\" ] }", false, true, {},
       false, {"Texture: a-missing.png not found.\n"}, {0, 0, 0, 0}},
      {"image_empty_url", "texture ImageTexture { url [] }", false, true, {}, false,
       {"Texture:  not found.\n"}, {0, 0, 0, 0}},
      // A long url is named by its first 240 bytes.
      {"image_long_url", "texture ImageTexture { url \"" + repeated_text("dir/", 250) + "x.png\" }", false, true,
       {}, false, {"Texture: " + repeated_text("dir/", 60) + "... not found.\n"}, {0, 0, 0, 0}},
  };
  // clang-format on
}

class AppearanceStatelets : public testing::TestWithParam<AppearanceCase> {};

TEST_P(AppearanceStatelets, ListFlagMessagesAndCounters) {
  const AppearanceCase& c = GetParam();
  ParsedShape shape(c.appearance);
  ASSERT_NE(shape.appearance(), nullptr) << shape.error();
  sglLoadFile_wrl importer;
  Access::setColorMaterial(importer, c.color_material);
  Access::setAlphaTest(importer, c.alpha_test);
  Translation t = translate(importer, shape.appearance());

  EXPECT_EQ(describe(t.statelets), c.statelets);
  EXPECT_EQ(t.textured, c.textured);
  EXPECT_EQ(texts_of(t.log), c.messages);
  for (const LogMessage& m : t.log) EXPECT_EQ(m.level, 2);
  EXPECT_EQ(Access::counters(importer), c.counters);
  release(t.statelets);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppearanceStatelets, testing::ValuesIn(appearance_cases()),
                         [](const auto& test) { return test.param.name; });

TEST(MaterialValues, FixedAmbientSpecularShininessAndAlphaForBothSides) {
  ParsedShape shape(
      "material Material { diffuseColor 1 0 0 transparency 0.25 "
      "ambientIntensity 1 emissiveColor 0 1 0 shininess 0.1 specularColor 0 0 1 }");
  ASSERT_NE(shape.appearance(), nullptr) << shape.error();
  sglLoadFile_wrl importer;
  Translation t = translate(importer, shape.appearance());
  ASSERT_EQ(t.statelets.size(), 1u);
  const auto* m = dynamic_cast<const sglMaterial*>(t.statelets[0]);
  ASSERT_NE(m, nullptr);
  const sglVec3<float> red{1, 0, 0}, grey{0.2f, 0.2f, 0.2f}, white{1, 1, 1}, black{0, 0, 0};
  EXPECT_EQ(m->getFrontDiffuse(), red);
  EXPECT_EQ(m->getBackDiffuse(), red);
  EXPECT_EQ(m->getFrontAmbient(), grey);
  EXPECT_EQ(m->getBackAmbient(), grey);
  EXPECT_EQ(m->getFrontSpecular(), white);
  EXPECT_EQ(m->getBackSpecular(), white);
  EXPECT_EQ(m->getFrontEmission(), black);  // emissiveColor is not read
  EXPECT_EQ(m->getFrontShininess(), 64.0f);
  EXPECT_EQ(m->getBackShininess(), 64.0f);
  EXPECT_EQ(m->getFrontAlpha(), 0.75f);
  EXPECT_EQ(m->getBackAlpha(), 0.75f);
  EXPECT_EQ(m->getFrontColorMaterial(), 0);
  release(t.statelets);
}

TEST(MaterialValues, ColourMaterialModeSetsNothingElse) {
  ParsedShape shape("material Material { diffuseColor 1 0 0 transparency 0.25 }");
  ASSERT_NE(shape.appearance(), nullptr) << shape.error();
  sglLoadFile_wrl importer;
  Access::setColorMaterial(importer, true);
  Translation t = translate(importer, shape.appearance());
  ASSERT_EQ(t.statelets.size(), 1u);
  const auto* m = dynamic_cast<const sglMaterial*>(t.statelets[0]);
  ASSERT_NE(m, nullptr);
  const sglMaterial untouched;
  EXPECT_EQ(m->getFrontColorMaterial(), 0x1602);
  EXPECT_EQ(m->getBackColorMaterial(), 0x1602);
  EXPECT_EQ(m->getFrontDiffuse(), untouched.getFrontDiffuse());
  EXPECT_EQ(m->getFrontSpecular(), untouched.getFrontSpecular());
  EXPECT_EQ(m->getFrontShininess(), untouched.getFrontShininess());
  EXPECT_EQ(m->getFrontAlpha(), untouched.getFrontAlpha());
  release(t.statelets);
}

// ---------------------------------------------------------------------------------------------
// PixelTexture buffers and pictures

struct BufferCase {
  const char* name;
  std::vector<int32_t> image;
  std::vector<uint8_t> buffer;
};
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const BufferCase kBufferCases[] = {
    {"rgb_red_then_green", {2, 1, 3, 0xFF0000, 0x00FF00}, {0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00}},
    {"rgba_inverts_the_highest_byte", {1, 1, 4, 0x11223344}, {0xEE, 0x22, 0x33, 0x44}},
    {"rgba_all_bits_set", {1, 1, 4, -1}, {0x00, 0xFF, 0xFF, 0xFF}},
    {"grey_keeps_the_lowest_byte", {2, 1, 1, 0x1234, 0x56}, {0x56, 0x34}},
    {"grey_alpha_two_rows", {1, 2, 2, 0x0102, 0x0304}, {0x03, 0x04, 0x01, 0x02}},
    {"depth_5_writes_four_bytes", {1, 1, 5, 0x11223344}, {0xEE, 0x22, 0x33, 0x44, 0x00}},
};
// clang-format on

class PixelBuffer : public testing::TestWithParam<BufferCase> {};

TEST_P(PixelBuffer, HoldsThePixelsLastFirstByteByByte) {
  EXPECT_EQ(Access::fillPixelBuffer(GetParam().image), GetParam().buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelBuffer, testing::ValuesIn(kBufferCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct PictureCase {
  const char* name;
  std::vector<int32_t> image;
  int format;
  std::vector<uint8_t> picture;  // rows bottom first, as the file lists the pixels
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const PictureCase kPictureCases[] = {
    {"rgb_2x2",
     {2, 2, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456},
     0x1907,
     {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x12, 0x34, 0x56}},
    {"rgba_1x2", {1, 2, 4, 0x11223344, 0x55667788}, 0x1908,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    {"grey_3x1", {3, 1, 1, 1, 2, 3}, 0x1909, {1, 2, 3}},
    {"grey_alpha_1x1", {1, 1, 2, 0xABCD}, 0x190A, {0xAB, 0xCD}},
};
// clang-format on

class PixelPicture : public testing::TestWithParam<PictureCase> {};

// The texture gets the picture as VRML97 defines it, whatever order the buffer holds.
TEST_P(PixelPicture, TextureHoldsTheFilesPixelsInOrder) {
  const PictureCase& c = GetParam();
  std::vector<uint8_t> buffer = Access::fillPixelBuffer(c.image);
  const std::vector<uint8_t> before = buffer;
  sglLoadFile_wrl importer;
  std::unique_ptr<sglTexture2D> texture(
      Access::createPixelTexture(importer, uint32_t(c.image[0]), uint32_t(c.image[1]),
                                 uint32_t(c.image[2]), buffer.data(), true, true));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getInternalFormat(), c.format);
  EXPECT_EQ(texture->getWidth(), c.image[0]);
  EXPECT_EQ(texture->getHeight(), c.image[1]);
  EXPECT_EQ(texture->getImage(), c.picture);
  EXPECT_EQ(buffer, before);  // neither kept nor changed
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelPicture, testing::ValuesIn(kPictureCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct WrapCase {
  bool repeat_s, repeat_t;
  int wrap_s, wrap_t;
};

TEST(PixelTextureSettings, WrapFromRepeatFlagsFiltersMipmapsAndCompression) {
  const WrapCase cases[] = {
      {true, true, 0, 0}, {false, true, 1, 0}, {true, false, 0, 1}, {false, false, 1, 1}};
  uint8_t pixel[3] = {1, 2, 3};
  for (const WrapCase& c : cases) {
    for (const bool compress : {false, true}) {
      sglLoadFile_wrl importer;
      Access::setCompress(importer, compress);
      std::unique_ptr<sglTexture2D> t(
          Access::createPixelTexture(importer, 1, 1, 3, pixel, c.repeat_s, c.repeat_t));
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->getWrapModeS(), c.wrap_s);
      EXPECT_EQ(t->getWrapModeT(), c.wrap_t);
      EXPECT_EQ(t->getMinFilter(), 0x2703);
      EXPECT_EQ(t->getMagFilter(), 0x2601);
      EXPECT_TRUE(t->getAutoMipmapFlag());
      EXPECT_EQ(t->getCompressionLevel(), compress ? 3 : 0);
    }
  }
}

TEST(PixelTextureSettings, RefusedWithoutPixelsOrSizeAndForUnknownDepths) {
  uint8_t pixel[4] = {};
  sglLoadFile_wrl importer;
  LogCapture log;
  EXPECT_EQ(Access::createPixelTexture(importer, 1, 1, 3, nullptr, true, true), nullptr);
  EXPECT_EQ(Access::createPixelTexture(importer, 0, 1, 3, pixel, true, true), nullptr);
  EXPECT_EQ(Access::createPixelTexture(importer, 1, 0, 3, pixel, true, true), nullptr);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(Access::createPixelTexture(importer, 1, 1, 0, pixel, true, true), nullptr);
  EXPECT_EQ(Access::createPixelTexture(importer, 1, 1, 5, pixel, true, true), nullptr);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"createPixelTexture: unknown depth format.\n",
                                                   "createPixelTexture: unknown depth format.\n"}));
  EXPECT_EQ(Access::counters(importer), (Access::Counters{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Image files

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pel_appearance_XXXXXX").string();
    if (::mkdtemp(pattern.data())) m_path = fs::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  // A directory path as the importer keeps m_path: with its trailing '/'.
  std::string dir(const std::string& sub = "") const {
    return (sub.empty() ? m_path : m_path / sub).string() + "/";
  }

 private:
  fs::path m_path;
};

void write_text(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A 2 x 2 image, top row first as files hold it; every byte differs.
std::vector<uint8_t> two_by_two(int components) {
  std::vector<uint8_t> pixels(std::size_t(4 * components));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(16 + 13 * i);
  return pixels;
}

// The same image with its rows swapped: the host's textures hold rows bottom first.
std::vector<uint8_t> bottom_first(const std::vector<uint8_t>& top_first, int components) {
  const std::size_t row = 2 * std::size_t(components);
  std::vector<uint8_t> out(top_first.begin() + row, top_first.end());
  out.insert(out.end(), top_first.begin(), top_first.begin() + row);
  return out;
}

void write_image(const std::string& file, const std::vector<uint8_t>& pixels, int w, int h,
                 int components) {
  fs::create_directories(fs::path(file).parent_path());
  ASSERT_TRUE(sglImageLoader::writeImageData(file, pixels.data(), w, h, components, 100)) << file;
}

struct PngCase {
  int components;
  int format;
};

class ImageFiles : public TextureCacheTest {
 protected:
  TempDir m_dir;
};

TEST_F(ImageFiles, PngFormatFollowsTheImageAndRowsComeBottomFirst) {
  const PngCase cases[] = {{1, 0x1909}, {2, 0x190A}, {3, 0x1907}, {4, 0x1908}};
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.components);
    const std::string name = "image" + std::to_string(c.components) + ".png";
    write_image(m_dir.file(name), two_by_two(c.components), 2, 2, c.components);
    sglLoadFile_wrl importer;
    Access::setPath(importer, m_dir.dir());
    sglTexture2D* t = Access::createTexture(importer, name, true, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getInternalFormat(), c.format);
    EXPECT_EQ(t->getWidth(), 2);
    EXPECT_EQ(t->getHeight(), 2);
    EXPECT_EQ(t->getImage(), bottom_first(two_by_two(c.components), c.components));
    EXPECT_EQ(t->getWrapModeS(), 0);
    EXPECT_EQ(t->getWrapModeT(), 1);
    EXPECT_EQ(t->getMinFilter(), 0x2703);
    EXPECT_EQ(t->getMagFilter(), 0x2601);
    EXPECT_TRUE(t->getAutoMipmapFlag());
    EXPECT_EQ(t->getName(), m_dir.file(name));  // the file the texture came from
    const bool rgb = c.components == 3;
    EXPECT_EQ(Access::counters(importer), (Access::Counters{0, 1, rgb ? 4 : 0, rgb ? 0 : 4}));
  }
}

TEST_F(ImageFiles, JpegColourAndGreyImages) {
  const PngCase cases[] = {{1, 0x1909}, {3, 0x1907}};
  for (const PngCase& c : cases) {
    SCOPED_TRACE(c.components);
    const std::string name = "flat" + std::to_string(c.components) + ".jpg";
    // 8 x 8 of one colour: JPEG keeps a flat block nearly exactly.
    std::vector<uint8_t> pixels(std::size_t(64 * c.components));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(40 + 80 * (i % 3));
    if (c.components == 1) pixels.assign(64, 120);
    write_image(m_dir.file(name), pixels, 8, 8, c.components);
    sglLoadFile_wrl importer;
    sglTexture2D* t = Access::createTexture(importer, m_dir.file(name), true, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getInternalFormat(), c.format);
    EXPECT_EQ(t->getWidth(), 8);
    EXPECT_EQ(t->getHeight(), 8);
    ASSERT_EQ(t->getImage().size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
      ASSERT_NEAR(t->getImage()[i], pixels[i], 3) << "byte " << i;
  }
}

TEST_F(ImageFiles, RgbaImageTextureBringsTheAlphaTest) {
  write_image(m_dir.file("leaf.png"), two_by_two(4), 2, 2, 4);
  ParsedShape shape("material Material {} texture ImageTexture { url \"leaf.png\" repeatS FALSE }");
  ASSERT_NE(shape.appearance(), nullptr) << shape.error();
  sglLoadFile_wrl importer;
  Access::setPath(importer, m_dir.dir());
  Translation t = translate(importer, shape.appearance());
  EXPECT_EQ(describe(t.statelets), (std::vector<std::string>{"Material", "AlphaTest 0x204 0.5",
                                                             "Texture2D 0x1908", "TexEnv 0x2100"}));
  EXPECT_TRUE(t.textured);
  EXPECT_TRUE(t.log.empty());
  ASSERT_EQ(t.statelets.size(), 4u);
  EXPECT_EQ(dynamic_cast<sglTexture2D*>(t.statelets[2])->getWrapModeS(), 1);
  EXPECT_EQ(Access::counters(importer), (Access::Counters{1, 1, 0, 4}));
  release(t.statelets);
}

// The url values are tried in order; a file that is found but cannot be decoded says so, and
// the next value is tried. A file that was found is not also reported as not found.
TEST_F(ImageFiles, UrlValuesTriedInOrderAndUndecodableFilesNamed) {
  write_text(m_dir.file("broken.png"), "not an image at all");
  write_image(m_dir.file("good.png"), two_by_two(3), 2, 2, 3);
  const std::string broken =
      "Texture: " + m_dir.file("broken.png") + " could not be read (not a PNG or JPEG file).\n";
  struct Case {
    const char* urls;
    std::vector<std::string> statelets;
    std::vector<std::string> messages;
  };
  // clang-format off
  const Case cases[] = {
      {"\"missing.png\" \"good.png\"", {"Texture2D 0x1907", "TexEnv 0x2100"}, {}},
      {"\"broken.png\" \"good.png\"", {"Texture2D 0x1907", "TexEnv 0x2100"}, {broken}},
      {"\"broken.png\"", {}, {broken}},
      {"\"missing.png\" \"broken.png\"", {}, {broken}},
      {"\"broken.png\" \"broken.png\"", {}, {broken}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls);
    ParsedShape shape(std::string("texture ImageTexture { url [ ") + c.urls + " ] }");
    ASSERT_NE(shape.appearance(), nullptr) << shape.error();
    sglLoadFile_wrl importer;
    Access::setPath(importer, m_dir.dir());
    Translation t = translate(importer, shape.appearance());
    EXPECT_EQ(describe(t.statelets), c.statelets);
    EXPECT_EQ(t.textured, !c.statelets.empty());
    EXPECT_EQ(texts_of(t.log), c.messages);
    for (const LogMessage& m : t.log) EXPECT_EQ(m.level, 2);
    release(t.statelets);
  }
}

// A relative name is looked for through the host's search path first, then in the world's
// directory.
TEST_F(ImageFiles, SearchPathBeforeTheWorldsDirectory) {
  write_image(m_dir.file("world/wood.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("library/wood.png"), two_by_two(1), 2, 2, 1);
  sglLoadFile_wrl importer;
  Access::setPath(importer, m_dir.dir("world"));
  sglTexture2D* beside = Access::createTexture(importer, "wood.png", true, true);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(beside->getName(), m_dir.file("world/wood.png"));

  release_texture_cache();
  sglDataLoader::setDataSearchPath(m_dir.file("library"));
  sglTexture2D* searched = Access::createTexture(importer, "wood.png", true, true);
  ASSERT_NE(searched, nullptr);
  EXPECT_EQ(searched->getName(), m_dir.file("library/wood.png"));
  EXPECT_EQ(searched->getInternalFormat(), 0x1909);
}

// The cache is keyed by the file found: one file under two spellings is one texture, one name
// beside two worlds is two.
TEST_F(ImageFiles, CacheKeyedByTheResolvedFile) {
  write_image(m_dir.file("a/wood.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("b/wood.png"), two_by_two(3), 2, 2, 3);
  sglLoadFile_wrl world_a, world_b;
  Access::setPath(world_a, m_dir.dir("a"));
  Access::setPath(world_b, m_dir.dir("b"));
  sglTexture2D* a = Access::createTexture(world_a, "wood.png", true, true);
  sglTexture2D* b = Access::createTexture(world_b, "wood.png", true, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Access::createTexture(world_b, m_dir.file("a/../a/./wood.png"), true, true), a);
  EXPECT_EQ(Access::createTexture(world_b, "wood.png", true, true), b);
  EXPECT_EQ(sglLoadFile_wrl::s_tex_map.size(), 2u);
  // A texture found in the cache is not made again; each import counts each texture it uses
  // once, whichever import made it.
  EXPECT_EQ(Access::counters(world_a), (Access::Counters{0, 1, 4, 0}));
  EXPECT_EQ(Access::counters(world_b), (Access::Counters{0, 2, 8, 0}));
  EXPECT_EQ(a->getRefCount(), 1);  // the cache's own reference
}

// The cache's reference keeps a texture for later imports after the scene that first used it
// is gone; dropping the cache leaves the textures a scene still uses alive.
TEST_F(ImageFiles, CacheHoldsItsOwnReferences) {
  write_image(m_dir.file("kept.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("used.png"), two_by_two(4), 2, 2, 4);
  sglTexture2D* kept = nullptr;
  {
    sglLoadFile_wrl importer;
    auto scene = std::make_unique<sglGeode>();
    auto* cube = new sglCube(1, 1, 1);
    kept = Access::createTexture(importer, m_dir.file("kept.png"), true, true);
    ASSERT_NE(kept, nullptr);
    cube->setState(0, {kept}, static_cast<sglTexCoords*>(nullptr));
    scene->addGeometry(cube);
    EXPECT_EQ(kept->getRefCount(), 2);
  }
  EXPECT_EQ(kept->getRefCount(), 1);
  sglLoadFile_wrl later;
  EXPECT_EQ(Access::createTexture(later, m_dir.file("kept.png"), true, true), kept);

  auto scene = std::make_unique<sglGeode>();
  auto* cube = new sglCube(1, 1, 1);
  sglTexture2D* used = Access::createTexture(later, m_dir.file("used.png"), true, true);
  ASSERT_NE(used, nullptr);
  cube->setState(0, {used}, static_cast<sglTexCoords*>(nullptr));
  scene->addGeometry(cube);

  release_texture_cache();
  EXPECT_TRUE(sglLoadFile_wrl::s_tex_map.empty());
  EXPECT_EQ(used->getRefCount(), 1);  // the scene's; `kept`, used by nobody, is gone
  EXPECT_EQ(used->getInternalFormat(), 0x1908);
}

// ---------------------------------------------------------------------------------------------
// Whole imports

// A world copied from the fixtures into a folder of its own, beside the images it names.
class ImportedWorld {
 public:
  ImportedWorld(const TempDir& dir, const std::string& fixture, const std::string& as) {
    const fs::path target = dir.path() / as;
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::path(PEL_IMPORT_FIXTURES) / "appearance" / fixture, target);
    m_root.reset(loadModelWRL(target.string(), 0));
  }
  sglNode* scene() const { return m_root ? m_root->GetSglRoot() : nullptr; }

 private:
  std::unique_ptr<CPelDBRoot> m_root;
};

// The drawables of a scene in depth-first order.
void collect_drawables(const sglNode* node, std::vector<const sglDrawable*>& out) {
  if (const auto* geode = dynamic_cast<const sglGeode*>(node))
    for (unsigned int i = 0; i < geode->getNumGeometries(); ++i)
      out.push_back(geode->getGeometry(i));
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      collect_drawables(group->getChild(i), out);
}

std::vector<const sglDrawable*> drawables_of(const sglNode* scene) {
  std::vector<const sglDrawable*> out;
  collect_drawables(scene, out);
  return out;
}

const sglTexture2D* texture_of(const sglDrawable* d) {
  for (const sglStatelet* s : d->getState(0)->getStatelets())
    if (const auto* t = dynamic_cast<const sglTexture2D*>(s)) return t;
  return nullptr;
}

class ImportedTextures : public TextureCacheTest {
 protected:
  TempDir m_dir;
};

// Two Shapes naming one image file (after a url that is not found) share one texture; the face
// set carries its texture coordinates, the box none; the report counts one texture.
TEST_F(ImportedTextures, TwoShapesShareOneTextureFromBesideTheWorld) {
  write_image(m_dir.file("world/leaf.png"), two_by_two(4), 2, 2, 4);
  LogCapture log;
  ImportedWorld world(m_dir, "shared_texture.wrl", "world/shared_texture.wrl");
  ASSERT_NE(world.scene(), nullptr);
  const std::vector<const sglDrawable*> drawables = drawables_of(world.scene());
  ASSERT_EQ(drawables.size(), 2u);
  const sglTexture2D* texture = texture_of(drawables[0]);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture_of(drawables[1]), texture);
  EXPECT_EQ(texture->getName(), m_dir.file("world/leaf.png"));
  EXPECT_EQ(texture->getRefCount(), 3);  // two drawables and the cache
  for (const sglDrawable* d : drawables)
    EXPECT_EQ(describe(d->getState(0)->getStatelets()),
              (std::vector<std::string>{"Lighting", "Material", "AlphaTest 0x204 0.5",
                                        "Texture2D 0x1908", "TexEnv 0x2100"}));
  EXPECT_EQ(drawables[0]->getState(0)->getTexCoordList().size(), 1u);  // the face set
  EXPECT_TRUE(drawables[1]->getState(0)->getTexCoordList().empty());   // the box
  const std::vector<std::string> texts = log.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "   Num Textures   : 1\n"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "   Num Materials  : 2\n"), texts.end());
}

// The same world in two folders, each with its own leaf.png: two textures.
TEST_F(ImportedTextures, SameNameBesideTwoWorldsIsTwoTextures) {
  write_image(m_dir.file("a/leaf.png"), two_by_two(4), 2, 2, 4);
  write_image(m_dir.file("b/leaf.png"), two_by_two(3), 2, 2, 3);
  LogCapture log;
  ImportedWorld a(m_dir, "shared_texture.wrl", "a/world.wrl");
  ImportedWorld b(m_dir, "shared_texture.wrl", "b/world.wrl");
  ASSERT_NE(a.scene(), nullptr);
  ASSERT_NE(b.scene(), nullptr);
  const sglTexture2D* ta = texture_of(drawables_of(a.scene())[0]);
  const sglTexture2D* tb = texture_of(drawables_of(b.scene())[0]);
  ASSERT_NE(ta, nullptr);
  ASSERT_NE(tb, nullptr);
  EXPECT_NE(ta, tb);
  EXPECT_EQ(ta->getInternalFormat(), 0x1908);
  EXPECT_EQ(tb->getInternalFormat(), 0x1907);
}

// Without the image the Shapes keep their materials, the face set loses its texture
// coordinates, and each Shape reports the first url.
TEST_F(ImportedTextures, MissingImageLeavesNoTextureCoordinates) {
  LogCapture log;
  ImportedWorld world(m_dir, "shared_texture.wrl", "world/shared_texture.wrl");
  ASSERT_NE(world.scene(), nullptr);
  const std::vector<const sglDrawable*> drawables = drawables_of(world.scene());
  ASSERT_EQ(drawables.size(), 2u);
  for (const sglDrawable* d : drawables) {
    EXPECT_EQ(describe(d->getState(0)->getStatelets()),
              (std::vector<std::string>{"Lighting", "Material"}));
    EXPECT_TRUE(d->getState(0)->getTexCoordList().empty());
  }
  const std::vector<std::string> texts = log.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Texture: missing.jpg not found.\n"), 2);
}

// A PixelTexture world: the picture as VRML97 defines it reaches the texture.
TEST_F(ImportedTextures, PixelTexturePictureReachesTheTexture) {
  LogCapture log;
  ImportedWorld world(m_dir, "pixel_texture.wrl", "pixel_texture.wrl");
  ASSERT_NE(world.scene(), nullptr);
  const std::vector<const sglDrawable*> drawables = drawables_of(world.scene());
  ASSERT_EQ(drawables.size(), 1u);
  const sglTexture2D* t = texture_of(drawables[0]);
  ASSERT_NE(t, nullptr);
  // Bottom row red, green; top row blue, white (ISO/IEC 14772-1, 5.5: the first pixel is the
  // lower left one).
  EXPECT_EQ(t->getImage(),
            (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(t->getWrapModeS(), 1);
  EXPECT_EQ(t->getWrapModeT(), 0);
  EXPECT_EQ(drawables[0]->getState(0)->getTexCoordList().size(), 1u);
  EXPECT_TRUE(sglLoadFile_wrl::s_tex_map.empty());  // pixel textures are not cached
}

// A PixelTexture whose few bytes claim a 2 GiB buffer: refused before any allocation.
TEST_F(ImportedTextures, OversizedPixelTextureRefused) {
  LogCapture log;
  ImportedWorld world(m_dir, "pixel_texture_oversized.wrl", "pixel_texture_oversized.wrl");
  ASSERT_NE(world.scene(), nullptr);
  const std::vector<const sglDrawable*> drawables = drawables_of(world.scene());
  ASSERT_EQ(drawables.size(), 1u);
  EXPECT_EQ(texture_of(drawables[0]), nullptr);
  ASSERT_GE(log.texts().size(), 2u);
  EXPECT_EQ(log.texts()[0], kRefused);
  EXPECT_EQ(log.texts()[1], "\tat " + m_dir.file("pixel_texture_oversized.wrl") + ", line 5\n");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Texture files of whole worlds: where they are looked for, how urls are read, what is shared
// and what is said about files that cannot be read.

// The worlds of fixtures/import/textures copied into a folder of their own (as w/), beside the
// images each test makes.
class TextureFiles : public TextureCacheTest {
 protected:
  void SetUp() override {
    TextureCacheTest::SetUp();
    fs::copy(fs::path(PEL_IMPORT_FIXTURES) / "textures", m_dir.path() / "w",
             fs::copy_options::recursive);
  }
  std::string file(const std::string& name) const { return m_dir.file("w/" + name); }

  struct Run {
    std::unique_ptr<CPelDBRoot> root;
    std::vector<std::string> log;  // without the report
    std::vector<std::string> report;
    std::vector<const sglTexture2D*> textures;  // of each drawable, in scene order
  };
  static Run import(const std::string& world) {
    Run run;
    LogCapture log;
    run.root.reset(loadModelWRL(world, 0));
    run.log = messages_without_report(log.texts());
    for (const std::string& line : log.texts())
      if (std::find(run.log.begin(), run.log.end(), line) == run.log.end())
        run.report.push_back(line);
    if (run.root && run.root->GetSglRoot())
      for (const sglDrawable* d : drawables_of(run.root->GetSglRoot()))
        run.textures.push_back(texture_of(d));
    return run;
  }
  static std::vector<std::string> names(const Run& run) {
    std::vector<std::string> out;
    for (const sglTexture2D* t : run.textures) out.push_back(t ? t->getName() : "none");
    return out;
  }

  TempDir m_dir;
};

// A texture named in an inlined world is looked for beside the inlined file first, then beside
// the world being imported.
TEST_F(TextureFiles, InlinedWorldTakesTheImageBesideItselfFirst) {
  write_image(file("inlined/tex.png"), two_by_two(1), 2, 2, 1);
  write_image(file("inlined/sub/tex.png"), two_by_two(3), 2, 2, 3);
  write_image(file("inlined/shared.png"), two_by_two(4), 2, 2, 4);
  const Run run = import(file("inlined/main.wrl"));
  EXPECT_EQ(names(run),
            (std::vector<std::string>{file("inlined/tex.png"), file("inlined/sub/tex.png"),
                                      file("inlined/shared.png")}));
  EXPECT_EQ(run.log, std::vector<std::string>{});
}

// A same-named image in the working directory does not stand in for the one beside the world,
// whether the world is named by an absolute or a relative path.
TEST_F(TextureFiles, WorkingDirectoryDoesNotWin) {
  write_image(file("tex.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("cwd/tex.png"), two_by_two(1), 2, 2, 1);
  const fs::path before = fs::current_path();
  fs::current_path(m_dir.path() / "cwd");
  const Run absolute = import(file("beside_world.wrl"));
  release_texture_cache();
  const Run relative = import("../w/beside_world.wrl");
  fs::current_path(before);
  for (const Run* run : {&absolute, &relative}) {
    EXPECT_EQ(names(*run), std::vector<std::string>{file("tex.png")});
    EXPECT_EQ(run->log, std::vector<std::string>{});
  }
}

// The cache keeps one texture per image and wrap mode, and a second import of the same world
// reports and draws what the first did.
TEST_F(TextureFiles, CacheKeepsWrapModesAndReportsEveryImport) {
  write_image(file("tex.png"), two_by_two(3), 2, 2, 3);
  const Run first = import(file("repeat_flags.wrl"));
  const Run second = import(file("repeat_flags.wrl"));
  for (const Run* run : {&first, &second}) {
    ASSERT_EQ(run->textures.size(), 3u);
    EXPECT_EQ(run->textures[0]->getWrapModeS(), 0);
    EXPECT_EQ(run->textures[1]->getWrapModeS(), 1);
    EXPECT_EQ(run->textures[1], run->textures[2]);
    EXPECT_NE(run->textures[0], run->textures[1]);
    EXPECT_NE(std::find(run->report.begin(), run->report.end(), "   Num Textures   : 2\n"),
              run->report.end());
  }
  EXPECT_EQ(second.textures, first.textures);  // taken from the cache
  EXPECT_EQ(second.report, first.report);
}

// The cache's key holds both wrap modes: each pair of repeatS and repeatT is a texture of its
// own, and a pair met again is the texture made for it before.
TEST_F(TextureFiles, CacheKeyHoldsBothWrapModes) {
  write_image(file("tex.png"), two_by_two(3), 2, 2, 3);
  const Run run = import(file("repeat_both_flags.wrl"));
  ASSERT_EQ(run.textures.size(), 5u);
  const int repeat = 0, clamp = 1;
  const int modes[4][2] = {{repeat, repeat}, {repeat, clamp}, {clamp, repeat}, {clamp, clamp}};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(run.textures[i], nullptr) << i;
    EXPECT_EQ(run.textures[i]->getWrapModeS(), modes[i][0]) << i;
    EXPECT_EQ(run.textures[i]->getWrapModeT(), modes[i][1]) << i;
    for (int k = 0; k < i; ++k) EXPECT_NE(run.textures[i], run.textures[k]) << i << " " << k;
  }
  EXPECT_EQ(run.textures[4], run.textures[1]);
  EXPECT_NE(std::find(run.report.begin(), run.report.end(), "   Num Textures   : 4\n"),
            run.report.end());
}

// An unreadable file is one file whatever names and wrap modes reach it: reported once, under
// the name it was first met by.
TEST_F(TextureFiles, AnUnreadableFileUnderTwoNamesIsReportedOnce) {
  write_text(file("broken.png"), "not an image at all");
  fs::create_hard_link(file("broken.png"), file("alias.png"));
  const Run run = import(file("unreadable_two_names.wrl"));
  EXPECT_EQ(run.log, std::vector<std::string>{"Texture: " + file("broken.png") +
                                              " could not be read (not a PNG or JPEG file).\n"});
  EXPECT_EQ(run.textures, (std::vector<const sglTexture2D*>(3, nullptr)));
}

// "file:" and percent escapes are read as the parser kit reads an Inline's url; the message
// names the url as the world writes it.
TEST_F(TextureFiles, UrlsAreDecodedAsInlineUrlsAre) {
  write_image(file("small.png"), two_by_two(3), 2, 2, 3);
  write_image(file("sp ace.png"), two_by_two(1), 2, 2, 1);
  const Run run = import(file("decoded_urls.wrl"));
  EXPECT_EQ(names(run), (std::vector<std::string>{file("small.png"), file("sp ace.png"), "none"}));
  EXPECT_EQ(run.log, std::vector<std::string>{"Texture: file:missing%20one.png not found.\n"});
}

// An escaped NUL would cut the name where the system reads it: "small.png%00.jpg" must not
// open small.png, which is there. It names no file.
TEST_F(TextureFiles, AUrlHoldingAnEscapedNulNamesNoFile) {
  write_image(file("small.png"), two_by_two(3), 2, 2, 3);
  std::ofstream(file("nul.wrl"))
      << "#VRML V2.0 utf8\nShape { appearance Appearance { texture "
         "ImageTexture { url \"small.png%00.jpg\" } } geometry Box {} }\n";
  const Run run = import(file("nul.wrl"));
  EXPECT_EQ(names(run), std::vector<std::string>{"none"});
  EXPECT_EQ(run.log, std::vector<std::string>{"Texture: small.png%00.jpg not found.\n"});
}

// A confined import reads a texture only below its folders or the search path, links
// resolved; any other is said once to be outside the confined folder and never read.
TEST_F(TextureFiles, AConfinedImportReadsOnlyTexturesInside) {
  fs::create_directories(m_dir.file("lib"));
  write_image(file("in.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("out.png"), two_by_two(3), 2, 2, 3);
  write_image(m_dir.file("lib/shared.png"), two_by_two(1), 2, 2, 1);
  fs::create_symlink("../out.png", file("link_out.png"));
  std::string text = "#VRML V2.0 utf8\n";
  for (const char* url : {"in.png", "../out.png", "link_out.png", "shared.png", "../out.png"})
    text += std::string("Shape { appearance Appearance { texture ImageTexture { url \"") + url +
            "\" } } geometry Box {} }\n";
  std::ofstream(file("confined.wrl")) << text;
  sglDataLoader::setDataSearchPath(m_dir.file("lib"));
  sglModelLoader::SetIOConfinedFolders({m_dir.file("w")});
  const Run confined = import(file("confined.wrl"));
  sglModelLoader::SetIOConfinedFolders({});
  release_texture_cache();
  const Run free = import(file("confined.wrl"));
  EXPECT_EQ(names(confined), (std::vector<std::string>{file("in.png"), "none", "none",
                                                       m_dir.file("lib/shared.png"), "none"}));
  EXPECT_EQ(confined.log,
            (std::vector<std::string>{"Texture: ../out.png is outside the confined folder.\n",
                                      "Texture: link_out.png is outside the confined folder.\n"}));
  EXPECT_EQ(names(free)[1], m_dir.file("out.png"));
  EXPECT_EQ(free.log, std::vector<std::string>{});
}

// Confined, a texture outside is refused by its name before anything looks at it: the import
// says the same of a picture there, of a missing file, a FIFO and a folder, so that what it
// says tells nothing of what lies outside.
TEST_F(TextureFiles, AConfinedImportSaysTheSameOfWhateverLiesOutside) {
  fs::create_directories(m_dir.file("out/folder.png"));
  write_image(m_dir.file("out/picture.png"), two_by_two(3), 2, 2, 3);
  ASSERT_EQ(::mkfifo(m_dir.file("out/fifo.png").c_str(), 0600), 0);
  const std::string kinds[] = {"picture.png", "missing.png", "fifo.png", "folder.png"};
  std::string text = "#VRML V2.0 utf8\n";
  std::vector<std::string> said;
  for (const std::string& kind : kinds)
    for (const std::string& url : {"../out/" + kind, m_dir.file("out/" + kind)}) {
      text += "Shape { appearance Appearance { texture ImageTexture { url \"" + url +
              "\" } } geometry Box {} }\n";
      said.push_back("Texture: " + url + " is outside the confined folder.\n");
    }
  std::ofstream(file("outside.wrl")) << text;
  sglModelLoader::SetIOConfinedFolders({m_dir.file("w")});
  const Run confined = import(file("outside.wrl"));
  sglModelLoader::SetIOConfinedFolders({});
  EXPECT_EQ(confined.log, said);
  EXPECT_EQ(names(confined), std::vector<std::string>(said.size(), "none"));
}

// A candidate outside is passed over, not taken for the texture: one inside further down the
// look-up order is found. Here the search path's candidate for "../in.png" lies outside (and
// holds a picture), the one beside the world inside.
TEST_F(TextureFiles, AConfinedImportFindsTheCandidateInsideBehindOneOutside) {
  fs::create_directories(m_dir.file("lib"));
  fs::create_directories(file("sub"));
  write_image(m_dir.file("in.png"), two_by_two(1), 2, 2, 1);  // outside, first in the order
  write_image(file("in.png"), two_by_two(3), 2, 2, 3);
  std::ofstream(file("sub/world.wrl")) << "#VRML V2.0 utf8\nShape { appearance Appearance { "
                                          "texture ImageTexture { url \"../in.png\" } } "
                                          "geometry Box {} }\n";
  sglDataLoader::setDataSearchPath(m_dir.file("lib"));
  sglModelLoader::SetIOConfinedFolders({m_dir.file("w")});
  const Run confined = import(file("sub/world.wrl"));
  sglModelLoader::SetIOConfinedFolders({});
  EXPECT_EQ(names(confined), std::vector<std::string>{fs::canonical(file("in.png")).string()});
  EXPECT_EQ(confined.log, std::vector<std::string>{});
}

// Two names of one file are one texture, decoded once.
TEST_F(TextureFiles, HardLinkedImageIsOneTexture) {
  write_image(file("a.png"), two_by_two(3), 2, 2, 3);
  fs::create_hard_link(file("a.png"), file("b.png"));
  const Run run = import(file("hard_links.wrl"));
  ASSERT_EQ(run.textures.size(), 2u);
  ASSERT_NE(run.textures[0], nullptr);
  EXPECT_EQ(run.textures[1], run.textures[0]);
  EXPECT_NE(std::find(run.report.begin(), run.report.end(), "   Num Textures   : 1\n"),
            run.report.end());
}

// One message per file that is found but cannot be read, with the reason; never "not found"
// for it as well.
TEST_F(TextureFiles, EachUnreadableFileIsReportedOnce) {
  write_text(file("broken.png"), "not an image at all");
  fs::create_symlink(file("loop.png"), file("loop.png"));
  std::ofstream(file("forged.png"), std::ios::binary)
      << image_bytes::png_claiming(m_dir.file("scratch.png"), 8190, 8190);
  const Run run = import(file("unreadable.wrl"));
  EXPECT_EQ(run.log,
            (std::vector<std::string>{
                "Texture: " + file("broken.png") + " could not be read (not a PNG or JPEG file).\n",
                "Texture: " + file("loop.png") + " could not be read (symbolic link loop).\n",
                "Texture: " + file("forged.png") +
                    " could not be read (the file is too short for a 8190 x 8190 picture).\n"}));
  EXPECT_EQ(run.textures, (std::vector<const sglTexture2D*>(4, nullptr)));
}

// A PixelTexture node on several Shapes is decoded into one texture.
TEST_F(TextureFiles, PixelTextureNodeIsOneTexture) {
  const Run run = import(file("pixel_texture_use.wrl"));
  ASSERT_EQ(run.textures.size(), 2u);
  ASSERT_NE(run.textures[0], nullptr);
  EXPECT_EQ(run.textures[1], run.textures[0]);
  EXPECT_NE(std::find(run.report.begin(), run.report.end(), "   Num Textures   : 1\n"),
            run.report.end());
}

}  // namespace
