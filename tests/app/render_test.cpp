// The host stand-in's software renderer, on hand-made scenes seen by a fixed camera:
// eye at (0, -5, 0) looking along +y with +z up and a 90 degree field of view, so that the
// plane y = 0 shows from x, z = -5 to 5 (a square picture maps x to columns, z to rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "geoset_triangles.h"
#include "host_scene_builders.h"
#include "scene_render.h"

namespace {

using namespace test_scenes;

constexpr int kSize = 100;

pelrender::RenderSettings fixed_view(int supersampling) {
  pelrender::RenderSettings s;
  s.width = kSize;
  s.height = kSize;
  s.supersampling = supersampling;
  s.background_top = s.background_bottom = {0, 0, 0};
  s.camera.eye = {0.0f, -5.0f, 0.0f};
  s.camera.target = {0.0f, 0.0f, 0.0f};
  s.camera.up = {0.0f, 0.0f, 1.0f};
  s.camera.fov_y = 3.14159265358979 / 2.0;
  s.camera.near_distance = 0.1f;
  return s;
}

pelrender::Image draw(const sglNode* root, int supersampling = 1) {
  pelrender::Image image;
  std::string error;
  EXPECT_TRUE(pelrender::render_scene(root, fixed_view(supersampling), image, &error)) << error;
  return image;
}

// The square from (-h, -h) to (h, h) in the plane y = 0 as a fan of `slivers` long thin
// triangles from its corner (-h, -h) to points along its two far sides.
sglDrawable* sliver_fan(float h, int slivers, std::initializer_list<sglStatelet*> statelets) {
  std::vector<V3> points{{-h, 0.0f, -h}};
  const int per_side = slivers / 2;
  for (int i = 0; i <= slivers; ++i) {
    const float f = 2.0f * h * float(i) / float(per_side);
    points.push_back(i <= per_side ? V3{h, 0.0f, -h + f} : V3{3.0f * h - f, 0.0f, h});
  }
  std::vector<unsigned int> indices;
  for (unsigned int i = 1; i <= unsigned(slivers); ++i)
    indices.insert(indices.end(), {0, i, i + 1});
  return triangles(points, indices, statelets);
}

struct Pixel {
  int r, g, b;
};

// The pixel showing the point (x, 0, z) of the plane y = 0.
Pixel at(const pelrender::Image& im, float x, float z) {
  const int col = std::clamp(int((x / 5.0f + 1.0f) * 0.5f * im.width), 0, im.width - 1);
  const int row = std::clamp(int((1.0f - z / 5.0f) * 0.5f * im.height), 0, im.height - 1);
  const std::uint8_t* p = &im.rgb[(std::size_t(row) * im.width + col) * 3];
  return {p[0], p[1], p[2]};
}

// Drawn without lighting, so that colours come out exactly as given.
sglLighting* unlit() { return new sglLighting(false); }

TEST(Render, NearerSurfaceHidesFartherOneWhateverTheDrawingOrder) {
  for (bool near_first : {true, false}) {
    sglDrawable* near = quad(-2, -2, 2, 2, 0.0f, {unlit(), material(1, 0, 0)});
    sglDrawable* far = quad(-4, -4, 4, 4, 2.0f, {unlit(), material(0, 0, 1)});
    sglRef<sglNode> root(near_first ? geode({near, far}) : geode({far, near}));
    const pelrender::Image im = draw(root.get());
    EXPECT_EQ(at(im, 0, 0).r, 255) << near_first;
    EXPECT_EQ(at(im, 0, 0).b, 0) << near_first;
    // Beyond the near square the far one shows (seen smaller, it still reaches x = 2.7).
    EXPECT_EQ(at(im, 2.5f, 0).b, 255) << near_first;
  }
}

TEST(Render, CullModeAndFrontFaceDecideWhichSideIsDropped) {
  struct Case {
    int cull;
    bool clockwise_front;
    bool shown;  // the square is counter-clockwise seen from the camera
    // clang-format off
  } cases[] = {
      {sglCullMode::CULL_NONE, false, true},  {sglCullMode::CULL_BACK, false, true},
      {sglCullMode::CULL_FRONT, false, false}, {sglCullMode::CULL_BACK, true, false},
      {sglCullMode::CULL_FRONT, true, true},  {sglCullMode::CULL_FRONT_AND_BACK, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    sglRef<sglNode> root(geode({quad(-2, -2, 2, 2, 0.0f,
                                     {unlit(), material(1, 1, 1), new sglCullMode(c.cull),
                                      new sglFrontFace(c.clockwise_front ? 0x900 : 0x901)})}));
    EXPECT_EQ(at(draw(root.get()), 0, 0).r, c.shown ? 255 : 0)
        << c.cull << " " << c.clockwise_front;
  }
}

TEST(Render, MirroringTransformKeepsTheAuthoredFrontFace) {
  // Seen through a mirror in x the square turns clockwise on screen, yet its front stays front.
  auto* mirror = group<sglTransform<float>>(
      {geode({quad(-2, -2, 2, 2, 0.0f,
                   {unlit(), material(1, 1, 1), new sglCullMode(sglCullMode::CULL_BACK)})})});
  sglMat4<float> m;
  m[0] = -1.0f;
  mirror->setMatrix(m);
  sglRef<sglNode> root(mirror);
  EXPECT_EQ(at(draw(root.get()), 0, 0).r, 255);
}

TEST(Render, VertexColoursAreInterpolatedAcrossTheTriangle) {
  auto* set = triangles({{-4, 0, -4}, {4, 0, -4}, {0, 0, 4}}, {0, 1, 2}, {unlit()});
  std::vector<sglVec4<float>> colors{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  set->setColorList(sglGeoSet::PER_VERTEX, new sglVectorDataPtr<sglVec4<float>>(colors),
                    sglGeoSet::FLOAT, 4, 0, 0);
  set->setColorIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2}), 0, 0);
  sglRef<sglNode> root(geode({set}));
  const pelrender::Image im = draw(root.get());
  const Pixel left = at(im, -3.5f, -3.8f), right = at(im, 3.5f, -3.8f), top = at(im, 0, 3.5f);
  EXPECT_GT(left.r, 200);
  EXPECT_LT(left.g + left.b, 60);
  EXPECT_GT(right.g, 200);
  EXPECT_LT(right.r + right.b, 60);
  EXPECT_GT(top.b, 200);
  EXPECT_LT(top.r + top.g, 60);
}

