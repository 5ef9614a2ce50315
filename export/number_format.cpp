// "%f" and "%d" without printf. The writers' output is almost all numbers, and one fprintf
// per number caps the export far below the speed of the disk; printf also follows the
// process locale, which could turn the decimal point into a comma that no VRML97 reader
// accepts. The text must nevertheless stay exactly what "%f" writes in the C locale.
#include "number_format.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace pel_export {

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, unsigned int value) { std::memcpy(out, kDigitPairs + 2 * value, 2); }

// Six decimals of `micro` (below 1000000), leading zeros kept.
char* put_six_digits(char* out, unsigned int micro) {
  put_pair(out, micro / 10000);
  put_pair(out + 2, micro / 100 % 100);
  put_pair(out + 4, micro % 100);
  return out + 6;
}

char* put_fixed6_slow(char* out, double value) {
  return std::to_chars(out, out + kMaxFixed6Chars, value, std::chars_format::fixed, 6).ptr;
}

// The integer part: small values (the usual coordinates) without a branch on their digit
// count, larger ones through the library. A value below 10 copies the digit and the first
// byte of the next pair, which the caller's decimal point then overwrites.
[[gnu::noinline]] char* put_long_integer(char* out, std::uint64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

char* put_integer(char* out, std::uint64_t value) {
  if (value < 100) {
    const unsigned int single = value < 10;
    std::memcpy(out, kDigitPairs + 2 * value + single, 2);
    return out + 2 - single;
  }
  return put_long_integer(out, value);
}

// round_millionths for mantissas of 44 bits and more (doubles that no float gives), and for
// shifts of 64 and more: below 2^53, the product fits in 73 bits. Nothing when the result
// does not fit in 64 bits.
[[gnu::noinline]] std::optional<std::uint64_t> round_wide_millionths(std::uint64_t mantissa,
                                                                     unsigned int shift) {
  if (shift >= 74) return 0;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000000u;
  unsigned __int128 quotient = scaled >> shift;
  const unsigned __int128 remainder = scaled - (quotient << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  if ((quotient >> 64) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(quotient);
}

// Whether round_millionths may work in 64 bits: the product fits, and so does the shift. A
// larger shift is no proof of a value below half a millionth (2^-64 times a 44-bit mantissa
// reaches 9.5e-7): the wide path takes those.
bool fits_in_64_bits(std::uint64_t mantissa, unsigned int shift) {
  return mantissa < (std::uint64_t(1) << 44) && shift < 64;
}

// Rounds mantissa * 10^6 / 2^shift to the nearest integer, ties to even, as printf does,
// where fits_in_64_bits says so.
std::uint64_t round_millionths(std::uint64_t mantissa, unsigned int shift) {
  const std::uint64_t scaled = mantissa * 1000000u;
  std::uint64_t quotient = scaled >> shift;
  const std::uint64_t remainder = scaled & ((std::uint64_t(1) << shift) - 1);
  const std::uint64_t half = std::uint64_t(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

}  // namespace

char* format_fixed6(char* out, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
  if (biased_exponent == 0x7FF) return put_fixed6_slow(out, value);  // not finite

  // value = mantissa * 2^exponent exactly; trailing zero bits dropped, so that a float
  // widened to double (24 significant bits) takes the 64-bit path.
  std::uint64_t mantissa = fraction;
  int exponent = -1074;
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t(1) << 52;
    exponent = biased_exponent - 1075;
  }
  std::uint64_t integer_part = 0;
  unsigned int micro = 0;
  if (mantissa != 0) {
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exponent += zeros;
    if (exponent >= 0) {
      if (exponent > 63 - static_cast<int>(std::bit_width(mantissa)))
        return put_fixed6_slow(out, value);
      integer_part = mantissa << exponent;
    } else {
      const auto shift = static_cast<unsigned int>(-exponent);
      std::uint64_t millionths = 0;
      if (fits_in_64_bits(mantissa, shift))
        millionths = round_millionths(mantissa, shift);
      else if (const std::optional<std::uint64_t> wide = round_wide_millionths(mantissa, shift))
        millionths = *wide;
      else
        return put_fixed6_slow(out, value);
      integer_part = millionths / 1000000u;
      micro = static_cast<unsigned int>(millionths % 1000000u);
    }
  }

  *out = '-';
  out += negative;
  out = put_integer(out, integer_part);
  *out++ = '.';
  return put_six_digits(out, micro);
}

char* format_int(char* out, int value) {
  // Indices are the usual values: short, non-negative; digits written two at a time from
  // the end once their count is known.
  *out = '-';
  out += value < 0;
  unsigned int u =
      value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  int digits = 1;
  for (unsigned int limit = 10; digits < 10 && u >= limit; limit *= 10) ++digits;
  char* end = out + digits;
  char* at = end;
  while (u >= 100) {
    at -= 2;
    put_pair(at, u % 100);
    u /= 100;
  }
  if (u >= 10)
    put_pair(at - 2, u);
  else
    at[-1] = static_cast<char>('0' + u);
  return end;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

void TextBuffer::put(std::string_view text) {
  if (text.empty()) return;
  if (static_cast<std::size_t>(m_buffer + kSize - m_end) < text.size()) {
    flush();
    if (text.size() >= kSize) {
      if (m_file) std::fwrite(text.data(), 1, text.size(), m_file);
      return;
    }
  }
  std::memcpy(m_end, text.data(), text.size());
  m_end += text.size();
}

void TextBuffer::flush() {
  if (m_end != m_buffer && m_file)
    std::fwrite(m_buffer, 1, static_cast<std::size_t>(m_end - m_buffer), m_file);
  m_end = m_buffer;
}

}  // namespace pel_export
