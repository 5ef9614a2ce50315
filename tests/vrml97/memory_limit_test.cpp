// The memory limit of a load: what the kit keeps is counted as it is made, and a load that
// would pass the limit fails at the token being read, with a message naming the limit.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "numbered_name.h"
#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::LoadOptions;
using vrml97::LoadResult;
using vrml97::LoadStatus;
using vrml97::SceneGraph;

LoadOptions limited_to(uint64_t bytes) {
  LoadOptions o;
  o.memory_limit = bytes;
  return o;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

std::string numbered_fields(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "field SFInt32 f" + std::to_string(i) + " 0\n";
  return s;
}

struct LimitCase {
  const char* what;
  std::string text;  // a world that needs well over 2M
  int line;          // where the load stops
};

TEST(MemoryLimit, EachKindOfGrowthStopsTheLoadAtItsLine) {
  // clang-format off
  const LimitCase cases[] = {
      {"many small nodes", world("Group { children [\n" + repeated("Group {}\n", 40000) + "] }\n"), 0},
      {"one long string", world("WorldInfo {\ninfo \"" + std::string(4 << 20, 'x') + "\" }\n"), 3},
      {"one large number list",
       world("Coordinate {\npoint [ " + repeated("0 0 0 ", 300000) + "] }\n"), 3},
      {"many strings", world("WorldInfo {\ninfo [ " + repeated("\"\" ", 200000) + "] }\n"), 3},
      {"many interface fields", world("PROTO P [\n" + numbered_fields(30000) + "] { Group {} }\n"), 0},
  };
  // clang-format on
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SceneGraph g;
    const LoadResult r = g.loadFromMemory(c.text, "big.wrl", limited_to(2 << 20));
    EXPECT_EQ(r.status, LoadStatus::limit_exceeded);
    EXPECT_EQ(r.message, "memory limit of 2M reached");
    EXPECT_EQ(r.file, "big.wrl");
    if (c.line != 0) {
      EXPECT_EQ(r.line, c.line);
    } else {
      EXPECT_GT(r.line, 2);
    }
    EXPECT_EQ(g.memoryLimit(), uint64_t(2) << 20);
    EXPECT_LE(g.memoryUsed(), g.memoryLimit());
    // The same world loads under a limit it fits in, and is counted at more than its data.
    SceneGraph roomy;
    EXPECT_TRUE(loads(roomy, c.text, "test.wrl", limited_to(uint64_t(256) << 20)));
    EXPECT_GT(roomy.memoryUsed(), uint64_t(2) << 20);
  }
}

TEST(MemoryLimit, ASmallWorldIsCountedCloseToWhatItHolds) {
  // 100,000 floats and 10,000 nodes: about 400 KB of numbers and 800 KB of nodes (a node is
  // 72 bytes and its share of the node store: its fields and children live apart, and these
  // have none).
  SceneGraph g;
  ASSERT_TRUE(loads(g, world("Coordinate { point [" + repeated("1 2 3 ", 33334) + "] }\n" +
                             repeated("Group {}\n", 10000))));
  EXPECT_GT(g.memoryUsed(), uint64_t(1150) << 10);
  EXPECT_LT(g.memoryUsed(), uint64_t(4) << 20);
  // A reader done with the numbers frees them, and the count follows.
  const uint64_t held = g.memoryUsed();
  g.releaseArrays(g.rootNodes()[0]);
  EXPECT_GE(held - g.memoryUsed(), uint64_t(100002) * sizeof(float));
}

TEST(MemoryLimit, EachLoadHasItsOwnLimitAndZeroIsTheDefault) {
  SceneGraph g;
  const uint64_t pages = uint64_t(::sysconf(_SC_PHYS_PAGES));
  const uint64_t page_size = uint64_t(::sysconf(_SC_PAGE_SIZE));
  EXPECT_EQ(g.memoryLimit(), pages * page_size / 2);
  EXPECT_TRUE(loads(g, world("Group {}\n"), "small.wrl", limited_to(3 << 20)));
  EXPECT_EQ(g.memoryLimit(), uint64_t(3) << 20);
  const std::string big = world(repeated("Group {}\n", 60000));
  EXPECT_EQ(g.loadFromMemory(big, "big.wrl", limited_to(3 << 20)).message,
            "memory limit of 3M reached");
  // The next load without a limit of its own has the default, and the same world fits.
  EXPECT_TRUE(loads(g, big));
  EXPECT_EQ(g.memoryLimit(), pages * page_size / 2);
  EXPECT_TRUE(loads(g, big, "big.wrl", limited_to(0)));
  EXPECT_EQ(g.memoryLimit(), pages * page_size / 2);
}

