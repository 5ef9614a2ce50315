// Path helpers of the document libraries and the loader's file search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PelDoc.h"
#include "file_path.h"

namespace fs = std::filesystem;

namespace {

// Exercises three groups of path helpers: splitting and joining by text alone, looking a file up
// through folders and the data search path, and creating, identifying and copying real files. The
// text cases run from tables of inputs and expected results and touch no disk. The others use a
// fixture that gives each test a fresh scratch folder, fills it with files, links, folders and
// FIFOs, and then checks what the helpers report. The data search path is state shared by the
// whole process, so a test sets it before its look-ups and the fixture clears it afterwards.
struct PathCase {
  std::string path, folder, file, ext, base, base_path;
};

// The last dot alone starts the extension, so "wood.tar.gz" splits into "wood.tar" and "gz", and a
// dot that opens the name starts none, so ".hidden" is all base. A path without a folder reports
// ".", yet its base path gets no "./" in front. In "a//b.png" the folder loses both slashes while
// the base path "a//b" keeps them.
TEST(CPelIOPaths, SplitsPosixPaths) {
  // clang-format off
  const PathCase cases[] = {
      {"a/b/wood.png", "a/b", "wood.png", "png", "wood", "a/b/wood"},
      {"/abs/dir/wood.JPG", "/abs/dir", "wood.JPG", "JPG", "wood", "/abs/dir/wood"},
      {"wood.tar.gz", ".", "wood.tar.gz", "gz", "wood.tar", "wood.tar"},
      {"/wood.png", "/", "wood.png", "png", "wood", "/wood"},
      {"dir.d/noext", "dir.d", "noext", "", "noext", "dir.d/noext"},
      {"dir/.hidden", "dir", ".hidden", "", ".hidden", "dir/.hidden"},
      {"a//b.png", "a", "b.png", "png", "b", "a//b"},
      {"", ".", "", "", "", ""},
  };
  // clang-format on
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CPelIO::GetFileFolder(c.path), c.folder);
    EXPECT_EQ(CPelIO::GetFile(c.path), c.file);
    EXPECT_EQ(CPelIO::GetFileExtension(c.path, false), c.ext);
    EXPECT_EQ(CPelIO::GetFileBase(c.path, false), c.base);
    EXPECT_EQ(CPelIO::GetFileBasePath(c.path, false), c.base_path);
  }
  // With the flag set, the dot belongs to the extension and to the base as well, so joining "b."
  // and ".png" would double it.
  EXPECT_EQ(CPelIO::GetFileExtension("a/b.png", true), ".png");
  EXPECT_EQ(CPelIO::GetFileBase("a/b.png", true), "b.");
  EXPECT_EQ(CPelIO::GetFileBasePath("a/b.png", true), "a/b.");
}

