// The exact fast path for short decimals must agree bit for bit with std::from_chars.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "number_scan.h"

namespace {

using vrml97::detail::scan_double;
using vrml97::detail::scan_float;
using vrml97::detail::scan_int32;
using vrml97::detail::ScanResult;

// The text a scanner reads, in its own allocation (so that ASan sees any read past its end).
struct Owned {
  // Keeps a copy, so the pointer from c_str() is good only as long as this object. A temporary
  // lasts until the end of the full expression, enough for the scan call itself; a test that looks
  // at `end` afterwards needs a named Owned.
  explicit Owned(const std::string& s) : text(s) {}
  const char* c_str() const { return text.c_str(); }
  std::string text;
};

// The reference: std::from_chars, after dropping a leading '+' it does not take.
bool reference_float(const std::string& s, float& out) {
  const char* first = s.c_str();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.c_str() + s.size(), out);
  // True only if the whole text was used: for "2.5.3" from_chars succeeds but stops at the second
  // point, which gives false.
  return ec == std::errc() && ptr == s.c_str() + s.size();
}

// Compares floats by their bit pattern, since == holds 0.0f and -0.0f to be equal and would hide a
// lost sign.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The ASSERT macros here leave only this helper, not the test that called it, so callers that loop
// look at HasFailure() themselves.
void expect_same_as_from_chars(const std::string& s) {
  float want;
  ASSERT_TRUE(reference_float(s, want)) << s;
  // A value that none of the listed cases spells, so a scan that reports ok without writing its
  // result is noticed.
  float got = -12345.0f;
  const char* end;
  Owned in(s);
  ASSERT_EQ(scan_float(in.c_str(), end, got), ScanResult::ok) << s;
  EXPECT_EQ(end, in.c_str() + s.size()) << s;
  EXPECT_EQ(bits(got), bits(want)) << s << ": got " << got << ", want " << want;
}

TEST(NumberScan, EdgeCasesMatchFromChars) {
  const char* cases[] = {
      "0",
      "-0",
      "+0",
      "0.0",
      "-0.0",
      ".5",
      "5.",
      "-.5",
      "+.5",
      "1",
      "-1",
      "+1",
      "16777215",
      "16777216",
      "16777217",
      "16777218",
      "33554431",
      "0.1",
      "0.2",
      "0.3",
      "0.7",
      "1.1",
      "3.14159",
      "-2.71828",
      "1e10",
      "1e-10",
      "1E5",
      "1e+5",
      "9999999e10",
      "1e11",
      "1e-11",
      "123456789",
      "0.123456789",
      "1.00000005960464477539",
      "3.4028234e38",
      "3.4028235e38",
      "1.17549435e-38",
      "1.4e-45",
      "1e-45",
      "0.000000000000000000000000000000000000000001",
      "1234567890123456789012345",
      "0.30000001192092896",
      "2.5e-5",
      "-0.000694867",
      "100000000000",
      "8388608.5",
      "8388609.5",
      "16777217.0",
      "0.0000000001",
      "00000000000000000000000000001",
      "1.5e+000000000000000001",
  };
  for (const char* c : cases) expect_same_as_from_chars(c);
}

// Random decimals in the shapes exporters write (%g with 1 to 9 digits, exponents, signs),
// so both the fast path and the fallback are exercised on a large table.
TEST(NumberScan, RandomDecimalsMatchFromChars) {
  // A fixed seed, so that a failing text comes up again on the next run.
  std::mt19937_64 rng(12345);
  char buf[64];
  for (int i = 0; i < 300000; ++i) {
    double mag = std::pow(10.0, std::uniform_real_distribution<double>(-12, 12)(rng));
    double v = (rng() & 1 ? -1 : 1) * mag * std::uniform_real_distribution<double>(0, 1)(rng);
    int digits = 1 + static_cast<int>(rng() % 9);
    // For %e the precision counts the digits after the point, so this quarter of the texts has one
    // significant digit more than `digits`.
    const char* fmt = (rng() % 4 == 0) ? "%.*e" : "%.*g";
    std::snprintf(buf, sizeof buf, fmt, digits, v);
    expect_same_as_from_chars(buf);
    // Stops at the first bad text instead of reporting up to 300000 of them.
    if (HasFailure()) return;
  }
  // Plain fixed-point decimals: mantissas around 2^24, 0 to 10 fraction digits.
  for (int i = 0; i < 200000; ++i) {
    // Runs past 2^24 (16777216) and 2^25 (33554432), so mantissas that a float holds exactly and
    // ones that need rounding both occur.
    uint64_t m = rng() % 40000000;
    int frac = static_cast<int>(rng() % 11);
    std::string s = std::to_string(m);
    // Zeros are put in front until a digit is left before the point: m = 5 with frac = 3 grows to
    // "0005" and becomes "0.005".
    if (frac > 0) {
      while (static_cast<int>(s.size()) <= frac) s.insert(0, 1, '0');
      s.insert(s.size() - static_cast<size_t>(frac), 1, '.');
    }
    expect_same_as_from_chars(s);
    if (HasFailure()) return;
  }
}

