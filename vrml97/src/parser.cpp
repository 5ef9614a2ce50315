#include "parser.h"

#include <algorithm>

namespace vrml97::detail {
namespace {

// The name of the exposedField behind an event name "set_x" or "x_changed" (empty if neither).
std::string_view event_base(std::string_view n, FieldKind& event_kind) {
  if (n.size() > 4 && n.substr(0, 4) == "set_") {
    event_kind = FieldKind::eventIn;
    return n.substr(4);
  }
  if (n.size() > 8 && n.substr(n.size() - 8) == "_changed") {
    event_kind = FieldKind::eventOut;
    return n.substr(0, n.size() - 8);
  }
  return {};
}

// A declaration read after others of the same interface. An exposedField `x` also declares
// `set_x` and `x_changed`: tools often declare those events again beside it, or the same name
// twice. None of it is an error: `warning` says what was made of it, and false means that the
// later declaration is ignored.
bool accept_declaration(const NodeType& t, const FieldDecl& d, std::string& warning) {
  warning.clear();
  auto index = [&](std::string_view n) { return t.find(n); };
  if (index(d.name) >= 0) {
    warning = "'" + d.name + "' is declared twice: the later declaration is ignored";
    return false;
  }
  FieldKind event_kind;
  std::string_view base = event_base(d.name, event_kind);
  int exposed = base.empty() ? -1 : index(base);
  if (exposed >= 0 && t.field(exposed).kind == FieldKind::exposedField) {
    const FieldDecl& e = t.field(exposed);
    if (d.kind == event_kind && d.type == e.type)
      warning = "'" + d.name + "' is an event of exposedField '" + e.name + "': one event kept";
    else
      warning = "'" + d.name + "' conflicts with an earlier declaration: ignored";
    return false;
  }
  if (d.kind != FieldKind::exposedField) return true;
  for (const std::string& n : {"set_" + d.name, d.name + "_changed"}) {
    int i = index(n);
    if (i < 0) continue;
    const FieldDecl& e = t.field(i);
    event_base(e.name, event_kind);
    if (e.kind != event_kind || e.type != d.type) {
      warning = "'" + d.name + "' conflicts with an earlier declaration: ignored";
      return false;
    }
    warning = "exposedField '" + d.name + "' provides '" + e.name + "', declared before it: one event kept";
  }
  return true;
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
    case FieldType::SFDouble: return 0.0;
    case FieldType::SFVec4f:
    case FieldType::SFColorRGBA: return Vec4{};
    case FieldType::MFBool:
    case FieldType::MFImage: return PodArray<int32_t>{};
    default: break;
  }
  // The other X3D types: a single value is that many zeros, a multiple one is empty.
  auto zeros = [&](auto a, int arity) -> Value {
    for (int i = 0; i < (is_multi(t) ? 0 : arity); ++i) a.push_back(0);
    return a;
  };
  if (double_arity(t) != 0) return zeros(PodArray<double>{}, double_arity(t));
  return zeros(PodArray<float>{}, float_arity(t));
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
  std::string_view base = event_base(name, kind);
  if (base.empty()) return -1;
  int i = t->find(base);
  return i >= 0 && t->field(i).kind == FieldKind::exposedField ? i : -1;
}

}  // namespace

Parser::Parser(Loader& loader, Lexer& lex, Scope* scope, int depth)
    : loader_(loader), lex_(lex), values_(lex), scope_(scope), depth_(depth),
      file_(loader.intern(lex.file())),
      base_dir_(folder_of(lex.file())), kUse_(loader.intern("USE")), kDef_(loader.intern("DEF")),
      kNull_(loader.intern("NULL")), kScript_(loader.intern("Script")) {}

void Parser::enter() { check_nesting(++depth_, lex_); }

std::string_view Parser::next_word() {
  lex_.skip_space();
  if (!lex_.at_word()) lex_.expected("a name");
  return lex_.read_word();
}

bool Parser::take_word(std::string_view w) { return lex_.accept_word(w); }

// A field kind; X3D's words for the kinds are read as them, with one warning per word and file.
std::optional<FieldKind> Parser::read_kind(std::string_view word) {
  const std::optional<KindWord> k = field_kind_from_word(word);
  if (!k) return std::nullopt;
  unsigned bit = 1u << static_cast<unsigned>(k->kind);
  if (k->x3d && (x3d_kinds_warned_ & bit) == 0) {
    x3d_kinds_warned_ |= bit;
    warn(lex_.token_line(), "X3D access type " + std::string(word) + " read as " + field_kind_name(k->kind));
  }
  return k->kind;
}

