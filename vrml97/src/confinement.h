// A load confined to folders: a file is opened only when its path, with every symbolic link
// resolved, lies below one of them. A path outside them by its very text (an absolute or a
// "../" one) is refused without being looked at.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vrml97/vrml97.h"

namespace vrml97::detail {

class Confinement {
 public:
  Confinement() = default;  // none: every path is inside as it is
  // Below `folders` (those that exist); active even when none of them does.
  explicit Confinement(std::span<const std::string> folders);
  // The folders a load with these options is confined to: its confine folders and its search
  // path, or none when it has no confine folders.
  static Confinement of(const LoadOptions& options);

  bool active() const { return m_active; }
  ConfinedPath check(const std::string& path) const;

 private:
  bool below_any(const std::string& path, const std::vector<std::string>& roots) const;
  bool m_active = false;
  std::vector<std::string> m_written;   // the folders as named, absolute, '.' and '..' taken out
  std::vector<std::string> m_resolved;  // the same with their links resolved
};

// An absolute form of `path` by its text alone: against the working folder when relative, with
// "." and ".." components and repeated slashes taken out ("" when the working folder is unknown).
std::string lexically_absolute(const std::string& path);

}  // namespace vrml97::detail
