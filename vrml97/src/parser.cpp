#include "parser.h"

#include <algorithm>

namespace vrml97::detail {
namespace {

// An event name "set_x" (an eventIn) or "x_changed" (an eventOut) of the exposedField "x".
struct EventName {
  std::string_view base;  // "x"; empty when the name is neither
  FieldKind kind = FieldKind::eventIn;
};

EventName event_base(std::string_view n) {
  if (n.size() > 4 && n.substr(0, 4) == "set_") return {n.substr(4), FieldKind::eventIn};
  if (n.size() > 8 && n.substr(n.size() - 8) == "_changed")
    return {n.substr(0, n.size() - 8), FieldKind::eventOut};
  return {};
}

// Whether a later declaration of an interface is kept, and what the reader is told about it.
struct Acceptance {
  bool keep = true;
  std::string warning;  // empty: nothing to say
};

// A declaration read after others of the same interface. An exposedField `x` also declares
// `set_x` and `x_changed`: tools often declare those events again beside it, or the same name
// twice. None of it is an error: the warning says what was made of it.
Acceptance accept_declaration(const NodeType& t, const FieldDecl& d) {
  auto index = [&](std::string_view n) { return t.find(n); };
  if (index(d.name) >= 0)
    return {false, "'" + d.name + "' is declared twice: the later declaration is ignored"};
  const EventName event = event_base(d.name);
  int exposed = event.base.empty() ? -1 : index(event.base);
  if (exposed >= 0 && t.field(exposed).kind == FieldKind::exposedField) {
    const FieldDecl& e = t.field(exposed);
    if (d.kind == event.kind && d.type == e.type)
      return {false,
              "'" + d.name + "' is an event of exposedField '" + e.name + "': one event kept"};
    return {false, "'" + d.name + "' conflicts with an earlier declaration: ignored"};
  }
  Acceptance accepted;
  if (d.kind != FieldKind::exposedField) return accepted;
  for (const std::string& n : {"set_" + d.name, d.name + "_changed"}) {
    int i = index(n);
    if (i < 0) continue;
    const FieldDecl& e = t.field(i);
    if (e.kind != event_base(e.name).kind || e.type != d.type)
      return {false, "'" + d.name + "' conflicts with an earlier declaration: ignored"};
    accepted.warning = "exposedField '" + d.name + "' provides '" + e.name +
                       "', declared before it: one event kept";
  }
  return accepted;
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
    case FieldType::MFNode: return NodeList{};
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

struct RouteEnd {
  const FieldDecl* decl = nullptr;  // null: the route is ignored
  bool wrong_kind = false;          // the name exists but carries no events that way
};

// The declaration a ROUTE end names: an eventOut (from) or eventIn (to) or an exposedField, by
// its name or with the _changed / set_ affix added or dropped (browsers accept "val" for
// "val_changed").
RouteEnd route_end(const NodeType* t, std::string_view name, bool from) {
  FieldKind wanted = from ? FieldKind::eventOut : FieldKind::eventIn;
  auto usable = [&](int i) {
    return i >= 0 && (t->field(i).kind == FieldKind::exposedField || t->field(i).kind == wanted);
  };
  int i = t->find(name);
  if (usable(i)) return {&t->field(i)};
  bool exists = i >= 0;
  std::string other;
  if (from) {
    const std::string_view suffix = "_changed";
    bool has = name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    other = has ? std::string(name.substr(0, name.size() - suffix.size()))
                : std::string(name) + "_changed";
  } else {
    const std::string_view prefix = "set_";
    bool has = name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    other = has ? std::string(name.substr(prefix.size())) : "set_" + std::string(name);
  }
  int j = t->find(other);
  if (usable(j)) return {&t->field(j)};
  return {nullptr, exists || j >= 0};
}

struct FieldEvent {
  int field = -1;  // the exposedField, -1 for none
  FieldKind kind = FieldKind::eventIn;
};

// The exposedField behind an event name "set_x" or "x_changed", with the event's kind.
FieldEvent exposed_field_of_event(const NodeType* t, std::string_view name) {
  const EventName event = event_base(name);
  if (event.base.empty()) return {};
  int i = t->find(event.base);
  if (i < 0 || t->field(i).kind != FieldKind::exposedField) return {};
  return {i, event.kind};
}

}  // namespace

Parser::Parser(Loader& loader, Lexer& lex, Scope* scope, int depth)
    : m_loader(loader),
      m_lex(lex),
      m_values(lex),
      m_scope(scope),
      m_depth(depth),
      m_file(loader.intern(lex.file())),
      m_base_dir(folder_of(lex.file())),
      kUse_(loader.intern("USE")),
      kDef_(loader.intern("DEF")),
      kNull_(loader.intern("NULL")),
      kScript_(loader.intern("Script")) {}

void Parser::enter() { check_nesting(++m_depth, m_lex); }

std::string_view Parser::next_word() {
  m_lex.skip_space();
  if (!m_lex.at_word()) m_lex.expected("a name");
  return m_lex.read_word();
}

bool Parser::take_word(std::string_view w) { return m_lex.accept_word(w); }

// A field kind; X3D's words for the kinds are read as them, with one warning per word and file.
std::optional<FieldKind> Parser::read_kind(std::string_view word) {
  const std::optional<KindWord> k = field_kind_from_word(word);
  if (!k) return std::nullopt;
  unsigned bit = 1u << static_cast<unsigned>(k->kind);
  if (k->x3d && (m_x3d_kinds_warned & bit) == 0) {
    m_x3d_kinds_warned |= bit;
    warn(m_lex.token_line(),
         "X3D access type " + std::string(word) + " read as " + field_kind_name(k->kind));
  }
  return k->kind;
}

// The field type of a declaration; an X3D type is read with one warning per type and file.
FieldType Parser::read_field_type() {
  std::string_view name = next_word();
  const std::optional<FieldType> type = field_type_from_name(name);
  if (!type) m_lex.fail(LoadStatus::syntax_error, "unknown field type '" + std::string(name) + "'");
  const FieldType t = *type;
  if (is_x3d_type(t)) {
    uint64_t bit =
        uint64_t(1) << (static_cast<unsigned>(t) - static_cast<unsigned>(FieldType::SFDouble));
    if ((m_x3d_types_warned & bit) == 0) {
      m_x3d_types_warned |= bit;
      warn(m_lex.token_line(), "X3D field type " + std::string(name) + " read by its X3D grammar");
    }
  }
  return t;
}

void Parser::define(const std::string* name, NodeImpl* node, const NodeType* events) {
  m_scope->defs[name] = DefEntry{node, events};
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
    m_lex.skip_space();
    if (m_lex.at_end()) return;
    parse_statement(roots);
  }
}

void Parser::parse_statement(std::vector<Node*>& roots) {
  m_lex.skip_space();
  if (!m_lex.at_word()) {
    unsigned char c = m_lex.peek();
    if (c == '}' || c == ']')
      m_lex.fail_next(LoadStatus::syntax_error, std::string("unbalanced '") + char(c) + "'");
    m_lex.expected("a node, PROTO or ROUTE");
  }
  const std::string* word = m_loader.intern(m_lex.read_word());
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
  static constexpr std::string_view kWords[] = {"META", "PROFILE", "COMPONENT",
                                                "UNIT", "EXPORT",  "IMPORT"};
  if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) return false;
  return m_scope->find_proto(m_loader.intern(word)) == nullptr;
}

