// pelvrml on many worlds at once (check and convert over files and folders), the reasons it
// gives for inputs it cannot read, and the loader's data search path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PelSG.h"
#include "process_runner.h"
#include "world_batch.h"

namespace {

using test_process::run_pelvrml;

std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/app/" + name;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// getline drops each newline, and a final newline adds no empty entry: "a\nb\n" gives two lines
// and empty text none. The size checks below therefore count printed lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// True for whatever stat can reach, a folder as well as a file. A symbolic link counts only when
// its target exists.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The batch fixtures: good.wrl (a textured triangle), warns.wrl (two warnings), broken.wrl
// (does not parse), sub/packed.wrl.gz (gzip, textured), and files that are no worlds.
TEST(CliBatch, CheckReportsTheWorldsThatFailedOrWarnedThenASummary) {
  const std::string dir = fixture("batch");
  const auto r = run_pelvrml({"check", dir, "-j", "2"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(
      lines[0],
      dir +
          "/broken.wrl: failed: line 5: syntax error: premature end of file: expected a field "
          "name or '}'");
  EXPECT_EQ(lines[1], dir + "/warns.wrl: 2 warnings: line 4: unknown node type 'Gizmo': skipped");
  EXPECT_EQ(lines[2].rfind("4 files: 2 loaded, 1 with warnings, 1 failed (", 0), 0u) << lines[2];
  EXPECT_EQ(r.err, "");

  // Only good worlds: exit 0. A file argument is taken whatever its name.
  const auto good = run_pelvrml({"check", dir + "/good.wrl", dir + "/sub", "-j1"});
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(lines_of(good.out).size(), 1u) << good.out;
  EXPECT_TRUE(contains(good.out, "2 files: 2 loaded, 0 with warnings, 0 failed (")) << good.out;
  const auto odd = run_pelvrml({"check", dir + "/sub/readme.txt", dir + "/good.wrl"});
  EXPECT_EQ(odd.status, 1);
  EXPECT_TRUE(contains(odd.out, dir + "/sub/readme.txt: failed: line 1: not a VRML97 file"))
      << odd.out;
}

TEST(CliBatch, CheckJsonGivesOneRecordPerFileInOrder) {
  const std::string dir = fixture("batch");
  const auto r = run_pelvrml({"check", "--json", dir});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const char* expected[][2] = {{"/broken.wrl", "failed"},
                               {"/good.wrl", "ok"},
                               {"/sub/packed.wrl.gz", "ok"},
                               {"/warns.wrl", "warnings"}};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(
        lines[i].rfind(
            "{\"file\":\"" + dir + expected[i][0] + "\",\"status\":\"" + expected[i][1] + "\"", 0),
        0u)
        << lines[i];
  EXPECT_TRUE(
      contains(lines[0], "\"error\":{\"file\":\"" + dir +
                             "/broken.wrl\",\"line\":5,\"kind\":\"syntax error\","
                             "\"message\":\"premature end of file: expected a field name or '}'\""))
      << lines[0];
  EXPECT_TRUE(contains(lines[1], "\"nodes\":6,\"warnings\":[],\"error\":null}")) << lines[1];
  EXPECT_TRUE(contains(lines[3],
                       "\"warnings\":[{\"file\":\"" + dir + "/warns.wrl\",\"line\":4,\"message\":"))
      << lines[3];
  EXPECT_TRUE(contains(r.err, "4 files: 2 loaded, 1 with warnings, 1 failed (")) << r.err;
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not available";
  const std::string tmp = test_process::temp_dir();
  std::ofstream(tmp + "/records") << r.out;
  EXPECT_EQ(
      std::system(("python3 -c 'import json,sys; [json.loads(l) for l in open(sys.argv[1])]' " +
                   tmp + "/records")
                      .c_str()),
      0);
  std::remove((tmp + "/records").c_str());
  rmdir(tmp.c_str());

  // One file with --json: the same record alone.
  const auto one = run_pelvrml({"check", "--json", dir + "/good.wrl"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, lines[1] + "\n");
}

TEST(CliBatch, ConvertMirrorsTheLayoutWithEachOutputsTexturesBesideIt) {
  const std::string dir = fixture("batch");
  const std::string tmp = test_process::temp_dir();
  const std::string out = tmp + "/converted";
  const auto r = run_pelvrml({"convert", dir, "--out-dir", out});
  EXPECT_EQ(r.status, 1);  // broken.wrl
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind(dir + "/broken.wrl: failed: no scene: sglLoadFile_wrl: Error loading: " +
                               dir + "/broken.wrl; Line 5, at or about \"\"",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1], dir + "/warns.wrl: 2 warnings: line 4: unknown node type 'Gizmo': skipped");
  EXPECT_EQ(lines[2].rfind("4 files: 2 converted, 1 with warnings, 1 failed (", 0), 0u) << lines[2];
  EXPECT_TRUE(contains(lines[2], ") into " + out)) << lines[2];
  for (const char* f : {"/good.wrl", "/Textures/brick.jpg", "/warns.wrl", "/sub/packed.wrl",
                        "/sub/Textures/slate.jpg"})
    EXPECT_TRUE(exists(out + f)) << f;
  EXPECT_FALSE(exists(out + "/broken.wrl"));
  EXPECT_FALSE(exists(out + "/sub/readme.txt"));

  // The outputs load again, each with its texture from the Textures folder beside it.
  const auto again = run_pelvrml({"import", out + "/sub/packed.wrl"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "\ntextures: 1\n")) << again.out << again.err;
  EXPECT_TRUE(contains(test_process::read_file(out + "/sub/packed.wrl"), "\"Textures/slate.jpg\""))
      << out;
  const auto checked = run_pelvrml({"check", out});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_TRUE(contains(checked.out, "3 files: 3 loaded, 0 with warnings, 0 failed")) << checked.out;

  // Two worlds that would land on one output: the second is refused, the first written.
  const auto clash =
      run_pelvrml({"convert", dir + "/good.wrl", dir + "/sub/../good.wrl", "--out-dir", out});
  EXPECT_EQ(clash.status, 1);
  EXPECT_TRUE(contains(clash.out, dir + "/sub/../good.wrl: failed: its output " + out +
                                      "/good.wrl is that of " + dir + "/good.wrl\n"))
      << clash.out;
  EXPECT_TRUE(contains(clash.out, "2 files: 1 converted, 0 with warnings, 1 failed")) << clash.out;
  std::system(("rm -rf '" + tmp + "'").c_str());
}

TEST(Cli, SaysWhyAnInputCannotBeRead) {
  const std::string dir = test_process::temp_dir();
  std::ofstream(dir + "/empty.wrl").close();
  ASSERT_EQ(mkfifo((dir + "/pipe.wrl").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir + "/folder.wrl").c_str(), 0755), 0);
  std::ofstream(dir + "/locked.wrl") << "#VRML V2.0 utf8\n";
  chmod((dir + "/locked.wrl").c_str(), 0);
  struct Case {
    std::string file;
    const char* reason;
    // clang-format off
  } cases[] = {
      {dir + "/missing.wrl", "no such file"},
      {dir + "/empty.wrl", "the file is empty"},
      {dir + "/folder.wrl", "it is a folder"},
      {dir + "/pipe.wrl", "it is a FIFO, not a file"},
      {"/dev/null", "it is a device, not a file"},
      {dir + "/locked.wrl", "permission denied"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Root reads whatever the mode says.
    if (geteuid() == 0 && std::string(c.reason) == "permission denied") continue;
    for (const char* command : {"import", "convert", "render"}) {
      std::vector<std::string> args{command, c.file};
      if (std::string(command) == "convert") args.push_back(dir + "/out.wrl");
      if (std::string(command) == "render") args.push_back(dir + "/out.png");
      const auto r = run_pelvrml(args);
      EXPECT_EQ(r.status, 1) << command << " " << c.file;
      EXPECT_TRUE(contains(r.err, "pelvrml " + std::string(command) + ": cannot read " + c.file +
                                      ": " + c.reason + "\n"))
          << command << " " << r.err;
    }
    const auto checked = run_pelvrml({"check", c.file});
    EXPECT_EQ(checked.status, 1) << c.file;
  }
  EXPECT_FALSE(exists(dir + "/out.wrl"));
  EXPECT_FALSE(exists(dir + "/out.png"));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Cli, SearchPathFindsTheWorldAndItsTexture) {
  // searched.wrl lies in search/worlds, its texture stone.png in search/images; neither is
  // where the name points.
  const std::vector<std::string> paths{"--search-path", fixture("search/worlds"), "--search-path",
                                       fixture("search/images")};
  std::vector<std::string> import{"import", "searched.wrl"};
  import.insert(import.end(), paths.begin(), paths.end());
  const auto found = run_pelvrml(import);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(contains(found.out, "\ntextures: 1\n")) << found.out;
  EXPECT_FALSE(contains(found.err, "stone.png")) << found.err;  // no message about the texture

  const auto lost = run_pelvrml({"import", "searched.wrl"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_TRUE(contains(lost.err, "pelvrml import: cannot read searched.wrl: no such file"))
      << lost.err;

  const std::string dir = test_process::temp_dir();
  std::vector<std::string> convert{"convert", "searched.wrl", dir + "/out.wrl"};
  convert.insert(convert.end(), paths.begin(), paths.end());
  const auto converted = run_pelvrml(convert);
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(exists(dir + "/Textures/stone.jpg"));
  std::vector<std::string> render{"render", "searched.wrl", dir + "/out.png"};
  render.insert(render.end(), paths.begin(), paths.end());
  EXPECT_EQ(run_pelvrml(render).status, 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

// Worlds converted side by side share the default limit, so that a batch of large worlds
// cannot take more than one world alone could; a limit the user gives holds for each world.
TEST(CliBatch, ParallelWorldsShareTheDefaultMemoryLimit) {
  sglModelLoader::resetSettings();
  const std::uint64_t whole = sglModelLoader::GetIOMemoryLimit();
  struct Case {
    std::uint64_t given;
    int jobs;
    std::size_t worlds;
    std::uint64_t each;
    // clang-format off
  } cases[] = {
      {0, 4, 10, whole / 4},  // four at once
      {0, 4, 2, whole / 2},   // only two worlds: two at once
      {0, 1, 10, whole},
      {0, 3, 0, whole},
      {std::uint64_t(2) << 30, 8, 10, std::uint64_t(2) << 30},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(batch_memory_limit(c.given, c.jobs, c.worlds), c.each)
        << c.given << " " << c.jobs << " " << c.worlds;
  EXPECT_EQ(batch_memory_limit(0, 0, 1000), whole / std::uint64_t(default_jobs()));
}

// The parser kit's threads for each world: the cores shared among the worlds loaded at once
// (at least one each), or PEL_THREADS for each world when it is a whole number from 1 up.
TEST(CliBatch, ParallelWorldsShareTheCoresForTheirLoads) {
  const unsigned cores = unsigned(default_jobs());
  struct Case {
    const char* env;  // null: unset
    int jobs;
    std::size_t worlds;
    unsigned each;
    // clang-format off
  } cases[] = {
      {nullptr, 1, 10, cores},
      {nullptr, 4, 10, std::max(1u, cores / 4)},
      {nullptr, 4, 2, std::max(1u, cores / 2)},  // only two worlds: two at once
      {nullptr, 0, 1000, 1},                     // one per core
      {nullptr, int(cores) * 2, 1000, 1},
      {"3", 4, 10, 3},
      {"1", 1, 1, 1},
      {"0", 1, 1, cores},  // not a count: as if unset
      {"x", 1, 1, cores},
      {"3x", 1, 1, cores},
      {"", 1, 1, cores},
  };
  // clang-format on
  const char* saved = std::getenv("PEL_THREADS");
  const std::string kept = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.env)
      ::setenv("PEL_THREADS", c.env, 1);
    else
      ::unsetenv("PEL_THREADS");
    EXPECT_EQ(batch_load_threads(c.jobs, c.worlds), c.each)
        << (c.env ? c.env : "unset") << " " << c.jobs << " " << c.worlds;
  }
  if (saved)
    ::setenv("PEL_THREADS", kept.c_str(), 1);
  else
    ::unsetenv("PEL_THREADS");
  EXPECT_EQ(load_threads(1), batch_load_threads(1, 1));
}

// A world whose process ends without an outcome (here it is killed) still has its record
// among the records, made by the command, so that every world named has one.
TEST(CliBatch, AWorldWhoseProcessDiedStillHasARecord) {
  const FoundWorlds worlds{{{"a.wrl", "a.wrl"}, {"b.wrl", "b.wrl"}, {"c.wrl", "c.wrl"}}, {}};
  const WorldJob job = [](std::size_t i) {
    if (i == 1) raise(SIGKILL);
    WorldOutcome o;
    o.kind = WorldOutcome::Kind::ok;
    o.record = "{\"world\":" + std::to_string(i) + "}";
    return o;
  };
  const BatchRecords records{[](std::size_t i, const std::string& why) {
    return "{\"lost\":" + std::to_string(i) + ",\"why\":\"" + why + "\"}";
  }};
  const std::string dir = test_process::temp_dir();
  const std::string captured = dir + "/out";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);
  const int status = run_world_batch(worlds, 2, job, "loaded", &records);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test_process::read_file(captured),
            "{\"world\":0}\n{\"lost\":1,\"why\":\"killed (signal 9, Killed)\"}\n{\"world\":2}\n");
  std::system(("rm -rf '" + dir + "'").c_str());
}

namespace {

using test_process::files_in;
using test_process::Scratch;
using test_process::write_text;

void copy_fixture(const std::string& name, const std::string& to) {
  ASSERT_EQ(std::system(("cp '" + fixture(name) + "' '" + to + "'").c_str()), 0);
}

// Worlds that give the host no scene (no nodes, only a Script, a PROTO library) or nothing drawn
// (only Text, empty groups) are no failure
// of a batch: listed apart, with why, and the batch succeeds when nothing else failed. Alone,
// such a world is a conversion that wrote nothing: exit 1, with that reason.
TEST(CliBatch, WorldsWithNothingToConvertAreCountedApart) {
  Scratch s;
  const std::string in = s.dir + "/in", out = s.dir + "/out";
  mkdir(in.c_str(), 0755);
  copy_fixture("red_box.wrl", in + "/box.wrl");
  write_text(in + "/empty.wrl", "#VRML V2.0 utf8\n# nothing here\n");
  write_text(in + "/library.wrl",
             "#VRML V2.0 utf8\nPROTO Part [ field SFFloat size 1 ] { Group {} }\n");
  write_text(in + "/script.wrl",
             "#VRML V2.0 utf8\nDEF S Script { url \"javascript: function f() {}\" }\n");
  // Scenes of nothing drawn: a Shape of Text (the host holds no text), an empty Group.
  write_text(in + "/text.wrl", "#VRML V2.0 utf8\nShape { geometry Text { string \"hello\" } }\n");
  write_text(in + "/void.wrl", "#VRML V2.0 utf8\nTransform { children Group {} }\n");
  const auto r = run_pelvrml({"convert", in, "--out-dir", out});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  const char* nothing[] = {"empty", "library", "script"};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(lines[i], in + "/" + nothing[i] +
                            ".wrl: nothing to convert: sglLoadFile_wrl: file contained no scene");
  EXPECT_EQ(lines[3], in + "/text.wrl: nothing to convert: no surface imported");
  EXPECT_EQ(lines[4], in + "/void.wrl: nothing to convert: no surface imported");
  EXPECT_EQ(
      lines[5].rfind("6 files: 1 converted, 0 with warnings, 5 nothing to convert, 0 failed (", 0),
      0u)
      << lines[5];
  EXPECT_EQ(files_in(out), std::vector<std::string>{"box.wrl"});

  // A world that does not parse still fails the batch.
  copy_fixture("syntax_error.wrl", in + "/broken.wrl");
  const auto broken = run_pelvrml({"convert", in, "--out-dir", out});
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_TRUE(contains(broken.out,
                       "7 files: 1 converted, 0 with warnings, 5 nothing to convert, 1 failed ("))
      << broken.out;

  const auto alone = run_pelvrml({"convert", in + "/library.wrl", s.dir + "/library.wrl"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(contains(alone.err, "pelvrml convert: nothing to convert: no scene imported from " +
                                      in + "/library.wrl\n"))
      << alone.err;
  EXPECT_FALSE(exists(s.dir + "/library.wrl"));
  const auto text = run_pelvrml({"convert", in + "/text.wrl", s.dir + "/text.wrl"});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(contains(text.err, "pelvrml convert: nothing to convert: no surface imported from " +
                                     in + "/text.wrl\n"))
      << text.err;
  EXPECT_FALSE(exists(s.dir + "/text.wrl"));
}

// The walk of the folders a batch is given: nothing left out without a word, nothing walked
// twice, and a folder that holds worlds never called empty.
TEST(CliBatch, TheWalkNamesWhatItCouldNotWalkAndWalksEachFolderOnce) {
  Scratch s;
  const std::string dir = s.dir + "/worlds";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/sub").c_str(), 0755);
  copy_fixture("red_box.wrl", dir + "/a.wrl");
  copy_fixture("red_box.wrl", dir + "/sub/b.wrl");
  // A folder linked into itself, and a second way into sub: each world is met once.
  ASSERT_EQ(symlink(".", (dir + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "/again").c_str()), 0);
  const auto once = run_pelvrml({"check", dir});
  EXPECT_EQ(once.status, 0) << once.out;
  EXPECT_EQ(lines_of(once.out).size(), 1u) << once.out;
  EXPECT_EQ(once.out.rfind("2 files: 2 loaded, 0 with warnings, 0 failed (", 0), 0u) << once.out;

  // A world's name that cannot be looked at (a link to nothing) is a world that fails, not one
  // left out.
  ASSERT_EQ(symlink("nowhere.wrl", (dir + "/gone.wrl").c_str()), 0);
  const auto dangling = run_pelvrml({"check", dir});
  EXPECT_EQ(dangling.status, 1) << dangling.out;
  EXPECT_TRUE(contains(dangling.out, dir + "/gone.wrl: failed: ")) << dangling.out;
  EXPECT_TRUE(contains(dangling.out, "3 files: 2 loaded, 0 with warnings, 1 failed ("))
      << dangling.out;
  ASSERT_EQ(unlink((dir + "/gone.wrl").c_str()), 0);

  // An output folder inside the input folder: what a conversion wrote there is no input of the
  // next.
  for (int run = 0; run < 2; ++run) {
    const auto inside = run_pelvrml({"convert", dir, "--out-dir", dir + "/converted"});
    EXPECT_EQ(inside.status, 0) << inside.out;
    EXPECT_TRUE(contains(inside.out, "2 files: 2 converted, 0 with warnings, 0 failed ("))
        << run << inside.out;
  }
  ASSERT_EQ(std::system(("rm -rf '" + dir + "/converted'").c_str()), 0);

  // The output folder is the input folder: refused before anything is written; a world whose
  // output would be itself fails.
  const auto into_itself = run_pelvrml({"convert", dir, "--out-dir", dir});
  EXPECT_EQ(into_itself.status, 2);
  EXPECT_TRUE(contains(into_itself.err, "pelvrml convert: --out-dir " + dir +
                                            " is the input folder " + dir +
                                            ": each world would be replaced by its conversion\n"))
      << into_itself.err;
  const auto onto_itself = run_pelvrml({"convert", dir + "/a.wrl", "--out-dir", dir});
  EXPECT_EQ(onto_itself.status, 1);
  EXPECT_TRUE(contains(onto_itself.out,
                       dir + "/a.wrl: failed: its output " + dir + "/a.wrl is the world itself\n"))
      << onto_itself.out;
  EXPECT_EQ(test_process::read_file(dir + "/a.wrl"),
            test_process::read_file(fixture("red_box.wrl")));

  // A folder deeper than a path may name: its worlds cannot be opened, it is named.
  std::string deep = dir + "/deep";
  mkdir(deep.c_str(), 0755);
  int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 17 && fd >= 0; ++i) {
    const std::string part(250, char('a' + i));
    mkdirat(fd, part.c_str(), 0755);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    deep += "/" + part;
  }
  ASSERT_GE(fd, 0);
  close(fd);
  const auto too_deep = run_pelvrml({"check", dir});
  EXPECT_EQ(too_deep.status, 1) << too_deep.out;
  EXPECT_TRUE(contains(too_deep.out, ": not walked: its path is longer than ")) << too_deep.out;
  EXPECT_TRUE(
      contains(too_deep.out, "2 files: 2 loaded, 0 with warnings, 0 failed, 1 folder not walked ("))
      << too_deep.out;
  ASSERT_EQ(std::system(("rm -rf '" + dir + "/deep'").c_str()), 0);

  // Folders the user may not read, or may read but not look into (root may do both: the check
  // then runs as nobody).
  std::function<void()> unprivileged;
  if (!test_process::as_unprivileged_user(unprivileged))
    GTEST_SKIP() << "no user 'nobody' to run as";
  ASSERT_EQ(chmod(s.dir.c_str(), 0755), 0);
  const std::string closed = s.dir + "/closed", blind = s.dir + "/blind";
  for (const std::string& f : {closed, blind}) {
    mkdir(f.c_str(), 0755);
    copy_fixture("red_box.wrl", f + "/c.wrl");
  }
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  ASSERT_EQ(chmod(blind.c_str(), 0444), 0);
  const auto alone = test_process::run_pelvrml_with({"check", closed}, unprivileged);
  ASSERT_NE(alone.status, 126) << "cannot run as nobody";
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out.rfind(
                closed + ": not walked: permission denied\n"
                         "0 files: 0 loaded, 0 with warnings, 0 failed, 1 folder not walked (",
                0),
            0u)
      << alone.out;
  EXPECT_FALSE(contains(alone.err, "no world files")) << alone.err;
  const auto walked =
      test_process::run_pelvrml_with({"check", closed, blind, dir, "--json"}, unprivileged);
  EXPECT_EQ(walked.status, 1);
  EXPECT_EQ(lines_of(walked.out).size(), 2u)
      << walked.out;  // the records of a.wrl and sub/b.wrl alone
  EXPECT_TRUE(contains(walked.err, closed + ": not walked: permission denied\n")) << walked.err;
  EXPECT_TRUE(contains(
      walked.err, blind + ": not walked: permission denied: what it holds cannot be looked at\n"))
      << walked.err;
  EXPECT_TRUE(
      contains(walked.err, "2 files: 2 loaded, 0 with warnings, 0 failed, 2 folders not walked ("))
      << walked.err;
  chmod(closed.c_str(), 0755);
  chmod(blind.c_str(), 0755);
}

}  // namespace
