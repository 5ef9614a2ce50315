#include "parser.h"

#include <algorithm>

namespace vrml97::detail {
namespace {

bool is_event(FieldKind k) { return k == FieldKind::eventIn || k == FieldKind::eventOut; }

bool parse_kind(std::string_view w, FieldKind& k) {
  if (w == "field") k = FieldKind::field;
  else if (w == "exposedField") k = FieldKind::exposedField;
  else if (w == "eventIn") k = FieldKind::eventIn;
  else if (w == "eventOut") k = FieldKind::eventOut;
  else return false;
  return true;
}

// An exposedField `x` also declares `set_x` and `x_changed`; no two declarations may share a name.
bool clashes(const NodeType& t, const FieldDecl& d) {
  auto has = [&](std::string_view n) { return t.find(n) >= 0; };
  auto exposed = [&](std::string_view n) {
    int i = t.find(n);
    return i >= 0 && t.field(i).kind == FieldKind::exposedField;
  };
  std::string_view n = d.name;
  if (has(n)) return true;
  if (d.kind == FieldKind::exposedField)
    return has("set_" + d.name) || has(d.name + "_changed");
  if (n.size() > 4 && n.substr(0, 4) == "set_" && exposed(n.substr(4))) return true;
  if (n.size() > 8 && n.substr(n.size() - 8) == "_changed" && exposed(n.substr(0, n.size() - 8)))
    return true;
  return false;
}

// The empty value of a type, for declarations read without one.
Value empty_value(FieldType t) {
  switch (t) {
    case FieldType::SFBool: return false;
    case FieldType::SFInt32: return int32_t(0);
    case FieldType::SFFloat: return 0.0f;
    case FieldType::SFTime: return 0.0;
    case FieldType::SFColor:
    case FieldType::SFVec2f:
    case FieldType::SFVec3f:
    case FieldType::SFRotation: return Vec4{};
    case FieldType::SFImage:
    case FieldType::MFInt32: return PodArray<int32_t>{};
    case FieldType::SFNode:
    case FieldType::MFNode: return std::vector<Node*>{};
    case FieldType::SFString: return std::vector<std::string>{std::string()};
    case FieldType::MFString: return std::vector<std::string>{};
    case FieldType::MFTime: return PodArray<double>{};
    default: return PodArray<float>{};
  }
}

// The declaration a ROUTE end names: an eventOut (from) or eventIn (to) or an exposedField, by
// its name or with the _changed / set_ affix added or dropped (browsers accept "val" for
// "val_changed"). `wrong_kind` tells a name that exists but carries no events that way.
const FieldDecl* route_end(const NodeType* t, std::string_view name, bool from, bool& wrong_kind) {
  wrong_kind = false;
  FieldKind wanted = from ? FieldKind::eventOut : FieldKind::eventIn;
  auto usable = [&](int i) {
    return i >= 0 && (t->field(i).kind == FieldKind::exposedField || t->field(i).kind == wanted);
  };
  int i = t->find(name);
  if (usable(i)) return &t->field(i);
  bool exists = i >= 0;
  std::string other;
  if (from) {
    const std::string_view suffix = "_changed";
    bool has = name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    other = has ? std::string(name.substr(0, name.size() - suffix.size())) : std::string(name) + "_changed";
  } else {
    const std::string_view prefix = "set_";
    bool has = name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    other = has ? std::string(name.substr(prefix.size())) : "set_" + std::string(name);
  }
  int j = t->find(other);
  if (usable(j)) return &t->field(j);
  wrong_kind = exists || j >= 0;
  return nullptr;
}

// The exposedField behind an event name "set_x" or "x_changed", or -1.
int exposed_field_of_event(const NodeType* t, std::string_view name, FieldKind& kind) {
  std::string_view base;
  if (name.size() > 4 && name.substr(0, 4) == "set_") {
    base = name.substr(4);
    kind = FieldKind::eventIn;
  } else if (name.size() > 8 && name.substr(name.size() - 8) == "_changed") {
    base = name.substr(0, name.size() - 8);
    kind = FieldKind::eventOut;
  } else {
    return -1;
  }
  int i = t->find(base);
  return i >= 0 && t->field(i).kind == FieldKind::exposedField ? i : -1;
}

}  // namespace

Parser::Parser(Loader& loader, Lexer& lex, Scope* scope, int depth)
    : loader_(loader), lex_(lex), scope_(scope), depth_(depth), file_(loader.intern(lex.file())),
      base_dir_(folder_of(lex.file())) {}

void Parser::enter() {
  if (++depth_ > kMaxDepth)
    lex_.fail(LoadStatus::limit_exceeded, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
}

void Parser::expected(const char* what) {
  if (lex_.at_end()) lex_.fail_next(LoadStatus::syntax_error, std::string("premature end of file: expected ") + what);
  lex_.fail_next(LoadStatus::syntax_error, std::string("expected ") + what);
}

std::string_view Parser::next_word() {
  lex_.skip_space();
  if (!lex_.at_word()) expected("a name");
  return lex_.read_word();
}

bool Parser::take_word(std::string_view w) { return lex_.accept_word(w); }

void Parser::define(const std::string* name, NodeImpl* node, const NodeType* events) {
  scope_->defs[name] = DefEntry{node, events};
}

void Parser::add_scene_node(std::vector<Node*>& list, NodeImpl* n, bool child_field) {
  if (n == nullptr) return;
  if (child_field && !n->type->child_node && n->type->proto == nullptr)
    warn(n->line, "'" + n->type->name() + "' is not a child node");
  list.push_back(n);
}

// ---- statements ----

void Parser::parse_world(std::vector<Node*>& roots) {
  for (;;) {
    lex_.skip_space();
    if (lex_.at_end()) return;
    parse_statement(&roots);
  }
}

bool Parser::parse_statement(std::vector<Node*>* roots) {
  lex_.skip_space();
  if (!lex_.at_word()) {
    unsigned char c = lex_.peek();
    if (c == '}' || c == ']') lex_.fail_next(LoadStatus::syntax_error, std::string("unbalanced '") + char(c) + "'");
    expected("a node, PROTO or ROUTE");
  }
  const std::string* word = loader_.intern(lex_.read_word());
  if (!parse_declaration(*word)) {
    NodeImpl* n = parse_node_statement(word);
    if (roots != nullptr) add_scene_node(*roots, n, true);
  }
  return true;
}

// A PROTO, EXTERNPROTO or ROUTE statement whose first word has been read; false for any other
// word (a node statement).
bool Parser::parse_declaration(const std::string& word) {
  if (word == "PROTO") {
    parse_proto();
  } else if (word == "EXTERNPROTO") {
    parse_externproto();
  } else if (word == "ROUTE") {
    parse_route();
  } else {
    return false;
  }
  return true;
}

// `word` is the first word of the statement, already read: DEF, USE or a node type.
NodeImpl* Parser::parse_node_statement(const std::string* word) {
  if (*word == "USE") return parse_use();
  if (*word == "DEF") {
    const std::string* name = loader_.intern(next_word());
    lex_.skip_space();
    if (!lex_.at_word()) expected("a node type after the DEF name");
    const std::string* type = loader_.intern(lex_.read_word());
    return parse_node(type, name);
  }
  return parse_node(word, nullptr);
}

NodeImpl* Parser::parse_use() {
  lex_.skip_space();
  if (!lex_.at_word()) expected("a name after USE");
  const std::string* name = loader_.intern(lex_.read_word());
  const DefEntry* entry = scope_->defs.find(name);
  if (entry == nullptr) lex_.fail(LoadStatus::syntax_error, "USE of undefined name '" + *name + "'");
  NodeImpl* n = entry->node;
  if (n == nullptr) {
    warn(lex_.token_line(), "USE of '" + *name + "', a node that was skipped");
    return nullptr;
  }
  // A Script may hold its own node or an enclosing one in a field: Script fields are not
  // scene-graph children, so no cycle arises. Anywhere else it would make a node its own ancestor.
  if (n->open && !(in_script_field_ && n->type->proto == nullptr)) {
    warn(lex_.token_line(), "USE of '" + *name + "' inside its own definition would make a cycle: skipped");
    return nullptr;
  }
  if (proto_ != nullptr) n->shared = true;
  return n;
}

NodeImpl* Parser::parse_node(const std::string* type, const std::string* def) {
  int line = lex_.token_line();
  enter();
  NodeImpl* n = nullptr;
  if (ProtoDef* p = scope_->find_proto(type)) {
    if (p->defining) fail_self_instance(*type);
    n = parse_instance(p, def, line);
  } else if (*type == "Script") {
    n = parse_script(def, line);
  } else if (const NodeType* t = loader_.standard_type(type)) {
    n = parse_standard_node(t, def, line);
  } else {
    skip_unknown_node(*type, def, line);
  }
  leave();
  return n;
}

NodeImpl* Parser::parse_standard_node(const NodeType* type, const std::string* def, int line) {
  NodeImpl* n = loader_.new_node(type, file_, line);
  if (def != nullptr) {
    n->def = def;
    define(def, n, type);
  }
  n->open = true;
  lex_.expect('{', "expected '{'");
  parse_node_body(n);
  n->open = false;
  loader_.finish_node(n, lex_, depth_, proto_ != nullptr);
  return n;
}

NodeImpl* Parser::parse_script(const std::string* def, int line) {
  const NodeType* base = loader_.standard_type(loader_.intern("Script"));
  NodeType* t = loader_.new_type("Script");
  for (const FieldDecl& d : base->fields()) t->add(d);
  t->is_script = true;
  t->child_node = true;
  return parse_standard_node(t, def, line);
}

NodeImpl* Parser::parse_instance(ProtoDef* proto, const std::string* def, int line) {
  NodeImpl* record = loader_.new_node(&proto->iface, file_, line);
  if (def != nullptr) {
    record->def = def;
    define(def, record, &proto->iface);
  }
  record->open = true;
  lex_.expect('{', "expected '{'");
  parse_node_body(record);
  record->open = false;
  loader_.finish_node(record, lex_, depth_, true);
  if (proto_ != nullptr && !record->constant) {
    // Inside a PROTO body with IS values: instanced when the enclosing PROTO is.
    record->deferred = proto;
    return record;
  }
  NodeImpl* n = loader_.instantiate(proto, record, lex_, depth_);
  if (def != nullptr) define(def, n, &proto->iface);
  return n;
}

void Parser::parse_node_body(NodeImpl* node) {
  bool after_value = false;
  for (;;) {
    lex_.skip_space();
    if (has_pending_) {
      has_pending_ = false;
      std::string word = std::move(pending_);
      parse_body_element(node, word);
      continue;
    }
    if (lex_.accept('}')) return;
    if (lex_.at_number() && after_value) {
      skip_extra_numbers();
      continue;
    }
    if (!lex_.at_word()) expected("a field name or '}'");
    parse_body_element(node, lex_.read_word());
    after_value = true;
  }
}

// Exporters now and then write more numbers than a field takes ("field SFInt32 n 0 0 0"):
// they are dropped with a warning rather than failing the world.
void Parser::skip_extra_numbers() {
  warn(lex_.line(), "extra numbers after a field value: skipped");
  do {
    lex_.skip_number();
    lex_.skip_space();
  } while (lex_.at_number());
}

// `word` (a field name or statement keyword) was just read; it is used before further reading.
// This sits on the recursion path of nested nodes: cold cases live in their own functions so
// that its frame stays small.
void Parser::parse_body_element(NodeImpl* node, std::string_view word) {
  const NodeType* t = node->type;
  int idx = t->find(word);
  if (idx < 0) return parse_other_element(node, word);
  if (take_word("IS")) return parse_is(node, idx);
  const FieldDecl& d = t->field(idx);
  if (is_event(d.kind)) fail_event_value(d.name, d.kind);
  bool saved = in_script_field_;
  in_script_field_ = false;
  parse_value(d.type, node->set(idx));
  in_script_field_ = saved;
}

// A body element that is not a field of the node: a statement, a Script declaration, an
// exposedField's set_/_changed event, or an unknown field.
void Parser::parse_other_element(NodeImpl* node, std::string_view word) {
  const NodeType* t = node->type;
  if (word == "ROUTE") return parse_route();
  if (word == "PROTO") return parse_proto();
  if (word == "EXTERNPROTO") return parse_externproto();
  FieldKind kind;
  if (t->is_script && parse_kind(word, kind)) {
    // VRML97 has no exposedField in a Script (X3D has): read it, say so.
    if (kind == FieldKind::exposedField) warn(lex_.token_line(), "exposedField in a Script is not VRML97");
    return parse_script_declaration(node, kind);
  }
  FieldKind event_kind;
  int exposed = exposed_field_of_event(t, word, event_kind);
  if (exposed >= 0) {
    std::string event(word);
    if (take_word("IS")) return parse_event_is(event, event_kind, t->field(exposed).type);
    fail_event_value(event, event_kind);
  }
  warn(lex_.token_line(), "unknown field '" + std::string(word) + "' in " + t->name() + ": skipped");
  skip_value();
}

void Parser::fail_event_value(const std::string& name, FieldKind kind) {
  lex_.fail(LoadStatus::syntax_error, std::string(field_kind_name(kind)) + " '" + name + "' cannot take a value");
}

void Parser::fail_self_instance(const std::string& type) {
  lex_.fail(LoadStatus::syntax_error, "PROTO '" + type + "' instantiates itself");
}

void Parser::parse_script_declaration(NodeImpl* node, FieldKind kind) {
  FieldDecl d;
  d.kind = kind;
  std::string_view type_name = next_word();
  if (!field_type_from_name(type_name, d.type))
    lex_.fail(LoadStatus::syntax_error, "unknown field type '" + std::string(type_name) + "'");
  d.name = std::string(next_word());
  d.initial = is_event(kind) ? Value{} : empty_value(d.type);
  NodeType* t = const_cast<NodeType*>(node->type);  // a Script's own type, made for it
  if (clashes(*t, d)) lex_.fail(LoadStatus::syntax_error, "'" + d.name + "' is already declared");
  FieldType type = d.type;
  t->add(std::move(d));
  int idx = static_cast<int>(t->fields().size()) - 1;
  if (take_word("IS")) return parse_is(node, idx);
  if (is_event(kind)) return;
  bool saved = in_script_field_;
  in_script_field_ = true;
  parse_value(type, node->set(idx));
  in_script_field_ = saved;
}

// Reads the interface name after IS and checks it against the body's field or event.
int Parser::parse_is_target(const std::string& inner_name, FieldKind inner_kind, FieldType inner_type) {
  if (proto_ == nullptr) lex_.fail(LoadStatus::syntax_error, "IS outside a PROTO body");
  std::string_view name = next_word();
  int ii = proto_->iface.find(name);
  if (ii < 0)
    lex_.fail(LoadStatus::syntax_error, "'" + std::string(name) + "' is not declared in the interface of " + proto_->iface.name());
  const FieldDecl& outer = proto_->iface.field(ii);
  if (outer.type != inner_type)
    lex_.fail(LoadStatus::syntax_error, "IS type mismatch: " + inner_name + " is " + field_type_name(inner_type) +
                                            ", " + outer.name + " is " + field_type_name(outer.type));
  if (inner_kind != FieldKind::exposedField && inner_kind != outer.kind)
    warn(lex_.token_line(), std::string("IS maps ") + field_kind_name(outer.kind) + " '" + outer.name + "' to " +
                                field_kind_name(inner_kind) + " '" + inner_name + "'");
  return ii;
}

void Parser::parse_event_is(const std::string& event, FieldKind kind, FieldType type) {
  parse_is_target(event, kind, type);
}

void Parser::parse_is(NodeImpl* node, int field) {
  const FieldDecl& inner = node->type->field(field);
  int ii = parse_is_target(inner.name, inner.kind, inner.type);
  const FieldDecl& outer = proto_->iface.field(ii);
  if (!is_event(outer.kind) && !is_event(inner.kind)) {
    node->set(field) = IsRef{static_cast<uint32_t>(ii)};
    node->constant = false;
  }
}

void Parser::parse_proto() {
  lex_.skip_space();
  if (!lex_.at_word()) expected("a PROTO name");
  const std::string* name = loader_.intern(lex_.read_word());
  ProtoDef* p = loader_.new_proto(*name);
  p->file = file_;
  p->iface.proto = p;
  lex_.expect('[', "expected '['");
  parse_interface(p, false);
  lex_.expect('{', "expected '{'");
  scope_->protos[name] = p;
  if (scope_->first_proto == nullptr) scope_->first_proto = p;
  p->defining = true;
  parse_proto_body(p);
  p->defining = false;
}

void Parser::parse_externproto() {
  lex_.skip_space();
  if (!lex_.at_word()) expected("an EXTERNPROTO name");
  const std::string* name = loader_.intern(lex_.read_word());
  int line = lex_.token_line();
  ProtoDef* p = loader_.new_proto(*name);
  p->file = file_;
  p->iface.proto = p;
  p->external = true;
  lex_.expect('[', "expected '['");
  parse_interface(p, true);
  std::vector<std::string> urls;
  parse_mf_strings(urls);
  scope_->protos[name] = p;
  if (scope_->first_proto == nullptr) scope_->first_proto = p;
  loader_.resolve_externproto(p, urls, base_dir_, line, lex_, depth_);
  if (p->target == nullptr) warn(line, "EXTERNPROTO '" + *name + "' not found: its instances stay empty");
}

void Parser::parse_interface(ProtoDef* proto, bool external) {
  for (;;) {
    if (lex_.accept(']')) return;
    lex_.skip_space();
    if (!lex_.at_word()) expected("field, exposedField, eventIn, eventOut or ']'");
    FieldDecl d;
    if (!parse_kind(lex_.read_word(), d.kind))
      lex_.fail(LoadStatus::syntax_error, "expected field, exposedField, eventIn or eventOut");
    std::string_view type_name = next_word();
    if (!field_type_from_name(type_name, d.type))
      lex_.fail(LoadStatus::syntax_error, "unknown field type '" + std::string(type_name) + "'");
    d.name = std::string(next_word());
    if (clashes(proto->iface, d))
      lex_.fail(LoadStatus::syntax_error, "'" + d.name + "' conflicts with an earlier declaration");
    d.initial = is_event(d.kind) ? Value{} : empty_value(d.type);
    if (!external && !is_event(d.kind)) {
      // A default value is its own DEF scope; IS has no meaning there.
      Scope* saved_scope = scope_;
      ProtoDef* saved_proto = proto_;
      scope_ = loader_.new_scope(saved_scope);
      proto_ = nullptr;
      parse_value(d.type, d.initial);
      scope_ = saved_scope;
      proto_ = saved_proto;
    }
    proto->iface.add(std::move(d));
  }
}

void Parser::parse_proto_body(ProtoDef* proto) {
  Scope* saved_scope = scope_;
  ProtoDef* saved_proto = proto_;
  scope_ = loader_.new_scope(saved_scope);
  proto_ = proto;
  enter();
  bool saw_node = false;
  for (;;) {
    if (lex_.accept('}')) break;
    lex_.skip_space();
    if (!lex_.at_word()) expected("a node, PROTO, ROUTE or '}'");
    const std::string* word = loader_.intern(lex_.read_word());
    if (!parse_declaration(*word)) {
      saw_node = true;
      if (NodeImpl* n = parse_node_statement(word)) proto->body.push_back(n);
    }
  }
  if (!saw_node) lex_.fail(LoadStatus::syntax_error, "PROTO body without a node");
  leave();
  scope_ = saved_scope;
  proto_ = saved_proto;
}

void Parser::parse_route() {
  const NodeType* types[2];
  const FieldDecl* ends[2];
  int line = lex_.token_line();
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && !take_word("TO")) expected("TO");
    const std::string* name = loader_.intern(next_word());
    const DefEntry* entry = scope_->defs.find(name);
    if (entry == nullptr) lex_.fail(LoadStatus::syntax_error, "ROUTE names an undefined node '" + *name + "'");
    types[side] = entry->node != nullptr ? entry->events : nullptr;
    lex_.expect('.', "expected '.'");
    std::string_view event = next_word();
    ends[side] = nullptr;
    if (types[side] == nullptr) continue;  // a skipped node: nothing to check against
    bool wrong_kind;
    ends[side] = route_end(types[side], event, side == 0, wrong_kind);
    if (ends[side] != nullptr) continue;
    std::string what = side == 0 ? "eventOut '" : "eventIn '";
    warn(line, "ROUTE ignored: " + types[side]->name() + " has no " + what + std::string(event) + "'" +
                   (wrong_kind ? " (it is a field without events)" : ""));
  }
  if (ends[0] != nullptr && ends[1] != nullptr && ends[0]->type != ends[1]->type)
    warn(line, std::string("ROUTE ignored: it connects ") + field_type_name(ends[0]->type) + " to " +
                   field_type_name(ends[1]->type));
}

