/*
 * Takes paths apart, joins them and tidies them as plain strings with '/' as the separator, and
 * matches name endings without regard to ASCII case. Only canonical_or_same and file_id_of ask the
 * file system, and neither throws on a failed lookup: the first returns the path unchanged, the
 * second nullopt.
 */
#include "file_path.h"

#include <filesystem>
#include <system_error>

namespace file_path {

// Keeps the slash, so that folder_of(p) + name_of(p) gives p again: "a/b.png" splits into "a/" and
// "b.png".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  return path.substr(path.rfind('/') + 1);  // npos + 1 is 0: a bare name is all of it
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The size test keeps the root: "//" becomes "/", not an empty string.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string canonical_or_same(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::string lexically_normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

bool has_ending(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const std::string_view tail = name.substr(name.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i)
    if (lower(tail[i]) != lower(ending[i])) return false;
  return true;
}

std::optional<FileId> file_id_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_id(st);
}

}  // namespace file_path
