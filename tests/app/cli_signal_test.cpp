// What pelvrml leaves behind when a signal ends it, a pipe closes or a limit stops a write, and
// that a batch's processes end with the batch. Each case stops pelvrml at a point it cannot
// pass by itself (a write to a full pipe, a lock the test holds) before the signal is sent, so
// that nothing depends on how long the work takes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "PelSG.h"
#include "process_runner.h"

namespace {

using test_process::files_in;
using test_process::Scratch;
using test_process::start_pelvrml;
using test_process::wait_until;
using test_process::write_text;

std::string fixture(const std::string& name) {
  return std::string(PEL_FIXTURES_DIR) + "/app/" + name;
}

// A pipe of one page filled to the brim: the first write of a process given its write end
// waits until the test reads. `prefill` bytes are in it before the process writes.
struct FullPipe {
  int read_end = -1, write_end = -1;
  std::size_t prefill = 0;
  FullPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    read_end = fds[0];
    write_end = fds[1];
    fcntl(write_end, F_SETPIPE_SZ, 4096);
    fcntl(write_end, F_SETFL, O_NONBLOCK);
    const char block[256] = {};
    for (ssize_t n; (n = write(write_end, block, sizeof block)) > 0;) prefill += std::size_t(n);
    fcntl(write_end, F_SETFL, 0);
  }
  ~FullPipe() {
    close(read_end);
    close(write_end);
  }
  // Reads what the test put in, no more: the process's own writes stay in the pipe.
  void take_prefill() {
    char buf[256];
    for (std::size_t left = prefill; left > 0;) {
      const ssize_t n = read(read_end, buf, std::min(left, sizeof buf));
      if (n <= 0) return;
      left -= std::size_t(n);
    }
  }
};

struct Ended {
  bool by_signal = false;
  int code = -1;  // the signal, or the exit status
};

// How `pid` ended; a process still running after the wait's bound is killed and counts as
// having exited with -1.
Ended wait_end(pid_t pid) {
  int status = 0;
  if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return Ended{};
  }
  return WIFSIGNALED(status) ? Ended{true, WTERMSIG(status)} : Ended{false, WEXITSTATUS(status)};
}

void no_core_files() {
  const struct rlimit none { 0, 0 };
  setrlimit(RLIMIT_CORE, &none);
}

TEST(CliSignals, EverySignalThatEndsPelvrmlRemovesTheTemporary) {
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU};
  for (const char* command : {"render", "convert"}) {
    for (const int signal_number : signals) {
      Scratch s;
      const std::string name = std::string("out.") + (command[0] == 'r' ? "png" : "wrl"),
                        out = s.dir + "/" + name;
      write_text(out, "old");
      FullPipe log;
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      // The temporary is made before the import; the import's log then waits on the full pipe.
      const pid_t pid =
          start_pelvrml({command, fixture("red_box.wrl"), out}, null, log.write_end, no_core_files);
      close(null);
      ASSERT_TRUE(wait_until([&] { return files_in(s.dir).size() == 2; }))
          << command << ": no temporary appeared";
      kill(pid, signal_number);
      const Ended e = wait_end(pid);
      EXPECT_TRUE(e.by_signal) << command << " " << strsignal(signal_number) << ": exit " << e.code;
      EXPECT_EQ(e.code, signal_number) << command;
      EXPECT_EQ(files_in(s.dir), std::vector<std::string>{name})
          << command << " " << strsignal(signal_number);
      EXPECT_EQ(test_process::read_file(out), "old") << command;
    }
  }
}

// A stopping signal that was ignored when pelvrml started (nohup, a background job of a shell
// without job control) stays ignored: pelvrml goes on and writes its output.
TEST(CliSignals, SignalsIgnoredAtTheStartStayIgnored) {
  for (const int signal_number : {SIGHUP, SIGINT}) {
    Scratch s;
    const std::string out = s.dir + "/out.wrl";
    write_text(out, "old");
    FullPipe log;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start_pelvrml({"convert", fixture("red_box.wrl"), out}, null, log.write_end,
                                    [signal_number] { std::signal(signal_number, SIG_IGN); });
    close(null);
    ASSERT_TRUE(wait_until([&] { return files_in(s.dir).size() == 2; })) << "no temporary appeared";
    kill(pid, signal_number);
    log.take_prefill();
    const Ended e = wait_end(pid);
    EXPECT_FALSE(e.by_signal) << strsignal(signal_number) << ": ended by " << strsignal(e.code);
    EXPECT_EQ(e.code, 0) << strsignal(signal_number);
    EXPECT_EQ(files_in(s.dir), std::vector<std::string>{"out.wrl"}) << strsignal(signal_number);
    EXPECT_NE(test_process::read_file(out), "old") << strsignal(signal_number);
  }
}

