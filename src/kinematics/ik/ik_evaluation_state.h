#pragma once

// What the objectives of one residual evaluation share: the model, the
// joint positions being tried, and the frames already computed for them.
// A solve keeps one state and resets it per evaluation, so the frame lists
// keep their storage and an evaluation after the first allocates nothing.

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <vector>

#include "kemo.h"
#include "kinematics/geometry.h"

namespace kemo::kinematics {
class RobotModelHandle;
}  // namespace kemo::kinematics

namespace kemo::kinematics::ik {


class IkEvaluationState {
 public:
  using Frame = Matrix4;
  using FrameList = Frames;

  explicit IkEvaluationState(const RobotModelHandle& model) : model_(&model) {}

  // Starts a new evaluation at x[0..n-1]; cached frames become stale.
  void reset(const double* x, int n);

  const std::vector<double>& positions() const { return positions_; }

  // Frame `index` of `type` at the current positions. Each frame type is
  // computed at most once per evaluation. The caller has checked (through
  // isCompatible) that the type and index exist.
  const Frame& frame(KemoFrameType type, uint64_t index);

  // The frame of the last end effector in the model's end-effector order.
  const Frame& endEffectorFrame();

  // The 6 x N geometric Jacobian (linear rows 0-2, angular rows 3-5) of
  // the frame, column-major, at the current positions. Each frame type is
  // computed at most once per evaluation.
  const double* frameJacobian(KemoFrameType type, uint64_t index);
  const double* endEffectorJacobian();

 private:
  struct CacheSlot {
    bool filled = false;
    FrameList frames;
    bool jacobianFilled = false;
    std::vector<double> jacobian;
  };
  // Frame types that have frames at all: centre of mass (0) up to payload
  // centre of mass (5).
  static constexpr int kFrameTypeCount = 6;

  const FrameList& framesOf(KemoFrameType type);
  const double* jacobiansOf(KemoFrameType type);

  const RobotModelHandle* model_;
  std::vector<double> positions_;
  std::array<CacheSlot, kFrameTypeCount> frameCache_;
};

}  // namespace kemo::kinematics::ik
