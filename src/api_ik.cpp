// C interface: inverse kinematics.
#include <algorithm>
#include <limits>
#include <vector>

#include "api_guard.h"
#include "kemo.h"
#include "kinematics/ik/ik_custom_objective.h"
#include "kinematics/ik/ik_joint_limit_constraint.h"
#include "kinematics/ik/ik_orientation_objective.h"
#include "kinematics/ik/ik_position_objective.h"
#include "kinematics/ik/inverse_kinematics.h"
#include "kinematics/robot_model_handle.h"

using kemo::kinematics::ik::CustomObjective;
using kemo::kinematics::ik::EndEffectorSO3Objective;
using kemo::kinematics::ik::EndEffectorTipAxisObjective;
using kemo::kinematics::ik::FrameGoalPosition3DObjective;
using kemo::kinematics::ik::FrameSO3Objective;
using kemo::kinematics::ik::FrameTipAxisObjective;
using kemo::kinematics::fromHandle;
using kemo::kinematics::ik::GoalPosition3DObjective;
using kemo::kinematics::ik::InverseKinematics;
using kemo::kinematics::ik::JointLimitConstraint;
using kemo::kinematics::ik::ObjectivePtr;
using kemo::kinematics::RobotModelHandle;
using kemo::kinematics::ik::fromHandle;
using kemo::kinematics::ik::toHandle;

namespace {

// The default width of the band before each joint limit where the penalty
// rises.
constexpr double kDefaultJointLimitRamp = 0.02;

// Builds an objective with `make` and stores it; a factory that refused its
// input (null) gives status 1.
template <class Make>
KemoStatusCode addObjective(KemoIKPtr ik, Make&& make) {
  // Tested before `make` runs, so with a null solver no objective is built and no caller data is
  // read by the factory.
  if (ik == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return kemo::api::guard([&] {
    // The factory runs inside the guard, so running out of memory while building gives status 4,
    // while a refused objective gives status 1. Any result other than Refused counts as success.
    return fromHandle(ik)->addObjective(make()) == InverseKinematics::AddResult::Refused ? KemoStatusInvalidArgument
                                                                            : KemoStatusSuccess;
  });
}

// Nine values read by rows (ordering 0) or by columns (anything else).
Eigen::Matrix3d readRotation(const double* matrix, KemoMatrixOrdering ordering) {
  const bool rowMajor = ordering == KemoMatrixOrderingRowMajor;
  Eigen::Matrix3d m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // For r = 0 and c = 1, row order reads matrix[1] and column order reads matrix[3]. Mixing
      // them up gives the transpose, which for a rotation is its inverse.
      m(r, c) = rowMajor ? matrix[r * 3 + c] : matrix[c * 3 + r];
    }
  }
  return m;
}

}  // namespace

