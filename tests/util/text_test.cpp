/*
 * Checks the text helpers: comparison without case, splitting, and parsing numbers from the start
 * of a text. The results must not depend on the process locale, so some tests switch to a German
 * one and skip themselves where none is installed. One table of number cases goes through both the
 * C-string and the view parser, first in the default locale and again under a decimal comma. The
 * parsers report how many bytes they used, which tells a parsed 0 from no number at all.
 */
#include "util/text.h"

#include "support/scoped_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using kemo::util::equalsIgnoreCase;
using kemo::util::parseDoubleC;
using kemo::util::splitAny;
using kemo::util::splitOn;
using kemo::util::strtodC;
using kemo_test::CommaDecimalLocale;
using kemo_test::kNoGermanLocale;
using kemo_test::ScopedLocale;
using Tokens = std::vector<std::string>;

TEST(EqualsIgnoreCase, Cases) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // The strings with a NUL are built with their length, so the comparison has to go on past the
  // NUL: "a\0b" differs from "a".
  const Case cases[] = {
      {"Motor_OFF", "motor_off", true},
      {"abc", "abcd", false},
      {"", "", true},
      {"ABC", "abd", false},
      {"a b", "A B", true},
      // Only ASCII letters fold: bytes above 0x7f compare as they are,
      // whatever the process locale would say about them.
      {"\xC4", "\xE4", false},
      {"\xC4", "\xC4", true},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(EqualsIgnoreCase, IgnoresProcessLocale) {
  // A single-byte German locale first: there the C library folds 0xC4 and 0xE4.
  const ScopedLocale german({"de_DE.ISO-8859-1", "German_Germany.1252", "de_DE.UTF-8"});
  if (!german.active()) {
    GTEST_SKIP() << kNoGermanLocale;
  }
  EXPECT_FALSE(equalsIgnoreCase("\xC4", "\xE4"));
  EXPECT_TRUE(equalsIgnoreCase("STOP", "stop"));
}

// Runs of delimiters, and those at either end, give no empty tokens: "a,,b;c" splits into three.
// With no delimiters the whole text is one token, unless it is empty.
TEST(Split, AnyDelimiterSet) {
  struct Case {
    std::string text, delimiters;
    Tokens tokens;
  };
  const Case cases[] = {
      {"  1.5\t2\r\n3  ", " \t\r\n", {"1.5", "2", "3"}},
      {"", " \t\r\n", {}},
      {" \t\r\n ", " \t\r\n", {}},
      {"a b", "", {"a b"}},
      {"", "", {}},
      {"a,,b;c", ",;", {"a", "b", "c"}},
      {"single", " ", {"single"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitAny(c.text, c.delimiters), c.tokens) << "text: " << c.text;
  }
}

TEST(Split, OnOneByte) {
  struct Case {
    std::string text;
    Tokens tokens;
  };
  // Only the given byte splits, so a tab stays inside its token.
  const Case cases[] = {
      {"1.0  2.0", {"1.0", "2.0"}},
      {"1.0\t2.0", {"1.0\t2.0"}},
      {"", {}},
      {"    ", {}},
      {" a ", {"a"}},
      {"a b c", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitOn(c.text, ' '), c.tokens) << "text: " << c.text;
  }
}

struct ParseCase {
  const char* text;
  double value;  // NaN means "expect NaN"
  // Bytes used from the start of the text, leading blanks included; 0 when no number was found.
  size_t count;
};

// "  -1e3" uses 6 bytes, two blanks and four characters, but blanks alone use 0. "1e" stops after
// 1 byte because the exponent has no digits. Values out of range still use all their bytes:
// "1e999" becomes infinity with 5, "1e-999" becomes 0 with 6.
const ParseCase kParseCases[] = {
    {"2.5abc", 2.5, 3},
    {"abc", 0.0, 0},
    {"  -1e3", -1000.0, 6},
    {"1,5", 1.0, 1},
    {"", 0.0, 0},
    {"   ", 0.0, 0},
    {"+.5", 0.5, 3},
    {"0x1p4", 16.0, 5},
    {"0X1A", 26.0, 4},
    {"inf", std::numeric_limits<double>::infinity(), 3},
    {"-Infinity", -std::numeric_limits<double>::infinity(), 9},
    {"nan", std::numeric_limits<double>::quiet_NaN(), 3},
    {"NAN(123)", std::numeric_limits<double>::quiet_NaN(), 8},
    {"1e999", std::numeric_limits<double>::infinity(), 5},
    {"-1e999", -std::numeric_limits<double>::infinity(), 6},
    {"1e-999", 0.0, 6},
    {"3.25e1 rest", 32.5, 6},
    {"-", 0.0, 0},
    {"1e", 1.0, 1},
};

void expectParse(const ParseCase& c) {
  // No case uses 12345 bytes, so a count the parser failed to write shows up, even where 0 is
  // expected.
  size_t count = 12345;
  const double value = strtodC(c.text, &count);
  // NaN is unequal to itself, so EXPECT_EQ can't check it.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(value)) << c.text;
  } else {
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(count, c.count) << c.text;

  size_t viewCount = 12345;
  const double viewValue = parseDoubleC(std::string_view(c.text), &viewCount);
  EXPECT_EQ(viewCount, c.count) << c.text;
  if (!std::isnan(c.value)) {
    EXPECT_EQ(viewValue, c.value) << c.text;
  }
}

TEST(StrtodC, Cases) {
  for (const ParseCase& c : kParseCases) {
    expectParse(c);
  }
  EXPECT_EQ(strtodC("7.5"), 7.5);  // count pointer is optional
}

// A view reads only its own bytes: what follows it in memory may continue
// the number, or there may be no terminator at all.
TEST(ParseDoubleC, ReadsOnlyTheView) {
  struct Case {
    const char* text;
    size_t viewLength;
    double value;  // NaN means "expect NaN"
    size_t count;
  };
  // Has no terminator, so the view's length alone marks where reading must stop.
  static const char unterminated[] = {'1', '.', '2', '5', '9', '9'};
  // Each view cuts the text where more of the number may follow: "0x1p4" cut to 3 bytes is 0x1,
  // which is 1.0. When the cut leaves a form incomplete, the longest valid start counts: "nan(1"
  // and "infin" both use 3 bytes.
  const Case cases[] = {
      {"15e5", 1, 1.0, 1},
      {"2.5e3", 3, 2.5, 3},
      {"0x1p4", 3, 1.0, 3},
      {"-12", 1, 0.0, 0},
      {"1e5", 2, 1.0, 1},
      {"nan(12)", 5, std::numeric_limits<double>::quiet_NaN(), 3},
      {"infinity", 5, std::numeric_limits<double>::infinity(), 3},
      {"7", 0, 0.0, 0},
      {unterminated, sizeof unterminated, 1.2599, 6},
      {unterminated, 4, 1.25, 4},
      {"7\0" "8", 3, 7.0, 1},  // a NUL inside the view ends the number
  };
  for (const Case& c : cases) {
    // Built from pointer and length because c.text may lack a terminator and can't be streamed as
    // it is.
    const std::string shown(c.text, c.viewLength);
    size_t count = 12345;
    const double value = parseDoubleC(std::string_view(c.text, c.viewLength), &count);
    EXPECT_EQ(count, c.count) << shown;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value)) << shown;
    } else {
      EXPECT_EQ(value, c.value) << shown;
    }
  }
}

