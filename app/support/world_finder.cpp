#include "world_finder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <utility>

#include "file_path.h"
#include "input_check.h"
#include "text_format.h"

namespace {

using file_path::FileId;

// An entry of a folder as the walk met it: its name, and what it is (or why that is not known).
struct Entry {
  std::string name;
  struct stat st;
  int error;  // of the look at what it is (links followed); 0 when it worked
};

// The entries of an open folder, sorted by name; false, with errno, when it cannot be read.
bool read_entries(DIR* d, std::vector<Entry>& out) {
  std::set<std::string> names;
  errno = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
    errno = 0;
  }
  if (errno != 0) return false;
  for (const std::string& name : names) {
    Entry e{name, {}, 0};
    if (fstatat(dirfd(d), name.c_str(), &e.st, 0) != 0) e.error = errno;
    out.push_back(std::move(e));
  }
  return true;
}

class WorldFinder {
 public:
  WorldFinder(FoundWorlds& out, const std::string& skip_folder) : m_out(out) {
    if (!skip_folder.empty()) m_skip = file_path::file_id_of(skip_folder);
  }

  void add(const std::string& arg) {
    struct stat st;
    if (stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      m_out.worlds.push_back({arg, file_path::name_of(arg)});
      return;
    }
    walk(file_path::without_trailing_slashes(arg), "", st);
  }

 private:
  void unwalked(const std::string& path, const std::string& reason) {
    m_out.unwalked.push_back({path, reason});
  }

  void walk(const std::string& folder, const std::string& relative, const struct stat& st) {
    // A folder reached twice (a link to a parent, a second argument) is walked once.
    if (!m_seen.insert(file_path::file_id(st)).second) return;
    std::vector<Entry> entries;
    // Read whole and closed before the sub-folders: a deep tree must not hold a descriptor a level.
    DIR* d = opendir(folder.c_str());
    const bool read = d && read_entries(d, entries);
    const int error = errno;
    if (d) closedir(d);
    if (!read) return unwalked(folder, errno_reason(error));
    bool refused = false;
    for (const Entry& e : entries) {
      const std::string path = file_path::joined(folder, e.name),
                        rel = file_path::joined(relative, e.name);
      if (e.error == EACCES) {
        refused = true;  // the folder may be read but not looked into: said once, below
      } else if (e.error == 0 && S_ISDIR(e.st.st_mode) && file_path::file_id(e.st) == m_skip) {
        // The batch's output folder: what it holds are outputs.
      } else if (e.error == 0 && S_ISDIR(e.st.st_mode)) {
        if (path.size() >= PATH_MAX)
          unwalked(path, "its path is longer than " + std::to_string(PATH_MAX) + " bytes");
        else
          walk(path, rel, e.st);
      } else if (is_world_name(e.name) && (e.error != 0 || S_ISREG(e.st.st_mode))) {
        if (path.size() >= PATH_MAX)
          unwalked(path, "its path is longer than " + std::to_string(PATH_MAX) + " bytes");
        else
          m_out.worlds.push_back({path, rel});  // one that cannot be looked at: its job says why
      }
    }
    if (refused) unwalked(folder, "permission denied: what it holds cannot be looked at");
  }

  FoundWorlds& m_out;
  std::set<FileId> m_seen;
  std::optional<FileId> m_skip;
};

}  // namespace

bool is_world_name(const std::string& name) {
  for (const char* extension : kWorldExtensions)
    if (file_path::has_ending(name, extension)) return true;
  return false;
}

FoundWorlds collect_worlds(const std::vector<std::string>& args, const std::string& skip_folder) {
  FoundWorlds out;
  WorldFinder finder(out, skip_folder);
  for (const std::string& a : args) finder.add(a);
  return out;
}
