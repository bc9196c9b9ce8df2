#pragma once
// Minimum-jerk problems for the runtime solver tests, and a dense reference
// solve built straight from the segment cost blocks.

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/trajectories/min_jerk_aqai.h"

namespace kemo_test {

constexpr double kFree = std::numeric_limits<double>::quiet_NaN();

struct Waypoints {
  std::vector<double> times;
  std::vector<double> values;  // waypoint-major: position, velocity, acceleration
  int n() const { return static_cast<int>(times.size()); }
};

// n waypoints at uneven times; positions known, interior velocities and
// accelerations free, both ends at rest.
inline Waypoints interiorFree(int n, double seed = 1.0) {
  Waypoints w;
  double t = 0.0;
  for (int i = 0; i < n; ++i) {
    w.times.push_back(t);
    t += 0.5 + 0.25 * std::abs(std::sin(seed * (i + 1)));
    const bool end = i == 0 || i == n - 1;
    w.values.push_back(std::sin(0.7 * i + seed) * 2.0);
    w.values.push_back(end ? 0.0 : kFree);
    w.values.push_back(end ? 0.0 : kFree);
  }
  return w;
}

// The free values minimising the jerk cost, by a dense solve over the whole
// cost matrix assembled from the segment blocks.
inline std::vector<double> denseOptimum(const Waypoints& w) {
  const int n = w.n();
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(3 * n, 3 * n);
  kemo::runtime::trajectories::MinJerkAQAi block;
  for (int k = 0; k + 1 < n; ++k) {
    block.setDuration(w.times[k + 1] - w.times[k]);
    for (int r = 0; r < 6; ++r) {
      for (int c = 0; c < 6; ++c) {
        h(3 * k + r, 3 * k + c) += block.entry(r + 1, c + 1);
      }
    }
  }
  std::vector<int> freeIx;
  std::vector<int> knownIx;
  for (int i = 0; i < 3 * n; ++i) {
    (std::isnan(w.values[i]) ? freeIx : knownIx).push_back(i);
  }
  Eigen::MatrixXd hff(freeIx.size(), freeIx.size());
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(freeIx.size()));
  for (size_t a = 0; a < freeIx.size(); ++a) {
    for (size_t b = 0; b < freeIx.size(); ++b) {
      hff(a, b) = h(freeIx[a], freeIx[b]);
    }
    for (int k : knownIx) {
      rhs[a] -= h(freeIx[a], k) * w.values[k];
    }
  }
  const Eigen::VectorXd x = hff.ldlt().solve(rhs);
  std::vector<double> values = w.values;
  for (size_t a = 0; a < freeIx.size(); ++a) {
    values[freeIx[a]] = x[a];
  }
  return values;
}

}  // namespace kemo_test
