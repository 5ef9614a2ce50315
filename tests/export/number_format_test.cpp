// The writers' number texts against printf itself: "%f" and "%d" must come out byte for byte.
#include "number_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_f(double v) {
  char text[400];
  const int n = std::snprintf(text, sizeof text, "%f", v);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string fast_f(double v) {
  char text[pel_export::kMaxFixed6Chars];
  return std::string(text, pel_export::format_fixed6(text, v));
}

double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Counts the mismatches and reports the first few, so one run shows the pattern.
void expect_same_as_printf(const std::vector<double>& values) {
  int mismatches = 0;
  for (double v : values) {
    const std::string want = printf_f(v);
    const std::string got = fast_f(v);
    if (want != got && ++mismatches <= 10)
      ADD_FAILURE() << "value " << std::hexfloat << v << ": printf \"" << want << "\", got \""
                    << got << "\"";
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

std::vector<double> with_negatives(std::vector<double> values) {
  const std::size_t n = values.size();
  for (std::size_t i = 0; i < n; ++i) values.push_back(-values[i]);
  return values;
}

TEST(FormatFixed6, EdgeValuesMatchPrintf) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {
      0.0, 0.5, 1.0, 1.5, 2.5, 3.5, 0.25, 0.125, 10.0, 100.0, 123456.0,
      // rounding at the sixth decimal: near ties, and exact ties (odd multiples of 1/128)
      0.0000005, 0.0000015, 0.0000025, 0.00000049999999, 0.00000050000001, 0.0000004, 0.0078125,
      0.0234375, 0.0390625, 1.0078125, 999.9921875, 12345.0078125, 0.1, 0.2, 0.3, 0.7, 0.9999995,
      0.99999949, 0.9999994999999, 1.9999995,
      // near one million and around the float steps there
      999999.0, 999999.5, 999999.9999995, 999999.99999949, 1e6, 1000000.5, std::nextafter(1e6, 0.0),
      std::nextafter(1e6, 2e6), double(std::nextafter(1e6f, 0.0f)),
      double(std::nextafter(1e6f, 2e6f)),
      // large: where the millionths leave 64 bits, 2^53, 2^63, 2^64 and beyond
      1.8446744073709e13, 1.8446744073710e13, 1.8446744073709552e13, 9007199254740992.0,
      9007199254740993.0, 9223372036854775808.0, 18446744073709551616.0, 1e15, 1e20, 1e22, 1e23,
      3.4028234663852886e38, double(FLT_MAX), 1e300, DBL_MAX,
      // tiny: far below a millionth, float and double denormals
      1e-7, 1e-20, 1e-300, double(FLT_MIN), double(std::numeric_limits<float>::denorm_min()),
      DBL_MIN, std::numeric_limits<double>::denorm_min(), 5e-324, std::ldexp(1.0, -73),
      std::ldexp(1.0, -74), std::ldexp(1.0, -75), std::ldexp(3.0, -74), std::ldexp(1.0, -20),
      std::ldexp(1.0, -21), std::ldexp(1.0, -21) * 1.0000001,
      // not finite
      inf, nan};
  values = with_negatives(values);
  values.push_back(-0.0);
  expect_same_as_printf(values);
}

TEST(FormatFixed6, EveryPowerOfTwoAndItsNeighboursMatchPrintf) {
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, DBL_MAX), p * 1.5});
  }
  expect_same_as_printf(with_negatives(values));
}

TEST(FormatFixed6, RandomValuesMatchPrintf) {
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> decimals(0, 8), magnitude(-12, 16);
  for (int i = 0; i < 100000; ++i) values.push_back(from_bits(bits(random)));  // every exponent
  for (int i = 0; i < 100000; ++i) {
    float f;
    const std::uint32_t b = static_cast<std::uint32_t>(bits(random));
    std::memcpy(&f, &b, sizeof f);
    values.push_back(f);  // floats widened, as the writers pass them
  }
  for (int i = 0; i < 100000; ++i)  // mesh-like coordinates of every size
    values.push_back(double(float(unit(random) * std::pow(10.0, magnitude(random)))));
  for (int i = 0; i < 100000; ++i) {  // short decimals, where ties and near ties sit
    const double scale = std::pow(10.0, decimals(random));
    values.push_back(std::round(unit(random) * 1e6 * scale) / scale / 1e3);
  }
  // Just above half a millionth, where short mantissas meet shifts of 64 and more.
  std::uniform_real_distribution<double> near_half_millionth(5e-7, 9.5e-7);
  std::uniform_int_distribution<int> kept_bits(1, 53);
  for (int i = 0; i < 100000; ++i) {
    const double v = near_half_millionth(random);
    const int drop = 53 - kept_bits(random);  // fewer significant bits, as floats and sums give
    values.push_back(std::ldexp(std::trunc(std::ldexp(v, 52 - std::ilogb(v) - drop)),
                                std::ilogb(v) - 52 + drop));
  }
  expect_same_as_printf(values);
}

TEST(FormatInt, MatchesPrintf) {
  std::vector<int> values = {0,   1,     -1,      9,       10,      -10,         99,
                             100, 65535, 1000000, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
  std::mt19937 random(7);
  for (int i = 0; i < 10000; ++i) values.push_back(static_cast<int>(random()));
  for (int v : values) {
    char want[16], got[pel_export::kMaxIntChars];
    std::snprintf(want, sizeof want, "%d", v);
    EXPECT_EQ(std::string(got, pel_export::format_int(got, v)), want);
  }
}

// Text handed to the buffer reaches the stream complete and in order, across many flushes,
// with pieces longer than the buffer, and when the buffer goes out of scope.
TEST(TextBuffer, KeepsOrderAcrossFlushesAndLongPieces) {
  char* memory = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&memory, &size);
  ASSERT_NE(f, nullptr);
  std::string want;
  {
    pel_export::TextBuffer out(f);
    const std::string long_piece(100000, 'x');
    for (int i = 0; i < 20000; ++i) {
      out.put_int(i);
      out.put(",");
      out.put_fixed6(i * 0.25);
      out.put("\n");
      want += std::to_string(i) + "," + printf_f(i * 0.25) + "\n";
      if (i % 5000 == 0) {
        out.put(long_piece);
        want += long_piece;
      }
    }
    out.flush();
    std::fputs("|direct|", f);  // a writer writing directly after a flush stays in place
    want += "|direct|";
    out.put("tail");
    want += "tail";
  }
  std::fclose(f);
  const std::string got(memory, size);
  std::free(memory);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
