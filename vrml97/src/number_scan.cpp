// The general number scanners behind the inline paths of number_scan.h. They too take the exact
// path when the decimal mantissa and the power of ten are both exact in the target type (one
// multiplication or division rounds correctly: Clinger's fast path); the rest goes to
// std::from_chars.
#include "number_scan.h"

#include <charconv>
#include <system_error>

namespace vrml97::detail {
namespace {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// A decimal number split into sign, mantissa and power of ten, plus where it ends.
struct Decimal {
  bool negative = false;
  bool truncated = false;  // digits beyond 19 were dropped: the mantissa is not exact
  uint64_t mantissa = 0;
  int significant = 0;           // digits in the mantissa, leading zeros excluded
  int64_t exponent = 0;          // power of ten applied to the mantissa
  const char* digits = nullptr;  // first byte after the sign
};

// Splits the text at `p`; false when it has no digits or an exponent without digits.
bool split_decimal(const char* p, const char*& end, Decimal& d) {
  if (*p == '-' || *p == '+') {
    d.negative = *p == '-';
    ++p;
  }
  d.digits = p;
  bool any = false;
  for (; is_digit(*p); ++p) {
    any = true;
    if (d.significant < 19) {
      d.mantissa = d.mantissa * 10 + static_cast<unsigned>(*p - '0');
      if (d.mantissa != 0) ++d.significant;
    } else {
      ++d.exponent;
      d.truncated = true;
    }
  }
  if (*p == '.') {
    ++p;
    for (; is_digit(*p); ++p) {
      any = true;
      if (d.significant < 19) {
        d.mantissa = d.mantissa * 10 + static_cast<unsigned>(*p - '0');
        if (d.mantissa != 0) ++d.significant;
        --d.exponent;
      } else {
        d.truncated = true;
      }
    }
  }
  if (!any) {
    end = p;
    return false;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negative_exponent = false;
    if (*p == '-' || *p == '+') {
      negative_exponent = *p == '-';
      ++p;
    }
    if (!is_digit(*p)) {
      end = p;
      return false;
    }
    int64_t e = 0;
    for (; is_digit(*p); ++p) {
      if (e < 1000000) e = e * 10 + (*p - '0');  // far past any type's range; stays bounded
    }
    d.exponent += negative_exponent ? -e : e;
  }
  end = p;
  return true;
}

// Out of range per std::from_chars: overflow when the value is at least 10, else underflow.
bool overflows(const Decimal& d) { return d.significant - 1 + d.exponent > 0; }

template <class T>
ScanResult scan_real(const char* p, const char*& end, T& out, uint64_t exact_mantissa,
                     int exact_power, const T* powers) {
  Decimal d;
  if (!split_decimal(p, end, d)) return ScanResult::malformed;
  if (d.mantissa == 0) {
    out = d.negative ? -T(0) : T(0);
    return ScanResult::ok;
  }
  if (!d.truncated && d.mantissa < exact_mantissa && d.exponent >= -exact_power &&
      d.exponent <= exact_power) {
    T value = static_cast<T>(d.mantissa);
    value = d.exponent < 0 ? value / powers[-d.exponent] : value * powers[d.exponent];
    out = d.negative ? -value : value;
    return ScanResult::ok;
  }
  // std::from_chars takes no leading '+'.
  const char* first = d.negative ? d.digits - 1 : d.digits;
  T value{};
  auto [ptr, ec] = std::from_chars(first, end, value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(d)) return ScanResult::out_of_range;
    out = d.negative ? -T(0) : T(0);
    return ScanResult::ok;
  }
  if (ec != std::errc() || ptr != end) return ScanResult::malformed;
  out = value;
  return ScanResult::ok;
}

constexpr float kFloatPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double kDoublePowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ScanResult scan_float_general(const char* p, const char*& end, float& out) {
  return scan_real<float>(p, end, out, uint64_t(1) << 24, 10, kFloatPowers);
}

ScanResult scan_double(const char* p, const char*& end, double& out) {
  return scan_real<double>(p, end, out, uint64_t(1) << 53, 22, kDoublePowers);
}

ScanResult scan_int32_general(const char* p, const char*& end, int32_t& out) {
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  uint64_t value = 0;
  bool big = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (hex_value(*p) < 0) {
      end = p;
      return ScanResult::malformed;
    }
    for (int h; (h = hex_value(*p)) >= 0; ++p) {
      value = value * 16 + static_cast<unsigned>(h);
      if (value > 0xFFFFFFFFu) {  // keep the accumulator bounded; the digits still get eaten
        big = true;
        value = 0;
      }
    }
    end = p;
    if (big || (negative && value > 0x80000000u)) return ScanResult::out_of_range;
    // Unsigned patterns above INT32_MAX are kept bit for bit.
    uint32_t bits = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    out = static_cast<int32_t>(bits);
    return ScanResult::ok;
  }
  if (!is_digit(*p)) {
    end = p;
    return ScanResult::malformed;
  }
  for (; is_digit(*p); ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0x80000000u) {
      big = true;
      value = 0;
    }
  }
  end = p;
  if (big || value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return ScanResult::out_of_range;
  out = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(value))
                 : static_cast<int32_t>(value);
  return ScanResult::ok;
}

}  // namespace vrml97::detail
