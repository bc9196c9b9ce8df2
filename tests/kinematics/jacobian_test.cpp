// Jacobians against the derivative of forward kinematics, and the exact
// cases a reader can check by hand.
#include <gtest/gtest.h>

#include <functional>

#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// Includes the payload frames, so the derivative test covers them along with the other five types.
constexpr KemoFrameType kAllTypes[] = {KemoFrameTypeCenterOfMass, KemoFrameTypeOutput,
                                       KemoFrameTypeEndEffector,  KemoFrameTypeInput,
                                       KemoFrameTypeMesh,         KemoFrameTypePayloadCenterOfMass};

// The result holds one block of 6 x n per frame, column by column, so row r of joint d in frame f
// sits at f * 6 * n + d * 6 + r. With n = 2, the entry for f = 1, d = 1, r = 3 is 12 + 6 + 3 = 21.
// Entries that the call leaves unwritten stay zero.
std::vector<double> analyticJacobian(const RobotModelHandle& handle, KemoFrameType type, const std::vector<double>& q) {
  const size_t n = handle.getNumDoFs();
  const size_t frames = handle.getNumFrames(type);
  std::vector<double> data(frames * 6 * n, 0.0);
  // The wrapper writes through to data, so data must keep its storage until the call is done.
  JacobianWrapper<KemoMatrixOrderingColumnMajor> j(data.data(), n, frames);
  handle.getJacobian(type, q, j);
  return data;
}

// Central differences: linear rows from the origin, angular rows from
// dR/dq * R^T (a skew matrix whose axial vector is the angular velocity).
std::vector<double> numericJacobian(const RobotModelHandle& handle, KemoFrameType type, std::vector<double> q) {
  const size_t n = handle.getNumDoFs();
  const size_t frames = handle.getNumFrames(type);
  std::vector<double> data(frames * 6 * n, 0.0);
  // The truncation error goes with h squared, about 1e-12, and the rounding error with 1e-16 / h,
  // about 1e-10. Both stay well below the 1e-7 tolerance of the comparison; a much smaller h would
  // let rounding take over.
  const double h = 1e-6;
  Frames center, plus, minus;
  handle.getFrames(type, q, center);
  for (size_t d = 0; d < n; ++d) {
    // The saved value is written back instead of undoing the step by arithmetic, so no rounding
    // carries over into the next joint's column.
    const double q0 = q[d];
    q[d] = q0 + h;
    handle.getFrames(type, q, plus);
    q[d] = q0 - h;
    handle.getFrames(type, q, minus);
    q[d] = q0;
    for (size_t f = 0; f < frames; ++f) {
      const Eigen::Matrix4d derivative = (plus[f] - minus[f]) / (2 * h);
      // The rotation at the unshifted position is needed here, hence the extra query before the
      // loop.
      const Eigen::Matrix3d w = derivative.topLeftCorner<3, 3>() * center[f].topLeftCorner<3, 3>().transpose();
      // The same layout as in analyticJacobian, so the two arrays can be compared entry by entry.
      double* column = data.data() + f * 6 * n + d * 6;
      for (int r = 0; r < 3; ++r) {
        column[r] = derivative(r, 3);
      }
      // Taking half the difference of mirrored entries drops any symmetric remainder left by the
      // finite step. For a unit turn about z, w(1, 0) is 1 and w(0, 1) is -1, which gives 0.5 * (1
      // + 1) = 1 in the last row.
      column[3] = 0.5 * (w(2, 1) - w(1, 2));
      column[4] = 0.5 * (w(0, 2) - w(2, 0));
      column[5] = 0.5 * (w(1, 0) - w(0, 1));
    }
  }
  return data;
}

