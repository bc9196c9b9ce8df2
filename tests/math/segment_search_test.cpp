// The segment search that both kinds of trajectory sample with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "math/segment_search.h"

namespace kemo_test {
namespace {

using kemo::math::findSegment;

// The hint is only where the search starts; it must not change the result.
struct SegmentCase {
  double t;
  int32_t hint;
  int32_t expected;
};

TEST(SegmentSearch, FindsTheSegmentFromAnyHint) {
  const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6};
  const int32_t S = 6;
  // A time on a boundary belongs to the segment that starts there, so 3.0 gives 3. The final time
  // 6.0 starts none and goes to the last segment, 5.
  const std::vector<SegmentCase> cases = {
      {0.0, 0, 0}, {0.5, 0, 0}, {1.0, 0, 1}, {1.5, 0, 1}, {2.5, 0, 2}, {3.0, 0, 3}, {5.5, 0, 5}, {6.0, 0, 5},
      {0.0, 5, 0}, {0.5, 3, 0}, {2.0, 3, 2}, {2.9, 3, 2}, {1.0, 2, 1}, {4.5, 1, 4}, {6.0, 5, 5}, {6.0, 4, 5},
      {5.0, 3, 5}, {4.0, 3, 4}, {3.9, 2, 3}, {0.999, 6 - 1, 0},
  };
  for (const SegmentCase& c : cases) {
    EXPECT_EQ(findSegment(times.data(), S, c.t, c.hint), c.expected) << "t " << c.t << " hint " << c.hint;
  }
  // Every hint and time agree with a linear search.
  for (int32_t hint = 0; hint < S; ++hint) {
    // Steps of 0.25 are exact in binary, so t meets each boundary exactly, 6.0 included.
    for (double t = 0.0; t <= 6.0; t += 0.25) {
      // For t = 2.0 the first later time is at index 3, giving 2; for 6.0 the result 6 is capped
      // at 5.
      const auto linear = static_cast<int32_t>(
          std::min<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1, S - 1));
      EXPECT_EQ(findSegment(times.data(), S, t, hint), linear) << "t " << t << " hint " << hint;
    }
  }
}

TEST(SegmentSearch, OneOrTwoSegments) {
  const double one[2] = {0.0, 1.0};
  EXPECT_EQ(findSegment(one, 1, 0.0, 0), 0);
  EXPECT_EQ(findSegment(one, 1, 1.0, 0), 0);
  const double two[3] = {0.0, 1.0, 2.0};
  EXPECT_EQ(findSegment(two, 2, 2.0, 0), 1);
  EXPECT_EQ(findSegment(two, 2, 0.5, 1), 0);
}

}  // namespace
}  // namespace kemo_test
