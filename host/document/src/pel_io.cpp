// File-path helpers (POSIX: '/' separates components).
#include "pel_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "file_path.h"

namespace {

// Position where the last component starts.
std::size_t file_start(const std::string& path) { return file_path::folder_of(path).size(); }

// Position of the dot that starts the extension of the last component, or npos. A leading
// dot (".profile") starts no extension.
std::size_t extension_dot(const std::string& path) {
  const std::size_t start = file_start(path);
  const auto dot = path.find_last_of('.');
  // The search covers the whole path, so a dot in a folder name must be rejected: in "a.d/file"
  // the dot is at 1 but the last component starts at 4.
  if (dot == std::string::npos || dot <= start) return std::string::npos;
  return dot;
}

bool stat_path(const std::string& path, struct stat& st) {
  // stat follows symbolic links, so a link is judged by its target and a dangling one counts as
  // absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string CPelIO::GetFileFolder(const std::string& path) {
  const std::string folder = file_path::folder_of(path);
  // A bare file name has no folder part and yields ".", which can be used as a directory.
  return folder.empty() ? "." : file_path::without_trailing_slashes(folder);
}

std::string CPelIO::GetFile(const std::string& path) { return file_path::name_of(path); }

std::string CPelIO::GetFileExtension(const std::string& path, bool with_dot) {
  const std::size_t dot = extension_dot(path);
  if (dot == std::string::npos) return {};
  // Only the last dot counts: "x.tar.gz" gives "gz", or ".gz" with the dot.
  return path.substr(with_dot ? dot : dot + 1);
}

std::string CPelIO::GetFileBase(const std::string& path, bool with_dot) {
  const std::size_t start = file_start(path);
  const std::size_t dot = extension_dot(path);
  if (dot == std::string::npos) return path.substr(start);
  // For "a/x.tar.gz" the start is 2 and the dot 7, so five characters remain: "x.tar".
  return path.substr(start, dot - start + (with_dot ? 1 : 0));
}

std::string CPelIO::GetFileBasePath(const std::string& path, bool with_dot) {
  const std::size_t dot = extension_dot(path);
  // Without an extension the path comes back unchanged, and with_dot adds nothing.
  if (dot == std::string::npos) return path;
  return path.substr(0, dot + (with_dot ? 1 : 0));
}

bool CPelIO::IsDirectory(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool CPelIO::IsFile(const std::string& path) {
  struct stat st;
  return stat_path(path, st) && S_ISREG(st.st_mode);
}

bool CPelIO::CreateDirectoryA(const std::string& folder, bool recursive) {
  const std::string target = file_path::without_trailing_slashes(folder);
  if (target.empty()) return false;
  if (IsDirectory(target)) return true;
  // The search starts at 1 so that the root slash gives no empty prefix. "/a/b/c" makes "/a" and
  // "/a/b" here; the last component is made below.
  if (recursive) {
    // Each prefix ending before a '/', from the top down.
    for (std::size_t pos = target.find('/', 1); pos != std::string::npos;
         pos = target.find('/', pos + 1)) {
      const std::string prefix = target.substr(0, pos);
      // EEXIST is accepted because another process may create the folder between the check and
      // mkdir.
      if (!IsDirectory(prefix) && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    }
  }
  if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) return false;
  // EEXIST also arises when a regular file has that name, so the result is checked again.
  return IsDirectory(target);
}

bool CPelIO::CopyFileA(const std::string& source, const std::string& destination,
                       bool fail_if_exists) {
  struct stat src_st;
  if (!stat_path(source, src_st) || !S_ISREG(src_st.st_mode)) return false;
  struct stat dst_st;
  if (stat_path(destination, dst_st)) {
    // Tested before the same-file case, so copying a file onto itself fails when fail_if_exists is
    // set.
    if (fail_if_exists) return false;
    // Copying a file onto itself would truncate it before reading.
    if (file_path::file_id(dst_st) == file_path::file_id(src_st)) return true;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  // Opening empties an existing destination at once; a copy that fails later does not bring its
  // contents back.
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // Inserting an empty buffer would flag the output stream as failed.
  if (src_st.st_size > 0) out << in.rdbuf();
  // Pushes buffered bytes out now, so that a write error shows in the stream state tested next.
  out.flush();
  return static_cast<bool>(out) && !in.bad();
}
