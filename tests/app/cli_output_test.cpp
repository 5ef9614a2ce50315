// What convert and render leave behind when OUT is odd or the write fails: a symbolic link
// written through, a FIFO or device written directly, the mode kept, long names, signals,
// full and read-only file systems (small tmpfs mounts, where the test may mount them), a
// failed rename.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "process_runner.h"

namespace {

using test_process::files_in;
using test_process::run_pelvrml;
using test_process::Scratch;
using test_process::write_text;

std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/app/" + name;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A small tmpfs mounted on a folder for the test's length; `mounted` false where the test
// may not mount one (not root, no privilege in this container).
struct Tmpfs {
  std::string dir;
  bool mounted = false;
  Tmpfs(const std::string& where, const char* options) : dir(where) {
    mkdir(dir.c_str(), 0755);
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  bool remount_read_only() {
    return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~Tmpfs() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(CliOutput, ASymbolicLinkIsWrittenThroughAndStays) {
  Scratch s;
  write_text(s.dir + "/real.wrl", "old");
  ASSERT_EQ(symlink("real.wrl", (s.dir + "/link.wrl").c_str()), 0);
  ASSERT_EQ(symlink("made.png", (s.dir + "/dangling.png").c_str()), 0);  // leads to no file yet
  ASSERT_EQ(run_pelvrml({"convert", fixture("red_box.wrl"), s.dir + "/link.wrl"}).status, 0);
  ASSERT_EQ(
      run_pelvrml({"render", fixture("red_box.wrl"), s.dir + "/dangling.png", "--size", "40x30"})
          .status,
      0);
  char target[64] = {};
  ASSERT_GT(readlink((s.dir + "/link.wrl").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.wrl");
  EXPECT_EQ(test_process::read_file(s.dir + "/real.wrl").rfind("#VRML V2.0 utf8", 0), 0u);
  struct stat st;
  ASSERT_EQ(lstat((s.dir + "/dangling.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test_process::read_file(s.dir + "/made.png").substr(1, 3), "PNG");
  EXPECT_EQ(files_in(s.dir),
            (std::vector<std::string>{"dangling.png", "link.wrl", "made.png", "real.wrl"}));
}

TEST(CliOutput, AnExistingOutputKeepsItsModeAndALongNameFits) {
  Scratch s;
  struct Case {
    const char* command;
    std::string name;
    mode_t mode;
    // clang-format off
  } cases[] = {
      {"convert", "kept.wrl", 0640},
      {"render", "kept.png", 0604},
      // 250 bytes: a temporary named after it would not fit the folder's 255.
      {"convert", std::string(246, 'n') + ".wrl", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string out = s.dir + "/" + c.name;
    if (c.mode) {
      write_text(out, "old");
      ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    }
    std::vector<std::string> args{c.command, fixture("red_box.wrl"), out};
    if (std::string(c.command) == "render") args.insert(args.end(), {"--size", "40x30"});
    const auto r = run_pelvrml(args);
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_TRUE(contains(r.out, " written\n")) << r.out;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0) << c.name;
    EXPECT_GT(st.st_size, 3) << c.name;
    if (c.mode) {
      EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
  }
  EXPECT_EQ(files_in(s.dir).size(), 3u);  // no temporary left
}

TEST(CliOutput, AFifoOrADeviceIsWrittenDirectly) {
  Scratch s;
  const std::string pipe = s.dir + "/pipe.wrl";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { received = test_process::read_file(pipe); });
  const auto r = run_pelvrml({"convert", fixture("red_box.wrl"), pipe});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received.rfind("#VRML V2.0 utf8", 0), 0u) << received.substr(0, 40);
  struct stat st;
  ASSERT_EQ(stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(files_in(s.dir), (std::vector<std::string>{"pipe.wrl"}));
  const std::string picture_pipe = s.dir + "/pipe.png";
  ASSERT_EQ(mkfifo(picture_pipe.c_str(), 0644), 0);
  std::thread picture_reader([&] { received = test_process::read_file(picture_pipe); });
  const auto drawn =
      run_pelvrml({"render", fixture("red_box.wrl"), picture_pipe, "--size", "40x30"});
  picture_reader.join();
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(received.substr(1, 3), "PNG");
  ASSERT_EQ(stat(picture_pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const auto to_null = run_pelvrml({"convert", fixture("red_box.wrl"), "/dev/null"});
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  struct stat null_st;
  ASSERT_EQ(stat("/dev/null", &null_st), 0);
  EXPECT_TRUE(S_ISCHR(null_st.st_mode));
  struct stat full_st;
  if (stat("/dev/full", &full_st) == 0 && S_ISCHR(full_st.st_mode)) {
    // Every write to the device /dev/full fails as on a full disk: no "written". (Where
    // /dev/full is no device, nothing is written to it.)
    ASSERT_EQ(symlink("/dev/full", (s.dir + "/full.png").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", (s.dir + "/full.wrl").c_str()), 0);
    const auto full =
        run_pelvrml({"render", fixture("red_box.wrl"), s.dir + "/full.png", "--size", "40x30"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "");
    EXPECT_TRUE(contains(
        full.err, "pelvrml render: cannot write " + s.dir + "/full.png: No space left on device"))
        << full.err;
    const auto world = run_pelvrml({"convert", fixture("red_box.wrl"), s.dir + "/full.wrl"});
    EXPECT_EQ(world.status, 1);
    EXPECT_EQ(world.out, "");
    EXPECT_TRUE(contains(
        world.err, "pelvrml convert: cannot write " + s.dir + "/full.wrl: No space left on device"))
        << world.err;
    // The device is still there: a failed write never removes what it was written to.
    ASSERT_EQ(stat("/dev/full", &full_st), 0);
    EXPECT_TRUE(S_ISCHR(full_st.st_mode));
  }
}

TEST(CliOutput, AFullOrReadOnlyFileSystemLeavesTheOldPicture) {
  Scratch s;
  Tmpfs fs(s.dir + "/small", "size=8k");  // two pages: the old picture takes one
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string picture = fs.dir + "/picture.png";
  write_text(picture, "old");
  // A 640x480 picture of a gradient and a box is far more than 4 KB as PNG.
  const auto full = run_pelvrml({"render", fixture("red_box.wrl"), picture});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "");
  EXPECT_TRUE(
      contains(full.err, "pelvrml render: cannot write " + picture + ": No space left on device"))
      << full.err;
  EXPECT_TRUE(test_process::read_file(picture) == "old");
  EXPECT_EQ(files_in(fs.dir), (std::vector<std::string>{"picture.png"}));

  ASSERT_TRUE(fs.remount_read_only());
  for (const char* command : {"render", "convert"}) {
    const std::string out = fs.dir + "/out." + (command[0] == 'r' ? "png" : "wrl");
    const auto r = run_pelvrml({command, fixture("red_box.wrl"), out});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(contains(r.err, "cannot write " + out + ": Read-only file system")) << r.err;
  }
  EXPECT_EQ(files_in(fs.dir), (std::vector<std::string>{"picture.png"}));
}

TEST(CliOutput, AFullDiskOrAnUnwritableTextureLeavesTheOldWorldAndNoTextures) {
  Scratch s;
  Tmpfs fs(s.dir + "/small", "size=8k");
  if (!fs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Thousands of triangles: far more than the page left free.
  const std::string world = fs.dir + "/world.wrl";
  write_text(world, "old");
  const auto full = run_pelvrml({"convert", fixture("primitives_round_trip.wrl"), world});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.out, "");
  EXPECT_TRUE(
      contains(full.err, "pelvrml convert: cannot write " + world + ": No space left on device"))
      << full.err;
  EXPECT_EQ(test_process::read_file(world), "old");
  EXPECT_EQ(files_in(fs.dir), (std::vector<std::string>{"world.wrl"}));

  // A regular file named Textures where the texture folder would go.
  write_text(s.dir + "/Textures", "not a folder");
  const auto blocked = run_pelvrml({"convert", fixture("batch/good.wrl"), s.dir + "/good.wrl"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "");
  EXPECT_TRUE(contains(blocked.err, "pelvrml convert: cannot write " + s.dir + "/good.wrl: "))
      << blocked.err;
  EXPECT_EQ(test_process::read_file(s.dir + "/Textures"), "not a folder");
  EXPECT_EQ(files_in(s.dir), (std::vector<std::string>{"Textures", "small"}));

  // No inode left for the texture folder (the folder itself, OUT and the temporary take the
  // three): the reason is the one the folder was refused with.
  Tmpfs few(s.dir + "/few", "size=1m,nr_inodes=3");
  if (!few.mounted) GTEST_SKIP() << "cannot mount a tmpfs with few inodes here";
  write_text(few.dir + "/good.wrl", "old");
  const auto no_inode = run_pelvrml({"convert", fixture("batch/good.wrl"), few.dir + "/good.wrl"});
  EXPECT_EQ(no_inode.status, 1);
  EXPECT_TRUE(
      contains(no_inode.err, "cannot write " + few.dir + "/Textures/: No space left on device"))
      << no_inode.err;
  EXPECT_EQ(test_process::read_file(few.dir + "/good.wrl"), "old");
  EXPECT_EQ(files_in(few.dir), (std::vector<std::string>{"good.wrl"}));
}

TEST(CliOutput, AFailedRenameLeavesNoTemporaryAndNoTextures) {
  Scratch s;
  // OUT is a mount point (a file bound over it): the temporary cannot be renamed onto it.
  const std::string out = s.dir + "/world.wrl", cover = s.dir + "/cover";
  write_text(out, "old");
  write_text(cover, "cover");
  if (mount(cover.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  const auto r = run_pelvrml({"convert", fixture("batch/good.wrl"), out});  // a textured world
  umount2(out.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "pelvrml convert: cannot write " + out + ": Device or resource busy"))
      << r.err;
  EXPECT_EQ(files_in(s.dir), (std::vector<std::string>{"cover", "world.wrl"}));
  EXPECT_EQ(test_process::read_file(out), "old");
}

}  // namespace

namespace {

// Every command's answer on standard output is checked: written to /dev/full (every write
// fails as on a full disk), the job fails with the reason, whatever else it did.
TEST(CliOutput, AnAnswerThatCannotBeWrittenFailsTheJob) {
  struct stat full_st;
  if (stat("/dev/full", &full_st) != 0 || !S_ISCHR(full_st.st_mode))
    GTEST_SKIP() << "no /dev/full here";
  Scratch s;
  const struct Case {
    std::vector<std::string> args;
    const char* said;
    // clang-format off
  } cases[] = {
      {{"import", fixture("red_box.wrl")}, "pelvrml import: "},
      {{"import", fixture("red_box.wrl"), "--json"}, "pelvrml import: "},
      {{"check", fixture("red_box.wrl")}, "pelvrml check: "},
      {{"check", fixture("red_box.wrl"), "--json"}, "pelvrml check: "},
      {{"check", fixture("batch")}, "pelvrml check: "},
      {{"convert", fixture("red_box.wrl"), s.dir + "/out.wrl"}, "pelvrml convert: "},
      {{"render", fixture("red_box.wrl"), s.dir + "/out.png", "--size", "40x30"}, "pelvrml render: "},
      {{"import", "--help"}, "pelvrml import: "},
      {{"--help"}, "pelvrml: "},
      {{"--version"}, "pelvrml: "},
  };
  // clang-format on
  for (const Case& c : cases) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = test_process::start_pelvrml(c.args, full, err[1]);
    close(full);
    close(err[1]);
    const std::string said = test_process::read_all(err[0]);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args[0] << " " << c.args.back();
    EXPECT_TRUE(contains(
        said, std::string(c.said) + "cannot write standard output: No space left on device\n"))
        << c.args[0] << " " << c.args.back() << ":\n"
        << said;
  }
}

}  // namespace

namespace {

// An output the user may write in a folder the user may not: the output is replaced through a
// temporary beside it, which cannot be made there; pelvrml says that the folder is the cause
// (root writes anywhere: the test then runs pelvrml as nobody).
TEST(CliOutput, AnOutputInAFolderThatCannotBeWrittenSaysWhy) {
  Scratch s;
  std::function<void()> unprivileged;
  if (!test_process::as_unprivileged_user(unprivileged))
    GTEST_SKIP() << "no user 'nobody' to run as";
  ASSERT_EQ(chmod(s.dir.c_str(), 0755), 0);
  const std::string locked = s.dir + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  for (const char* command : {"convert", "render"}) {
    const std::string out = locked + "/out." + (command[0] == 'c' ? "wrl" : "png");
    write_text(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  for (const char* command : {"convert", "render"}) {
    const std::string out = locked + "/out." + (command[0] == 'c' ? "wrl" : "png");
    const auto r =
        test_process::run_pelvrml_with({command, fixture("red_box.wrl"), out}, unprivileged);
    ASSERT_NE(r.status, 126) << "cannot run as nobody";
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_TRUE(contains(
        r.err, "pelvrml " + std::string(command) + ": cannot write " + out + ": its folder " +
                   locked +
                   " is not writable (the file is replaced through a temporary made there)\n"))
        << r.err;
    EXPECT_EQ(test_process::read_file(out), "old") << command;
  }
  EXPECT_EQ(files_in(locked), (std::vector<std::string>{"out.png", "out.wrl"}));
  chmod(locked.c_str(), 0755);
}

}  // namespace

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(PEL_TEST_SANITIZED)
constexpr bool kSanitized =
    true;  // the sanitizers' shadow memory does not fit a small address space
#else
constexpr bool kSanitized = false;
#endif

// A process whose address space is too small for the picture (ulimit -v): the drawing cannot
// have its buffers. The job fails and says so; no abort, the old picture and no temporary.
TEST(CliOutput, RunningOutOfMemoryFailsTheJobAndSaysSo) {
  if (kSanitized) GTEST_SKIP() << "not under a sanitizer";
  Scratch s;
  const std::string picture = s.dir + "/picture.png";
  write_text(picture, "old");
  const auto r = test_process::run_pelvrml_with(
      {"render", fixture("red_box.wrl"), picture, "--size", "4096x4096"}, [] {
        const struct rlimit limit { 150u << 20, 150u << 20 };
        setrlimit(RLIMIT_AS, &limit);
      });
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(contains(r.err, "terminate called")) << r.err;
  EXPECT_TRUE(contains(r.err, "pelvrml render: ")) << r.err;
  EXPECT_EQ(test_process::read_file(picture), "old");
  EXPECT_EQ(files_in(s.dir), std::vector<std::string>{"picture.png"});
}

}  // namespace
