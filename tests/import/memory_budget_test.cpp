// One budget for what an import takes: worlds that would take far more memory (or, through
// shared nodes, never end) stop at the host's memory limit with one message and keep what was
// built; worlds within it import whole.
#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "import_support.h"
#include "numbered_name.h"
#include "sglLoadFile_wrl.h"

namespace {

// Worlds that are small as text but costly to import are run under a chosen memory limit, to check
// where the import stops, what it says and what it keeps. Small generators build the VRML text,
// the fixture writes it to a folder of its own, and import_limited sets the limit, imports and
// resets the settings. Results are judged by the number of drawables reached through the scene, by
// the log without its report, and by counts read from the report. Further tests check that charges
// are given back, that images count by their decoded size, and what the default limit is.
const std::string kHeader = "#VRML V2.0 utf8\n";

// No separator is added, so each piece has to end in its own space or newline. Zero times gives an
// empty string.
std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Each level DEFs a Group holding the level before it twice: 2^levels copies of level 0.
std::string doubled(const std::string& level0, int levels, const char* group = "Group") {
  // With one level the text is "DEF L0 ..." and "DEF L1 Group { children [USE L0 USE L0] }". The
  // text grows by one line a level while the copies double. Every level is also a top-level node,
  // so the world holds the copies of all levels, not just those of the last.
  std::string text = kHeader + "DEF L0 " + level0 + "\n";
  for (int i = 1; i <= levels; ++i)
    text += "DEF L" + std::to_string(i) + " " + group + " { children [USE L" +
            std::to_string(i - 1) + " USE L" + std::to_string(i - 1) + "] }\n";
  return text;
}

// One textured triangle.
const std::string kTexturedTriangle =
    "geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } "
    "coordIndex [0 1 2 -1] texCoord TextureCoordinate { point [0 0, 1 0, 0 1] } }";

// The points are distinct and lie on the x axis. The trailing comma does no harm, as VRML reads
// commas as white space.
std::string points(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(i) + " 0 0, ";
  return s;
}

// A square grid of (n - 1)^2 quads cut in two: 2 (n - 1)^2 triangles.
std::string grid_mesh(int n) {
  std::string pts, idx;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) pts += std::to_string(x) + " " + std::to_string(y) + " 0, ";
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      // The lower left corner of a cell, with rows n points apart. For n = 3 the cell at x = 1, y
      // = 1 has a = 4 and gives the triangles 4 5 8 and 4 8 7. The loops stop one short of n so
      // that a + 1 and a + n stay within the grid.
      const int a = y * n + x;
      idx += std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1) +
             " -1 " + std::to_string(a) + " " + std::to_string(a + n + 1) + " " +
             std::to_string(a + n) + " -1 ";
    }
  return "Shape { geometry IndexedFaceSet { coord Coordinate { point [" + pts + "] } coordIndex [" +
         idx + "] } }";
}

// Each pixel takes 11 characters of text but 4 components, so a side of 256 means 720,896
// characters for 65,536 pixels.
std::string pixel_texture(int side) {
  return "Shape { appearance Appearance { texture PixelTexture { image " + std::to_string(side) +
         " " + std::to_string(side) + " 4 " + repeated("0xFF0000FF ", side * side) + "} } " +
         kTexturedTriangle + " }";
}

// A node reached by several paths is counted once for each path, so this gives placed copies
// rather than distinct geodes. A null node fails both casts and counts as 0.
int count_drawables(const sglNode* node) {
  int n = 0;
  if (const auto* geode = dynamic_cast<const sglGeode*>(node)) n += int(geode->getNumGeometries());
  if (const auto* group = dynamic_cast<const sglGroup*>(node))
    for (unsigned int i = 0; i < group->getNumChildren(); ++i)
      n += count_drawables(group->getChild(i));
  return n;
}

