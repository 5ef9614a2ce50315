// Number scanning for VRML97 text: floats as ANSI C writes them, integers decimal or hexadecimal.
#pragma once

#include <cstdint>

namespace vrml97::detail {

enum class ScanResult : uint8_t {
  ok,
  malformed,     // not a number, or a number run into letters ("1.5x", "1e", "-")
  out_of_range,  // magnitude beyond the type
};

// Scans a float starting at `p` (sign, digits, fraction, exponent). Stops at the first byte
// that cannot continue the number; `end` receives that position (the caller checks that a
// delimiter follows). The text must be followed by a byte that is not part of a number (the
// reader's sentinel guarantees it). Correctly rounded, as std::from_chars. Values below the smallest
// float round to zero or a subnormal, as std::from_chars would round them; values above the
// largest float are out of range.
ScanResult scan_float(const char* p, const char*& end, float& out);
ScanResult scan_double(const char* p, const char*& end, double& out);

// Scans a signed 32-bit integer: decimal, or 0x/0X hexadecimal up to 0xFFFFFFFF, kept as its
// 32-bit pattern (SFImage pixels are written 0xRRGGBBAA).
ScanResult scan_int32(const char* p, const char*& end, int32_t& out);

// Whether `c` may start a number.
inline bool starts_number(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

}  // namespace vrml97::detail
