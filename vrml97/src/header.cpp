/*
 * Decides from the first bytes of a text whether it can be read as a world, and with what header.
 * scan_header walks the lines, passing over blank ones and giving each one that starts with '#' to
 * read_header_line. A VRML 2 header or a refusal ends the walk, a plain comment lets it go on, and
 * any other content ends it as a text without a header. The views it works on point into `head`;
 * what it returns is copied into strings.
 */
#include "header.h"

#include "lexer.h"

namespace vrml97::detail {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether `s` at `i` holds `w`, ASCII letters in either case.
bool has_word(std::string_view s, size_t i, std::string_view w) {
  // Needs i <= s.size(), or the unsigned difference wraps; callers' indexes stop at the end of the
  // line.
  if (s.size() - i < w.size()) return false;
  for (size_t k = 0; k < w.size(); ++k) {
    char a = s[i + k], b = w[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// One line that starts with '#' (leading blanks removed), read as a header.
struct HeaderLine {
  enum class Kind { comment, vrml, vrml_unreadable, inventor, x3d } kind = Kind::comment;
  int major = 0;       // VRML version
  bool exact = false;  // "#VRML" blanks "V2.0" blanks "utf8", then the end or a blank
};

// `t` must not be empty, as scanning starts behind its '#'. Only the start of a word is compared,
// so "#VRMLworld" also gets as far as the version test.
HeaderLine read_header_line(std::string_view t) {
  HeaderLine h;
  size_t q = 1;
  while (q < t.size() && is_blank(t[q])) ++q;
  bool tight = q == 1;
  if (has_word(t, q, "inventor")) {
    h.kind = HeaderLine::Kind::inventor;
    return h;
  }
  if (t.substr(q, 3) == "X3D") {
    h.kind = HeaderLine::Kind::x3d;
    return h;
  }
  if (!has_word(t, q, "vrml")) return h;
  bool exact_word = t.substr(q, 4) == "VRML";
  q += 4;
  size_t blanks = q;
  while (q < t.size() && is_blank(t[q])) ++q;
  bool blank_before_version = q > blanks;
  bool v = q < t.size() && (t[q] == 'V' || t[q] == 'v');
  size_t version = q + (v ? 1 : 0);
  size_t p = version;
  // The digit loop goes on, but major stops growing once it passes 99, so it never exceeds 999 and
  // cannot overflow.
  for (; p < t.size() && t[p] >= '0' && t[p] <= '9'; ++p)
    if (h.major <= 99) h.major = h.major * 10 + (t[p] - '0');  // any larger is as wrong
  // Without a number and a dot, only a '#' directly before the word makes it a bad header: "#VRML
  // is nice" is vrml_unreadable, "# VRML is nice" a comment.
  if (p == version || p >= t.size() || t[p] != '.' || h.major > 99) {
    h.kind = tight ? HeaderLine::Kind::vrml_unreadable : HeaderLine::Kind::comment;
    return h;
  }
  h.kind = HeaderLine::Kind::vrml;
  std::string_view after = t.substr(version);
  bool encoding_ok = after.size() > 3 && after.substr(0, 3) == "2.0" && is_blank(after[3]);
  if (encoding_ok) {
    size_t e = 3;
    while (e < after.size() && is_blank(after[e])) ++e;
    // For "#VRML V2.0 utf8", `after` is "2.0 utf8" and e is 4. A word such as "utf8x" fails, while
    // text behind a blank is allowed.
    encoding_ok = after.substr(e, 4) == "utf8" && (e + 4 == after.size() || is_blank(after[e + 4]));
  }
  h.exact = tight && exact_word && blank_before_version && v && t[q] == 'V' && encoding_ok;
  return h;
}

// Bytes that text never holds: a NUL, or control bytes beyond a stray few.
bool looks_binary(std::string_view head) {
  std::string_view s = head.substr(0, 4096);
  size_t controls = 0;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == 0) return true;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A)
      ++controls;
  }
  // Both limits must be passed: 5 control bytes condemn a 400-byte text, but a full 4096-byte
  // sample needs 41.
  return controls > 4 && controls * 100 > s.size();
}

HeaderScan refused(int line, size_t line_start, std::string_view text, std::string message) {
  HeaderScan r;
  r.kind = HeaderScan::Kind::refused;
  r.line = line;
  r.line_start = line_start;
  r.line_text = std::string(text);
  r.message = std::move(message);
  return r;
}

}  // namespace

