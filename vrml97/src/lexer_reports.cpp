// The lexer's reports: a failure at a token, with its line and the text of both.
#include "lexer.h"

namespace vrml97::detail {

std::string Lexer::token_text(const char* where) {
  if (where >= m_end) return "";
  const char* p = where;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c == '"') {
    ++p;
    while (p < m_end && *p != '"' && *p != '\n' && *p != '\r')
      p += (*p == '\\' && p + 1 < m_end) ? 2 : 1;
    if (p < m_end && *p == '"') ++p;
  } else if (is_id_first(c)) {
    while (p < m_end && is_id_rest(static_cast<unsigned char>(*p))) ++p;
  } else if (is_id_rest(c) || c == '.') {  // a number, possibly malformed
    while (p < m_end && (is_id_rest(static_cast<unsigned char>(*p)) || *p == '.')) ++p;
  } else {
    ++p;
  }
  if (p > m_end) p = m_end;
  return reported_piece(std::string_view(where, static_cast<size_t>(p - where)), 0, kReportedToken);
}

std::string Lexer::line_text(const char* line_start, const char* token) {
  const char* p = line_start;
  while (p < m_end && *p != '\n' && *p != '\r') ++p;
  const size_t at = token >= line_start && token <= p ? static_cast<size_t>(token - line_start) : 0;
  return reported_piece(std::string_view(line_start, static_cast<size_t>(p - line_start)), at,
                        kReportedLine);
}

void Lexer::fail_at(const char* where, int line, const char* line_start, LoadStatus status,
                    const std::string& message) {
  const uint64_t offset = text_offset(where);
  // Bring the rest of the line into the buffer for the report (long lines get cut).
  m_pos = where;
  m_token = where;
  m_token_line_start = line_start;
  if (!m_eof) {
    try {
      refill(kLookahead);
    } catch (const ParseFailure&) {
      // A read failure behind the error: report the error with what the buffer has.
    }
  }
  ParseFailure f;
  f.status = status;
  f.message = escaped_for_report(message);
  f.file = m_file;
  f.line = line;
  f.offset = offset;
  f.token = token_text(m_pos);
  f.line_text = line_text(m_token_line_start, m_pos);
  throw f;
}

void Lexer::fail(LoadStatus status, const std::string& message) {
  fail_at(m_token, m_token_line, m_token_line_start, status, message);
}

void Lexer::fail_next(LoadStatus status, const std::string& message) {
  fail_at(m_pos, m_line, m_line_start, status, message);
}

void Lexer::expected(const char* what) {
  if (at_end())
    fail_next(LoadStatus::syntax_error, std::string("premature end of file: expected ") + what);
  fail_next(LoadStatus::syntax_error, std::string("expected ") + what);
}

}  // namespace vrml97::detail
