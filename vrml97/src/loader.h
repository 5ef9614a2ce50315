// State of one load: everything the SceneGraph owns, and the services the parser uses to build
// it (interning, node storage, warnings, PROTO instancing, Inline and EXTERNPROTO files).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "flat_table.h"
#include "lexer.h"
#include "local_url.h"
#include "memory_account.h"
#include "model.h"

namespace vrml97::detail {

// What a DEF name stands for. A null node is a DEF'd node that was skipped (unknown type).
struct DefEntry {
  NodeImpl* node = nullptr;
  const NodeType* events = nullptr;  // type whose events a ROUTE may name (a PROTO's interface)
};

// Names visible while reading: DEF names of one file, PROTO body or default value, and the
// PROTOs declared there (PROTO names are also looked up in the enclosing scopes).
struct Scope {
  Scope* parent = nullptr;
  PointerMap<std::string, DefEntry> defs;  // keys are interned names
  PointerMap<std::string, ProtoDef*> protos;
  ProtoDef* first_proto = nullptr;  // an EXTERNPROTO url without '#name' picks it
  ProtoDef* find_proto(const std::string* name) const {
    for (const Scope* s = this; s != nullptr; s = s->parent) {
      if (ProtoDef* const* p = s->protos.find(name)) return *p;
    }
    return nullptr;
  }
};

// A file read as the world itself, an Inline target or an EXTERNPROTO target.
struct FileWorld {
  enum class State { loading, loaded, broken } state = State::loading;
  std::vector<Node*> roots;
  Scope* scope = nullptr;
  std::string problem;  // broken: where and why its reading stopped
};

// Lists of children that a node gathers from several of its fields, kept for the life of the
// load in blocks shared by many nodes.
class NodeListStore {
 public:
  std::span<Node* const> keep(std::span<Node* const> nodes) {
    if (nodes.size() > m_left) new_block(nodes.size());
    Node** at = m_next;
    std::copy(nodes.begin(), nodes.end(), at);
    m_next += nodes.size();
    m_left -= nodes.size();
    return {at, nodes.size()};
  }

 private:
  static constexpr size_t kBlockNodes = 1024;
  void new_block(size_t at_least) {
    const size_t n = std::max(at_least, kBlockNodes);
    m_blocks.push_back(std::make_unique<Node*[]>(n));
    m_next = m_blocks.back().get();
    m_left = n;
  }
  std::vector<std::unique_ptr<Node*[]>> m_blocks;
  Node** m_next = nullptr;
  size_t m_left = 0;
};

// The load's nodes, made in place in blocks of many for the life of the load: a node never
// moves, and a block costs one allocation.
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  ~NodeStore() {
    for (size_t b = 0; b < m_blocks.size(); ++b) {
      for (size_t i = 0; i < made_in(b); ++i) m_blocks[b][i].~NodeImpl();
      ::operator delete(static_cast<void*>(m_blocks[b]), std::align_val_t(alignof(NodeImpl)));
    }
  }
  NodeImpl& emplace_back() {
    if (m_used == kBlockNodes) {
      m_blocks.reserve(m_blocks.size() + 1);  // cannot fail once the block is taken
      m_blocks.push_back(static_cast<NodeImpl*>(
          ::operator new(kBlockNodes * sizeof(NodeImpl), std::align_val_t(alignof(NodeImpl)))));
      m_used = 0;
    }
    return *new (m_blocks.back() + m_used++) NodeImpl();
  }
  // Calls `visit` for every node, in the order made.
  template <class Visit>
  void for_each(Visit visit) {
    for (size_t b = 0; b < m_blocks.size(); ++b) {
      for (size_t i = 0; i < made_in(b); ++i) visit(m_blocks[b][i]);
    }
  }
  // The store's own node at the address a reader holds, or null when no node of the store
  // lies there: readers get nodes as const, and what changes them comes back through here.
  NodeImpl* own(const Node* node);

 private:
  static constexpr size_t kBlockNodes = 256;
  size_t made_in(size_t block) const { return block + 1 == m_blocks.size() ? m_used : kBlockNodes; }
  std::vector<NodeImpl*> m_blocks;
  size_t m_used = kBlockNodes;  // nodes made in the last block
  std::vector<size_t> m_by_address;  // block numbers in the order of their addresses (see own)
  size_t m_last_found = SIZE_MAX;     // the block of the node own() found last
};

struct GraphData {
  explicit GraphData(uint64_t memory_limit) : memory(memory_limit) {}

  std::vector<Warning> warnings;
  size_t warnings_dropped = 0;
  // The same warning given again and again (one unknown node a million times): listed the
  // first few times, then counted, and summed up in one warning at the end of the load.
  struct Repeats {
    std::string file, text;
    size_t times = 0;  // given in all
    int last_line = 0;
  };
  std::unordered_map<std::string, size_t> repeats_of;  // by file and text of a listed warning
  std::vector<Repeats> repeats;
  std::vector<Node*> roots;

  NodeListStore node_lists;  // before the nodes, which point into it
  NodeStore nodes;
  std::deque<NodeType> types;
  std::deque<ProtoDef> protos;
  std::deque<Scope> scopes;
  NameTable names;
  std::unordered_map<std::string, FileWorld> files;  // by file identity (see file_identity)
  PointerMap<std::string, const NodeType*> standard;  // interned name -> type
  const std::string* empty_name = nullptr;
  uint64_t bytes_read = 0;      // text read by finished lexers
  uint64_t instanced = 0;       // bytes made by PROTO instancing
  MemoryAccount memory;         // what the load holds, against the SceneGraph's limit
};

