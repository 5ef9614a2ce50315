// Whether the braces and brackets of a VRML97 text pair up, strings aside: what every world the
// export writes must show, checked by the export fuzz target and the export tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bracket_balance {

// The first place where the pairing fails: `at` is the offset of a closing mark without its
// opening one, or the text's size when something is left open (`open` then says what).
struct Fault {
  std::size_t at;
  std::string open;  // the marks still open there, outermost first
};

// Nothing when every '{' and '[' outside strings is closed in order and no string is left open.
inline std::optional<Fault> first_fault(std::string_view text) {
  std::string open;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' || c == '[') open += c;
    if (c == '}' || c == ']') {
      if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return Fault{i, open};
      open.pop_back();
    }
  }
  if (in_string) open += '"';
  if (!open.empty()) return Fault{text.size(), open};
  return std::nullopt;
}

}  // namespace bracket_balance
