// Worlds converted by pelvrml (import, document, export) and read again: what the written file
// keeps of the world.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PelSG.h"
#include "loader_test_access.h"
#include "process_runner.h"

namespace {

using export_test::TempDir;

std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/export/" + name;
}

// `pelvrml convert in out`; an empty text when it fails (the failure is reported).
::testing::AssertionResult converted(const std::string& in, const std::string& out,
                                     const std::vector<std::string>& env = {}) {
  const auto r = test_process::run_pelvrml({"convert", in, out}, env);
  if (r.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "convert " << in << ": " << r.status << " " << r.err;
}

// The cull-mode and front-face statelets of every drawable, in drawing order, as
// `pelvrml import --outline` lists them: one entry per drawable, "" for neither.
std::vector<std::string> sides_of(const std::string& world) {
  const auto r = test_process::run_pelvrml({"import", world, "--outline"});
  std::vector<std::string> sides;
  std::istringstream lines(r.out);
  static const std::regex kSide(R"(sgl(CullMode|FrontFace)\([^)]*\))");
  for (std::string line; std::getline(lines, line);) {
    if (line.find("- sgl") == std::string::npos) continue;  // drawables only
    std::string found;
    for (std::sregex_iterator m(line.begin(), line.end(), kSide), end; m != end; ++m)
      found += m->str() + " ";
    sides.push_back(found);
  }
  return sides;
}

// Pixels of two pictures of one size whose colours differ by more than a shading step, or -1
// when either cannot be read or their sizes differ.
long pixels_apart(const std::string& a_file, const std::string& b_file) {
  sglImage a, b;
  if (!sglImageLoader::readImage(a_file, a) || !sglImageLoader::readImage(b_file, b)) return -1;
  if (a.width != b.width || a.height != b.height || a.components != b.components) return -1;
  long apart = 0;
  const std::size_t c = std::size_t(a.components);
  for (std::size_t p = 0; p < a.pixels.size(); p += c)
    for (std::size_t k = 0; k < c; ++k)
      if (std::abs(int(a.pixels[p + k]) - int(b.pixels[p + k])) > 24) {
        ++apart;
        break;
      }
  return apart;
}

struct SidesCase {
  const char* world;
  const char* first_sides;  // the sides of the square under test, as the outline lists them
};

class SidesKept : public ::testing::TestWithParam<SidesCase> {};

// Two-sided and clockwise faces stay so: the converted world imports with the same states on
// every drawable, and drawn from behind and from the front it is the same picture (the
// square under test shows from behind only through its states; the default square beside it
// never does).
TEST_P(SidesKept, StatesAndPicturesFromBothSidesAreThoseOfTheSource) {
  const SidesCase& c = GetParam();
  TempDir dir;
  const std::string in = fixture(c.world), out = dir.file("converted.wrl");
  ASSERT_TRUE(converted(in, out));
  const std::vector<std::string> source = sides_of(in);
  ASSERT_EQ(source.size(), 3u);
  EXPECT_EQ(source[0], c.first_sides);
  EXPECT_EQ(sides_of(out), source);

  for (const char* view : {"back", "front"}) {
    const std::string a = dir.file(std::string("source_") + view + ".png");
    const std::string b = dir.file(std::string("converted_") + view + ".png");
    for (const auto& [world, png] : {std::pair{in, a}, std::pair{out, b}}) {
      const auto r = test_process::run_pelvrml({"render", world, png, "--view", view, "--size", "160x120"});
      ASSERT_EQ(r.status, 0) << view << " " << r.err;
    }
    // The square covers about a fifth of the picture; the edges of what moves by rounding may
    // differ by a few pixels.
    const long apart = pixels_apart(a, b);
    EXPECT_GE(apart, 0) << view;
    EXPECT_LT(apart, 160 * 120 / 100) << view;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, SidesKept,
    ::testing::Values(SidesCase{"two_sided.wrl", "sglCullMode(1) "},
                      SidesCase{"clockwise.wrl", "sglFrontFace(0x900) "},
                      SidesCase{"two_sided_clockwise.wrl", "sglCullMode(1) sglFrontFace(0x900) "}),
    [](const ::testing::TestParamInfo<SidesCase>& info) {
      const std::string name = info.param.world;
      return name.substr(0, name.find('.'));
    });

}  // namespace