class Loader {
 public:
  static constexpr size_t kMaxWarnings = 10000;
  static constexpr size_t kSameWarnings = 10;  // listings of one warning before it is counted
  static constexpr int kMaxFileNesting = 64;  // Inline/EXTERNPROTO files open at once

  // The options' threads convert the long number arrays of every file it reads; Inline and
  // EXTERNPROTO files are looked for in their search path too.
  Loader(GraphData& g, const LoadOptions& options);

  // Reads the world: its status ok, or the first failure. `identity` (see file_identity) lets
  // an Inline of the world itself be seen as a cycle.
  LoadResult load(std::unique_ptr<ByteSource> source, const std::string& name,
                  const std::string& identity);

  GraphData& graph() { return g_; }
  const std::string* intern(std::string_view s);
  const NodeType* standard_type(const std::string* name) const {
    const NodeType* const* t = g_.standard.find(name);
    return t == nullptr ? nullptr : *t;
  }
  NodeImpl* new_node(const NodeType* type, const std::string* file, int line);
  // Charges the memory a field value holds (see MemoryAccount).
  void charge_value(const Value& v);
  NodeType* new_type(std::string name) {
    g_.memory.take(sizeof(NodeType) + string_heap_bytes(name));
    return &g_.types.emplace_back(std::move(name));
  }
  ProtoDef* new_proto(std::string name) {
    g_.memory.take(sizeof(ProtoDef) + string_heap_bytes(name));
    return &g_.protos.emplace_back(std::move(name));
  }
  Scope* new_scope(Scope* parent) {
    g_.memory.take(sizeof(Scope));
    Scope* s = &g_.scopes.emplace_back();
    s->parent = parent;
    return s;
  }
  void warn(const std::string& file, int line, std::string message);
  void sum_up_repeats();

  // Completes a node once its fields are known: children list, height, Inline world (not for
  // PROTO body nodes that still wait for IS values: their copies get it).
  void finish_node(NodeImpl* n, Lexer& lex, int depth, bool in_template);
  // Makes the node a PROTO instance shows: `record` holds the instance's field values.
  NodeImpl* instantiate(const ProtoDef* proto, NodeImpl* record, Lexer& lex, int depth);
  // Finds the PROTO an EXTERNPROTO names, trying its urls in order.
  void resolve_externproto(ProtoDef* ext, const std::vector<std::string>& urls,
                           const std::string& base_dir, int line, Lexer& lex, int depth);

 private:
  struct CloneState;
  class OpenFile;
  NodeImpl* clone(NodeImpl* t, CloneState& st, Lexer& lex, int depth, bool copy_root);
  void copy_value(const Value& from, Value& to, CloneState& st, Lexer& lex, int depth);
  void charge(uint64_t bytes, Lexer& lex);
  void parse_file(Lexer& lex, Scope* scope, int depth, std::vector<Node*>& roots);
  std::string limit_message() const;
  void intern_standard_names();
  // A node in the node store, with its share of the store's block list.
  static constexpr uint64_t kNodeBytes = sizeof(NodeImpl) + 8;
  // An interned name's string, its table slots and heap block, beyond its characters.
  static constexpr uint64_t kNameBytes = sizeof(std::string) + 48;
  // Lexer warnings go to the load's list, under the lexer's file.
  void attach(Lexer& lex);
  // Starts a world's text, the load's own or an Inline or EXTERNPROTO file: attaches the lexer
  // and reads the header. The refusal when the text is not a VRML 2.0 world.
  std::optional<ParseFailure> start_world(Lexer& lex);
  // Reads the statements after the header into a scope of the world's own; the world is
  // loaded then.
  void read_world(Lexer& lex, int depth, FileWorld& world);
  bool starts_vrml2_content(const std::string& word) const;
  static ParseFailure failure_here(LoadStatus status, const std::string& name, std::string message);
  void resolve_inline(NodeImpl* n, Lexer& lex, int depth);
  // Loads `path` as a separate world; null when it is missing, already loading, or not VRML97.
  // A file found broken is a world of state broken, with a warning at `from` each time.
  FileWorld* load_world(const std::string& path, const std::string& what, Lexer& from, int depth);
  void warn_broken(const std::string& what, const std::string& path, const FileWorld& w, Lexer& from);
  std::vector<std::string> candidates(const LocalUrl& url, const std::string& base) const;
  uint64_t total_bytes_read() const;

  std::span<Node* const> gather_children(const NodeImpl& n);

  GraphData& g_;
  std::vector<std::string> m_search_path;
  std::vector<Lexer*> m_open_lexers;
  std::vector<Node*> m_gathered;  // gather_children's list while it is made
  static constexpr size_t kRecentNames = 32;
  const std::string* m_recent_names[kRecentNames] = {};  // see intern
  WorkerPool m_workers;
};

// The threads a load uses: the options' count within 1 and LoadOptions::kMaxThreads.
unsigned threads_of(const LoadOptions& options);

// Fails the load at the lexer's token when `levels` of nesting (through PROTO bodies and Inline
// worlds) pass kMaxDepth.
[[noreturn]] void fail_too_deep(Lexer& lex);
inline void check_nesting(int levels, Lexer& lex) {
  if (levels > kMaxDepth) fail_too_deep(lex);
}

// What tells one file from another whatever name reaches it (device and inode), or "" when
// the file does not exist.
std::string file_identity(const std::string& path);

}  // namespace vrml97::detail
