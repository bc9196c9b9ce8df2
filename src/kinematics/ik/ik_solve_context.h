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
  IkSolveContext(int numDoFs, const RobotModelHandle& model)
      : numDoFs(numDoFs), model(&model), state(model), differenceState(model) {}

  int numDoFs;
  const RobotModelHandle* model;
  int numResiduals = 0;
  std::vector<Objective*> objectives;
  // Reused by every evaluation, so frames keep their storage.
  IkEvaluationState state;
  // Set when an evaluation could not be completed (its residuals are NaN).
  bool evaluationFailed = false;
  // Residual evaluations asked for by the solver: one per iteration step
  // that tried a move, plus one at its start.
  int solverEvaluations = 0;

  // Evaluates every objective at x[0..numDoFs-1] into
  // residuals[0..numResiduals-1], weighted.
  void evaluate(const double* x, double* residuals);

  // The weighted Jacobian of the residuals at x, numResiduals rows of
  // numDoFs values: each objective's own derivatives where it has them,
  // forward differences of its residuals otherwise.
  void jacobian(const double* x, double* rows);

 private:
  // Forward differences of one objective's residuals into its rows.
  void differentiate(Objective& objective, const double* x, double* rows);

  // Kept apart from `state`, whose frames the other objectives read.
  IkEvaluationState differenceState;
  std::vector<double> shifted;
  std::vector<double> base;
  std::vector<double> moved;
};

// The C residual function given to the runtime solver; `context` is the
// IkSolveContext. Never lets an exception out.
void solverResidualCallback(RuntimeThreadHandle thread, void* context, const double* x, double* residuals);
// The C Jacobian function given to the runtime solver. Never lets an
// exception out.
void solverJacobianCallback(RuntimeThreadHandle thread, void* context, const double* x, double* jacobian);

}  // namespace kemo::kinematics::ik
