// The public Node: read-only views of a NodeImpl.
#include <variant>

#include "model.h"

namespace vrml97 {
namespace {

using detail::FieldDecl;
using detail::NodeImpl;
using detail::PodArray;
using detail::Value;
using detail::Vec4;

// Answers the public Node's queries by casting to NodeImpl, finding the field's number by name in
// the node's type, and reading the value given or else the declared default. An unknown name, an
// event or a field stored as another type is no error: the value getters answer false, zero or an
// empty span. Spans and string references point at stored data, without a copy.
const NodeImpl& impl(const Node* n) { return *static_cast<const NodeImpl*>(n); }

// The value of a field and its declaration; null value for a name the node lacks or an event.
const Value* lookup(const Node* node, std::string_view name, const FieldDecl*& decl) {
  const NodeImpl& n = impl(node);
  int i = n.type->find(name);
  // `decl` stays unset on this path, so callers test the returned value before they read it.
  if (i < 0) return nullptr;
  decl = &n.type->field(i);
  const Value& v = n.value(i);
  // Events hold monostate and so read as having no value; an empty node list is a value and
  // passes.
  return std::holds_alternative<std::monostate>(v) ? nullptr : &v;
}

template <class T>
const T* lookup_as(const Node* node, std::string_view name) {
  const FieldDecl* decl;
  const Value* v = lookup(node, name, decl);
  // get_if gives null for any other alternative: getFloat on an SFInt32 field answers 0 instead of
  // converting, as does a field still holding an IsRef.
  return v ? std::get_if<T>(v) : nullptr;
}

// The numbers of a field that holds one of T or an array of them.
template <class T>
std::span<const T> one_or_many(const Value& v) {
  // A lone value is seen as an array of length one, in place inside the variant.
  if (const T* one = std::get_if<T>(&v)) return {one, 1};
  if (const auto* many = std::get_if<PodArray<T>>(&v)) return many->view();
  return {};
}

}  // namespace

const std::string& Node::typeName() const { return impl(this).type->name(); }
const std::string& Node::defName() const { return *impl(this).def; }
const std::string& Node::sourceFile() const { return *impl(this).file; }
int Node::sourceLine() const { return impl(this).line; }
std::span<Node* const> Node::children() const { return impl(this).kids(); }
uint32_t Node::referenceCount() const { return impl(this).references; }

Node* Node::firstChildOfType(std::string_view typeName) const {
  for (Node* c : impl(this).kids())
    if (impl(c).type->name() == typeName) return c;
  return nullptr;
}

bool Node::hasField(std::string_view field) const { return impl(this).type->find(field) >= 0; }

bool Node::isFieldGiven(std::string_view field) const {
  int i = impl(this).type->find(field);
  // Looks only at the node's own slots: a field left to its default is not given, though the
  // getters return a value for it.
  return i >= 0 && impl(this).find(i) != nullptr;
}

std::optional<FieldType> Node::fieldType(std::string_view field) const {
  int i = impl(this).type->find(field);
  if (i < 0) return std::nullopt;
  return impl(this).type->field(i).type;
}

bool Node::getBool(std::string_view field) const {
  const bool* v = lookup_as<bool>(this, field);
  return v ? *v : false;
}

int32_t Node::getInt32(std::string_view field) const {
  const int32_t* v = lookup_as<int32_t>(this, field);
  return v ? *v : 0;
}

float Node::getFloat(std::string_view field) const {
  const float* v = lookup_as<float>(this, field);
  return v ? *v : 0.0f;
}

double Node::getTime(std::string_view field) const {
  const double* v = lookup_as<double>(this, field);
  return v ? *v : 0.0;
}

std::span<const float> Node::getFloats(std::string_view field) const {
  const FieldDecl* decl;
  const Value* v = lookup(this, field, decl);
  if (v == nullptr) return {};
  // A Vec4 has four floats whatever the field type, so the span is cut to the type's own count: 2
  // for SFVec2f, 3 for SFColor.
  if (const Vec4* f = std::get_if<Vec4>(v))
    return {f->v, static_cast<size_t>(detail::float_arity(decl->type))};
  return one_or_many<float>(*v);
}

std::span<const int32_t> Node::getInt32s(std::string_view field) const {
  const FieldDecl* decl;
  const Value* v = lookup(this, field, decl);
  return v ? one_or_many<int32_t>(*v) : std::span<const int32_t>();
}

std::span<const double> Node::getTimes(std::string_view field) const {
  const FieldDecl* decl;
  const Value* v = lookup(this, field, decl);
  return v ? one_or_many<double>(*v) : std::span<const double>();
}

std::span<const std::string> Node::getStrings(std::string_view field) const {
  const auto* v = lookup_as<std::vector<std::string>>(this, field);
  return v ? std::span<const std::string>(*v) : std::span<const std::string>();
}

std::span<Node* const> Node::getNodes(std::string_view field) const {
  const auto* v = lookup_as<detail::NodeList>(this, field);
  // A single node lies inside the NodeList itself, so the span holds only while that list is
  // neither moved nor changed.
  return v ? std::span<Node* const>(v->data(), v->size()) : std::span<Node* const>();
}

}  // namespace vrml97
