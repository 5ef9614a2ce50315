// Recursive-descent reader of one file's statements (ISO/IEC 14772-1 annex A).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lexer.h"
#include "loader.h"
#include "value_reader.h"

namespace vrml97::detail {

class Parser {
 public:
  // `depth` is the nesting level the file's top-level nodes hang at, minus one.
  Parser(Loader& loader, Lexer& lex, Scope* scope, int depth);

  // Reads statements to the end of the text; top-level nodes go to `roots`.
  void parse_world(std::vector<Node*>& roots);

 private:
  // Statements.
  void parse_statement(std::vector<Node*>& roots);
  bool parse_declaration(std::string_view word);
  bool is_x3d_statement(std::string_view word);
  [[gnu::noinline]] void parse_x3d_statement(const std::string& keyword);
  NodeImpl* parse_node_statement(const std::string* first_word);
  NodeImpl* parse_use();
  NodeImpl* parse_node(const std::string* type, const std::string* def);
  NodeImpl* parse_standard_node(const NodeType* type, const std::string* def, int line);
  NodeImpl* parse_script(const std::string* def, int line);
  NodeImpl* parse_instance(ProtoDef* proto, const std::string* def, int line);
  void parse_node_body(NodeImpl* node);
  void parse_node_fields(NodeImpl* node);
  void parse_body_element(NodeImpl* node, std::string_view word);
  [[gnu::noinline]] void parse_other_element(NodeImpl* node, std::string_view word);
  [[noreturn, gnu::noinline]] void fail_event_value(const std::string& name, FieldKind kind);
  [[gnu::noinline]] void event_value(NodeImpl* node, const std::string& name, FieldKind kind,
                                     FieldType type);
  [[noreturn, gnu::noinline]] void fail_self_instance(const std::string& type);
  [[noreturn, gnu::noinline]] void fail_null_in_list();
  void skip_extra_numbers();
  void parse_script_declaration(NodeImpl* node, FieldKind kind);
  void parse_is(NodeImpl* node, int field);
  int parse_is_target(const std::string& inner_name, FieldKind inner_kind, FieldType inner_type);
  void parse_event_is(const std::string& event, FieldKind kind, FieldType type);
  // A PROTO or EXTERNPROTO statement up to the end of its interface: its name (interned), the
  // line of the name, and the declaration made for it.
  struct ProtoHead {
    const std::string* name = nullptr;
    int line = 0;
    ProtoDef* proto = nullptr;
  };
  ProtoHead parse_proto_head(const char* what, bool external);
  // Makes the PROTO known in this scope (the first one is what an EXTERNPROTO url without
  // '#name' picks).
  void declare_proto(const ProtoHead& head);
  void parse_proto();
  void parse_externproto();
  void parse_interface(ProtoDef* proto, bool external);
  void parse_proto_body(ProtoDef* proto, int line);
  void parse_route();

  // Field values: nodes here, every other type by the value reader.
  void parse_value(FieldType type, Value& out);
  [[gnu::noinline]] void parse_plain_value(FieldType type, Value& out);
  void parse_sf_node(Value& out);
  void parse_mf_node(Value& out);

  // Unknown vocabulary: skipped with a generic reader that still registers DEF names.
  void skip_unknown_node(std::string_view type, const std::string* def, int line);
  void skip_value();
  void skip_item(bool in_list);

  // Helpers.
  void enter();
  void leave() { --m_depth; }
  void define(const std::string* name, NodeImpl* node, const NodeType* events);
  void add_scene_node(std::vector<Node*>& list, NodeImpl* n, bool child_field);
  std::string_view next_word();  // a pending word, else the next one (error if none)
  bool take_word(std::string_view w);
  std::optional<FieldKind> read_kind(std::string_view word);
  FieldType read_field_type();
  // The DEF entry a name stands for (null when none), and whether it lies outside the PROTO
  // being read.
  struct DefLookup {
    const DefEntry* entry = nullptr;
    bool outer = false;
  };
  DefLookup find_def(const std::string* name);
  void warn(int line, const std::string& message) { m_loader.warn(m_lex.file(), line, message); }

  Loader& m_loader;
  Lexer& m_lex;
  ValueReader m_values;
  Scope* m_scope;
  ProtoDef* m_proto = nullptr;  // PROTO whose body is being read (IS allowed), else null
  int m_depth;
  // By node type, the number of fields the last node of that type was given: room for them is
  // made at once, so that a node's list seldom grows field by field.
  PointerMap<NodeType, uint32_t> m_slot_hints;
  const std::string* m_file;  // interned: nodes keep it after the file is closed
  std::string m_base_dir;
  std::string m_pending;  // a field name read ahead by skip_value
  bool m_has_pending = false;
  bool m_in_script_field = false;   // reading the value of a Script's own field
  uint64_t m_x3d_types_warned = 0;  // X3D field types met in this file, one bit each
  unsigned m_x3d_kinds_warned = 0;  // X3D access words met in this file, one bit per kind
  // Words the node statements look for, interned: a pointer compare tells them.
  const std::string* const kUse_;
  const std::string* const kDef_;
  const std::string* const kNull_;
  const std::string* const kScript_;
};

}  // namespace vrml97::detail