TEST(Render, TextureRowsRunBottomFirstAndModulateTheSurface) {
  // Rows bottom first: red green / blue white, on a square whose (0, 0) corner is bottom left.
  sglTexture2D* tex = texture(2, 2, 0x1907, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  sglRef<sglNode> root(
      geode({quad(-4, -4, 4, 4, 0.0f, {unlit(), material(1, 1, 0.5f), tex, new sglTexEnv}, true)}));
  const pelrender::Image im = draw(root.get());
  // Quadrant centres sit on texel centres, give or take the pixel grid's half pixel.
  auto expect = [](Pixel p, int r, int g, int b, const char* where) {
    EXPECT_NEAR(p.r, r, 8) << where;
    EXPECT_NEAR(p.g, g, 8) << where;
    EXPECT_NEAR(p.b, b, 8) << where;
  };
  expect(at(im, -2, -2), 255, 0, 0, "bottom left");
  expect(at(im, 2, -2), 0, 255, 0, "bottom right");
  expect(at(im, -2, 2), 0, 0, 128, "top left: blue texel times the material's 0.5 blue");
  expect(at(im, 2, 2), 255, 255, 128, "top right");
}

TEST(Render, MaterialAlphaBlendsAndAlphaTestDiscards) {
  // A half-transparent white square over a black background.
  sglRef<sglNode> half(geode({quad(-2, -2, 2, 2, 0.0f, {unlit(), material(1, 1, 1, 0.5f)})}));
  EXPECT_NEAR(at(draw(half.get()), 0, 0).r, 128, 1);

  // An RGBA texture whose left column is transparent, under an alpha test (greater than 0.5).
  sglTexture2D* tex = texture(2, 1, 0x1908, {255, 255, 255, 0, 255, 255, 255, 255});
  sglRef<sglNode> tested(geode({quad(
      -4, -4, 4, 4, 0.0f,
      {unlit(), material(1, 1, 1), new sglAlphaTest(0x204, 0.5f), tex, new sglTexEnv}, true)}));
  const pelrender::Image im = draw(tested.get());
  EXPECT_EQ(at(im, -3.5f, 0).r, 0);
  EXPECT_EQ(at(im, 3.5f, 0).r, 255);
}

// Long thin triangles across the picture cover exactly what their union does (no sample lost
// at either side of a sliver), and cost the samples along them, not the tiles they cross: the
// fan of 800 draws within a work limit of 45 times the picture's samples (about 30 times is
// its work; walking every sample of the tiles crossed took 58 to 88 times).
TEST(Render, SliversCoverTheirSamplesAndCostTheirLength) {
  for (int supersampling : {1, 2}) {
    sglRef<sglNode> square(
        geode({quad(-3.97f, -3.97f, 3.97f, 3.97f, 0.0f, {unlit(), material(1, 0, 0)})}));
    sglRef<sglNode> fan(geode({sliver_fan(3.97f, 800, {unlit(), material(1, 0, 0)})}));
    const pelrender::Image expected = draw(square.get(), supersampling);
    pelrender::RenderSettings s = fixed_view(supersampling);
    const std::uint64_t samples =
        std::uint64_t(kSize * supersampling) * std::uint64_t(kSize * supersampling);
    s.work_limit = 45 * samples;
    pelrender::Image image;
    std::string error;
    ASSERT_TRUE(pelrender::render_scene(fan.get(), s, image, &error))
        << error << " " << supersampling;
    EXPECT_EQ(image.rgb, expected.rgb) << supersampling;
    EXPECT_EQ(at(image, 0, 0).r, 255);
    EXPECT_EQ(at(image, 4.5f, 0).r, 0);
  }
}

// Past its work limit the drawing stops and says so, whatever the triangles' count: layers of
// surfaces each covering the picture, each nearer than the last (so none is hidden).
TEST(Render, LayersPastTheWorkLimitStopTheDrawing) {
  auto* layers = new sglGeode;
  for (int i = 0; i < 64; ++i)
    layers->addGeometry(quad(-5, -5, 5, 5, -0.01f * float(i), {unlit(), material(1, 0, 0)}));
  sglRef<sglNode> root(layers);
  const std::uint64_t samples = std::uint64_t(kSize) * kSize;
  struct Case {
    std::uint64_t work_limit;
    bool drawn;
  } cases[] = {{0, true}, {200 * samples * 64, true}, {20 * samples * 64, false}, {samples, false}};
  for (const Case& c : cases) {
    pelrender::RenderSettings s = fixed_view(1);
    s.work_limit = c.work_limit;
    pelrender::Image image;
    std::string error;
    EXPECT_EQ(pelrender::render_scene(root.get(), s, image, &error), c.drawn) << c.work_limit;
    if (c.drawn)
      EXPECT_EQ(at(image, 0, 0).r, 255);
    else
      EXPECT_NE(error.find("work limit"), std::string::npos) << error;
  }
}

// The picture's buffers are held to the memory limit before any is allocated: supersampling
// is given up first (the picture is then the one drawn without it), and a picture whose
// buffers do not fit even so is refused, saying so.
TEST(Render, BuffersPastTheMemoryLimitGiveUpSupersamplingThenThePicture) {
  // Slanted edges, which supersampling smooths.
  sglRef<sglNode> root(geode({triangles({{-3, 0, -3}, {3, 0, -2}, {0, 0, 3.3f}}, {0, 1, 2},
                                        {unlit(), material(1, 0, 0)})}));
  const pelrender::Image smooth = draw(root.get(), 2), plain = draw(root.get(), 1);
  ASSERT_NE(smooth.rgb, plain.rgb);
  struct Case {
    std::uint64_t memory_limit;
    const pelrender::Image* drawn;  // null: refused
  } cases[] = {
      {0, &smooth}, {2 << 20, &smooth}, {400 << 10, &plain}, {100 << 10, nullptr}, {1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory_limit);
    pelrender::RenderSettings s = fixed_view(2);
    s.memory_limit = c.memory_limit;
    pelrender::Image image;
    std::string error;
    EXPECT_EQ(pelrender::render_scene(root.get(), s, image, &error), c.drawn != nullptr) << error;
    if (c.drawn) {
      EXPECT_EQ(image.rgb, c.drawn->rgb);
      continue;
    }
    const std::string take = "the picture's buffers take ";
    ASSERT_EQ(error.rfind(take, 0), 0u) << error;
    EXPECT_GT(std::stoull(error.substr(take.size())), 100u) << error;  // in K: above the limit
    const std::string share = c.memory_limit == 1 ? "1 bytes" : "100K";
    EXPECT_NE(error.find(", more than the drawing's share of the memory limit (" + share + ")"),
              std::string::npos)
        << error;
    EXPECT_TRUE(image.rgb.empty());
  }
}

// The size a refusal gives the buffers is the least whole K they fit in: a limit of that many K
// draws the picture (without smoothing), one K less does not. Pictures of a few sizes, so that
// the buffers' bytes fall anywhere between two whole K.
TEST(Render, TheBuffersSizeARefusalGivesIsTheLeastLimitThatDraws) {
  sglRef<sglNode> root(geode({triangles({{-3, 0, -3}, {3, 0, -2}, {0, 0, 3.3f}}, {0, 1, 2},
                                        {unlit(), material(1, 0, 0)})}));
  for (const auto& [width, height] : {std::pair{40, 30}, std::pair{41, 30}, std::pair{64, 48},
                                      std::pair{50, 51}, std::pair{33, 17}, std::pair{100, 7}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    pelrender::RenderSettings s = fixed_view(2);
    s.width = width;
    s.height = height;
    s.memory_limit = 1;
    pelrender::Image image;
    std::string error;
    ASSERT_FALSE(pelrender::render_scene(root.get(), s, image, &error));
    const std::string take = "the picture's buffers take ";
    ASSERT_EQ(error.rfind(take, 0), 0u) << error;
    std::size_t digits = 0;
    const std::uint64_t kilobytes = std::stoull(error.substr(take.size()), &digits);
    ASSERT_EQ(error.substr(take.size() + digits, 1), "K") << error;
    s.memory_limit = kilobytes << 10;
    EXPECT_TRUE(pelrender::render_scene(root.get(), s, image, &error)) << error;
    s.memory_limit = (kilobytes - 1) << 10;
    EXPECT_FALSE(pelrender::render_scene(root.get(), s, image, &error));
  }
}

TEST(Render, LayersDrawnInAnyOrderShowTheNearestWhateverTheTilesRemember) {
  // Surfaces that fill whole tiles of the sample grid (so the tiles keep their depth and
  // plane) followed by others: the nearest must show, an exact repeat never wins over the
  // first, and a repeat shows where the first was cut away by its alpha test.
  auto cut_texture = [] { return texture(2, 1, 0x1908, {255, 255, 255, 0, 255, 255, 255, 255}); };
  auto left_cut = [&](float r, float g, float b) {
    return quad(
        -4, -4, 4, 4, 0.0f,
        {unlit(), material(r, g, b), new sglAlphaTest(0x204, 0.5f), cut_texture(), new sglTexEnv},
        true);
  };
  struct Case {
    const char* what;
    std::vector<sglDrawable*> layers;  // in drawing order
    Pixel left, right;                 // at x = -3 and x = 3
    // clang-format off
  } cases[] = {
      {"nearer after farther", {quad(-4, -4, 4, 4, 1.0f, {unlit(), material(0, 0, 1)}),
                                quad(-4, -4, 4, 4, 0.0f, {unlit(), material(1, 0, 0)})},
       {255, 0, 0}, {255, 0, 0}},
      {"a hair nearer after", {quad(-4, -4, 4, 4, 0.0f, {unlit(), material(0, 0, 1)}),
                               quad(-4, -4, 4, 4, -0.01f, {unlit(), material(1, 0, 0)})},
       {255, 0, 0}, {255, 0, 0}},
      {"farther after nearer", {quad(-4, -4, 4, 4, 0.0f, {unlit(), material(1, 0, 0)}),
                                quad(-4, -4, 4, 4, 0.5f, {unlit(), material(0, 0, 1)})},
       {255, 0, 0}, {255, 0, 0}},
      {"an exact repeat", {quad(-4, -4, 4, 4, 0.0f, {unlit(), material(1, 0, 0)}),
                           quad(-4, -4, 4, 4, 0.0f, {unlit(), material(0, 0, 1)})},
       {255, 0, 0}, {255, 0, 0}},
      {"a repeat of a cut surface", {left_cut(1, 0, 0), quad(-4, -4, 4, 4, 0.0f, {unlit(), material(0, 0, 1)})},
       {0, 0, 255}, {255, 0, 0}},
      {"half nearer over a whole", {quad(-4, -4, 4, 4, 0.0f, {unlit(), material(0, 0, 1)}),
                                    quad(0, -4, 4, 4, -0.5f, {unlit(), material(1, 0, 0)}),
                                    quad(-4, -4, 4, 4, 0.25f, {unlit(), material(0, 1, 0)})},
       {0, 0, 255}, {255, 0, 0}},
  };
  // clang-format on
  for (Case& c : cases) {
    auto* g = new sglGeode;
    for (sglDrawable* d : c.layers) g->addGeometry(d);
    sglRef<sglNode> root(g);
    const pelrender::Image im = draw(root.get());
    const Pixel l = at(im, -3, 0), r = at(im, 3, 0);
    EXPECT_EQ(l.r, c.left.r) << c.what;
    EXPECT_EQ(l.g, c.left.g) << c.what;
    EXPECT_EQ(l.b, c.left.b) << c.what;
    EXPECT_EQ(r.r, c.right.r) << c.what;
    EXPECT_EQ(r.g, c.right.g) << c.what;
    EXPECT_EQ(r.b, c.right.b) << c.what;
  }
}

TEST(Render, SwitchShowsItsSelectedChoiceAndLodItsLevelForTheDistance) {
  auto red = [] { return geode({quad(-2, -2, 2, 2, 0.0f, {unlit(), material(1, 0, 0)})}); };
  auto green = [] { return geode({quad(-2, -2, 2, 2, 0.0f, {unlit(), material(0, 1, 0)})}); };
  struct Case {
    int selected;
    int r, g;
  } cases[] = {{0, 255, 0}, {1, 0, 255}, {sglSwitch::NONE, 0, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    auto* sw = group<sglSwitch>({red(), green()});
    sw->setSelectedChild(c.selected);
    sglRef<sglNode> root(sw);
    const Pixel p = at(draw(root.get()), 0, 0);
    EXPECT_EQ(p.r, c.r) << c.selected;
    EXPECT_EQ(p.g, c.g) << c.selected;
  }
  // The camera stands 5 away from the LOD's centre: level 1 serves distances 4 to 10.
  auto* lod = group<sglLOD>({red(), green()});
  for (unsigned int i = 0; i < 3; ++i) lod->setRange(i, std::array<float, 3>{0, 4, 10}[i]);
  sglRef<sglNode> root(lod);
  EXPECT_EQ(at(draw(root.get()), 0, 0).g, 255);
}

TEST(Render, HeadlightLightsFacesTurnedToTheViewerMost) {
  // Lit grey squares: one facing the camera, one turned 60 degrees away.
  std::vector<sglVec3<float>> n_front(4, {0, -1, 0});
  auto* facing = quad(-4, -1, -1, 2, 0.0f, {new sglLighting(true), material(1, 1, 1)});
  facing->setNormalList(sglGeoSet::PER_VERTEX, new sglVectorDataPtr<sglVec3<float>>(n_front),
                        sglGeoSet::FLOAT, 0, 0);
  facing->setNormalIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 0, 2, 3}), 0, 0);
  const float c = 0.5f, s = std::sqrt(3.0f) / 2.0f;
  std::vector<sglVec3<float>> n_turned(4, {s, -c, 0});
  auto* turned = quad(1, -1, 4, 2, 0.0f, {new sglLighting(true), material(1, 1, 1)});
  turned->setNormalList(sglGeoSet::PER_VERTEX, new sglVectorDataPtr<sglVec3<float>>(n_turned),
                        sglGeoSet::FLOAT, 0, 0);
  turned->setNormalIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 0, 2, 3}), 0, 0);
  sglRef<sglNode> root(geode({facing, turned}));
  const pelrender::Image im = draw(root.get());
  EXPECT_GT(at(im, -2.5f, 0.5f).r, at(im, 2.5f, 0.5f).r + 40);
  EXPECT_GT(at(im, 2.5f, 0.5f).r, 60);  // still lit, and the ambient part shows
}

