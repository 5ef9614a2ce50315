// Path helpers shared by the host stand-in, the module and pelvrml (POSIX paths: '/' separates
// components). The plain ones are string operations, so a path keeps its spelling; only
// canonical_or_same and lexically_normal rewrite it.
#pragma once

#include <sys/stat.h>

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace file_path {

// The folder part with its trailing '/': "a/b/c.wrl" gives "a/b/", "/c.wrl" gives "/", a bare
// name gives "". Its length is where the last component starts.
std::string folder_of(const std::string& path);
// The last component, all after the last '/': "a/b/c.wrl" gives "c.wrl", "a/b/" gives "".
std::string name_of(const std::string& path);
// `folder` and `name` with one '/' between them; none is added after an empty folder (the
// name stays relative) or one that ends in '/'.
std::string joined(const std::string& folder, const std::string& name);
// Without the trailing '/'s, but a lone "/" stays the root.
std::string without_trailing_slashes(std::string path);
// The path made absolute with symbolic links, "." and ".." resolved as far as its leading part
// exists, the rest made normal by its text (std::filesystem::weakly_canonical); the path
// unchanged when a part of it cannot be examined (a symbolic link loop, a folder not searchable).
std::string canonical_or_same(const std::string& path);
// "." and ".." and doubled '/' taken out by the text alone, no file consulted ("a/./b/../c"
// gives "a/c").
std::string lexically_normal(const std::string& path);

// Whether `name` ends in `ending`, ASCII letters in either case: "HOUSE.WRL" ends in ".wrl".
bool has_ending(std::string_view name, std::string_view ending);

// A file itself, whatever path reaches it (a link, another relative path): its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};
inline FileId file_id(const struct stat& st) { return {st.st_dev, st.st_ino}; }
// The file `path` names, symbolic links followed; nothing when it cannot be examined.
std::optional<FileId> file_id_of(const std::string& path);

}  // namespace file_path