// Holds a factory and not a model, so each test builds its own and may change it freely.
struct ModelCase {
  const char* name;
  std::function<std::unique_ptr<RobotModelHandle>()> make;
  int subtreeRoot;  // -1: whole model
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class JacobianMatchesFiniteDifferences : public ::testing::TestWithParam<ModelCase> {};

TEST_P(JacobianMatchesFiniteDifferences, ForEveryFrameType) {
  std::unique_ptr<RobotModelHandle> whole = GetParam().make();
  // Off the origin in all three directions, so an error in the payload offset shows in the linear
  // rows.
  const double payloadCenter[3] = {0.01, -0.02, 0.05};
  ASSERT_EQ(whole->setPayloadCenterOfMass(0, payloadCenter), KemoStatusSuccess);
  std::unique_ptr<RobotModelHandle> handle;
  if (GetParam().subtreeRoot >= 0) {
    // Joints outside the subtree stay where a whole-model query left them.
    whole->getFrames(KemoFrameTypeOutput, samplePositions(whole->getNumDoFs(), 1.1), *std::make_unique<Frames>());
    // whole stays in scope to the end of the test and is destroyed after handle, which was
    // declared later.
    handle = whole->subtreeAt(GetParam().subtreeRoot);
    ASSERT_TRUE(handle);
  } else {
    handle = std::move(whole);
  }
  // Sized by the handle under test: a subtree takes positions for its own joints, not for those of
  // the whole model.
  const std::vector<double> q = samplePositions(handle->getNumDoFs());
  for (KemoFrameType type : kAllTypes) {
    SCOPED_TRACE(type);
    const auto numeric = numericJacobian(*handle, type, q);
    const auto analytic = analyticJacobian(*handle, type, q);
    ASSERT_EQ(numeric.size(), analytic.size());
    for (size_t i = 0; i < numeric.size(); ++i) {
      ASSERT_NEAR(numeric[i], analytic[i], 1e-7) << "entry " << i;
    }
  }
}

TEST_P(JacobianMatchesFiniteDifferences, EndEffectorFramesMatchTheOutputFrames) {
  // End-effector frames come from a shortened walk over the tree (fixed
  // transforms folded together); they must agree with each end effector's
  // parent output frame, from the full walk, times its own transform.
  std::unique_ptr<RobotModelHandle> handle = GetParam().make();
  Kinematics& model = handle->kinematics();
  const std::vector<double> q = samplePositions(handle->getNumDoFs(), 0.7);
  Frames outputs, endEffectors;
  model.framesIn(model.whole(), KemoFrameTypeOutput, q, outputs);
  model.framesIn(model.whole(), KemoFrameTypeEndEffector, q, endEffectors);
  ASSERT_EQ(endEffectors.size(), model.whole().endEffectorCount);
  for (size_t k = 0; k < endEffectors.size(); ++k) {
    const EndEffector& ee = model.endEffectorIn(model.whole(), k);
    // A negative index means that the end effector has no parent output and hangs directly on the
    // base, so the base frame takes the parent's place.
    const Matrix4 parent = ee.parentOutputFrameIndex >= 0 ? outputs[static_cast<size_t>(ee.parentOutputFrameIndex)]
                                                          : model.getBaseFrame();
    EXPECT_TRUE(endEffectors[k].isApprox(parent * ee.outputTransforms[0], 1e-12)) << "end effector " << k;
  }
}

// The numbers are element indices for subtreeAt. The end-effector test does not look at them and
// runs those cases on the whole model. The names become part of the test names, so they must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Models, JacobianMatchesFiniteDifferences,
    ::testing::Values(ModelCase{"planar", planarArm, -1}, ModelCase{"branched", branchedModel, -1},
                      ModelCase{"branchedSubtreeAtFork", branchedModel, 5},
                      ModelCase{"branchedSubtreeOnArm", branchedModel, 8},
                      ModelCase{"catalogue", catalogueArm6, -1}, ModelCase{"catalogueSubtree", catalogueArm6, 4},
                      ModelCase{"chain", [] { return jointChain(8); }, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jacobian, PlanarArmFirstColumnIsMinusYXThenAxis) {
  auto arm = planarArm();
  const std::vector<double> q = {0.4, -0.9};
  Frames ee;
  arm->getFrames(KemoFrameTypeEndEffector, q, ee);
  const auto j = analyticJacobian(*arm, KemoFrameTypeEndEffector, q);
  // Turning the first joint swings the whole arm about the origin, so the tip moves along (-y, x).
  // Here x is about 1.799 and y about -0.090, which makes the linear part of the column about
  // (0.090, 1.799, 0).
  const double x = ee[0](0, 3);
  const double y = ee[0](1, 3);
  EXPECT_DOUBLE_EQ(x, std::cos(0.4) + std::cos(0.4 - 0.9));
  EXPECT_DOUBLE_EQ(y, std::sin(0.4) + std::sin(0.4 - 0.9));
  const std::vector<double> column(j.begin(), j.begin() + 6);
  EXPECT_EQ(column, (std::vector<double>{-y, x, 0, 0, 0, 1}));
}

TEST(Jacobian, FrameOnTheJointAxisHasOnlyAngularPart) {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  // Moves the joint axis to x = 1. Measuring the lever arm from the world origin instead of from
  // the axis would then give a linear part of length 1, where zero is expected.
  b.model().setBaseFrame(translation(1, 0, 0));
  auto handle = b.release();
  Frames out;
  handle->getFrames(KemoFrameTypeOutput, std::vector<double>{0.3}, out);
  EXPECT_TRUE(out[0].isApprox(translation(1, 0, 0) * rotation(2, 0.3), 1e-15));
  const auto j = analyticJacobian(*handle, KemoFrameTypeOutput, {0.3});
  EXPECT_EQ(j, (std::vector<double>{0, 0, 0, 0, 0, 1}));
}

TEST(Jacobian, NegatedAndGearedJointsScaleTheirColumn) {
  for (const bool negated : {false, true}) {
    Builder b;
    b.add(createJoint(KemoJointTypeRotationY, std::nullopt, negated, 2.0));
    b.add(body(1.0, Matrix4::Identity(), {translation(0, 0, 1)}));
    auto handle = b.release();
    const auto j = analyticJacobian(*handle, KemoFrameTypeOutput, {0.0});
    // A gear ratio of 2 turns the joint by half the position value, and negation flips the sign.
    // With the angular velocity s about y and the output one unit up z, the linear velocity is s
    // along x.
    const double s = negated ? -0.5 : 0.5;
    // Frame 1 is the body's output at z = 1: turning about y moves it along x.
    EXPECT_EQ(std::vector<double>(j.begin() + 6, j.end()), (std::vector<double>{s, 0, 0, 0, s, 0}));
  }
}

TEST(Jacobian, RootBodyCentreOfMassHasZeroBlock) {
  Builder b;
  b.add(body(1.0, translation(0.3, 0, 0), {translation(1, 0, 0)}));
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(1.0, translation(0.3, 0, 0), {translation(1, 0, 0)}));
  auto handle = b.release();
  const auto j = analyticJacobian(*handle, KemoFrameTypeCenterOfMass, {0.2});
  // The first body sits ahead of the joint and cannot move with it. With one joint a frame takes
  // six entries, so the second body, which does move, starts at entry 6.
  EXPECT_EQ(std::vector<double>(j.begin(), j.begin() + 6), std::vector<double>(6, 0.0));
  EXPECT_NE(std::vector<double>(j.begin() + 6, j.end()), std::vector<double>(6, 0.0));
}

TEST(Jacobian, SubtreeRootDoFIsColumnZero) {
  auto whole = jointChain(5);
  // Element 4 is the third joint of the chain.
  const auto* root = whole->kinematics().elements()[4].get();
  const std::unique_ptr<RobotModelHandle> subHandle = whole->subtreeAt(4);
  ASSERT_TRUE(subHandle);
  RobotModelHandle& sub = *subHandle;
  // Two of the five joints come before the subtree root, which leaves three. The position list
  // below must have that length.
  ASSERT_EQ(sub.getNumDoFs(), 3u);
  const auto j = analyticJacobian(sub, KemoFrameTypeEndEffector, {0.1, 0.2, 0.3});
  // Column 0 is the subtree root's joint: axis z (joint 2 of the chain).
  Frames outputs;
  whole->getFrames(KemoFrameTypeOutput, std::vector<double>{}, outputs);
  // Turning a joint about its own z leaves the third column of its output frame unchanged, so the
  // axis does not depend on the position given to this joint.
  const Eigen::Vector3d axis = outputs[static_cast<size_t>(root->outputFrameIndices[0])].col(2).head<3>();
  EXPECT_NEAR(j[3], axis[0], 1e-15);
  EXPECT_NEAR(j[4], axis[1], 1e-15);
  EXPECT_NEAR(j[5], axis[2], 1e-15);
}

TEST(Jacobian, UnknownTypeOrWrongLengthWritesNothing) {
  auto arm = planarArm();
  // One frame of 6 rows by 2 joints. The filler 7.0 would reveal any write, including a write of
  // zeros.
  std::vector<double> data(12, 7.0);
  JacobianWrapper<KemoMatrixOrderingColumnMajor> j(data.data(), 2, 1);
  // Two separate refusals: first an unknown frame type with a correct position list, then a known
  // type with one position for two joints.
  arm->getJacobian(static_cast<KemoFrameType>(7), std::vector<double>{0.1, 0.2}, j);
  arm->getJacobian(KemoFrameTypeEndEffector, std::vector<double>{0.1}, j);
  EXPECT_EQ(data, std::vector<double>(12, 7.0));
}

TEST(Jacobian, RowMajorIsTheTransposedLayout) {
  auto model = branchedModel();
  const size_t n = model->getNumDoFs();
  const size_t frames = model->getNumFrames(KemoFrameTypeOutput);
  const auto q = samplePositions(n);
  std::vector<double> rows(frames * 6 * n, 0.0);
  JacobianWrapper<KemoMatrixOrderingRowMajor> j(rows.data(), n, frames);
  model->getJacobian(KemoFrameTypeOutput, q, j);
  const auto cols = analyticJacobian(*model, KemoFrameTypeOutput, q);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t r = 0; r < 6; ++r) {
      for (size_t c = 0; c < n; ++c) {
        // Ordering changes the layout inside a frame's block, while the blocks keep their places.
        // With n = 3, row 1 of joint 2 in frame 0 is entry 3 + 2 = 5 by rows and 12 + 1 = 13 by
        // columns.
        ASSERT_EQ(rows[f * 6 * n + r * n + c], cols[f * 6 * n + c * 6 + r]);
      }
    }
  }
}

}  // namespace