// Read by X3D's grammar and skipped: META "name" "content", PROFILE name, COMPONENT name:level,
// UNIT category name factor, EXPORT name [AS name], IMPORT inline.name [AS name]. An IMPORTed
// name is not defined by it.
void Parser::parse_x3d_statement(const std::string& keyword) {
  int line = m_lex.token_line();
  auto string = [&] {
    m_lex.skip_space();
    if (m_lex.peek() != '"') m_lex.expected("a string");
    m_lex.read_string();
  };
  auto level = [&] {
    m_lex.skip_space();
    if (!m_lex.at_number()) m_lex.expected("a component level");
    m_lex.read_int32();
  };
  if (keyword == "META") {
    string();
    string();
  } else if (keyword == "PROFILE") {
    next_word();
  } else if (keyword == "COMPONENT") {
    std::string name(next_word());
    if (name.find(':') == std::string::npos) {
      m_lex.skip_space();
      if (m_lex.peek() != ':') m_lex.expected("':'");
      if (next_word() == ":") level();
    } else if (name.back() == ':') {
      level();
    }
  } else if (keyword == "UNIT") {
    next_word();
    next_word();
    m_lex.skip_space();
    // The factor is skipped with the statement: "nan" or "inf" there as well.
    if (!m_lex.at_float()) m_lex.expected("a number");
    m_lex.read_double();
  } else {
    next_word();
    if (keyword == "IMPORT") {
      m_lex.expect('.', "expected '.'");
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
    const std::string* name = m_loader.intern(next_word());
    m_lex.skip_space();
    if (!m_lex.at_word()) m_lex.expected("a node type after the DEF name");
    const std::string* type = m_loader.intern(m_lex.read_word());
    return parse_node(type, name);
  }
  return parse_node(word, nullptr);
}

// The DEF a name stands for here. Inside a PROTO (its body or its default values) a name of the
// enclosing file, defined before, is found there too, with a warning: tools write that.
Parser::DefLookup Parser::find_def(const std::string* name) {
  if (const DefEntry* e = m_scope->defs.find(name)) return {e, false};
  for (const Scope* s = m_scope->parent; s != nullptr; s = s->parent)
    if (const DefEntry* e = s->defs.find(name)) return {e, true};
  return {};
}

NodeImpl* Parser::parse_use() {
  m_lex.skip_space();
  if (!m_lex.at_word()) m_lex.expected("a name after USE");
  const std::string* name = m_loader.intern(m_lex.read_word());
  const auto [entry, outer] = find_def(name);
  if (entry == nullptr)
    m_lex.fail(LoadStatus::syntax_error, "USE of undefined name '" + *name + "'");
  NodeImpl* n = entry->node;
  if (outer) {
    // Only a finished node without IS can be shared into a PROTO: anything else depends on
    // another PROTO's values.
    if (n != nullptr && (!n->constant || n->deferred() != nullptr) && !n->open) {
      warn(m_lex.token_line(),
           "USE of '" + *name +
               "' inside a PROTO names a node outside it that cannot be shared: skipped");
      return nullptr;
    }
    if (n != nullptr && !n->open)
      warn(m_lex.token_line(),
           "USE of '" + *name +
               "' inside a PROTO names a node defined outside that scope: resolved there");
  }
  if (n == nullptr) {
    warn(m_lex.token_line(), "USE of '" + *name + "', a node that was skipped");
    return nullptr;
  }
  // A Script may hold its own node or an enclosing one in a field: Script fields are not
  // scene-graph children, so no cycle arises. Anywhere else it would make a node its own ancestor.
  if (n->open && !(m_in_script_field && n->type->proto == nullptr)) {
    warn(m_lex.token_line(),
         "USE of '" + *name + "' inside its own definition would make a cycle: skipped");
    return nullptr;
  }
  if (m_proto != nullptr && !outer) n->shared = true;
  return n;
}

NodeImpl* Parser::parse_node(const std::string* type, const std::string* def) {
  int line = m_lex.token_line();
  enter();
  NodeImpl* n = nullptr;
  if (ProtoDef* p = m_scope->find_proto(type)) {
    if (p->defining) fail_self_instance(*type);
    n = parse_instance(p, def, line);
  } else if (type == kScript_) {
    n = parse_script(def, line);
  } else if (const NodeType* t = m_loader.standard_type(type)) {
    n = parse_standard_node(t, def, line);
  } else {
    skip_unknown_node(*type, def, line);
  }
  leave();
  return n;
}

NodeImpl* Parser::parse_standard_node(const NodeType* type, const std::string* def, int line) {
  NodeImpl* n = m_loader.new_node(type, m_file, line);
  if (def != nullptr) {
    n->def = def;
    define(def, n, type);
  }
  n->open = true;
  m_lex.expect('{', "expected '{'");
  parse_node_body(n);
  n->open = false;
  m_loader.finish_node(n, m_lex, m_depth, m_proto != nullptr);
  return n;
}

NodeImpl* Parser::parse_script(const std::string* def, int line) {
  const NodeType* base = m_loader.standard_type(m_loader.intern("Script"));
  NodeType* t = m_loader.new_type("Script");
  for (const FieldDecl& d : base->fields()) t->add(d);
  t->is_script = true;
  t->child_node = true;
  return parse_standard_node(t, def, line);
}

NodeImpl* Parser::parse_instance(ProtoDef* proto, const std::string* def, int line) {
  NodeImpl* record = m_loader.new_node(&proto->iface, m_file, line);
  if (def != nullptr) {
    record->def = def;
    define(def, record, &proto->iface);
  }
  record->open = true;
  m_lex.expect('{', "expected '{'");
  parse_node_body(record);
  record->open = false;
  m_loader.finish_node(record, m_lex, m_depth, true);
  if (m_proto != nullptr && !record->constant) {
    // Inside a PROTO body with IS values: instanced when the enclosing PROTO is.
    record->defer(proto);
    return record;
  }
  NodeImpl* n = m_loader.instantiate(proto, record, m_lex, m_depth);
  if (def != nullptr) define(def, n, &proto->iface);
  return n;
}

void Parser::parse_node_body(NodeImpl* node) {
  if (const uint32_t* hint = m_slot_hints.find(node->type)) node->slots.reserve(*hint);
  parse_node_fields(node);
  m_slot_hints[node->type] =
      static_cast<uint32_t>(node->slots.size());  // looked up again: nested nodes add types
}

void Parser::parse_node_fields(NodeImpl* node) {
  bool after_value = false;
  for (;;) {
    m_lex.skip_space();
    if (m_has_pending) {
      m_has_pending = false;
      std::string word = std::move(m_pending);
      parse_body_element(node, word);
      continue;
    }
    if (m_lex.accept('}')) return;
    if (m_lex.at_number() && after_value) {
      skip_extra_numbers();
      continue;
    }
    if (!m_lex.at_word()) m_lex.expected("a field name or '}'");
    parse_body_element(node, m_lex.read_word());
    after_value = true;
  }
}

// Exporters now and then write more numbers than a field takes ("field SFInt32 n 0 0 0"):
// they are dropped with a warning rather than failing the world.
void Parser::skip_extra_numbers() {
  warn(m_lex.line(), "extra numbers after a field value: skipped");
  do {
    m_lex.skip_number();
    m_lex.skip_space();
  } while (m_lex.at_number());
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
  bool saved = m_in_script_field;
  m_in_script_field = false;
  parse_value(d.type, node->set(idx));
  m_in_script_field = saved;
}

// A body element that is not a field of the node: a statement, a Script declaration, an
// exposedField's set_/_changed event, or an unknown field.
void Parser::parse_other_element(NodeImpl* node, std::string_view word) {
  const NodeType* t = node->type;
  if (parse_declaration(word)) return;
  if (const std::optional<FieldKind> kind = t->is_script ? read_kind(word) : std::nullopt) {
    // VRML97 has no exposedField in a Script (X3D has): read it, say so.
    if (*kind == FieldKind::exposedField)
      warn(m_lex.token_line(), "exposedField in a Script is not VRML97");
    return parse_script_declaration(node, *kind);
  }
  if (const FieldEvent exposed = exposed_field_of_event(t, word); exposed.field >= 0) {
    std::string event(word);
    if (take_word("IS")) return parse_event_is(event, exposed.kind, t->field(exposed.field).type);
    return event_value(node, event, exposed.kind, t->field(exposed.field).type);
  }
  warn(m_lex.token_line(),
       "unknown field '" + std::string(word) + "' in " + t->name() + ": skipped");
  skip_value();
}

void Parser::fail_event_value(const std::string& name, FieldKind kind) {
  m_lex.fail(LoadStatus::syntax_error,
             std::string(field_kind_name(kind)) + " '" + name + "' cannot take a value");
}

// A value after an event name: an error in a standard node; in a PROTO instance, which tools
// fill in as they would a field, the value is read and ignored with a warning.
void Parser::event_value(NodeImpl* node, const std::string& name, FieldKind kind, FieldType type) {
  if (node->type->proto == nullptr) fail_event_value(name, kind);
  warn(m_lex.token_line(), std::string(field_kind_name(kind)) + " '" + name + "' of " +
                               node->type->name() + " cannot take a value: ignored");
  Value ignored;
  parse_value(type, ignored);
}

void Parser::fail_self_instance(const std::string& type) {
  m_lex.fail(LoadStatus::syntax_error, "PROTO '" + type + "' instantiates itself");
}

void Parser::parse_script_declaration(NodeImpl* node, FieldKind kind) {
  FieldDecl d;
  d.kind = kind;
  d.type = read_field_type();
  d.name = std::string(next_word());
  int line = m_lex.token_line();
  d.initial = is_event(kind) ? Value{} : empty_value(d.type);
  NodeType* t = const_cast<NodeType*>(node->type);  // a Script's own type, made for it
  const Acceptance accepted = accept_declaration(*t, d);
  if (!accepted.warning.empty()) warn(line, accepted.warning);
  FieldType type = d.type;
  if (!accepted.keep) {
    if (take_word("IS")) return (void)next_word();
    if (is_event(kind)) return;
    Value ignored;
    return parse_value(type, ignored);
  }
  t->add(std::move(d));
  int idx = static_cast<int>(t->fields().size()) - 1;
  if (take_word("IS")) return parse_is(node, idx);
  if (is_event(kind)) return;
  bool saved = m_in_script_field;
  m_in_script_field = true;
  parse_value(type, node->set(idx));
  m_in_script_field = saved;
}

// Reads the interface name after IS and checks it against the body's field or event: -1, with a
// warning, when the interface has no such name or its type differs (the connection is ignored).
int Parser::parse_is_target(const std::string& inner_name, FieldKind inner_kind,
                            FieldType inner_type) {
  if (m_proto == nullptr) m_lex.fail(LoadStatus::syntax_error, "IS outside a PROTO body");
  std::string_view name = next_word();
  int ii = m_proto->iface.find(name);
  if (ii < 0) {
    warn(m_lex.token_line(), "'" + std::string(name) + "' is not declared in the interface of " +
                                 m_proto->iface.name() + ": IS ignored");
    return -1;
  }
  const FieldDecl& outer = m_proto->iface.field(ii);
  if (outer.type != inner_type) {
    warn(m_lex.token_line(), "IS type mismatch: " + inner_name + " is " +
                                 field_type_name(inner_type) + ", " + outer.name + " is " +
                                 field_type_name(outer.type) + ": IS ignored");
    return -1;
  }
  if (inner_kind != FieldKind::exposedField && inner_kind != outer.kind)
    warn(m_lex.token_line(), std::string("IS maps ") + field_kind_name(outer.kind) + " '" +
                                 outer.name + "' to " + field_kind_name(inner_kind) + " '" +
                                 inner_name + "'");
  return ii;
}

void Parser::parse_event_is(const std::string& event, FieldKind kind, FieldType type) {
  parse_is_target(event, kind, type);
}

void Parser::parse_is(NodeImpl* node, int field) {
  const FieldDecl& inner = node->type->field(field);
  int ii = parse_is_target(inner.name, inner.kind, inner.type);
  if (ii < 0) return;
  const FieldDecl& outer = m_proto->iface.field(ii);
  if (!is_event(outer.kind) && !is_event(inner.kind)) {
    node->set(field) = IsRef{static_cast<uint32_t>(ii)};
    node->constant = false;
  }
}

Parser::ProtoHead Parser::parse_proto_head(const char* what, bool external) {
  m_lex.skip_space();
  if (!m_lex.at_word()) m_lex.expected(what);
  ProtoHead head;
  head.name = m_loader.intern(m_lex.read_word());
  head.line = m_lex.token_line();
  ProtoDef* p = head.proto = m_loader.new_proto(*head.name);
  p->file = m_file;
  p->iface.proto = p;
  p->external = external;
  m_lex.expect('[', "expected '['");
  parse_interface(p, external);
  return head;
}

void Parser::declare_proto(const ProtoHead& head) {
  m_scope->protos[head.name] = head.proto;
  if (m_scope->first_proto == nullptr) m_scope->first_proto = head.proto;
}

void Parser::parse_proto() {
  const ProtoHead head = parse_proto_head("a PROTO name", false);
  m_lex.expect('{', "expected '{'");
  declare_proto(head);
  head.proto->defining = true;
  parse_proto_body(head.proto, head.line);
  head.proto->defining = false;
}

void Parser::parse_externproto() {
  const ProtoHead head = parse_proto_head("an EXTERNPROTO name", true);
  std::vector<std::string> urls;
  m_values.read_strings(urls);
  declare_proto(head);
  ProtoDef* p = head.proto;
  m_loader.resolve_externproto(p, urls, m_base_dir, head.line, m_lex, m_depth);
  if (p->target == nullptr)
    warn(head.line, "EXTERNPROTO '" + *head.name + "' not found: its instances stay empty");
}

void Parser::parse_interface(ProtoDef* proto, bool external) {
  // The DEFs of the default values read so far, looked in (with a warning) after a default's
  // own: one scope for all of them, so that a USE of an enclosing name passes two scopes, not
  // one per default before it.
  Scope* earlier_defaults = nullptr;
  for (;;) {
    if (m_lex.accept(']')) return;
    m_lex.skip_space();
    if (!m_lex.at_word()) m_lex.expected("field, exposedField, eventIn, eventOut or ']'");
    FieldDecl d;
    const std::optional<FieldKind> kind = read_kind(m_lex.read_word());
    if (!kind)
      m_lex.fail(LoadStatus::syntax_error, "expected field, exposedField, eventIn or eventOut");
    d.kind = *kind;
    d.type = read_field_type();
    d.name = std::string(next_word());
    const Acceptance accepted = accept_declaration(proto->iface, d);
    if (!accepted.warning.empty()) warn(m_lex.token_line(), accepted.warning);
    d.initial = is_event(d.kind) ? Value{} : empty_value(d.type);
    if (!external && !is_event(d.kind)) {
      // A default value is its own DEF scope; IS has no meaning there. Beyond it, the values
      // before it and then the enclosing file are looked in (with a warning).
      Scope* saved_scope = m_scope;
      ProtoDef* saved_proto = m_proto;
      if (earlier_defaults == nullptr) earlier_defaults = m_loader.new_scope(saved_scope);
      m_scope = m_loader.new_scope(earlier_defaults);
      m_proto = nullptr;
      parse_value(d.type, d.initial);
      m_scope->defs.for_each(
          [&](const std::string* name, const DefEntry& e) { earlier_defaults->defs[name] = e; });
      m_scope = saved_scope;
      m_proto = saved_proto;
    }
    if (accepted.keep) proto->iface.add(std::move(d));
  }
}

void Parser::parse_proto_body(ProtoDef* proto, int line) {
  Scope* saved_scope = m_scope;
  ProtoDef* saved_proto = m_proto;
  m_scope = m_loader.new_scope(saved_scope);
  m_proto = proto;
  enter();
  bool saw_node = false;
  for (;;) {
    if (m_lex.accept('}')) break;
    m_lex.skip_space();
    if (!m_lex.at_word()) m_lex.expected("a node, PROTO, ROUTE or '}'");
    const std::string* word = m_loader.intern(m_lex.read_word());
    if (!parse_declaration(*word)) {
      saw_node = true;
      if (NodeImpl* n = parse_node_statement(word)) proto->body.push_back(n);
    }
  }
  if (!saw_node)
    warn(line,
         "PROTO '" + proto->iface.name() + "' has no node in its body: its instances are empty");
  leave();
  m_scope = saved_scope;
  m_proto = saved_proto;
}

void Parser::parse_route() {
  const NodeType* types[2];
  const FieldDecl* ends[2];
  int line = m_lex.token_line();
  for (int side = 0; side < 2; ++side) {
    if (side == 1 && !take_word("TO")) m_lex.expected("TO");
    const std::string* name = m_loader.intern(next_word());
    const auto [entry, outer] = find_def(name);
    // A route changes nothing a reader of the scene sees; editors leave routes to nodes they
    // deleted, and browsers still open such worlds.
    if (entry == nullptr)
      warn(line, "ROUTE ignored: it names an undefined node '" + *name + "'");
    else if (outer)
      warn(line, "ROUTE inside a PROTO names '" + *name + "', a node outside it");
    types[side] = entry != nullptr && entry->node != nullptr ? entry->events : nullptr;
    m_lex.expect('.', "expected '.'");
    std::string_view event = next_word();
    ends[side] = nullptr;
    if (types[side] == nullptr) continue;  // a skipped node: nothing to check against
    const RouteEnd end = route_end(types[side], event, side == 0);
    ends[side] = end.decl;
    if (ends[side] != nullptr) continue;
    std::string what = side == 0 ? "eventOut '" : "eventIn '";
    warn(line, "ROUTE ignored: " + types[side]->name() + " has no " + what + std::string(event) +
                   "'" + (end.wrong_kind ? " (it is a field without events)" : ""));
  }
  if (ends[0] != nullptr && ends[1] != nullptr && ends[0]->type != ends[1]->type)
    warn(line, std::string("ROUTE ignored: it connects ") + field_type_name(ends[0]->type) +
                   " to " + field_type_name(ends[1]->type));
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
  m_loader.charge_value(out);
}

// Every type but SFNode and MFNode: no nodes inside, so no recursion from here.
void Parser::parse_plain_value(FieldType type, Value& out) {
  m_lex.begin_value();
  m_values.read(type, out);
  if (uint32_t n = m_lex.value_nonnumbers())
    warn(m_lex.first_nonnumber_line(),
         "'" + m_lex.first_nonnumber() + "' is not a number: read as 0" +
             (n > 1 ? " (" + std::to_string(n) + " in this value)" : std::string()));
}

void Parser::parse_sf_node(Value& out) {
  m_lex.skip_space();
  if (!m_lex.at_word()) m_lex.expected("a node or NULL");
  const std::string* word = m_loader.intern(m_lex.read_word());
  NodeList v;
  if (word != kNull_) {
    if (NodeImpl* n = parse_node_statement(word)) v.push_back(n);
  }
  out = std::move(v);
}

void Parser::parse_mf_node(Value& out) {
  NodeList v;
  bool list = m_lex.accept('[');
  for (;;) {
    if (list && m_lex.accept(']')) break;
    m_lex.skip_space();
    if (!m_lex.at_word()) m_lex.expected(list ? "a node or ']'" : "a node or '['");
    const std::string* word = m_loader.intern(m_lex.read_word());
    if (word == kNull_) fail_null_in_list();
    if (NodeImpl* n = parse_node_statement(word)) v.push_back(n);
    if (!list) break;
  }
  out = std::move(v);
}

void Parser::fail_null_in_list() {
  m_lex.fail(LoadStatus::syntax_error, "NULL is not a node of an MFNode list");
}

// ---- unknown vocabulary ----

void Parser::skip_unknown_node(std::string_view type, const std::string* def, int line) {
  warn(line, "unknown node type '" + std::string(type) + "': skipped");
  if (def != nullptr) define(def, nullptr, nullptr);
  m_lex.expect('{', "expected '{'");
  for (;;) {
    m_lex.skip_space();
    std::string word;
    if (m_has_pending) {
      m_has_pending = false;
      word = std::move(m_pending);
    } else {
      if (m_lex.accept('}')) return;
      if (!m_lex.at_word()) m_lex.expected("a field name or '}'");
      word = std::string(m_lex.read_word());
    }
    if (parse_declaration(word)) {
      continue;
    } else if (const std::optional<FieldKind> kind = read_kind(word)) {
      // An interface declaration of a Script-like node: type, name, then a value or IS.
      next_word();
      next_word();
      if (take_word("IS"))
        next_word();
      else if (!is_event(*kind))
        skip_value();
    } else {
      skip_value();
    }
  }
}

void Parser::skip_value() {
  if (m_lex.accept('[')) {
    enter();
    for (;;) {
      if (m_lex.accept(']')) break;
      m_lex.skip_space();
      if (m_lex.at_end()) m_lex.expected("']'");
      skip_item(true);
    }
    leave();
    return;
  }
  skip_item(false);
}

void Parser::skip_item(bool in_list) {
  m_lex.skip_space();
  if (m_lex.at_number() || (in_list && m_lex.at_nonnumber())) {
    do {
      m_lex.skip_number();
      m_lex.skip_space();
    } while (!in_list && m_lex.at_number());
    return;
  }
  if (m_lex.peek() == '"') {
    m_lex.read_string();
    return;
  }
  if (!m_lex.at_word()) {
    if (!in_list && m_lex.peek() == '}') return;  // a field without a value
    m_lex.expected("a value");
  }
  std::string word(m_lex.read_word());
  if (word == "TRUE" || word == "FALSE" || word == "NULL") return;
  if (word == "IS") {
    next_word();
    return;
  }
  if (word == "DEF" || word == "USE") {
    parse_node_statement(m_loader.intern(word));
    return;
  }
  m_lex.skip_space();
  if (m_lex.peek() == '{') {
    parse_node(m_loader.intern(word), nullptr);
    return;
  }
  if (in_list) m_lex.expected("'{'");
  // Not a value: the next field name, handed back to the body being read.
  m_pending = std::move(word);
  m_has_pending = true;
}

}  // namespace vrml97::detail