// The field type of a declaration; an X3D type is read with one warning per type and file.
FieldType Parser::read_field_type() {
  std::string_view name = next_word();
  const std::optional<FieldType> type = field_type_from_name(name);
  if (!type) lex_.fail(LoadStatus::syntax_error, "unknown field type '" + std::string(name) + "'");
  const FieldType t = *type;
  if (is_x3d_type(t)) {
    uint64_t bit = uint64_t(1) << (static_cast<unsigned>(t) - static_cast<unsigned>(FieldType::SFDouble));
    if ((x3d_types_warned_ & bit) == 0) {
      x3d_types_warned_ |= bit;
      warn(lex_.token_line(), "X3D field type " + std::string(name) + " read by its X3D grammar");
    }
  }
  return t;
}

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
    parse_statement(roots);
  }
}

void Parser::parse_statement(std::vector<Node*>& roots) {
  lex_.skip_space();
  if (!lex_.at_word()) {
    unsigned char c = lex_.peek();
    if (c == '}' || c == ']') lex_.fail_next(LoadStatus::syntax_error, std::string("unbalanced '") + char(c) + "'");
    lex_.expected("a node, PROTO or ROUTE");
  }
  const std::string* word = loader_.intern(lex_.read_word());
  if (!parse_declaration(*word)) add_scene_node(roots, parse_node_statement(word), true);
}

// A PROTO, EXTERNPROTO or ROUTE statement, or an X3D statement, whose first word has been read;
// false for any other word (a node statement, or a field name in a node body).
bool Parser::parse_declaration(std::string_view word) {
  if (word == "PROTO") {
    parse_proto();
  } else if (word == "EXTERNPROTO") {
    parse_externproto();
  } else if (word == "ROUTE") {
    parse_route();
  } else if (is_x3d_statement(word)) {
    parse_x3d_statement(std::string(word));
  } else {
    return false;
  }
  return true;
}

// X3D's header and import/export statements, which some tools write under a VRML 2.0 header. A
// PROTO of that name (the words are not reserved in VRML97) keeps its meaning.
bool Parser::is_x3d_statement(std::string_view word) {
  static constexpr std::string_view kWords[] = {"META", "PROFILE", "COMPONENT", "UNIT", "EXPORT", "IMPORT"};
  if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) return false;
  return scope_->find_proto(loader_.intern(word)) == nullptr;
}

// Read by X3D's grammar and skipped: META "name" "content", PROFILE name, COMPONENT name:level,
// UNIT category name factor, EXPORT name [AS name], IMPORT inline.name [AS name]. An IMPORTed
// name is not defined by it.
void Parser::parse_x3d_statement(const std::string& keyword) {
  int line = lex_.token_line();
  auto string = [&] {
    lex_.skip_space();
    if (lex_.peek() != '"') lex_.expected("a string");
    lex_.read_string();
  };
  auto level = [&] {
    lex_.skip_space();
    if (!lex_.at_number()) lex_.expected("a component level");
    lex_.read_int32();
  };
  if (keyword == "META") {
    string();
    string();
  } else if (keyword == "PROFILE") {
    next_word();
  } else if (keyword == "COMPONENT") {
    std::string name(next_word());
    if (name.find(':') == std::string::npos) {
      lex_.skip_space();
      if (lex_.peek() != ':') lex_.expected("':'");
      if (next_word() == ":") level();
    } else if (name.back() == ':') {
      level();
    }
  } else if (keyword == "UNIT") {
    next_word();
    next_word();
    lex_.skip_space();
    if (!lex_.at_number()) lex_.expected("a number");
    lex_.read_double();
  } else {
    next_word();
    if (keyword == "IMPORT") {
      lex_.expect('.', "expected '.'");
      next_word();
    }
    if (take_word("AS")) next_word();
  }
  warn(line, "X3D statement " + keyword + " skipped");
}

// `word` is the first word of the statement, already read: DEF, USE or a node type.
NodeImpl* Parser::parse_node_statement(const std::string* word) {
  if (word == kUse_) return parse_use();
  if (word == kDef_) {
    const std::string* name = loader_.intern(next_word());
    lex_.skip_space();
    if (!lex_.at_word()) lex_.expected("a node type after the DEF name");
    const std::string* type = loader_.intern(lex_.read_word());
    return parse_node(type, name);
  }
  return parse_node(word, nullptr);
}