TEST(Render, GeometryCrossingBehindTheCameraIsClippedNotWrapped) {
  // A floor from behind the camera to far ahead, below the eye: it fills the lower half only.
  auto* floor = triangles({{-50, -20, -2}, {50, -20, -2}, {50, 50, -2}, {-50, 50, -2}},
                          {0, 1, 2, 0, 2, 3}, {unlit(), material(1, 1, 1)});
  sglRef<sglNode> root(geode({floor}));
  const pelrender::Image im = draw(root.get());
  EXPECT_EQ(at(im, 0, -4.5f).r, 255);
  EXPECT_EQ(at(im, 0, 1.0f).r, 0);
}

TEST(Render, OutOfRangeIndicesAreSkippedAndSizesChecked) {
  auto* set = triangles({{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}}, {0, 1, 2, 0, 2, 99},
                        {unlit(), material(1, 1, 1)});
  set->setNumPrims(5);  // more triangles than the index list holds
  sglRef<sglNode> root(geode({set}));
  EXPECT_EQ(at(draw(root.get()), 1.0f, -1.0f).r, 255);

  pelrender::RenderSettings s;
  pelrender::Image im;
  std::string error;
  s.width = 0;
  EXPECT_FALSE(pelrender::render_scene(nullptr, s, im, &error));
  EXPECT_FALSE(error.empty());
}

