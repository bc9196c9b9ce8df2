// The C interface of inverse kinematics: argument checks of every add
// function and the status cases of a solve.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kinematics/ik/ik_test_handles.h"
#include "kemo.h"
#include "support/six_dof_arm.h"

namespace {

// Calls the C functions of the solver with good and bad arguments and compares the status codes,
// and for solves also the positions written back. A test takes a new solver handle, adds
// objectives or constraints to it, and solves on a model it built itself, so no solver state
// passes from one test to another. Argument faults show up when something is added; a mismatch
// with the model can only show up in the solve, because the add functions are not given a model.
// The matrices and the two residual callbacks below are shared by the tests and hold no state of
// their own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// In a position or a joint bound, NaN and infinity both mean that this component is left open. In
// a tip axis both are refused.
constexpr double kInf = std::numeric_limits<double>::infinity();

using kemo_test::Ik;
using kemo_test::Model;

// A new handle holds no objectives; the "no objective" row of SolveStatusCases depends on that.
Ik makeIk() { return Ik(kemoIKCreate()); }

// One rotation joint about z, with or without an end effector after it.
Model jointOnly(bool withEndEffector = false) {
  // The elements form a chain in the order they are added, so the end effector has to come after
  // the joint to turn with it.
  Model model(kemoRobotModelCreate());
  kemoRobotModelAdd(model.get(), nullptr, 0, kemoRobotModelElementCreateJoint(KemoJointTypeRotationZ));
  if (withEndEffector) {
    // With an identity transform the end effector has the joint's own orientation, so a target
    // turn of 0.5 about z is met at joint position 0.5.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kemoRobotModelAdd(model.get(), nullptr, 0,
                      kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0.0, identity,
                                                             KemoMatrixOrderingRowMajor));
  }
  return model;
}

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The columns are orthonormal but the determinant is -1, so a check of orthogonality alone would
// let this matrix through.
const double kReflection[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
// The determinant is 1.00002, which has to fall outside the tolerance of the rotation check.
const double kAlmostRotation[9] = {1 + 2e-5, 0, 0, 0, 1, 0, 0, 0, 1};
// Comparisons with NaN are false, so a check of the form "error greater than tolerance" would
// accept this matrix.
const double kNotFinite[9] = {1, 0, 0, 0, 1, 0, 0, 0, kNaN};
// Read by rows this takes x to y, and its determinant is 0 * 0 - (-1) * 1 = 1, so it is a proper
// rotation with entries off the diagonal.
const double kQuarterTurnZ[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};

// userData must point to a vector that outlives the solve. Each call overwrites it, so afterwards
// it holds the positions of the last evaluation. Only one residual is written, which is zero at
// x[0] = 0.25.
void recordPositions(void* userData, size_t n, const double* x, double* residuals) {
  auto* seen = static_cast<std::vector<double>*>(userData);
  seen->assign(x, x + n);
  residuals[0] = x[0] - 0.25;
}

// Ignores userData, so it can be registered with a null pointer. Its NaN makes a solve end in
// KemoStatusFailure.
void answerNaN(void*, size_t, const double*, double* residuals) { residuals[0] = kNaN; }

// Each row runs twice: on a new handle, where the expected status applies, and on a null handle,
// which must be refused even when the other arguments are good.
TEST(IkApi, AddFunctionsCheckTheirArguments) {
  struct Case {
    std::string name;
    // A std::function rather than a plain function pointer, because the joint-limit rows capture
    // the bound arrays below by reference.
    std::function<KemoStatusCode(KemoIKPtr)> add;
    KemoStatusCode expected;
  };
  // Joint 0 is bounded on both sides and joint 1 on neither; one limited joint is enough for the
  // constraint to be accepted.
  const double lower[2] = {-1.0, -kInf};
  const double upper[2] = {1.0, kInf};
  const double bothFree[2] = {-kInf, kNaN};
  const double bothFreeUpper[2] = {kInf, kInf};
  // The default ramp follows from this pair: bounds of 0 and 0.04 are accepted as exactly two
  // ramps of 0.02, while 0.0399999 is just too close.
  const double tight[1] = {0.04};
  const double tooTight[1] = {0.0399999};
  const double zero[1] = {0.0};
  // The residual count 1 << 31 is 2147483648, one more than the largest 32-bit int; the shift is
  // done in size_t because it would not fit an int. The last row shows that a ramp of 0 still
  // needs the bounds to differ, although equal bounds are then "two ramps" apart.
  const Case cases[] = {
      {"position, one finite component",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorPosition(ik, 1, 0, kNaN, 0.3, kInf); },
       KemoStatusSuccess},
      {"position, no finite component",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorPosition(ik, 1, 0, kNaN, -kInf, kNaN); },
       KemoStatusInvalidArgument},
      {"SO3 identity",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorSO3(ik, 1, 0, kIdentity, KemoMatrixOrderingRowMajor); },
       KemoStatusSuccess},
      {"SO3 null matrix",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorSO3(ik, 1, 0, nullptr, KemoMatrixOrderingRowMajor); },
       KemoStatusInvalidArgument},
      {"SO3 reflection",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorSO3(ik, 1, 0, kReflection, KemoMatrixOrderingRowMajor); },
       KemoStatusInvalidArgument},
      {"SO3 determinant off by 2e-5",
       [](KemoIKPtr ik) {
         // The matrix is diagonal, so it reads the same in either ordering and the refusal comes
         // from its values alone.
         return kemoIKAddObjectiveEndEffectorSO3(ik, 1, 0, kAlmostRotation, KemoMatrixOrderingColumnMajor);
       },
       KemoStatusInvalidArgument},
      {"SO3 NaN entry",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorSO3(ik, 1, 0, kNotFinite, KemoMatrixOrderingRowMajor); },
       KemoStatusInvalidArgument},
      {"tip axis of length 2", [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorTipAxis(ik, 1, 0, 0, 0, 2); },
       KemoStatusSuccess},
      {"tip axis with NaN", [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorTipAxis(ik, 1, 0, 0, kNaN, 1); },
       KemoStatusInvalidArgument},
      {"tip axis with infinity",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveEndEffectorTipAxis(ik, 1, 0, kInf, 0, 1); },
       KemoStatusInvalidArgument},
      {"frame position",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveFramePosition(ik, 1, KemoFrameTypeOutput, 3, 0, kNaN, 0); },
       KemoStatusSuccess},
      {"frame position, nothing finite",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveFramePosition(ik, 1, KemoFrameTypeOutput, 3, kNaN, kNaN, kNaN); },
       KemoStatusInvalidArgument},
      {"frame SO3",
       [](KemoIKPtr ik) {
         return kemoIKAddObjectiveFrameSO3(ik, 1, KemoFrameTypeInput, 0, kQuarterTurnZ, KemoMatrixOrderingRowMajor);
       },
       KemoStatusSuccess},
      {"frame SO3 null matrix",
       [](KemoIKPtr ik) {
         return kemoIKAddObjectiveFrameSO3(ik, 1, KemoFrameTypeInput, 0, nullptr, KemoMatrixOrderingRowMajor);
       },
       KemoStatusInvalidArgument},
      {"frame SO3 reflection",
       [](KemoIKPtr ik) {
         return kemoIKAddObjectiveFrameSO3(ik, 1, KemoFrameTypeInput, 0, kReflection, KemoMatrixOrderingRowMajor);
       },
       KemoStatusInvalidArgument},
      {"frame tip axis",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveFrameTipAxis(ik, 1, KemoFrameTypeOutput, 0, 1, 0, 0); },
       KemoStatusSuccess},
      {"frame tip axis with NaN",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveFrameTipAxis(ik, 1, KemoFrameTypeOutput, 0, 1, kNaN, 0); },
       KemoStatusInvalidArgument},
      {"custom", [](KemoIKPtr ik) { return kemoIKAddObjectiveCustom(ik, 1, 1, answerNaN, nullptr); },
       KemoStatusSuccess},
      {"custom without function", [](KemoIKPtr ik) { return kemoIKAddObjectiveCustom(ik, 1, 1, nullptr, nullptr); },
       KemoStatusInvalidArgument},
      {"custom with more residuals than an int holds",
       [](KemoIKPtr ik) { return kemoIKAddObjectiveCustom(ik, 1, size_t{1} << 31, answerNaN, nullptr); },
       KemoStatusInvalidArgument},
      {"joint limits", [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 2, lower, upper); },
       KemoStatusSuccess},
      {"joint limits, null lower",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 2, nullptr, upper); },
       KemoStatusInvalidArgument},
      {"joint limits, null upper",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 2, lower, nullptr); },
       KemoStatusInvalidArgument},
      {"joint limits, no joint limited",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 2, bothFree, bothFreeUpper); },
       KemoStatusInvalidArgument},
      {"joint limits exactly two ramps apart",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 1, zero, tight); }, KemoStatusSuccess},
      {"joint limits closer than two ramps",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintJointAngles(ik, 1, 1, zero, tooTight); },
       KemoStatusInvalidArgument},
      {"joint limits reversed",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintRampedJointAngles(ik, 1, 1, tight, zero, 0.0); },
       KemoStatusInvalidArgument},
      {"joint limits equal with ramp 0",
       [&](KemoIKPtr ik) { return kemoIKAddConstraintRampedJointAngles(ik, 1, 1, zero, zero, 0.0); },
       KemoStatusInvalidArgument},
  };
  for (const Case& c : cases) {
    // A new handle for each row keeps an objective accepted in one row from influencing the next.
    Ik ik = makeIk();
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(c.add(ik.get()), c.expected) << c.name;
    EXPECT_EQ(c.add(nullptr), KemoStatusInvalidArgument) << c.name << " (null object)";
  }
}

