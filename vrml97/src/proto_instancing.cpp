// PROTO instancing: the node an instance shows is a copy of the PROTO's first body node, with
// the instance's values (or the interface defaults) where the body says IS. Body nodes with no
// IS below them are shared by every instance.
#include <unordered_map>
#include <vector>

#include "loader.h"

namespace vrml97::detail {

void Loader::charge(uint64_t bytes, Lexer& lex) {
  g_.instanced += bytes;
  if (!instancing_within_bounds(g_.instanced, total_bytes_read()))
    lex.fail(LoadStatus::limit_exceeded, "PROTO instances grow far beyond the size of the file");
}

struct Loader::CloneState {
  std::vector<const Value*> env;  // per interface field: the instance's value or the default
  std::unordered_map<const NodeImpl*, NodeImpl*> copies;  // body nodes USEd inside the body
};

NodeImpl* Loader::instantiate(const ProtoDef* proto, NodeImpl* record, Lexer& lex, int depth) {
  check_nesting(depth, lex);
  std::vector<FieldSlot> mapped;
  std::span<const FieldSlot> given = record->slots;
  if (proto->external) {
    // Unresolved, or its PROTO's body held only skipped nodes: an empty node of the EXTERNPROTO's
    // type.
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
    charge(copied_value_bytes(v), lex);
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
  charge(copied_value_bytes(from), lex);
  to = from;
  charge_value(to);
}

}  // namespace vrml97::detail
