// Inverse kinematics on the six-axis catalogue arm: our solve beside KDL's
// Levenberg-Marquardt position solver (ChainIkSolverPos_LMA) on the same
// chain, targets and starts. Each benchmark reports its success rate: the
// share of solves whose result meets the target to 1e-6 m (and 1e-6 rad for
// full poses), checked by forward kinematics, and the share within 1e-4
// (near_rate), which separates answers short of the accuracy from answers
// in a wrong place. Our solve runs with objective weight 1 (the default
// accuracy) and 10 (a hundredfold tighter gradient stop).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <Eigen/Geometry>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include "kemo.h"
#include "kinematics/robot_model_handle.h"
#include "support/kdl_chain.h"
#include "support/six_dof_arm.h"

namespace {

using kemo_test::ArmPositions;
using kemo_test::kArmDoFs;

constexpr double kPositionTolerance = 1e-6;
constexpr double kAngleTolerance = 1e-6;
constexpr int kNumProblems = 100;

struct Problem {
  ArmPositions start;
  Eigen::Isometry3d target;
};

Eigen::Isometry3d fromKdl(const KDL::Frame& f) {
  Eigen::Isometry3d out = Eigen::Isometry3d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out.matrix()(r, c) = f.M(r, c);
    }
    out.matrix()(r, 3) = f.p(r);
  }
  return out;
}

// Shared set-up: the arm, its KDL twin and a fixed set of problems whose
// targets are reachable (made by forward kinematics) and whose starts lie
// up to 0.8 rad per joint away from the positions that made them.
struct Arm {
  Arm() : model(kemo_test::createSixDofArm()) {
    if (model == nullptr) {
      std::fprintf(stderr, "cannot build the arm\n");
      std::abort();
    }
    // Converted while every joint still sits at 0.
    chain = kemo_test::toKdlChain(kemo::kinematics::fromHandle(model)->kinematics()).chain;
    std::srand(7);
    auto uniform = [](double range) { return range * (2.0 * std::rand() / RAND_MAX - 1.0); };
    for (int i = 0; i < kNumProblems; ++i) {
      ArmPositions q;
      Problem problem;
      for (int j = 0; j < kArmDoFs; ++j) {
        q[j] = uniform(1.5);
        problem.start[j] = q[j] + uniform(0.8);
      }
      problem.target = kemo_test::armEndEffector(model, q);
      problems.push_back(problem);
    }
    // Both models must agree before their solvers are compared.
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::JntArray q(kArmDoFs);
    KDL::Frame kdlFrame;
    for (int j = 0; j < kArmDoFs; ++j) {
      q(j) = problems[0].start[j];
    }
    fk.JntToCart(q, kdlFrame);
    if (!fromKdl(kdlFrame).isApprox(kemo_test::armEndEffector(model, problems[0].start), 1e-12)) {
      std::fprintf(stderr, "the KDL chain differs from the arm\n");
      std::abort();
    }
  }
  ~Arm() { kemoRobotModelRelease(model); }

  bool meets(const ArmPositions& q, const Eigen::Isometry3d& target, bool pose, double scale = 1.0) const {
    const Eigen::Isometry3d reached = kemo_test::armEndEffector(model, q);
    if ((reached.translation() - target.translation()).norm() > scale * kPositionTolerance) {
      return false;
    }
    return !pose ||
           Eigen::AngleAxisd(reached.rotation().transpose() * target.rotation()).angle() <= scale * kAngleTolerance;
  }

  // Times `solve` (problem index, result out -> ok) over the problems in
  // turn, then counts how many of its answers meet their targets.
  template <class Solve>
  void run(benchmark::State& state, Solve&& solve, bool pose) const {
    size_t i = 0;
    for (auto _ : state) {
      ArmPositions result;
      benchmark::DoNotOptimize(solve(i, result));
      i = (i + 1) % problems.size();
    }
    countSuccesses(state, solve, pose);
  }

  template <class Solve>
  void countSuccesses(benchmark::State& state, Solve&& solve, bool pose) const {
    int successes = 0;
    int near = 0;
    for (size_t i = 0; i < problems.size(); ++i) {
      ArmPositions result;
      const bool ok = solve(i, result);
      successes += ok && meets(result, problems[i].target, pose);
      near += ok && meets(result, problems[i].target, pose, 100.0);
    }
    state.counters["success_rate"] = static_cast<double>(successes) / static_cast<double>(problems.size());
    state.counters["near_rate"] = static_cast<double>(near) / static_cast<double>(problems.size());
  }

  KemoRobotModelPtr model;
  KDL::Chain chain;
  std::vector<Problem> problems;
};

Arm& arm() {
  static Arm instance;
  return instance;
}

void kemoSolve(benchmark::State& state, bool pose) {
  Arm& a = arm();
  const double weight = static_cast<double>(state.range(0));
  std::vector<KemoIKPtr> iks;
  for (const Problem& problem : a.problems) {
    KemoIKPtr ik = kemoIKCreate();
    const Eigen::Vector3d p = problem.target.translation();
    kemoIKAddObjectiveEndEffectorPosition(ik, weight, 0, p.x(), p.y(), p.z());
    if (pose) {
      const Eigen::Matrix3d r = problem.target.rotation();
      kemoIKAddObjectiveEndEffectorSO3(ik, weight, 0, r.data(), KemoMatrixOrderingColumnMajor);
    }
    iks.push_back(ik);
  }
  auto solve = [&](size_t i, ArmPositions& result) {
    return kemoIKSolve(iks[i], a.model, a.problems[i].start.data(), result.data()) == KemoStatusSuccess;
  };
  a.run(state, solve, pose);
  for (KemoIKPtr ik : iks) {
    kemoIKRelease(ik);
  }
}

void kdlSolve(benchmark::State& state, bool pose) {
  Arm& a = arm();
  Eigen::Matrix<double, 6, 1> weights;
  weights << 1, 1, 1, pose ? 1 : 0, pose ? 1 : 0, pose ? 1 : 0;
  // Accuracy asked for: 1e-12 on the weighted squared error, i.e. about
  // 1e-6 in position and angle.
  KDL::ChainIkSolverPos_LMA solver(a.chain, weights, 1e-12, 500, 1e-15);
  KDL::JntArray start(kArmDoFs);
  KDL::JntArray out(kArmDoFs);
  std::vector<KDL::Frame> goals;
  for (const Problem& problem : a.problems) {
    goals.push_back(kemo_test::toKdlFrame(problem.target.matrix()));
  }
  auto solve = [&](size_t i, ArmPositions& result) {
    for (int j = 0; j < kArmDoFs; ++j) {
      start(j) = a.problems[i].start[j];
    }
    const int status = solver.CartToJnt(start, goals[i], out);
    for (int j = 0; j < kArmDoFs; ++j) {
      result[j] = out(j);
    }
    return status >= 0;
  };
  a.run(state, solve, pose);
}

void BM_IkPosition_Kemo(benchmark::State& state) { kemoSolve(state, false); }
void BM_IkPosition_KdlLma(benchmark::State& state) { kdlSolve(state, false); }
void BM_IkPose_Kemo(benchmark::State& state) { kemoSolve(state, true); }
void BM_IkPose_KdlLma(benchmark::State& state) { kdlSolve(state, true); }

}  // namespace

BENCHMARK(BM_IkPosition_Kemo)->ArgName("weight")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IkPosition_KdlLma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IkPose_Kemo)->ArgName("weight")->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IkPose_KdlLma)->Unit(benchmark::kMicrosecond);
