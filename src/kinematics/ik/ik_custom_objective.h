#pragma once

// A residual function supplied by the caller through the C interface.

#include <cstddef>
#include <vector>

#include "kinematics/ik/ik_objective.h"

namespace kemo::kinematics::ik {

class CustomObjective final : public Objective {
 public:
  using Callback = void (*)(void* userData, size_t numPositions, const double* positions, double* residuals);

  // The caller's user data is kept as given and never read, copied or freed.
  CustomObjective(double weight, size_t numResiduals, Callback callback, void* userData)
      : Objective(weight), userData_(userData), buffer_(numResiduals, 0.0), callback_(callback) {}

  ObjectiveKey getKey() const override { return ObjectiveKey::plain(ObjectiveKind::Custom); }
  int getNumResiduals() const override { return static_cast<int>(buffer_.size()); }
  bool isCompatible(const RobotModelHandle&) const override { return true; }
  // Hands the callback a zeroed buffer of its own, so a callback that
  // writes fewer values than it announced leaves zeros, not stale data.
  void evaluate(IkEvaluationState& state, double* residuals, int offset) override;

 private:
  void* userData_;
  std::vector<double> buffer_;
  Callback callback_;
};

}  // namespace kemo::kinematics::ik