// For tests that know the exact place; is_limit_message serves those where the stopping point is
// not fixed.
std::string limit_message(const std::string& limit, const std::string& where) {
  return "sglLoadFile_wrl: memory limit of " + limit + " reached at " + where +
         "; the rest of the world is skipped\n";
}

// The limit's message, naming a file of the world (under `folder`), a line and a node type.
bool is_limit_message(const std::string& line, const std::string& limit,
                      const std::string& folder) {
  const std::string head =
      "sglLoadFile_wrl: memory limit of " + limit + " reached at " + folder + "/";
  const std::string tail = "); the rest of the world is skipped\n";
  // The length check comes before the slicing because the sizes are unsigned: a line shorter than
  // head and tail together would make the subtraction below wrap around.
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size()) return false;
  const std::string where = line.substr(head.size(), line.size() - head.size() - tail.size());
  return line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
         where.find(".wrl, line ") != std::string::npos && where.find(" (") != std::string::npos;
}

// Imports the file with the host's memory limit (0: the default) and refinement set.
Imported import_limited(const std::string& path, uint64_t limit, double refinement = 1.0) {
  // Resetting first drops whatever an earlier step set, so only the limit and refinement given
  // here differ from the defaults. The reset after the import keeps them from reaching the next
  // one.
  sglModelLoader::resetSettings();
  sglModelLoader::SetIOMemoryLimit(limit);
  sglModelLoader::SetIORefinement(refinement);
  Imported result = import_file(path);
  sglModelLoader::resetSettings();
  return result;
}

// A fresh folder for one test's worlds.
struct Folder {
  std::filesystem::path dir;
  // An existing file of the same name is replaced, which lets every case of a table write its own
  // "w.wrl". The stream is closed within its statement, so the file is complete when the path is
  // returned.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (dir / name).string();
    std::ofstream(path) << text;
    return path;
  }
};

