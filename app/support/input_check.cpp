/*
 * Finds a world file as the importer would and says why it cannot be read. find_world resolves the
 * name under the host's current search path and confined folders, and input_problem then checks
 * the result step by step, from the file's kind to its size, stopping at the first fault. Since
 * those settings are read from the loader at each call, they must be in place beforehand.
 */
#include "input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PelSG.h"
#include "confined_lookup.h"
#include "file_path.h"

namespace {

// Gives a reason for each kind that is not a file to read; nothing for a regular file.
std::optional<std::string> kind_reason(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  return std::nullopt;
}

}  // namespace

std::string errno_reason(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case ENOTDIR: return "a part of the path is not a folder";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "the name is too long";
    default: return std::strerror(error);
  }
}

vrml97::LoadOptions confined_load() {
  vrml97::LoadOptions options;
  options.search_path = sglDataLoader::getDataSearchPath();
  options.confine = sglModelLoader::GetIOConfinedFolders();
  return options;
}

// A confined session looks at no candidate outside its folders, not even to see whether it is
// there: what lies outside changes nothing of what is done or said.
WorldLookup find_world(const std::string& name) {
  const vrml97::LoadOptions load = confined_load();
  WorldLookup w;
  const sglDataLoader::Admit admit = confined_lookup::admit(load, w.outside);
  // Without an admit function the name is taken as it stands. With one, an empty answer means the
  // name may not be looked at, so the stat below is skipped.
  const std::optional<std::string> here = admit ? admit(name) : name;
  struct stat st;
  std::string problem;
  if (here && stat(here->c_str(), &st) == 0) {
    w.found = true;
    w.path = name;  // the parser kit checks it again as it opens it
  } else {
    w.found = sglDataLoader::findFile(name, nullptr, w.path, problem, admit);
  }
  return w;
}

std::optional<InputProblem> input_problem(const std::string& name) {
  const WorldLookup world = find_world(name);
  if (!world.found && world.outside) return InputProblem{"outside the confined folder", true};
  // A name that was not found is tried as given, so that stat's errno supplies the reason.
  const std::string path = world.found ? world.path : name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return InputProblem{errno_reason(errno)};
  // The kind is settled before the open, since opening a device can itself have effects. A folder
  // is reported but not refused, unlike a FIFO, device or socket.
  if (auto kind = kind_reason(st)) return InputProblem{*kind, !S_ISDIR(st.st_mode)};
  // Opens only to learn whether reading is permitted. O_NONBLOCK keeps the call from waiting for a
  // writer should the path have become a FIFO since the stat.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return InputProblem{errno_reason(errno)};
  close(fd);
  // Tested last, so an empty file that may not be read is reported as permission denied.
  if (st.st_size == 0) return InputProblem{"the file is empty"};
  return std::nullopt;
}

bool same_file(const std::string& a, const std::string& b) {
  const std::optional<file_path::FileId> ia = file_path::file_id_of(a);
  // Testing ia first matters: two missing files both give an empty id, and those would compare
  // equal.
  return ia && ia == file_path::file_id_of(b);
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string no_scene_reason(const std::optional<InputProblem>& problem, const std::string& name) {
  return problem ? problem->message(name) : "no scene imported from " + name;
}