// ---- field values ----

void Parser::parse_value(FieldType type, Value& out) {
  if (type == FieldType::SFNode) {
    parse_sf_node(out);
  } else if (type == FieldType::MFNode) {
    parse_mf_node(out);
  } else {
    parse_plain_value(type, out);
  }
  loader_.charge_value(out);
}

// Every type but SFNode and MFNode: no nodes inside, so no recursion from here.
void Parser::parse_plain_value(FieldType type, Value& out) {
  lex_.skip_space();
  switch (type) {
    case FieldType::SFBool:
      out = parse_bool();
      return;
    case FieldType::SFInt32:
      if (!lex_.at_number()) expected("an integer");
      out = lex_.read_int32();
      return;
    case FieldType::SFFloat:
      if (!lex_.at_number()) expected("a number");
      out = lex_.read_float();
      return;
    case FieldType::SFTime:
      if (!lex_.at_number()) expected("a number");
      out = lex_.read_double();
      return;
    case FieldType::SFColor:
    case FieldType::SFVec2f:
    case FieldType::SFVec3f:
    case FieldType::SFRotation: {
      Vec4 v;
      parse_vec(float_arity(type), v);
      out = v;
      return;
    }
    case FieldType::SFString: {
      if (lex_.peek() != '"') expected("a string");
      out = std::vector<std::string>{lex_.read_string()};
      return;
    }
    case FieldType::SFImage: {
      // Width, height, components, then the pixels: every integer that follows.
      PodArray<int32_t> a;
      if (!lex_.at_number()) expected("an integer");
      do {
        a.push_back(lex_.read_int32());
        lex_.skip_space();
      } while (lex_.at_number());
      a.shrink_to_fit();
      out = std::move(a);
      return;
    }
    case FieldType::SFNode:
    case FieldType::MFNode:
      return;  // read by parse_value
    case FieldType::MFString: {
      std::vector<std::string> v;
      parse_mf_strings(v);
      out = std::move(v);
      return;
    }
    case FieldType::MFInt32: {
      PodArray<int32_t> a;
      if (lex_.accept('[')) {
        lex_.read_int32s_to_bracket(a);
      } else {
        if (!lex_.at_number()) expected("an integer or '['");
        a.push_back(lex_.read_int32());
      }
      a.shrink_to_fit();
      out = std::move(a);
      return;
    }
    case FieldType::MFTime: {
      PodArray<double> a;
      if (lex_.accept('[')) {
        for (;;) {
          if (lex_.accept(']')) break;
          lex_.skip_space();
          if (!lex_.at_number()) expected("a number or ']'");
          a.push_back(lex_.read_double());
        }
      } else {
        if (!lex_.at_number()) expected("a number or '['");
        a.push_back(lex_.read_double());
      }
      out = std::move(a);
      return;
    }
    case FieldType::MFFloat:
    case FieldType::MFColor:
    case FieldType::MFVec2f:
    case FieldType::MFVec3f:
    case FieldType::MFRotation: {
      PodArray<float> a;
      parse_floats(float_arity(type), true, a);
      out = std::move(a);
      return;
    }
  }
}

