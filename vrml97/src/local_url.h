// Urls as local files: which names a url may stand for (as written, decoded, with '/' for '\'),
// and where they are looked for (the including file's folder, then the search path).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vrml97::detail {

// What a url names on this machine.
struct LocalUrl {
  std::vector<std::string> names;  // local file names, relative ones as written; none when
                                   // the url is not a local file
  std::string fragment;            // the part after '#'
  bool remote = false;             // a url of another scheme than file:
};

// The names of a url in the order they are tried: as written, with percent escapes decoded,
// and with a backslash read as '/'; a "file:" or "file://host" prefix and a "#fragment" taken
// off. A name holding a NUL (from %00) is no file and left out.
LocalUrl local_url(std::string url);

// The paths a url's names stand for, in the order they are tried, each once: every name in
// `base` (a relative one joined to it, an absolute one as it is), then every relative name in
// each folder of `search_path`.
std::vector<std::string> candidate_paths(const LocalUrl& url, const std::string& base,
                                         std::span<const std::string> search_path);

// Folder part of a file name, with its trailing '/' ("" for a bare name).
std::string folder_of(const std::string& path);

}  // namespace vrml97::detail
