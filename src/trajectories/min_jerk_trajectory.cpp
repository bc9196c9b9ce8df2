#include "trajectories/min_jerk_trajectory.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

#include <unsupported/Eigen/Polynomials>

#include "math/quintic_segment.h"
#include "trajectories/min_jerk_solver.h"

namespace kemo::trajectories {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Below this, relative to the largest coefficient of the same polynomial, a
// coefficient counts as zero and a discriminant as zero.
constexpr double kNegligible = 1e-12;

// A root from the quartic solver whose imaginary part is this small
// (relative) is taken as real. Erring towards more candidates is harmless:
// every candidate is a time inside the segment, so its value can never lie
// outside the segment's true extremes.
constexpr double kRealRootTolerance = 1e-6;

double valueOfKind(int32_t kind, double position, double velocity, double acceleration) {
  return kind == kPosition ? position : (kind == kVelocity ? velocity : acceleration);
}

// n! / (n - k)!
double fallingFactorial(int n, int k) {
  double f = 1.0;
  for (int i = 0; i < k; ++i) {
    f *= n - i;
  }
  return f;
}

// Evaluates e[0] + e[1] s + ... + e[m-1] s^(m-1) and its derivative.
void evaluate(const double* e, int m, double s, double& value, double& slope) {
  value = 0.0;
  slope = 0.0;
  for (int j = m - 1; j >= 0; --j) {
    slope = slope * s + value;
    value = value * s + e[j];
  }
}

// Real roots of e[0] + e[1] s + ... + e[m-1] s^m-1 (2 <= m <= 5, leading
// coefficient non-zero, coefficients scaled to at most 1 in size) into
// `roots`. False when the root finder fails.
bool realRoots(const double* e, int m, double* roots, int& count) {
  count = 0;
  switch (m) {
    case 2:
      roots[count++] = -e[0] / e[1];
      return true;
    case 3: {
      const double d = e[1] * e[1] - 4.0 * e[2] * e[0];
      if (std::fabs(d) < kNegligible) {
        roots[count++] = -e[1] / (2.0 * e[2]);
      } else if (d > 0.0) {
        const double r = std::sqrt(d);
        roots[count++] = (r - e[1]) / (2.0 * e[2]);
        roots[count++] = (-e[1] - r) / (2.0 * e[2]);
      }
      return true;
    }
    case 4: {
      // Cardano on the depressed cubic.
      const double a = e[3], b = e[2], c = e[1], d = e[0];
      const double q = (2.0 * b * b * b - 9.0 * a * b * c + 27.0 * a * a * d) / (27.0 * a * a * a);
      const double p = (3.0 * a * c - b * b) / (3.0 * a * a);
      const double h = q * q / 4.0 + p * p * p / 27.0;
      const double shift = b / (3.0 * a);
      if (std::fabs(h) < kNegligible) {
        if (std::fabs(q) < kNegligible) {
          roots[count++] = -shift;
        } else {
          const double u = std::cbrt(-q / 2.0);
          roots[count++] = 2.0 * u - shift;
          roots[count++] = -u - shift;
        }
      } else if (h > 0.0) {
        const double r = std::sqrt(h);
        roots[count++] = std::cbrt(-q / 2.0 - r) + std::cbrt(-q / 2.0 + r) - shift;
      } else if (p < 0.0) {
        const double r = 2.0 * std::sqrt(-p / 3.0);
        // Rounding can push the cosine a hair past 1; acos would give NaN.
        const double cosine = std::clamp(-q / (2.0 * std::sqrt(-p * p * p / 27.0)), -1.0, 1.0);
        const double phi = std::acos(cosine);
        roots[count++] = r * std::cos(phi / 3.0) - shift;
        roots[count++] = r * std::cos((phi + 6.283185307179586) / 3.0) - shift;
        roots[count++] = r * std::cos((phi + 12.566370614359172) / 3.0) - shift;
      }
      return true;
    }
    case 5: {
      try {
        Eigen::Matrix<double, 5, 1> coefficients;
        for (int j = 0; j < 5; ++j) {
          coefficients[j] = e[j];
        }
        Eigen::PolynomialSolver<double, 4> solver(coefficients);
        for (const std::complex<double>& z : solver.roots()) {
          if (std::fabs(z.imag()) <= kRealRootTolerance * std::max(1.0, std::abs(z))) {
            roots[count++] = z.real();
          }
        }
      } catch (...) {
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace

MinJerkTrajectory::MinJerkTrajectory(std::vector<double> times, std::vector<double> coefficients)
    : Trajectory(std::move(times)), coefficients_(std::move(coefficients)) {}

void MinJerkTrajectory::getState(int32_t segment, double localTime, double* position, double* velocity,
                                 double* acceleration) const {
  math::quinticState(&coefficients_[6 * static_cast<size_t>(segment)], localTime, *position, *velocity, *acceleration);
}

// The search runs in the segment's normalised time s = tau / T in [0, 1],
// where every coefficient carries the unit of the value itself. Thresholds
// are then relative to the segment's own scale, so a slow or long move finds
// the same extremes as the same move at unit scale.
ExtremaResult MinJerkTrajectory::findCandidateTimes(int32_t segment, int32_t kind, CandidateTimes& out) const {
  out.count = 0;
  if (segment < 0 || segment >= segmentCount() || kind < kPosition || kind > kAcceleration) {
    return ExtremaResult::BadArgument;
  }
  const auto k = static_cast<size_t>(segment);
  const double start = times_[k];
  const double end = times_[k + 1];
  const double duration = end - start;
  const double* c = &coefficients_[6 * k];

  // g[i]: coefficient of s^i in the value (derivative `kind`) times T^kind.
  // c_p T^p is formed by multiplying c_p by T step by step, so no power of
  // T overflows on its own.
  const int degree = 5 - kind;
  double g[6] = {};
  double scale = 0.0;
  for (int i = 0; i <= degree; ++i) {
    const int power = i + kind;
    double v = c[5 - power];
    for (int j = 0; j < power; ++j) {
      v *= duration;
    }
    g[i] = v * fallingFactorial(power, kind);
    scale = std::max(scale, std::fabs(g[i]));
  }
  if (!std::isfinite(scale)) {
    return ExtremaResult::Undefined;
  }
  int m = degree;  // the derivative of the value has m coefficients
  while (m > 0 && std::fabs(g[m]) <= kNegligible * scale) {
    --m;
  }

  out.times[out.count++] = start;
  if (m == 0) {
    return ExtremaResult::Found;
  }
  out.times[out.count++] = end;
  if (m == 1) {
    return ExtremaResult::Found;
  }

  double e[5];
  double largest = 0.0;
  for (int j = 0; j < m; ++j) {
    e[j] = (j + 1) * g[j + 1];
    largest = std::max(largest, std::fabs(e[j]));
  }
  for (int j = 0; j < m; ++j) {
    e[j] /= largest;
  }
  double roots[4];
  int count = 0;
  if (!realRoots(e, m, roots, count)) {
    out.count = 0;
    return ExtremaResult::Undefined;
  }
  for (int r = 0; r < count; ++r) {
    double s = roots[r];
    // One Newton step tidies roots from the closed forms near their
    // degenerate cases; it is kept only when it improves the residual.
    double value, slope;
    evaluate(e, m, s, value, slope);
    if (slope != 0.0) {
      const double polished = s - value / slope;
      double polishedValue, unused;
      evaluate(e, m, polished, polishedValue, unused);
      if (std::fabs(polishedValue) < std::fabs(value)) {
        s = polished;
      }
    }
    if (s >= 0.0 && s <= 1.0) {
      out.times[out.count++] = std::min(start + s * duration, end);
    }
  }
  return ExtremaResult::Found;
}

ExtremaResult MinJerkTrajectory::getSegmentExtrema(int32_t segment, int32_t kind, double* minimum,
                                                   double* maximum) const {
  if (segment < 0 || segment >= segmentCount() || kind < kPosition || kind > kAcceleration) {
    return ExtremaResult::BadArgument;
  }
  *maximum = kNaN;
  CandidateTimes candidates;
  const ExtremaResult found = findCandidateTimes(segment, kind, candidates);
  if (found != ExtremaResult::Found) {
    return found;
  }
  if (candidates.count == 0) {
    return ExtremaResult::Undefined;
  }
  double low = kInf;
  double high = -kInf;
  const double start = times_[static_cast<size_t>(segment)];
  for (int32_t i = 0; i < candidates.count; ++i) {
    double p, v, a;
    getState(segment, candidates.times[static_cast<size_t>(i)] - start, &p, &v, &a);
    const double value = valueOfKind(kind, p, v, a);
    if (value < low) {
      low = value;
    }
    if (value > high) {
      high = value;
    }
  }
  *minimum = low;
  *maximum = high;
  if (low == kInf) {
    *minimum = kNaN;
    return ExtremaResult::Undefined;
  }
  if (high == -kInf) {
    *maximum = kNaN;
    return ExtremaResult::Undefined;
  }
  return ExtremaResult::Found;
}

ExtremaResult MinJerkTrajectory::getExtrema(int32_t kind, double* minimum, double* maximum) const {
  if (kind < kPosition || kind > kAcceleration) {
    return ExtremaResult::BadArgument;
  }
  if (times_.size() < 2) {
    return ExtremaResult::Undefined;
  }
  double low = kInf;
  double high = -kInf;
  for (int32_t s = 0; s < segmentCount(); ++s) {
    double segmentLow = kNaN;
    double segmentHigh = kNaN;
    const ExtremaResult r = getSegmentExtrema(s, kind, &segmentLow, &segmentHigh);
    if (r != ExtremaResult::Found) {
      *minimum = kNaN;
      *maximum = kNaN;
      return r;
    }
    if (segmentLow < low) {
      low = segmentLow;
    }
    if (segmentHigh > high) {
      high = segmentHigh;
    }
  }
  *minimum = low;
  *maximum = high;
  return ExtremaResult::Found;
}

ExtremaResult MinJerkTrajectory::getMaxAbs(int32_t kind, double* out) const {
  if (kind < kPosition || kind > kAcceleration) {
    return ExtremaResult::BadArgument;
  }
  if (times_.size() < 2) {
    return ExtremaResult::Undefined;
  }
  double low, high;
  const ExtremaResult r = getExtrema(kind, &low, &high);
  if (r != ExtremaResult::Found) {
    return r;
  }
  if (std::isnan(low) || std::isnan(high)) {
    *out = kNaN;
    return ExtremaResult::Undefined;
  }
  *out = std::max(std::fabs(low), std::fabs(high));
  return ExtremaResult::Found;
}

bool MinJerkTrajectory::rescale(double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) {
    return false;
  }
  // Powers by repeated multiplication; one that overflows or vanishes would
  // silently flatten or blow up the coefficients.
  double power[6];
  power[0] = 1.0;
  for (int p = 1; p < 6; ++p) {
    power[p] = power[p - 1] * factor;
    if (!std::isfinite(power[p]) || power[p] == 0.0) {
      return false;
    }
  }
  std::vector<double> times(times_.size());
  for (size_t i = 0; i < times.size(); ++i) {
    times[i] = times_[i] * factor;
    if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1]))) {
      return false;
    }
  }
  std::vector<double> coefficients(coefficients_.size());
  for (size_t i = 0; i < coefficients.size(); ++i) {
    coefficients[i] = coefficients_[i] / power[5 - i % 6];
    if (!std::isfinite(coefficients[i])) {
      return false;
    }
  }
  times_.swap(times);
  coefficients_.swap(coefficients);
  return true;
}

std::unique_ptr<MinJerkTrajectory> makeMinJerkTrajectory(size_t n, const double* positions, const double* velocities,
                                                         const double* accelerations, const double* times) {
  if (times == nullptr) {
    throw std::invalid_argument("times cannot be null!");
  }
  if (n > kMaxWaypoints) {
    throw std::invalid_argument("Too many waypoints");
  }
  std::vector<double> timeVector(times, times + n);
  validateTimeVector(timeVector, n);
  std::vector<double> coefficients;
  {
    MinJerkSolver solver(makeBandedCholeskySolver());
    coefficients = solver.solveUnconstrained(timeVector, positions, velocities, accelerations, n);
  }
  return std::make_unique<MinJerkTrajectory>(std::move(timeVector), std::move(coefficients));
}

}  // namespace kemo::trajectories