// The number routines must read a full stop as the decimal point even when
// the process locale uses a comma.
TEST(StrtodC, IgnoresCommaDecimalLocale) {
  const CommaDecimalLocale comma;
  if (!comma.active()) {
    GTEST_SKIP() << kNoGermanLocale;
  }
  // Sanity: the locale really does use a comma, so the check below means something.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
  // A parser that followed this locale would read "1,5" as 1.5 with 3 bytes used and stop "2.5abc"
  // at 2; the table wants 1.0 with 1 byte and 2.5 with 3.
  for (const ParseCase& c : kParseCases) {
    expectParse(c);
  }
}

// strtofC: float prefix parse in the "C" locale, with strtof's range report.
TEST(StrtofC, ParsesAndReportsRange) {
  struct Case {
    const char* text;
    float value;
    size_t count;
    bool rangeError;
  };
  // An infinity alone is no range error: "inf" spells it out, while "1e39" reaches it by exceeding
  // the largest float, about 3.4e38.
  const Case cases[] = {
      {"2.5abc", 2.5f, 3, false},
      {"abc", 0.0f, 0, false},
      {"1,5", 1.0f, 1, false},
      {" -0.125", -0.125f, 7, false},
      {"inf", std::numeric_limits<float>::infinity(), 3, false},
      {"1e39", std::numeric_limits<float>::infinity(), 4, true},
      {"-1e39", -std::numeric_limits<float>::infinity(), 5, true},
      {"3.4028234e38", std::numeric_limits<float>::max(), 12, false},
  };
  for (const Case& c : cases) {
    size_t count = 12345;
    // Starts as the opposite of the expected value, so the check passes only if strtofC writes the
    // flag in both outcomes.
    bool rangeError = !c.rangeError;
    EXPECT_EQ(kemo::util::strtofC(c.text, &count, &rangeError), c.value) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(rangeError, c.rangeError) << c.text;
  }
  bool rangeError = false;
  // 1e-60 is below the smallest float above zero, so it becomes 0 and is reported as a range error
  // too. The null shows that the count is optional.
  EXPECT_EQ(kemo::util::strtofC("1e-60", nullptr, &rangeError), 0.0f);
  EXPECT_TRUE(rangeError);
  EXPECT_TRUE(std::isnan(kemo::util::strtofC("nan")));
}

TEST(StrtodC, ConcurrentFirstUse) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector never reallocates under them. Each thread writes
  // its own element, which needs no lock.
  std::vector<double> results(8, 0.0);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    threads.emplace_back([&results, i] { results[i] = strtodC("0.25"); });
  }
  // The joins must come before the results are read, and a std::thread destroyed while still
  // joinable would end the process.
  for (auto& t : threads) t.join();
  for (double r : results) EXPECT_EQ(r, 0.25);
}

}  // namespace
