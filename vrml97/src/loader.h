// One load: the services the parser uses to build a world into its GraphData (interning,
// node storage, warnings, PROTO instancing, Inline and EXTERNPROTO files). The loader's own
// work is in loader.cpp; PROTO instancing in proto_instancing.cpp; the files an Inline or an
// EXTERNPROTO names in world_files.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "confinement.h"
#include "graph_data.h"
#include "lexer.h"
#include "load_charges.h"
#include "local_url.h"

namespace vrml97::detail {

class Loader {
 public:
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
  void warn(const std::string& file, int line, const std::string& message) {
    g_.warnings.add(file, line, message);
  }

  // Completes a node once its fields are known: children list, height, Inline world (not for
  // PROTO body nodes that still wait for IS values: their copies get it).
  void finish_node(NodeImpl* n, Lexer& lex, int depth, bool in_template);
  // Makes the node a PROTO instance shows: `record` holds the instance's field values.
  NodeImpl* instantiate(const ProtoDef* proto, NodeImpl* record, Lexer& lex, int depth);
  // Finds the PROTO an EXTERNPROTO names, trying its urls in order.
  void resolve_externproto(ProtoDef* ext, const std::vector<std::string>& urls,
                           const std::string& base_dir, int line, Lexer& lex, int depth);

 private:
  // loader.cpp
  class OpenFile;
  void intern_standard_names();
  std::string limit_message() const;
  static ParseFailure failure_here(LoadStatus status, const std::string& name, std::string message);
  // Lexer warnings go to the load's list, under the lexer's file.
  void attach(Lexer& lex);
  // Starts a world's text, the load's own or an Inline or EXTERNPROTO file: attaches the lexer
  // and reads the header. The refusal when the text is not a VRML 2.0 world.
  std::optional<ParseFailure> start_world(Lexer& lex);
  bool starts_vrml2_content(const std::string& word) const;
  void parse_file(Lexer& lex, Scope* scope, int depth, std::vector<Node*>& roots);
  std::span<Node* const> gather_children(const NodeImpl& n);
  uint64_t total_bytes_read() const;

  // proto_instancing.cpp
  struct CloneState;
  NodeImpl* clone(NodeImpl* t, CloneState& st, Lexer& lex, int depth, bool copy_root);
  void copy_value(const Value& from, Value& to, CloneState& st, Lexer& lex, int depth);
  // Counts what instancing makes; fails the load at the lexer's token past the wall.
  void charge(uint64_t bytes, Lexer& lex);

  // world_files.cpp
  // Reads the statements after the header into a scope of the world's own; the world is
  // loaded then.
  void read_world(Lexer& lex, int depth, FileWorld& world);
  void resolve_inline(NodeImpl* n, Lexer& lex, int depth);
  // What naming a file gave: its world once read; else, when `said`, a warning that ends that
  // url (the file is broken or outside the confined folder), else nothing (the next place).
  struct Reached {
    FileWorld* world = nullptr;
    bool said = false;
  };
  // Loads `path` as a separate world: nothing when it is missing, already loading or not
  // VRML97; a warning at `from` each time it is found broken or outside the confined folder.
  Reached load_world(const std::string& path, const std::string& what, Lexer& from, int depth);
  void warn_broken(const std::string& what, const std::string& path, const FileWorld& w,
                   Lexer& from);
  std::vector<std::string> candidates(const LocalUrl& url, const std::string& base) const;

  GraphData& g_;
  std::vector<std::string> m_search_path;
  Confinement m_confinement;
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