// A 65501 x 1 picture: the export writes it scaled, with a warning that names its file.
void write_wide_png(const std::string& path) {
  std::vector<unsigned char> rgb(65501 * 3, 0x80);
  ASSERT_TRUE(sglImageLoader::writeImageData(path, rgb.data(), 65501, 1, 3));
}

// A folder whose name is about 1,550 bytes long (each part within a file name's 255).
std::string deep_folder(const std::string& base) {
  std::string dir = base;
  for (int i = 0; i < 7; ++i) {
    dir += "/" + std::string(215, char('a' + i));
    mkdir(dir.c_str(), 0755);
  }
  return dir;
}

// The export is stopped in its warning about the second of two wide textures, the first being
// in Textures already: after the import's statistics the pipe has room for one warning and not
// for two (each names the long folder), whichever texture goes first.
TEST(CliSignals, ASignalDuringTheExportTakesBackWhatItAddedToTextures) {
  for (const bool textures_existed : {false, true}) {
    Scratch s;
    const std::string dir = deep_folder(s.dir);
    std::string world = "#VRML V2.0 utf8\n";
    for (const char* image : {"wide1.png", "wide2.png"}) {
      write_wide_png(dir + "/" + image);
      world += std::string("Shape { appearance Appearance { texture ImageTexture { url \"") +
               image +
               "\" } } geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] } "
               "coordIndex [0 1 2] "
               "texCoord TextureCoordinate { point [0 0, 1 0, 1 1] } } }\n";
    }
    write_text(dir + "/w.wrl", world);
    write_text(dir + "/out.wrl", "old");
    if (textures_existed) {
      mkdir((dir + "/Textures").c_str(), 0755);
      write_text(dir + "/Textures/old.jpg", "kept");
    }
    FullPipe log;
    ASSERT_EQ(fcntl(log.write_end, F_GETPIPE_SZ), 4096);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid =
        start_pelvrml({"convert", dir + "/w.wrl", dir + "/out.wrl"}, null, log.write_end);
    close(null);
    log.take_prefill();
    const std::size_t before = textures_existed ? 1 : 0;
    ASSERT_TRUE(wait_until([&] { return files_in(dir + "/Textures").size() > before; }))
        << "the first texture was not written";
    kill(pid, SIGINT);
    const Ended e = wait_end(pid);
    EXPECT_TRUE(e.by_signal) << "exit " << e.code;
    std::vector<std::string> left{"out.wrl", "w.wrl", "wide1.png", "wide2.png"};
    if (textures_existed) left.insert(left.begin(), "Textures");
    EXPECT_EQ(files_in(dir), left) << textures_existed;
    EXPECT_EQ(test_process::read_file(dir + "/out.wrl"), "old");
    if (textures_existed) {
      EXPECT_EQ(files_in(dir + "/Textures"), std::vector<std::string>{"old.jpg"});
      EXPECT_EQ(test_process::read_file(dir + "/Textures/old.jpg"), "kept");
    }
  }
}

