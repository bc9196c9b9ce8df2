#pragma once

// Which segment of a piecewise trajectory holds a time, for sampling. Both
// the library's trajectories and the runtime's search this way.

#include <cstdint>

namespace kemo::math {

namespace segment_search {

// The segment in [lo, hi) that holds t.
inline int32_t bisect(const double* times, double t, int32_t lo, int32_t hi) {
  hi -= 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (times[mid] > t) {
      hi = mid - 1;
    } else if (t < times[mid + 1]) {
      return mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace segment_search

// The segment (0 .. segmentCount - 1) of `times` (segmentCount + 1 strictly
// increasing values) that holds t, searching from `hint`, a valid segment:
// the last one found. Sampling forward in small steps costs one or two
// comparisons (the hint, then the next segment); anything else bisects,
// below the hint or beyond the next-but-one. A time equal to the last time
// lies in the last segment; t is expected inside [times[0], times[S]] (a
// NaN time finds some valid segment). The two bisections are separate calls
// on purpose: taken inline, each keeps its own branch history, and
// scattered sampling runs measurably faster than with one shared loop.
inline int32_t findSegment(const double* times, int32_t segmentCount, double t, int32_t hint) {
  if (t >= times[hint]) {
    if (hint + 1 == segmentCount || t < times[hint + 1]) {
      return hint;
    }
    if (hint + 2 == segmentCount || t < times[hint + 2]) {
      return hint + 1;
    }
    return segment_search::bisect(times, t, hint + 2, segmentCount);
  }
  return segment_search::bisect(times, t, 0, hint);
}

}  // namespace kemo::math
