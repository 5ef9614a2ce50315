#include "stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace stop_signals {

namespace {

// The signals whose default is to end the process, and that may come from outside at any
// moment (the faults of the process itself, SIGSEGV and the like, are left to their default).
constexpr int kStopping[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};

// What the handler reads: fixed buffers, each slot published by its flag after it is filled.
constexpr int kFileSlots = 8;
char g_files[kFileSlots][PATH_MAX];
volatile std::sig_atomic_t g_file_used[kFileSlots];

struct FolderSlot {
  char path[PATH_MAX];
  const std::string* kept;
  std::size_t kept_count;
  bool remove_folder;
};
constexpr int kFolderSlots = 2;
FolderSlot g_folders[kFolderSlots];
volatile std::sig_atomic_t g_folder_used[kFolderSlots];

volatile std::sig_atomic_t g_noting = 0;
volatile std::sig_atomic_t g_noted = 0;
bool g_installed = false;

sigset_t stopping_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopping) sigaddset(&set, s);
  return set;
}

bool is_kept(const char* name, const std::string* kept, std::size_t count) {
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(name, kept[mid].c_str());
    if (c == 0) return true;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return false;
}

// Removes the entries of `folder` that `kept` does not name; only calls that are safe in a
// signal handler. Passes over the folder until one removes nothing: entries removed while
// a folder is read may make the reading skip others.
void remove_entries(const char* folder, const std::string* kept, std::size_t count) {
  // Never through a symbolic link: what it leads to is not the folder that was noted.
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[8192];
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    lseek(fd, 0, SEEK_SET);
    for (;;) {
      const ssize_t n = getdents64(fd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(buf + at);
        at += e->d_reclen;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (is_kept(e->d_name, kept, count)) continue;
        removed = unlinkat(fd, e->d_name, 0) == 0 || removed;
      }
    }
    if (!removed) break;
  }
  close(fd);
}

void roll_back(const FolderSlot& f) {
  remove_entries(f.path, f.kept, f.kept_count);
  if (f.remove_folder) rmdir(f.path);
}

void take_away() {
  for (int i = 0; i < kFileSlots; ++i)
    if (g_file_used[i]) unlink(g_files[i]);
  for (int i = 0; i < kFolderSlots; ++i)
    if (g_folder_used[i]) roll_back(g_folders[i]);
}

extern "C" void on_stop_signal(int signal_number) {
  if (g_noting) {
    g_noted = signal_number;
    return;
  }
  take_away();
  end_by(signal_number);
}

bool copy_path(char (&to)[PATH_MAX], const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  std::memcpy(to, path.c_str(), path.size() + 1);
  // The handler may only see the slot taken once the path is in it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return true;
}

}  // namespace

void install() {
  if (g_installed) return;
  g_installed = true;
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction act {};
  act.sa_handler = on_stop_signal;
  // One clean-up at a time: the other stopping signals wait while it runs.
  act.sa_mask = stopping_set();
  for (int s : kStopping) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // e.g. nohup
    sigaction(s, &act, nullptr);
  }
}

bool FileRemoval::watch(const std::string& path) {
  release();
  install();
  for (int i = 0; i < kFileSlots; ++i) {
    if (g_file_used[i]) continue;
    if (!copy_path(g_files[i], path)) return false;
    g_file_used[i] = 1;
    m_slot = i;
    return true;
  }
  return false;
}

void FileRemoval::release() {
  if (m_slot >= 0) g_file_used[m_slot] = 0;
  m_slot = -1;
}

FolderRollback::FolderRollback(const std::string& folder, const std::vector<std::string>& kept,
                               bool remove_folder) {
  install();
  for (int i = 0; i < kFolderSlots; ++i) {
    if (g_folder_used[i]) continue;
    FolderSlot& f = g_folders[i];
    f.kept = kept.data();
    f.kept_count = kept.size();
    f.remove_folder = remove_folder;
    if (!copy_path(f.path, folder)) return;
    g_folder_used[i] = 1;
    m_slot = i;
    return;
  }
}

void FolderRollback::roll_back_now() {
  if (m_slot >= 0) roll_back(g_folders[m_slot]);
}

FolderRollback::~FolderRollback() {
  if (m_slot >= 0) g_folder_used[m_slot] = 0;
}

BatchSignals::BatchSignals() {
  install();
  g_noted = 0;
  g_noting = 1;
}

BatchSignals::~BatchSignals() { g_noting = 0; }

int BatchSignals::noted() const { return g_noted; }

int BatchSignals::wait(pollfd* fds, nfds_t count) const {
  // Held back from the look to the wait, which lets them through as it begins.
  const sigset_t set = stopping_set();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  int result = -1;
  if (g_noted == 0)
    result = ppoll(fds, count, nullptr, &old);
  else
    errno = EINTR;
  const int error = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

void in_batch_child(pid_t batch) {
  g_noting = 0;
  // The batch's own registrations are the batch's.
  for (int i = 0; i < kFileSlots; ++i) g_file_used[i] = 0;
  for (int i = 0; i < kFolderSlots; ++i) g_folder_used[i] = 0;
  const sigset_t set = stopping_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // SIGTERM, so that the child takes its temporaries away before it ends.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != batch) _exit(1);  // the batch ended before the request was made
}

void end_by(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default does not end the process
}

}  // namespace stop_signals
