// Forward kinematics and Jacobians of a 6-DoF catalogue arm and a 50-DoF
// chain, each beside KDL's recursive solvers on the same chain. Positions
// alternate between two vectors so no call can reuse the previous one.
#include <benchmark/benchmark.h>

#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "kemo.h"
#include "kinematics/catalogue.h"
#include "kinematics/robot_model_handle.h"
#include "support/kdl_chain.h"

namespace {

using namespace kemo::kinematics;

// With no parent given, the element goes below the last one added, so the order of the calls is
// the order of the chain. A refused add aborts the process, since a shorter chain would still run
// and give figures for the wrong model.
void add(RobotModelHandle& h, std::unique_ptr<TransformGenerator> e) {
  if (h.kinematics().addElement(nullptr, std::move(e), 0) != Kinematics::AddResult::Added) {
    std::abort();
  }
}

// The elements are listed from base to tip. The six actuators give the six DoFs; brackets and
// links add only fixed transforms between them, and the single end effector closes the chain.
std::unique_ptr<RobotModelHandle> catalogueArm() {
  auto h = makeRobotModel();
  add(*h, createActuator(KemoActuatorTypeQF_3, std::nullopt));
  add(*h, createBracket(KemoBracketTypeQDHeavyLeftOutside, std::nullopt));
  add(*h, createActuator(KemoActuatorTypeQF_3, std::nullopt));
  add(*h, createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, 0.325, 3.14));
  add(*h, createActuator(KemoActuatorTypeQF_2, std::nullopt));
  add(*h, createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, 0.325, 0));
  add(*h, createActuator(KemoActuatorTypeQD_2, std::nullopt));
  add(*h, createBracket(KemoBracketTypeQDLightRight, std::nullopt));
  add(*h, createActuator(KemoActuatorTypeQD_1, std::nullopt));
  add(*h, createBracket(KemoBracketTypeQDLightLeft, std::nullopt));
  add(*h, createActuator(KemoActuatorTypeQD_1, std::nullopt));
  add(*h, createEndEffector(KemoEndEffectorTypeQDParallel, std::nullopt,
                            defaultEndEffectorOutputFrame(KemoEndEffectorTypeQDParallel)));
  return h;
}

// 50 joints on rotating axes, each followed by a link.
std::unique_ptr<RobotModelHandle> chain50() {
  auto h = makeRobotModel();
  for (int i = 0; i < 50; ++i) {
    // The joint type repeats every 3 joints and the sideways link offset below every 4, while the
    // link's angle grows with i. For i = 5 that is joint type 2, offset 0.02 and angle 0.5.
    add(*h, createJoint(static_cast<KemoJointType>(i % 3), std::nullopt, false, 1.0));
    Matrix4 out = translationMatrix(0.1, 0.02 * (i % 4), 0.2);
    setAxisRotation(out, 0, 0.1 * i);
    add(*h, createRigidBodyWithOutputs(std::nullopt, translationMatrix(0.05, 0, 0.1), 0.5, Inertia{}, {out}, 1, {1}, MeshInfo{}));
  }
  add(*h, createEndEffector(KemoEndEffectorTypeCustom, std::nullopt, translationMatrix(0, 0, 0.1)));
  return h;
}

// KDL's natural form of the same chain: one segment per joint carrying the
// fixed transforms up to the next joint, plus one leading fixed segment.
KDL::Chain compactKdlChain(const Kinematics& model) {
  // A KDL segment is a joint followed by a fixed frame, so a joint can be added only once the
  // transforms after it are known. It waits in `pending` while `accumulated` collects them. The
  // first pending joint is Fixed and carries what lies before the first real joint, so n joints
  // give n + 1 segments: 7 for the arm, 51 for the long chain.
  KDL::Chain chain;
  KDL::Joint pending(KDL::Joint::Fixed);
  Matrix4 accumulated = Matrix4::Identity();
  static const KDL::Joint::JointType kTypes[2][3] = {{KDL::Joint::TransX, KDL::Joint::TransY, KDL::Joint::TransZ},
                                                     {KDL::Joint::RotX, KDL::Joint::RotY, KDL::Joint::RotZ}};
  for (const auto& e : model.elements()) {
    const auto joints = e->getJoints();
    if (joints.empty()) {
      // Elements without a joint are folded into the running product, parent on the left. One
      // whose output count is not 1 adds nothing to it.
      if (e->getOutputCount() == 1) {
        accumulated = (accumulated * e->outputTransforms[0]).eval();
      }
      continue;
    }
    // The joint's translation comes before its rotation in the output transform, so it can move
    // into the segment that ends at this joint. The rotation block is reset to identity because
    // the KDL joint supplies the turning; keeping it would count a rotation twice.
    Matrix4 fixedPart = e->outputTransforms[0];
    fixedPart.topLeftCorner<3, 3>().setIdentity();
    accumulated = (accumulated * fixedPart).eval();
    // This closes the previous joint with everything up to the current one. The product must
    // restart from identity before the current joint becomes the pending one.
    chain.addSegment(KDL::Segment(pending, kemo_test::toKdlFrame(accumulated)));
    accumulated.setIdentity();
    // The first index is the bool from isRotational: 0 picks the Trans row, 1 the Rot row. A
    // rotational joint on axis 2 becomes RotZ.
    pending = KDL::Joint(kTypes[joints[0]->isRotational()][joints[0]->getAxis()], joints[0]->getPositionScale());
  }
  // No later joint closes the last one, so it is added here with the transforms behind it. Without
  // this segment the chain would be one joint short.
  chain.addSegment(KDL::Segment(pending, kemo_test::toKdlFrame(accumulated)));
  return chain;
}

