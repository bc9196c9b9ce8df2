// Random bytes through the text routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "robustness/fuzz_support.h"
#include "util/text.h"

namespace {

using kemo_test::kSeeds;
using kemo_test::Rng;
using kemo_test::where;

// Mostly number-like text, so the parser gets deep into its grammar.
std::string numberish(Rng& rng) {
  static const char kAlphabet[] = "0123456789+-.eExXpPinfatyINFATY() \t";
  std::string text;
  const size_t length = rng.below(24);
  for (size_t i = 0; i < length; ++i) {
    text += rng.percent(85) ? kAlphabet[rng.below(sizeof kAlphabet - 1)] : static_cast<char>(rng.byte());
  }
  return text;
}

bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A view is read only up to its end, even when the bytes right after it
// would continue the number; it parses as its own terminated copy does.
TEST(TextFuzz, ParseDoubleReadsOnlyTheView) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 3000; ++i) {
      SCOPED_TRACE(where(seed, i));
      const std::string text = numberish(rng);
      const std::string continuation = rng.percent(50) ? "5e5" : numberish(rng);
      // The view's bytes sit in an exact heap block (no terminator after
      // them); a second case places digits right after the view.
      const kemo_test::Bytes bytes(text.begin(), text.end());
      const auto exact = kemo_test::exactCopy(bytes);
      const std::string followed = text + continuation;

      size_t expectedCount = 0;
      const double expected = kemo::util::strtodC(text.c_str(), &expectedCount);
      for (const char* data : {reinterpret_cast<const char*>(exact.get()), followed.data()}) {
        size_t count = 12345;
        const double value = kemo::util::parseDoubleC(std::string_view(data, text.size()), &count);
        EXPECT_EQ(count, expectedCount) << text;
        EXPECT_TRUE(sameDouble(value, expected)) << text;
      }
      size_t count = 12345;
      EXPECT_EQ(kemo::util::parseDoubleC(std::string_view(), &count), 0.0);
      EXPECT_EQ(count, 0u);
    }
  }
}

TEST(TextFuzz, SplitRandomBytes) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 2000; ++i) {
      SCOPED_TRACE(where(seed, i));
      const std::string text = rng.text(40);
      const std::string delimiters = rng.text(4);
      const char delimiter = static_cast<char>(rng.byte());
      std::string kept;
      for (const char c : text) {
        if (delimiters.find(c) == std::string::npos) kept += c;
      }
      std::string joined;
      for (const std::string& token : kemo::util::splitAny(text, delimiters)) {
        EXPECT_FALSE(token.empty());
        EXPECT_EQ(token.find_first_of(delimiters), std::string::npos);
        joined += token;
      }
      EXPECT_EQ(joined, kept);
      for (const std::string& token : kemo::util::splitOn(text, delimiter)) {
        EXPECT_FALSE(token.empty());
        EXPECT_EQ(token.find(delimiter), std::string::npos);
      }
      EXPECT_TRUE(kemo::util::equalsIgnoreCase(text, text));
      EXPECT_EQ(kemo::util::equalsIgnoreCase(text, delimiters), kemo::util::equalsIgnoreCase(delimiters, text));
    }
  }
}

}  // namespace
