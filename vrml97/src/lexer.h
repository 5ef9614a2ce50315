// Tokens of VRML97 text (ISO/IEC 14772-1 clause 5 and annex A) read from a chunked buffer.
//
// The buffer holds one chunk of the file plus what is kept behind the reading position for
// error reports; a NUL sentinel follows the last byte, so scanners test one condition per
// byte. Scanners that can meet the end of a chunk (white space, comments, strings) refill
// in place; names and numbers are made whole in the buffer before they are scanned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "byte_source.h"
#include "number_pieces.h"
#include "number_scan.h"
#include "pod_array.h"
#include "report_text.h"
#include "vrml97/vrml97.h"
#include "worker_pool.h"

namespace vrml97::detail {

// The first error of a load; thrown inside the reader, caught by the load, which returns it.
using ParseFailure = LoadResult;

enum CharClass : uint8_t {
  kSpace = 1,    // blanks, line ends and the comma
  kIdFirst = 2,  // may start a name
  kIdRest = 4,   // may continue a name
  kDigit = 8,
};
extern const uint8_t kCharClass[256];

inline bool is_space(unsigned char c) { return kCharClass[c] & kSpace; }
inline bool is_id_first(unsigned char c) { return kCharClass[c] & kIdFirst; }
inline bool is_id_rest(unsigned char c) { return kCharClass[c] & kIdRest; }

class Lexer {
 public:
  static constexpr size_t kMaxName = 4096;   // longer names are refused
  static constexpr size_t kMaxNumber = 400;  // longer numbers are refused
  static constexpr int kMaxLine = 0x7fffffff;

  // `workers`: threads for the number arrays of a large text (of kBigText or more, or of a size
  // not known before; null or a pool of one: every number on this thread).
  Lexer(std::unique_ptr<ByteSource> source, std::string file, WorkerPool* workers = nullptr);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  const std::string& file() const { return m_file; }
  uint64_t bytes_read() const { return m_bytes_read; }
  // Memory charged for the reader while the file is open: the buffer it reads with on one
  // thread, and the source's. What more threads need beside it (a larger buffer, a spare one,
  // the pieces' values, read-ahead blocks: a few MB at most) is not charged, so that the
  // thread count never decides whether a load fits in its memory limit.
  size_t buffer_bytes() const { return m_charged_buffer + m_source->buffer_bytes(); }

  // Where the lexer's own warnings go (a byte-order mark read as white space, padding at the end).
  using Warner = std::function<void(int line, std::string message)>;
  void set_warner(Warner w) { m_warner = std::move(w); }
  // A warning about `line` of this text, to where set_warner sends them (nowhere without one).
  void warn(int line, std::string message) {
    if (m_warner) m_warner(line, std::move(message));
  }

  // The first bytes of the text (at least the lookahead, when the text has them), after a UTF-8
  // byte-order mark, which is skipped: what the header check looks at, and whether they are
  // the whole text.
  struct Head {
    std::string_view text;
    bool complete = false;
    uint64_t offset = 0;  // of the text in the file (a byte-order mark comes before it)
  };
  Head head();
  // Moves the reading position `n` bytes on (within the head), counting the line ends passed.
  void advance(size_t n);