HeaderScan scan_header(std::string_view head, bool complete) {
  // Tested before anything else, since the NUL bytes usual in UTF-16 would otherwise have it
  // reported as binary.
  if (head.size() >= 2 &&
      ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    return refused(1, 0, "", "UTF-16 text is not supported");
  HeaderScan r;
  int line = 1;
  bool first_line = true;  // no line with anything on it seen yet
  size_t pos = 0;
  while (pos < head.size()) {
    size_t eol = pos;
    while (eol < head.size() && head[eol] != '\n' && head[eol] != '\r') ++eol;
    std::string_view text = head.substr(pos, eol - pos);
    size_t lead = 0;
    while (lead < text.size() && is_blank(text[lead])) ++lead;
    std::string_view t = text.substr(lead);
    if (!t.empty() && t[0] == '#') {
      HeaderLine h = read_header_line(t);
      using K = HeaderLine::Kind;
      if (h.kind == K::inventor)
        return refused(line, pos, text, "Inventor files are not supported");
      if (h.kind == K::x3d) return refused(line, pos, text, "X3D encodings are not supported");
      if (h.kind == K::vrml && h.major == 1)
        return refused(line, pos, text, "VRML 1.0 is not supported");
      // A wrong version number is refused on any line before the content, an unreadable header
      // only on the first line that isn't blank; further down it counts as a comment.
      if ((h.kind == K::vrml && h.major != 2) || (h.kind == K::vrml_unreadable && first_line)) {
        // Escaped with the rest of the message when it is reported.
        const ReportWindow quoted = report_window(t, 0, kReportedToken);
        return refused(line, pos, text,
                       "wrong header '" + std::string(quoted.piece) +
                           (quoted.cut_after ? "..." : "") + "': expected '" + kHeader + "'");
      }
      if (h.kind == K::vrml) {
        r.line = line;
        r.line_start = pos;
        r.line_text = std::string(text);
        r.header_end = eol;
        if (h.exact && line == 1 && lead == 0) {
          r.kind = HeaderScan::Kind::exact;
        } else {
          r.kind = HeaderScan::Kind::variant;
          std::string shown(t.substr(0, 80));
          while (!shown.empty() && is_blank(shown.back())) shown.pop_back();
          r.message = "header '" + shown + "'" +
                      (line > 1 ? " on line " + std::to_string(line) : "") + " read as '" +
                      kHeader + "'";
        }
        return r;
      }
      r.comments = true;
    } else if (!t.empty()) {
      // The content begins without a header line.
      if (t.substr(0, 5) == "<?xml" || t.substr(0, 4) == "<X3D" ||
          t.substr(0, 14) == "<!DOCTYPE X3D")
        return refused(line, pos, text, "X3D encodings are not supported");
      if (looks_binary(head)) return refused(1, 0, "", "a binary file, not VRML97 text");
      r.line = line;
      r.line_start = pos;
      r.line_text = std::string(text);
      // "Shape{" gives "Shape"; content that starts with a character no name can begin with, such
      // as '{', leaves the word empty.
      size_t w = 0;
      while (w < t.size() && (w == 0 ? is_id_first(static_cast<unsigned char>(t[w]))
                                     : is_id_rest(static_cast<unsigned char>(t[w]))))
        ++w;
      r.first_word = std::string(t.substr(0, w));
      return r;
    }
    if (!t.empty()) first_line = false;
    if (eol == head.size()) break;
    pos = eol + 1;
    // CR LF is one line end, so the line number rises once.
    if (head[eol] == '\r' && pos < head.size() && head[pos] == '\n') ++pos;
    ++line;
  }
  // Only blank lines and comments in what was looked at.
  if (looks_binary(head)) return refused(1, 0, "", "a binary file, not VRML97 text");
  // An incomplete head of blank lines is no proof of an empty file, and a file of comments alone
  // passes as one without a header.
  if (complete && !r.comments) return refused(1, 0, "", "empty file");
  r.kind = HeaderScan::Kind::none;
  return r;
}

}  // namespace vrml97::detail