extern "C" {

KEMO_API KemoIKPtr kemoIKCreate(void) {
  // The solver starts without any objective from this layer; the add exports fill it and
  // kemoIKSolve uses it.
  return kemo::api::guard([] { return toHandle(new InverseKinematics()); });
}

KEMO_API void kemoIKRelease(KemoIKPtr ik) {
  kemo::api::guard([&] { delete fromHandle(ik); });
}

KEMO_API void kemoIKClearAll(KemoIKPtr ik) {
  // There is no status to return, so a null handle is simply ignored.
  if (ik != nullptr) {
    kemo::api::guard([&] { fromHandle(ik)->clearAll(); });
  }
}

// The end effector index is unnamed because it is not used: whatever value is passed, the
// objective is the same. The parameter remains part of the C signature.
KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorPosition(KemoIKPtr ik, double weight, int /*end_effector_index*/,
                                                              double x, double y, double z) {
  return addObjective(ik, [&] { return GoalPosition3DObjective::create(weight, x, y, z); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorSO3(KemoIKPtr ik, double weight, int /*end_effector_index*/,
                                                         const double* matrix, KemoMatrixOrdering ordering) {
  // Checked here because readRotation reads nine doubles through this pointer, and the guard
  // catches exceptions, not a null read.
  if (matrix == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // The matrix is read inside the lambda, during this call, so the caller's array need not outlive
  // it.
  return addObjective(ik, [&] { return EndEffectorSO3Objective::create(weight, readRotation(matrix, ordering)); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveEndEffectorTipAxis(KemoIKPtr ik, double weight, int /*end_effector_index*/,
                                                             double x, double y, double z) {
  // The three numbers go to the factory unchanged; a null from it ends as status 1 through
  // addObjective.
  return addObjective(ik, [&] { return EndEffectorTipAxisObjective::create(weight, x, y, z); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveFramePosition(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                        size_t frame_index, double x, double y, double z) {
  // Frame type and index are not compared with any robot model here, since the model is first
  // given in kemoIKSolve.
  return addObjective(ik, [&] { return FrameGoalPosition3DObjective::create(weight, frame_type, frame_index, x, y, z); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveFrameSO3(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                   size_t frame_index, const double* matrix,
                                                   KemoMatrixOrdering ordering) {
  // Same order as in the end effector version: a null matrix gives status 1 whether or not the
  // solver handle is null.
  if (matrix == nullptr) {
    return KemoStatusInvalidArgument;
  }
  return addObjective(
      ik, [&] { return FrameSO3Objective::create(weight, frame_type, frame_index, readRotation(matrix, ordering)); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveFrameTipAxis(KemoIKPtr ik, double weight, KemoFrameType frame_type,
                                                       size_t frame_index, double x, double y, double z) {
  return addObjective(ik, [&] { return FrameTipAxisObjective::create(weight, frame_type, frame_index, x, y, z); });
}

KEMO_API KemoStatusCode kemoIKAddObjectiveCustom(KemoIKPtr ik, double weight, size_t num_residuals,
                                                 KemoIKResidualFunction residual_function, void* user_data) {
  // The residual count has to fit the solver's int sizes.
  if (residual_function == nullptr || num_residuals > static_cast<size_t>(std::numeric_limits<int>::max())) {
    // With a 32-bit int, 2147483647 residuals still pass and 2147483648 ends here. The comparison
    // is done in size_t, before any narrowing could turn a large count negative.
    return KemoStatusInvalidArgument;
  }
  // Built directly with make_unique, which throws rather than returning null, so a failed
  // allocation shows up as status 4. `user_data` may be null and is passed on as given.
  return addObjective(ik,
             [&] { return std::make_unique<CustomObjective>(weight, num_residuals, residual_function, user_data); });
}

KEMO_API KemoStatusCode kemoIKAddConstraintRampedJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                             const double* min_positions, const double* max_positions,
                                                             double ramp) {
  // Null limits are refused even when `num_joints` is 0. The upper bound on the count also stops
  // an absurd size before it is used to compute the end of the arrays below.
  if (min_positions == nullptr || max_positions == nullptr ||
      num_joints > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return KemoStatusInvalidArgument;
  }
  return addObjective(ik, [&] {
    // The limits are copied into vectors, and the factory sees only these, so the caller may
    // change or free its arrays after the return. A copy that runs out of memory gives status 4.
    const std::vector<double> lower(min_positions, min_positions + num_joints);
    const std::vector<double> upper(max_positions, max_positions + num_joints);
    return JointLimitConstraint::create(weight, lower, upper, num_joints, ramp);
  });
}

KEMO_API KemoStatusCode kemoIKAddConstraintJointAngles(KemoIKPtr ik, double weight, size_t num_joints,
                                                       const double* min_positions, const double* max_positions) {
  // Forwards with a ramp of 0.02, so the null and count checks live in one place and hold for both
  // exports.
  return kemoIKAddConstraintRampedJointAngles(ik, weight, num_joints, min_positions, max_positions,
                                              kDefaultJointLimitRamp);
}

KEMO_API KemoStatusCode kemoIKSolve(KemoIKPtr ik, KemoRobotModelPtr model, const double* initial_positions,
                                    double* result_positions) {
  // These three come before the solver check because handing the start back needs all of them.
  // When one is null the function returns without writing any result.
  if (model == nullptr || initial_positions == nullptr || result_positions == nullptr) {
    return KemoStatusInvalidArgument;
  }
  const RobotModelHandle& handle = *fromHandle(model);
  // Whatever goes wrong, the caller gets positions it can use: one array may
  // serve for both, so the start goes back into the result.
  const auto giveStartBack = [&] { std::copy_n(initial_positions, handle.getNumDoFs(), result_positions); };
  if (ik == nullptr) {
    // Even without a solver the result is filled, with one value for each degree of freedom of the
    // model, so both arrays need at least that many elements.
    giveStartBack();
    return KemoStatusInvalidArgument;
  }
  // The solve itself writes the start back on its failures, except the
  // closest point to targets it could not meet; an exception leaves the
  // result half written.
  bool returned = false;
  // A solve that fails by itself and one that throws can both end in status 4, so the status alone
  // cannot tell them apart. `returned` does: it is set only once solve has come back.
  const KemoStatusCode status = kemo::api::guard([&] {
    const KemoStatusCode solved = fromHandle(ik)->solve(handle, initial_positions, result_positions);
    returned = true;
    return solved;
  });
  // Taken only after an exception. When solve returned, even with a failure status, what it wrote
  // is kept, which preserves the closest point it may have found.
  if (!returned) {
    giveStartBack();
  }
  return status;
}

}  // extern "C"