// A limit below what a load takes before its first node fails that load like any other: no
// exception leaves the kit, and the next load (the first of the process here, which builds the
// kit's node table) is not hurt by it.
TEST(MemoryLimit, ALimitTooSmallForAnyWorldFailsTheLoad) {
  const std::string text = world("Group {}\n");
  const std::pair<uint64_t, const char*> cases[] = {
      {1, "1 byte"}, {100, "100 bytes"}, {1024, "1K"}, {4096, "4K"}, {8191, "8191 bytes"}};
  for (const auto& [limit, shown] : cases) {
    SCOPED_TRACE(shown);
    SceneGraph g;
    const LoadResult r = g.loadFromMemory(text, "tiny.wrl", limited_to(limit));
    EXPECT_EQ(r.status, LoadStatus::limit_exceeded);
    EXPECT_EQ(r.message, std::string("memory limit of ") + shown + " reached");
    EXPECT_EQ(r.file, "tiny.wrl");
    EXPECT_TRUE(g.rootNodes().empty());
    EXPECT_LE(g.memoryUsed(), limit);
  }
  SceneGraph g;
  ASSERT_TRUE(loads(g, text));
  EXPECT_EQ(g.rootNodes()[0]->typeName(), "Group");
}

// `count` numbers of a Coordinate's point field, nine to a line.
std::string point_text(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string points;
  char number[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%d.%04d ", static_cast<int>(rng() % 2000) - 1000,
                  static_cast<int>(rng() % 10000));
    points += number;
    if (i % 9 == 8) points += "\n";
  }
  return "DEF A Coordinate { point [\n" + points + "] }\n";
}

// Whether a load fits in its limit does not depend on its threads: what more threads need is
// not charged, and an array read in pieces is charged as one read number by number. The
// smallest limit a world passes with one thread it passes with several, and one byte less fails
// both at the same token.
TEST(MemoryLimit, ThreadsDoNotDecideWhetherALoadFits) {
  struct Case {
    const char* name;
    std::string text;
    bool gzip;
  };
  const std::string long_array = world("Group { children [\n" + point_text(600000, 5) + "] }\n");
  // An array that one thread keeps on the heap, then nodes that take the most memory.
  const std::string array_then_nodes = world(point_text(120000, 6) + "Group { children [\n" +
                                             repeated("Group {}\n", 150000) + "] }\n");
  // Pieces refuse what is no number: the array is read one by one there, and in pieces after.
  std::string with_nan = array_then_nodes;
  with_nan.insert(with_nan.find(' ', with_nan.find("point") + 900000), " nan nan nan");
  // clang-format off
  const Case cases[] = {
      {"a long array", long_array, false},
      {"a long array, gzip", gzip_bytes(long_array, 1), true},
      {"a shorter array, then many nodes", array_then_nodes, false},
      {"a shorter array with non-numbers, then many nodes", with_nan, false},
  };
  // clang-format on
  auto load = [](const std::string& bytes, unsigned threads, uint64_t limit) {
    LoadOptions options = limited_to(limit);
    options.threads = threads;
    SceneGraph g;
    return g.loadFromMemory(bytes, "arrays.wrl", options);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.gzip) {
      ASSERT_GT(c.text.size(), 1u << 20);  // inflated ahead from 1 MB on
    } else {
      ASSERT_GT(c.text.size(), 2u << 20);  // arrays converted in pieces from 2 MB of text on
    }
    // The smallest limit that one thread passes.
    uint64_t fails = 1 << 20, passes = uint64_t(64) << 20;
    ASSERT_FALSE(load(c.text, 1, fails));
    ASSERT_TRUE(load(c.text, 1, passes));
    while (passes - fails > 1) {
      const uint64_t mid = fails + (passes - fails) / 2;
      (load(c.text, 1, mid) ? passes : fails) = mid;
    }
    const LoadResult one = load(c.text, 1, fails);
    ASSERT_EQ(one.status, LoadStatus::limit_exceeded);
    for (unsigned threads : {2u, 4u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_TRUE(load(c.text, threads, passes));
      const LoadResult many = load(c.text, threads, fails);
      EXPECT_EQ(many.status, LoadStatus::limit_exceeded);
      EXPECT_EQ(many.line, one.line);
      EXPECT_EQ(many.offset, one.offset);
      EXPECT_EQ(many.token, one.token);
    }
  }
}

