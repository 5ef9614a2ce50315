// The loader's own work: a world's text from its header to its last statement, the names and
// nodes it makes, and each node completed once its fields are known.
#include "loader.h"

#include <algorithm>
#include <optional>

#include "header.h"
#include "parser.h"

namespace vrml97::detail {
void fail_too_deep(Lexer& lex) {
  lex.fail(LoadStatus::limit_exceeded,
           "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
}

unsigned threads_of(const LoadOptions& options) {
  return std::clamp(options.threads, 1u, LoadOptions::kMaxThreads);
}

Loader::Loader(GraphData& g, const LoadOptions& options)
    : g_(g),
      m_search_path(options.search_path),
      m_confinement(Confinement::of(options)),
      m_workers(threads_of(options)) {}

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

uint64_t Loader::total_bytes_read() const {
  uint64_t n = g_.bytes_read;
  for (const Lexer* l : m_open_lexers) n += l->bytes_read();
  return n;
}

LoadResult Loader::load(std::unique_ptr<ByteSource> source, const std::string& name,
                        const std::string& identity) {
  MemoryAccount::Use use(g_.memory);
  LoadResult failure;
  try {
    if (!standard_table_ok())
      return failure_here(LoadStatus::internal_error, name, "internal node table is broken");
    intern_standard_names();
    Lexer lex(std::move(source), name, &m_workers);
    if (std::optional<ParseFailure> refusal = start_world(lex)) throw std::move(*refusal);
    // With an identity the world is one of the load's files: an Inline of it is a cycle.
    FileWorld top;
    FileWorld& self = identity.empty() ? top : g_.files[identity];
    read_world(lex, 0, self);
    g_.roots = self.roots;
    g_.warnings.finish(name);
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
    failure =
        failure_here(LoadStatus::internal_error, name, std::string("internal error: ") + e.what());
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
  OpenFile(Loader& loader, Lexer& lex)
      : m_loader(loader), m_lex(lex), m_initial(lex.buffer_bytes()) {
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
  lex.set_warner(
      [this, &lex](int line, const std::string& message) { warn(lex.file(), line, message); });
}

std::optional<ParseFailure> Loader::start_world(Lexer& lex) {
  attach(lex);
  const Lexer::Head head = lex.head();
  HeaderScan h = scan_header(head.text, head.complete);
  switch (h.kind) {
    case HeaderScan::Kind::variant: warn(lex.file(), h.line, h.message); [[fallthrough]];
    case HeaderScan::Kind::exact: lex.advance(h.header_end); return std::nullopt;
    case HeaderScan::Kind::none:
      if (starts_vrml2_content(h.first_word)) {
        warn(lex.file(), 1, std::string("no '") + kHeader + "' header");
        return std::nullopt;
      }
      h.message = std::string("missing header: expected '") + kHeader + "'";
      break;
    case HeaderScan::Kind::refused: break;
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
  n->set_kids(several           ? gather_children(*n)
              : only != nullptr ? std::span<Node* const>(only->data(), only->size())
                                : std::span<Node* const>());
  // A view of one field holds nothing of its own.
  const std::size_t kids = several ? n->kids().size() : 0;
  // NOLINTNEXTLINE(bugprone-sizeof-expression): the bytes of an array of pointers
  g_.memory.take(n->slots.capacity() * sizeof(FieldSlot) + kids * sizeof(Node*));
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

}  // namespace vrml97::detail