// The shared helpers the host, the module and pelvrml split and join paths with.
TEST(FilePath, SplitsAndJoins) {
  // The folder keeps its trailing slashes, so folder plus name gives back the exact path in each
  // row, as "a//" plus "" does. Trimming removes the slashes at the end but leaves one for a path
  // made of nothing else: "///" becomes "/", not the empty string, which would turn an absolute
  // path into a relative one.
  struct Split {
    std::string path, folder, name, trimmed;
  };
  // clang-format off
  const Split splits[] = {
      {"a/b/c.wrl", "a/b/", "c.wrl", "a/b/c.wrl"},
      {"c.wrl", "", "c.wrl", "c.wrl"},
      {"/c.wrl", "/", "c.wrl", "/c.wrl"},
      {"/", "/", "", "/"},
      {"///", "///", "", "/"},
      {"a/b/", "a/b/", "", "a/b"},
      {"a//", "a//", "", "a"},
      {"..", "", "..", ".."},
      {"../..", "../", "..", "../.."},
      {"a/../b", "a/../", "b", "a/../b"},
      {"", "", "", ""},
  };
  // clang-format on
  for (const Split& c : splits) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_path::folder_of(c.path), c.folder);
    EXPECT_EQ(file_path::name_of(c.path), c.name);
    EXPECT_EQ(file_path::without_trailing_slashes(c.path), c.trimmed);
  }
  // One slash goes in between unless the folder is empty or already ends in one. Nothing else is
  // tidied: "a" with "/c.png" gives "a//c.png", and "a" with an empty name gives "a/".
  struct Join {
    std::string folder, name, joined;
  };
  // clang-format off
  const Join joins[] = {
      {"a/b", "c.png", "a/b/c.png"},   {"a/b/", "c.png", "a/b/c.png"},
      {"", "c.png", "c.png"},          {"/", "c.png", "/c.png"},
      {"..", "c.png", "../c.png"},     {"a//", "c.png", "a//c.png"},
      {"a", "", "a/"},                 {"a", "/c.png", "a//c.png"},
  };
  // clang-format on
  for (const Join& c : joins) {
    SCOPED_TRACE(c.folder + " + " + c.name);
    EXPECT_EQ(file_path::joined(c.folder, c.name), c.joined);
  }
  // clang-format off
  const std::pair<std::string, std::string> normal[] = {
      {"a/./b/../c", "a/c"}, {"a//b", "a/b"},     {"/x/../lib/m.so", "/lib/m.so"},
      {"../a", "../a"},      {"a/b/", "a/b/"},    {"", ""},
  };
  // clang-format on
  for (const auto& [path, want] : normal)
    EXPECT_EQ(file_path::lexically_normal(path), want) << path;
}

// Folding case must touch letters only. "[" and "{" differ by the same single bit as an upper and
// lower case letter, so a comparison that merely masks that bit would wrongly match "a.wr[" with
// ".wr{". A name shorter than the ending never matches, and an empty ending matches.
TEST(FilePath, EndingsInAnyCase) {
  struct Ending {
    const char* name;
    const char* ending;
    bool has;
  };
  // clang-format off
  const Ending cases[] = {
      {"house.wrl", ".wrl", true},      {"HOUSE.WRL", ".wrl", true},    {"house.Wrl.Gz", ".wrl.gz", true},
      {"house.wrl", ".WRL", true},      {"house.wrl.gz", ".wrl", false}, {"wrl", ".wrl", false},
      {".wrl", ".wrl", true},           {"a.png", ".jpg", false},        {"a.PNG", ".png", true},
      {"a.p\xC3\xA9ng", ".png", false}, {"", ".png", false},            {"a.png", "", true},
      {"a_wrl", ".wrl", false},         {"a.wr[", ".wr{", false},
  };
  // clang-format on
  for (const Ending& c : cases)
    EXPECT_EQ(file_path::has_ending(c.name, c.ending), c.has) << c.name << " " << c.ending;
}

// The directory here keeps its trailing slash and is empty for a bare name, so a file name can be
// appended to it directly. CPelIO::GetFileFolder differs on both points: it drops the slash and
// answers ".".
TEST(SceneGraphPaths, DirectoryAndDisplayName) {
  EXPECT_EQ(sglDataLoader::extractDirectoryFromPath("models/house.wrl"), "models/");
  EXPECT_EQ(sglDataLoader::extractDirectoryFromPath("/house.wrl"), "/");
  EXPECT_EQ(sglDataLoader::extractDirectoryFromPath("house.wrl"), "");
  EXPECT_EQ(sglModelLoader::GetFileName("models/house.wrl"), "house.wrl");
  EXPECT_EQ(sglModelLoader::GetFileName("house.wrl"), "house.wrl");
}

