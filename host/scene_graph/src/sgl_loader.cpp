// Loader settings and the data search path: one copy per process, in this library.
#include "sgl_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <map>
#include <utility>

#include "file_path.h"

namespace {

// Keeps process-wide loader settings and a list of data folders, and resolves file names against
// that list. Both live in function-local statics, built on first use, which the static setters and
// getters below read and write directly. A lookup turns a name into an ordered list of candidate
// paths, puts each through an optional admit filter, and classifies what is on disk. The first
// regular file ends the search; otherwise the first obstacle met is what gets reported.
struct LoaderSettings {
  sglModelLoader::ProgressCallback progress = nullptr;
  double refinement = 1.0;
  bool merge_in_one_actor = false;
  std::uint64_t memory_limit = 0;  // 0: half the physical memory
  unsigned threads = 1;
  std::vector<std::string> confined_folders;
  std::map<std::string, std::pair<sglModelLoader::NodeCallback, void*>> callbacks;
};

LoaderSettings& settings() {
  static LoaderSettings s;
  return s;
}

std::vector<std::string>& search_path() {
  static std::vector<std::string> dirs;
  return dirs;
}

// What a candidate path is: a regular file, nothing at all, or something that stands in the
// way (a symbolic link loop, a folder that may not be searched, or not a regular file).
enum class Candidate { file, absent, blocked };

// What a path names that is there but no file to read (a FIFO would block the reader).
std::string not_a_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  return "not a regular file";
}

// `problem` is written only when the answer is blocked. stat follows symbolic links, so a link to
// a regular file counts as a file.
Candidate examine(const std::string& path, std::string& problem) {
  struct stat st;
  if (path.empty()) return Candidate::absent;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return Candidate::file;
    problem = not_a_file(st.st_mode);
    return Candidate::blocked;
  }
  switch (errno) {
    case ENOENT:
    // ENOTDIR means a leading part of the path is itself no folder, as in "a.txt/b", so nothing
    // can exist there and the search just moves on.
    case ENOTDIR: return Candidate::absent;
    case ELOOP: problem = "symbolic link loop"; return Candidate::blocked;
    default: problem = std::strerror(errno); return Candidate::blocked;
  }
}

}  // namespace

std::string sglModelLoader::GetFileName(const std::string& path) {
  return file_path::name_of(path);
}

sglModelLoader::ProgressCallback sglModelLoader::GetCallbackProgress() {
  return settings().progress;
}
void sglModelLoader::SetCallbackProgress(ProgressCallback callback) {
  settings().progress = callback;
}

double sglModelLoader::GetIORefinement() { return settings().refinement; }
void sglModelLoader::SetIORefinement(double refinement) { settings().refinement = refinement; }

bool sglModelLoader::GetIOMergeFileInOneActor() { return settings().merge_in_one_actor; }
void sglModelLoader::SetIOMergeFileInOneActor(bool merge) { settings().merge_in_one_actor = merge; }

// A limit of 0 is worked out afresh at each call: 4194304 pages of 4096 bytes are 16 GiB, which
// gives 8 GiB.
std::uint64_t sglModelLoader::GetIOMemoryLimit() {
  if (settings().memory_limit != 0) return settings().memory_limit;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 for a value it can't tell, which would turn into a huge number once cast to
  // unsigned.
  if (pages <= 0 || page_size <= 0)
    return std::uint64_t(4) << 30;  // not known: a small machine's half
  // Widened before multiplying, since the product can overflow a 32-bit long.
  return std::uint64_t(pages) * std::uint64_t(page_size) / 2;
}
void sglModelLoader::SetIOMemoryLimit(std::uint64_t bytes) { settings().memory_limit = bytes; }

unsigned sglModelLoader::GetIOThreads() { return settings().threads; }
void sglModelLoader::SetIOThreads(unsigned threads) {
  // 0 is stored as 1, so readers can count on at least one thread.
  settings().threads = threads < 1 ? 1 : threads;
}

const std::vector<std::string>& sglModelLoader::GetIOConfinedFolders() {
  return settings().confined_folders;
}
void sglModelLoader::SetIOConfinedFolders(const std::vector<std::string>& folders) {
  settings().confined_folders = folders;
}

