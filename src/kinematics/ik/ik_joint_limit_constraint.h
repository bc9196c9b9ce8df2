#pragma once

// Soft joint limits: a penalty that is 0 well inside the limits and rises
// quadratically over a ramp of width r before each limit, reaching 5 at the
// limit itself.

#include <vector>

#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

// The penalty of one joint at x. An infinite bound is no bound. Inside
// [lower + ramp, upper - ramp] it is 0; beyond, 5 * (distance / ramp)^2.
double jointLimitPenalty(double x, double lower, double upper, double ramp);
// Its derivative in x: 10 * (x - edge) / ramp^2 beyond the band's edge, 0
// inside the band.
double jointLimitSlope(double x, double lower, double upper, double ramp);

class JointLimitConstraint final : public Objective {
 public:
  // Null when the lists differ from count in length, when some joint has
  // two finite bounds that are not ordered at least 2 * ramp apart, or when
  // no joint has a finite bound at all.
  static ObjectivePtr create(double weight, const std::vector<double>& lower, const std::vector<double>& upper,
                             size_t count, double ramp);

  ObjectiveKey getKey() const override { return ObjectiveKey::plain(ObjectiveKind::JointLimits); }
  int getNumResiduals() const override { return static_cast<int>(limited_.size()); }
  // The model must have exactly one degree of freedom per limit.
  bool isCompatible(const RobotModelHandle& model) const override;
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;
  bool jacobian(IkEvaluationState& state, double* rows, int columns) override;

  // The unweighted penalty of joint `joint` at x (0 for a joint beyond the
  // limit lists).
  double penaltyAt(size_t joint, double x) const {
    return joint < lower_.size() ? jointLimitPenalty(x, lower_[joint], upper_[joint], ramp_) : 0.0;
  }

  // Test hook, defined by the tests alone: reads which joints the
  // constraint limits, which its residuals show only by their count.
  struct TestHook;

 private:
  JointLimitConstraint(double weight, std::vector<double> lower, std::vector<double> upper, std::vector<int> limited,
                       double ramp)
      : Objective(weight),
        lower_(std::move(lower)),
        upper_(std::move(upper)),
        limited_(std::move(limited)),
        ramp_(ramp) {}

  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<int> limited_;
  double ramp_;
};

}  // namespace kemo::kinematics::ik