// An exponent without digits makes the whole number malformed, unlike std::from_chars, which would
// read "1e" as 1 and stop before the 'e'. 3.5e38 is just above the largest float, and the 42-digit
// integer is too large without any exponent.
TEST(NumberScan, MalformedAndOutOfRange) {
  struct Case {
    const char* text;
    ScanResult result;
    // clang-format off
  } cases[] = {
      {"-", ScanResult::malformed},      {"+", ScanResult::malformed},
      {".", ScanResult::malformed},      {"-.", ScanResult::malformed},
      {"1e", ScanResult::malformed},     {"1e+", ScanResult::malformed},
      {"e5", ScanResult::malformed},     {"3.5e38", ScanResult::out_of_range},
      {"-1e39", ScanResult::out_of_range}, {"1e400", ScanResult::out_of_range},
      {"123456789012345678901234567890123456789012", ScanResult::out_of_range},
  };
  // clang-format on
  for (const Case& c : cases) {
    float f;
    const char* end;
    EXPECT_EQ(scan_float(Owned(c.text).c_str(), end, f), c.result) << c.text;
  }
  // Values too small for a float round to zero, as from_chars rounds them.
  float f = 1;
  const char* end;
  ASSERT_EQ(scan_float(Owned("-1e-60").c_str(), end, f), ScanResult::ok);
  // The sign must survive the rounding to zero, which only the bit patterns can show.
  EXPECT_EQ(bits(f), bits(-0.0f));
}

TEST(NumberScan, StopsAtTheFirstByteThatCannotContinue) {
  const char* end;
  float f;
  Owned a("1.5e3]");
  ASSERT_EQ(scan_float(a.c_str(), end, f), ScanResult::ok);
  // The five characters of "1.5e3" are taken and the ']' is left for the caller.
  EXPECT_EQ(end, a.c_str() + 5);
  EXPECT_EQ(f, 1500.0f);
  Owned b("2.5.3");
  ASSERT_EQ(scan_float(b.c_str(), end, f), ScanResult::ok);
  EXPECT_EQ(end, b.c_str() + 3);  // the lexer rejects the '.' that follows
  Owned c("123456789012,5");      // digit runs longer than eight bytes
  int32_t i;
  EXPECT_EQ(vrml97::detail::scan_int32(c.c_str(), end, i), ScanResult::out_of_range);
  Owned d("12345678.25 ");
  ASSERT_EQ(scan_float(d.c_str(), end, f), ScanResult::ok);
  EXPECT_EQ(end, d.c_str() + 11);
  // Floats of this size are 1 apart, so the scan and the literal both round to 12345678.
  EXPECT_EQ(f, 12345678.25f);
}

TEST(NumberScan, DoublesMatchFromChars) {
  std::mt19937_64 rng(99);
  char buf[64];
  for (int i = 0; i < 100000; ++i) {
    double v = std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    // 1 to 17 significant digits; 17 are enough to bring back any double exactly. With few digits
    // %g turns to exponents, as in "3e+05", so those are covered as well.
    std::snprintf(buf, sizeof buf, "%.*g", 1 + static_cast<int>(rng() % 17), v);
    double want, got;
    std::from_chars(buf, buf + std::strlen(buf), want);
    const char* end;
    ASSERT_EQ(scan_double(Owned(buf).c_str(), end, got), ScanResult::ok) << buf;
    ASSERT_EQ(got, want) << buf;
  }
}

TEST(NumberScan, RandomInt32MatchFromChars) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Draws from -2500000000 up to just below 2500000000, past both ends of int32_t, so some of
    // the values must be refused.
    int64_t v = static_cast<int64_t>(rng() % 5000000000ull) - 2500000000ll;
    // Without the shift nearly all values would have nine or ten digits. The sign is kept, and a
    // shift by 31 leaves a number between -2 and 1.
    v >>= rng() % 32;  // all lengths
    std::string s = std::to_string(v);
    int32_t want;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), want);
    int32_t got;
    const char* end;
    Owned in(s);
    ScanResult r = scan_int32(in.c_str(), end, got);
    if (ec == std::errc()) {
      ASSERT_EQ(r, ScanResult::ok) << s;
      ASSERT_EQ(got, want) << s;
      ASSERT_EQ(end, in.c_str() + s.size()) << s;
    } else {
      ASSERT_EQ(r, ScanResult::out_of_range) << s;
    }
  }
}

// Hex digits may fill all 32 bits and wrap into the sign, so 0xFFFFFFFF is -1, while the decimal
// 2147483648 is already out of range. "0x" without a digit is malformed, not a zero followed by an
// 'x'.
TEST(NumberScan, Int32DecimalAndHex) {
  struct Case {
    const char* text;
    ScanResult result;
    int32_t value;
    // clang-format off
  } cases[] = {
      {"0", ScanResult::ok, 0},
      {"-1", ScanResult::ok, -1},
      {"+7", ScanResult::ok, 7},
      {"2147483647", ScanResult::ok, 2147483647},
      {"-2147483648", ScanResult::ok, INT32_MIN},
      {"2147483648", ScanResult::out_of_range, 0},
      {"-2147483649", ScanResult::out_of_range, 0},
      {"99999999999999999999999", ScanResult::out_of_range, 0},
      {"0x10", ScanResult::ok, 16},
      {"0XfF", ScanResult::ok, 255},
      {"0xFFFFFFFF", ScanResult::ok, -1},  // an RGBA pixel, kept bit for bit
      {"0xFF0000FF", ScanResult::ok, static_cast<int32_t>(0xFF0000FFu)},
      {"-0x10", ScanResult::ok, -16},
      {"0x100000000", ScanResult::out_of_range, 0},
      {"0x", ScanResult::malformed, 0},
      {"-", ScanResult::malformed, 0},
      {"x1", ScanResult::malformed, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    int32_t v = 12345;
    const char* end;
    Owned in(c.text);
    ScanResult r = scan_int32(in.c_str(), end, v);
    EXPECT_EQ(r, c.result) << c.text;
    // The value column and the end of the scan count only for texts that scan; the 0 in the
    // failing rows is a filler.
    if (r == ScanResult::ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(*end, '\0') << c.text;
    }
  }
}

}  // namespace
