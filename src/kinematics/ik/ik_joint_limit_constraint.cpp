/*
 * Turns joint limits into soft residuals with matching analytic derivatives. create keeps the
 * indices of joints that have a finite bound, and evaluate and jacobian walk that list in the same
 * order, so row i differentiates residual i. Penalty and slope both take their reference point
 * from bandEdgePassed, which keeps them consistent.
 */
#include "kinematics/ik/ik_joint_limit_constraint.h"

#include <cmath>
#include <limits>

#include "kinematics/robot_model_handle.h"

namespace kemo::kinematics::ik {

namespace {

// The edge of the band that x lies beyond; false while x is inside the
// band (or the joint has no bound).
bool bandEdgePassed(double x, double lower, double upper, double ramp, double& edge) {
  const bool hasLower = std::isfinite(lower);
  const bool hasUpper = std::isfinite(upper);
  if (hasLower && hasUpper) {
    if (x < lower + ramp) {
      edge = lower + ramp;
      return true;
    }
    if (x >= upper - ramp) {
      edge = upper - ramp;
      return true;
    }
    return false;
  }
  if (hasLower) {
    edge = lower + ramp;
    // True at x == edge as well, which is harmless: both callers return 0 when x equals the edge.
    return !(x > edge);
  }
  if (hasUpper) {
    edge = upper - ramp;
    return !(x < edge);
  }
  return false;
}

}  // namespace

double jointLimitPenalty(double x, double lower, double upper, double ramp) {
  double reference = 0.0;
  if (!bandEdgePassed(x, lower, upper, ramp, reference)) {
    return 0.0;
  }
  const double distance = std::abs(reference - x);
  // On the band's edge the penalty is 0 for every ramp, including a ramp of
  // 0, where the quotient below would be 0/0.
  if (distance == 0.0) {
    return 0.0;
  }
  const double scaled = distance / ramp;
  // With lower = -1, ramp = 0.1 and x = -0.95, the edge is -0.9, scaled is 0.5 and the penalty
  // 1.25.
  return 5.0 * scaled * scaled;
}

double jointLimitSlope(double x, double lower, double upper, double ramp) {
  double reference = 0.0;
  // Testing for the edge itself also avoids 0/0 when the ramp is 0.
  if (!bandEdgePassed(x, lower, upper, ramp, reference) || reference == x) {
    return 0.0;
  }
  // For the same lower = -1, ramp = 0.1 and x = -0.95 this gives 10 * -0.05 / 0.01 = -50: negative
  // below the band, positive above it.
  return 10.0 * (x - reference) / (ramp * ramp);
}

ObjectivePtr JointLimitConstraint::create(double weight, const std::vector<double>& lower,
                                          const std::vector<double>& upper, size_t count, double ramp) {
  if (lower.size() != count || upper.size() != count || count > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  std::vector<int> limited;
  for (size_t j = 0; j < count; ++j) {
    const bool hasLower = std::isfinite(lower[j]);
    const bool hasUpper = std::isfinite(upper[j]);
    if (!hasLower && !hasUpper) {
      continue;
    }
    // The 2 * ramp gap keeps the two ramps from overlapping: limits 0 and 1 with ramp 0.1 leave a
    // free band from 0.1 to 0.9. The separate order test matters at ramp 0, where equal bounds
    // would pass the gap test.
    if (hasLower && hasUpper && !(lower[j] < upper[j] && upper[j] - lower[j] >= 2.0 * ramp)) {
      return nullptr;
    }
    limited.push_back(static_cast<int>(j));
  }
  if (limited.empty()) {
    return nullptr;
  }
  return ObjectivePtr(new JointLimitConstraint(weight, lower, upper, std::move(limited), ramp));
}

bool JointLimitConstraint::isCompatible(const RobotModelHandle& model) const {
  return static_cast<size_t>(model.getNumDoFs()) == lower_.size();
}

void JointLimitConstraint::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  const std::vector<double>& x = state.positions();
  for (size_t i = 0; i < limited_.size(); ++i) {
    const int j = limited_[i];
    residuals[offset + static_cast<int>(i)] = jointLimitPenalty(x[j], lower_[j], upper_[j], ramp_);
  }
}

bool JointLimitConstraint::jacobian(IkEvaluationState& state, double* rows, int columns) {
  const std::vector<double>& x = state.positions();
  for (size_t i = 0; i < limited_.size(); ++i) {
    const int j = limited_[i];
    // A penalty depends on its own joint alone, so the rest of the row keeps the zeros the caller
    // put there.
    rows[static_cast<int>(i) * columns + j] = jointLimitSlope(x[j], lower_[j], upper_[j], ramp_);
  }
  return true;
}

}  // namespace kemo::kinematics::ik
