// pelvrml run as a process on small worlds: exit codes, key lines of what it prints.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PelSG.h"
#include "process_runner.h"

namespace {

using test_process::run_pelvrml;

std::string fixture(const char* name) { return std::string(PEL_FIXTURES_DIR) + "/app/" + name; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each row starts the program with bad arguments and looks for its text in standard error. Nothing
// here creates a.wrl, yet the rows expect 2 and not the 1 that an unreadable world gives, so the
// arguments must be judged before the file is touched.
TEST(Cli, UsageErrorsExitWithTwoAndHelpWithZero) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // in standard error
    // clang-format off
  } cases[] = {
      {{}, 2, "usage: pelvrml <command>"},
      {{"frobnicate"}, 2, "pelvrml: unknown command 'frobnicate'"},
      {{"import"}, 2, "pelvrml import: missing FILE.wrl\nTry 'pelvrml import --help'."},
      {{"import", "a.wrl", "--refinement", "x"}, 2, "--refinement wants a number"},
      {{"convert", "a.wrl"}, 2, "pelvrml convert: missing IN.wrl and OUT.wrl"},
      {{"check"}, 2, "pelvrml check: missing FILE.wrl"},
      {{"check", "a.wrl", "-j", "0"}, 2, "-j wants a whole number from 1 to 1024"},
      {{"convert", "a.wrl", "--out-dir"}, 2, "option '--out-dir' needs a value"},
      {{"render", "a.wrl", "b.png", "--view", "up"}, 2, "--view wants front, back"},
      {{"render", "a.wrl", "b.png", "--background", "#12345"}, 2, "--background wants #RRGGBB"},
      {{"render", "a.wrl", "b.png", "--size", "0x5"}, 2, "--size wants WxH"},
      {{"render", "a.wrl", "b.tiff"}, 2, "must end in .png or .jpg"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto r = run_pelvrml(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(r.out, "") << c.says;
  }
  for (const char* command : {"import", "convert", "check", "render"}) {
    const auto r = run_pelvrml({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    // rfind with position 0 can match at the very start and nowhere else, so this is a starts-with
    // test. The tests below use the same form.
    EXPECT_EQ(r.out.rfind(std::string("usage: pelvrml ") + command, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const auto general = run_pelvrml({"--help"});
  EXPECT_EQ(general.status, 0);
  EXPECT_TRUE(contains(general.out, "render FILE.wrl OUT.png"));
}

TEST(Cli, ImportPrintsTheLogThenTheOutline) {
  const std::string file = fixture("grouping.wrl");
  const auto r = run_pelvrml({"import", file, "--outline"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("-- Statistics for: " + file + " ---\n   Num S.Tris     : 0\n", 0), 0u)
      << r.err;
  EXPECT_TRUE(contains(r.err, "   S3TC Cmp+Mipped: 0\n"));
  // A quarter turn about the x axis: 6.12323e-17 is what the cosine of 90 degrees comes to in
  // double arithmetic, printed with six significant digits. Rounding it to 0, or printing more
  // digits, would break the match.
  const std::string turned = "(1 0 0 0, 0 6.12323e-17 1 0, 0 -1 6.12323e-17 0, 0 0 0 1)";
  // The first entry is a std::string by concatenation; the bare literals are wrapped so that the
  // braced list deduces to one type. The leading spaces are part of the expectation, two more for
  // each level down.
  for (const std::string& line :
       {"sglTransform \"Car\" matrix " + turned + ", 1 child\n",
        std::string(
            "  sglTransform \"Car\" matrix (1 0 0 0, 0 1 0 0, 0 0 1 0, 1 2 3 1), 5 children\n"),
        std::string("    sglLOD \"Wheels\" ranges (0 10 50 1e+07), 3 children\n"),
        std::string("    sglSwitch \"Lights\" selected -2, 1 child\n"),
        std::string("    sglBillboard \"\" axis (0 1 0) mode 2, 0 children\n")})
    EXPECT_TRUE(contains(r.out, line)) << line << "\nin\n" << r.out;
  EXPECT_TRUE(contains(r.out, "\n16 nodes, 6 geodes, 0 drawables, 0 triangles\n")) << r.out;
}

// The outline test counts 16 nodes in this fixture, 6 of them geodes without drawables. Dropping
// those leaves 16 - 6 = 10 nodes and 0 geodes, which shows that --merge took effect.
TEST(Cli, ImportHandsTheMergeSettingToTheHost) {
  // The host's optimiser drops the empty geodes when asked to merge.
  const auto r = run_pelvrml({"import", fixture("grouping.wrl"), "--merge", "--outline"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\n10 nodes, 0 geodes, 0 drawables, 0 triangles\n")) << r.out;
}

// Two ways to end with status 1: a file that parses but gives no scene, and one that does not
// parse.
TEST(Cli, ImportWithoutSceneOrWithBadFileExitsWithOne) {
  const std::string empty = fixture("viewpoint_only.wrl");
  const auto none = run_pelvrml({"import", empty, "--outline"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "no scene\n");
  EXPECT_TRUE(contains(none.err, "sglLoadFile_wrl: file contained no scene\n"));
  EXPECT_TRUE(contains(none.err, "pelvrml import: no scene imported from " + empty + "\n"));

  const std::string bad = fixture("syntax_error.wrl");
  const auto broken = run_pelvrml({"import", bad});
  EXPECT_EQ(broken.status, 1);
  // The expected prefix stops at the opening quote, so the token the parser names stays open. The
  // next check takes up again at the closing quote and wants the offending source line echoed
  // after it.
  EXPECT_EQ(
      broken.err.rfind("sglLoadFile_wrl: Error loading: " + bad + "\n\tLine 3, at or about \"", 0),
      0u)
      << broken.err;
  EXPECT_TRUE(contains(broken.err, "\"\n\t>>  translation 1 2 oops\n")) << broken.err;
  // Without a module: module_search_test.cpp.
}

TEST(Cli, ImportJsonIsValidJsonWithTheSameContent) {
  const std::string file = fixture("grouping.wrl");
  const auto r = run_pelvrml({"import", file, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      contains(r.out, "\"kind\":\"sglLOD\",\"name\":\"Wheels\",\"ranges\":[0,10,50,10000000]"));
  EXPECT_TRUE(
      contains(r.out, "\"summary\":{\"nodes\":16,\"geodes\":6,\"drawables\":0,\"triangles\":0,"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "{\"level\":2,\"text\":\"-- Statistics for: "));
  EXPECT_TRUE(contains(r.err, "-- Statistics for: "));  // the log still goes to standard error
  // GTEST_SKIP returns from the test, so it stands after the text checks, which need no Python,
  // and before the temporary folder is made, which leaves nothing to clean up.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not available";
  const std::string dir = test_process::temp_dir();
  const std::string json = dir + "/outline.json";
  FILE* f = std::fopen(json.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(r.out.data(), 1, r.out.size(), f);
  std::fclose(f);
  // json.load raises on malformed input and Python then exits with a non-zero status, so 0 means
  // that the whole output was one valid JSON value.
  EXPECT_EQ(
      std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + json).c_str()),
      0);
  std::remove(json.c_str());
  rmdir(dir.c_str());
}

TEST(Cli, CheckReportsTheParseErrorAndTheWarnings) {
  const std::string good = fixture("grouping.wrl");
  const auto ok = run_pelvrml({"check", good});
  EXPECT_EQ(ok.status, 0);
  // 9 nodes here and 16 in the import's outline of the same fixture are no contradiction: check
  // counts the nodes of the parsed file, the outline those of the scene graph built from it.
  EXPECT_EQ(ok.out, good + ": ok, 9 nodes, 0 warnings\n");
  EXPECT_EQ(ok.err, "");

  const std::string bad = fixture("syntax_error.wrl");
  const auto broken = run_pelvrml({"check", bad});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err.rfind(bad + ":3: syntax error", 0), 0u) << broken.err;
  EXPECT_TRUE(contains(broken.err, ", at or about \"")) << broken.err;
  EXPECT_TRUE(contains(broken.err, "\n\t>>  translation 1 2 oops\n")) << broken.err;

  // An unreadable path gives 1, not the 2 of a usage error, since the command line itself was well
  // formed.
  const auto missing = run_pelvrml({"check", "/nonexistent/world.wrl"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.err, "/nonexistent/world.wrl")) << missing.err;
  EXPECT_TRUE(contains(missing.err, "cannot read")) << missing.err;

  const std::string odd = fixture("unknown_node.wrl");
  const auto warned = run_pelvrml({"check", odd});
  EXPECT_EQ(warned.status, 0);
  EXPECT_TRUE(contains(warned.err, odd + ":2: warning: ")) << warned.err;
  EXPECT_TRUE(contains(warned.out, ": ok, 1 node, 1 warning\n")) << warned.out;
}

// Shared nodes count once, however often they are reached: worlds made in the test, with
// nodes enough for the count's table to grow many times over.
TEST(Cli, CheckCountsEachNodeOnce) {
  // A0 brings 2 nodes, the Shape and its Box, and each of the 24 Groups adds one: 2 + 24 = 26.
  // Each Group uses the one before it twice, so there are 2^24, about 16.8 million, ways down to
  // A0; a walk that did not remember the nodes it had met would take them all.
  std::string doubled = "#VRML V2.0 utf8\nDEF A0 Shape { geometry Box {} }\n";
  for (int i = 1; i <= 24; ++i)
    doubled += "DEF A" + std::to_string(i) + " Group { children [ USE A" + std::to_string(i - 1) +
               " USE A" + std::to_string(i - 1) + " ] }\n";
  // Here the number of distinct nodes is what is large: S and its Box make 2, and each of the
  // 20,000 Transforms brings itself and a new Group, so 2 + 2 * 20,000 = 40,002. S adds nothing
  // after its first visit.
  std::string many = "#VRML V2.0 utf8\nDEF S Shape { geometry Box {} }\n";
  for (int i = 0; i < 20000; ++i) many += "Transform { children [ USE S Group {} ] }\n";
  const struct {
    std::string text, counted;
  } cases[] = {{doubled, ": ok, 26 nodes, 0 warnings\n"},
               {many, ": ok, 40002 nodes, 0 warnings\n"}};
  const std::string dir = test_process::temp_dir();
  for (const auto& c : cases) {
    const std::string world = dir + "/world.wrl";
    FILE* f = std::fopen(world.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    const auto r = run_pelvrml({"check", world});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, world + c.counted);
    std::remove(world.c_str());
  }
  rmdir(dir.c_str());
}

// Past the kit's 10,000 listed warnings the rest is one warning about the whole file: it is
// printed without a line number, by check and on the import's log alike.
TEST(Cli, TheCountOfWarningsNotListedNamesNoLine) {
  const std::string dir = test_process::temp_dir();
  const std::string world = dir + "/many.wrl";
  {
    // The block ends the stream's life and so flushes and closes the file before pelvrml, a
    // separate process, reads it.
    std::ofstream out(world);
    out << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 10003; ++i) out << "Unknown" << i << " {}\n";
    // One known node gives the import a scene; a world without a scene would make it exit with 1.
    out << "Shape { geometry Box {} }\n";
  }
  const auto checked = run_pelvrml({"check", world});
  EXPECT_EQ(checked.status, 0);
  EXPECT_TRUE(contains(checked.err, world + ":2: warning: unknown node type 'Unknown0': skipped\n"))
      << checked.err;
  EXPECT_TRUE(contains(checked.err, "\n" + world + ": warning: 3 more warnings not listed\n"))
      << checked.err;
  const auto imported = run_pelvrml({"import", world});
  EXPECT_EQ(imported.status, 0);
  // The log runs to thousands of lines, so a failure shows just its last 2,000 characters. The
  // size test keeps the subtraction from wrapping around when the log is shorter.
  EXPECT_TRUE(contains(imported.err,
                       "sglLoadFile_wrl: Warning: " + world + ": 3 more warnings not listed\n"))
      << imported.err.substr(imported.err.size() > 2000 ? imported.err.size() - 2000 : 0);
  std::filesystem::remove_all(dir);
}

TEST(Cli, RenderWritesAPictureOfTheRequestedSize) {
  const std::string dir = test_process::temp_dir();
  const std::string png = dir + "/cube.png";
  const auto r = run_pelvrml({"render", fixture("red_cube.wrl"), png, "--size", "160x100"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, png + ": 160x100 picture written\n");
  sglImage image;
  ASSERT_TRUE(sglImageLoader::readImage(png, image));
  EXPECT_EQ(image.width, 160);
  EXPECT_EQ(image.height, 100);
  // The index below takes three bytes for a pixel, so another number of components has to stop the
  // test before a pixel is read.
  ASSERT_EQ(image.components, 3);
  // Rows follow one another without padding, so the middle pixel (80, 50) starts at (50 * 160 +
  // 80) * 3 = 24,240. The width is written in as 160 and must follow --size.
  auto px = [&](int x, int y) { return &image.pixels[(std::size_t(y) * 160 + x) * 3]; };
  // The cube, framed, fills the middle; the corners show the background.
  EXPECT_GT(px(80, 50)[0], 90);
  EXPECT_LT(px(80, 50)[1], 20);
  EXPECT_LT(px(80, 50)[2], 20);
  EXPECT_LT(px(2, 2)[0], px(2, 2)[2]);
  std::remove(png.c_str());

  const auto nowhere = run_pelvrml({"render", fixture("red_cube.wrl"), "/nonexistent/dir/x.png"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(contains(nowhere.err, "pelvrml render: cannot write /nonexistent/dir/x.png"))
      << nowhere.err;
  rmdir(dir.c_str());
}

TEST(Cli, ConvertFailsWithoutSceneOrWritableFolder) {
  const auto none =
      run_pelvrml({"convert", fixture("viewpoint_only.wrl"), "/tmp/never-written.wrl"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "no scene imported"));
  struct stat st;
  // stat fails when there is no such path, so a non-zero result means that no output was left
  // behind. The path has to be absent before the run too.
  EXPECT_NE(stat("/tmp/never-written.wrl", &st), 0);

  const auto nowhere =
      run_pelvrml({"convert", fixture("red_cube.wrl"), "/nonexistent/dir/out.wrl"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(contains(nowhere.err, "pelvrml convert: cannot write /nonexistent/dir/out.wrl"))
      << nowhere.err;
}

// Check, import and convert are run again on the same world at 64M and have to succeed, so that
// the failures can be put down to the limit and not to the world.
TEST(Cli, EveryCommandThatLoadsAWorldTakesTheMemoryLimit) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  // 20,000 nodes for the parser kit; 2,000 Boxes, a few KB each, for the import.
  const std::string nodes = dir + "/nodes.wrl", boxes = dir + "/boxes.wrl";
  {
    std::ofstream out(nodes);
    out << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 20000; ++i) out << "Group {}\n";
  }
  {
    std::ofstream out(boxes);
    out << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 2000; ++i) out << "Shape { geometry Box {} }\n";
  }
  const auto check = run_pelvrml({"check", nodes, "--memory-limit", "1M"});
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(contains(check.err, "limit exceeded: memory limit of 1M reached")) << check.err;
  EXPECT_EQ(run_pelvrml({"check", nodes, "--memory-limit", "64M"}).status, 0);

  // The text ends before the line number, since the place where the memory runs out depends on
  // sizes inside the host. 2M is right for the runs with 4M below as well, as half of their limit
  // goes to the import.
  const std::string stopped = "sglLoadFile_wrl: memory limit of 2M reached at " + boxes + ", line ";
  // A part of a world is shown (import) but is no success, and is never written as the world.
  const std::string cut = "the world does not fit in the memory limit (--memory-limit sets it)";
  const auto import = run_pelvrml({"import", boxes, "--memory-limit", "2M"});
  EXPECT_EQ(import.status, 1);
  EXPECT_TRUE(contains(import.err, stopped)) << import.err;
  EXPECT_TRUE(contains(import.err, "pelvrml import: " + cut)) << import.err;
  EXPECT_TRUE(contains(import.out, "sglGeode")) << import.out;  // the summary of what was imported
  const auto whole = run_pelvrml({"import", boxes, "--memory-limit", "64M"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_FALSE(contains(whole.err, "memory limit")) << whole.err;
  // A conversion and a drawing give their import half; the old output stays.
  const std::string old_world = dir + "/out.wrl", old_picture = dir + "/out.png";
  { std::ofstream(old_world) << "old"; }
  { std::ofstream(old_picture) << "old"; }
  // The output already holds "old", so that an early truncation shows up: it would leave the file
  // empty even though the conversion failed.
  const auto convert = run_pelvrml({"convert", boxes, old_world, "--memory-limit", "4M"});
  EXPECT_EQ(convert.status, 1);
  EXPECT_TRUE(contains(convert.err, stopped)) << convert.err;
  EXPECT_TRUE(contains(convert.err, "pelvrml convert: " + cut)) << convert.err;
  const auto render =
      run_pelvrml({"render", boxes, old_picture, "--memory-limit", "4M", "--size", "40x30"});
  EXPECT_EQ(render.status, 1);
  EXPECT_TRUE(contains(render.err, stopped)) << render.err;
  for (const std::string& f : {old_world, old_picture})
    EXPECT_EQ(test_process::read_file(f), "old") << f;
  EXPECT_FALSE(std::filesystem::exists(dir + "/Textures"));
  EXPECT_EQ(run_pelvrml({"convert", boxes, old_world, "--memory-limit", "64M"}).status, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A world cut short by the memory limit before any of it reached the host (Scripts give the
// host nothing; its one Shape comes last) is a world that failed, not one with nothing to
// convert. The conversion gets twice the least limit the world's parse fits in: its parse
// then fits, and its import (the parsed world, then a little for each node visited) does not.
TEST(Cli, AWorldCutShortBeforeAnyOfItIsImportedFails) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string world = dir + "/scripts.wrl";
  {
    std::ofstream out(world);
    out << "#VRML V2.0 utf8\n";
    for (int i = 0; i < 20000; ++i) out << "Script {}\n";
    out << "Shape { geometry Box {} }\n";
  }
  // Binary search for the least limit, in KiB, that check accepts. hi is a limit known to fit and
  // each limit below lo is taken to fail, so the two meet at the answer. The 65,536 candidates are
  // halved 16 times, which makes 16 runs of the program.
  std::uint64_t lo = 1, hi = 1 << 16;  // KiB
  // The search rests on this: if 64 MiB were too small, it would end at hi without having found a
  // limit that fits.
  ASSERT_EQ(run_pelvrml({"check", world, "--memory-limit", std::to_string(hi) + "K"}).status, 0);
  while (lo < hi) {
    // Rounding down keeps mid below hi, so hi = mid still shrinks the range and the loop ends.
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (run_pelvrml({"check", world, "--memory-limit", std::to_string(mid) + "K"}).status == 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  const auto r = run_pelvrml({"convert", world, "--out-dir", dir + "/out", "--memory-limit",
                              std::to_string(2 * lo) + "K"});
  EXPECT_EQ(r.status, 1) << r.out;
  // With --out-dir the verdict on the world and the closing tally go to standard output, so the
  // checks look there.
  EXPECT_TRUE(contains(r.out, world + ": failed: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 file: 0 converted, 0 with warnings, 1 failed (")) << r.out;
  std::filesystem::remove_all(dir);
}

// A limit smaller than any world needs fails the world, whatever the command: no crash, no
// "unexpected failure", a record for each world with --json, nothing written in place of an
// output, and half of a byte is still a limit (a conversion gives its import half).
TEST(Cli, ATinyMemoryLimitFailsTheWorldAndWritesNothing) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string world = fixture("red_box.wrl"), batch = fixture("batch");
  const std::string out_world = dir + "/out.wrl", out_picture = dir + "/out.png",
                    out_dir = dir + "/many";
  // 1, 1,024 and 4,096 bytes. The old outputs are written afresh for each limit, so that damage
  // done under one does not carry over to the next.
  for (const char* limit : {"1", "1K", "4096"}) {
    std::ofstream(out_world) << "old";
    std::ofstream(out_picture) << "old";
    const struct Case {
      std::vector<std::string> args;
      // With 0 the JSON checks are skipped. The 4 is the number of worlds in the batch fixture, so
      // a world added there changes it.
      std::size_t records;  // JSON lines on standard output
      // clang-format off
    } cases[] = {
        {{"check", world}, 0},
        {{"check", world, "--json"}, 1},
        {{"check", batch, "--json"}, 4},
        {{"import", world}, 0},
        {{"convert", world, out_world}, 0},
        {{"render", world, out_picture}, 0},
        {{"convert", batch, "--out-dir", out_dir}, 0},
    };
    // clang-format on
    for (Case c : cases) {
      c.args.insert(c.args.end(), {"--memory-limit", limit});
      const auto r = run_pelvrml(c.args);
      EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1] << " " << limit;
      EXPECT_FALSE(contains(r.err, "unexpected")) << r.err;
      EXPECT_FALSE(contains(r.out, "unexpected")) << r.out;
      if (c.records == 0) continue;
      std::size_t lines = 0;
      // at stands on the first character of a line and then moves past the next line end. Two
      // lines of 40 characters and a line end each are met at 0 and 41, and 82, the size, ends the
      // loop.
      for (std::size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1, ++lines)
        EXPECT_EQ(r.out.compare(at, 9, "{\"file\":\""), 0) << r.out.substr(at, 80);
      EXPECT_EQ(lines, c.records) << r.out;
      EXPECT_TRUE(contains(r.out, "\"status\":\"failed\"")) << r.out;
      EXPECT_FALSE(contains(r.out, "\"status\":\"ok\"")) << r.out;
    }
    EXPECT_EQ(test_process::read_file(out_world), "old") << limit;
    EXPECT_EQ(test_process::read_file(out_picture), "old") << limit;
    EXPECT_TRUE(test_process::files_in(out_dir).empty()) << limit;
    EXPECT_FALSE(std::filesystem::exists(dir + "/Textures")) << limit;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Line ends and tabs pass because pelvrml's own output uses them, so a raw line end out of a name
// has to be caught by the line count instead. 0xFF, the odd byte in the test's file name, occurs
// in no valid UTF-8; other high bytes pass, since they may be part of a character.
bool holds_raw_control(const std::string& text) {
  for (const char ch : text) {
    // char may be signed, and then the bytes of any letter beyond ASCII would be negative, fall
    // below 0x20 and count as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F || c == 0xFF) return true;
  }
  return false;
}

std::size_t line_count(const std::string& text) {
  return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// A world named with an escape sequence, a line end and a byte of no UTF-8, whose textures are
// named so too: whatever pelvrml writes shows them escaped, on the lines they belong to.
TEST(Cli, NamesFromTheCommandLineAndTheWorldReachTheTerminalEscaped) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  // name holds the raw bytes, shown the form expected in the output, where each odd byte becomes a
  // backslash, an x and two hex digits.
  const std::string name = "w\x1b[31m\n\xff.wrl", shown = "w\\x1b[31m\\x0a\\xff.wrl";
  const std::string world = dir + "/" + name;
  // Two Shapes, each with an Appearance, an ImageTexture and a Box, make the 8 nodes that check
  // reports. Neither texture is there, so the import has to name both in its log.
  test_process::write_text(
      world,
      "#VRML V2.0 utf8\n"
      "Shape { appearance Appearance { texture ImageTexture { url \"x\x1b]0;title\x07.png\" } } "
      "geometry Box {} }\n"
      "Shape { appearance Appearance { texture ImageTexture { url \"a\nb.png\" } } geometry Box {} "
      "}\n");
  const struct Case {
    std::vector<std::string> args;
    std::string says;  // in standard output and error together
    // An unescaped line end out of a name would split a line in two and show up here as a higher
    // count.
    std::size_t out_lines;
    // clang-format off
  } cases[] = {
      {{"check", world}, dir + "/" + shown + ": ok, 8 nodes, 0 warnings\n", 1},
      {{"check", dir}, "1 file: 1 loaded, 0 with warnings, 0 failed", 1},
      {{"import", world}, "Texture: x\\x1b]0;title\\x07.png not found.\n", 6},
      {{"import", world}, "Texture: a\\x0ab.png not found.\n", 6},
      {{"import", world}, "-- Statistics for: " + dir + "/" + shown + " ---\n", 6},
      {{"convert", world, dir + "/no/" + name}, "pelvrml convert: cannot write " + dir + "/no/" + shown + ": ", 0},
      {{"render", dir + "/" + name + "x", dir + "/out.png"}, "pelvrml render: cannot read " + dir + "/" + shown + "x: no such file\n", 0},
      {{"check", dir + "/\x1b[2J.wrl"}, dir + "/\\x1b[2J.wrl: cannot read: ", 0},
      {{"\x1b[2J"}, "pelvrml: unknown command '\\x1b[2J'\n", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto r = run_pelvrml(c.args);
    EXPECT_FALSE(holds_raw_control(r.out)) << r.out;
    EXPECT_FALSE(holds_raw_control(r.err)) << r.err;
    EXPECT_TRUE(contains(r.out + r.err, c.says)) << c.args[0] << ":\n" << r.out << r.err;
    EXPECT_EQ(line_count(r.out), c.out_lines) << c.args[0] << ":\n" << r.out;
  }
  std::filesystem::remove_all(dir);
}

// check --json names a file whose name is no UTF-8 so that the name maps back to its bytes
// (U+DC00 plus the byte, as Python's file system decoding reads it), not as Latin-1 text.
TEST(Cli, CheckJsonNamesAFileOfNoUtf8NameSoThatItMapsBack) {
  const std::string dir = test_process::temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string world = dir + "/caf\xe9\x1b.wrl";
  test_process::write_text(world, "#VRML V2.0 utf8\nShape { geometry Box {} }\n");
  // Naming the file and naming its folder must give the same record; the folder holds just this
  // one world.
  for (const std::string& arg : {world, dir}) {
    const auto r = run_pelvrml({"check", "--json", arg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"file\":\"" + dir + "/caf\\udce9\\u001b.wrl\",\"status\":\"ok\"", 0),
              0u)
        << r.out;
  }
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not available";
  const std::string records = dir + "/records";
  // The record goes through a file with a plain name, so that the shell does not see the odd bytes
  // of the world's name. One world gives one record, which json.load can read as a single value.
  test_process::write_text(records, run_pelvrml({"check", "--json", world}).out);
  // os.fsencode turns U+DCE9 back into the byte 0xE9, so isfile finds the file just when the name
  // comes out with the same bytes as on disk.
  EXPECT_EQ(std::system(("python3 -c 'import json,os,sys; sys.exit(0 if os.path.isfile(os.fsencode("
                         "json.load(open(sys.argv[1]))[\"file\"])) else 1)' " +
                         records)
                            .c_str()),
            0);
  std::filesystem::remove_all(dir);
}

}  // namespace