// Where nobody reads standard output any more, the write fails (the job does not die of
// SIGPIPE): the output is written and committed, nothing is left beside it, and the exit
// status says that the answer was lost. Past the file size limit the write fails too (no
// SIGXFSZ): the old output stays, with no temporary and no Textures.
TEST(CliSignals, AClosedPipeOrTheFileSizeLimitFailsAWriteInsteadOfEndingPelvrml) {
  for (const char* command : {"render", "convert"}) {
    Scratch s;
    const std::string out = s.dir + "/out." + (command[0] == 'r' ? "png" : "wrl");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    const pid_t pid = start_pelvrml({command, fixture("batch/good.wrl"), out}, fds[1], fds[1]);
    close(fds[1]);
    const Ended e = wait_end(pid);
    EXPECT_FALSE(e.by_signal) << command << ": " << strsignal(e.code);
    EXPECT_EQ(e.code, 1) << command;
    std::vector<std::string> made{out.substr(s.dir.size() + 1)};
    if (command[0] == 'c') made.insert(made.begin(), "Textures");
    EXPECT_EQ(files_in(s.dir), made) << command;
    struct stat st;
    EXPECT_TRUE(stat(out.c_str(), &st) == 0 && st.st_size > 3) << command;
  }
  for (const char* command : {"render", "convert"}) {
    Scratch s;
    const std::string out = s.dir + "/out." + (command[0] == 'r' ? "png" : "wrl");
    write_text(out, "old");
    int log[2];
    ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // 2 KB: far less than either output (a 640x480 picture, a world of thousands of triangles).
    const pid_t pid =
        start_pelvrml({command, fixture("primitives_round_trip.wrl"), out}, null, log[1], [] {
          const struct rlimit limit { 2048, 2048 };
          setrlimit(RLIMIT_FSIZE, &limit);
        });
    close(null);
    close(log[1]);
    const std::string said = test_process::read_all(log[0]);
    close(log[0]);
    const Ended e = wait_end(pid);
    EXPECT_FALSE(e.by_signal) << command << ": " << strsignal(e.code);
    EXPECT_EQ(e.code, 1) << command;
    EXPECT_NE(
        said.find("pelvrml " + std::string(command) + ": cannot write " + out + ": File too large"),
        std::string::npos)
        << said;
    EXPECT_EQ(files_in(s.dir), std::vector<std::string>{out.substr(s.dir.size() + 1)}) << command;
    EXPECT_EQ(test_process::read_file(out), "old") << command;
  }
}

// The batch is killed (SIGKILL: it can do nothing about it) while its process waits for the
// lock of the output folder, which the test holds: the process ends too, with its temporary
// taken away, and writes nothing once the lock is free.
TEST(CliSignals, TheProcessesOfABatchEndWithTheBatch) {
  Scratch s;
  const std::string in = s.dir + "/in", out = s.dir + "/out";
  mkdir(in.c_str(), 0755);
  mkdir(out.c_str(), 0755);
  ASSERT_EQ(std::system(("cp '" + fixture("red_box.wrl") + "' '" + in + "/'").c_str()), 0);
  const int lock = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  // The batch's orphans come to the test, which can then tell how they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t batch = start_pelvrml({"convert", in, "--out-dir", out, "-j", "1"}, null, null);
  close(null);
  // The world's process makes its temporary (named after its process id) before the import,
  // and waits for the lock before the export.
  std::string temporary;
  ASSERT_TRUE(wait_until([&] {
    const std::vector<std::string> names = files_in(out);
    temporary = names.empty() ? "" : names.front();
    return temporary.starts_with(".pelvrml-");
  }));
  const pid_t world = std::stoi(temporary.substr(9));
  kill(batch, SIGKILL);
  EXPECT_EQ(wait_end(batch).code, SIGKILL);
  const Ended e = wait_end(world);
  EXPECT_TRUE(e.by_signal) << "exit " << e.code;
  EXPECT_EQ(e.code, SIGTERM);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  close(lock);
  EXPECT_EQ(files_in(out), std::vector<std::string>{});
}

}  // namespace

namespace {

// A batch stuck on a write of its report (its reader reads no more) still ends on Ctrl-C, its
// processes with it.
TEST(CliSignals, ABatchWaitingToWriteItsReportStillEndsOnASignal) {
  FullPipe out;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = start_pelvrml({"check", fixture("batch"), "-j", "1"}, out.write_end, null);
  close(null);
  const std::string syscall_file = "/proc/" + std::to_string(pid) + "/syscall";
  const std::string writing = std::to_string(SYS_write) + " 0x1 ";
  const bool blocked =
      wait_until([&] { return test_process::read_file(syscall_file).starts_with(writing); });
  if (!blocked) {
    kill(pid, SIGKILL);
    wait_end(pid);
    GTEST_SKIP() << "cannot tell from " << syscall_file << " where pelvrml waits";
  }
  kill(pid, SIGINT);
  const Ended e = wait_end(pid);
  EXPECT_TRUE(e.by_signal) << "exit " << e.code;
  EXPECT_EQ(e.code, SIGINT);
}

}  // namespace
