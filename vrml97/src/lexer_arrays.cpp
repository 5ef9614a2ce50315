// Number arrays up to their closing bracket: one by one, or, in a large text with threads, cut
// into pieces converted at the same time and joined as if read one by one.
#include "lexer.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>

#include "memory_account.h"

namespace vrml97::detail {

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
std::vector<std::vector<float>>& Lexer::piece_values<float>() {
  return m_float_pieces;
}
template <>
std::vector<std::vector<int32_t>>& Lexer::piece_values<int32_t>() {
  return m_int_pieces;
}
template <>
PodArray<float>& Lexer::first_values<float>() {
  return m_first_floats;
}
template <>
PodArray<int32_t>& Lexer::first_values<int32_t>() {
  return m_first_ints;
}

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
      std::memcpy(static_cast<void*>(out.data() + offset), values[i].data(),
                  values[i].size() * sizeof(T));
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
      m_token_line_start =
          p.line_start_before_last != nullptr ? p.line_start_before_last : m_line_start;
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

}  // namespace vrml97::detail
