// The appearance writer: the Shape's opening and Material, the texture line, the Textures
// folder beside the output file (JPEG copied, anything else converted) and the repeat flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "loader_test_access.h"

extern "C" void writeModelWRL(const std::string&, CPelVantor*);

namespace {

using A = CPelVRMLLoader_test_access;
using export_test::capture;
using export_test::read_file;
namespace fs = std::filesystem;

constexpr const char* kZeroMaterial =
    "\nmaterial Material {\ndiffuseColor 0.000000 0.000000 0.000000\n"
    "specularColor 0.000000 0.000000 0.000000\nshininess 0.000000\ntransparency 0.000000\n}\n}\n";

sglRef<sglIndexedTriangleSet> triangle(std::vector<sglStatelet*> statelets, bool with_state = true) {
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

void give_texture(CPelActor& actor, sglTexture* texture) { actor.AddTexture(new CPelTexture(texture)); }

sglTexture2D* texture_2d(int wrap_s, int wrap_t) {
  auto* t = new sglTexture2D;
  t->setWrapMode(wrap_s, wrap_t);
  return t;
}

TEST(WriteAttributes, WithoutMaterialEverythingIsZero) {
  CPelActorMesh actor;
  auto set = triangle({new sglLighting(true)});
  EXPECT_EQ(attributes(actor, set.get()), std::string("Shape{\nappearance Appearance {") + kZeroMaterial);
}

TEST(WriteAttributes, TheLastMaterialOfStateZeroWins) {
  CPelActorMesh actor;
  auto set = triangle({material(0.1f, 0.2f, 0.3f, 1.0f, 5.0f), nullptr, new sglCullMode,
                       material(0.5f, 0.25f, 1.0f, 0.25f, 0.125f), new sglTexEnv});
  EXPECT_EQ(attributes(actor, set.get()),
            "Shape{\nappearance Appearance {\nmaterial Material {\n"
            "diffuseColor 0.500000 0.250000 1.000000\nspecularColor 1.000000 0.250000 0.500000\n"
            "shininess 0.125000\ntransparency 0.750000\n}\n}\n");
}

// Every number in the file must be one that a VRML97 reader accepts.
TEST(WriteAttributes, NonFiniteMaterialValuesAreWrittenAsZero) {
  CPelActorMesh actor;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto set = triangle({material(nan, 0, 0, nan, std::numeric_limits<float>::infinity())});
  EXPECT_EQ(attributes(actor, set.get()), std::string("Shape{\nappearance Appearance {") + kZeroMaterial);
}

// A geoset without a state 0 still gets a complete Shape: the all-zero material, then the
// geometry that closes it.
TEST(WriteAttributes, WithoutStateZeroTheShapeIsCompleteWithTheZeroMaterial) {
  CPelActorMesh actor;
  auto set = triangle({}, false);
  ASSERT_EQ(set->getState(0), nullptr);
  export_test::give_geode(&actor, {set.get()});
  EXPECT_EQ(export_test::shapes_of(&actor),
            std::string("Shape{\nappearance Appearance {") + kZeroMaterial +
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
  const std::string untextured = std::string("Shape{\nappearance Appearance {") + kZeroMaterial;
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
  const auto end = text.find("\nmaterial", start);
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
            "repeatS TRUE repeatT TRUE }" + std::string(kZeroMaterial));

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

// A JPEG is copied unchanged, once: a later texture of the same name leaves it alone.
TEST_F(TextureExport, JpegIsCopiedOnceAndKept) {
  write_picture(image("wood.jpg"), 40);
  write_picture(m_dir.file("other/wood.jpg"), 95);
  CPelActorMesh first, second;
  set_texture_path(first, image("wood.jpg"));
  set_texture_path(second, m_dir.file("other/wood.jpg"));
  const std::string first_text = export_actor(first);
  EXPECT_EQ(texture_line(first_text), "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }");
  EXPECT_EQ(read_file(textures() / "wood.jpg"), read_file(image("wood.jpg")));

  EXPECT_EQ(texture_line(export_actor(second)), texture_line(first_text));
  EXPECT_EQ(read_file(textures() / "wood.jpg"), read_file(image("wood.jpg")));
}

// Only the exact extension "jpg" is copied: "JPG" is converted, under the name wood.jpg.
TEST_F(TextureExport, UpperCaseJpgIsConvertedUnderALowerCaseName) {
  write_picture(image("wood.JPG"), 40);
  CPelActorMesh actor;
  set_texture_path(actor, image("wood.JPG"));
  EXPECT_EQ(texture_line(export_actor(actor)), "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }");
  ASSERT_TRUE(fs::exists(textures() / "wood.jpg"));
  EXPECT_FALSE(fs::exists(textures() / "wood.JPG"));
  EXPECT_NE(read_file(textures() / "wood.jpg"), read_file(image("wood.JPG")));  // re-encoded
  sglImage converted;
  EXPECT_TRUE(sglImageLoader::readImage((textures() / "wood.jpg").string(), converted));
}

// A converted image replaces the file of that name at every export.
TEST_F(TextureExport, ConvertedImageIsRewrittenEachTime) {
  write_picture(image("wood.png"));
  fs::create_directories(textures());
  { std::FILE* f = std::fopen((textures() / "wood.jpg").c_str(), "w"); std::fputs("old", f); std::fclose(f); }
  CPelActorMesh actor;
  set_texture_path(actor, image("wood.png"));
  export_actor(actor);
  sglImage converted;
  EXPECT_TRUE(sglImageLoader::readImage((textures() / "wood.jpg").string(), converted));
}

// An image that cannot be read: the export goes on and the text still names the URL.
TEST_F(TextureExport, MissingImageStillGivesTheUrl) {
  CPelActorMesh actor;
  set_texture_path(actor, image("missing.png"));
  EXPECT_EQ(texture_line(export_actor(actor)), "\"Textures/missing.jpg\"]repeatS FALSE repeatT FALSE }");
  EXPECT_TRUE(fs::is_directory(textures()));
  EXPECT_FALSE(fs::exists(textures() / "missing.jpg"));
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
  EXPECT_NE(read_file(output()).find("Shape{\nappearance Appearance {\ntexture ImageTexture { url [ "
                                     "\"Textures/wood.jpg\"]repeatS FALSE repeatT FALSE }\nmaterial"),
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
  const RepeatCase cases[] = {
      {"S repeat, T clamp", [] { return static_cast<sglTexture*>(texture_2d(0, 1)); }, "TRUE"},
      {"S clamp, T repeat", [] { return static_cast<sglTexture*>(texture_2d(1, 0)); }, "FALSE"},
      {"not a 2D texture", [] { return new sglTexture; }, "FALSE"},
      {"no texture at all", nullptr, "FALSE"},
  };
  for (const RepeatCase& c : cases) {
    CPelActorMesh actor;
    set_texture_path(actor, image("wood.jpg"));
    if (c.make) give_texture(actor, c.make());
    EXPECT_EQ(texture_line(export_actor(actor)),
              std::string("\"Textures/wood.jpg\"]repeatS ") + c.flags + " repeatT " + c.flags + " }")
        << c.what;
    EXPECT_EQ(A::HasTextureRepeated(m_loader, &actor), std::string(c.flags) == "TRUE") << c.what;
  }
  EXPECT_FALSE(A::HasTextureRepeated(m_loader, nullptr));
}

}  // namespace
