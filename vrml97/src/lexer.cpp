#include "lexer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>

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
#define ROW(i) kClasses[i], kClasses[i + 1], kClasses[i + 2], kClasses[i + 3], \
               kClasses[i + 4], kClasses[i + 5], kClasses[i + 6], kClasses[i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

namespace {
// A small text gets a buffer of its size, never less than refilling needs: what is kept behind
// the position, the lookahead, and room to read at least the lookahead again.
size_t buffer_size(size_t hint, size_t keep, size_t lookahead, size_t chunk) {
  size_t pad = 1;  // the sentinel
  size_t least = keep + 2 * lookahead + pad;
  size_t full = keep + lookahead + chunk + pad;
  if (hint == 0 || hint + pad >= full) return full;
  return hint + pad > least ? hint + pad : least;
}
}  // namespace

Lexer::Lexer(std::unique_ptr<ByteSource> source, std::string file, WorkerPool* workers)
    : m_source(std::move(source)), m_file(std::move(file)),
      m_workers(workers != nullptr && workers->size() > 1 &&
                       (m_source->size_hint() == 0 || m_source->size_hint() >= kBigText)
                   ? workers
                   : nullptr),
      m_chunk(m_workers != nullptr ? kChunkPerThread * m_workers->size() : kChunk),
      m_capacity(buffer_size(m_source->size_hint(), kKeepBehind, kLookahead, m_chunk)),
      m_charged_buffer(buffer_size(m_source->size_hint(), kKeepBehind, kLookahead, kChunk)) {
  m_buffer.reset(new char[m_capacity]);
  m_pos = m_end = m_line_start = m_token = m_token_line_start = m_buffer.get();
  m_buffer[0] = 0;
}

bool Lexer::refill(size_t want, bool must) {
  char* base = m_buffer.get();
  // Keep the line of the last token for error reports, within bounds.
  const char* keep = m_token_line_start;
  if (m_pos - keep > static_cast<ptrdiff_t>(kKeepBehind)) keep = m_pos - kKeepBehind;
  if (static_cast<size_t>(m_pos - keep) + want > m_capacity - 1) {
    // No room for what is wanted beside the line: keep less behind. (Whatever is ahead stays:
    // a refill while much is buffered must not cut the current line short.)
    keep = m_pos;
  }
  if (keep != base) move_kept(keep, base);
  bool got_any = false;
  while (!m_eof && !m_read_failed && static_cast<size_t>(m_end - m_pos) < want) {
    size_t room = m_capacity - 1 - static_cast<size_t>(m_end - base);
    if (room == 0) break;
    if (m_pending_size != 0) {  // read ahead already
      const size_t k = m_pending_size < room ? m_pending_size : room;
      std::memcpy(const_cast<char*>(m_end), m_pending, k);
      m_pending += k;
      m_pending_size -= k;
      m_end += k;
      m_bytes_read += k;
      got_any = true;
      continue;
    }
    long got = m_source->read(const_cast<char*>(m_end), room);
    if (got < 0) {
      m_read_failed = true;
      break;
    }
    if (got == 0) m_eof = true;
    m_end += got;
    m_bytes_read += static_cast<uint64_t>(got);
    got_any = got_any || got > 0;
  }
  *const_cast<char*>(m_end) = 0;
  // A failed read is reported when the reader asks for more than the text before it holds:
  // where the text stopped, whatever the sizes in which it came.
  if (m_read_failed && must && static_cast<size_t>(m_end - m_pos) < want) {
    m_eof = true;
    ParseFailure f;
    f.status = LoadStatus::io_error;
    f.message = m_source->error();
    f.file = m_file;
    f.line = m_line;
    f.offset = m_bytes_read;
    throw f;
  }
  return got_any;
}

void Lexer::move_kept(const char* keep, char* dst) {
  const size_t kept = static_cast<size_t>(m_end - keep);
  std::memmove(dst, keep, kept);
  auto move = [&](const char*& p) { p = p < keep ? dst : dst + (p - keep); };
  move(m_pos);
  move(m_line_start);
  move(m_token);
  move(m_token_line_start);
  m_end = dst + kept;
}

void Lexer::take_read_ahead(long got) {
  if (got < 0) {
    m_read_failed = true;
    return;
  }
  if (got == 0) {
    m_eof = true;
    return;
  }
  char* const start = m_spare.get() + kKeepBehind + kLookahead;
  const char* keep = m_token_line_start;
  if (m_pos - keep > static_cast<ptrdiff_t>(kKeepBehind)) keep = m_pos - kKeepBehind;
  const size_t kept = static_cast<size_t>(m_end - keep);
  if (kept > kKeepBehind + kLookahead) {
    // Much of this buffer is still to be read (the array ended early): the next refill takes
    // the bytes from the spare buffer.
    m_pending = start;
    m_pending_size = static_cast<size_t>(got);
    return;
  }
  move_kept(keep, start - kept);
  std::swap(m_buffer, m_spare);
  m_end += got;
  m_bytes_read += static_cast<uint64_t>(got);
  *const_cast<char*>(m_end) = 0;
}

Lexer::Head Lexer::head() {
  ensure(kLookahead);
  if (m_end - m_pos >= 3 && std::memcmp(m_pos, "\xEF\xBB\xBF", 3) == 0) m_pos += 3;
  m_line_start = m_pos;
  mark();
  return {std::string_view(m_pos, static_cast<size_t>(m_end - m_pos)), m_eof, text_offset(m_pos)};
}

void Lexer::advance(size_t n) {
  const char* stop = m_pos + n < m_end ? m_pos + n : m_end;
  while (m_pos < stop) {
    char c = *m_pos++;
    if (c == '\n' || (c == '\r' && (m_pos == m_end || *m_pos != '\n'))) new_line();
  }
  mark();
}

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
    if (static_cast<unsigned char>(m_pos[1]) == 0xBB && static_cast<unsigned char>(m_pos[2]) == 0xBF) {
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
      warn(m_token_line, std::to_string(count) + " NUL or Ctrl-Z bytes at the end of the file: ignored");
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
  if (static_cast<size_t>(m_end - m_pos) < w.size() || std::memcmp(m_pos, w.data(), w.size()) != 0 ||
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

// The numbers of an MF value up to and including its closing bracket.
template <class T>
void Lexer::read_numbers_to_bracket(PodArray<T>& out) {
  constexpr bool floats = std::is_same_v<T, float>;
  uint64_t one_by_one_to = 0;  // text the pieces refused, up to this offset: read one by one
  // The first values gather in the lexer's own array, so that a short array (most are, in a
  // world of many nodes) is made once at its size rather than grown from nothing.
  PodArray<T>& first = first_values<T>();
  first.clear();
  bool into_out = false;
  auto spill = [&] {
    if (into_out) return;
    out.append(first.data(), first.size());
    first.clear();
    into_out = true;
  };
  auto add = [&](T v) {
    if (into_out) {
      out.push_back(v);
      return;
    }
    first.push_back(v);
    if (first.size() == kFirstValues) spill();
  };
  for (;;) {
    skip_space();
    // Pieces only once the first values are in `out` (so that it grows as one by one from
    // there), and only for what is long: an array whose bracket is near is read one by one.
    if (m_workers != nullptr && into_out && text_offset(m_pos) >= one_by_one_to) {
      const size_t ahead = static_cast<size_t>(m_end - m_pos);
      const char* close = static_cast<const char*>(std::memchr(m_pos, ']', ahead));
      if (close != nullptr && static_cast<size_t>(close - m_pos) < kPiecesMin) {
        one_by_one_to = text_offset(close) + 1;
      } else if (ahead < m_chunk / 2 && !m_eof && !m_read_failed) {
        refill(m_chunk, false);
        continue;
      } else if (ahead < kPiecesMin) {
        one_by_one_to = UINT64_MAX;  // the text ends before the bracket
      } else {
        uint64_t refused_at = 0;
        PiecesResult r = read_numbers_in_pieces(out, refused_at);
        if (r == PiecesResult::bracket) return;
        if (r == PiecesResult::more) continue;
        one_by_one_to = refused_at + 1;
      }
    }
    if (*m_pos == ']') {
      mark();
      ++m_pos;
      spill();
      return;
    }
    if (!at_number() && !(floats && at_nonnumber())) {  // a non-number is read as 0 below
      if (at_end()) fail_next(LoadStatus::syntax_error, "premature end of file: expected ']'");
      fail_next(LoadStatus::syntax_error,
                floats ? "expected a number or ']'" : "expected an integer or ']'");
    }
    if constexpr (floats)
      add(read_float());
    else
      add(read_int32());
  }
}

template <>
std::vector<std::vector<float>>& Lexer::piece_values<float>() { return m_float_pieces; }
template <>
std::vector<std::vector<int32_t>>& Lexer::piece_values<int32_t>() { return m_int_pieces; }
template <>
PodArray<float>& Lexer::first_values<float>() { return m_first_floats; }
template <>
PodArray<int32_t>& Lexer::first_values<int32_t>() { return m_first_ints; }

template <class T>
Lexer::PiecesResult Lexer::read_numbers_in_pieces(PodArray<T>& out, uint64_t& refused_at) {
  // Whole numbers only: unless the text ends here, leave out the number the buffer may cut.
  const char* limit = m_end;
  if (!m_eof) {
    while (limit > m_pos && !is_space(static_cast<unsigned char>(limit[-1]))) --limit;
    while (limit > m_pos && is_space(static_cast<unsigned char>(limit[-1]))) --limit;
  }
  const size_t length = static_cast<size_t>(limit - m_pos);
  if (length < kPiecesMin) {  // a long run that is no number
    refused_at = text_offset(m_end);
    return PiecesResult::refused;
  }
  size_t count = length / kPieceMin;
  if (count > m_workers->size()) count = m_workers->size();
  // Cut at separators (or delimiters), never inside a number.
  m_pieces.assign(count, NumberPiece{});
  const char* from = m_pos;
  for (size_t i = 0; i < count; ++i) {
    const char* to = i + 1 == count ? limit : m_pos + length / count * (i + 1);
    if (to < from) to = from;
    while (to < limit && !is_space(static_cast<unsigned char>(*to)) && !ends_numbers(*to)) ++to;
    m_pieces[i].begin = from;
    m_pieces[i].end = to;
    from = to;
  }
  // Each piece copies its numbers into their final place as soon as the pieces before it have
  // said how many they hold; `out` has room for the most there can be, so it never moves while
  // they copy. That room is charged; past the memory limit the numbers are read one by one,
  // which passes or stops where one thread does. Afterwards `out` gives back what pushing the
  // values one by one would not have taken, so that what it holds is charged as on one thread.
  const size_t at = out.size();
  const size_t before = out.capacity();
  try {
    out.reserve(PodArray<T>::capacity_as_pushed(before, at + length / 2 + 2 * count));
  } catch (const MemoryLimitReached&) {
    refused_at = text_offset(limit);
    return PiecesResult::refused;
  }
  std::vector<std::vector<T>>& values = piece_values<T>();
  if (values.size() < count) values.resize(count);
  // Room for every number a piece can hold (one byte and a separator each), taken here: the
  // pieces then never grow on their threads.
  for (size_t i = 0; i < count; ++i)
    values[i].reserve(static_cast<size_t>(m_pieces[i].end - m_pieces[i].begin) / 2 + 2);
  std::vector<std::atomic<int64_t>> counts(count);
  for (auto& c : counts) c.store(-1, std::memory_order_relaxed);
  // Meanwhile one thread reads the next chunk into the spare buffer (the pieces never look at
  // bytes past `limit`, and the source is used by that task alone).
  const bool read_ahead = !m_eof && !m_read_failed && m_pending_size == 0;
  if (read_ahead && !m_spare) m_spare.reset(new char[m_capacity]);
  long ahead_got = 0;
  const unsigned first_piece = read_ahead ? 1 : 0;
  m_workers->run(static_cast<unsigned>(count) + first_piece, [&](unsigned task) {
    if (task < first_piece) {
      ahead_got = m_source->read(m_spare.get() + kKeepBehind + kLookahead, m_chunk);
      return;
    }
    const unsigned i = task - first_piece;
    convert_piece(m_pieces[i], values[i], kMaxNumber);
    counts[i].store(static_cast<int64_t>(values[i].size()), std::memory_order_release);
    size_t offset = at;
    for (unsigned j = 0; j < i; ++j) {
      int64_t n;
      while ((n = counts[j].load(std::memory_order_acquire)) < 0) std::this_thread::yield();
      offset += static_cast<size_t>(n);
    }
    if (!values[i].empty())
      std::memcpy(static_cast<void*>(out.data() + offset), values[i].data(), values[i].size() * sizeof(T));
  });

  // The pieces up to the first that stopped count; text the pieces refused is left to the caller.
  size_t used = 0, total = 0;
  const NumberPiece* stopped = nullptr;
  for (; used < count; ++used) {
    const NumberPiece& p = m_pieces[used];
    if (p.stop == NumberPiece::Stop::refused) {
      refused_at = text_offset(p.stop_at);
      out.shrink_as_pushed(before);
      if (read_ahead) take_read_ahead(ahead_got);
      return PiecesResult::refused;
    }
    total += values[used].size();
    if (p.stop == NumberPiece::Stop::delimiter) {
      stopped = &p;
      ++used;
      break;
    }
  }
  out.resize(at + total);  // within the room taken above: the copies stay where they are
  out.shrink_as_pushed(before);

  // Lines and the last token, as if the numbers had been read one by one.
  uint64_t line = static_cast<uint64_t>(m_line);
  for (size_t i = 0; i < used; ++i) {
    const NumberPiece& p = m_pieces[i];
    if (p.last_number != nullptr) {
      m_token = p.last_number;
      uint64_t l = line + p.lines_before_last;
      m_token_line = l < static_cast<uint64_t>(kMaxLine) ? static_cast<int>(l) : kMaxLine;
      m_token_line_start = p.line_start_before_last != nullptr ? p.line_start_before_last : m_line_start;
    }
    line += p.lines;
    if (p.line_start != nullptr) m_line_start = p.line_start;
  }
  m_line = line < static_cast<uint64_t>(kMaxLine) ? static_cast<int>(line) : kMaxLine;
  PiecesResult result = PiecesResult::more;
  if (stopped == nullptr) {
    m_pos = limit;
  } else {
    m_pos = stopped->stop_at;
    if (*m_pos == ']') {  // else a comment or a NUL byte: read on one by one
      mark();
      ++m_pos;
      result = PiecesResult::bracket;
    }
  }
  if (read_ahead) take_read_ahead(ahead_got);
  return result;
}

void Lexer::read_floats_to_bracket(PodArray<float>& out) { read_numbers_to_bracket(out); }

void Lexer::read_int32s_to_bracket(PodArray<int32_t>& out) { read_numbers_to_bracket(out); }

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

std::string Lexer::token_text(const char* where) {
  if (where >= m_end) return "";
  const char* p = where;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c == '"') {
    ++p;
    while (p < m_end && *p != '"' && *p != '\n' && *p != '\r') p += (*p == '\\' && p + 1 < m_end) ? 2 : 1;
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
  return reported_piece(std::string_view(line_start, static_cast<size_t>(p - line_start)), at, kReportedLine);
}

namespace {

bool continues_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

ReportWindow report_window(std::string_view text, size_t at, size_t width) {
  if (text.size() <= width) return {text, false, false};
  size_t begin = at > width / 3 ? at - width / 3 : 0;
  while (begin < text.size() && continues_utf8(text[begin])) ++begin;
  size_t end = std::min(text.size(), begin + width);
  while (end < text.size() && end > begin && continues_utf8(text[end])) --end;
  return {text.substr(begin, end - begin), begin > 0, end < text.size()};
}

std::string reported_piece(std::string_view text, size_t at, size_t width) {
  const ReportWindow w = report_window(text, at, width);
  return (w.cut_before ? "..." : "") + escaped_for_report(w.piece) + (w.cut_after ? "..." : "");
}

std::string escaped_for_report(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else if (c == 0xEF && text.substr(i, 3) == "\xEF\xBB\xBF") {
      out += "\\uFEFF";
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void Lexer::fail_at(const char* where, int line, const char* line_start, LoadStatus status,
                    std::string message) {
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

void Lexer::fail(LoadStatus status, std::string message) {
  fail_at(m_token, m_token_line, m_token_line_start, status, std::move(message));
}

void Lexer::fail_next(LoadStatus status, std::string message) {
  fail_at(m_pos, m_line, m_line_start, status, std::move(message));
}

void Lexer::expected(const char* what) {
  if (at_end()) fail_next(LoadStatus::syntax_error, std::string("premature end of file: expected ") + what);
  fail_next(LoadStatus::syntax_error, std::string("expected ") + what);
}

}  // namespace vrml97::detail
