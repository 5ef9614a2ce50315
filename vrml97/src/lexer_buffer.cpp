// The lexer's chunk buffer: what is read from the source, what is kept behind the position for
// reports, and the chunk a reading thread read ahead.
#include "lexer.h"

#include <cstring>

namespace vrml97::detail {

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
    : m_source(std::move(source)),
      m_file(std::move(file)),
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

}  // namespace vrml97::detail
