#pragma once

// The inverse-kinematics objective family: every term of the weighted
// least-squares problem that a solve minimises is an Objective. Objectives
// are stored by ObjectiveKey, whose order is the order their residuals are
// laid out in.

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <tuple>

#include "kemo.h"
#include "kinematics/ik/ik_evaluation_state.h"

namespace kemo::kinematics {
class RobotModelHandle;
}  // namespace kemo::kinematics

namespace kemo::kinematics::ik {


enum class ObjectiveKind : uint16_t {
  JointLimits = 0,
  EndEffectorPosition = 1,
  EndEffectorOrientation = 2,
  FramePosition = 3,
  FrameOrientation = 4,
  // 5 is not used.
  Custom = 6,
  InitialConditionDistance = 7,
};

struct ObjectiveKey {
  ObjectiveKind kind = ObjectiveKind::JointLimits;
  bool hasFrameType = false;
  int32_t frameType = 0;  // meaningful only when hasFrameType
  uint64_t frameIndex = 0;

  static ObjectiveKey plain(ObjectiveKind kind) { return ObjectiveKey{kind, false, 0, 0}; }
  static ObjectiveKey forFrame(ObjectiveKind kind, int32_t frameType, uint64_t frameIndex) {
    return ObjectiveKey{kind, true, frameType, frameIndex};
  }

  // An absent frame type equals only another absent one, whatever value the
  // unused field holds.
  friend bool operator==(const ObjectiveKey& a, const ObjectiveKey& b) {
    return a.kind == b.kind && a.hasFrameType == b.hasFrameType && (!a.hasFrameType || a.frameType == b.frameType) &&
           a.frameIndex == b.frameIndex;
  }
  friend bool operator!=(const ObjectiveKey& a, const ObjectiveKey& b) { return !(a == b); }

  // Kind first, then frame type (absent before present), then frame index.
  friend bool operator<(const ObjectiveKey& a, const ObjectiveKey& b) {
    const int32_t aType = a.hasFrameType ? a.frameType : 0;
    const int32_t bType = b.hasFrameType ? b.frameType : 0;
    return std::make_tuple(static_cast<uint16_t>(a.kind), a.hasFrameType, aType, a.frameIndex) <
           std::make_tuple(static_cast<uint16_t>(b.kind), b.hasFrameType, bType, b.frameIndex);
  }
};

class Objective {
 public:
  explicit Objective(double weight) : weight_(weight) {}
  virtual ~Objective() = default;
  Objective(const Objective&) = delete;
  Objective& operator=(const Objective&) = delete;

  virtual ObjectiveKey getKey() const = 0;
  virtual int getNumResiduals() const = 0;
  virtual bool isCompatible(const RobotModelHandle& model) const = 0;
  // Writes getNumResiduals() unweighted residuals at residuals[offset...].
  // Not const: a custom objective fills its own buffer.
  virtual void evaluate(IkEvaluationState& state, double* residuals, int offset) = 0;
  // Writes the unweighted derivatives of the residuals into `rows`:
  // getNumResiduals() rows of `columns` values (one per DoF), zeroed by the
  // caller. False when the objective has no derivatives of its own; the
  // solve then takes forward differences of its residuals.
  virtual bool jacobian(IkEvaluationState& /*state*/, double* /*rows*/, int /*columns*/) { return false; }

  double weight() const { return weight_; }

 private:
  const double weight_;
};

using ObjectivePtr = std::unique_ptr<Objective>;

}  // namespace kemo::kinematics::ik
