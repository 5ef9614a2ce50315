// The files an Inline or an EXTERNPROTO names: found beside the file that names them or in the
// search path, read once each whatever name reaches them, and skipped with a warning when
// missing, not VRML97, broken, or part of a cycle.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "loader.h"

namespace vrml97::detail {
namespace {

// A url or path as a warning quotes it: a bounded piece of a long one (a world can hold a url
// of a gigabyte, and the warnings that name it would print it whole).
std::string quoted(const std::string& text) {
  const std::string piece = reported_piece(text, 0, kReportedLine);
  return "'" + piece + "'";
}

// The urls an Inline tried, the first few of a long list named.
constexpr int kListedUrls = 8;

std::string file_identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

std::string file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return file_identity(st);
}

// A file reached again, under any name (a link, another relative path), is the world read the
// first time: many Inlines of one file cost one parse, and a broken one is read once.
Loader::Reached Loader::load_world(const std::string& path, const std::string& what, Lexer& from,
                                   int depth) {
  const ConfinedPath place = m_confinement.check(path);
  if (place.verdict == ConfinedPath::Verdict::outside) {
    warn(from.file(), from.token_line(),
         what + " " + quoted(path) + " is outside the confined folder: skipped");
    return {nullptr, true};
  }
  struct stat st;
  if (place.verdict == ConfinedPath::Verdict::missing || ::stat(place.resolved.c_str(), &st) != 0)
    return {};
  // Only regular files: a FIFO or a device (an Inline of /dev/stdin) could block or never end.
  if (!S_ISREG(st.st_mode)) {
    warn(from.file(), from.token_line(),
         what + " " + quoted(path) + " is not a regular file: skipped");
    return {};
  }
  auto [it, fresh] = g_.files.try_emplace(file_identity(st));
  FileWorld& w = it->second;
  if (!fresh) {
    if (w.state == FileWorld::State::loading) {
      warn(from.file(), from.token_line(),
           what + " " + quoted(path) + " is already being loaded (a cycle): skipped");
      return {};
    }
    if (w.state != FileWorld::State::broken) return {&w, false};
    warn_broken(what, path, w, from);
    return {nullptr, true};
  }
  if (m_open_lexers.size() >= static_cast<size_t>(kMaxFileNesting)) {
    g_.files.erase(it);
    warn(from.file(), from.token_line(),
         what + " " + quoted(path) + ": files nested too deeply: skipped");
    return {};
  }
  std::string error;
  // The path that was checked, so that what is opened is what lies inside.
  std::unique_ptr<ByteSource> source = open_file_source(place.resolved, error, m_workers.size());
  if (source == nullptr) {
    g_.files.erase(it);
    warn(from.file(), from.token_line(), what + " " + quoted(path) + ": " + error);
    return {};
  }
  Lexer lex(std::move(source), path, &m_workers);
  try {
    if (const std::optional<ParseFailure> refusal = start_world(lex)) {
      g_.files.erase(it);
      warn(
          from.file(), from.token_line(),
          what + " " + quoted(path) + " is not a VRML97 world (" + refusal->message + "): skipped");
      return {};
    }
    read_world(lex, depth, w);
  } catch (const ParseFailure& f) {
    // A limit of the whole load, or a fault of the reader, ends the load; a fault of the file
    // costs only what it would have given.
    if (f.status == LoadStatus::limit_exceeded || f.status == LoadStatus::internal_error) throw;
    w.state = FileWorld::State::broken;
    w.roots.clear();
    w.problem = "line " + std::to_string(f.line) + ": " + f.message +
                (f.token.empty() ? "" : ", at or about \"" + f.token + "\"");
    warn_broken(what, path, w, from);
    return {nullptr, true};
  }
  return {&w, false};
}

void Loader::warn_broken(const std::string& what, const std::string& path, const FileWorld& w,
                         Lexer& from) {
  warn(from.file(), from.token_line(),
       what + " " + quoted(path) + " is broken (" + w.problem + "): skipped");
}

void Loader::read_world(Lexer& lex, int depth, FileWorld& world) {
  world.scope = new_scope(nullptr);
  parse_file(lex, world.scope, depth, world.roots);
  world.state = FileWorld::State::loaded;
}

std::vector<std::string> Loader::candidates(const LocalUrl& url, const std::string& base) const {
  return candidate_paths(url, base, m_search_path);
}

void Loader::resolve_inline(NodeImpl* n, Lexer& lex, int depth) {
  const auto* urls = std::get_if<std::vector<std::string>>(&n->value(n->type->find("url")));
  if (urls == nullptr || urls->empty()) return;
  const std::string base = folder_of(*n->file);
  std::string tried;
  size_t listed = 0;
  bool said = false;  // a file was refused with a warning that says why the Inline gives nothing
  for (const std::string& url : *urls) {
    const LocalUrl local = local_url(url);
    if (local.remote) {
      warn(*n->file, n->line, "Inline url " + quoted(url) + " skipped: only local files are read");
      continue;
    }
    for (const std::string& p : candidates(local, base)) {
      const Reached r = load_world(p, "Inline", lex, depth);
      if (r.world != nullptr) {
        n->set_kids(r.world->roots);  // the file's world lives as long as the load
        return;
      }
      if (r.said) {
        said = true;
        break;  // the next url, if any
      }
    }
    if (++listed <= kListedUrls) tried += (tried.empty() ? "" : ", ") + quoted(url);
  }
  if (said) return;
  if (listed > kListedUrls) tried += " and " + std::to_string(listed - kListedUrls) + " more";
  warn(*n->file, n->line,
       "Inline: none of its urls could be loaded" + (tried.empty() ? "" : " (" + tried + ")"));
}

void Loader::resolve_externproto(ProtoDef* ext, const std::vector<std::string>& urls,
                                 const std::string& base_dir, int line, Lexer& lex, int depth) {
  for (const std::string& url : urls) {
    const LocalUrl local = local_url(url);
    const std::string& fragment = local.fragment;
    if (local.remote) {
      warn(lex.file(), line,
           "EXTERNPROTO url " + quoted(url) + " skipped: only local files are read");
      continue;
    }
    for (const std::string& p : candidates(local, base_dir)) {
      const Reached r = load_world(p, "EXTERNPROTO", lex, depth);
      if (r.said) break;  // the next url, if any
      if (r.world == nullptr) continue;
      const FileWorld* w = r.world;
      const ProtoDef* found =
          fragment.empty() ? w->scope->first_proto : w->scope->find_proto(intern(fragment));
      if (found != nullptr && found->external) found = found->target;
      if (found == nullptr) {
        warn(lex.file(), line, "EXTERNPROTO url " + quoted(url) + ": no such PROTO there");
        break;
      }
      ext->to_target.assign(ext->iface.fields().size(), -1);
      for (size_t i = 0; i < ext->iface.fields().size(); ++i) {
        const FieldDecl& d = ext->iface.fields()[i];
        int j = found->iface.find(d.name);
        if (j >= 0 && found->iface.field(j).type == d.type) {
          ext->to_target[i] = j;
        } else {
          warn(lex.file(), line,
               "EXTERNPROTO " + ext->iface.name() + ": '" + d.name +
                   "' does not match the PROTO found");
        }
      }
      ext->target = found;
      return;
    }
  }
}

}  // namespace vrml97::detail
