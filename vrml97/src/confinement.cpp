/*
 * Decides whether a path may be opened by comparing it, as text, with the prefixes of the allowed
 * folders. Each folder is kept in two spellings, its normalized text and its link-resolved path. A
 * path is tested first by its text alone, then again after realpath, and that second result has
 * the last word. With no confine folders given, every path passes through unchanged.
 */
#include "confinement.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace vrml97::detail {
namespace {

// `path` as it is when its links resolve, else nothing.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  std::free(real);
  return out;
}

// A folder as the prefix of what lies below it.
std::string as_prefix(std::string folder) {
  // The closing slash keeps /data from matching /database/a.wrl; the root, already "/", gets no
  // second one.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// Works on the text only, following no links: "/w/a/../b//c.wrl" becomes "/w/b/c.wrl", and a ".."
// at the root is dropped. Empty when the current directory cannot be had.
std::string lexically_absolute(const std::string& path) {
  std::string whole = path;
  if (path.empty() || path[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return {};
    whole = std::string(here) + "/" + path;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

Confinement::Confinement(std::span<const std::string> folders) : m_active(true) {
  for (const std::string& folder : folders) {
    const std::string real = resolved(folder);
    // Confinement stays active even when every folder is skipped here, and then no path is inside.
    if (real.empty()) continue;  // holds nothing
    m_written.push_back(as_prefix(lexically_absolute(folder)));
    m_resolved.push_back(as_prefix(real));
  }
}

Confinement Confinement::of(const LoadOptions& options) {
  if (options.confine.empty()) return Confinement();
  std::vector<std::string> folders = options.confine;
  folders.insert(folders.end(), options.search_path.begin(), options.search_path.end());
  return Confinement(folders);
}

bool Confinement::below_any(const std::string& path, const std::vector<std::string>& roots) const {
  for (const std::string& root : roots)
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0) return true;
  return false;
}

ConfinedPath Confinement::check(const std::string& path) const {
  ConfinedPath c;
  if (!m_active) {
    c.verdict = ConfinedPath::Verdict::inside;
    c.resolved = path;
    return c;
  }
  // By its text first: what names a place outside is not looked at.
  const std::string written = lexically_absolute(path);
  // Either spelling will do, since a path may be built on the folder as given or on its resolved
  // form.
  if (!below_any(written, m_written) && !below_any(written, m_resolved)) {
    c.verdict = ConfinedPath::Verdict::outside;
    return c;
  }
  // A link below an allowed folder that leads out of it passes the text test but gets the outside
  // verdict here.
  c.resolved = resolved(path);
  if (c.resolved.empty())
    c.verdict = ConfinedPath::Verdict::missing;
  else
    c.verdict = below_any(c.resolved, m_resolved) ? ConfinedPath::Verdict::inside
                                                  : ConfinedPath::Verdict::outside;
  if (c.verdict != ConfinedPath::Verdict::inside) c.resolved.clear();
  return c;
}

}  // namespace vrml97::detail

vrml97::ConfinedPath vrml97::confinedPath(const std::string& path, const LoadOptions& options) {
  return detail::Confinement::of(options).check(path);
}
