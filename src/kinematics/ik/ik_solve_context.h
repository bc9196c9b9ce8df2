#pragma once

// The residual function of a solve: the objectives in residual order, each
// writing its residuals and scaling them by its weight. Handed through the
// runtime solver as user data, valid only while the solver runs.

#include <vector>

#include "kinematics/ik/ik_evaluation_state.h"
#include "kinematics/ik/ik_objective.h"
#include "runtime/entry_points.h"

namespace kemo::kinematics::ik {

struct IkSolveContext {
  IkSolveContext(int numDoFs, const RobotModelHandle& model) : numDoFs(numDoFs), model(&model), state(model) {}

  int numDoFs;
  const RobotModelHandle* model;
  int numResiduals = 0;
  std::vector<Objective*> objectives;
  // Reused by every evaluation, so frames keep their storage.
  IkEvaluationState state;
  // Set when an evaluation could not be completed (its residuals are NaN).
  bool evaluationFailed = false;

  // Evaluates every objective at x[0..numDoFs-1] into
  // residuals[0..numResiduals-1], weighted.
  void evaluate(const double* x, double* residuals);
};

// The C residual function given to the runtime solver; `context` is the
// IkSolveContext. Never lets an exception out.
void solverResidualCallback(RuntimeThreadHandle thread, void* context, const double* x, double* residuals);

}  // namespace kemo::kinematics::ik