// The bounds of what is drawn read the coordinates alone: they must mark exactly the points of
// the triangles the drawing emits, for every kind of set and every index fault.
TEST(Render, DrawnCoordinatesAreThoseOfTheEmittedTriangles) {
  using V3 = sglVec3<float>;
  std::vector<V3> points;
  for (int i = 0; i < 9; ++i) points.push_back({float(i), 0.0f, float(i % 3)});
  auto* plain = new sglTriangleSet;
  std::vector<V3> ten = points;
  ten.push_back({9, 9, 9});
  plain->setCoordList(new sglVectorDataPtr<V3>(ten), sglGeoSet::FLOAT, 3, 0, 0);
  plain->setNumPrims(4);  // 12 vertex numbers, 10 points: the last triangle runs past them
  auto* indexed = triangles(points, {0, 1, 2, 3, 99, 4, 5, 6, 7, 8, 8}, {});
  indexed->setNumPrims(5);  // a fault in the second, the fourth past the list
  auto* strips = new sglIndexedGeoStripSet;
  strips->setCoordList(new sglVectorDataPtr<V3>(points), sglGeoSet::FLOAT, 3, 0, 0);
  strips->setCoordIndexList(new sglVectorDataPtr<unsigned int>({0, 1, 2, 3, 7, 8, 50, 6, 5}), 0, 0);
  strips->setPrimLengths(new sglVectorDataPtr<unsigned int>({4, 2, 3, 9}));
  strips->setNumPrims(4);  // the last strip runs past the index list
  sglRef<sglNode> root(geode({plain, indexed, strips}));
  for (const sglGeoSet* set : std::initializer_list<const sglGeoSet*>{plain, indexed, strips}) {
    std::vector<bool> emitted(set == plain ? ten.size() : points.size(), false);
    const std::size_t n =
        pelrender::for_each_triangle(*set, [&](const pelrender::TriangleCorner(&tc)[3]) {
          for (const auto& c : tc) emitted[c.coord] = true;
        });
    EXPECT_GT(n, 0u);
    EXPECT_EQ(pelrender::drawn_coordinates(*set), emitted) << set->getPrimType();
    EXPECT_NE(std::count(emitted.begin(), emitted.end(), false), 0) << set->getPrimType();
  }
}

