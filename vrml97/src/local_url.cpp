/*
 * Turns a url into local file names, and those names into an ordered list of paths to try. The url
 * is trimmed, split at '#', stripped of a file: prefix and spelled up to three ways; the spellings
 * are then joined to a base folder and to the search folders. No file is looked up here, and both
 * lists keep the first of equal entries, so their order is the order of preference.
 */
#include "local_url.h"

#include <algorithm>
#include <optional>

#include "number_scan.h"
#include "vrml97/vrml97.h"

namespace vrml97::detail {
namespace {

// The scheme of a url (http, https, urn, file, ... in lower case), or nothing for a plain path.
// One-letter "schemes" are Windows drive letters, kept as paths.
std::optional<std::string> scheme_of(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon < 2) return std::nullopt;
  // One character that a scheme cannot hold makes the whole text a path: "my file:a.wrl" stops at
  // the space.
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme;
}

std::string percent_decoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or malformed escape is copied as it stands; "%20" gives 2 * 16 + 0 = 32, a
    // space.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void add_once(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

}  // namespace

LocalUrl local_url(std::string url) {
  LocalUrl local;
  while (!url.empty() && (url.back() == ' ' || url.back() == '\t')) url.pop_back();
  size_t lead = url.find_first_not_of(" \t");
  url = lead == std::string::npos ? std::string() : url.substr(lead);
  // Cut before percent decoding, so an escaped '#' stays in the name: "a%23b.wrl#V" gives the
  // fragment "V" and the names "a%23b.wrl" and "a#b.wrl".
  size_t hash = url.find('#');
  if (hash != std::string::npos) {
    local.fragment = url.substr(hash + 1);
    url.resize(hash);
  }
  if (const std::optional<std::string> scheme = scheme_of(url)) {
    if (*scheme != "file") {
      local.remote = true;
      return local;
    }
    url = url.substr(5);
    if (url.rfind("//", 0) == 0) {
      // The search starts past the two slashes: "//host/w/a.wrl" leaves "/w/a.wrl", while "//host"
      // leaves nothing and so no names.
      size_t slash = url.find('/', 2);  // file://host/path: the host is ours
      url = slash == std::string::npos ? std::string() : url.substr(slash);
    }
  }
  if (url.empty()) return local;
  auto add = [&](const std::string& name) {
    // A NUL would cut the name where the system reads it: such a name is no file.
    if (name.find('\0') == std::string::npos) add_once(local.names, name);
  };
  add(url);
  std::string decoded = percent_decoded(url);
  add(decoded);
  std::replace(decoded.begin(), decoded.end(), '\\', '/');
  add(decoded);
  return local;
}

std::vector<std::string> candidate_paths(const LocalUrl& url, const std::string& base,
                                         std::span<const std::string> search_path) {
  std::vector<std::string> paths;
  // local_url adds no empty name, so name[0] can be read. `base` is joined without a separator: it
  // must be empty or end in '/', as folder_of returns it.
  for (const std::string& name : url.names) add_once(paths, name[0] == '/' ? name : base + name);
  for (const std::string& folder : search_path)
    for (const std::string& name : url.names)
      if (name[0] != '/') add_once(paths, joined(folder, name));
  return paths;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace vrml97::detail

std::vector<std::string> vrml97::localFileNames(const std::string& url) {
  return detail::local_url(url).names;
}
