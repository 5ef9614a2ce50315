// Why a world file cannot be opened, in words a user understands, before the module is asked
// to read it (the module's own log only says that the load failed).
#pragma once

#include <optional>
#include <string>

#include "vrml97/vrml97.h"

struct InputProblem {
  std::string reason;  // "no such file", "permission denied", "it is a folder", ...
  // The input is no file to read (a FIFO, a device): a reader would wait on it or read
  // something else, so it is not handed to one.
  bool refuse = false;

  // "cannot read NAME: REASON"
  std::string message(const std::string& name) const {
    return "cannot read " + name + ": " + reason;
  }
};

// A system error in a user's words: "no such file", "permission denied", ...
std::string errno_reason(int error);

// The parser kit's options for the host's data search path and confined folders.
vrml97::LoadOptions confined_load();

// Nothing when `name` (as given, or through the loader's data search path) is a readable,
// non-empty regular file inside the host's confined folders (if any); otherwise what is wrong
// with it ("outside the confined folder" is refused, never opened).
std::optional<InputProblem> input_problem(const std::string& name);

// Where the importer finds the world `name`: the name itself when it is there, else the first
// candidate of the data search path; under confinement no candidate outside is looked at
// (`outside` tells that one was passed over). Not `found`: nothing was.
struct WorldLookup {
  bool found = false;
  bool outside = false;
  std::string path;
};
WorldLookup find_world(const std::string& name);

// Whether `a` and `b` name one file (device and inode), links followed; false when either is
// missing.
bool same_file(const std::string& a, const std::string& b);

// Whether `path` is a folder (or a symbolic link to one).
bool is_folder(const std::string& path);

// Why an import of `name` gave no scene: the problem input_problem saw when there was one, else
// "no scene imported from NAME".
std::string no_scene_reason(const std::optional<InputProblem>& problem, const std::string& name);