TEST(MemoryLimit, SizesAreNamedInTheLargestWholeUnit) {
  const std::pair<uint64_t, const char*> cases[] = {{uint64_t(2) << 30, "2G"},
                                                    {uint64_t(3) << 29, "1536M"},
                                                    {3072, "3K"},
                                                    {1536, "1536 bytes"},
                                                    {1, "1 byte"},
                                                    {uint64_t(1) << 40, "1T"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(vrml97::memory_size_text(bytes), text);
}

class InlineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("vrml97_memory_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path p = m_dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::filesystem::path m_dir;
};

TEST_F(InlineFiles, PastTheLimitInsideAnInlineTheErrorNamesThatFile) {
  const std::string part =
      write("part.wrl", world("Group {\n children [\n" + repeated("Group {}\n", 20000) + "] }\n"));
  const std::string main = write("main.wrl", world("Inline { url \"part.wrl\" }\n"));
  SceneGraph g;
  const LoadResult r = g.load(main, limited_to(1 << 20));
  EXPECT_EQ(r.status, LoadStatus::limit_exceeded);
  EXPECT_EQ(r.file, part);
  EXPECT_GT(r.line, 3);
  EXPECT_EQ(r.message, "memory limit of 1M reached");
}

// Each file's text buffers are charged while it is read and given back after: 300 small
// inlined files load under a limit that a tenth of their buffers at once would pass.
TEST_F(InlineFiles, TheBuffersOfInlinedFilesAreGivenBack) {
  std::string main;
  for (int i = 0; i < 300; ++i) {
    const std::string name = numbered("p", i, ".wrl");
    write(name, world("Shape { geometry Box { size " + std::to_string(i + 1) + " 1 1 } }\n"));
    main += "Inline { url \"" + name + "\" }\n";
  }
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, write("main.wrl", world(main)), limited_to(2 << 20)));
  ASSERT_EQ(g.rootNodes().size(), 300u);
  EXPECT_EQ(g.rootNodes()[299]->children()[0]->firstChildOfType("Box")->getFloats("size")[0],
            300.0f);
  EXPECT_LT(g.memoryUsed(), uint64_t(1) << 20);
}

TEST_F(InlineFiles, AFileInlinedUnderManyNamesIsReadOnce) {
  // One file reached through itself, a hard link and a symbolic link.
  const std::string box = write("box.wrl", world("DEF B Shape { geometry Box {} }\n"));
  std::filesystem::create_hard_link(box, m_dir / "hard.wrl");
  std::filesystem::create_symlink(box, m_dir / "soft.wrl");
  const std::string main =
      write("main.wrl", world("Inline { url \"box.wrl\" }\nInline { url \"hard.wrl\" }\n"
                              "Inline { url \"soft.wrl\" }\nInline { url \"./box.wrl\" }\n"));
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, main));
  ASSERT_EQ(g.rootNodes().size(), 4u);
  const vrml97::Node* first = g.rootNodes()[0]->children()[0];
  for (const vrml97::Node* inline_node : g.rootNodes()) {
    ASSERT_EQ(inline_node->children().size(), 1u);
    EXPECT_EQ(inline_node->children()[0], first);
  }
  const uint64_t main_bytes = std::filesystem::file_size(main);
  EXPECT_EQ(g.textBytesRead(), main_bytes + std::filesystem::file_size(box));
}

TEST_F(InlineFiles, AnInlineChainThatDoublesAtEachFileIsReadOncePerFile) {
  // 40 files, each inlining the next twice: 2^39 paths to the last one, 40 files read.
  uint64_t bytes = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string next = numbered("d", i + 1, ".wrl");
    const std::string text =
        i == 39 ? world("Shape { geometry Box {} }\n")
                : world("Inline { url \"" + next + "\" }\nInline { url \"" + next + "\" }\n");
    write(numbered("d", i, ".wrl"), text);
    bytes += text.size();
  }
  SceneGraph g;
  ASSERT_TRUE(loads_file(g, (m_dir / "d0.wrl").string(), limited_to(4 << 20)));
  EXPECT_EQ(g.textBytesRead(), bytes);
  // Each Inline's children are the roots of the file it names, the same nodes for both.
  const vrml97::Node* n = g.rootNodes()[0];
  for (int level = 1; level < 39; ++level) {
    ASSERT_EQ(n->children().size(), 2u);
    EXPECT_EQ(n->children()[0]->children()[0], n->children()[1]->children()[0]);
    n = n->children()[0];
  }
  ASSERT_EQ(n->children().size(), 1u);
  EXPECT_EQ(n->children()[0]->typeName(), "Shape");
}

}  // namespace
