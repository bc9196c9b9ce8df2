// How much of the six-axis arm's workspace a solve reaches, and how fast,
// beside KDL's Levenberg-Marquardt solver (ChainIkSolverPos_LMA): 500
// targets made by forward kinematics from random joint vectors in
// [-2, 2] rad, solved from two fixed starts (all joints at 0, all at 0.5),
// as full poses and as positions only. A solve succeeds when it answers
// success and forward kinematics of its answer is within 1e-5 m (and 1e-4
// rad for poses) of the target. Each case runs the 500 solves once and
// reports success_rate, false_success_rate (success answered, target
// missed) and the median thread CPU time per solve in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include <Eigen/Geometry>
#include <kdl/chain.hpp>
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

constexpr int kNumTargets = 500;
constexpr double kPositionTolerance = 1e-5;
constexpr double kAngleTolerance = 1e-4;
constexpr double kStarts[2] = {0.0, 0.5};

// CPU time of this thread in microseconds: the machine running the
// benchmarks is often shared, and wall time would count the waits.
double threadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

struct Reach {
  Reach() : model(kemo_test::createSixDofArm()) {
    if (model == nullptr) {
      std::fprintf(stderr, "cannot build the arm\n");
      std::abort();
    }
    chain = kemo_test::toKdlChain(kemo::kinematics::fromHandle(model)->kinematics()).chain;
    std::mt19937 random(26);
    std::uniform_real_distribution<double> joint(-2.0, 2.0);
    for (int i = 0; i < kNumTargets; ++i) {
      ArmPositions q;
      for (double& v : q) {
        v = joint(random);
      }
      targets.push_back(kemo_test::armEndEffector(model, q));
    }
  }
  ~Reach() { kemoRobotModelRelease(model); }

  bool meets(const ArmPositions& q, const Eigen::Isometry3d& target, bool pose) const {
    const Eigen::Isometry3d reached = kemo_test::armEndEffector(model, q);
    if (!((reached.translation() - target.translation()).norm() <= kPositionTolerance)) {
      return false;
    }
    return !pose || Eigen::AngleAxisd(reached.rotation().transpose() * target.rotation()).angle() <= kAngleTolerance;
  }

  // Runs `solve` (target index, start, result out -> answered success) on
  // every target once and reports the figures.
  template <class Solve>
  void measure(benchmark::State& state, Solve&& solve, bool pose) const {
    const double startValue = kStarts[state.range(0)];
    ArmPositions start;
    start.fill(startValue);
    std::vector<double> micros;
    int successes = 0;
    int falseSuccesses = 0;
    for (auto _ : state) {
      micros.clear();
      successes = 0;
      falseSuccesses = 0;
      for (size_t i = 0; i < targets.size(); ++i) {
        ArmPositions result{};
        const double begin = threadMicros();
        const bool ok = solve(i, start, result);
        micros.push_back(threadMicros() - begin);
        const bool met = meets(result, targets[i], pose);
        successes += ok && met;
        falseSuccesses += ok && !met;
      }
    }
    std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2), micros.end());
    const double count = static_cast<double>(targets.size());
    state.counters["success_rate"] = successes / count;
    state.counters["false_success_rate"] = falseSuccesses / count;
    state.counters["median_us"] = micros[micros.size() / 2];
  }

  KemoRobotModelPtr model;
  KDL::Chain chain;
  std::vector<Eigen::Isometry3d> targets;
};

Reach& reach() {
  static Reach instance;
  return instance;
}

void kemoReach(benchmark::State& state, bool pose) {
  Reach& r = reach();
  std::vector<KemoIKPtr> iks;
  for (const Eigen::Isometry3d& target : r.targets) {
    KemoIKPtr ik = kemoIKCreate();
    const Eigen::Vector3d p = target.translation();
    kemoIKAddObjectiveEndEffectorPosition(ik, 1.0, 0, p.x(), p.y(), p.z());
    if (pose) {
      const Eigen::Matrix3d rotation = target.rotation();
      kemoIKAddObjectiveEndEffectorSO3(ik, 1.0, 0, rotation.data(), KemoMatrixOrderingColumnMajor);
    }
    iks.push_back(ik);
  }
  auto solve = [&](size_t i, const ArmPositions& start, ArmPositions& result) {
    return kemoIKSolve(iks[i], r.model, start.data(), result.data()) == KemoStatusSuccess;
  };
  r.measure(state, solve, pose);
  for (KemoIKPtr ik : iks) {
    kemoIKRelease(ik);
  }
}

void kdlReach(benchmark::State& state, bool pose) {
  Reach& r = reach();
  Eigen::Matrix<double, 6, 1> weights;
  weights << 1, 1, 1, pose ? 1 : 0, pose ? 1 : 0, pose ? 1 : 0;
  // 1e-12 on the weighted squared error: about 1e-6 in position and angle.
  KDL::ChainIkSolverPos_LMA solver(r.chain, weights, 1e-12, 500, 1e-15);
  KDL::JntArray in(kArmDoFs);
  KDL::JntArray out(kArmDoFs);
  std::vector<KDL::Frame> goals;
  for (const Eigen::Isometry3d& target : r.targets) {
    goals.push_back(kemo_test::toKdlFrame(target.matrix()));
  }
  auto solve = [&](size_t i, const ArmPositions& start, ArmPositions& result) {
    for (int j = 0; j < kArmDoFs; ++j) {
      in(j) = start[j];
    }
    const int status = solver.CartToJnt(in, goals[i], out);
    for (int j = 0; j < kArmDoFs; ++j) {
      result[j] = out(j);
    }
    return status >= 0;
  };
  r.measure(state, solve, pose);
}

void BM_IkReachPose_Kemo(benchmark::State& state) { kemoReach(state, true); }
void BM_IkReachPose_KdlLma(benchmark::State& state) { kdlReach(state, true); }
void BM_IkReachPosition_Kemo(benchmark::State& state) { kemoReach(state, false); }
void BM_IkReachPosition_KdlLma(benchmark::State& state) { kdlReach(state, false); }

}  // namespace

// Argument: the start, 0 for all joints at 0 rad, 1 for all at 0.5 rad.
BENCHMARK(BM_IkReachPose_Kemo)->ArgName("start")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IkReachPose_KdlLma)->ArgName("start")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IkReachPosition_Kemo)->ArgName("start")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IkReachPosition_KdlLma)->ArgName("start")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
