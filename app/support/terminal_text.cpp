/*
 * Walks the bytes once, copying printable ASCII and valid UTF-8 sequences and turning most other
 * bytes into visible escapes.
 */
#include "terminal_text.h"

#include "text_format.h"
#include "utf8_text.h"

std::string terminal_text(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || (c == '\n' && keep_line_ends) || (c >= 0x20 && c < 0x7F)) {
      out += char(c);
      ++i;
      continue;
    }
    const std::size_t n = c < 0x80 ? 0 : utf8_sequence_length(text, i);
    if (n == 0) {
      out += format("\\x%02x", c);
      ++i;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out +=
          format("\\u%04X", unsigned(static_cast<unsigned char>(text[i + 1])));  // U+0080 to U+009F
      i += 2;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}
