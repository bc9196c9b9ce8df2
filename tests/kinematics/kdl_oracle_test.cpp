// Frames, Jacobians and gravity torques of serial arms against KDL's solvers
// on the same chain.
#include <gtest/gtest.h>

#include <kdl/chaindynparam.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <kdl/jacobian.hpp>
#include <kdl/jntarray.hpp>

#include <functional>

#include "model_fixtures.h"
#include "support/kdl_chain.h"

namespace {

using namespace kemo_test;

// Joints of every kind: negated, geared, prismatic, on every axis.
std::unique_ptr<RobotModelHandle> mixedChain() {
  // Every add leaves the parent out, so each element hangs from the one before and the result is
  // unbranched, as a KDL chain must be.
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(3.0, translation(0.0, 0.0, 0.2), {translation(0.0, 0.0, 0.5)}));
  b.add(createJoint(KemoJointTypeRotationY, std::nullopt, true, 2.0));
  b.add(body(2.0, translation(0.3, 0.0, 0.0), {translation(0.8, 0.1, 0.0) * rotation(0, 0.4)}));
  b.add(createJoint(KemoJointTypeTranslationX, std::nullopt, true, 1.5));
  b.add(body(1.0, translation(0.1, 0.1, 0.0), {translation(0.2, 0.0, 0.3)}));
  b.add(createJoint(KemoJointTypeRotationX, std::nullopt, false, 0.5));
  b.add(createJoint(KemoJointTypeTranslationZ, std::nullopt, false, 1.0));
  b.add(body(0.5, translation(0.0, 0.05, 0.05), {translation(0.0, 0.4, 0.0) * rotation(1, -0.6)}));
  b.add(customEndEffector(translation(0.0, 0.0, 0.15)));
  return b.release();
}

struct ArmCase {
  const char* name;
  // A factory, because gtest copies its parameters and a unique_ptr cannot be copied; SetUp calls
  // it to give each test a fresh model.
  std::function<std::unique_ptr<RobotModelHandle>()> make;
};

// gtest finds this by argument-dependent lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const ArmCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithKdl : public ::testing::TestWithParam<ArmCase> {
 protected:
  void SetUp() override {
    model_ = GetParam().make();
    kdl_ = toKdlChain(model_->kinematics());
    // A fatal failure here makes gtest skip the test body, so the tests can index both sides with
    // one joint count.
    ASSERT_EQ(kdl_.chain.getNrOfJoints(), model_->getNumDoFs());
    // Entry i is 1.2 * sin(0.7 + 1.7 * i), about 0.773 and 0.811 for the first two joints; nonzero
    // values let a wrong sign or gear ratio show.
    const auto q = samplePositions(model_->getNumDoFs(), 0.7);
    q_ = q;
    jq_ = KDL::JntArray(static_cast<unsigned>(q.size()));
    for (size_t i = 0; i < q.size(); ++i) {
      jq_(static_cast<unsigned>(i)) = q[i];
    }
  }

  std::unique_ptr<RobotModelHandle> model_;
  KdlChain kdl_;
  std::vector<double> q_;
  KDL::JntArray jq_;
};

TEST_P(AgreesWithKdl, OutputFrames) {
  Frames outputs;
  model_->getFrames(KemoFrameTypeOutput, q_, outputs);
  KDL::ChainFkSolverPos_recursive fk(kdl_.chain);
  for (size_t e = 0; e < outputs.size(); ++e) {
    KDL::Frame f;
    // KDL stops after the given number of segments, and a negative result means failure. Pairing
    // outputs[e] with element e relies on one output per element, in chain order.
    ASSERT_GE(fk.JntToCart(jq_, f, static_cast<int>(kdl_.segmentsThroughElement[e])), 0);
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(outputs[e](r, 3), f.p(r), 1e-10) << "element " << e;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(outputs[e](r, c), f.M(r, c), 1e-10) << "element " << e;
      }
    }
  }
}

TEST_P(AgreesWithKdl, EndEffectorJacobian) {
  const size_t n = model_->getNumDoFs();
  std::vector<double> ours(6 * n, 0.0);
  JacobianWrapper<KemoMatrixOrderingColumnMajor> j(ours.data(), n, 1);
  model_->getJacobian(KemoFrameTypeEndEffector, q_, j);
  KDL::Jacobian theirs(static_cast<unsigned>(n));
  KDL::ChainJntToJacSolver solver(kdl_.chain);
  ASSERT_GE(solver.JntToJac(jq_, theirs), 0);
  for (unsigned c = 0; c < n; ++c) {
    for (unsigned r = 0; r < 6; ++r) {
      // Rows are compared in KDL's layout: linear velocity in 0 to 2, angular in 3 to 5, in base
      // axes at the chain's tip.
      EXPECT_NEAR(j(0, r, c), theirs(r, c), 1e-10) << "row " << r << " column " << c;
    }
  }
}

TEST_P(AgreesWithKdl, GravityCompensation) {
  // Gravity purely along z would put no torque on a joint turning about that axis, leaving zero
  // compared with zero; the x and y parts prevent this.
  const double gravity[3] = {0.3, -0.2, -9.81};
  std::vector<double> ours(model_->getNumDoFs());
  model_->kinematics().gravityCompensationIn(model_->range(), q_, gravity, ours.data());
  KDL::ChainDynParam dyn(kdl_.chain, KDL::Vector(gravity[0], gravity[1], gravity[2]));
  KDL::JntArray theirs(kdl_.chain.getNrOfJoints());
  ASSERT_GE(dyn.JntToGravity(jq_, theirs), 0);
  for (unsigned i = 0; i < theirs.rows(); ++i) {
    EXPECT_NEAR(ours[i], theirs(i), 1e-9) << "joint " << i;
  }
}

// The last argument turns the case name into the test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Arms, AgreesWithKdl,
                         ::testing::Values(ArmCase{"catalogueArm", catalogueArm6}, ArmCase{"mixedJoints", mixedChain},
                                           ArmCase{"longChain", [] { return jointChain(12); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