TEST(Render, FramedRedBoxFillsTheMiddleOfThePicture) {
  // A host cube as the importer places a VRML97 Box: centred on the origin.
  auto* cube = new sglCube(2, 2, 2);
  cube->setState(0, {new sglLighting(true), material(1, 0, 0)},
                 static_cast<sglTexCoords*>(nullptr));
  sglRef<sglNode> root(translate(-1, -1, -1, {geode({cube})}));
  pelrender::RenderSettings s;
  s.width = 120;
  s.height = 90;
  s.camera = pelrender::frame_bounds(pelrender::scene_bounds(root.get()), 120.0 / 90.0);
  pelrender::Image im;
  ASSERT_TRUE(pelrender::render_scene(root.get(), s, im));
  ASSERT_EQ(im.width, 120);
  ASSERT_EQ(im.height, 90);
  auto pixel = [&](int x, int y) { return &im.rgb[(std::size_t(y) * 120 + x) * 3]; };
  const std::uint8_t* mid = pixel(60, 45);
  EXPECT_GT(mid[0], 90);
  EXPECT_LT(mid[1], 20);
  EXPECT_LT(mid[2], 20);
  const std::uint8_t* corner = pixel(1, 1);
  EXPECT_NEAR(corner[0], s.background_top.r, 2);
  EXPECT_NEAR(corner[2], s.background_top.b, 2);
  int red = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      if (pixel(x, y)[0] > 60 && pixel(x, y)[1] < 30 && pixel(x, y)[2] < 30) ++red;
  EXPECT_GT(red, 120 * 90 / 8);
}

