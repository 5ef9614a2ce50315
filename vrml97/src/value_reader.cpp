// Field values of every type but SFNode and MFNode, read from a lexer: the one reader of
// values, for the fields of a world and for the defaults of the standard node table.
#include "value_reader.h"

namespace vrml97::detail {

// Space is skipped once here, so the cases start at a token. Lists are built in a local array and
// moved into out last, so a failure partway leaves out as it was.
void ValueReader::read(FieldType type, Value& out) {
  m_lex.skip_space();
  switch (type) {
    case FieldType::SFBool: out = read_bool(); return;
    case FieldType::SFInt32:
      if (!m_lex.at_number()) m_lex.expected("an integer");
      out = m_lex.read_int32();
      return;
    case FieldType::SFFloat:
      if (!m_lex.at_float()) m_lex.expected("a number");
      out = m_lex.read_float();
      return;
    case FieldType::SFTime:
      if (!m_lex.at_float()) m_lex.expected("a number");
      out = m_lex.read_double();
      return;
    case FieldType::SFColor:
    case FieldType::SFVec2f:
    case FieldType::SFVec3f:
    case FieldType::SFRotation: {
      Vec4 v;
      // Only the first float_arity(type) components are written: SFVec2f sets v[0] and v[1] and
      // leaves the other two as Vec4 starts them.
      read_vec(float_arity(type), v);
      out = v;
      return;
    }
    case FieldType::SFString: {
      if (m_lex.peek() != '"') m_lex.expected("a string");
      out = std::vector<std::string>{m_lex.read_string()};
      return;
    }
    case FieldType::SFImage: {
      // Width, height, components, then the pixels: every integer that follows.
      PodArray<int32_t> a;
      if (!m_lex.at_number()) m_lex.expected("an integer");
      // The first token that is not a number ends the image; the count is not worked out from
      // width and height. Space is skipped before each test so that it sees the next token.
      do {
        a.push_back(m_lex.read_int32());
        m_lex.skip_space();
      } while (m_lex.at_number());
      a.shrink_to_fit();
      out = std::move(a);
      return;
    }
    case FieldType::SFNode:
    case FieldType::MFNode: return;  // not plain values: the parser reads nodes
    case FieldType::MFString: {
      std::vector<std::string> v;
      read_strings(v);
      out = std::move(v);
      return;
    }
    case FieldType::MFInt32: {
      PodArray<int32_t> a;
      if (m_lex.accept('[')) {
        m_lex.read_int32s_to_bracket(a);
      } else {
        if (!m_lex.at_number()) m_lex.expected("an integer or '['");
        a.push_back(m_lex.read_int32());
      }
      a.shrink_to_fit();
      out = std::move(a);
      return;
    }
    case FieldType::MFTime: {
      PodArray<double> a;
      if (m_lex.accept('[')) {
        // The closing bracket is tested before a number is asked for, so [] gives an empty array.
        for (;;) {
          if (m_lex.accept(']')) break;
          m_lex.skip_space();
          if (!m_lex.at_float()) m_lex.expected("a number or ']'");
          a.push_back(m_lex.read_double());
        }
      } else {
        if (!m_lex.at_float()) m_lex.expected("a number or '['");
        a.push_back(m_lex.read_double());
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
      read_floats(float_arity(type), true, a);
      out = std::move(a);
      return;
    }
    // read_x3d may call back with SFImage, which has its own case above, so the two go no deeper
    // than that.
    default: return read_x3d(type, out);
  }
}

// Values of the X3D field types, by X3D's grammar: numbers in groups of the type's arity,
// TRUE/FALSE for MFBool, images (width, height, components, pixels) for MFImage; a multiple value
// in brackets or one value without.
void ValueReader::read_x3d(FieldType type, Value& out) {
  if (type == FieldType::MFImage) {
    if (m_lex.accept('[')) {
      PodArray<int32_t> a;
      // The images lie end to end in one flat array: [1 1 1 255 1 1 1 0] gives eight integers, and
      // where the second image starts follows only from the first one's width and height.
      m_lex.read_int32s_to_bracket(a);
      out = std::move(a);
      return;
    }
    return read(FieldType::SFImage, out);
  }
  if (type == FieldType::MFBool) {
    PodArray<int32_t> a;
    bool list = m_lex.accept('[');
    // Without an opening bracket the test for ']' is never made, and the break ends the loop after
    // one value. With one, [TRUE FALSE] stores 1 and 0, and [] stores nothing.
    while (!(list && m_lex.accept(']'))) {
      a.push_back(read_bool());
      if (!list) break;
    }
    out = std::move(a);
    return;
  }
  if (type == FieldType::SFDouble) {
    if (!m_lex.at_float()) m_lex.expected("a number");
    out = m_lex.read_double();
    return;
  }
  if (type == FieldType::SFVec4f || type == FieldType::SFColorRGBA) {
    Vec4 v;
    read_vec(4, v);
    out = v;
    return;
  }
  // A double arity of 0 marks the types made of floats. A single value that gets this far is
  // stored as an array too, not as a Vec4.
  if (double_arity(type) == 0) {
    PodArray<float> a;
    read_floats(float_arity(type), is_multi(type), a);
    out = std::move(a);
    return;
  }
  size_t arity = static_cast<size_t>(double_arity(type));
  PodArray<double> a;
  // is_multi is tested first so that a single-valued type does not consume a '['; the bracket then
  // fails the number test below.
  if (is_multi(type) && m_lex.accept('[')) {
    for (;;) {
      if (m_lex.accept(']')) break;
      m_lex.skip_space();
      if (!m_lex.at_float()) m_lex.expected("a number or ']'");
      a.push_back(m_lex.read_double());
    }
    // Only whole values pass: with an arity of 3, six numbers make two values, seven leave a
    // remainder of 1 and fail, and an empty list passes.
    if (a.size() % arity != 0)
      m_lex.fail(LoadStatus::syntax_error,
                 "expected " + std::to_string(arity) + " numbers per value");
  } else {
    for (size_t i = 0; i < arity; ++i) {
      m_lex.skip_space();
      if (!m_lex.at_float())
        m_lex.expected(i == 0 && is_multi(type) ? "a number or '['" : "a number");
      a.push_back(m_lex.read_double());
    }
  }
  out = std::move(a);
}

bool ValueReader::read_bool() {
  m_lex.skip_space();
  if (!m_lex.at_word()) m_lex.expected("TRUE or FALSE");
  std::string_view w = m_lex.read_word();
  if (w == "TRUE") return true;
  if (w == "FALSE") return false;
  if (w == "true" || w == "false") {  // X3D's XML spelling, which some tools carry over
    m_lex.warn(m_lex.token_line(), w == "true" ? "'true' read as TRUE" : "'false' read as FALSE");
    return w == "true";
  }
  m_lex.fail(LoadStatus::syntax_error, "expected TRUE or FALSE");
}

void ValueReader::read_vec(int arity, Vec4& out) {
  for (int i = 0; i < arity; ++i) {
    m_lex.skip_space();
    if (!m_lex.at_float())
      m_lex.expected(arity == 2 ? "2 numbers" : arity == 3 ? "3 numbers" : "4 numbers");
    out.v[i] = m_lex.read_float();
  }
}

// Numbers are appended, but the remainder check counts everything in out, so callers pass an empty
// array. The arity must not be 0, since it is the divisor.
void ValueReader::read_floats(int arity, bool multi, PodArray<float>& out) {
  if (multi && m_lex.accept('[')) {
    m_lex.read_floats_to_bracket(out);
    if (out.size() % static_cast<size_t>(arity) != 0)
      m_lex.fail(LoadStatus::syntax_error,
                 "expected " + std::to_string(arity) + " numbers per value");
  } else {
    for (int i = 0; i < arity; ++i) {
      m_lex.skip_space();
      if (!m_lex.at_float()) m_lex.expected(i == 0 && multi ? "a number or '['" : "a number");
      out.push_back(m_lex.read_float());
    }
  }
  out.shrink_to_fit();
}

void ValueReader::read_strings(std::vector<std::string>& out) {
  bool list = m_lex.accept('[');
  uint64_t held = 0;  // the strings so far, charged with the value once it is complete
  for (;;) {
    if (list && m_lex.accept(']')) return;
    m_lex.skip_space();
    if (m_lex.peek() != '"') m_lex.expected(list ? "a string or ']'" : "a string or '['");
    out.push_back(m_lex.read_string());
    held += sizeof(std::string) + string_heap_bytes(out.back());
    // Checked after each string rather than once at the end, so a list that is too large is
    // stopped while it is still growing.
    check_memory(held);
    if (!list) return;
  }
}

}  // namespace vrml97::detail
