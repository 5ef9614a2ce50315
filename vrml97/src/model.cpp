#include "model.h"

#include <iterator>

#include "memory_account.h"

namespace vrml97::detail {

bool NodeType::add(FieldDecl decl) {
  if (index_.count(decl.name) != 0) return false;
  // The declaration, its index entry and its name (Script and PROTO interfaces of a load).
  take_memory(sizeof(FieldDecl) + 64 + 2 * string_heap_bytes(decl.name));
  index_.emplace(decl.name, static_cast<int>(fields_.size()));
  fields_.push_back(std::move(decl));
  return true;
}

namespace {
struct TypeInfo {
  FieldType type;
  const char* name;
  int arity;  // floats per value; 0 for non-float types
  bool multi;
  FieldType single;
  int doubles = 0;  // doubles per value of the X3D double types (and SFTime, MFTime: 1)
};
constexpr TypeInfo kTypes[] = {
    {FieldType::SFBool, "SFBool", 0, false, FieldType::SFBool},
    {FieldType::SFColor, "SFColor", 3, false, FieldType::SFColor},
    {FieldType::SFFloat, "SFFloat", 1, false, FieldType::SFFloat},
    {FieldType::SFImage, "SFImage", 0, false, FieldType::SFImage},
    {FieldType::SFInt32, "SFInt32", 0, false, FieldType::SFInt32},
    {FieldType::SFNode, "SFNode", 0, false, FieldType::SFNode},
    {FieldType::SFRotation, "SFRotation", 4, false, FieldType::SFRotation},
    {FieldType::SFString, "SFString", 0, false, FieldType::SFString},
    {FieldType::SFTime, "SFTime", 0, false, FieldType::SFTime, 1},
    {FieldType::SFVec2f, "SFVec2f", 2, false, FieldType::SFVec2f},
    {FieldType::SFVec3f, "SFVec3f", 3, false, FieldType::SFVec3f},
    {FieldType::MFColor, "MFColor", 3, true, FieldType::SFColor},
    {FieldType::MFFloat, "MFFloat", 1, true, FieldType::SFFloat},
    {FieldType::MFInt32, "MFInt32", 0, true, FieldType::SFInt32},
    {FieldType::MFNode, "MFNode", 0, true, FieldType::SFNode},
    {FieldType::MFRotation, "MFRotation", 4, true, FieldType::SFRotation},
    {FieldType::MFString, "MFString", 0, true, FieldType::SFString},
    {FieldType::MFTime, "MFTime", 0, true, FieldType::SFTime, 1},
    {FieldType::MFVec2f, "MFVec2f", 2, true, FieldType::SFVec2f},
    {FieldType::MFVec3f, "MFVec3f", 3, true, FieldType::SFVec3f},
    // X3D
    {FieldType::SFDouble, "SFDouble", 0, false, FieldType::SFDouble, 1},
    {FieldType::MFDouble, "MFDouble", 0, true, FieldType::SFDouble, 1},
    {FieldType::SFVec2d, "SFVec2d", 0, false, FieldType::SFVec2d, 2},
    {FieldType::MFVec2d, "MFVec2d", 0, true, FieldType::SFVec2d, 2},
    {FieldType::SFVec3d, "SFVec3d", 0, false, FieldType::SFVec3d, 3},
    {FieldType::MFVec3d, "MFVec3d", 0, true, FieldType::SFVec3d, 3},
    {FieldType::SFVec4f, "SFVec4f", 4, false, FieldType::SFVec4f},
    {FieldType::MFVec4f, "MFVec4f", 4, true, FieldType::SFVec4f},
    {FieldType::SFVec4d, "SFVec4d", 0, false, FieldType::SFVec4d, 4},
    {FieldType::MFVec4d, "MFVec4d", 0, true, FieldType::SFVec4d, 4},
    {FieldType::SFColorRGBA, "SFColorRGBA", 4, false, FieldType::SFColorRGBA},
    {FieldType::MFColorRGBA, "MFColorRGBA", 4, true, FieldType::SFColorRGBA},
    {FieldType::SFMatrix3f, "SFMatrix3f", 9, false, FieldType::SFMatrix3f},
    {FieldType::MFMatrix3f, "MFMatrix3f", 9, true, FieldType::SFMatrix3f},
    {FieldType::SFMatrix4f, "SFMatrix4f", 16, false, FieldType::SFMatrix4f},
    {FieldType::MFMatrix4f, "MFMatrix4f", 16, true, FieldType::SFMatrix4f},
    {FieldType::SFMatrix3d, "SFMatrix3d", 0, false, FieldType::SFMatrix3d, 9},
    {FieldType::MFMatrix3d, "MFMatrix3d", 0, true, FieldType::SFMatrix3d, 9},
    {FieldType::SFMatrix4d, "SFMatrix4d", 0, false, FieldType::SFMatrix4d, 16},
    {FieldType::MFMatrix4d, "MFMatrix4d", 0, true, FieldType::SFMatrix4d, 16},
    {FieldType::MFBool, "MFBool", 0, true, FieldType::SFBool},
    {FieldType::MFImage, "MFImage", 0, true, FieldType::SFImage},
};
constexpr bool in_enum_order() {
  for (size_t i = 0; i < std::size(kTypes); ++i)
    if (static_cast<size_t>(kTypes[i].type) != i) return false;
  return true;
}
static_assert(in_enum_order(), "info() indexes kTypes by the enum value");
const TypeInfo& info(FieldType t) { return kTypes[static_cast<int>(t)]; }
}  // namespace

int float_arity(FieldType t) { return info(t).arity; }
bool is_multi(FieldType t) { return info(t).multi; }
FieldType single_of(FieldType t) { return info(t).single; }
const char* field_type_name(FieldType t) { return info(t).name; }
int double_arity(FieldType t) { return info(t).doubles; }
bool is_x3d_type(FieldType t) { return t >= FieldType::SFDouble; }

bool field_type_from_name(std::string_view name, FieldType& t) {
  for (const TypeInfo& i : kTypes) {
    if (name == i.name) {
      t = i.type;
      return true;
    }
  }
  return false;
}

const char* field_kind_name(FieldKind k) {
  switch (k) {
    case FieldKind::field: return "field";
    case FieldKind::exposedField: return "exposedField";
    case FieldKind::eventIn: return "eventIn";
    case FieldKind::eventOut: return "eventOut";
  }
  return "";
}

}  // namespace vrml97::detail