// Holds one model, its KDL twin and the buffers the queries write to. `model` must stay declared
// before `chain`, because members are initialised in declaration order and the chain is built from
// the model.
struct Fixture {
  explicit Fixture(std::unique_ptr<RobotModelHandle> h) : model(std::move(h)), chain(compactKdlChain(model->kinematics())) {
    const size_t n = model->getNumDoFs();
    for (int k = 0; k < 2; ++k) {
      q[k].resize(n);
      kq[k] = KDL::JntArray(static_cast<unsigned>(n));
      for (size_t i = 0; i < n; ++i) {
        // k shifts the phase, so the two position vectors differ: joint 0 gets 0 in the first and
        // about 0.25 in the second. KDL receives the same values, so both libraries solve the same
        // poses.
        q[k][i] = 0.3 * std::sin(1.3 * static_cast<double>(i) + k);
        kq[k](static_cast<unsigned>(i)) = q[k][i];
      }
    }
    // Six rows per DoF for one frame: 36 values for the arm, 300 for the long chain.
    jacobian.assign(6 * n, 0.0);
  }
  std::unique_ptr<RobotModelHandle> model;
  KDL::Chain chain;
  std::vector<double> q[2];
  KDL::JntArray kq[2];
  Frames frames;
  std::vector<double> jacobian;
};

// Built on the first call and then shared by every benchmark on this model. The benchmarks call it
// before their timing loop, so construction is not timed.
Fixture& arm() {
  static Fixture f(catalogueArm());
  return f;
}

Fixture& longChain() {
  static Fixture f(chain50());
  return f;
}

template <Fixture& (*Make)()>
void BM_Kemo_OutputFrames(benchmark::State& state) {
  Fixture& f = Make();
  size_t k = 0;
  for (auto _ : state) {
    // The index flips before it is used, so the first iteration takes q[1], the next q[0], and so
    // on.
    f.model->getFrames(KemoFrameTypeOutput, f.q[k ^= 1], f.frames);
    benchmark::DoNotOptimize(f.frames.data());
  }
}

template <Fixture& (*Make)()>
void BM_Kdl_SegmentFrames(benchmark::State& state) {
  Fixture& f = Make();
  KDL::ChainFkSolverPos_recursive solver(f.chain);
  // This overload writes one frame per segment and needs the vector sized to match. Elements
  // between joints are merged in the compact chain, so these are not frames per model element.
  std::vector<KDL::Frame> out(f.chain.getNrOfSegments());
  size_t k = 0;
  for (auto _ : state) {
    solver.JntToCart(f.kq[k ^= 1], out);
    benchmark::DoNotOptimize(out.data());
  }
}

template <Fixture& (*Make)()>
void BM_Kemo_EndEffectorFrame(benchmark::State& state) {
  Fixture& f = Make();
  size_t k = 0;
  for (auto _ : state) {
    f.model->getFrames(KemoFrameTypeEndEffector, f.q[k ^= 1], f.frames);
    benchmark::DoNotOptimize(f.frames.data());
  }
}

// The same query as BM_Kemo_EndEffectorFrame through the C entry point, writing a 4x4 matrix into
// a plain array; the gap between the two is the cost of that layer.
template <Fixture& (*Make)()>
void BM_KemoCApi_EndEffectorFrame(benchmark::State& state) {
  Fixture& f = Make();
  double frame[16];
  size_t k = 0;
  for (auto _ : state) {
    kemoRobotModelGetForwardKinematics(toHandle(f.model.get()), KemoFrameTypeEndEffector, f.q[k ^= 1].data(), frame,
                                       KemoMatrixOrderingColumnMajor);
    benchmark::DoNotOptimize(frame);
  }
}

template <Fixture& (*Make)()>
void BM_Kdl_TipFrame(benchmark::State& state) {
  Fixture& f = Make();
  KDL::ChainFkSolverPos_recursive solver(f.chain);
  KDL::Frame out;
  size_t k = 0;
  for (auto _ : state) {
    solver.JntToCart(f.kq[k ^= 1], out);
    benchmark::DoNotOptimize(out);
  }
}

template <Fixture& (*Make)()>
void BM_Kemo_EndEffectorJacobian(benchmark::State& state) {
  Fixture& f = Make();
  // The wrapper writes straight into the fixture's buffer, so its DoF count and single frame must
  // agree with the 6 * n values allocated there.
  JacobianWrapper<KemoMatrixOrderingColumnMajor> j(f.jacobian.data(), f.model->getNumDoFs(), 1);
  size_t k = 0;
  for (auto _ : state) {
    f.model->getJacobian(KemoFrameTypeEndEffector, f.q[k ^= 1], j);
    benchmark::DoNotOptimize(f.jacobian.data());
  }
}

