// The appearance writer: the Shape's opening and Material, the texture line, the Textures
// folder beside the output file (JPEG copied, anything else converted) and the repeat flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "loader_test_access.h"
#include "module_entry_points.h"

namespace {

using A = CPelVRMLLoader_test_access;
using export_test::capture;
using export_test::read_file;
namespace fs = std::filesystem;

// How an Appearance ends without a material: VRML97 draws such a Shape unlit.
constexpr const char* kNoMaterial = "\n}\n";

constexpr const char* kZeroMaterial =
    "\nmaterial Material {\ndiffuseColor 0.000000 0.000000 0.000000\n"
    "specularColor 0.000000 0.000000 0.000000\nshininess 0.000000\ntransparency 0.000000\n}\n}\n";

sglRef<sglIndexedTriangleSet> triangle(std::vector<sglStatelet*> statelets,
                                       bool with_state = true) {
  sglRef<sglIndexedTriangleSet> set(new sglIndexedTriangleSet);
  set->setCoordList(new sglVectorDataPtr<sglVec3<float>>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                    sglGeoSet::FLOAT, 3, 0, 0);
  set->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2}), 0, 0);
  set->setNumPrims(1);
  if (with_state) set->setState(0, statelets, nullptr);
  return set;
}

sglMaterial* material(float r, float g, float b, float alpha, float shininess = 0.0f) {
  auto* m = new sglMaterial;
  m->setDiffuse(sglMaterial::FRONT_AND_BACK, r, g, b);
  m->setSpecular(sglMaterial::FRONT, b, g, r);
  m->setShininess(sglMaterial::FRONT, shininess);
  m->setAlpha(sglMaterial::FRONT, alpha);
  return m;
}

std::string attributes(const CPelVRMLLoader& loader, CPelActor& actor, sglGeoSet* set) {
  return capture([&](FILE* f) { A::WriteAttributes(loader, f, &actor, set, "geode"); });
}

std::string attributes(CPelActor& actor, sglGeoSet* set) {
  return attributes(CPelVRMLLoader(), actor, set);
}

void set_texture_path(CPelActor& actor, const std::string& path) {
  actor.GetOrCreateProperties()->SetProperty("Texture.Map.Path", new CPelPropPath(path));
}

void give_texture(CPelActor& actor, sglTexture* texture) {
  actor.AddTexture(new CPelTexture(texture));
}

sglTexture2D* texture_2d(int wrap_s, int wrap_t) {
  auto* t = new sglTexture2D;
  t->setWrapMode(wrap_s, wrap_t);
  return t;
}

// Without a material statelet the Appearance has no material field, so that a browser draws
// the Shape unlit as the host does, rather than black.
TEST(WriteAttributes, WithoutMaterialTheAppearanceHasNone) {
  CPelActorMesh actor;
  auto set = triangle({new sglLighting(true)});
  EXPECT_EQ(attributes(actor, set.get()),
            std::string("Shape{\nappearance Appearance {") + kNoMaterial);
}

TEST(WriteAttributes, TheLastMaterialOfStateZeroWins) {
  CPelActorMesh actor;
  auto set = triangle({material(0.1f, 0.2f, 0.3f, 1.0f, 5.0f), nullptr, new sglCullMode,
                       material(0.5f, 0.25f, 1.0f, 0.25f, 32.0f), new sglTexEnv});
  EXPECT_EQ(attributes(actor, set.get()),
            "Shape{\nappearance Appearance {\nmaterial Material {\n"
            "diffuseColor 0.500000 0.250000 1.000000\nspecularColor 1.000000 0.250000 0.500000\n"
            "shininess 0.250000\ntransparency 0.750000\n}\n}\n");
}

