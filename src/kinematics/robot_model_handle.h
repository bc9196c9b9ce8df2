#pragma once

// What a KemoRobotModelPtr points to: shared ownership of one model plus an
// optional subtree root. Every operation counts and numbers only the view.

#include <memory>
#include <vector>

#include "kemo.h"
#include "kinematics/kinematics.h"
#include "util/handle_cast.h"

namespace kemo::kinematics {

class RobotModelHandle {
 public:
  explicit RobotModelHandle(std::shared_ptr<Kinematics> model, const TransformGenerator* root = nullptr)
      : model_(std::move(model)), root_(root) {}

  Kinematics& kinematics() const { return *model_; }
  bool isSubtree() const { return root_ != nullptr; }
  TreeRange range() const { return root_ != nullptr ? model_->subtree(*root_) : model_->whole(); }

  void getFrames(KemoFrameType type, ConstDoubleSpan positions, Frames& out) const {
    model_->framesIn(range(), type, positions, out);
  }
  template <KemoMatrixOrdering Ordering = KemoMatrixOrderingColumnMajor>
  void getJacobian(KemoFrameType type, ConstDoubleSpan positions, JacobianWrapper<Ordering>& out) const {
    model_->jacobianIn(range(), type, positions, out);
  }
  // A handle that views the subtree under element `elementIndex` of the whole
  // model; null when this handle is already a subtree view or the index is
  // negative or not below the element count.
  std::unique_ptr<RobotModelHandle> subtreeAt(int32_t elementIndex) const;

  // Adds through the whole model's handle only: a subtree view refuses, as
  // its numbering would not count the new element. Otherwise the model's own
  // rules (Kinematics::addElement). The element is consumed either way.
  Kinematics::AddResult addElement(TransformGenerator* parent, std::unique_ptr<TransformGenerator> element,
                                   size_t outputIndex) const {
    if (Kinematics::outputOutOfRange(parent, outputIndex)) {
      return Kinematics::AddResult::OutputOutOfRange;
    }
    if (isSubtree()) {
      return Kinematics::AddResult::Refused;
    }
    return model_->addElement(parent, std::move(element), outputIndex);
  }

  // Frames of `type` at `positions` (one per DoF) into `frames`, 16 values
  // each, by rows when `rowMajor`. Asking for end-effector frames of a model
  // without one warns on standard error and answers status 1.
  KemoStatusCode forwardKinematics(KemoFrameType type, ConstDoubleSpan positions, double* frames, bool rowMajor) const;
  // Jacobians of the frames of `type` into `jacobians` (6 x DoFs each);
  // only KemoMatrixOrderingColumnMajor selects column-major. Same warning and
  // status as forwardKinematics.
  KemoStatusCode jacobians(KemoFrameType type, ConstDoubleSpan positions, double* jacobians,
                           KemoMatrixOrdering ordering) const;

  // Payloads of the view's end effectors. Masses and centres of mass must be
  // finite (status 1); an index not below the end-effector count answers
  // status 5. A single mass is checked before its index, a centre of mass
  // after it; a list of masses is stored only when every one is finite.
  KemoStatusCode getPayload(size_t index, double* mass) const;
  KemoStatusCode setPayload(size_t index, double mass) const;
  KemoStatusCode setPayloads(const double* masses) const;
  KemoStatusCode getPayloadCenterOfMass(size_t index, double* centerOfMass) const;
  KemoStatusCode setPayloadCenterOfMass(size_t index, const double* centerOfMass) const;

  size_t getNumDoFs() const { return range().dofCount; }
  size_t getNumFrames(KemoFrameType type) const { return Kinematics::frameCount(range(), type); }
  size_t getNumElements() const { return range().elementCount; }
  void getMasses(double* out) const { model_->massesIn(range(), out); }
  void getEndEffectorPayloads(double* out) const { model_->payloadsIn(range(), out); }
  std::vector<bool> getIsRotational() const { return model_->isRotationalIn(range()); }

 private:
  std::shared_ptr<Kinematics> model_;
  const TransformGenerator* root_;
};

// A new whole-model handle over a new, empty model (identity base frame).
std::unique_ptr<RobotModelHandle> makeRobotModel();

KEMO_HANDLE_CASTS(KemoRobotModelPtr, RobotModelHandle)
KEMO_HANDLE_CASTS(KemoRobotModelElementPtr, TransformGenerator)

}  // namespace kemo::kinematics
