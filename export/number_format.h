// Number and text output of the exporter's writers: "%f" and "%d" texts produced without
// printf, the values and strings as a VRML97 reader takes them, and a buffer that hands the
// text to the output stream in large blocks. Every number of an exported file is written
// here, so the file is the same whatever locale the host runs in.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace pel_export {

// Room that format_fixed6 may need: sign, 309 integer digits, point and six decimals.
inline constexpr std::size_t kMaxFixed6Chars = 320;
// Room that format_int may need: sign and ten digits.
inline constexpr std::size_t kMaxIntChars = 12;

// Writes `value` exactly as printf's "%f" does in the C locale (six decimals, correctly
// rounded, ties to even; "-0.000000" for negative values that round to zero; "nan", "-nan",
// "inf", "-inf" for the non-finite ones) and returns the end of the text. No terminator.
// `out` must have room for kMaxFixed6Chars characters.
char* format_fixed6(char* out, double value);

// Writes `value` as printf's "%d" does; `out` needs room for kMaxIntChars characters.
char* format_int(char* out, int value);

// A number as it is written: a VRML97 reader accepts no "nan" or "inf" and reads the fields
// as floats, so a value that is not finite or lies beyond float's range is written as 0.
// (For a value that was a float, that is exactly the values that are not finite.)
inline double finite_or_zero(double value) {
  return std::fabs(value) <= std::numeric_limits<float>::max() ? value : 0.0;
}

// `text` as a VRML97 string, quotes included: the double quote and the backslash are the two
// characters escaped (ISO/IEC 14772-1, SFString); the other bytes pass unchanged.
std::string quoted(std::string_view text);

// Collects output text and writes it to the stream in blocks, so that a long list costs a
// few fwrite calls instead of one fprintf per number. The text reaches the stream, in order,
// at flush() and when the buffer is destroyed; write errors are ignored like those of
// fprintf. Whoever writes to the same stream directly must flush first.
class TextBuffer {
 public:
  explicit TextBuffer(FILE* file) : m_file(file) {}
  ~TextBuffer() { flush(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void put(std::string_view text);
  // A short literal (such as the separators between entries), copied inline.
  template <std::size_t N>
  void put_literal(const char (&text)[N]) {
    static_assert(N - 1 <= kMaxFixed6Chars);
    char* at = room(N - 1);
    std::memcpy(at, text, N - 1);
    m_end = at + N - 1;
  }
  void put_fixed6(double value) { m_end = format_fixed6(room(kMaxFixed6Chars), value); }
  // Each of `values` through finite_or_zero as "%f" writes it, each followed by `after`.
  void put_fixed6_each(std::initializer_list<double> values, std::string_view after) {
    for (const double value : values) {
      put_fixed6(finite_or_zero(value));
      put(after);
    }
  }
  void put_int(int value) { m_end = format_int(room(kMaxIntChars), value); }

  // For runs of numbers: room(n) gives space for at most n characters (n far below the
  // buffer size), advance_to(end) keeps what was written there up to `end`.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(m_buffer + kSize - m_end) < n) flush();
    return m_end;
  }
  void advance_to(char* end) { m_end = end; }

  void flush();

 private:
  static constexpr std::size_t kSize = 32 * 1024;

  FILE* m_file;
  char m_buffer[kSize];
  char* m_end = m_buffer;
};

}  // namespace pel_export
