// Number scanning for VRML97 text: floats as ANSI C writes them, integers decimal or hexadecimal.
// The text must be followed by a byte that cannot continue a number (the reader's sentinel).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrml97::detail {

enum class ScanResult : uint8_t {
  ok,
  malformed,     // not a number, or a number run into letters ("1.5x", "1e", "-")
  out_of_range,  // magnitude beyond the type
};

// Scans a float starting at `p` (sign, digits, fraction, exponent). Stops at the first byte
// that cannot continue the number; `end` receives that position (the caller checks that a
// delimiter follows). Correctly rounded, as std::from_chars: values below the smallest float
// round to zero or a subnormal; values above the largest float are out of range.
inline ScanResult scan_float(const char* p, const char*& end, float& out);
ScanResult scan_double(const char* p, const char*& end, double& out);

// Scans a signed 32-bit integer: decimal, or 0x/0X hexadecimal up to 0xFFFFFFFF, kept as its
// 32-bit pattern (SFImage pixels are written 0xRRGGBBAA).
inline ScanResult scan_int32(const char* p, const char*& end, int32_t& out);

// The general cases behind the inline paths below.
ScanResult scan_float_general(const char* p, const char*& end, float& out);
ScanResult scan_int32_general(const char* p, const char*& end, int32_t& out);

inline bool is_decimal_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
// The value of a hexadecimal digit (either case), -1 for any other byte.
int hex_value(char c);

// Reads the run of decimal digits at `p` into `value`; returns how many there were. (A plain
// loop: on the short runs of real files it beats reading eight bytes at once, as measured.)
inline unsigned take_digits(const char*& p, uint64_t& value) {
  const char* first = p;
  while (is_decimal_digit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
  return static_cast<unsigned>(p - first);
}

// Inline path for what exporters write most: a plain decimal without exponent whose digits
// make a mantissa below 2^24, with at most 10 after the point. Both the mantissa and the power
// of ten are exact floats, so the one division rounds correctly.
inline ScanResult scan_float(const char* p, const char*& end, float& out) {
  static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const char* start = p;
  bool negative = *p == '-';
  p += (*p == '-' || *p == '+');
  uint64_t m = 0;
  unsigned count = take_digits(p, m);
  unsigned fraction = 0;
  if (*p == '.') {
    ++p;
    fraction = take_digits(p, m);
    count += fraction;
  }
  if (count == 0 || count > 19 || fraction > 10 || m >= (uint64_t(1) << 24) || *p == 'e' ||
      *p == 'E')
    return scan_float_general(start, end, out);
  float v = static_cast<float>(m);
  if (fraction != 0) v /= kPowers[fraction];
  out = negative ? -v : v;
  end = p;
  return ScanResult::ok;
}

inline ScanResult scan_int32(const char* p, const char*& end, int32_t& out) {
  const char* start = p;
  bool negative = *p == '-';
  p += (*p == '-' || *p == '+');
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return scan_int32_general(start, end, out);
  uint64_t v = 0;
  unsigned count = take_digits(p, v);
  if (count == 0 || count > 10 || v > (negative ? 0x80000000u : 0x7FFFFFFFu))
    return scan_int32_general(start, end, out);
  out = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : static_cast<int32_t>(v);
  end = p;
  return ScanResult::ok;
}

}  // namespace vrml97::detail
