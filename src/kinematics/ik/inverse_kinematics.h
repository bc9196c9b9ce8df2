#pragma once

// An inverse-kinematics problem: a set of objectives (at most one per key,
// plus any number of caller-supplied residual functions) that a solve
// minimises, in the weighted least-squares sense, over the joint positions
// of a robot model.

#include <map>
#include <memory>
#include <vector>

#include "kemo.h"
#include "kinematics/ik/ik_custom_objective.h"
#include "kinematics/ik/ik_objective.h"
#include "util/handle_cast.h"

namespace kemo::kinematics {
class RobotModelHandle;
}  // namespace kemo::kinematics

namespace kemo::kinematics::ik {

struct IkSolveContext;

class InverseKinematics {
 public:
  // Solver iterations per solve, restarts included.
  static constexpr int kMaxIterations = 150;
  // Target residuals (weighted) at most this long are met. A converged
  // solve that leaves longer ones restarts from other starts, at most
  // kMaxRestarts times within the one iteration limit, and fails when the
  // part that no joint move removes (TargetResidual) stays longer.
  static constexpr double kSolvedResidual = 1e-5;
  static constexpr int kMaxRestarts = 8;

  InverseKinematics() = default;
  InverseKinematics(const InverseKinematics&) = delete;
  InverseKinematics& operator=(const InverseKinematics&) = delete;

  // What addObjective did with the objective it was given.
  enum class AddResult {
    Added,     // stored under a new key (custom objectives are always appended)
    Replaced,  // took the place of the objective that had an equal key
    Refused,   // null (its factory refused the input): what was held stays
  };

  // Takes the objective.
  AddResult addObjective(ObjectivePtr objective);

  void clearAll();

  // Solves from `initial` (one position per degree of freedom of `model`).
  // Status 0: `result` holds the solution, each rotational joint brought to
  // the equivalent angle within half a turn of its start unless that angle
  // violates the joint limits more. A converged solve that leaves its
  // targets unmet goes on from other starts (restartWhileUnmet). Status 1:
  // nothing to solve, an objective the model cannot serve, or positions of
  // the wrong length; `result` holds the initial positions. Status 4: the
  // solver did not converge, the runtime could not be entered or the cost
  // at the solution is not finite (`result` holds the initial positions),
  // or every converged descent left the targets unmet (`result` holds the
  // lowest point found).
  KemoStatusCode solve(const RobotModelHandle& model, const std::vector<double>& initial, std::vector<double>& result);

  // The same solve over caller arrays of one value per degree of freedom of
  // `model`; `result` may be `initial`.
  KemoStatusCode solve(const RobotModelHandle& model, const double* initial, double* result);

  // The weighted residual vector that a solve from `initial` minimises,
  // evaluated at `x`: stored objectives in key order, then custom objectives
  // in insertion order. Same status rules as solve.
  KemoStatusCode residuals(const RobotModelHandle& model, const std::vector<double>& initial,
                           const std::vector<double>& x, std::vector<double>& out) const;

  // The keys of the stored objectives in residual order, then one Custom
  // key per custom objective (for inspection).
  std::vector<ObjectiveKey> keys() const;
  // The stored objective of `key`, or null.
  const Objective* find(const ObjectiveKey& key) const;

 private:
  // Collects the objectives of a solve from `initial` into `context`, in
  // residual order.
  KemoStatusCode prepare(const RobotModelHandle& model, const std::vector<double>& initial,
                         IkSolveContext& context) const;

  std::map<ObjectiveKey, ObjectivePtr> objectives_;
  std::vector<ObjectivePtr> customObjectives_;
};

KEMO_HANDLE_CASTS(KemoIKPtr, InverseKinematics)

}  // namespace kemo::kinematics::ik
