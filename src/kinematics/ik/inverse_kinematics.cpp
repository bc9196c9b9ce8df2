#include "kinematics/ik/inverse_kinematics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "kinematics/ik/ik_joint_limit_constraint.h"
#include "kinematics/ik/ik_solve_context.h"
#include "kinematics/ik/ik_target_residual.h"
#include "kinematics/robot_model_handle.h"
#include "runtime/entry_points.h"
#include "util/finite.h"

namespace kemo::kinematics::ik {

namespace {

// Runs the runtime's least-squares solver on `context`; true when it
// converged (and wrote `result`).
bool runSolver(RuntimeThreadHandle thread, IkSolveContext& context, const std::vector<double>& initial,
               std::vector<double>& result, int maxIterations) {
  const RuntimeObjectHandle solver = __kemo_solver_create(thread);
  if (solver == 0) {
    return false;
  }
  __kemo_solver_set_max_iterations(thread, solver, maxIterations);
  const int converged =
      __kemo_solver_solve_with_jacobian(thread, solver, context.numDoFs, context.numResiduals, initial.data(),
                                        result.data(), &context, solverResidualCallback, solverJacobianCallback);
  __kemo_solver_release(thread, solver);
  return converged != 0;
}

// Brings each rotational joint of `result` to the same angle within half a
// turn of its start. A term in the cost that pulled joints towards the start
// would itself create local minima far from it; choosing among the
// equivalent angles afterwards keeps the answer near the start without
// changing where the solve can go. A joint stays as solved where the
// wrapped angle would violate the joint limits more than the solved one.
void wrapNearStart(const std::vector<bool>& rotational, const std::vector<double>& initial,
                   const JointLimitConstraint* limits, std::vector<double>& result) {
  constexpr double kFullTurn = 6.283185307179586;
  for (size_t j = 0; j < result.size(); ++j) {
    if (!rotational[j]) {
      continue;
    }
    const double wrapped = initial[j] + std::remainder(result[j] - initial[j], kFullTurn);
    if (!std::isfinite(wrapped)) {
      continue;
    }
    if (limits != nullptr && limits->penaltyAt(j, wrapped) > limits->penaltyAt(j, result[j])) {
      continue;
    }
    result[j] = wrapped;
  }
}

// Sum of squares of the weighted residuals at x; NaN when they are not all
// numbers.
double squaredResidual(IkSolveContext& context, const std::vector<double>& x, std::vector<double>& residuals) {
  residuals.resize(static_cast<size_t>(context.numResiduals));
  context.evaluate(x.data(), residuals.data());
  double sum = 0.0;
  for (double r : residuals) {
    sum += r * r;
  }
  return sum;
}

// A converged solve whose targets are not met (TargetResidual) has found a
// local minimum, not necessarily the target: a stretched elbow, for one, is
// a minimum that pose targets fall into from many starts. Such a solve runs
// again from other starts, each rotational joint moved from the caller's
// start by up to half a turn either way (the same pseudo-random moves for
// every solve), and the converged point of lowest cost wins. A solve whose
// targets are met only loosely (target residuals longer than
// kSolvedResidual, all of them removable) restarts too, as another start
// often converges tighter. A target out of reach stays unmet whatever the
// start and gets the lowest of the minima found. The iteration limit holds
// for the whole solve: the restarts share what the first descent left.
// Returns whether the targets of `result` are met.
bool restartWhileUnmet(RuntimeThreadHandle thread, IkSolveContext& context, const std::vector<bool>& rotational,
                       const std::vector<double>& initial, std::vector<double>& result) {
  constexpr double kSolved = InverseKinematics::kSolvedResidual;
  TargetResidual targets(context);
  TargetResidual::Measure measure = targets.measure(result, kSolved);
  if (std::find(rotational.begin(), rotational.end(), true) == rotational.end()) {
    return measure.unmet <= kSolved;  // nothing to spread the starts over
  }
  constexpr double kHalfTurn = 3.141592653589793;
  std::vector<double> residuals;
  double resultSquared = squaredResidual(context, result, residuals);
  // Fixed seed and a portable conversion: the same problem always restarts
  // from the same starts.
  std::mt19937 random(26);
  std::vector<double> start(result.size());
  std::vector<double> descended(result.size());
  // Each descent evaluates once at its start and once per iteration step
  // that tries a move.
  int used = context.solverEvaluations - 1;
  for (int restart = 0; restart < InverseKinematics::kMaxRestarts && measure.length > kSolved; ++restart) {
    const int remaining = InverseKinematics::kMaxIterations - used;
    if (remaining < 1) {
      break;
    }
    for (size_t j = 0; j < start.size(); ++j) {
      const double unit = static_cast<double>(random()) / 4294967296.0;  // [0, 1)
      start[j] = initial[j] + (rotational[j] ? (2.0 * unit - 1.0) * kHalfTurn : 0.0);
    }
    context.solverEvaluations = 0;
    const bool converged = runSolver(thread, context, start, descended, remaining);
    used += std::max(0, context.solverEvaluations - 1);
    if (!converged) {
      continue;
    }
    const double descendedSquared = squaredResidual(context, descended, residuals);
    if (descendedSquared < resultSquared) {
      result = descended;
      resultSquared = descendedSquared;
      measure = targets.measure(result, kSolved);
    }
  }
  return measure.unmet <= kSolved;
}

}  // namespace

InverseKinematics::AddResult InverseKinematics::addObjective(ObjectivePtr objective) {
  if (!objective) {
    return AddResult::Refused;
  }
  const ObjectiveKey key = objective->getKey();
  if (key.kind == ObjectiveKind::Custom) {
    customObjectives_.push_back(std::move(objective));
    return AddResult::Added;
  }
  auto [it, inserted] = objectives_.try_emplace(key);
  it->second = std::move(objective);
  return inserted ? AddResult::Added : AddResult::Replaced;
}

void InverseKinematics::clearAll() {
  objectives_.clear();
  customObjectives_.clear();
}

std::vector<ObjectiveKey> InverseKinematics::keys() const {
  std::vector<ObjectiveKey> keys;
  for (const auto& entry : objectives_) {
    keys.push_back(entry.first);
  }
  for (const auto& custom : customObjectives_) {
    keys.push_back(custom->getKey());
  }
  return keys;
}

const Objective* InverseKinematics::find(const ObjectiveKey& key) const {
  const auto it = objectives_.find(key);
  return it == objectives_.end() ? nullptr : it->second.get();
}

KemoStatusCode InverseKinematics::prepare(const RobotModelHandle& model, const std::vector<double>& initial,
                                          IkSolveContext& context) const {
  if (objectives_.empty() && customObjectives_.empty()) {
    return KemoStatusInvalidArgument;
  }
  if (initial.size() != static_cast<size_t>(model.getNumDoFs()) ||
      initial.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return KemoStatusInvalidArgument;
  }
  context.numDoFs = static_cast<int>(initial.size());
  // Residual counts add up in 64 bits: a sum beyond int cannot be solved.
  int64_t numResiduals = 0;
  for (const auto& entry : objectives_) {
    if (!entry.second->isCompatible(model)) {
      return KemoStatusInvalidArgument;
    }
    numResiduals += entry.second->getNumResiduals();
    context.objectives.push_back(entry.second.get());
  }
  for (const auto& custom : customObjectives_) {
    numResiduals += custom->getNumResiduals();
    context.objectives.push_back(custom.get());
  }
  if (numResiduals > std::numeric_limits<int>::max()) {
    return KemoStatusInvalidArgument;
  }
  context.numResiduals = static_cast<int>(numResiduals);
  return KemoStatusSuccess;
}

KemoStatusCode InverseKinematics::residuals(const RobotModelHandle& model, const std::vector<double>& initial,
                                            const std::vector<double>& x, std::vector<double>& out) const {
  IkSolveContext context(0, model);
  const KemoStatusCode status = prepare(model, initial, context);
  if (status != KemoStatusSuccess) {
    return status;
  }
  if (x.size() != initial.size()) {
    return KemoStatusInvalidArgument;
  }
  out.assign(static_cast<size_t>(context.numResiduals), 0.0);
  context.evaluate(x.data(), out.data());
  return KemoStatusSuccess;
}

KemoStatusCode InverseKinematics::solve(const RobotModelHandle& model, const std::vector<double>& initial,
                                        std::vector<double>& result) {
  // Whatever the outcome, the caller gets positions it can use: the
  // solution, or the start.
  result = initial;
  IkSolveContext context(0, model);
  const KemoStatusCode status = prepare(model, initial, context);
  if (status != KemoStatusSuccess) {
    return status;
  }
  // The first solve on a thread creates the runtime or attaches the thread;
  // entering the runtime without a thread handle would end the process.
  const RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  if (thread == nullptr) {
    return KemoStatusFailure;
  }
  if (!runSolver(thread, context, initial, result, kMaxIterations)) {
    result = initial;
    return KemoStatusFailure;
  }
  const std::vector<bool> rotational = model.getIsRotational();
  const bool met = restartWhileUnmet(thread, context, rotational, initial, result);
  const auto limits = objectives_.find(ObjectiveKey::plain(ObjectiveKind::JointLimits));
  wrapNearStart(rotational, initial,
                limits == objectives_.end() ? nullptr : static_cast<const JointLimitConstraint*>(limits->second.get()),
                result);
  // A converged solve can still sit on a cost that is not a number (a
  // residual function answering NaN, a start beyond a limit with no ramp):
  // that is no solution.
  std::vector<double> residuals(static_cast<size_t>(context.numResiduals));
  context.evaluate(result.data(), residuals.data());
  if (context.evaluationFailed || !util::allFinite(residuals)) {
    result = initial;
    return KemoStatusFailure;
  }
  // Converged with the targets missed: a failure, whatever the solver
  // calls it. The closest point found stays in `result` for callers that
  // want the nearest approach to a target out of reach.
  if (!met) {
    return KemoStatusFailure;
  }
  return KemoStatusSuccess;
}

KemoStatusCode InverseKinematics::solve(const RobotModelHandle& model, const double* initial, double* result) {
  const size_t numDoFs = model.getNumDoFs();
  const std::vector<double> start(initial, initial + numDoFs);
  std::vector<double> solution;
  const KemoStatusCode status = solve(model, start, solution);
  std::copy(solution.begin(), solution.end(), result);
  return status;
}

}  // namespace kemo::kinematics::ik
