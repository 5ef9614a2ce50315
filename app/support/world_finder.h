// The worlds a batch handles: the files and folders a user names, each folder walked for world
// files, and what could not be walked, named with the reason.
#pragma once

#include <string>
#include <vector>

// One world of a batch.
struct BatchWorld {
  std::string path;      // as found: the argument, or a folder argument joined with the name
  std::string relative;  // below the folder argument it was found in; its name for a file argument
};

// A folder, or a world file in one, that the walk could not look into or name.
struct Unwalked {
  std::string path;
  std::string reason;  // "permission denied", ...
};

struct FoundWorlds {
  std::vector<BatchWorld> worlds;
  std::vector<Unwalked> unwalked;
};

// The endings of a world file's name, in any case.
inline constexpr const char* kWorldExtensions[] = {".wrl", ".wrl.gz", ".wrz"};

// Whether a file name is that of a world: .wrl, .wrl.gz or .wrz, in any case.
bool is_world_name(const std::string& name);

// The worlds named by `args`: a file as it is (whatever its name), a folder walked for world
// files (sorted by name, sub-folders included, each folder once however it is reached), the
// folder `skip_folder` (the batch's output) left out below a folder argument. A name that is
// neither (missing, a FIFO) is kept as a file: the job says why it cannot be read. A folder
// that cannot be read or looked into, and an entry whose path is longer than a path may be,
// are `unwalked`.
FoundWorlds collect_worlds(const std::vector<std::string>& args,
                           const std::string& skip_folder = "");
