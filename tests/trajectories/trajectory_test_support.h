#pragma once

// Shared pieces of the trajectory tests: an owning trajectory handle, the
// scipy reference cases and an independent jerk integral.

#include <cmath>
#include <fstream>
#include <istream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kemo.h"

namespace kemo_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TrajectoryRelease {
  void operator()(KemoTrajectoryPtr t) const { kemoTrajectoryRelease(t); }
};
using TrajectoryHandle = std::unique_ptr<KemoTrajectory_, TrajectoryRelease>;

struct State {
  double position = kNaN;
  double velocity = kNaN;
  double acceleration = kNaN;
};

// One problem of tests/trajectories/quintic_spline_reference.txt: positions
// known at every waypoint, end velocities and accelerations fixed, and the
// quintic spline's state at sample times.
struct ReferenceCase {
  std::string name;
  std::vector<double> times;
  std::vector<double> positions;
  double startVelocity = 0, startAcceleration = 0, endVelocity = 0, endAcceleration = 0;
  std::vector<double> sampleTimes;
  std::vector<State> samples;
};

namespace detail {

inline std::vector<double> readValues(std::istream& in, const std::string& label, size_t count) {
  std::string word;
  in >> word;
  if (word != label) {
    throw std::runtime_error("reference file: expected " + label + ", found " + word);
  }
  std::vector<double> values(count);
  for (double& v : values) {
    in >> v;
  }
  return values;
}

}  // namespace detail

// Reads tests/trajectories/quintic_spline_reference.txt.
inline std::vector<ReferenceCase> loadReferenceCases() {
  const std::string path = std::string(KEMO_SOURCE_DIR) + "/tests/trajectories/quintic_spline_reference.txt";
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("cannot open " + path);
  }
  std::vector<ReferenceCase> cases;
  std::string line;
  std::getline(file, line);  // comment
  std::string word;
  while (file >> word) {
    if (word != "case") {
      throw std::runtime_error("reference file: expected case, found " + word);
    }
    ReferenceCase c;
    size_t n = 0;
    file >> c.name >> n;
    c.times = detail::readValues(file, "times", n);
    c.positions = detail::readValues(file, "positions", n);
    const std::vector<double> ends = detail::readValues(file, "ends", 4);
    c.startVelocity = ends[0];
    c.startAcceleration = ends[1];
    c.endVelocity = ends[2];
    c.endAcceleration = ends[3];
    size_t samples = 0;
    file >> word >> samples;
    for (size_t i = 0; i < samples; ++i) {
      double t;
      State s;
      file >> t >> s.position >> s.velocity >> s.acceleration;
      c.sampleTimes.push_back(t);
      c.samples.push_back(s);
    }
    if (!file) {
      throw std::runtime_error("reference file: truncated case " + c.name);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The integral of the squared third derivative of the piecewise quintic
// given by coefficients (highest power first, six per segment) over times;
// three-point Gauss-Legendre, exact for the quartic jerk squared.
inline double jerkIntegral(const std::vector<double>& times, const std::vector<double>& coefficients) {
  const double nodes[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
  const double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  double total = 0.0;
  for (size_t k = 0; k + 1 < times.size(); ++k) {
    const double T = times[k + 1] - times[k];
    const double* c = &coefficients[6 * k];
    for (int i = 0; i < 3; ++i) {
      const double tau = T / 2.0 * (nodes[i] + 1.0);
      const double jerk = 60.0 * c[0] * tau * tau + 24.0 * c[1] * tau + 6.0 * c[2];
      total += weights[i] * T / 2.0 * jerk * jerk;
    }
  }
  return total;
}

}  // namespace kemo_test