bool Parser::parse_bool() {
  lex_.skip_space();
  if (!lex_.at_word()) expected("TRUE or FALSE");
  std::string_view w = lex_.read_word();
  if (w == "TRUE") return true;
  if (w == "FALSE") return false;
  lex_.fail(LoadStatus::syntax_error, "expected TRUE or FALSE");
}

void Parser::parse_vec(int arity, Vec4& out) {
  for (int i = 0; i < arity; ++i) {
    lex_.skip_space();
    if (!lex_.at_number()) expected(arity == 2 ? "2 numbers" : arity == 3 ? "3 numbers" : "4 numbers");
    out.v[i] = lex_.read_float();
  }
}

void Parser::parse_floats(int arity, bool multi, PodArray<float>& out) {
  (void)multi;
  if (lex_.accept('[')) {
    lex_.read_floats_to_bracket(out);
    if (out.size() % static_cast<size_t>(arity) != 0)
      lex_.fail(LoadStatus::syntax_error, "expected " + std::to_string(arity) + " numbers per value");
  } else {
    for (int i = 0; i < arity; ++i) {
      lex_.skip_space();
      if (!lex_.at_number()) expected(i == 0 ? "a number or '['" : "a number");
      out.push_back(lex_.read_float());
    }
  }
  out.shrink_to_fit();
}

