/*
 * Adds fields to a node type under unique names, and answers questions about field types and field
 * kinds from constant tables. The type queries share one table indexed directly by the enum value,
 * whose row order is checked at compile time; lookups by name scan it instead. Kind words are
 * matched against a second table, where the position of a row also carries meaning.
 */
#include "model.h"

#include <iterator>
#include <utility>

#include "memory_account.h"

namespace vrml97::detail {

bool NodeType::add(FieldDecl decl) {
  // A duplicate name is refused before anything is charged or stored, so the first declaration
  // stands.
  if (m_index.count(decl.name) != 0) return false;
  // The declaration, its index entry and its name (Script and PROTO interfaces of a load).
  take_memory(sizeof(FieldDecl) + 64 + 2 * string_heap_bytes(decl.name));
  // The index entry holds the position the declaration is about to take, so it is made before the
  // push. It also has to read decl.name before the move empties it.
  m_index.emplace(decl.name, static_cast<int>(m_fields.size()));
  m_fields.push_back(std::move(decl));
  return true;
}

namespace {
// One row per field type. A single value and its multi form have the same arity, as SFVec3f and
// MFVec3f both have 3; `multi` tells them apart. Types made of neither floats nor doubles, such as
// SFInt32 or SFString, have 0 in both counts.
struct TypeInfo {
  FieldType type;
  const char* name;
  int arity;  // floats per value; 0 for non-float types
  bool multi;
  int doubles = 0;  // doubles per value of the X3D double types (and SFTime, MFTime: 1)
};
// clang-format off
constexpr TypeInfo kTypes[] = {
    {FieldType::SFBool, "SFBool", 0, false},
    {FieldType::SFColor, "SFColor", 3, false},
    {FieldType::SFFloat, "SFFloat", 1, false},
    {FieldType::SFImage, "SFImage", 0, false},
    {FieldType::SFInt32, "SFInt32", 0, false},
    {FieldType::SFNode, "SFNode", 0, false},
    {FieldType::SFRotation, "SFRotation", 4, false},
    {FieldType::SFString, "SFString", 0, false},
    {FieldType::SFTime, "SFTime", 0, false, 1},
    {FieldType::SFVec2f, "SFVec2f", 2, false},
    {FieldType::SFVec3f, "SFVec3f", 3, false},
    {FieldType::MFColor, "MFColor", 3, true},
    {FieldType::MFFloat, "MFFloat", 1, true},
    {FieldType::MFInt32, "MFInt32", 0, true},
    {FieldType::MFNode, "MFNode", 0, true},
    {FieldType::MFRotation, "MFRotation", 4, true},
    {FieldType::MFString, "MFString", 0, true},
    {FieldType::MFTime, "MFTime", 0, true, 1},
    {FieldType::MFVec2f, "MFVec2f", 2, true},
    {FieldType::MFVec3f, "MFVec3f", 3, true},
    // X3D
    {FieldType::SFDouble, "SFDouble", 0, false, 1},
    {FieldType::MFDouble, "MFDouble", 0, true, 1},
    {FieldType::SFVec2d, "SFVec2d", 0, false, 2},
    {FieldType::MFVec2d, "MFVec2d", 0, true, 2},
    {FieldType::SFVec3d, "SFVec3d", 0, false, 3},
    {FieldType::MFVec3d, "MFVec3d", 0, true, 3},
    {FieldType::SFVec4f, "SFVec4f", 4, false},
    {FieldType::MFVec4f, "MFVec4f", 4, true},
    {FieldType::SFVec4d, "SFVec4d", 0, false, 4},
    {FieldType::MFVec4d, "MFVec4d", 0, true, 4},
    {FieldType::SFColorRGBA, "SFColorRGBA", 4, false},
    {FieldType::MFColorRGBA, "MFColorRGBA", 4, true},
    {FieldType::SFMatrix3f, "SFMatrix3f", 9, false},
    {FieldType::MFMatrix3f, "MFMatrix3f", 9, true},
    {FieldType::SFMatrix4f, "SFMatrix4f", 16, false},
    {FieldType::MFMatrix4f, "MFMatrix4f", 16, true},
    {FieldType::SFMatrix3d, "SFMatrix3d", 0, false, 9},
    {FieldType::MFMatrix3d, "MFMatrix3d", 0, true, 9},
    {FieldType::SFMatrix4d, "SFMatrix4d", 0, false, 16},
    {FieldType::MFMatrix4d, "MFMatrix4d", 0, true, 16},
    {FieldType::MFBool, "MFBool", 0, true},
    {FieldType::MFImage, "MFImage", 0, true},
};
// clang-format on
constexpr bool in_enum_order() {
  // Each row must sit at the index equal to its enum value; a row inserted or moved without the
  // same change to the enum stops the build.
  for (size_t i = 0; i < std::size(kTypes); ++i)
    if (static_cast<size_t>(kTypes[i].type) != i) return false;
  return true;
}
static_assert(in_enum_order(), "info() indexes kTypes by the enum value");
const TypeInfo& info(FieldType t) { return kTypes[static_cast<int>(t)]; }
}  // namespace

int float_arity(FieldType t) { return info(t).arity; }
bool is_multi(FieldType t) { return info(t).multi; }
const char* field_type_name(FieldType t) { return info(t).name; }
int double_arity(FieldType t) { return info(t).doubles; }
// Relies on the enum's order: SFDouble is the first X3D type and the others follow it. A nonzero
// double_arity is no substitute for this test, since SFTime has 1 and comes before SFDouble.
bool is_x3d_type(FieldType t) { return t >= FieldType::SFDouble; }

std::optional<FieldType> field_type_from_name(std::string_view name) {
  // The match is exact and case-sensitive.
  for (const TypeInfo& i : kTypes)
    if (name == i.name) return i.type;
  return std::nullopt;
}

// The second part of the result is true for the last four words of the table, the X3D spellings,
// so rows must not be reordered across that boundary. "inputOutput" is at index 5 and gives
// exposedField with true; "exposedField" is at index 1 and gives the same kind with false.
std::optional<KindWord> field_kind_from_word(std::string_view word) {
  // clang-format off
  static constexpr std::pair<std::string_view, FieldKind> kKinds[] = {
      {"field", FieldKind::field},           {"exposedField", FieldKind::exposedField},
      {"eventIn", FieldKind::eventIn},       {"eventOut", FieldKind::eventOut},
      {"initializeOnly", FieldKind::field},  {"inputOutput", FieldKind::exposedField},
      {"inputOnly", FieldKind::eventIn},     {"outputOnly", FieldKind::eventOut},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(kKinds); ++i)
    if (word == kKinds[i].first) return KindWord{kKinds[i].second, i >= 4};
  return std::nullopt;
}

// Gives the VRML97 word whichever spelling was read: a field declared "inputOnly" is named
// "eventIn" here.
const char* field_kind_name(FieldKind k) {
  switch (k) {
    case FieldKind::field: return "field";
    case FieldKind::exposedField: return "exposedField";
    case FieldKind::eventIn: return "eventIn";
    case FieldKind::eventOut: return "eventOut";
  }
  // Reached only by a value outside the cases above; callers still get a valid, empty string.
  return "";
}

}  // namespace vrml97::detail