// Primitives make their vertices when these are first read: counting their triangles and
// taking the bounds of what is drawn leave them unmade, with the figures of the made geometry.
TEST(Render, PrimitivesAreCountedAndBoundedWithoutBeingMade) {
  auto* cube = new sglCube(2, -1, 3);
  auto* sphere = new sglSphere(10, 5, 1.5f);
  auto* cone = new sglCone(7, 2, 0.5f);
  sglRef<sglNode> root(group({translate(-1, 4, 2, {geode({cube, sphere})}), geode({cone})}));
  const sglGeoSet* sets[] = {cube, sphere, cone};
  std::size_t told_triangles = 0;
  for (const sglGeoSet* set : sets) told_triangles += pelrender::count_triangles(*set);
  const sglBoxBound told = pelrender::drawn_bounds(root.get());
  for (const sglGeoSet* set : sets) EXPECT_TRUE(set->isGeometryDeferred());

  std::size_t made_triangles = 0;
  for (const sglGeoSet* set : sets) {
    ASSERT_NE(set->getCoordList(), nullptr);
    made_triangles += pelrender::count_triangles(*set);
  }
  const sglBoxBound made = pelrender::drawn_bounds(root.get());
  EXPECT_EQ(told_triangles, made_triangles);
  EXPECT_EQ(told.getMin(), made.getMin());
  EXPECT_EQ(told.getMax(), made.getMax());
}

// A square prism `thickness` wide from `from` to `to`, white and unlit.
sglIndexedTriangleSet* bar(V3 from, V3 to, float thickness) {
  const V3 along = to - from;
  V3 side = along.cross(std::fabs(along.z) < 0.9f * along.length() ? V3{0, 0, 1} : V3{1, 0, 0});
  side.normalize();
  V3 other = along.cross(side);
  other.normalize();
  side = side * (thickness / 2), other = other * (thickness / 2);
  std::vector<V3> points;
  for (const V3& end : {from, to})
    for (const V3& corner : {side + other, side - other, V3{0, 0, 0} - side - other, other - side})
      points.push_back(end + corner);
  std::vector<unsigned int> indices{0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7};  // the two ends
  for (unsigned int k = 0; k < 4; ++k) {
    const unsigned int a = k, b = (k + 1) % 4;
    indices.insert(indices.end(), {a, b, b + 4, a, b + 4, a + 4});
  }
  return triangles(points, indices, {unlit(), material(1, 1, 1)});
}

