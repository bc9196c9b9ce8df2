// The C library's fixed-point printing that stands in for std::to_chars
// where the C++ library lacks it: the same text as std::to_chars, whatever
// the process locale.
#include "platform/c_locale_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "support/scoped_locale.h"

namespace {

// The reference text. The longest value, the negated largest double with 6 decimals, takes 1 + 309
// + 1 + 6 = 317 characters, so 400 are enough.
std::string toChars(double value, int decimals) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("(error)");
}

void expectSameAsToChars() {
  // Covers signed zero, values around half a unit of the sixth decimal, very large and very small
  // magnitudes, and the signed infinities and NaNs.
  constexpr double kValues[] = {0.0,
                                -0.0,
                                1.0,
                                -2.5,
                                0.1,
                                1e-7,
                                4.9999999e-7,
                                5e-7,
                                0.0000015,
                                123456.7890125,
                                -98765.4321,
                                1e21,
                                1e300,
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  // With 0 decimals no point is written, and -2.5 becomes an exact tie for the rounding.
  for (const int decimals : {6, 0, 3}) {
    for (const double value : kValues) {
      // Comparing text rather than numbers lets NaN match itself and tells -0.0 from 0.0.
      EXPECT_EQ(kemo::platform::printFixedCLocale(value, decimals), toChars(value, decimals))
          << value << " with " << decimals << " decimals";
    }
  }
}

TEST(PrintFixedCLocale, WritesWhatToCharsWrites) { expectSameAsToChars(); }

TEST(PrintFixedCLocale, KeepsThePointInACommaLocale) {
  // Without an active comma locale the test would prove nothing, so it is skipped. The literal
  // below pins the point independently of std::to_chars.
  kemo_test::CommaDecimalLocale german;
  if (!german.active()) GTEST_SKIP() << kemo_test::kNoGermanLocale;
  EXPECT_EQ(kemo::platform::printFixedCLocale(-0.5, 6), "-0.500000");
  expectSameAsToChars();
}

}  // namespace