class MemoryBudget : public testing::Test {
 protected:
  void SetUp() override {
    // The test name separates tests that share a process, and the process id separates processes
    // running at the same time.
    m_folder.dir = std::filesystem::path(testing::TempDir()) /
                   ("pel_budget_" + std::to_string(::getpid()) + "_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder.dir);
  }
  void TearDown() override {
    sglModelLoader::resetSettings();
    std::filesystem::remove_all(m_folder.dir);
  }
  std::string write(const std::string& name, const std::string& text) const {
    return m_folder.write(name, text);
  }
  Folder m_folder;
};

// One world that has to run into its limit. The world is a function so that its files and long
// texts are made only when its turn comes. The limit is in bytes, and limit_text is the same
// amount as the message spells it: 8 << 20 goes with "8M".
struct HostileCase {
  const char* what;
  std::function<std::string(const Folder&)> world;  // writes its files, gives the main one
  uint64_t limit;
  const char* limit_text;
  double refinement;
  int full_drawables;   // what the world would make without a limit (-1: far too many to say)
  int least_drawables;  // what the part built before the limit holds at least (-1: no scene)
};

// clang-format off
const HostileCase kHostileCases[] = {
    {"a Sphere Shape doubled 13 times",
     [](const Folder& f) {
       // Level i adds 2^i Spheres, since each level is also a top-level node: 1 + 2 + ... + 8192 =
       // 16,383, which is (1 << 14) - 1.
       return f.write("w.wrl", doubled("Shape { geometry Sphere {} }", 13));
     },
     8 << 20, "8M", 1.0, (1 << 14) - 1, 5},
    {"plain Spheres",
     [](const Folder& f) {
       // No node is shared here, so the limit has to hold for plain repetition as well as for
       // instancing.
       return f.write("w.wrl", kHeader + repeated("Shape { geometry Sphere {} }\n", 200));
     },
     8 << 20, "8M", 1.0, 200, 5},
    {"Spheres at a high refinement",
     [](const Folder& f) {
       // Only 40 Shapes under a larger limit: the refinement of 5 has to make each Sphere costly
       // enough to reach it.
       return f.write("w.wrl", kHeader + repeated("Shape { geometry Sphere {} }\n", 40));
     },
     32 << 20, "32M", 5.0, 40, 2},
    {"a large Coordinate under a one-triangle face set, USEd 500 times",
     [](const Folder& f) {
       // Each use draws one triangle but refers to a list of 20,000 points. The DEF itself is the
       // first use, so 499 USE lines make 500 drawables.
       return f.write(
           "w.wrl",
           kHeader + "DEF S Shape { geometry IndexedFaceSet { coord Coordinate { point [" +
               points(20000) + "] } coordIndex [0 1 2 -1] } }\n" + repeated("USE S\n", 499));
     },
     8 << 20, "8M", 1.0, 500, 10},
    {"an ElevationGrid of 100 x 100 heights USEd 200 times",
     [](const Folder& f) {
       // 100 x 100 heights make 99 x 99 cells, so each of the 200 uses stands for 9,801 quads
       // written only once in the file.
       return f.write("w.wrl", kHeader + "DEF S Shape { geometry ElevationGrid { xDimension 100 zDimension 100 "
                                         "height [" + repeated("0.5 ", 10000) + "] } }\n" + repeated("USE S\n", 199));
     },
     8 << 20, "8M", 1.0, 200, 1},
    {"an Extrusion of 100 x 100 points USEd 200 times",
     [](const Folder& f) {
       std::string spine, cross;
       for (int i = 0; i < 100; ++i) {
         spine += "0 " + std::to_string(i) + " 0, ";
         // A circle of radius 1 in 100 steps. The last angle is 99 * 0.0628 = 6.217, just short of
         // a full turn, so no point repeats the first; the spine runs straight up from 0 to 99.
         cross += std::to_string(std::cos(i * 0.0628)) + " " + std::to_string(std::sin(i * 0.0628)) + ", ";
       }
       return f.write("w.wrl", kHeader + "DEF S Shape { geometry Extrusion { spine [" + spine + "] crossSection [" +
                                         cross + "] } }\n" + repeated("USE S\n", 199));
     },
     8 << 20, "8M", 1.0, 200, 1},
    {"PixelTextures decoded past what the parse left",
     [](const Folder& f) { return f.write("w.wrl", kHeader + repeated(pixel_texture(256) + "\n", 16)); },
     7 << 20, "7M", 1.0, 16, 1},
    {"Groups doubled 40 times",
     [](const Folder& f) {
       // Only 41 nodes are defined, but unrolled they come to 2^41 - 1 triangles, so the import
       // can end only by stopping at the limit.
       return f.write("w.wrl", doubled("Group { children Shape { " + kTexturedTriangle + " } }", 40));
     },
     4 << 20, "4M", 1.0, -1, 10},
    {"nodes that make no host node, doubled 40 times",
     [](const Folder& f) {
       // Nothing is ever built, so the walk over the shared nodes itself has to use up the limit;
       // otherwise it would go on through about 2^41 visits. No scene is expected, hence the -1
       // for the least count.
       return f.write("w.wrl", doubled("WorldInfo {}", 40, "Anchor"));
     },
     4 << 20, "4M", 1.0, -1, -1},
    {"40 files, each inlining the next twice",
     [](const Folder& f) {
       // Files d0 to d38 each name the next one twice and d39 holds the Box, so d0 stands for 2^39
       // Boxes. The doubling goes through files here instead of USE.
       for (int i = 0; i < 39; ++i) {
         const std::string next = numbered("d", i + 1, ".wrl");
         f.write(numbered("d", i, ".wrl"),
                          kHeader + repeated("Inline { url \"" + next + "\" }\n", 2));
       }
       f.write("d39.wrl", kHeader + "Shape { geometry Box {} }\n");
       // The import has to start from the first file of the chain, not from the leaf written last.
       return (f.dir / "d0.wrl").string();
     },
     4 << 20, "4M", 1.0, -1, 10},
    {"many Inlines of one 20-Box file",
     [](const Folder& f) {
       // 2,000 Inlines of 20 Boxes give the full count of 40,000. The cost comes from placing one
       // small file again and again.
       f.write("boxes.wrl", kHeader + repeated("Shape { geometry Box {} }\n", 20));
       return f.write("w.wrl", kHeader + repeated("Inline { url \"boxes.wrl\" }\n", 2000));
     },
     4 << 20, "4M", 1.0, 40000, 10},
};
// clang-format on

TEST_F(MemoryBudget, WorldsPastTheLimitStopWithOneMessageAndKeepWhatWasBuilt) {
  for (const HostileCase& c : kHostileCases) {
    SCOPED_TRACE(c.what);
    const Imported result = import_limited(c.world(m_folder), c.limit, c.refinement);
    const std::string folder = m_folder.dir.string();
    int limit_lines = 0;
    for (const std::string& line : messages_without_report(result.log)) {
      const bool limit = is_limit_message(line, c.limit_text, folder);
      // The bool adds 0 or 1. Apart from the limit message, only the no-scene message is accepted,
      // so a world that stops early may not bring other warnings with it.
      limit_lines += limit;
      EXPECT_TRUE(limit || line == "sglLoadFile_wrl: file contained no scene\n") << line;
    }
    // Exactly one: the limit is told once, however many nodes are skipped after it.
    EXPECT_EQ(limit_lines, 1);
    // These cases have no scene to count, so they leave before the assertion that needs one.
    if (c.least_drawables < 0) continue;
    ASSERT_NE(result.scene(), nullptr);
    const int drawables = count_drawables(result.scene());
    EXPECT_GE(drawables, c.least_drawables);  // what was built before the limit stays
    if (c.full_drawables >= 0) {
      // Fewer drawables than the whole world shows that the import really stopped; where the full
      // number is -1 there is nothing to compare with.
      EXPECT_LT(drawables, c.full_drawables);
    }
  }
}

TEST_F(MemoryBudget, AnInstancedWorldWithinTheLimitImportsWhole) {
  // A 50-triangle mesh and 4,000 placed copies of it: 200,000 triangles from 200 KB, whole
  // under a limit of 64M.
  const std::string world = kHeader + "DEF M " + grid_mesh(6) + "\n" +
                            repeated("Transform { translation 0 0 1 children USE M }\n", 3999);
  const Imported result = import_limited(write("w.wrl", world), 64 << 20);
  // grid_mesh(6) has 5 x 5 cells, so 50 triangles, and the DEF plus 3,999 uses makes 4,000 copies:
  // the report counts triangles for each placed copy.
  EXPECT_EQ(report_value(result.log, "   Num Indep Tris : "), 200'000);
  EXPECT_EQ(count_drawables(result.scene()), 4000);
  EXPECT_EQ(messages_without_report(result.log), std::vector<std::string>{});
}

// A surface whose faces give no triangle gives back all that was charged for it: many of them
// add up to no more than one, and a Shape after them is still made.
TEST_F(MemoryBudget, SurfacesWithoutTrianglesGiveTheirChargeBack) {
  // One face with 3,000 corners, all of them point 0: long enough to be charged for, but without
  // any area.
  const std::string all_on_one_point = "coordIndex [" + repeated("0 ", 3000) + "-1]";
  const struct {
    const char* what;
    std::string shape;  // a surface of no triangles, each of whose uses is charged 400 KB or more
    // clang-format off
  } cases[] = {
      {"a face set of faces on one point",
       "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0] } " + all_on_one_point + " } }"},
      {"an extrusion of a crossSection closed on one point",
       "Shape { geometry Extrusion { crossSection [1 1, 1 1] spine [" + points(1500) + "] } }"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 300 uses at 400 KB or more come to at least 120 MB against a limit of 8M, so the mesh at the
    // end is reached only if each charge is given back before the next.
    const std::string world =
        write("w.wrl", kHeader + "DEF S " + c.shape + "\n" + repeated("USE S\n", 299) +
                           "Transform { children " + grid_mesh(3) + " }\n");
    const Imported result = import_limited(world, 8 << 20);
    // Other messages about such surfaces are allowed; only one that speaks of the limit fails the
    // test.
    for (const std::string& line : messages_without_report(result.log))
      EXPECT_EQ(line.find("memory limit"), std::string::npos) << line;
    // Just the mesh after the surfaces counts: grid_mesh(3) gives 2 * 2 * 2 = 8 triangles in one
    // drawable.
    EXPECT_EQ(report_value(result.log, "   Num Indep Tris : "), 8);
    EXPECT_EQ(count_drawables(result.scene()), 1);
  }
}

TEST_F(MemoryBudget, AnImageTextureIsChargedAsDecoded) {
  // 512 x 512 RGBA decodes to 1 MB, charged from the header before it is decoded.
  std::vector<uint8_t> pixels(512 * 512 * 4, 200);
  ASSERT_TRUE(sglImageLoader::writeImageData((m_folder.dir / "big.png").string(), pixels.data(),
                                             512, 512, 4));
  const std::string world = write(
      "w.wrl", kHeader +
                   "Shape { appearance Appearance { texture ImageTexture { url \"big.png\" } } " +
                   kTexturedTriangle + " }\n");
  release_texture_cache();
  // 512 * 512 * 4 is 1,048,576 bytes, exactly this limit, so the image alone would take all of it
  // and leave nothing for the rest of the world.
  const Imported tight = import_limited(world, 1 << 20);
  EXPECT_EQ(messages_without_report(tight.log),
            std::vector<std::string>{limit_message("1M", world + ", line 2 (Shape)")});
  // The image that did not fit is not counted as a texture either.
  EXPECT_EQ(report_value(tight.log, "   Num Textures   : "), 0);
  release_texture_cache();
  const Imported roomy = import_limited(world, 8 << 20);
  EXPECT_EQ(messages_without_report(roomy.log), std::vector<std::string>{});
  EXPECT_EQ(report_value(roomy.log, "   Num Textures   : "), 1);
  release_texture_cache();
}

TEST_F(MemoryBudget, APastTheLimitParseIsAFailedLoad) {
  const std::string world =
      write("w.wrl", kHeader + "Group { children [\n" + repeated("Group {}\n", 20000) + "] }\n");
  // The text is only about 180 KB, so it is the 20,000 parsed nodes that pass the 1 MB. When the
  // limit is hit while parsing there is no part to keep, unlike a limit reached while the scene is
  // being built.
  const Imported result = import_limited(world, 1 << 20);
  EXPECT_EQ(result.scene(), nullptr);
  ASSERT_FALSE(result.log.empty());
  EXPECT_EQ(result.log[0], "sglLoadFile_wrl: Error loading: " + world + "\n");
}

TEST(MemoryLimitSetting, TheHostDefaultIsHalfThePhysicalMemory) {
  sglModelLoader::resetSettings();
  // Both factors are widened before the product, so it is computed in 64 bits whatever the width
  // of long.
  const uint64_t half =
      uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGE_SIZE)) / 2;
  EXPECT_EQ(sglModelLoader::GetIOMemoryLimit(), half);
  // The 3 is widened first because 3 << 30 does not fit a 32-bit int.
  sglModelLoader::SetIOMemoryLimit(uint64_t(3) << 30);
  EXPECT_EQ(sglModelLoader::GetIOMemoryLimit(), uint64_t(3) << 30);
  // Zero brings back the default; it does not mean a limit of nothing.
  sglModelLoader::SetIOMemoryLimit(0);
  EXPECT_EQ(sglModelLoader::GetIOMemoryLimit(), half);
  // A value far from the default, so that the reset below has something to undo.
  sglModelLoader::SetIOMemoryLimit(1);
  sglModelLoader::resetSettings();
  EXPECT_EQ(sglModelLoader::GetIOMemoryLimit(), half);
}

}  // namespace