// The box of the pixels brighter than the black background.
struct DrawnBox {
  int left, right, top, bottom;
};
DrawnBox drawn_box(const pelrender::Image& im) {
  DrawnBox b{im.width, -1, im.height, -1};
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      if (im.rgb[(std::size_t(y) * im.width + x) * 3] > 128) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The picture, on black, of `root` framed from `view`.
pelrender::Image framed_picture(const sglNode* root, pelrender::View view, int width, int height) {
  pelrender::RenderSettings s;
  s.width = width;
  s.height = height;
  s.background_top = s.background_bottom = {0, 0, 0};
  s.camera = pelrender::frame_scene(root, double(width) / double(height), view);
  pelrender::Image im;
  EXPECT_TRUE(pelrender::render_scene(root, s, im));
  return im;
}

TEST(Render, EveryViewFramesWhatIsDrawnNotWhatTheArraysHold) {
  // A white cube whose coordinate array also holds a point no triangle uses, far away, and a
  // level of detail whose coarse level (never drawn: its range starts a kilometre off) lies
  // far away too. The host's own bounds take both in; the picture must not.
  auto* cube = new sglCube(2, 2, 2);
  cube->setState(0, {unlit(), material(1, 1, 1)}, static_cast<sglTexCoords*>(nullptr));
  auto* spare = triangles({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {40, 30, 20}}, {0, 1, 2},
                          {unlit(), material(1, 1, 1)});
  auto* lod = group<sglLOD>(
      {geode({spare}), translate(-60, 50, 70, {geode({quad(0, 0, 1, 1, 0, {unlit()})})})});
  lod->setRange(0, 0.0f);
  lod->setRange(1, 1000.0f);
  sglRef<sglNode> root(group({translate(-1, -1, -1, {geode({cube})}), lod}));
  ASSERT_GT(pelrender::scene_bounds(root.get()).getDiagonalLength(), 100.0f);
  const sglBoxBound drawn = pelrender::drawn_bounds(root.get());
  EXPECT_EQ(drawn.getMin(), (sglVec3<float>{-1, -1, -1}));
  EXPECT_EQ(drawn.getMax(), (sglVec3<float>{1, 1, 1}));

  using pelrender::View;
  for (View view : {View::standard, View::front, View::back, View::left, View::right, View::top,
                    View::bottom, View::iso}) {
    const pelrender::Image im = framed_picture(root.get(), view, 120, 90);
    const auto [left, right, top, bottom] = drawn_box(im);
    const int v = int(view);
    ASSERT_GE(right, 0) << v;
    // Centred, and filling most of the picture's height (the tighter side at 4:3).
    EXPECT_LE(std::abs(left - (im.width - 1 - right)), 4) << v;
    EXPECT_LE(std::abs(top - (im.height - 1 - bottom)), 4) << v;
    EXPECT_GT(bottom - top, im.height * 7 / 10) << v;
    EXPECT_GT(top, 0) << v;  // and nothing cut off
    EXPECT_LT(bottom, im.height - 1) << v;
  }
}

// A long slanted model, a low base reaching far along a diagonal with an arm standing at its
// end, is drawn centred from every view, in pictures of either orientation: the drawing's
// middle within 3% of the picture's, nothing on an edge, the tighter side mostly filled.
TEST(Render, EveryViewCentresALongSlantedModel) {
  sglRef<sglNode> root(geode({bar({0, 0, 0}, {12, 5, 3}, 0.8f), bar({12, 5, 3}, {12, 5, 8}, 0.5f),
                              bar({-1, 0, 0}, {1, 0, 0}, 1.5f)}));
  using pelrender::View;
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{160, 120}, Size{90, 160}})
    for (View view : {View::standard, View::front, View::back, View::left, View::right, View::top,
                      View::bottom, View::iso}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " view " +
                   std::to_string(int(view)));
      const pelrender::Image im = framed_picture(root.get(), view, size.width, size.height);
      const DrawnBox b = drawn_box(im);
      ASSERT_GE(b.right, 0);
      EXPECT_LE(std::abs(b.left - (im.width - 1 - b.right)), im.width * 3 / 100 + 1);
      EXPECT_LE(std::abs(b.top - (im.height - 1 - b.bottom)), im.height * 3 / 100 + 1);
      EXPECT_GT(b.left, 0);
      EXPECT_GT(b.top, 0);
      EXPECT_LT(b.right, im.width - 1);
      EXPECT_LT(b.bottom, im.height - 1);
      EXPECT_TRUE(b.right - b.left + 1 >= im.width * 85 / 100 ||
                  b.bottom - b.top + 1 >= im.height * 85 / 100)
          << b.left << " " << b.right << " " << b.top << " " << b.bottom;
    }
}

