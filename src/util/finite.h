#pragma once

// Whether every value of a run of doubles is finite (neither NaN nor
// infinite): the one check the robot model, inverse kinematics and the
// trajectories make before they compute with a caller's numbers.

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace kemo::util {

inline bool allFinite(const double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      return false;
    }
  }
  return true;
}

inline bool allFinite(const std::vector<double>& values) { return allFinite(values.data(), values.size()); }

inline bool allFinite(std::initializer_list<double> values) { return allFinite(values.begin(), values.size()); }

}  // namespace kemo::util
