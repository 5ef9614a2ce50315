// The lexer's tokens: character classes, white space and comments, names, numbers one by one,
// strings. (Its buffer: lexer_buffer.cpp; number arrays: lexer_arrays.cpp; reports:
// lexer_reports.cpp.)
#include "lexer.h"

#include <array>
#include <cstring>

#include "memory_account.h"
#include "number_scan.h"

namespace vrml97::detail {

namespace {

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool control = c <= 0x20 || c == 0x7f;
    // ISO/IEC 14772-1 annex A: IdRestChars exclude these; IdFirstChars also exclude + - digits.
    bool rest_excluded = control || c == '"' || c == '#' || c == '\'' || c == ',' || c == '.' ||
                         c == '[' || c == '\\' || c == ']' || c == '{' || c == '}';
    bool digit = c >= '0' && c <= '9';
    uint8_t v = 0;
    if (!rest_excluded) v |= kIdRest;
    if (!rest_excluded && !digit && c != '+' && c != '-') v |= kIdFirst;
    if (digit) v |= kDigit;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') v |= kSpace;
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kClasses = make_classes();

}  // namespace

const uint8_t kCharClass[256] = {
#define ROW(i)                                                                               \
  kClasses[(i)], kClasses[(i) + 1], kClasses[(i) + 2], kClasses[(i) + 3], kClasses[(i) + 4], \
      kClasses[(i) + 5], kClasses[(i) + 6], kClasses[(i) + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

bool Lexer::skip_odd_byte() {
  unsigned char c = peek();
  if (c == 0 && m_pos == m_end) return !m_eof && refill(1);  // the chunk's sentinel
  if (c == 0 || c == 0x1A) {
    if (skip_end_padding()) return false;
    if (c == 0) fail_next(LoadStatus::syntax_error, "NUL byte in text");
    return false;  // a Ctrl-Z inside the text: the caller reports what it expected
  }
  if (c == 0xEF) {
    ensure(3);
    if (static_cast<unsigned char>(m_pos[1]) == 0xBB &&
        static_cast<unsigned char>(m_pos[2]) == 0xBF) {
      // An editor or a concatenation left it there: it can only be white space.
      warn(m_line, "byte-order mark after the header: read as white space");
      m_pos += 3;
      return true;
    }
  }
  return false;
}

// Some writers pad a file with NUL bytes, old DOS tools end it with Ctrl-Z: the text ends there.
bool Lexer::skip_end_padding() {
  mark();
  uint64_t count = 0;
  for (;;) {
    while (m_pos < m_end) {
      unsigned char c = peek();
      if (c == 0 || c == 0x1A) {
        ++count;
      } else if (!is_space(c)) {
        break;
      }
      ++m_pos;
      if (c == '\n' || (c == '\r' && *m_pos != '\n')) new_line();
    }
    if (m_pos < m_end) break;
    if (m_eof || !refill(1)) {
      warn(m_token_line,
           std::to_string(count) + " NUL or Ctrl-Z bytes at the end of the file: ignored");
      return true;
    }
  }
  // Not padding: back to where it began, while that is still in the buffer.
  if (m_pos - m_token_line_start < static_cast<ptrdiff_t>(kKeepBehind)) {
    m_pos = m_token;
    m_line = m_token_line;
    m_line_start = m_token_line_start;
  }
  return false;
}

void Lexer::skip_comment() {
  for (;;) {
    while (*m_pos != '\n' && *m_pos != '\r' && *m_pos != 0) ++m_pos;
    if (*m_pos != 0 || m_pos < m_end) return;  // line end (or a NUL, reported by the caller)
    if (m_eof || !refill(1)) return;
  }
}

std::string_view Lexer::read_word() {
  ensure(kMaxName + 1);
  mark();
  const char* p = m_pos;
  while (is_id_rest(static_cast<unsigned char>(*p))) ++p;
  if (static_cast<size_t>(p - m_pos) > kMaxName) fail(LoadStatus::limit_exceeded, "name too long");
  std::string_view word(m_pos, static_cast<size_t>(p - m_pos));
  m_pos = p;
  return word;
}

void Lexer::number_error(const char* start, bool out_of_range) {
  m_pos = start;
  mark();
  if (out_of_range) fail(LoadStatus::syntax_error, "number out of range");
  fail(LoadStatus::syntax_error, "malformed number");
}

size_t Lexer::nonnumber_length(const char* p) {
  const char* q = p + (*p == '-' || *p == '+');
  auto word = [&](const char* w) {
    size_t n = std::strlen(w);
    for (size_t i = 0; i < n; ++i)
      if ((q[i] | 0x20) != w[i]) return false;  // ASCII case folding; the sentinel never matches
    return true;
  };
  if (word("infinity")) {
    q += 8;
  } else if (word("inf")) {
    q += 3;
  } else if (word("nan")) {
    q += 3;
    if (*q == '(') {  // nan(ind), nan(0x7fc00000): what some C libraries print
      const char* r = q + 1;
      while (r - q < 32 && (is_id_rest(static_cast<unsigned char>(*r)) && *r != ')')) ++r;
      if (*r != ')') return 0;
      q = r + 1;
    }
  } else {
    return 0;
  }
  return ends_number(static_cast<unsigned char>(*q)) ? static_cast<size_t>(q - p) : 0;
}

bool Lexer::at_nonnumber() {
  ensure(48);
  return nonnumber_length(m_pos) != 0;
}

double Lexer::read_nonnumber(const char* start, bool out_of_range) {
  size_t n = nonnumber_length(start);
  if (n == 0) number_error(start, out_of_range);
  m_pos = start;
  mark();
  m_pos += n;
  if (m_value_nonnumbers++ == 0) {
    m_nonnumber_line = m_line;
    m_nonnumber_text.assign(start, n);
  }
  return 0.0;
}

double Lexer::read_double() { return read_number<double>(scan_double); }

bool Lexer::accept_word(std::string_view w) {
  skip_space();
  ensure(w.size() + 1);
  if (static_cast<size_t>(m_end - m_pos) < w.size() ||
      std::memcmp(m_pos, w.data(), w.size()) != 0 ||
      is_id_rest(static_cast<unsigned char>(m_pos[w.size()])))
    return false;
  mark();
  m_pos += w.size();
  return true;
}

void Lexer::skip_number() {
  ensure(kMaxNumber + 1);
  const char* p = m_pos;
  if (*p == '-' || *p == '+') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    read_int32();
  } else {
    read_double();
  }
}

std::string Lexer::read_string() {
  mark();
  ++m_pos;  // the opening quote
  std::string s;
  size_t checked = s.capacity();  // a long string is held against the memory limit as it grows
  for (;;) {
    const char* p = m_pos;
    while (*p != '"' && *p != '\\' && *p != '\n' && *p != '\r' && *p != 0) ++p;
    s.append(m_pos, p);
    if (s.capacity() > checked) {
      checked = s.capacity();
      check_memory(checked);
    }
    m_pos = p;
    char c = *m_pos;
    if (c == '"') {
      ++m_pos;
      return s;
    }
    if (c == 0) {
      if (m_pos < m_end) fail_next(LoadStatus::syntax_error, "NUL byte in text");
      if (m_eof || !refill(2)) fail(LoadStatus::syntax_error, "premature end of file in a string");
      continue;
    }
    if (c == '\\') {
      if (m_end - m_pos < 2 && !m_eof) refill(2);
      char next = m_pos[1];
      // \" and \\ are the escapes; any other backslash stays (Windows paths in urls).
      if (next == '"' || next == '\\') {
        s.push_back(next);
        m_pos += 2;
      } else {
        s.push_back('\\');
        ++m_pos;
      }
      continue;
    }
    // A line end inside the string belongs to it and still counts as a line.
    s.push_back(c);
    ++m_pos;
    if (c == '\r') {
      if (m_pos == m_end && !m_eof) refill(1);
      if (*m_pos == '\n') {
        s.push_back('\n');
        ++m_pos;
      }
    }
    new_line();
  }
}

}  // namespace vrml97::detail