// A surface seen from behind by a view that culls it draws nothing there and is no part of
// that view's frame: a one-sided square beside a cube frames with the cube from the front,
// and the cube alone fills the picture from the back.
TEST(Render, FacesCulledFromTheViewAreLeftOutOfItsFrame) {
  auto* cube = new sglCube(2, 2, 2);
  cube->setState(0, {unlit(), material(1, 1, 1)}, static_cast<sglTexCoords*>(nullptr));
  // Counter-clockwise seen from the front, culled from behind (no cull-mode statelet: back
  // faces are culled).
  sglRef<sglNode> root(group({translate(-1, -1, -1, {geode({cube})}),
                              geode({quad(3, -1, 7, 1, 0, {unlit(), material(1, 1, 1)})})}));
  using pelrender::View;
  for (View view : {View::front, View::back}) {
    SCOPED_TRACE(int(view));
    const pelrender::Image im = framed_picture(root.get(), view, 160, 120);
    const DrawnBox b = drawn_box(im);
    ASSERT_GE(b.right, 0);
    EXPECT_LE(std::abs(b.left - (im.width - 1 - b.right)), 3);
    EXPECT_LE(std::abs(b.top - (im.height - 1 - b.bottom)), 3);
    // From the front the pair is eight units wide, from the back the cube two: the picture's
    // height (its tighter side) is filled only when the cube is all there is.
    const bool cube_alone = view == View::back;
    EXPECT_EQ(b.bottom - b.top + 1 > im.height * 85 / 100, cube_alone) << b.top << " " << b.bottom;
  }
}

// The outline a frame is fitted to is the convex hull of what is drawn, however that comes:
// a long slanted rectangle framed as two triangles or as 48,000 small ones in scrambled order
// gets the same camera from every view.
TEST(Render, FrameIsTheSameForASurfaceCutIntoManyTrianglesInAnyOrder) {
  const V3 origin{-7, -2, -1}, u{14, 5, 3}, v{-1, 2, 4};
  const auto at = [&](float i, float j) { return origin + u * i + v * j; };
  const int columns = 400, rows = 60;
  std::vector<V3> points;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) points.push_back(at(float(i) / columns, float(j) / rows));
  std::vector<std::array<unsigned int, 3>> cells;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const unsigned int a = unsigned(j * (columns + 1) + i), b = a + 1,
                         c = a + unsigned(columns + 1), d = c + 1;
      cells.push_back({a, b, d});
      cells.push_back({a, d, c});
    }
  std::mt19937 scramble(7);
  std::shuffle(cells.begin(), cells.end(), scramble);
  std::vector<unsigned int> indices;
  for (const auto& t : cells) indices.insert(indices.end(), t.begin(), t.end());
  sglRef<sglNode> fine(
      geode({triangles(points, indices, {unlit(), new sglCullMode(sglCullMode::CULL_NONE)})}));
  sglRef<sglNode> coarse(
      geode({triangles({at(0, 0), at(1, 0), at(1, 1), at(0, 1)}, {0, 1, 2, 0, 2, 3},
                       {unlit(), new sglCullMode(sglCullMode::CULL_NONE)})}));
  using pelrender::View;
  for (View view : {View::standard, View::front, View::back, View::left, View::right, View::top,
                    View::bottom, View::iso}) {
    SCOPED_TRACE(int(view));
    const pelrender::Camera a = pelrender::frame_scene(fine.get(), 4.0 / 3.0, view);
    const pelrender::Camera b = pelrender::frame_scene(coarse.get(), 4.0 / 3.0, view);
    EXPECT_LT((a.eye - b.eye).length(), 1e-3f);
    EXPECT_LT((a.target - b.target).length(), 1e-3f);
  }
}

// Every point of a round outline is a corner of its hull, so the hull is gathered in many
// batches: a disc of 30,000 rim points with a spike sticking out of it frames the same whether
// the spike's tip is the first point or the last.
TEST(Render, FrameKeepsAnEarlyOutermostPointThroughManyBatches) {
  constexpr int rim = 30000;
  const auto disc_with_spike = [](bool tip_first) {
    std::vector<V3> points{{0, 0, 0}};
    for (int k = 0; k < rim; ++k) {
      const float angle = 6.2831853f * float(k) / float(rim);
      points.push_back({3.0f * std::cos(angle), 1.0f * std::sin(angle), 2.0f * std::sin(angle)});
    }
    points.insert(tip_first ? points.begin() : points.end(), V3{9, 1, 5});
    const unsigned int base = tip_first ? 1 : 0, tip = tip_first ? 0 : unsigned(rim + 1);
    std::vector<unsigned int> indices{base, base + 1, tip};
    for (unsigned int k = 1; k <= unsigned(rim); ++k)
      indices.insert(indices.end(), {base, base + k, base + k % unsigned(rim) + 1});
    return sglRef<sglNode>(
        geode({triangles(points, indices, {unlit(), new sglCullMode(sglCullMode::CULL_NONE)})}));
  };
  const sglRef<sglNode> first = disc_with_spike(true), last = disc_with_spike(false);
  using pelrender::View;
  for (View view : {View::standard, View::front, View::top, View::iso}) {
    SCOPED_TRACE(int(view));
    const pelrender::Camera a = pelrender::frame_scene(first.get(), 4.0 / 3.0, view);
    const pelrender::Camera b = pelrender::frame_scene(last.get(), 4.0 / 3.0, view);
    EXPECT_LT((a.eye - b.eye).length(), 1e-3f);
    EXPECT_LT((a.target - b.target).length(), 1e-3f);
  }
}

}  // namespace
