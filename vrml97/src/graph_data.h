// What a loaded world is made of: its files, their names in scope, its nodes, types, PROTOs,
// names and warnings, and the account of what they hold. The SceneGraph owns one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "flat_table.h"
#include "memory_account.h"
#include "model.h"
#include "node_store.h"
#include "warning_list.h"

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

// Everything a SceneGraph owns of its world.
struct GraphData {
  explicit GraphData(uint64_t memory_limit) : memory(memory_limit) {}

  WarningList warnings;
  std::vector<Node*> roots;

  NodeListStore node_lists;  // before the nodes, which point into it
  NodeStore nodes;
  std::deque<NodeType> types;
  std::deque<ProtoDef> protos;
  std::deque<Scope> scopes;
  NameTable names;
  std::unordered_map<std::string, FileWorld> files;   // by file identity (see file_identity)
  PointerMap<std::string, const NodeType*> standard;  // interned name -> type
  const std::string* empty_name = nullptr;
  uint64_t bytes_read = 0;  // text read by finished lexers
  uint64_t instanced = 0;   // bytes made by PROTO instancing
  MemoryAccount memory;     // what the load holds, against the SceneGraph's limit
};

}  // namespace vrml97::detail