// The host's shininess runs from 0 to 128, VRML97's from 0 to 1: divided by 128, kept in range.
TEST(WriteAttributes, ShininessIsScaledIntoTheVrmlRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // clang-format off
  const std::pair<float, const char*> cases[] = {
      {0.0f, "0.000000"}, {64.0f, "0.500000"}, {128.0f, "1.000000"}, {1.0f, "0.007812"},
      {200.0f, "1.000000"}, {-3.0f, "0.000000"}, {nan, "0.000000"}};
  for (const auto& [host, written] : cases) {
    CPelActorMesh actor;
    auto set = triangle({material(0, 0, 0, 1, host)});
    const std::string text = attributes(actor, set.get());
    EXPECT_NE(text.find(std::string("\nshininess ") + written + "\n"), std::string::npos)
        << host << ": " << text;
  }
  // clang-format on
}

// Every number in the file must be one that a VRML97 reader accepts.
TEST(WriteAttributes, NonFiniteMaterialValuesAreWrittenAsZero) {
  CPelActorMesh actor;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto set = triangle({material(nan, 0, 0, nan, std::numeric_limits<float>::infinity())});
  EXPECT_EQ(attributes(actor, set.get()),
            std::string("Shape{\nappearance Appearance {") + kZeroMaterial);
}

// A geoset without a state 0 still gets a complete Shape: an Appearance without material,
// then the geometry that closes it.
TEST(WriteAttributes, WithoutStateZeroTheShapeIsComplete) {
  CPelActorMesh actor;
  auto set = triangle({}, false);
  ASSERT_EQ(set->getState(0), nullptr);
  export_test::give_geode(&actor, {set.get()});
  EXPECT_EQ(export_test::shapes_of(&actor),
            std::string("Shape{\nappearance Appearance {") + kNoMaterial +
                "geometry IndexedFaceSet{\ncoord Coordinate{\npoint[\n0.000000 0.000000 0.000000,\n"
                "1.000000 0.000000 0.000000,\n0.000000 1.000000 0.000000]\n}\ncoordIndex[\n"
                "0 1 2 -1]}}\n");
}

TEST(WriteAttributes, WritesNothingWithoutFileActorOrGeoset) {
  CPelActorMesh actor;
  auto set = triangle({});
  const CPelVRMLLoader loader;
  EXPECT_EQ(capture([&](FILE* f) {
              A::WriteAttributes(loader, f, nullptr, set.get(), "");
              A::WriteAttributes(loader, f, &actor, nullptr, "");
            }),
            "");
  A::WriteAttributes(loader, nullptr, &actor, set.get(), "");  // must not crash
}

// No texture line without a usable path: no property set, an empty path, a property of
// another kind.
TEST(WriteAttributes, NoTextureLineWithoutAPath) {
  auto set = triangle({});
  const std::string untextured = std::string("Shape{\nappearance Appearance {") + kNoMaterial;
  CPelActorMesh no_properties, empty_path, other_kind;
  set_texture_path(empty_path, "");
  other_kind.GetOrCreateProperties()->SetProperty("Texture.Map.Path", new CPelProp<bool>(true));
  EXPECT_EQ(attributes(no_properties, set.get()), untextured);
  EXPECT_EQ(attributes(empty_path, set.get()), untextured);
  EXPECT_EQ(attributes(other_kind, set.get()), untextured);
}

// The texture URL of an actor: what follows "url [ " up to the end of the texture line.
std::string texture_line(const std::string& text) {
  const auto start = text.find("\ntexture ImageTexture { url [ ");
  if (start == std::string::npos) return "<none>";
  const auto end = text.find('\n', start + 1);
  return text.substr(start + 30, end - start - 30);
}