// The DEF a name stands for here. Inside a PROTO (its body or its default values) a name of the
// enclosing file, defined before, is found there too, with a warning: tools write that.
const DefEntry* Parser::find_def(const std::string* name, bool& outer) {
  outer = false;
  if (const DefEntry* e = scope_->defs.find(name)) return e;
  for (const Scope* s = scope_->parent; s != nullptr; s = s->parent) {
    if (const DefEntry* e = s->defs.find(name)) {
      outer = true;
      return e;
    }
  }
  return nullptr;
}

NodeImpl* Parser::parse_use() {
  lex_.skip_space();
  if (!lex_.at_word()) lex_.expected("a name after USE");
  const std::string* name = loader_.intern(lex_.read_word());
  bool outer;
  const DefEntry* entry = find_def(name, outer);
  if (entry == nullptr) lex_.fail(LoadStatus::syntax_error, "USE of undefined name '" + *name + "'");
  NodeImpl* n = entry->node;
  if (outer) {
    // Only a finished node without IS can be shared into a PROTO: anything else depends on
    // another PROTO's values.
    if (n != nullptr && (!n->constant || n->deferred != nullptr) && !n->open) {
      warn(lex_.token_line(), "USE of '" + *name + "' inside a PROTO names a node outside it that cannot be shared: skipped");
      return nullptr;
    }
    if (n != nullptr && !n->open)
      warn(lex_.token_line(), "USE of '" + *name + "' inside a PROTO names a node defined outside that scope: resolved there");
  }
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
  if (proto_ != nullptr && !outer) n->shared = true;
  return n;
}

