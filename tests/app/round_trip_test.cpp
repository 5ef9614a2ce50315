// convert -> import: the exported world loads again and carries the same triangles, every
// corner in world space within 1e-5 (relative beyond 1) of where the first import put it:
// the export turns the host's axes back into VRML97's, and the second import turns them as
// the first did.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "process_runner.h"
#include "round_trip_compare.h"

namespace {

using round_trip::Imported;
using round_trip::Module;

struct Case {
  const char* fixture;
  const char* written;  // pelvrml's last line, after the output name
  std::size_t triangles;
};

// Converts `in` with pelvrml and imports both worlds: the same triangles, each within the
// tolerance of where the first import put it.
void expect_round_trip(const std::string& in, const std::string& written, std::size_t triangles) {
  const std::string dir = test_process::temp_dir();
  const std::string out = dir + "/converted.wrl";
  const auto r = test_process::run_pelvrml({"convert", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + written);

  Module module;
  ASSERT_TRUE(module.ok()) << dlerror();
  const Imported first = module.import(in);
  const Imported second = module.import(out);
  ASSERT_EQ(first.triangles.size(), triangles);
  round_trip::expect_same_triangles(first, second);
  std::remove(out.c_str());
  rmdir(dir.c_str());
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ConvertedWorldKeepsTrianglesAndTheirPlaces) {
  const Case& c = GetParam();
  expect_round_trip(std::string(PEL_FIXTURES_DIR) + "/app/" + c.fixture, c.written, c.triangles);
}

// A world nested as deep as the parser kit allows (996 Transforms, a face set in each, a Box in
// the deepest): the export would add levels of its own, yet its file loads again, every
// triangle in place.
TEST(RoundTripDeep, WorldNestedToTheKitsLimitConvertsIntoOneItLoadsAgain) {
  const std::string dir = test_process::temp_dir();
  const std::string in = dir + "/deep.wrl";
  {
    std::ofstream world(in);
    world << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 996; ++i)
      world << "Transform { translation 0.01 0 0 rotation 0 0 1 0.001 scale 1 1.0005 1 children [ "
               "Shape { "
               "geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
               "coordIndex [0 1 2] } }\n";
    world << "Shape { geometry Box { size 1 1 1 } }\n";
    for (int i = 0; i < 996; ++i) world << "] }\n";
  }
  expect_round_trip(in, ": 997 actors, 1008 triangles written\n", 1008);
  std::remove(in.c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, RoundTrip,
    ::testing::Values(Case{"round_trip.wrl", ": 4 actors, 10 triangles written\n", 10},
                      Case{"primitives_round_trip.wrl", ": 4 actors, 7692 triangles written\n",
                           7692},
                      Case{"shear_round_trip.wrl", ": 4 actors, 1776 triangles written\n", 1776}),
    [](const ::testing::TestParamInfo<Case>& tested) {
      const std::string name = tested.param.fixture;
      return name.substr(0, name.find('.'));
    });

}  // namespace
