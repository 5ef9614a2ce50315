// The reader of plain field values (every type but SFNode and MFNode, which hold nodes and are
// the parser's), as the text of a world writes them (ISO/IEC 14772-1 clause 5). It serves the
// parser and the standard node table's defaults alike.
#pragma once

#include <string>
#include <vector>

#include "lexer.h"
#include "model.h"

namespace vrml97::detail {

class ValueReader {
 public:
  explicit ValueReader(Lexer& lex) : m_lex(lex) {}

  // One value of `type` (not SFNode or MFNode) from the next token on; a syntax error when the
  // text holds none.
  void read(FieldType type, Value& out);
  // TRUE or FALSE (X3D's true and false with a warning).
  bool read_bool();
  // An MFString value: one string, or a bracketed list.
  void read_strings(std::vector<std::string>& out);

 private:
  // The X3D types, by X3D's grammar.
  [[gnu::noinline]] void read_x3d(FieldType type, Value& out);
  void read_vec(int arity, Vec4& out);
  void read_floats(int arity, bool multi, PodArray<float>& out);

  Lexer& m_lex;
};

}  // namespace vrml97::detail
