// The stack trace a runtime error carries: the caller's frames, first the
// caller itself, then whoever called it.
#include "platform/stack_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kemo_test {
namespace {

using kemo::platform::captureStackTrace;

// Two calls from two places of one function: the first frame is the place
// of each call and differs; every frame behind it is the same caller chain.
// A frame of the capture itself left in, or one of the caller's dropped,
// would make the first frames equal or the rest differ.
TEST(StackTrace, StartsAtTheCallerAndSharesTheChainBehindIt) {
  const std::vector<std::string> first = captureStackTrace(0, 4);
  const std::vector<std::string> second = captureStackTrace(0, 4);
  if (first.empty()) {
    GTEST_SKIP() << "this platform cannot walk the stack";
  }
  ASSERT_GE(first.size(), 2u);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first[0], second[0]);
  for (size_t i = 1; i < first.size(); ++i) {
    EXPECT_EQ(first[i], second[i]) << "frame " << i;
    EXPECT_FALSE(first[i].empty());
  }
}

TEST(StackTrace, SkipsFramesAndStopsAtTheLimit) {
  const std::vector<std::string> all = captureStackTrace(0, 6);
  if (all.empty()) {
    GTEST_SKIP() << "this platform cannot walk the stack";
  }
  ASSERT_GE(all.size(), 3u);
  const std::vector<std::string> skipped = captureStackTrace(1, 2);
  ASSERT_EQ(skipped.size(), 2u);
  EXPECT_EQ(skipped[0], all[1]);
  EXPECT_EQ(skipped[1], all[2]);
  EXPECT_TRUE(captureStackTrace(0, 0).empty());
  EXPECT_TRUE(captureStackTrace(-1, 4).empty());
}

}  // namespace
}  // namespace kemo_test
