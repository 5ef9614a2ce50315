// pelvrml on worlds with primitives and textures: the picture of a red Box, the
// refinement setting, and the texture images a conversion carries along.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>

#include "PelSG.h"
#include "process_runner.h"
#include "scene_render.h"

namespace {

using test_process::files_in;
using test_process::run_pelvrml;
using test_process::write_text;

std::string fixture(const char* name) { return std::string(PEL_FIXTURES_DIR) + "/app/" + name; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where a point lands in a picture of `width` x `height` seen by `cam` (column, row).
std::pair<double, double> project(const pelrender::Camera& cam, const sglVec3<float>& p, int width,
                                  int height) {
  sglVec3<float> f = cam.target - cam.eye;
  f.normalize();
  sglVec3<float> r = f.cross(cam.up);
  r.normalize();
  const sglVec3<float> u = r.cross(f);
  const sglVec3<float> d = p - cam.eye;
  const double fy = 1.0 / std::tan(cam.fov_y / 2.0), fx = fy * height / width;
  const double depth = d.dot(f);
  return {(1.0 + fx * d.dot(r) / depth) * 0.5 * width,
          (1.0 - fy * d.dot(u) / depth) * 0.5 * height};
}

TEST(CliShapes, RenderShowsARedBoxWhereTheBoxIs) {
  const std::string dir = test_process::temp_dir();
  const std::string png = dir + "/box.png";
  const int w = 200, h = 150;
  const auto r = run_pelvrml({"render", fixture("red_box.wrl"), png, "--size", "200x150"});
  ASSERT_EQ(r.status, 0) << r.err;
  sglImage image;
  ASSERT_TRUE(sglImageLoader::readImage(png, image));
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  ASSERT_EQ(image.components, 3);

  // The Box spans -1 to 1 on every axis, in VRML97's axes and the host's alike; pelvrml
  // frames it as the renderer frames any box.
  sglBoxBound box({-1, -1, -1}, {1, 1, 1});
  const pelrender::Camera cam = pelrender::frame_bounds(box, double(w) / h);
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (int i = 0; i < 8; ++i) {
    const auto [x, y] =
        project(cam, {i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f}, w, h);
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
    bottom = std::max(bottom, y);
  }
  ASSERT_GT(right - left, w / 3.0);  // the box fills a good part of the picture
  auto red = [&](int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * w + x) * 3];
    return p[0] > 60 && p[1] < 25 && p[2] < 25;
  };
  int inside = 0, red_inside = 0, red_outside = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x >= left + 2 && x <= right - 2 && y >= top + 2 && y <= bottom - 2;
      const bool out = x < left - 2 || x > right + 2 || y < top - 2 || y > bottom + 2;
      if (in) ++inside, red_inside += red(x, y);
      if (out) red_outside += red(x, y);
    }
  EXPECT_TRUE(red(int((left + right) / 2), int((top + bottom) / 2)));
  EXPECT_GT(red_inside, inside * 6 / 10);  // a cube's outline covers most of its bounds
  EXPECT_EQ(red_outside, 0);
  std::remove(png.c_str());
  rmdir(dir.c_str());
}

TEST(CliShapes, RefinementReachesTheHostTessellation) {
  auto triangles = [](const char* refinement) {
    const auto r =
        run_pelvrml({"import", fixture("sphere.wrl"), "--outline", "--refinement", refinement});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto at = r.out.find("sglSphere [12] ");
    return at == std::string::npos ? 0L : std::stol(r.out.substr(at + 15));
  };
  const long coarse = triangles("0"), standard = triangles("1"), fine = triangles("4");
  EXPECT_GT(coarse, 0);
  EXPECT_LT(coarse, standard);
  EXPECT_LT(standard, fine);
}

TEST(CliShapes, ConvertCarriesImageAndPixelTexturesAlong) {
  const std::string dir = test_process::temp_dir();
  const std::string tmp = dir + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/out").c_str(), 0755), 0);
  // A 4 x 2 RGB image beside the world, and a 2 x 1 PixelTexture in it.
  const std::vector<std::uint8_t> pixels(4 * 2 * 3, 200);
  ASSERT_TRUE(sglImageLoader::writeImageData(dir + "/wood.png", pixels.data(), 4, 2, 3));
  write_text(dir + "/world.wrl",
             "#VRML V2.0 utf8\n"
             "Shape { appearance Appearance { texture ImageTexture { url \"wood.png\" } }\n"
             "  geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] }\n"
             "    coordIndex [0 1 2] texCoord TextureCoordinate { point [0 0, 1 0, 1 1] } } }\n"
             "Transform { translation 2 0 0 children Shape {\n"
             "  appearance Appearance { texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 } }\n"
             "  geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] }\n"
             "    coordIndex [0 1 2] texCoord TextureCoordinate { point [0 0, 1 0, 1 1] } } } }\n");
  const std::string out = dir + "/out/world.wrl";
  const auto r = run_pelvrml({"convert", dir + "/world.wrl", out}, {"TMPDIR=" + tmp});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(dir + "/out/Textures"),
            (std::vector<std::string>{"pixel_texture.jpg", "wood.jpg"}));
  EXPECT_TRUE(files_in(tmp).empty()) << "no temporary image for the PixelTexture";
  const std::string text = test_process::read_file(out);
  EXPECT_TRUE(contains(text, "wood.jpg\"]")) << text;
  EXPECT_TRUE(contains(text, "pixel_texture.jpg\"]")) << text;

  // The converted world loads again with both textures, at their sizes.
  const auto again = run_pelvrml({"import", out, "--outline"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "sglTexture2D(4x2 RGB")) << again.out << again.err;
  EXPECT_TRUE(contains(again.out, "sglTexture2D(2x1 RGB")) << again.out << again.err;
  for (const std::string& f :
       {out, dir + "/out/Textures/wood.jpg", dir + "/out/Textures/pixel_texture.jpg",
        dir + "/wood.png", dir + "/world.wrl"})
    std::remove(f.c_str());
  for (const std::string& d : {dir + "/out/Textures", dir + "/out", tmp, dir}) rmdir(d.c_str());
}