// Documents with texture files, written into a fresh folder under /tmp.
class TextureExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.path().empty());
    fs::create_directories(m_dir.path() / "out");
    fs::create_directories(m_dir.path() / "images");
    fs::create_directories(m_dir.path() / "other");
    m_loader.SetFileName(output());
  }
  std::string output() const { return m_dir.file("out/scene.wrl"); }
  fs::path textures() const { return m_dir.path() / "out" / "Textures"; }
  std::string image(const std::string& name) const { return m_dir.file("images/" + name); }

  // A 4 x 2 picture, red on the left and blue on the right, as the file named.
  static void write_picture(const std::string& path, int quality = 0) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        rgb.insert(rgb.end(), x < 2 ? std::initializer_list<std::uint8_t>{250, 0, 0}
                                    : std::initializer_list<std::uint8_t>{0, 0, 250});
    ASSERT_TRUE(sglImageLoader::writeImageData(path, rgb.data(), 4, 2, 3, quality)) << path;
  }

  std::string export_actor(CPelActor& actor) { return attributes(m_loader, actor, m_set.get()); }

  export_test::TempDir m_dir;
  CPelVRMLLoader m_loader;
  sglRef<sglIndexedTriangleSet> m_set = triangle({});
};

// A PNG is converted into a JPEG beside the output file, with its colours in place (the
// host image holds B, G, R; the JPEG writer takes R, G, B).
TEST_F(TextureExport, PngIsConvertedToJpegInTheTexturesFolder) {
  write_picture(image("wood.png"));
  CPelActorMesh actor;
  set_texture_path(actor, image("wood.png"));
  give_texture(actor, texture_2d(sglTexture2D::REPEAT, sglTexture2D::REPEAT));
  EXPECT_EQ(export_actor(actor),
            "Shape{\nappearance Appearance {\ntexture ImageTexture { url [ \"Textures/wood.jpg\"]"
            "repeatS TRUE repeatT TRUE }" +
                std::string(kNoMaterial));

  sglImage converted;
  ASSERT_TRUE(sglImageLoader::readImage((textures() / "wood.jpg").string(), converted));
  EXPECT_FALSE(fs::exists(textures() / "wood.png"));
  ASSERT_EQ(converted.width, 4);
  ASSERT_EQ(converted.height, 2);
  ASSERT_EQ(converted.components, 3);
  const std::uint8_t* left = &converted.pixels[0];
  const std::uint8_t* right = &converted.pixels[3 * 3];
  EXPECT_GT(left[0], 200);  // red stays red
  EXPECT_LT(left[2], 60);
  EXPECT_GT(right[2], 200);  // blue stays blue
  EXPECT_LT(right[0], 60);
}

// Only the exact extension "jpg" is copied: "JPG" is converted, under the name wood.jpg.
TEST_F(TextureExport, UpperCaseJpgIsConvertedUnderALowerCaseName) {
  write_picture(image("wood.JPG"), 40);
  CPelActorMesh actor;
  set_texture_path(actor, image("wood.JPG"));
  EXPECT_EQ(texture_line(export_actor(actor)),
            "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }");
  ASSERT_TRUE(fs::exists(textures() / "wood.jpg"));
  EXPECT_FALSE(fs::exists(textures() / "wood.JPG"));
  EXPECT_NE(read_file(textures() / "wood.jpg"), read_file(image("wood.JPG")));  // re-encoded
  sglImage converted;
  EXPECT_TRUE(sglImageLoader::readImage((textures() / "wood.jpg").string(), converted));
}

