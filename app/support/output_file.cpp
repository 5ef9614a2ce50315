#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "file_path.h"
#include "stop_signals.h"

namespace {

// ---- paths ----

std::string errno_text(int error) { return std::strerror(error); }

// Follows symbolic links from `path` to the file they lead to (which may not exist yet);
// nothing, with the reason in `error`, when they cannot be followed.
std::optional<std::string> follow_links(std::string path, std::string& error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) {
      error = errno_text(errno);
      return std::nullopt;
    }
    const std::string link(buf.data(), std::size_t(n));
    path = link.starts_with('/') ? link : file_path::folder_of(path) + link;
  }
  error = errno_text(ELOOP);
  return std::nullopt;
}

// Writes the bytes of `from` into the device or FIFO `to`, which is opened, never created.
bool copy_file_into(const std::string& from, const std::string& to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = in < 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  if (!ok) error = errno_text(errno);
  char buf[65536];
  while (ok) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno_text(errno);
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = write(out, buf + done, std::size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = errno_text(w < 0 ? errno : EIO);
        ok = false;
      } else {
        done += w;
      }
    }
  }
  if (out >= 0 && ::close(out) != 0 && ok) {
    error = errno_text(errno);
    ok = false;
  }
  if (in >= 0) ::close(in);
  return ok;
}

// Why the temporary could not be made in `folder`. A folder the user may not write is said so:
// the output itself may be writable, but it is replaced through a temporary made beside it.
// (`folder` is empty or ends in '/', so what is shown of it is never empty: "/" stays.)
std::string temporary_failure(int error, const std::string& folder, bool scratch) {
  const std::string shown = folder.empty() ? "." : file_path::without_trailing_slashes(folder);
  if ((error == EACCES || error == EPERM) && access(shown.c_str(), W_OK) != 0)
    return scratch ? "the folder for scratch files " + shown + " is not writable"
                   : "its folder " + shown +
                         " is not writable (the file is replaced through a temporary made there)";
  return errno_text(error);
}

}  // namespace

std::set<std::string> folder_entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, const std::string& extension, std::string& error,
                      Device device) {
  discard();
  m_direct = m_copy_into = m_existed = false;
  const std::optional<std::string> target = follow_links(path, error);
  if (!target) return false;
  m_target = *target;
  std::string folder = file_path::folder_of(m_target);
  struct stat st;
  if (stat(m_target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = "it is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode) && device == Device::written_directly) {
      m_direct = true;  // a device, FIFO or socket takes the bytes as they come
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      m_copy_into = true;
      const char* tmp = std::getenv("TMPDIR");
      folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
    } else {
      m_existed = true;
      m_mode = st.st_mode & 07777;
      m_uid = st.st_uid;
      m_gid = st.st_gid;
    }
  }
  // A short name of our own, so that it fits the folder whatever the output's name is.
  for (unsigned int n = 0;; ++n) {
    const std::string candidate =
        folder + ".pelvrml-" + std::to_string(getpid()) + "-" + std::to_string(n) + extension;
    // Watched before it exists: a signal between the creation and the watch would leave the
    // temporary behind.
    m_removal.watch(candidate);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      m_temporary = candidate;
      return true;
    }
    const int open_error = errno;
    m_removal.release();
    if (open_error != EEXIST || n > 1000) {
      error = temporary_failure(open_error, folder, m_copy_into);
      return false;
    }
  }
}

bool OutputFile::commit(std::string& error) {
  if (m_direct) return true;
  if (m_temporary.empty()) {
    error = "nothing was written";
    return false;
  }
  if (m_copy_into) {
    const bool ok = copy_file_into(m_temporary, m_target, error);
    discard();
    return ok;
  }
  bool ok = true;
  if (m_existed) {
    // As root the replaced file's owner is kept too; other users cannot give files away.
    if (geteuid() == 0 && chown(m_temporary.c_str(), m_uid, m_gid) != 0) ok = false;
    if (ok && chmod(m_temporary.c_str(), m_mode) != 0) ok = false;
    if (!ok) error = "cannot keep the mode of " + m_target + ": " + errno_text(errno);
  }
  if (ok && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    error = errno_text(errno);
    ok = false;
  }
  if (!ok) std::remove(m_temporary.c_str());
  m_removal.release();
  m_temporary.clear();
  return ok;
}

void OutputFile::discard() {
  if (m_temporary.empty()) return;
  std::remove(m_temporary.c_str());
  m_removal.release();
  m_temporary.clear();
}

// ---- Textures beside an export ----

namespace {

int lock_folder(const std::string& folder) {
  const int fd =
      ::open((folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) flock(fd, LOCK_EX);
  return fd;
}

// What a Textures folder holds before an export, sorted; none when it is no folder.
std::vector<std::string> sorted_entries(const std::string& textures) {
  struct stat st;
  if (lstat(textures.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const std::set<std::string> names = folder_entries(textures);
  return {names.begin(), names.end()};
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TexturesGuard::TexturesGuard(const std::string& folder)
    : m_lock(lock_folder(folder)),
      m_textures(folder + "Textures"),
      m_before(sorted_entries(m_textures)),
      m_rollback(m_textures, m_before, !exists(m_textures)) {}

TexturesGuard::~TexturesGuard() {
  if (m_lock >= 0) ::close(m_lock);  // closing releases the lock
}

void TexturesGuard::roll_back() { m_rollback.roll_back_now(); }

std::string write_failure_reason(const std::string& path) {
  struct statvfs fs;
  const std::string folder = file_path::folder_of(path);
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
    return errno_text(ENOSPC);
  return "the file could not be written whole";
}