void Parser::parse_sf_node(Value& out) {
  lex_.skip_space();
  if (!lex_.at_word()) expected("a node or NULL");
  const std::string* word = loader_.intern(lex_.read_word());
  std::vector<Node*> v;
  if (*word != "NULL") {
    if (NodeImpl* n = parse_node_statement(word)) v.push_back(n);
  }
  out = std::move(v);
}

void Parser::parse_mf_node(Value& out) {
  std::vector<Node*> v;
  bool list = lex_.accept('[');
  for (;;) {
    if (list && lex_.accept(']')) break;
    lex_.skip_space();
    if (!lex_.at_word()) expected(list ? "a node or ']'" : "a node or '['");
    const std::string* word = loader_.intern(lex_.read_word());
    if (*word == "NULL") fail_null_in_list();
    if (NodeImpl* n = parse_node_statement(word)) v.push_back(n);
    if (!list) break;
  }
  out = std::move(v);
}

void Parser::fail_null_in_list() { lex_.fail(LoadStatus::syntax_error, "NULL is not a node of an MFNode list"); }

void Parser::parse_mf_strings(std::vector<std::string>& out) {
  bool list = lex_.accept('[');
  uint64_t held = 0;  // the strings so far, charged with the value once it is complete
  for (;;) {
    if (list && lex_.accept(']')) return;
    lex_.skip_space();
    if (lex_.peek() != '"') expected(list ? "a string or ']'" : "a string or '['");
    out.push_back(lex_.read_string());
    held += sizeof(std::string) + string_heap_bytes(out.back());
    check_memory(held);
    if (!list) return;
  }
}