// One name, one content: images that share a base name keep their own files, an image seen
// again (the same bytes under another path too) keeps its name, and an older file of another
// world is left as it was. A second export into the same folder finds every file in place.
TEST_F(TextureExport, ImagesOfOneNameGetFilesOfTheirOwn) {
  fs::create_directories(m_dir.path() / "a");
  fs::create_directories(m_dir.path() / "b");
  fs::create_directories(m_dir.path() / "c");
  fs::create_directories(m_dir.path() / "d");
  write_picture(m_dir.file("a/wood.jpg"), 40);
  write_picture(m_dir.file("b/wood.jpg"), 95);
  fs::copy_file(m_dir.file("a/wood.jpg"), m_dir.file("d/wood.jpg"));
  write_picture(m_dir.file("c/wood.png"));
  fs::create_directories(textures());
  { std::ofstream(textures() / "wood.jpg") << "another world's wood"; }

  struct Case {
    const char* source;
    const char* url;
  };
  const Case cases[] = {{"a/wood.jpg", "Textures/wood_2.jpg"},
                        {"b/wood.jpg", "Textures/wood_3.jpg"},
                        {"d/wood.jpg", "Textures/wood_2.jpg"},
                        {"c/wood.png", "Textures/wood_4.jpg"},
                        {"a/wood.jpg", "Textures/wood_2.jpg"}};
  for (int round = 0; round < 2; ++round) {
    CPelVRMLLoader loader;  // a fresh export each round
    loader.SetFileName(output());
    for (const Case& c : cases) {
      CPelActorMesh actor;
      set_texture_path(actor, m_dir.file(c.source));
      EXPECT_EQ(texture_line(attributes(loader, actor, m_set.get())),
                std::string("\"").append(c.url).append("\"]repeatS FALSE repeatT FALSE }"))
          << c.source << ", round " << round;
    }
    EXPECT_EQ(loader.GetWriteError(), 0);
  }
  EXPECT_EQ(read_file(textures() / "wood.jpg"), "another world's wood");
  EXPECT_EQ(read_file(textures() / "wood_2.jpg"), read_file(m_dir.file("a/wood.jpg")));
  EXPECT_EQ(read_file(textures() / "wood_3.jpg"), read_file(m_dir.file("b/wood.jpg")));
  sglImage converted;
  EXPECT_TRUE(sglImageLoader::readImage((textures() / "wood_4.jpg").string(), converted));
  EXPECT_EQ(std::distance(fs::directory_iterator(textures()), fs::directory_iterator()), 4);
}

// An image is read and converted once per export, however many actors show it: once it is
// placed, its source is not looked at again.
TEST_F(TextureExport, EachImageIsConvertedOncePerExport) {
  write_picture(image("wood.png"));
  CPelActorMesh first, second;
  set_texture_path(first, image("wood.png"));
  set_texture_path(second, image("wood.png"));
  const std::string first_line = texture_line(export_actor(first));
  ASSERT_EQ(first_line, "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }");
  fs::remove(image("wood.png"));
  EXPECT_EQ(texture_line(export_actor(second)), first_line);
}

// An image that cannot be read has no file to name: the Shape is written without a texture,
// with a warning, and the export itself goes on as a success.
TEST_F(TextureExport, UnreadableImageGivesNoUrl) {
  export_test::LogCapture log;
  CPelActorMesh actor;
  set_texture_path(actor, image("missing.png"));
  EXPECT_EQ(texture_line(export_actor(actor)), "<none>");
  EXPECT_FALSE(fs::exists(textures() / "missing.jpg"));
  EXPECT_EQ(m_loader.GetWriteError(), 0);
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "CPelVRMLLoader: Warning: texture image " + image("missing.png") +
                                " could not be read; its Shapes are written without it\n");
}

// A texture made from pixels (a PixelTexture) has no file: its pixels are written as a JPEG,
// top row first (the texture keeps its rows bottom first), once however often it is shown.
TEST_F(TextureExport, PixelsOfATextureWithoutFileAreWritten) {
  auto* texture = texture_2d(sglTexture2D::CLAMP, sglTexture2D::CLAMP);
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)  // bottom half red, top half blue; alpha is dropped
      rgba.insert(rgba.end(), y < 4 ? std::initializer_list<std::uint8_t>{250, 0, 0, 10}
                                    : std::initializer_list<std::uint8_t>{0, 0, 250, 200});
  ASSERT_TRUE(texture->setImage(8, 8, 0x1908, rgba));
  CPelActorMesh first, second;
  give_texture(first, texture);
  give_texture(second, texture);
  EXPECT_EQ(texture_line(export_actor(first)),
            "\"Textures/pixel_texture.jpg\"]repeatS FALSE repeatT FALSE }");
  EXPECT_EQ(texture_line(export_actor(second)),
            "\"Textures/pixel_texture.jpg\"]repeatS FALSE repeatT FALSE }");
  sglImage written;
  ASSERT_TRUE(sglImageLoader::readImage((textures() / "pixel_texture.jpg").string(), written));
  ASSERT_EQ(written.width, 8);
  ASSERT_EQ(written.components, 3);
  EXPECT_GT(written.pixels[2], 200);                // top left: blue
  EXPECT_GT(written.pixels[(7 * 8 + 7) * 3], 200);  // bottom right: red
  EXPECT_EQ(std::distance(fs::directory_iterator(textures()), fs::directory_iterator()), 1);
}

