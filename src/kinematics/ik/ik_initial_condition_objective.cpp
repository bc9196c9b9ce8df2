/*
 * Penalises rotational joints for straying from their starting angles, using a steep signed power
 * of the offset. create validates the input and collects the indices of the rotational joints.
 * evaluate walks that list, so residual i belongs to its i-th entry, not to joint i.
 */
#include "kinematics/ik/ik_initial_condition_objective.h"

#include <cmath>

namespace kemo::kinematics::ik {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kExponent = 100.0;
}  // namespace

ObjectivePtr InitialConditionDistanceObjective::create(double weight, const std::vector<double>& initial,
                                                       const std::vector<bool>& rotational) {
  if (rotational.size() != initial.size()) {
    return nullptr;
  }
  std::vector<int> rotationalJoints;
  for (size_t j = 0; j < initial.size(); ++j) {
    if (!std::isfinite(initial[j])) {
      return nullptr;
    }
    if (rotational[j]) {
      rotationalJoints.push_back(static_cast<int>(j));
    }
  }
  if (rotationalJoints.empty()) {
    return nullptr;
  }
  return ObjectivePtr(new InitialConditionDistanceObjective(weight, initial, std::move(rotationalJoints)));
}

void InitialConditionDistanceObjective::evaluate(IkEvaluationState& state, double* residuals, int offset) {
  const std::vector<double>& x = state.positions();
  for (size_t i = 0; i < rotationalJoints_.size(); ++i) {
    const int j = rotationalJoints_[i];
    const double d = x[j] - initial_[j];
    // At d = pi / 2 this is 0.5^100, about 8e-31; at d = 1.1 pi it is already about 13781.
    const double magnitude = std::pow(std::abs(d / kPi), kExponent);
    // std::abs dropped the direction, so the sign is put back here.
    residuals[offset + static_cast<int>(i)] = d > 0.0 ? magnitude : -magnitude;
  }
}

}  // namespace kemo::kinematics::ik