// Which of red (1), green (2) and blue (4) a lit pixel of a pure colour shows; -1 for a pixel
// of no pure colour (an edge, the background).
int channels(const std::uint8_t* p) {
  int mask = 0;
  for (int c = 0; c < 3; ++c) {
    if (p[c] > 100)
      mask |= 1 << c;
    else if (p[c] > 40)
      return -1;
  }
  return mask;
}

TEST(CliShapes, EachViewShowsItsOwnFaceTurnedAsTheViewSays) {
  // six_faces.wrl: a cube with a colour per face and a small white box in front of the front
  // face's top right corner.
  struct Case {
    const char* view;
    int face;                // channels of the face at the centre of the picture
    int marker_x, marker_y;  // where the white box shows: -1 left/up, 1 right/down, 0 hidden
    // clang-format off
  } cases[] = {
      {"front", 1, 1, -1}, {"back", 2, 0, 0}, {"right", 4, -1, -1},
      {"left", 3, 1, -1},  {"top", 6, 1, 1},  {"bottom", 5, 1, -1},
  };
  // clang-format on
  const std::string dir = test_process::temp_dir();
  const std::string png = dir + "/view.png";
  const int w = 160, h = 120;
  for (const Case& c : cases) {
    const auto r = run_pelvrml(
        {"render", fixture("six_faces.wrl"), png, "--view", c.view, "--size", "160x120"});
    ASSERT_EQ(r.status, 0) << c.view << r.err;
    sglImage image;
    ASSERT_TRUE(sglImageLoader::readImage(png, image)) << c.view;
    EXPECT_EQ(channels(&image.pixels[(std::size_t(h / 2) * w + w / 2) * 3]), c.face) << c.view;
    long sum_x = 0, sum_y = 0, white = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &image.pixels[(std::size_t(y) * w + x) * 3];
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) sum_x += x, sum_y += y, ++white;
      }
    if (c.marker_x == 0) {
      EXPECT_EQ(white, 0) << c.view;
      continue;
    }
    ASSERT_GT(white, 4) << c.view;
    EXPECT_EQ(sum_x / white > w / 2 ? 1 : -1, c.marker_x) << c.view;
    EXPECT_EQ(sum_y / white > h / 2 ? 1 : -1, c.marker_y) << c.view;
  }

  // The default view and iso both show the front, right and top faces, from different places.
  std::vector<std::uint8_t> pictures[2];
  const char* names[2] = {"standard", "iso"};
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args{"render", fixture("six_faces.wrl"), png, "--size", "160x120"};
    if (k == 1) args.insert(args.end(), {"--view", "iso"});
    ASSERT_EQ(run_pelvrml(args).status, 0);
    sglImage image;
    ASSERT_TRUE(sglImageLoader::readImage(png, image));
    std::set<int> faces;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3)
      faces.insert(channels(&image.pixels[i]));
    for (int face : {1, 4, 6}) EXPECT_TRUE(faces.count(face)) << names[k] << " " << face;
    for (int face : {2, 3, 5}) EXPECT_FALSE(faces.count(face)) << names[k] << " " << face;
    pictures[k] = image.pixels;
  }
  EXPECT_NE(pictures[0], pictures[1]);

  // --background colours a world that has no Background of its own.
  ASSERT_EQ(run_pelvrml({"render", fixture("six_faces.wrl"), png, "--size", "160x120",
                         "--background", "#00FF40"})
                .status,
            0);
  sglImage image;
  ASSERT_TRUE(sglImageLoader::readImage(png, image));
  for (std::size_t corner : {std::size_t(0), (std::size_t(h) * w - 1) * 3}) {
    EXPECT_EQ(image.pixels[corner], 0);
    EXPECT_EQ(image.pixels[corner + 1], 255);
    EXPECT_EQ(image.pixels[corner + 2], 64);
  }
  std::remove(png.c_str());
  rmdir(dir.c_str());
}

}  // namespace