template <Fixture& (*Make)()>
void BM_Kdl_TipJacobian(benchmark::State& state) {
  Fixture& f = Make();
  KDL::ChainJntToJacSolver solver(f.chain);
  // KDL does not count the leading Fixed segment as a joint, so the columns match the length of
  // kq.
  KDL::Jacobian j(f.chain.getNrOfJoints());
  size_t k = 0;
  for (auto _ : state) {
    solver.JntToJac(f.kq[k ^= 1], j);
    benchmark::DoNotOptimize(j.data.data());
  }
}

// CPU time of this thread in nanoseconds (the benchmark machine is often
// shared; wall time would count the waits).
double threadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Our time over KDL's for the three queries, measured in alternating
// blocks so both see the same machine load; the median of the block ratios
// is reported (below 1: ours is faster).
template <Fixture& (*Make)()>
void BM_QueryRatioVsKdl(benchmark::State& state) {
  Fixture& f = Make();
  KDL::ChainFkSolverPos_recursive fk(f.chain);
  KDL::ChainJntToJacSolver jac(f.chain);
  std::vector<KDL::Frame> segments(f.chain.getNrOfSegments());
  KDL::Frame tip;
  KDL::Jacobian kdlJacobian(f.chain.getNrOfJoints());
  JacobianWrapper<KemoMatrixOrderingColumnMajor> j(f.jacobian.data(), f.model->getNumDoFs(), 1);
  // An even block uses each position vector 100 times. An odd number of blocks gives a true middle
  // element: index 15, with 15 ratios on either side.
  constexpr int kBlock = 200;
  constexpr int kBlocks = 31;
  auto time = [](auto&& call) {
    const double begin = threadNanos();
    for (int i = 0; i < kBlock; ++i) {
      call(i & 1);
    }
    return threadNanos() - begin;
  };
  auto ratio = [&](auto&& ours, auto&& theirs) {
    std::vector<double> ratios;
    for (int b = 0; b < kBlocks; ++b) {
      // Our block is timed in its own statement because C++ leaves the order of a division's
      // operands open; written as one expression, either side could run first.
      const double a = time(ours);
      ratios.push_back(a / time(theirs));
    }
    // Only the middle element has to be in its sorted place, so a full sort is not needed.
    std::nth_element(ratios.begin(), ratios.begin() + kBlocks / 2, ratios.end());
    return ratios[kBlocks / 2];
  };
  for (auto _ : state) {
    state.counters["frames_ratio"] = ratio(
        [&](int k) { f.model->getFrames(KemoFrameTypeOutput, f.q[k], f.frames); },
        [&](int k) { fk.JntToCart(f.kq[k], segments); });
    state.counters["end_effector_ratio"] = ratio(
        [&](int k) { f.model->getFrames(KemoFrameTypeEndEffector, f.q[k], f.frames); },
        [&](int k) { fk.JntToCart(f.kq[k], tip); });
    state.counters["jacobian_ratio"] = ratio(
        [&](int k) { f.model->getJacobian(KemoFrameTypeEndEffector, f.q[k], j); },
        [&](int k) { jac.JntToJac(f.kq[k], kdlJacobian); });
  }
}

// One iteration already runs all 31 block pairs for each query, and further ones would only
// overwrite the counters. The result is in those counters, not in the reported time.
BENCHMARK_TEMPLATE(BM_QueryRatioVsKdl, arm)->Iterations(1);
BENCHMARK_TEMPLATE(BM_QueryRatioVsKdl, longChain)->Iterations(1);
BENCHMARK_TEMPLATE(BM_Kemo_OutputFrames, arm);
BENCHMARK_TEMPLATE(BM_Kdl_SegmentFrames, arm);
BENCHMARK_TEMPLATE(BM_Kemo_EndEffectorFrame, arm);
BENCHMARK_TEMPLATE(BM_KemoCApi_EndEffectorFrame, arm);
BENCHMARK_TEMPLATE(BM_Kdl_TipFrame, arm);
BENCHMARK_TEMPLATE(BM_Kemo_EndEffectorJacobian, arm);
BENCHMARK_TEMPLATE(BM_Kdl_TipJacobian, arm);
BENCHMARK_TEMPLATE(BM_Kemo_OutputFrames, longChain);
BENCHMARK_TEMPLATE(BM_Kdl_SegmentFrames, longChain);
BENCHMARK_TEMPLATE(BM_Kemo_EndEffectorFrame, longChain);
BENCHMARK_TEMPLATE(BM_KemoCApi_EndEffectorFrame, longChain);
BENCHMARK_TEMPLATE(BM_Kdl_TipFrame, longChain);
BENCHMARK_TEMPLATE(BM_Kemo_EndEffectorJacobian, longChain);
BENCHMARK_TEMPLATE(BM_Kdl_TipJacobian, longChain);

}  // namespace