  // Skips blanks, commas, line ends and comments, and a stray UTF-8 byte-order mark. Afterwards
  // peek() is the next byte, 0 only at the end of the text (a NUL byte inside the text is an
  // error; NUL and Ctrl-Z bytes that only pad the end of the text end it, with a warning).
  void skip_space() {
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*m_pos);
      if (is_space(c)) {
        ++m_pos;
        if (c == '\n') {
          new_line();
        } else if (c == '\r') {
          if (m_pos == m_end) refill(1);
          if (*m_pos == '\n') ++m_pos;
          new_line();
        }
        continue;
      }
      if (c == '#') {
        skip_comment();
        continue;
      }
      if ((c <= 0x1A || c == 0xEF) && skip_odd_byte()) continue;
      return;
    }
  }

  unsigned char peek() const { return static_cast<unsigned char>(*m_pos); }
  bool at_end() const { return m_pos == m_end && m_eof; }
  bool at_word() const { return is_id_first(peek()); }
  bool at_number() const {
    unsigned char c = peek();
    return (kCharClass[c] & kDigit) || c == '-' || c == '+' || c == '.';
  }
  // A non-number that broken exporters write where a float belongs ("nan", "-nan", "inf",
  // "-Infinity", ...) is next (after skip_space, where at_number() is false). Such a token is
  // read as 0 by read_float and read_double, and counted for the value being read.
  [[gnu::noinline]] bool at_nonnumber();
  bool at_float() { return at_number() || at_nonnumber(); }
  // Starts counting the non-numbers of one field value.
  void begin_value() { m_value_nonnumbers = 0; }
  uint32_t value_nonnumbers() const { return m_value_nonnumbers; }
  int first_nonnumber_line() const { return m_nonnumber_line; }  // of the value's first
  const std::string& first_nonnumber() const { return m_nonnumber_text; }

  // Takes byte `c` when it is next (after white space).
  bool accept(char c) {
    skip_space();
    if (*m_pos != c) return false;
    mark();
    ++m_pos;
    return true;
  }
  // Takes the name `w` when it is next (after white space), as a whole word.
  bool accept_word(std::string_view w);
  void expect(char c, const char* message) {
    if (!accept(c)) fail_next(LoadStatus::syntax_error, message);
  }

  // A name (after skip_space, at_word()). The view lasts until the next call on the lexer.
  std::string_view read_word();
  // Numbers (after skip_space). A malformed or out-of-range number is an error.
  float read_float() { return read_number<float>(scan_float); }
  double read_double();
  int32_t read_int32() { return read_number<int32_t>(scan_int32); }
  // A quoted string with its escapes resolved (after skip_space, at '"').
  std::string read_string();
  // A number of either kind, read and dropped (values of unknown fields).
  void skip_number();

  // Numbers until the closing bracket, which is consumed: the bulk of any large world.
  void read_floats_to_bracket(PodArray<float>& out);
  void read_int32s_to_bracket(PodArray<int32_t>& out);
  template <class T>
  void read_numbers_to_bracket(PodArray<T>& out);

  int line() const { return m_line; }
  uint64_t offset() const { return text_offset(m_pos); }  // of the reading position in the text
  int token_line() const { return m_token_line; }
  // Errors: at the last token read (fail) or at the next one (fail_next).
  [[noreturn]] void fail(LoadStatus status, const std::string& message);
  [[noreturn]] void fail_next(LoadStatus status, const std::string& message);
  // The syntax error of something else than `what` coming next: "expected WHAT", at the end
  // of the text "premature end of file: expected WHAT".
  [[noreturn]] void expected(const char* what);

 private:
  static constexpr size_t kChunk = 256 * 1024;  // bytes read at once
  // Read at once from a text whose arrays threads convert, per thread: the pieces of an array
  // are cut from what the buffer holds, and each round of pieces waits for its slowest thread,
  // so the rounds must be few (with 128 KiB per thread a busy machine made the load slower
  // than on one thread).
  static constexpr size_t kChunkPerThread = 512 * 1024;
  static constexpr size_t kBigText = 2 << 20;
  // Array text from this size on is converted in pieces on several threads, each at least
  // kPieceMin long.
  static constexpr size_t kPiecesMin = 512 * 1024;
  static constexpr size_t kPieceMin = 64 * 1024;
  static constexpr size_t kKeepBehind = 16 * 1024;  // kept before the position for reports
  static constexpr size_t kLookahead = 8 * 1024;    // kept ahead when refilling early

  void mark() {
    m_token = m_pos;
    m_token_line = m_line;
    m_token_line_start = m_line_start;
  }
  void new_line() {
    if (m_line < kMaxLine) ++m_line;  // saturates: a multi-GB file of line ends stays defined
    m_line_start = m_pos;
  }
  void skip_comment();
  // skip_space met a NUL, Ctrl-Z, other control byte or 0xEF: true when it was white space (a
  // byte-order mark, or the chunk's end) and skipping goes on.
  [[gnu::noinline]] bool skip_odd_byte();
  // At a NUL or Ctrl-Z: true, at the end of the text, when only such bytes and white space follow.
  bool skip_end_padding();
  // Moves the bytes from `keep` on to `dst` (in this buffer or the spare one) with every
  // pointer into them; pointers before `keep` land on `dst`.
  void move_kept(const char* keep, char* dst);
  // Takes the bytes the pieces' hand-off read ahead (`got` as the source returned it): the
  // spare buffer becomes the buffer when what stays of this one fits before them, else they
  // wait for the next refill.
  void take_read_ahead(long got);
  // Makes `want` bytes available from m_pos unless the text ends first; false if none came.
  // A read failure is thrown once fewer than `want` bytes are left before it (unless `must` is
  // false: a refill ahead of need).
  bool refill(size_t want, bool must = true);
  void ensure(size_t want) {
    if (static_cast<size_t>(m_end - m_pos) < want && !m_eof) refill(want);
  }
  [[noreturn]] void fail_at(const char* where, int line, const char* line_start, LoadStatus status,
                            const std::string& message);
  std::string token_text(const char* where);
  std::string line_text(const char* line_start, const char* token);
  [[noreturn]] void number_error(const char* start, bool out_of_range);
  // Length of the non-number token at `p` (0 if none).
  static size_t nonnumber_length(const char* p);
  // The float that failed to scan at `start`: a non-number gives 0, anything else is an error.
  [[gnu::noinline]] double read_nonnumber(const char* start, bool out_of_range);
  // Whether the byte after a number is one that may end it.
  static bool ends_number(unsigned char c) { return !is_id_rest(c) && c != '.'; }
  template <class T>
  T read_number(ScanResult (*scan)(const char*, const char*&, T&)) {
    ensure(kMaxNumber + 1);
    const char* start = m_pos;
    const char* stop;
    T v;
    ScanResult r = scan(start, stop, v);
    if (r != ScanResult::ok || !ends_number(static_cast<unsigned char>(*stop)) ||
        static_cast<size_t>(stop - start) > kMaxNumber) {
      if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(read_nonnumber(start, r == ScanResult::out_of_range));
      else
        number_error(start, r == ScanResult::out_of_range);
    }
    mark();
    m_pos = stop;
    return v;
  }

  enum class PiecesResult { bracket, more, refused };
  // Converts the numbers from m_pos (after skip_space) on several threads, as far as the buffer
  // holds whole numbers, up to and including a closing bracket. `refused` when the text holds
  // something the pieces do not take (a non-number, a fault): nothing is consumed, and the
  // caller reads one by one up to and including the byte at text offset `refused_at`.
  template <class T>
  PiecesResult read_numbers_in_pieces(PodArray<T>& out, uint64_t& refused_at);
  // Offset in the whole text of a byte in the buffer.
  uint64_t text_offset(const char* p) const {
    return m_bytes_read - static_cast<uint64_t>(m_end - p);
  }
  template <class T>
  std::vector<std::vector<T>>& piece_values();
  static constexpr size_t kFirstValues = 4096;  // values gathered before an array is made
  template <class T>
  PodArray<T>& first_values();

  std::unique_ptr<ByteSource> m_source;
  std::string m_file;
  WorkerPool* m_workers;
  size_t m_chunk;
  std::unique_ptr<char[]> m_buffer;  // not cleared: only bytes read are ever looked at
  size_t m_capacity;
  size_t m_charged_buffer;  // see buffer_bytes
  // With threads: the next chunk is read into the spare buffer while the pieces of this one are
  // converted, behind room for what must stay of this one (kKeepBehind + kLookahead).
  std::unique_ptr<char[]> m_spare;
  const char* m_pending = nullptr;  // bytes read ahead into the spare buffer, not yet taken
  size_t m_pending_size = 0;
  const char* m_pos = nullptr;
  const char* m_end = nullptr;  // *m_end == 0
  bool m_eof = false;
  bool m_read_failed = false;  // the source failed after the bytes in the buffer
  uint64_t m_bytes_read = 0;
  int m_line = 1;
  const char* m_line_start = nullptr;
  const char* m_token = nullptr;
  int m_token_line = 1;
  const char* m_token_line_start = nullptr;
  std::vector<NumberPiece> m_pieces;
  std::vector<std::vector<float>> m_float_pieces;
  std::vector<std::vector<int32_t>> m_int_pieces;
  PodArray<float> m_first_floats;
  PodArray<int32_t> m_first_ints;
  Warner m_warner;
  uint32_t m_value_nonnumbers = 0;
  int m_nonnumber_line = 0;
  std::string m_nonnumber_text;
};

}  // namespace vrml97::detail