NodeImpl* Parser::parse_node(const std::string* type, const std::string* def) {
  int line = lex_.token_line();
  enter();
  NodeImpl* n = nullptr;
  if (ProtoDef* p = scope_->find_proto(type)) {
    if (p->defining) fail_self_instance(*type);
    n = parse_instance(p, def, line);
  } else if (type == kScript_) {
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
    if (!lex_.at_word()) lex_.expected("a field name or '}'");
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
  if (is_event(d.kind)) return event_value(node, d.name, d.kind, d.type);
  bool saved = in_script_field_;
  in_script_field_ = false;
  parse_value(d.type, node->set(idx));
  in_script_field_ = saved;
}

// A body element that is not a field of the node: a statement, a Script declaration, an
// exposedField's set_/_changed event, or an unknown field.
void Parser::parse_other_element(NodeImpl* node, std::string_view word) {
  const NodeType* t = node->type;
  if (parse_declaration(word)) return;
  if (const std::optional<FieldKind> kind = t->is_script ? read_kind(word) : std::nullopt) {
    // VRML97 has no exposedField in a Script (X3D has): read it, say so.
    if (*kind == FieldKind::exposedField) warn(lex_.token_line(), "exposedField in a Script is not VRML97");
    return parse_script_declaration(node, *kind);
  }
  FieldKind event_kind;
  int exposed = exposed_field_of_event(t, word, event_kind);
  if (exposed >= 0) {
    std::string event(word);
    if (take_word("IS")) return parse_event_is(event, event_kind, t->field(exposed).type);
    return event_value(node, event, event_kind, t->field(exposed).type);
  }
  warn(lex_.token_line(), "unknown field '" + std::string(word) + "' in " + t->name() + ": skipped");
  skip_value();
}

void Parser::fail_event_value(const std::string& name, FieldKind kind) {
  lex_.fail(LoadStatus::syntax_error, std::string(field_kind_name(kind)) + " '" + name + "' cannot take a value");
}

// A value after an event name: an error in a standard node; in a PROTO instance, which tools
// fill in as they would a field, the value is read and ignored with a warning.
void Parser::event_value(NodeImpl* node, const std::string& name, FieldKind kind, FieldType type) {
  if (node->type->proto == nullptr) fail_event_value(name, kind);
  warn(lex_.token_line(), std::string(field_kind_name(kind)) + " '" + name + "' of " + node->type->name() +
                              " cannot take a value: ignored");
  Value ignored;
  parse_value(type, ignored);
}

void Parser::fail_self_instance(const std::string& type) {
  lex_.fail(LoadStatus::syntax_error, "PROTO '" + type + "' instantiates itself");
}

void Parser::parse_script_declaration(NodeImpl* node, FieldKind kind) {
  FieldDecl d;
  d.kind = kind;
  d.type = read_field_type();
  d.name = std::string(next_word());
  int line = lex_.token_line();
  d.initial = is_event(kind) ? Value{} : empty_value(d.type);
  NodeType* t = const_cast<NodeType*>(node->type);  // a Script's own type, made for it
  std::string repeat;
  bool keep = accept_declaration(*t, d, repeat);
  if (!repeat.empty()) warn(line, repeat);
  FieldType type = d.type;
  if (!keep) {
    if (take_word("IS")) return (void)next_word();
    if (is_event(kind)) return;
    Value ignored;
    return parse_value(type, ignored);
  }
  t->add(std::move(d));
  int idx = static_cast<int>(t->fields().size()) - 1;
  if (take_word("IS")) return parse_is(node, idx);
  if (is_event(kind)) return;
  bool saved = in_script_field_;
  in_script_field_ = true;
  parse_value(type, node->set(idx));
  in_script_field_ = saved;
}

// Reads the interface name after IS and checks it against the body's field or event: -1, with a
// warning, when the interface has no such name or its type differs (the connection is ignored).
int Parser::parse_is_target(const std::string& inner_name, FieldKind inner_kind, FieldType inner_type) {
  if (proto_ == nullptr) lex_.fail(LoadStatus::syntax_error, "IS outside a PROTO body");
  std::string_view name = next_word();
  int ii = proto_->iface.find(name);
  if (ii < 0) {
    warn(lex_.token_line(), "'" + std::string(name) + "' is not declared in the interface of " +
                                proto_->iface.name() + ": IS ignored");
    return -1;
  }
  const FieldDecl& outer = proto_->iface.field(ii);
  if (outer.type != inner_type) {
    warn(lex_.token_line(), "IS type mismatch: " + inner_name + " is " + field_type_name(inner_type) + ", " +
                                outer.name + " is " + field_type_name(outer.type) + ": IS ignored");
    return -1;
  }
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
  if (ii < 0) return;
  const FieldDecl& outer = proto_->iface.field(ii);
  if (!is_event(outer.kind) && !is_event(inner.kind)) {
    node->set(field) = IsRef{static_cast<uint32_t>(ii)};
    node->constant = false;
  }
}

void Parser::parse_proto() {
  lex_.skip_space();
  if (!lex_.at_word()) lex_.expected("a PROTO name");
  const std::string* name = loader_.intern(lex_.read_word());
  int line = lex_.token_line();
  ProtoDef* p = loader_.new_proto(*name);
  p->file = file_;
  p->iface.proto = p;
  lex_.expect('[', "expected '['");
  parse_interface(p, false);
  lex_.expect('{', "expected '{'");
  scope_->protos[name] = p;
  if (scope_->first_proto == nullptr) scope_->first_proto = p;
  p->defining = true;
  parse_proto_body(p, line);
  p->defining = false;
}

void Parser::parse_externproto() {
  lex_.skip_space();
  if (!lex_.at_word()) lex_.expected("an EXTERNPROTO name");
  const std::string* name = loader_.intern(lex_.read_word());
  int line = lex_.token_line();
  ProtoDef* p = loader_.new_proto(*name);
  p->file = file_;
  p->iface.proto = p;
  p->external = true;
  lex_.expect('[', "expected '['");
  parse_interface(p, true);
  std::vector<std::string> urls;
  values_.read_strings(urls);
  scope_->protos[name] = p;
  if (scope_->first_proto == nullptr) scope_->first_proto = p;
  loader_.resolve_externproto(p, urls, base_dir_, line, lex_, depth_);
  if (p->target == nullptr) warn(line, "EXTERNPROTO '" + *name + "' not found: its instances stay empty");
}

void Parser::parse_interface(ProtoDef* proto, bool external) {
  Scope* values_scope = scope_;
  for (;;) {
    if (lex_.accept(']')) return;
    lex_.skip_space();
    if (!lex_.at_word()) lex_.expected("field, exposedField, eventIn, eventOut or ']'");
    FieldDecl d;
    const std::optional<FieldKind> kind = read_kind(lex_.read_word());
    if (!kind) lex_.fail(LoadStatus::syntax_error, "expected field, exposedField, eventIn or eventOut");
    d.kind = *kind;
    d.type = read_field_type();
    d.name = std::string(next_word());
    std::string repeat;
    bool keep = accept_declaration(proto->iface, d, repeat);
    if (!repeat.empty()) warn(lex_.token_line(), repeat);
    d.initial = is_event(d.kind) ? Value{} : empty_value(d.type);
    if (!external && !is_event(d.kind)) {
      // A default value is its own DEF scope; IS has no meaning there. Beyond it, the values
      // before it and then the enclosing file are looked in (with a warning).
      Scope* saved_scope = scope_;
      ProtoDef* saved_proto = proto_;
      scope_ = loader_.new_scope(values_scope);
      values_scope = scope_;
      proto_ = nullptr;
      parse_value(d.type, d.initial);
      scope_ = saved_scope;
      proto_ = saved_proto;
    }
    if (keep) proto->iface.add(std::move(d));
  }
}

void Parser::parse_proto_body(ProtoDef* proto, int line) {
  Scope* saved_scope = scope_;
  ProtoDef* saved_proto = proto_;
  scope_ = loader_.new_scope(saved_scope);
  proto_ = proto;
  enter();
  bool saw_node = false;
  for (;;) {
    if (lex_.accept('}')) break;
    lex_.skip_space();
    if (!lex_.at_word()) lex_.expected("a node, PROTO, ROUTE or '}'");
    const std::string* word = loader_.intern(lex_.read_word());
    if (!parse_declaration(*word)) {
      saw_node = true;
      if (NodeImpl* n = parse_node_statement(word)) proto->body.push_back(n);
    }
  }
  if (!saw_node) warn(line, "PROTO '" + proto->iface.name() + "' has no node in its body: its instances are empty");
  leave();
  scope_ = saved_scope;
  proto_ = saved_proto;
}

void Parser::parse_route() {
  const NodeType* types[2];
  const FieldDecl* ends[2];
  int line = lex_.token_line();
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && !take_word("TO")) lex_.expected("TO");
    const std::string* name = loader_.intern(next_word());
    bool outer;
    const DefEntry* entry = find_def(name, outer);
    // A route changes nothing a reader of the scene sees; editors leave routes to nodes they
    // deleted, and browsers still open such worlds.
    if (entry == nullptr) warn(line, "ROUTE ignored: it names an undefined node '" + *name + "'");
    else if (outer) warn(line, "ROUTE inside a PROTO names '" + *name + "', a node outside it");
    types[side] = entry != nullptr && entry->node != nullptr ? entry->events : nullptr;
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
  lex_.begin_value();
  values_.read(type, out);
  if (uint32_t n = lex_.value_nonnumbers())
    warn(lex_.first_nonnumber_line(), "'" + lex_.first_nonnumber() + "' is not a number: read as 0" +
                                          (n > 1 ? " (" + std::to_string(n) + " in this value)" : std::string()));
}