// An image wider than JPEG allows is written scaled to fit, in its proportions, with a
// warning; the URL names that file.
TEST_F(TextureExport, ImageTooLargeForJpegIsWrittenScaledToFit) {
  export_test::LogCapture log;
  const int width = sglImageLoader::kMaxJpegSide + 500;
  auto* texture = new sglTexture2D;
  ASSERT_TRUE(texture->setImage(width, 2, 0x1907,
                                std::vector<std::uint8_t>(std::size_t(width) * 2 * 3, 128)));
  CPelActorMesh actor;
  give_texture(actor, texture);
  EXPECT_EQ(texture_line(export_actor(actor)),
            "\"Textures/pixel_texture.jpg\"]repeatS TRUE repeatT TRUE }");
  sglImage written;
  ASSERT_TRUE(sglImageLoader::readImage((textures() / "pixel_texture.jpg").string(), written));
  EXPECT_EQ(written.width, sglImageLoader::kMaxJpegSide);
  EXPECT_EQ(written.height, 2);
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "CPelVRMLLoader: Warning: texture image (pixels) is " +
                                std::to_string(width) +
                                " x 2 pixels, more than JPEG holds; written scaled to 65500 x 2\n");
  EXPECT_EQ(m_loader.GetWriteError(), 0);
}

// Inside a VRML97 string the double quote and the backslash are escaped; a percent sign is
// written as it is.
TEST_F(TextureExport, UrlEscapesQuoteAndBackslashAndKeepsPercent) {
  const std::string name = "50% \"oak\\pine\".jpg";
  write_picture(image(name));
  CPelActorMesh actor;
  set_texture_path(actor, image(name));
  EXPECT_EQ(texture_line(export_actor(actor)),
            "\"Textures/50% \\\"oak\\\\pine\\\".jpg\"]repeatS FALSE repeatT FALSE }");
  EXPECT_TRUE(fs::exists(textures() / name));
}

// Through the entry point: the Textures folder lies beside the file the host names, and the
// Shape in the file carries the URL.
TEST_F(TextureExport, WholeExportPutsTheTextureBesideTheOutputFile) {
  write_picture(image("wood.png"));
  CPelVantor vantor;
  auto* root = new CPelAssyRoot;
  vantor.GetSceneManager()->SetAssyRoot(root);
  auto* actor = new CPelActorMesh;
  set_texture_path(*actor, image("wood.png"));
  export_test::give_geode(actor, {triangle({}).get()});
  root->AddChild(actor);
  writeModelWRL(output(), &vantor);
  EXPECT_NE(
      read_file(output()).find("Shape{\nappearance Appearance {\ntexture ImageTexture { url [ "
                               "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }\n}\n"),
      std::string::npos)
      << read_file(output());
  sglImage converted;
  EXPECT_TRUE(sglImageLoader::readImage((textures() / "wood.jpg").string(), converted));
}

struct RepeatCase {
  const char* what;
  sglTexture* (*make)();
  const char* flags;
};