// A scratch folder removed after each test.
class FileSystem : public ::testing::Test {
 protected:
  // The process id and the test name together keep test processes running at the same time out of
  // each other's folders. The folder is removed first because an aborted run may have left one
  // under a reused id.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir =
        fs::temp_directory_path() / ("pel_host_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  // The search path outlives the test, so without the clearing the next test would search folders
  // that no longer exist.
  void TearDown() override {
    sglDataLoader::clearDataSearchPath();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& rel) const { return (m_dir / rel).string(); }
  // Parent folders are made on the way, so a test can name a nested file directly. The temporary
  // stream closes at the end of its statement, so the contents are on file when this returns.
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so an empty result does not prove that
  // the file exists.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path m_dir;
};

TEST_F(FileSystem, FindFileOrder) {
  write("extra/t.png", "extra");
  write("search1/t.png", "first");
  write("search2/t.png", "second");
  write("search2/only2.png", "only");
  fs::create_directories(path("search1/dir.png"));
  // The doubled colon encloses an empty entry, which is dropped rather than taken as the working
  // directory, hence two entries. The trailing slash on the second must not be doubled in the path
  // found.
  sglDataLoader::setDataSearchPath(path("search1") + "::" + path("search2") + "/");
  EXPECT_EQ(sglDataLoader::getDataSearchPath().size(), 2u);

  std::string found = "untouched";
  EXPECT_TRUE(sglDataLoader::findFile(path("extra/t.png"), nullptr, found));
  EXPECT_EQ(found, path("extra/t.png"));  // an absolute name is itself
  EXPECT_TRUE(sglDataLoader::findFile("t.png", path("extra").c_str(), found));
  EXPECT_EQ(found, path("extra/t.png"));  // the extra directory first
  EXPECT_TRUE(sglDataLoader::findFile("t.png", nullptr, found));
  EXPECT_EQ(found, path("search1/t.png"));  // then the search path in order
  EXPECT_TRUE(sglDataLoader::findFile("only2.png", path("extra").c_str(), found));
  EXPECT_EQ(found, path("search2/") + "only2.png");

  // This form, which has no problem argument, leaves the result alone on every failure below, even
  // when a folder of that name is in the way. The form with a problem argument writes the blocked
  // path there instead.
  found = "untouched";
  EXPECT_FALSE(sglDataLoader::findFile("dir.png", nullptr, found));  // folders are not files
  EXPECT_FALSE(sglDataLoader::findFile("missing.png", path("extra").c_str(), found));
  EXPECT_FALSE(sglDataLoader::findFile("", nullptr, found));
  EXPECT_FALSE(
      sglDataLoader::findFile("/nonexistent/t.png", nullptr, found));  // absolute: itself only
  EXPECT_EQ(found, "untouched");
}

// Each candidate goes to `admit` in the search order before it is looked at: one passed over is
// not examined (a FIFO there names no problem), and one admitted is examined, and found, under
// the path `admit` gives for it.
TEST_F(FileSystem, FindFileAdmitsEachCandidateBeforeLookingAtIt) {
  write("extra/t.png", "extra");
  write("search/t.png", "searched");
  write("real/t.png", "real");
  fs::create_directories(path("fifo"));
  ASSERT_EQ(::mkfifo(path("fifo/t.png").c_str(), 0600), 0);
  sglDataLoader::setDataSearchPath(path("search"));
  std::vector<std::string> asked;
  // Builds an admit callback that logs each candidate and lets through just `wanted`, under the
  // name `as`. Both strings are copied into the callback so it does not depend on the arguments
  // staying alive, while the log is shared by reference.
  const auto only = [&](const std::string& wanted, const std::string& as) {
    return [&, wanted, as](const std::string& candidate) -> std::optional<std::string> {
      asked.push_back(candidate);
      if (candidate != wanted) return std::nullopt;
      return as;
    };
  };
  std::string found, problem;
  // The candidate admitted is search/t.png but the answer is real/t.png, which shows that the path
  // handed back by the callback is the one examined and returned.
  EXPECT_TRUE(sglDataLoader::findFile("t.png", path("fifo").c_str(), found, problem,
                                      only(path("search/t.png"), path("real/t.png"))));
  EXPECT_EQ(found, path("real/t.png"));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(asked, (std::vector<std::string>{path("fifo/t.png"), path("search/t.png")}));
  asked.clear();
  found = "untouched";
  // Both candidates exist as plain files, yet refusing them counts as not found, with no problem
  // reported and the result left as it was.
  EXPECT_FALSE(sglDataLoader::findFile("t.png", path("extra").c_str(), found, problem,
                                       only("none", "none")));
  EXPECT_EQ(found, "untouched");
  EXPECT_EQ(problem, "");
  EXPECT_EQ(asked, (std::vector<std::string>{path("extra/t.png"), path("search/t.png")}));
  // An empty admit is the plain look-up; the FIFO, admitted, is the problem it always was.
  EXPECT_FALSE(
      sglDataLoader::findFile(path("fifo/t.png"), nullptr, found, problem, sglDataLoader::Admit()));
  EXPECT_EQ(found, path("fifo/t.png"));
  EXPECT_NE(problem, "");
}

// Without a folder the search path alone is searched: a same-named file in the working
// directory does not win. An empty folder is the working directory itself.
TEST_F(FileSystem, WorkingDirectoryOnlyWhenNamed) {
  write("cwd/t.png", "here");
  write("search/t.png", "searched");
  sglDataLoader::setDataSearchPath(path("search"));
  // The working directory belongs to the whole process, so the results are stored first and
  // checked only after it is restored. The scratch folder is then no longer the current one when
  // it is removed.
  const fs::path before = fs::current_path();
  fs::current_path(path("cwd"));
  std::string from_null, from_empty;
  const bool null_found = sglDataLoader::findFile("t.png", nullptr, from_null);
  const bool empty_found = sglDataLoader::findFile("t.png", "", from_empty);
  // With no folder and no search path there is nowhere to look, even though t.png lies in the
  // current directory at this point.
  sglDataLoader::clearDataSearchPath();
  std::string without_path = "untouched";
  const bool bare_found = sglDataLoader::findFile("t.png", nullptr, without_path);
  fs::current_path(before);
  EXPECT_TRUE(null_found);
  EXPECT_EQ(from_null, path("search/t.png"));
  EXPECT_TRUE(empty_found);
  EXPECT_EQ(from_empty, "t.png");
  EXPECT_FALSE(bare_found);
  EXPECT_EQ(without_path, "untouched");
}

// A candidate that exists but cannot be followed is named with the reason, and the search goes
// on past it.
TEST_F(FileSystem, FindFileNamesASymbolicLinkLoop) {
  fs::create_directories(path("links"));
  // The link names itself as its target, so following it can never reach a file.
  fs::create_symlink(path("links/loop.png"), path("links/loop.png"));
  std::string found, problem;
  EXPECT_FALSE(sglDataLoader::findFile("loop.png", path("links").c_str(), found, problem));
  EXPECT_EQ(found, path("links/loop.png"));
  EXPECT_EQ(problem, "symbolic link loop");

  write("later/loop.png", "a file");
  sglDataLoader::setDataSearchPath(path("later"));
  // A success further along clears the problem left by the earlier call, so a caller can reuse the
  // same string.
  EXPECT_TRUE(sglDataLoader::findFile("loop.png", path("links").c_str(), found, problem));
  EXPECT_EQ(found, path("later/loop.png"));
  EXPECT_TRUE(problem.empty());

  found = "untouched";
  EXPECT_FALSE(sglDataLoader::findFile("missing.png", nullptr, found, problem));
  EXPECT_EQ(found, "untouched");
  EXPECT_TRUE(problem.empty());
}

// A name that is there but no file (a folder, a FIFO, a device) is named with what it is, and
// the search goes on past it.
TEST_F(FileSystem, FindFileNamesWhatANonFileIs) {
  fs::create_directories(path("odd/dir.png"));
  // Opening a FIFO for reading normally waits for a writer, so the kind has to be learned without
  // opening it, or this test would hang.
  ASSERT_EQ(::mkfifo(path("odd/fifo.png").c_str(), 0600), 0);
  const struct {
    std::string name;
    const char* folder;
    std::string found, problem;
    // clang-format off
  } cases[] = {
      {"dir.png", "odd", path("odd/dir.png"), "a folder, not a file"},
      {"fifo.png", "odd", path("odd/fifo.png"), "a FIFO, not a file"},
      {"/dev/null", nullptr, "/dev/null", "a device, not a file"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string found, problem;
    // The temporary string behind c_str() lives until the whole call has ended, so the pointer
    // stays valid during the search.
    EXPECT_FALSE(sglDataLoader::findFile(c.name, c.folder ? path(c.folder).c_str() : nullptr, found,
                                         problem))
        << c.name;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(problem, c.problem);
  }
  write("later/dir.png", "a file");
  sglDataLoader::setDataSearchPath(path("later"));
  std::string found, problem;
  EXPECT_TRUE(sglDataLoader::findFile("dir.png", path("odd").c_str(), found, problem));
  EXPECT_EQ(found, path("later/dir.png"));
  EXPECT_TRUE(problem.empty());
}

// Of several candidates that stand in the way, the first in search order is the one named.
TEST_F(FileSystem, FindFileNamesTheFirstOfTwoBlockedCandidates) {
  fs::create_directories(path("first/t.png"));
  fs::create_directories(path("second"));
  fs::create_symlink(path("second/t.png"), path("second/t.png"));
  // The same two obstacles are tried in both orders, and both through the folder argument and
  // through the search path, so the report has to follow the order of search and not the kind of
  // obstacle.
  struct Case {
    const char* folder;
    std::string search_path, found, problem;
  };
  // clang-format off
  const Case cases[] = {
      {"first", path("second"), path("first/t.png"), "a folder, not a file"},
      {"second", path("first"), path("second/t.png"), "symbolic link loop"},
      {nullptr, path("second") + ":" + path("first"), path("second/t.png"), "symbolic link loop"},
      {nullptr, path("first") + ":" + path("second"), path("first/t.png"), "a folder, not a file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search_path);
    sglDataLoader::setDataSearchPath(c.search_path);
    std::string found, problem;
    EXPECT_FALSE(sglDataLoader::findFile("t.png", c.folder ? path(c.folder).c_str() : nullptr,
                                         found, problem));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(problem, c.problem);
  }
}

// The canonical form resolves what exists, keeps the missing rest by its text, and gives the
// path back untouched when it cannot be examined.
TEST_F(FileSystem, CanonicalOrSame) {
  write("real/t.png", "t");
  fs::create_symlink(path("real"), path("link"));
  fs::create_symlink(path("loop"), path("loop"));
  // The temporary folder may itself be reached through a link, so the expected paths start from
  // its resolved form. The looping paths are expected exactly as given, without that resolving.
  const std::string real = fs::canonical(path("real")).string();
  // clang-format off
  const std::pair<std::string, std::string> cases[] = {
      {path("real/t.png"), real + "/t.png"},
      {path("real/../real/./t.png"), real + "/t.png"},
      {path("link/t.png"), real + "/t.png"},
      {path("real/missing/../gone.png"), real + "/gone.png"},
      {path("real/"), real},
      {"/pel_no_such_folder/a/../b.png", "/pel_no_such_folder/b.png"},
      {path("loop"), path("loop")},
      {path("loop/t.png"), path("loop/t.png")},
      {"", ""},
  };
  // clang-format on
  for (const auto& [given, want] : cases)
    EXPECT_EQ(file_path::canonical_or_same(given), want) << given;
}

// One file, whatever names it; another file, or none, is another identity.
TEST_F(FileSystem, FileIdentityByDeviceAndInode) {
  // Both files hold the same text, so a comparison by contents would take them for one. Their
  // identities must differ all the same.
  write("a/one.wrl", "1");
  write("two.wrl", "1");
  fs::create_symlink(path("a/one.wrl"), path("soft.wrl"));
  fs::create_hard_link(path("a/one.wrl"), path("hard.wrl"));
  const std::optional<file_path::FileId> one = file_path::file_id_of(path("a/one.wrl"));
  ASSERT_TRUE(one);
  // A symbolic link is followed to its target and a hard link shares the inode, so each of these
  // spellings yields the same identity.
  for (const char* same : {"a/one.wrl", "a/../a/./one.wrl", "soft.wrl", "hard.wrl"})
    EXPECT_EQ(file_path::file_id_of(path(same)), one) << same;
  EXPECT_NE(file_path::file_id_of(path("two.wrl")), one);
  EXPECT_EQ(file_path::file_id_of(path("missing.wrl")), std::nullopt);
  // An identity built from a stat result already at hand must equal the one looked up by path, so
  // the two can be compared with each other.
  struct stat st;
  ASSERT_EQ(::stat(path("hard.wrl").c_str(), &st), 0);
  EXPECT_EQ(file_path::file_id(st), *one);
}

TEST_F(FileSystem, DirectoriesFilesAndCopies) {
  const std::string textures = path("out/deep/Textures");
  EXPECT_FALSE(CPelIO::IsDirectory(textures));
  EXPECT_FALSE(CPelIO::CreateDirectoryA(textures, false));  // parents missing
  // The flag asks for the missing parents too, and a trailing slash on the name is accepted.
  EXPECT_TRUE(CPelIO::CreateDirectoryA(textures + "/", true));
  EXPECT_TRUE(CPelIO::IsDirectory(textures));
  EXPECT_TRUE(CPelIO::CreateDirectoryA(textures, false));  // exists already
  EXPECT_FALSE(CPelIO::IsFile(textures));

  // The length is given because the data holds a zero byte, at which a plain C string would end: 4
  // leading bytes and 7 of "payload" make 11.
  write("src.jpg", std::string("\xFF\xD8\xFF\x00payload", 11));
  const std::string dst = textures + "/src.jpg";
  EXPECT_TRUE(CPelIO::CopyFileA(path("src.jpg"), dst));
  EXPECT_TRUE(CPelIO::IsFile(dst));
  EXPECT_EQ(read(dst), read(path("src.jpg")));

  write("other.jpg", "other");
  EXPECT_FALSE(CPelIO::CopyFileA(path("other.jpg"), dst, true));  // refuses to replace
  // Still 11 bytes, so the refused copy neither emptied nor shortened the existing file.
  EXPECT_EQ(read(dst).size(), 11u);
  EXPECT_TRUE(CPelIO::CopyFileA(path("other.jpg"), dst));
  EXPECT_EQ(read(dst), "other");

  // Opening the target for writing would empty the source before it is read, so a copy onto itself
  // has to be recognised first.
  EXPECT_TRUE(CPelIO::CopyFileA(dst, dst));  // onto itself: nothing lost
  EXPECT_EQ(read(dst), "other");

  write("empty.jpg", "");
  // No bytes to move is still a success, and the target must come into being.
  EXPECT_TRUE(CPelIO::CopyFileA(path("empty.jpg"), path("empty_copy.jpg")));
  EXPECT_TRUE(CPelIO::IsFile(path("empty_copy.jpg")));

  EXPECT_FALSE(CPelIO::CopyFileA(path("missing.jpg"), path("x.jpg")));
  EXPECT_FALSE(CPelIO::CopyFileA(textures, path("x.jpg")));  // a folder is no source
  // Copying does not create missing folders for its target; the caller makes them beforehand.
  EXPECT_FALSE(CPelIO::CopyFileA(path("other.jpg"), path("no/such/dir/x.jpg")));
}

}  // namespace