// The extension must match the registered key exactly, case included. On a miss `*user_data` is
// nulled too, so the caller isn't left with an old pointer.
sglModelLoader::NodeCallback sglModelLoader::getCallback(const std::string& extension,
                                                         void** user_data) {
  const auto& callbacks = settings().callbacks;
  const auto it = callbacks.find(extension);
  if (it == callbacks.end()) {
    if (user_data) *user_data = nullptr;
    return nullptr;
  }
  if (user_data) *user_data = it->second.second;
  return it->second.first;
}

// A null callback unregisters the extension, so the map never holds an entry without a function.
void sglModelLoader::setCallback(const std::string& extension, NodeCallback callback,
                                 void* user_data) {
  auto& callbacks = settings().callbacks;
  if (callback)
    callbacks[extension] = {callback, user_data};
  else
    callbacks.erase(extension);
}

// Drops the registered callbacks as well as the plain values; the data search path is held apart
// and stays as it is.
void sglModelLoader::resetSettings() { settings() = LoaderSettings(); }

std::string sglDataLoader::extractDirectoryFromPath(const std::string& path) {
  return file_path::folder_of(path);
}

// Searches into a copy, because the full overload also writes `found` when it fails on a blocked
// path; here `found` changes only on success.
bool sglDataLoader::findFile(const std::string& name, const char* extra_directory,
                             std::string& found) {
  std::string problem;
  std::string candidate = found;
  if (!findFile(name, extra_directory, candidate, problem)) return false;
  found = candidate;
  return true;
}

bool sglDataLoader::findFile(const std::string& name, const char* extra_directory,
                             std::string& found, std::string& problem) {
  return findFile(name, extra_directory, found, problem, Admit());
}

// With folders a and b on the search path, where a/m is a folder and b/m a file, m resolves to b/m
// and `problem` stays empty. Without b/m the result is false, `found` is a/m and `problem` says it
// is a folder. If every candidate is absent or refused, `found` is left alone.
bool sglDataLoader::findFile(const std::string& name, const char* extra_directory,
                             std::string& found, std::string& problem, const Admit& admit) {
  problem.clear();
  if (name.empty()) return false;
  std::vector<std::string> candidates;
  // An absolute name is its own sole candidate; otherwise `extra_directory` goes ahead of the
  // search path, and earlier folders win.
  if (name.front() == '/') {
    candidates.push_back(name);
  } else {
    if (extra_directory) candidates.push_back(file_path::joined(extra_directory, name));
    for (const std::string& dir : search_path()) candidates.push_back(file_path::joined(dir, name));
  }
  std::string blocked, why;
  for (const std::string& named : candidates) {
    // The filter may hand back a different path, and that one is examined and reported. A refusal
    // skips the candidate without setting `problem`.
    const std::optional<std::string> admitted = admit ? admit(named) : named;
    if (!admitted) continue;
    const std::string& candidate = *admitted;
    std::string reason;
    switch (examine(candidate, reason)) {
      case Candidate::file: found = candidate; return true;
      case Candidate::blocked:
        // Only the first obstacle is kept, and the loop goes on, as a later folder may still have
        // the file.
        if (blocked.empty()) {
          blocked = candidate;
          why = reason;
        }
        break;
      case Candidate::absent: break;
    }
  }
  if (!blocked.empty()) {
    found = blocked;
    problem = why;
  }
  return false;
}

// Replaces the whole list and skips empty parts: "a::b" gives a and b. The end of the string acts
// as a last colon, and `start` then moves past the size, which ends the loop.
void sglDataLoader::setDataSearchPath(const std::string& directories) {
  auto& dirs = search_path();
  dirs.clear();
  std::size_t start = 0;
  while (start <= directories.size()) {
    auto colon = directories.find(':', start);
    if (colon == std::string::npos) colon = directories.size();
    if (colon > start) dirs.push_back(directories.substr(start, colon - start));
    start = colon + 1;
  }
}

// Taken whole, not split, so a folder with a colon in its name can be added this way.
void sglDataLoader::addDataSearchPath(const std::string& directory) {
  if (!directory.empty()) search_path().push_back(directory);
}

void sglDataLoader::clearDataSearchPath() { search_path().clear(); }

const std::vector<std::string>& sglDataLoader::getDataSearchPath() { return search_path(); }
