#include "runtime/trajectories/min_jerk_input_checks.h"

#include <cmath>

#include <Eigen/LU>

#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/bitwise_value_checks.h"

namespace kemo::runtime::trajectories {

using entry::RuntimeError;

namespace {

// The free values are determined exactly when no quadratic other than zero
// meets every known value (position, velocity or acceleration at its time)
// with zero: such a quadratic has no jerk, so adding it to the free values
// would leave the cost unchanged. The rank of the known values' rows of
// (t^2, t, 1), over times scaled to [0, 1], tells.
bool knownValuesDetermineFreeOnes(const double* times, const double* values, int32_t n) {
  const double start = times[0];
  const double span = times[n - 1] - start;
  Eigen::Matrix3d gram = Eigen::Matrix3d::Zero();
  for (int32_t i = 0; i < n; ++i) {
    const double t = (times[i] - start) / span;
    const Eigen::Vector3d rows[3] = {{t * t, t, 1.0}, {2.0 * t, 1.0, 0.0}, {1.0, 0.0, 0.0}};
    for (int v = 0; v < 3; ++v) {
      if (!std::isnan(values[3 * i + v])) {
        gram += rows[v] * rows[v].transpose();
      }
    }
  }
  Eigen::FullPivLU<Eigen::Matrix3d> lu(gram);
  lu.setThreshold(1e-10);
  return lu.rank() == 3;
}

}  // namespace

void requireValidInputs(const double* times, const double* values, int32_t n, const double* coefficients) {
  if (n == 0) {
    return;
  }
  if (times == nullptr || values == nullptr || (n >= 2 && coefficients == nullptr)) {
    throw RuntimeError();
  }
  // Non-finite or non-increasing times make the cost meaningless: the solve
  // would report success with NaN or infinite coefficients.
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(times[i]) || (i > 0 && !(times[i] > times[i - 1]))) {
      throw RuntimeError("Waypoint times must be finite and strictly increasing");
    }
  }
  // NaN marks a free value; an infinite known value has no trajectory (and
  // would pass for a continuity marker in the caching solver).
  if (anyInfinite(values, 3 * int64_t{n})) {
    throw RuntimeError("Known waypoint values must be finite");
  }
}

void requireDetermined(const double* times, const double* values, int32_t n) {
  if (!knownValuesDetermineFreeOnes(times, values, n)) {
    throw RuntimeError(kNotDecomposed);
  }
}

}  // namespace kemo::runtime::trajectories