void Parser::parse_sf_node(Value& out) {
  lex_.skip_space();
  if (!lex_.at_word()) lex_.expected("a node or NULL");
  const std::string* word = loader_.intern(lex_.read_word());
  std::vector<Node*> v;
  if (word != kNull_) {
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
    if (!lex_.at_word()) lex_.expected(list ? "a node or ']'" : "a node or '['");
    const std::string* word = loader_.intern(lex_.read_word());
    if (word == kNull_) fail_null_in_list();
    if (NodeImpl* n = parse_node_statement(word)) v.push_back(n);
    if (!list) break;
  }
  out = std::move(v);
}

void Parser::fail_null_in_list() { lex_.fail(LoadStatus::syntax_error, "NULL is not a node of an MFNode list"); }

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
      if (!lex_.at_word()) lex_.expected("a field name or '}'");
      word = std::string(lex_.read_word());
    }
    if (parse_declaration(word)) {
      continue;
    } else if (const std::optional<FieldKind> kind = read_kind(word)) {
      // An interface declaration of a Script-like node: type, name, then a value or IS.
      next_word();
      next_word();
      if (take_word("IS")) next_word();
      else if (!is_event(*kind)) skip_value();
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
      if (lex_.at_end()) lex_.expected("']'");
      skip_item(true);
    }
    leave();
    return;
  }
  skip_item(false);
}

void Parser::skip_item(bool in_list) {
  lex_.skip_space();
  if (lex_.at_number() || (in_list && lex_.at_nonnumber())) {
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
    lex_.expected("a value");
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
  if (in_list) lex_.expected("'{'");
  // Not a value: the next field name, handed back to the body being read.
  pending_ = std::move(word);
  has_pending_ = true;
}

}  // namespace vrml97::detail
