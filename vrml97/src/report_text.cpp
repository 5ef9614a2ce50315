/*
 * Cuts text to a window around a position first and escapes it second, so the width counts source
 * bytes and the result can be longer.
 */
#include "report_text.h"

#include "vrml97/vrml97.h"

namespace vrml97::detail {

ReportWindow report_window(std::string_view text, size_t at, size_t width) {
  if (text.size() <= width) return {text, false, false};
  // A third of the width goes before `at`: with width 240, at 1000 aims for byte 920, while at 50
  // starts at 0, since the unsigned subtraction would wrap.
  const size_t begin = utf8CutAfter(text, at > width / 3 ? at - width / 3 : 0);
  const std::string_view rest = text.substr(begin);
  const std::string_view piece = rest.substr(0, utf8CutBefore(rest, width));
  return {piece, begin > 0, begin + piece.size() < text.size()};
}

std::string reported_piece(std::string_view text, size_t at, size_t width) {
  const ReportWindow w = report_window(text, at, width);
  return (w.cut_before ? "..." : "") + escaped_for_report(w.piece) + (w.cut_after ? "..." : "");
}

std::string escaped_for_report(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or bytes from 0x80 up could turn negative and pass the control test.
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == 0xEF && text.substr(i, 3) == "\xEF\xBB\xBF") {
      out += "\\uFEFF";
      // The loop's own step skips the third byte.
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace vrml97::detail
