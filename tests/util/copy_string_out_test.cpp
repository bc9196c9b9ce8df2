/*
 * Checks a copy of a string into a caller's buffer, where *length holds the buffer size on entry
 * and the size needed, terminator included, on return. One parameterised test runs each row of the
 * table and compares the status, the length and the whole buffer. A null buffer asks for the size
 * and succeeds; a buffer that is too small gets the size but no bytes.
 */
#include "util/copy_string_out.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kemo::util::copyStringOut;

struct CopyCase {
  const char* name;
  std::string text;
  bool nullLength;
  bool nullBuffer;
  size_t bufferSize;     // bytes the buffer really has
  // May be less than bufferSize: with 10 real bytes but a length of 2, "abc" is refused, since it
  // needs 4.
  size_t lengthIn;       // value of *length on entry
  KemoStatusCode status;
  size_t lengthOut;      // value of *length on return (when not null)
  std::string bufferOut; // whole buffer afterwards ('#' marks untouched bytes)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CopyCase. Failures then show the case name.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyStringOutTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyStringOutTest, FollowsTheOutParameterRule) {
  const CopyCase& c = GetParam();
  std::string buffer(c.bufferSize, '#');
  size_t length = c.lengthIn;
  const KemoStatusCode status =
      copyStringOut(c.nullBuffer ? nullptr : buffer.data(), c.nullLength ? nullptr : &length, c.text);
  EXPECT_EQ(status, c.status);
  if (c.nullLength) {
    EXPECT_EQ(length, c.lengthIn);
  } else {
    EXPECT_EQ(length, c.lengthOut);
  }
  EXPECT_EQ(buffer, c.bufferOut);
}

// The explicit 5 keeps the bytes after the NUL; without it the string would end at "ab". The copy
// needs 5 + 1 = 6 bytes.
const std::string kEmbeddedNul("ab\0cd", 5);

// A null buffer with length 0 is a size query, but a real buffer with length 0 is too small even
// for empty text, which needs 1 byte. The lambda turns each name into a test name, so names must
// be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyStringOutTest,
    ::testing::Values(
        CopyCase{"NullLengthWithBuffer", "abc", true, false, 10, 10, KemoStatusInvalidArgument, 0, "##########"},
        CopyCase{"NullLengthNullBuffer", "abc", true, true, 0, 0, KemoStatusInvalidArgument, 0, ""},
        CopyCase{"SizeQuery", "abc", false, true, 0, 0, KemoStatusSuccess, 4, ""},
        CopyCase{"SizeQueryIgnoresOldLength", "abc", false, true, 0, 1000, KemoStatusSuccess, 4, ""},
        CopyCase{"BufferOneShort", "abc", false, false, 3, 3, KemoStatusBufferTooSmall, 4, "###"},
        CopyCase{"LengthClaimsLessThanBufferHas", "abc", false, false, 10, 2, KemoStatusBufferTooSmall, 4,
                 "##########"},
        CopyCase{"ExactFit", "abc", false, false, 4, 4, KemoStatusSuccess, 4, std::string("abc\0", 4)},
        CopyCase{"LargeBufferTailUntouched", "abc", false, false, 10, 10, KemoStatusSuccess, 4,
                 std::string("abc\0######", 10)},
        CopyCase{"EmptyText", "", false, false, 3, 3, KemoStatusSuccess, 1, std::string("\0##", 3)},
        CopyCase{"EmptyTextZeroLength", "", false, false, 3, 0, KemoStatusBufferTooSmall, 1, "###"},
        CopyCase{"EmbeddedNulCopied", kEmbeddedNul, false, false, 8, 8, KemoStatusSuccess, 6,
                 std::string("ab\0cd\0##", 8)}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

}  // namespace
