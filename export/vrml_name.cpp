// CreateVRMLName: a host name made into a legal VRML97 name.
#include <string>

#include "CPelVRMLLoader.h"

namespace {

bool is_vrml_keyword(const std::string& name) {
  static const char* const keywords[] = {"DEF",     "EXTERNPROTO", "FALSE",        "IS",   "NULL",
                                         "PROTO",   "ROUTE",       "TO",           "TRUE", "USE",
                                         "eventIn", "eventOut",    "exposedField", "field"};
  for (const char* keyword : keywords)
    if (name == keyword) return true;
  return false;
}

// Bytes that cannot stand in a VRML97 name (ISO/IEC 14772-1): controls and space,
// quotes, the number sign (it starts a comment), signs, backslash, braces, brackets, the
// full stop, separators, grave accent and DEL.
bool is_forbidden_in_name(unsigned char byte) {
  if (byte <= 0x20 || byte == 0x7F) return true;
  switch (byte) {
    case 0x22:
    case 0x23:
    case 0x27:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x3A:
    case 0x3B:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x60:
    case 0x7B:
    case 0x7D: return true;
    default: return false;
  }
}

}  // namespace

void CPelVRMLLoader::CreateVRMLName(std::string& name) const {
  if (name.empty()) {
    name = "no_name";
    return;
  }
  if (is_vrml_keyword(name)) {
    name = '_' + name;
    return;
  }
  // A byte-order mark where a name starts reads as white space, which would leave the rest
  // to stand as a name of its own.
  if (name.compare(0, 3, "\xEF\xBB\xBF") == 0) name.replace(0, 3, "___");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) continue;  // the host's 8-bit encoding passes unchanged
    const bool leading_digit = i == 0 && byte >= '0' && byte <= '9';
    if (leading_digit || is_forbidden_in_name(byte)) name[i] = '_';
  }
}
