// The string object and version queries through the C interface.
#include "kemo.h"
#include "util/kemo_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringApi, GetStringFollowsOutParameterRule) {
  // The explicit 6 keeps the embedded NUL and the 'x' behind it. A length taken up to the first
  // NUL would be answered as 5 instead of 7.
  KemoStringPtr str = kemo::util::toHandle(new kemo::util::KemoString(std::string("path\0x", 6)));
  size_t length = 0;
  EXPECT_EQ(kemoStringGetString(str, nullptr, &length), KemoStatusSuccess);
  EXPECT_EQ(length, 7u);
  std::string small(3, '#');
  // The size query left 7 in `length`; it must again state the real size of the buffer, here 3,
  // before each copying call.
  length = small.size();
  EXPECT_EQ(kemoStringGetString(str, small.data(), &length), KemoStatusBufferTooSmall);
  EXPECT_EQ(small, "###");
  std::string buffer(7, '#');
  length = buffer.size();
  EXPECT_EQ(kemoStringGetString(str, buffer.data(), &length), KemoStatusSuccess);
  // Six text bytes and the terminator fill all seven places, so no '#' is left.
  EXPECT_EQ(buffer, std::string("path\0x\0", 7));
  EXPECT_EQ(kemoStringGetString(str, buffer.data(), nullptr), KemoStatusInvalidArgument);
  kemoStringRelease(str);
  kemoStringRelease(nullptr);
}

TEST(VersionApi, ReportsVersionOrRefusesNullWithoutWriting) {
  int32_t major = -1, minor = -1, revision = -1;
  EXPECT_EQ(kemoGetLibraryVersion(&major, &minor, nullptr), KemoStatusInvalidArgument);
  // The -1 start values show that a refused call wrote nothing through the valid pointers either;
  // these checks must precede the successful call.
  EXPECT_EQ(major, -1);
  EXPECT_EQ(minor, -1);
  EXPECT_EQ(kemoGetLibraryVersion(nullptr, &minor, &revision), KemoStatusInvalidArgument);
  EXPECT_EQ(revision, -1);
  EXPECT_EQ(kemoGetLibraryVersion(&major, nullptr, &revision), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGetLibraryVersion(&major, &minor, &revision), KemoStatusSuccess);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 23);
  EXPECT_EQ(revision, 0);
  EXPECT_EQ(kemoGetLibraryVersionBuild(), 0);
}

}  // namespace
