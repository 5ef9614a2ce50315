#include "loader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>

#include "header.h"
#include "number_scan.h"
#include "parser.h"

namespace vrml97::detail {
namespace {

// PROTO instancing may make this much data beyond what the text itself holds, plus a multiple
// of the text read: enough for any real world, and a wall against nested-PROTO blow-ups.
constexpr uint64_t kInstancingBase = uint64_t(256) << 20;
constexpr uint64_t kInstancingPerByte = 64;

uint64_t value_bytes(const Value& v) {
  if (auto* a = std::get_if<PodArray<float>>(&v)) return a->size() * sizeof(float);
  if (auto* a = std::get_if<PodArray<int32_t>>(&v)) return a->size() * sizeof(int32_t);
  if (auto* a = std::get_if<PodArray<double>>(&v)) return a->size() * sizeof(double);
  if (auto* a = std::get_if<NodeList>(&v)) return a->size() * sizeof(Node*);
  if (auto* a = std::get_if<std::vector<std::string>>(&v)) {
    uint64_t n = 0;
    for (const std::string& s : *a) n += s.size() + sizeof(std::string);
    return n;
  }
  return sizeof(Value);
}

}  // namespace

std::string file_identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return file_identity(st);
}

void fail_too_deep(Lexer& lex) {
  lex.fail(LoadStatus::limit_exceeded, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
}

unsigned threads_of(const LoadOptions& options) {
  return std::clamp(options.threads, 1u, LoadOptions::kMaxThreads);
}

Loader::Loader(GraphData& g, const LoadOptions& options)
    : g_(g), m_search_path(options.search_path), m_workers(threads_of(options)) {}

// The names the load starts with, charged like every other: under a limit too small even for
// them the load fails as any load past its limit does.
void Loader::intern_standard_names() {
  g_.empty_name = intern("");
  for (const NodeType* t : standard_node_types()) g_.standard[intern(t->name())] = t;
}

const std::string* Loader::intern(std::string_view s) {
  // Node type names and keywords come again and again: the name a word of this length and
  // these ends gave last is tried first.
  const std::string*& recent = m_recent_names[name_ends_hash(s) % kRecentNames];
  if (recent != nullptr && *recent == s) return recent;
  const size_t before = g_.names.size();
  const std::string* name = g_.names.intern(s);
  if (g_.names.size() != before) g_.memory.take(kNameBytes + s.size());
  recent = name;
  return name;
}

NodeImpl* Loader::new_node(const NodeType* type, const std::string* file, int line) {
  g_.memory.take(kNodeBytes);
  NodeImpl* n = &g_.nodes.emplace_back();
  n->type = type;
  n->def = g_.empty_name;
  n->file = file;
  n->line = line;
  return n;
}

namespace {

// A url or path as a warning quotes it: a bounded piece of a long one (a world can hold a url
// of a gigabyte, and the warnings that name it would print it whole).
std::string quoted(const std::string& text) { return "'" + reported_piece(text, 0, kReportedLine) + "'"; }

// The urls an Inline tried, the first few of a long list named.
constexpr int kListedUrls = 8;

}  // namespace

void Loader::warn(const std::string& file, int line, std::string message) {
  // Names and strings of the world are quoted in messages: control bytes in them are shown escaped.
  std::string text = escaped_for_report(message);
  const std::string key = file + '\n' + text;
  if (const auto it = g_.repeats_of.find(key); it != g_.repeats_of.end()) {
    GraphData::Repeats& r = g_.repeats[it->second];
    r.last_line = line;
    if (++r.times > kSameWarnings) return;
  } else if (g_.warnings.size() < kMaxWarnings) {
    g_.repeats_of.emplace(key, g_.repeats.size());
    g_.repeats.push_back({file, text, 1, line});
  }
  if (g_.warnings.size() >= kMaxWarnings) {
    ++g_.warnings_dropped;
    return;
  }
  g_.warnings.push_back(Warning{file, line, std::move(text)});
}

// One warning for each that was given more often than it was listed, at its last line.
void Loader::sum_up_repeats() {
  for (const GraphData::Repeats& r : g_.repeats)
    if (r.times > kSameWarnings)
      g_.warnings.push_back(Warning{r.file, r.last_line,
                                    r.text + " (" + std::to_string(r.times - kSameWarnings) +
                                        " more times, the last on this line)"});
}

uint64_t Loader::total_bytes_read() const {
  uint64_t n = g_.bytes_read;
  for (const Lexer* l : m_open_lexers) n += l->bytes_read();
  return n;
}

void Loader::charge(uint64_t bytes, Lexer& lex) {
  g_.instanced += bytes;
  if (g_.instanced > kInstancingBase + kInstancingPerByte * total_bytes_read())
    lex.fail(LoadStatus::limit_exceeded, "PROTO instances grow far beyond the size of the file");
}

LoadResult Loader::load(std::unique_ptr<ByteSource> source, const std::string& name,
                        const std::string& identity) {
  MemoryAccount::Use use(g_.memory);
  LoadResult failure;
  try {
    if (!standard_table_ok()) return failure_here(LoadStatus::internal_error, name, "internal node table is broken");
    intern_standard_names();
    Lexer lex(std::move(source), name, &m_workers);
    if (std::optional<ParseFailure> refusal = start_world(lex)) throw std::move(*refusal);
    // With an identity the world is one of the load's files: an Inline of it is a cycle.
    FileWorld top;
    FileWorld& self = identity.empty() ? top : g_.files[identity];
    read_world(lex, 0, self);
    g_.roots = self.roots;
    sum_up_repeats();
    if (g_.warnings_dropped != 0)
      g_.warnings.push_back(Warning{name, 0, std::to_string(g_.warnings_dropped) + " more warnings not listed"});
    LoadResult done;
    done.status = LoadStatus::ok;
    return done;
  } catch (ParseFailure& f) {
    failure = std::move(f);
  } catch (const MemoryLimitReached&) {
    failure = failure_here(LoadStatus::limit_exceeded, name, limit_message());
  } catch (const std::bad_alloc&) {
    failure = failure_here(LoadStatus::limit_exceeded, name, "out of memory");
  } catch (const std::exception& e) {
    // Nothing the reader throws on purpose: a fault of its own, not of the file.
    failure = failure_here(LoadStatus::internal_error, name, std::string("internal error: ") + e.what());
  }
  return failure;
}

std::string Loader::limit_message() const {
  return "memory limit of " + memory_size_text(g_.memory.limit()) + " reached";
}

// A file being read: listed among the open ones, its text buffers charged, until it is closed
// however its reading ends (an inlined file may fail and its world go on).
class Loader::OpenFile {
 public:
  OpenFile(Loader& loader, Lexer& lex) : m_loader(loader), m_lex(lex), m_initial(lex.buffer_bytes()) {
    m_loader.m_open_lexers.push_back(&lex);
  }
  ~OpenFile() {
    m_loader.m_open_lexers.pop_back();
    m_loader.g_.bytes_read += m_lex.bytes_read();
    // What was charged for its buffers (the same while it is open).
    m_loader.g_.memory.give(m_lex.buffer_bytes() - (m_charged ? 0 : m_initial));
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  void charge() {
    m_loader.g_.memory.take(m_initial);
    m_charged = true;
  }

 private:
  Loader& m_loader;
  Lexer& m_lex;
  uint64_t m_initial;
  bool m_charged = false;
};

// Reads one file's statements with the file's text buffers charged while it is open. Past the
// memory limit, or out of memory, the load fails at the token this file's reader had reached.
void Loader::parse_file(Lexer& lex, Scope* scope, int depth, std::vector<Node*>& roots) {
  OpenFile open(*this, lex);
  try {
    open.charge();
    Parser parser(*this, lex, scope, depth);
    parser.parse_world(roots);
  } catch (const MemoryLimitReached&) {
    lex.fail(LoadStatus::limit_exceeded, limit_message());
  } catch (const std::bad_alloc&) {
    lex.fail(LoadStatus::limit_exceeded, "out of memory");
  } catch (const std::exception& e) {
    // Nothing the reader throws on purpose: a fault of its own, not of the file.
    lex.fail(LoadStatus::internal_error, std::string("internal error: ") + e.what());
  }
}

// The heap memory of a value other than number arrays (PodArray charges those as they grow).
uint64_t value_heap_bytes(const Value& v) {
  uint64_t bytes = 0;
  if (const auto* nodes = std::get_if<NodeList>(&v)) {
    bytes = nodes->heap_bytes();
  } else if (const auto* strings = std::get_if<std::vector<std::string>>(&v)) {
    bytes = strings->capacity() * sizeof(std::string);
    for (const std::string& s : *strings) bytes += string_heap_bytes(s);
  }
  return bytes;
}

void Loader::charge_value(const Value& v) { g_.memory.take(value_heap_bytes(v)); }

// A failure met before the world's statements are read (a file's own are reported at its
// reader's token, see parse_file): named after the world.
ParseFailure Loader::failure_here(LoadStatus status, const std::string& name, std::string message) {
  ParseFailure f;
  f.status = status;
  f.message = std::move(message);
  f.file = name;
  return f;
}

void Loader::attach(Lexer& lex) {
  lex.set_warner([this, &lex](int line, std::string message) { warn(lex.file(), line, std::move(message)); });
}

std::optional<ParseFailure> Loader::start_world(Lexer& lex) {
  attach(lex);
  const Lexer::Head head = lex.head();
  HeaderScan h = scan_header(head.text, head.complete);
  switch (h.kind) {
    case HeaderScan::Kind::variant:
      warn(lex.file(), h.line, h.message);
      [[fallthrough]];
    case HeaderScan::Kind::exact:
      lex.advance(h.header_end);
      return std::nullopt;
    case HeaderScan::Kind::none:
      if (starts_vrml2_content(h.first_word)) {
        warn(lex.file(), 1, std::string("no '") + kHeader + "' header");
        return std::nullopt;
      }
      h.message = std::string("missing header: expected '") + kHeader + "'";
      break;
    case HeaderScan::Kind::refused:
      break;
  }
  ParseFailure refusal;
  refusal.status = LoadStatus::bad_header;
  refusal.message = escaped_for_report(h.message);
  refusal.file = lex.file();
  refusal.line = h.line;
  std::string_view text = h.line_text;
  const size_t lead = std::min(text.size(), text.find_first_not_of(" \t"));
  text.remove_prefix(lead);
  refusal.offset = head.offset + h.line_start + lead;
  refusal.token = reported_piece(text.substr(0, text.find_first_of(" \t")), 0, kReportedToken);
  refusal.line_text = reported_piece(h.line_text, 0, kReportedLine);
  return refusal;
}

// What a world without a header may begin with to be read as VRML 2.0.
bool Loader::starts_vrml2_content(const std::string& word) const {
  if (word == "DEF" || word == "PROTO" || word == "EXTERNPROTO" || word == "ROUTE") return true;
  return standard_node_type(word) != nullptr;
}

void Loader::finish_node(NodeImpl* n, Lexer& lex, int depth, bool in_template) {
  bool constant = true;
  const NodeList* only = nullptr;  // the one field listing children, while there is one
  bool several = false;
  for (const FieldSlot& s : n->slots) {
    if (std::holds_alternative<IsRef>(s.value)) {
      constant = false;
      continue;
    }
    const auto* nodes = std::get_if<NodeList>(&s.value);
    if (nodes == nullptr) continue;
    for (Node* c : *nodes) {
      const NodeImpl* ci = static_cast<const NodeImpl*>(c);
      // An enclosing node still being read (a Script holding it) will be copied per instance.
      if (!ci->constant || ci->deferred() != nullptr || ci->open) constant = false;
    }
    if (!n->type->field(s.field).scene_child || nodes->empty()) continue;
    several = several || only != nullptr;
    only = nodes;
  }
  n->constant = constant;
  n->set_kids(several ? gather_children(*n) : only != nullptr ? std::span<Node* const>(only->data(), only->size()) : std::span<Node* const>());
  // A view of one field holds nothing of its own.
  g_.memory.take(n->slots.capacity() * sizeof(FieldSlot) + (several ? n->kids().size() * sizeof(Node*) : 0));
  if (n->type->name() == "Inline" && n->type->proto == nullptr && (!in_template || constant))
    resolve_inline(n, lex, depth);
  int height = 0;
  for (Node* c : n->kids()) {
    int h = static_cast<const NodeImpl*>(c)->height;
    if (h > height) height = h;
  }
  check_nesting(height + 1, lex);
  n->height = static_cast<uint16_t>(height + 1);
}

// The children of a node that lists them in several fields, in field order, in the load's store.
std::span<Node* const> Loader::gather_children(const NodeImpl& n) {
  m_gathered.clear();
  for (const FieldSlot& s : n.slots) {
    if (!n.type->field(s.field).scene_child) continue;
    if (const auto* nodes = std::get_if<NodeList>(&s.value))
      m_gathered.insert(m_gathered.end(), nodes->begin(), nodes->end());
  }
  return g_.node_lists.keep(m_gathered);
}

// ---- PROTO instancing ----

struct Loader::CloneState {
  std::vector<const Value*> env;  // per interface field: the instance's value or the default
  std::unordered_map<const NodeImpl*, NodeImpl*> copies;  // body nodes USEd inside the body
};

NodeImpl* Loader::instantiate(const ProtoDef* proto, NodeImpl* record, Lexer& lex, int depth) {
  check_nesting(depth, lex);
  std::vector<FieldSlot> mapped;
  std::span<const FieldSlot> given = record->slots;
  if (proto->external) {
    // Unresolved, or its PROTO's body held only skipped nodes: an empty node of the EXTERNPROTO's type.
    if (proto->target == nullptr || proto->target->body.empty()) return record;
    for (FieldSlot& s : record->slots) {
      int t = proto->to_target[static_cast<size_t>(s.field)];
      if (t >= 0) mapped.push_back(FieldSlot{t, std::move(s.value)});
    }
    given = mapped;
    proto = proto->target;
  }
  if (proto->body.empty()) return record;  // its body held only skipped nodes
  CloneState st;
  charge(sizeof(Value*) * proto->iface.fields().size(), lex);  // long interfaces, many instances
  st.env.reserve(proto->iface.fields().size());
  for (const FieldDecl& d : proto->iface.fields()) st.env.push_back(&d.initial);
  for (const FieldSlot& s : given) st.env[static_cast<size_t>(s.field)] = &s.value;
  NodeImpl* n = clone(proto->body[0], st, lex, depth, true);
  if (record->def != g_.empty_name) n->def = record->def;
  record->clear_slots();
  return n;
}

NodeImpl* Loader::clone(NodeImpl* t, CloneState& st, Lexer& lex, int depth, bool copy_root) {
  if (!copy_root) {
    if (t->constant) return t;  // no IS below: every instance shares it
    if (t->shared) {
      auto it = st.copies.find(t);
      if (it != st.copies.end()) return it->second;
    }
  }
  check_nesting(depth, lex);
  charge(sizeof(NodeImpl), lex);
  NodeImpl* n = new_node(t->type, t->file, t->line);
  n->def = t->def;
  n->slots.reserve(t->slots.size());
  // Registered before its fields are copied: a Script below may hold this very node.
  if (t->shared && t->deferred() == nullptr) st.copies[t] = n;
  for (const FieldSlot& s : t->slots) copy_value(s.value, n->set(s.field), st, lex, depth + 1);
  if (t->deferred() != nullptr) {
    n = instantiate(t->deferred(), n, lex, depth + 1);
    if (t->shared) st.copies[t] = n;
  } else {
    finish_node(n, lex, depth, false);
  }
  return n;
}

void Loader::copy_value(const Value& from, Value& to, CloneState& st, Lexer& lex, int depth) {
  if (const IsRef* r = std::get_if<IsRef>(&from)) {
    const Value& v = *st.env[r->index];
    charge(value_bytes(v), lex);
    to = v;  // nodes given to the instance are shared, not copied
    charge_value(to);
    return;
  }
  if (const auto* nodes = std::get_if<NodeList>(&from)) {
    NodeList out;
    out.reserve(nodes->size());
    for (Node* c : *nodes) out.push_back(clone(static_cast<NodeImpl*>(c), st, lex, depth, false));
    to = std::move(out);
    charge_value(to);
    return;
  }
  charge(value_bytes(from), lex);
  to = from;
  charge_value(to);
}

// ---- files: Inline and EXTERNPROTO ----

// A file reached again, under any name (a link, another relative path), is the world read the
// first time: many Inlines of one file cost one parse, and a broken one is read once.
FileWorld* Loader::load_world(const std::string& path, const std::string& what, Lexer& from, int depth) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  // Only regular files: a FIFO or a device (an Inline of /dev/stdin) could block or never end.
  if (!S_ISREG(st.st_mode)) {
    warn(from.file(), from.token_line(), what + " " + quoted(path) + " is not a regular file: skipped");
    return nullptr;
  }
  auto [it, fresh] = g_.files.try_emplace(file_identity(st));
  FileWorld& w = it->second;
  if (!fresh) {
    if (w.state == FileWorld::State::loading) {
      warn(from.file(), from.token_line(), what + " " + quoted(path) + " is already being loaded (a cycle): skipped");
      return nullptr;
    }
    if (w.state == FileWorld::State::broken) warn_broken(what, path, w, from);
    return &w;
  }
  if (m_open_lexers.size() >= static_cast<size_t>(kMaxFileNesting)) {
    g_.files.erase(it);
    warn(from.file(), from.token_line(), what + " " + quoted(path) + ": files nested too deeply: skipped");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<ByteSource> source = open_file_source(path, error, m_workers.size());
  if (source == nullptr) {
    g_.files.erase(it);
    warn(from.file(), from.token_line(), what + " " + quoted(path) + ": " + error);
    return nullptr;
  }
  Lexer lex(std::move(source), path, &m_workers);
  try {
    if (const std::optional<ParseFailure> refusal = start_world(lex)) {
      g_.files.erase(it);
      warn(from.file(), from.token_line(), what + " " + quoted(path) + " is not a VRML97 world (" + refusal->message + "): skipped");
      return nullptr;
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
  }
  return &w;
}

void Loader::warn_broken(const std::string& what, const std::string& path, const FileWorld& w, Lexer& from) {
  warn(from.file(), from.token_line(), what + " " + quoted(path) + " is broken (" + w.problem + "): skipped");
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
  bool broken = false;  // a file was found broken, and said so
  for (const std::string& url : *urls) {
    const LocalUrl local = local_url(url);
    if (local.remote) {
      warn(*n->file, n->line, "Inline url " + quoted(url) + " skipped: only local files are read");
      continue;
    }
    for (const std::string& p : candidates(local, base)) {
      FileWorld* w = load_world(p, "Inline", lex, depth);
      if (w == nullptr) continue;
      if (w->state == FileWorld::State::broken) {
        broken = true;
        break;  // the next url, if any
      }
      n->set_kids(w->roots);  // the file's world lives as long as the load
      return;
    }
    if (++listed <= kListedUrls) tried += (tried.empty() ? "" : ", ") + quoted(url);
  }
  if (broken) return;  // its warning says why the Inline gives nothing
  if (listed > kListedUrls) tried += " and " + std::to_string(listed - kListedUrls) + " more";
  warn(*n->file, n->line, "Inline: none of its urls could be loaded" + (tried.empty() ? "" : " (" + tried + ")"));
}

void Loader::resolve_externproto(ProtoDef* ext, const std::vector<std::string>& urls,
                                 const std::string& base_dir, int line, Lexer& lex, int depth) {
  for (const std::string& url : urls) {
    const LocalUrl local = local_url(url);
    const std::string& fragment = local.fragment;
    if (local.remote) {
      warn(lex.file(), line, "EXTERNPROTO url " + quoted(url) + " skipped: only local files are read");
      continue;
    }
    for (const std::string& p : candidates(local, base_dir)) {
      FileWorld* w = load_world(p, "EXTERNPROTO", lex, depth);
      if (w == nullptr) continue;
      if (w->state == FileWorld::State::broken) break;  // said so; the next url, if any
      const ProtoDef* found = fragment.empty() ? w->scope->first_proto
                                               : w->scope->find_proto(intern(fragment));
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
          warn(lex.file(), line, "EXTERNPROTO " + ext->iface.name() + ": '" + d.name +
                                                 "' does not match the PROTO found");
        }
      }
      ext->target = found;
      return;
    }
  }
}

}  // namespace vrml97::detail