// ---- unknown vocabulary ----

void Parser::skip_unknown_node(std::string_view type, const std::string* def, int line) {
  warn(line, "unknown node type '" + std::string(type) + "': skipped");
  if (def != nullptr) define(def, nullptr, nullptr);
  lex_.expect('{', "expected '{'");
  for (;;) {
    lex_.skip_space();
    std::string word;
    if (has_pending_) {
      has_pending_ = false;
      word = std::move(pending_);
    } else {
      if (lex_.accept('}')) return;
      if (!lex_.at_word()) expected("a field name or '}'");
      word = std::string(lex_.read_word());
    }
    FieldKind kind;
    if (word == "ROUTE") {
      parse_route();
    } else if (word == "PROTO") {
      parse_proto();
    } else if (word == "EXTERNPROTO") {
      parse_externproto();
    } else if (parse_kind(word, kind)) {
      // An interface declaration of a Script-like node: type, name, then a value or IS.
      next_word();
      next_word();
      if (take_word("IS")) next_word();
      else if (!is_event(kind)) skip_value();
    } else {
      skip_value();
    }
  }
}

void Parser::skip_value() {
  if (lex_.accept('[')) {
    enter();
    for (;;) {
      if (lex_.accept(']')) break;
      lex_.skip_space();
      if (lex_.at_end()) expected("']'");
      skip_item(true);
    }
    leave();
    return;
  }
  skip_item(false);
}

void Parser::skip_item(bool in_list) {
  lex_.skip_space();
  if (lex_.at_number()) {
    do {
      lex_.skip_number();
      lex_.skip_space();
    } while (!in_list && lex_.at_number());
    return;
  }
  if (lex_.peek() == '"') {
    lex_.read_string();
    return;
  }
  if (!lex_.at_word()) {
    if (!in_list && lex_.peek() == '}') return;  // a field without a value
    expected("a value");
  }
  std::string word(lex_.read_word());
  if (word == "TRUE" || word == "FALSE" || word == "NULL") return;
  if (word == "IS") {
    next_word();
    return;
  }
  if (word == "DEF" || word == "USE") {
    parse_node_statement(loader_.intern(word));
    return;
  }
  lex_.skip_space();
  if (lex_.peek() == '{') {
    parse_node(loader_.intern(word), nullptr);
    return;
  }
  if (in_list) expected("'{'");
  // Not a value: the next field name, handed back to the body being read.
  pending_ = std::move(word);
  has_pending_ = true;
}

}  // namespace vrml97::detail