// Both repeat fields follow the S wrap of the actor's first texture, when it is a 2D texture.
TEST_F(TextureExport, RepeatFlagsFollowTheSWrapOfTheFirst2DTexture) {
  write_picture(image("wood.jpg"));
  // clang-format off
  const RepeatCase cases[] = {
      {"S repeat, T clamp", [] { return static_cast<sglTexture*>(texture_2d(0, 1)); }, "TRUE"},
      {"S clamp, T repeat", [] { return static_cast<sglTexture*>(texture_2d(1, 0)); }, "FALSE"},
      {"not a 2D texture", [] { return new sglTexture; }, "FALSE"},
      {"no texture at all", nullptr, "FALSE"},
  };
  // clang-format on
  for (const RepeatCase& c : cases) {
    CPelActorMesh actor;
    set_texture_path(actor, image("wood.jpg"));
    if (c.make) give_texture(actor, c.make());
    EXPECT_EQ(texture_line(export_actor(actor)), std::string("\"Textures/wood.jpg\"]repeatS ") +
                                                     c.flags + " repeatT " + c.flags + " }")
        << c.what;
    EXPECT_EQ(A::HasTextureRepeated(m_loader, &actor), std::string(c.flags) == "TRUE") << c.what;
  }
  EXPECT_FALSE(A::HasTextureRepeated(m_loader, nullptr));
}

// Whole Appearances are shared when their text is one: the texture's URL decides, not the
// host object behind it.
TEST_F(TextureExport, AppearancesOfOneTextureFileAreWrittenOnce) {
  fs::create_directories(m_dir.path() / "a");
  fs::create_directories(m_dir.path() / "b");
  fs::create_directories(m_dir.path() / "c");
  write_picture(m_dir.file("a/wood.jpg"), 40);
  write_picture(m_dir.file("b/wood.jpg"), 95);
  fs::copy_file(m_dir.file("a/wood.jpg"), m_dir.file("c/wood.jpg"));
  const auto pixels = [](std::uint8_t red) {
    auto* texture = texture_2d(sglTexture2D::CLAMP, sglTexture2D::CLAMP);
    texture->setImage(2, 2, 0x1907, std::vector<std::uint8_t>(12, red));
    return texture;
  };
  using Give = std::function<void(CPelActorMesh&)>;
  const auto path = [&](const char* file, int wrap = sglTexture2D::CLAMP) -> Give {
    return [&, file, wrap](CPelActorMesh& a) {
      set_texture_path(a, m_dir.file(file));
      give_texture(a, texture_2d(wrap, wrap));
    };
  };
  struct Case {
    const char* what;
    Give first, second;
    bool shared;
  };
  // clang-format off
  const Case cases[] = {
      {"one file", path("a/wood.jpg"), path("a/wood.jpg"), true},
      {"two files of one name and the same bytes", path("a/wood.jpg"), path("c/wood.jpg"), true},
      {"two files of one name", path("a/wood.jpg"), path("b/wood.jpg"), false},
      {"one file, repeated once", path("a/wood.jpg"), path("a/wood.jpg", sglTexture2D::REPEAT), false},
      {"two textures of the same pixels", [&](CPelActorMesh& a) { give_texture(a, pixels(200)); },
       [&](CPelActorMesh& a) { give_texture(a, pixels(200)); }, true},
      {"two textures of other pixels", [&](CPelActorMesh& a) { give_texture(a, pixels(200)); },
       [&](CPelActorMesh& a) { give_texture(a, pixels(20)); }, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPelVRMLLoader loader;
    loader.SetFileName(output());
    CPelAssyRoot root;
    for (const Give& give : {c.first, c.second}) {
      auto* actor = new CPelActorMesh;
      give(*actor);
      export_test::give_geode(actor, {triangle({material(0.5f, 0.5f, 0.5f, 1.0f)}).get()});
      root.AddChild(actor);
    }
    const std::string text = capture([&](FILE* f) { A::WriteSceneGraph(loader, f, &root); });
    EXPECT_EQ(text.find("appearance USE Appearance-1\n") != std::string::npos, c.shared) << text;
    EXPECT_EQ(text.find("ImageTexture") == text.rfind("ImageTexture"), c.shared) << text;
  }
}

}  // namespace