// The third row mismatches matrix and ordering on purpose. If the ordering argument were ignored,
// it would solve to the same angle as the first row instead of the opposite one.
TEST(IkApi, RotationMatrixOrdering) {
  // A turn of 0.5 about z, by rows and by columns; read with the wrong
  // ordering the same nine values are a turn of -0.5.
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  const double byRows[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  const double byColumns[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  struct Case {
    const double* matrix;
    KemoMatrixOrdering ordering;
    double expected;
  };
  const Case cases[] = {
      {byRows, KemoMatrixOrderingRowMajor, 0.5},
      {byColumns, KemoMatrixOrderingColumnMajor, 0.5},
      {byRows, KemoMatrixOrderingColumnMajor, -0.5},
  };
  Model model = jointOnly(true);
  for (const Case& k : cases) {
    // Output frame 0 is the joint's own output and has the same orientation as the end effector,
    // so both forms must reach the same angle.
    for (bool frameForm : {false, true}) {
      Ik ik = makeIk();
      ASSERT_EQ(frameForm ? kemoIKAddObjectiveFrameSO3(ik.get(), 1, KemoFrameTypeOutput, 0, k.matrix, k.ordering)
                          : kemoIKAddObjectiveEndEffectorSO3(ik.get(), 1, 0, k.matrix, k.ordering),
                KemoStatusSuccess);
      // A single double is enough for start and result because the model has one DoF.
      const double start = 0.0;
      double solved = 0.0;
      ASSERT_EQ(kemoIKSolve(ik.get(), model.get(), &start, &solved), KemoStatusSuccess);
      EXPECT_NEAR(solved, k.expected, 1e-5) << (frameForm ? "frame" : "end effector");
    }
  }
}

TEST(IkApi, RefusedAddKeepsTheObjectiveUnderItsKey) {
  // A turn of 0.5 about z is the target; refused additions under the same
  // key (a reflection, a tip axis with NaN) must leave it in place. A tip
  // axis would leave the single z joint free, and no objective would refuse
  // the solve.
  const double c = std::cos(0.5);
  const double s = std::sin(0.5);
  const double turn[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  Model model = jointOnly(true);
  Ik ik = makeIk();
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorSO3(ik.get(), 1, 0, turn, KemoMatrixOrderingRowMajor), KemoStatusSuccess);
  EXPECT_EQ(kemoIKAddObjectiveEndEffectorSO3(ik.get(), 1, 0, kReflection, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  // A tip axis and an SO3 target for the end effector share one key, so an accepted tip axis would
  // have replaced the turn.
  EXPECT_EQ(kemoIKAddObjectiveEndEffectorTipAxis(ik.get(), 1, 0, 0, kNaN, 1), KemoStatusInvalidArgument);
  const double start = 0.0;
  double solved = 0.0;
  ASSERT_EQ(kemoIKSolve(ik.get(), model.get(), &start, &solved), KemoStatusSuccess);
  EXPECT_NEAR(solved, 0.5, 1e-5);
}

// There is nothing to compare; the test passes when both calls return.
TEST(IkApi, NullObjectCallsAreHarmless) {
  kemoIKRelease(nullptr);
  kemoIKClearAll(nullptr);
}

TEST(IkApi, SolveStatusCases) {
  Model arm(kemo_test::createSixDofArm());
  Model noEndEffector = jointOnly();
  // This model has zero DoFs but does have an end effector. A position objective therefore fits
  // it, and the solve ends in KemoStatusFailure rather than KemoStatusInvalidArgument.
  Model noJoints(kemoRobotModelCreate());
  kemoRobotModelAdd(noJoints.get(), nullptr, 0,
                    kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0.0, nullptr,
                                                           KemoMatrixOrderingRowMajor));
  ASSERT_NE(arm, nullptr);
  // Valid output indices run from 0 to outputs - 1; the table uses both the last valid index and
  // the first invalid one.
  const size_t outputs = kemoRobotModelGetNumberOfFrames(arm.get(), KemoFrameTypeOutput);
  struct Case {
    std::string name;
    // The status of the add calls is dropped. Only the outcome of the solve is checked, so an add
    // that was refused would show up as an empty solver.
    std::function<void(KemoIKPtr)> setUp;
    // A borrowed pointer; the Model objects above own the models and must outlive the table.
    KemoRobotModelPtr model;
    KemoStatusCode expected;
  };
  const double lower[6] = {-1, -1, -1, -1, -1, -1};
  const double upper[6] = {1, 1, 1, 1, 1, 1};
  // The index 1 << 32 would become 0, a valid frame, if it were cut to 32 bits. The row with five
  // joint limits hands over the first five entries of six-element arrays, and only the count is
  // wrong for the arm.
  const Case cases[] = {
      {"no objective", [](KemoIKPtr) {}, arm.get(), KemoStatusInvalidArgument},
      {"cleared",
       [](KemoIKPtr ik) {
         kemoIKAddObjectiveEndEffectorPosition(ik, 1, 0, 0.2, 0.1, 0.3);
         kemoIKClearAll(ik);
       },
       arm.get(), KemoStatusInvalidArgument},
      {"end-effector objective on a model without end effector",
       [](KemoIKPtr ik) { kemoIKAddObjectiveEndEffectorPosition(ik, 1, 0, 0.2, 0.1, 0.3); }, noEndEffector.get(),
       KemoStatusInvalidArgument},
      {"end-effector tip axis on a model without end effector",
       [](KemoIKPtr ik) { kemoIKAddObjectiveEndEffectorTipAxis(ik, 1, 0, 0, 0, 1); }, noEndEffector.get(),
       KemoStatusInvalidArgument},
      {"frame index equal to the frame count",
       [&](KemoIKPtr ik) { kemoIKAddObjectiveFramePosition(ik, 1, KemoFrameTypeOutput, outputs, 0.1, 0, 0); },
       arm.get(), KemoStatusInvalidArgument},
      {"frame index beyond 32 bits",
       [&](KemoIKPtr ik) { kemoIKAddObjectiveFramePosition(ik, 1, KemoFrameTypeOutput, (size_t{1} << 32), 0.1, 0, 0); },
       arm.get(), KemoStatusInvalidArgument},
      {"frame type without frames",
       [&](KemoIKPtr ik) { kemoIKAddObjectiveFrameTipAxis(ik, 1, static_cast<KemoFrameType>(6), 0, 0, 0, 1); },
       arm.get(), KemoStatusInvalidArgument},
      {"joint limits for another DoF count",
       [&](KemoIKPtr ik) { kemoIKAddConstraintJointAngles(ik, 1, 5, lower, upper); }, arm.get(),
       KemoStatusInvalidArgument},
      {"a residual function answering NaN",
       [](KemoIKPtr ik) { kemoIKAddObjectiveCustom(ik, 1, 1, answerNaN, nullptr); }, arm.get(), KemoStatusFailure},
      {"a start beyond a joint limit with no ramp",
       [&](KemoIKPtr ik) { kemoIKAddConstraintRampedJointAngles(ik, 1, 6, lower, upper, 0.0); }, arm.get(),
       KemoStatusFailure},
      {"a model without joints cannot move to a target",
       [](KemoIKPtr ik) { kemoIKAddObjectiveEndEffectorPosition(ik, 1, 0, 0.2, 0.1, 0.3); }, noJoints.get(),
       KemoStatusFailure},
      {"a reachable last frame",
       [&](KemoIKPtr ik) { kemoIKAddObjectiveFramePosition(ik, 1, KemoFrameTypeOutput, outputs - 1, 0.1, 0.2, 0.3); },
       arm.get(), KemoStatusSuccess},
  };
  // Joint 0 starts at 1.5, beyond the upper limit of 1. With ramp 0 the penalty there is not
  // finite, so the solve fails at its start. Models with fewer DoFs use only the leading values.
  const std::array<double, 6> start = {1.5, 0.2, 0.3, -0.2, 0.1, 0.4};
  for (const Case& c : cases) {
    Ik ik = makeIk();
    c.setUp(ik.get());
    const size_t dofs = kemoRobotModelGetNumberOfDoFs(c.model);
    // One value more than the model has DoFs, which must stay untouched.
    std::vector<double> result(dofs + 1, 99.0);
    EXPECT_EQ(kemoIKSolve(ik.get(), c.model, start.data(), result.data()), c.expected) << c.name;
    EXPECT_EQ(result[dofs], 99.0) << c.name;
    // Applies to refused and failed solves alike. For the model without joints both ranges are
    // empty and the comparison holds trivially.
    if (c.expected != KemoStatusSuccess) {
      EXPECT_EQ(std::vector<double>(result.begin(), result.begin() + dofs),
                std::vector<double>(start.begin(), start.begin() + dofs))
          << c.name << ": the caller gets the start back";
    }
  }
}

// The order of the calls matters: the array must keep its 7.0 through the first three, because
// only the last one writes to it.
TEST(IkApi, SolveNullArguments) {
  Model arm(kemo_test::createSixDofArm());
  ASSERT_NE(arm, nullptr);
  Ik ik = makeIk();
  kemoIKAddObjectiveEndEffectorPosition(ik.get(), 1, 0, 0.2, 0.1, 0.3);
  const std::array<double, 6> start = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  std::array<double, 6> result;
  result.fill(7.0);
  EXPECT_EQ(kemoIKSolve(ik.get(), arm.get(), nullptr, result.data()), KemoStatusInvalidArgument);
  EXPECT_EQ(result[0], 7.0) << "nothing written without a start";
  EXPECT_EQ(kemoIKSolve(ik.get(), arm.get(), start.data(), nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoIKSolve(ik.get(), nullptr, start.data(), result.data()), KemoStatusInvalidArgument);
  EXPECT_EQ(result[0], 7.0) << "nothing written without a model (its DoF count is unknown)";
  // Without a solver the model still gives the DoF count, so the start can be copied to the
  // result, which the next line checks.
  EXPECT_EQ(kemoIKSolve(nullptr, arm.get(), start.data(), result.data()), KemoStatusInvalidArgument);
  EXPECT_EQ(result, start);
}

// Start and result share storage, so the solve has to keep the start values until it knows whether
// it must hand them back.
TEST(IkApi, OneArrayForStartAndResult) {
  Model arm(kemo_test::createSixDofArm());
  ASSERT_NE(arm, nullptr);
  const std::array<double, 6> start = {0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
  Ik failing = makeIk();
  kemoIKAddObjectiveCustom(failing.get(), 1, 1, answerNaN, nullptr);
  std::array<double, 6> positions = start;
  EXPECT_EQ(kemoIKSolve(failing.get(), arm.get(), positions.data(), positions.data()), KemoStatusFailure);
  EXPECT_EQ(positions, start);

  // The target comes from known joint positions through forward kinematics, so it is certain to be
  // reachable.
  const Eigen::Vector3d target = kemo_test::armEndEffector(arm.get(), {0.3, 0.1, 0.2, 0.5, -0.4, 0.6}).translation();
  Ik ik = makeIk();
  // Residuals scale with the weight and the gradient with its square, so weight 10 makes the
  // gradient stop about 100 times stricter on the position error than weight 1.
  kemoIKAddObjectiveEndEffectorPosition(ik.get(), 10, 0, target.x(), target.y(), target.z());
  ASSERT_EQ(kemoIKSolve(ik.get(), arm.get(), positions.data(), positions.data()), KemoStatusSuccess);
  kemo_test::ArmPositions solved;
  std::copy(positions.begin(), positions.end(), solved.begin());
  EXPECT_LT((kemo_test::armEndEffector(arm.get(), solved).translation() - target).norm(), 1e-6);
}

TEST(IkApi, CustomObjectiveAloneIsSolved) {
  Model arm(kemo_test::createSixDofArm());
  ASSERT_NE(arm, nullptr);
  Ik ik = makeIk();
  std::vector<double> seen;
  // The solver keeps the address of seen, so the vector must stay alive until the solve is over.
  ASSERT_EQ(kemoIKAddObjectiveCustom(ik.get(), 1, 1, recordPositions, &seen), KemoStatusSuccess);
  const std::array<double, 6> start = {0, 0, 0, 0, 0, 0};
  std::array<double, 6> result;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm.get(), start.data(), result.data()), KemoStatusSuccess);
  EXPECT_EQ(seen.size(), 6u) << "the function sees every position";
  // The solver stops once every gradient component is at most 1e-6; here
  // the gradient is the residual itself.
  EXPECT_NEAR(result[0], 0.25, 1e-6);
}

// If the first objective stayed beside the second, its target at (5, 5, 5) would pull the tip away
// and the final distance check would fail.
TEST(IkApi, EndEffectorIndexIsNotRead) {
  Model arm(kemo_test::createSixDofArm());
  ASSERT_NE(arm, nullptr);
  // Index 7 names no end effector, yet the objective serves the last one,
  // and a second call with index 0 replaces it.
  Ik ik = makeIk();
  const Eigen::Vector3d target = kemo_test::armEndEffector(arm.get(), {0.2, 0.3, 0.1, 0.2, 0.3, 0.1}).translation();
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), 1, 7, 5.0, 5.0, 5.0), KemoStatusSuccess);
  ASSERT_EQ(kemoIKAddObjectiveEndEffectorPosition(ik.get(), 10, 0, target.x(), target.y(), target.z()),
            KemoStatusSuccess);
  const std::array<double, 6> start = {0, 0, 0, 0, 0, 0};
  kemo_test::ArmPositions result;
  ASSERT_EQ(kemoIKSolve(ik.get(), arm.get(), start.data(), result.data()), KemoStatusSuccess);
  EXPECT_LT((kemo_test::armEndEffector(arm.get(), result).translation() - target).norm(), 1e-6);
}

}  // namespace
