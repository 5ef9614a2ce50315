// Runs pelvrml as a separate process, as a user would, and collects what it wrote.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_process {

struct Result {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Everything a descriptor gives until its end.
inline std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  return text;
}

inline std::string temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelvrml-test-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The names in a folder ("." and ".." aside), sorted.
inline std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A scratch folder, removed with what is in it.
struct Scratch {
  std::string dir = temp_dir();
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// What a run wrote into `out` and `err` of its scratch folder `dir`, which then goes.
inline void take_outputs(Result& r, const std::string& out, const std::string& err,
                         const std::string& dir) {
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir.c_str());
}

// Runs `program` with `args`, with `env` added to the environment ("NAME=value" entries),
// standard input from /dev/null.
inline Result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
  Result r;
  const std::string dir = temp_dir();
  if (dir.empty()) return r;
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The additions come first: the first of two entries with one name is the one seen.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  take_outputs(r, out_path, err_path, dir);
  return r;
}

// Runs PEL_BIN_DIR/pelvrml (see run_program).
inline Result run_pelvrml(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
  return run_program(std::string(PEL_BIN_DIR) + "/pelvrml", args, env);
}

// Starts PEL_BIN_DIR/pelvrml with `args`, standard input from /dev/null, standard output and
// error on `out_fd` and `err_fd`, after `setup` has run in the new process (limits, folder).
inline pid_t start_pelvrml(const std::vector<std::string>& args, int out_fd, int err_fd,
                           const std::function<void()>& setup = {}) {
  const std::string program = std::string(PEL_BIN_DIR) + "/pelvrml";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  if (setup) setup();
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Runs pelvrml (see start_pelvrml) and collects what it wrote; -1 as the status when it did not
// exit normally.
inline Result run_pelvrml_with(const std::vector<std::string>& args,
                               const std::function<void()>& setup) {
  Result r;
  const std::string dir = temp_dir();
  if (dir.empty()) return r;
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = start_pelvrml(args, out, err, setup);
  close(out);
  close(err);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  take_outputs(r, out_path, err_path, dir);
  return r;
}

// For tests of permissions, which root does not meet: what makes pelvrml run as the user
// nobody when the test runs as root (nothing otherwise); false when there is no such user.
inline bool as_unprivileged_user(std::function<void()>& setup) {
  setup = {};
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return false;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  setup = [uid, gid] {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
  };
  return true;
}

// Waits until `done()` holds, at most `limit`; whether it came to hold.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_process
