// Residuals of every objective kind on a small planar arm, the joint-limit
// penalty, key order, replacement and the residual layout of a solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "kinematics/ik/ik_test_handles.h"
#include "kemo.h"
#include "support/six_dof_arm.h"
#include "kinematics/ik/ik_custom_objective.h"
#include "kinematics/ik/ik_initial_condition_objective.h"
#include "kinematics/ik/ik_joint_limit_constraint.h"
#include "kinematics/ik/ik_orientation_objective.h"
#include "kinematics/ik/ik_position_objective.h"
#include "kinematics/ik/ik_solve_context.h"
#include "kinematics/ik/inverse_kinematics.h"
#include "kinematics/robot_model_handle.h"

// The joints a joint-limit constraint kept (those with a usable bound).
struct kemo::kinematics::ik::JointLimitConstraint::TestHook {
  // As a nested type, the hook may read limited_ whatever its access level. The reference it
  // returns is valid only as long as the constraint lives.
  static const std::vector<int>& limitedJoints(const JointLimitConstraint& constraint) { return constraint.limited_; }
};

namespace kemo_test {

using namespace kemo::kinematics;
using namespace kemo::kinematics::ik;
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

using kemo_test::Model;

// The pointer from fromHandle is dereferenced without a check, so the model must not be null. The
// reference is borrowed and must not outlive the Model that owns it.
const RobotModelHandle& handleOf(KemoRobotModelPtr model) { return *fromHandle(model); }

// Two rotation joints about z, each followed by a unit link along x, and an
// end effector at the tip. At (q0, q1) the tip sits at
// (cos q0 + cos(q0 + q1), sin q0 + sin(q0 + q1), 0), turned by q0 + q1.
// Output frames: 0 joint 0, 1 first link, 2 joint 1, 3 second link, 4 tip.
Model planarArm(bool withEndEffector = true) {
  // The order of the add calls fixes the frame numbers listed above, which the tests use as
  // literal indices; an element inserted between them would shift these.
  Model model(kemoRobotModelCreate());
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // By rows, the 1 in the fourth place is the x translation, so the link's output lies one unit
  // from its input.
  const double unitX[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double inertia[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    kemoRobotModelAdd(model.get(), nullptr, 0, kemoRobotModelElementCreateJoint(KemoJointTypeRotationZ));
    // The identity passed first puts the centre of mass at the link's input, not half way along
    // it. ResidualLayout depends on this when it expects the second body's centre of mass at x =
    // 1.
    kemoRobotModelAdd(
        model.get(), nullptr, 0,
        kemoRobotModelElementCreateRigidBody(identity, inertia, 1.0, 1, unitX, KemoMatrixOrderingRowMajor));
  }
  // Without this element there are only output frames 0 to 3 and no end-effector frame, which the
  // compatibility table uses.
  if (withEndEffector) {
    kemoRobotModelAdd(model.get(), nullptr, 0,
                      kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0.0, identity,
                                                             KemoMatrixOrderingRowMajor));
  }
  return model;
}

// Turns about one axis add up, rotZ(a) * rotZ(b) = rotZ(a + b), so expected orientations can be
// worked out from sums of joint angles.
Eigen::Matrix3d rotZ(double angle) { return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }

// The weighted residuals of `objective` alone at `x`.
std::vector<double> residualsOf(ObjectivePtr objective, KemoRobotModelPtr model, const std::vector<double>& x) {
  // Takes over the objective and goes through InverseKinematics, which applies the weight. The
  // same x serves as start and as current position.
  InverseKinematics ik;
  ik.addObjective(std::move(objective));
  std::vector<double> out;
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns a vector.
  EXPECT_EQ(ik.residuals(handleOf(model), x, x, out), KemoStatusSuccess);
  return out;
}

// The unweighted residuals of `objective` evaluated on its own at `x`.
std::vector<double> evaluateAlone(Objective& objective, KemoRobotModelPtr model, const std::vector<double>& x) {
  // Borrows the objective, so a caller can evaluate it at several positions. The state has to be
  // reset to x before the objective reads it.
  IkEvaluationState state(handleOf(model));
  state.reset(x.data(), static_cast<int>(x.size()));
  std::vector<double> out(static_cast<size_t>(objective.getNumResiduals()));
  objective.evaluate(state, out.data(), 0);
  return out;
}

void expectResiduals(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& name) {
  // The sizes must agree before the loop, which indexes actual by the length of expected. A
  // failure here leaves only this helper, and the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The comparison does not tell -0.0 from 0.0, so expected zeros can be written without regard
    // to sign.
    EXPECT_NEAR(actual[i], expected[i], 1e-12) << name << ", residual " << i;
  }
}

// One objective alone at positions x and the weighted residuals it writes.
struct ResidualCase {
  std::string name;
  ObjectivePtr objective;
  std::vector<double> x;
  std::vector<double> expected;
};

template <size_t N>
void checkResidualCases(ResidualCase (&cases)[N], KemoRobotModelPtr model) {
  // The loop variable is not const because the objective is moved out of its row; a table can
  // therefore be checked only once.
  for (ResidualCase& c : cases) {
    // A null objective means that create refused the arguments, and passing it on would only hide
    // the cause.
    ASSERT_NE(c.objective, nullptr) << c.name;
    expectResiduals(residualsOf(std::move(c.objective), model, c.x), c.expected, c.name);
  }
}

// At (0, 0) the tip is at (2, 0, 0), so a target of (1, 1, 1) leaves (1, -1, -1). At (pi/2, 0) it
// is at (0, 2, 0), and with only y finite one residual remains, 2 - 0.3 = 1.7. The first link's
// output depends on q0 alone: cos(pi/3) = 0.5 meets the x target whatever q1 is.
TEST(IkObjectiveResiduals, PositionKinds) {
  Model arm = planarArm();
  ResidualCase cases[] = {
      {"tip, all axes", GoalPosition3DObjective::create(1.0, 1.0, 1.0, 1.0), {0, 0}, {1.0, -1.0, -1.0}},
      {"tip, only y (x NaN, z infinite)",
       GoalPosition3DObjective::create(1.0, kNaN, 0.3, kInf),
       {kPi / 2, 0},
       {2.0 - 0.3}},
      {"tip, weight 3 multiplies", GoalPosition3DObjective::create(3.0, 1.0, 1.0, 1.0), {0, 0}, {3.0, -3.0, -3.0}},
      {"first link's output, x and z",
       FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeOutput, 1, 0.5, kNaN, 0.25),
       {kPi / 3, 1.0},
       {0.5 - 0.5, -0.25}},
      {"second joint's input",
       FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeInput, 2, 0.0, 0.0, 0.0),
       {kPi / 2, 0.3},
       {0.0, 1.0, 0.0}},
  };
  checkResidualCases(cases, arm.get());
}

// A tip-axis residual is the frame's z axis minus the given vector. Both joints turn about z, so
// that axis stays (0, 0, 1) at any position: a target of (1, 0, 0) gives (-1, 0, 1), and (0, 0, 2)
// gives 1 - 2 = -1 in z because the vector is not normalised.
TEST(IkObjectiveResiduals, OrientationKinds) {
  Model arm = planarArm();
  // The angle 0.4 serves two rows: the tip is turned by 0.2 + 0.5 = 0.7 against a target of 0.3,
  // and the first link by q0 = 0.4 against a target of 0.
  const double c = std::cos(0.4);
  const double s = std::sin(0.4);
  ResidualCase cases[] = {
      {"tip SO3 met", EndEffectorSO3Objective::create(1.0, rotZ(0.7)), {0.2, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // S * R = Rz(-0.3) * Rz(0.7) = Rz(0.4), by rows, minus the identity.
      {"tip SO3 off by 0.4",
       EndEffectorSO3Objective::create(1.0, rotZ(0.3)),
       {0.2, 0.5},
       {c - 1, -s, 0, s, c - 1, 0, 0, 0, 0}},
      {"first link SO3",
       FrameSO3Objective::create(2.0, KemoFrameTypeOutput, 1, rotZ(0.0)),
       {0.4, 1.0},
       {2 * (c - 1), -2 * s, 0, 2 * s, 2 * (c - 1), 0, 0, 0, 0}},
      {"tip axis met", EndEffectorTipAxisObjective::create(1.0, 0, 0, 1), {0.3, 0.2}, {0, 0, 0}},
      {"tip axis along x", EndEffectorTipAxisObjective::create(1.0, 1, 0, 0), {0.3, 0.2}, {-1, 0, 1}},
      {"tip axis of length 2 is kept as given",
       EndEffectorTipAxisObjective::create(1.0, 0, 0, 2),
       {0.3, 0.2},
       {0, 0, -1}},
      {"frame tip axis",
       FrameTipAxisObjective::create(1.0, KemoFrameTypeCenterOfMass, 0, 0, 1, 0),
       {0.3, 0.2},
       {0, -1, 1}},
  };
  checkResidualCases(cases, arm.get());
}

TEST(IkObjectiveResiduals, JointLimitsAndCustom) {
  Model arm = planarArm();
  // Joint 0 between -1 and 1, joint 1 only above 0.5; ramp 0.1.
  ObjectivePtr limits = JointLimitConstraint::create(1.0, {-1.0, 0.5}, {1.0, kInf}, 2, 0.1);
  ASSERT_NE(limits, nullptr);
  // Joint 0 sits on its limit, one ramp outside its band: 5 * 1 = 5. Joint 1 is at 0.4 while its
  // band starts at 0.5 + 0.1 = 0.6, which is two ramps: 5 * 4 = 20.
  expectResiduals(residualsOf(std::move(limits), arm.get(), {-1.0, 0.4}), {5.0, 20.0}, "limits");

  // A lambda without captures, so it can be passed as a C function pointer; the extra value has to
  // come through userData. It never writes residuals[1], and the expected 0 there shows that the
  // zeroed buffer is kept.
  auto callback = [](void* userData, size_t n, const double* x, double* residuals) {
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(residuals[1], 0.0) << "the buffer arrives zeroed";
    residuals[0] = x[0] + x[1] + *static_cast<double*>(userData);
  };
  double offset = 10.0;
  // The callback gives 0.5 + 0.25 + 10 = 10.75, and the weight 2 is applied afterwards.
  expectResiduals(residualsOf(std::make_unique<CustomObjective>(2.0, 2, callback, &offset), arm.get(), {0.5, 0.25}),
                  {2 * 10.75, 0.0}, "custom");
  int calls = 0;
  auto count = [](void* userData, size_t, const double*, double*) { ++*static_cast<int*>(userData); };
  expectResiduals(residualsOf(std::make_unique<CustomObjective>(1.0, 0, count, &calls), arm.get(), {0.5, 0.25}), {},
                  "custom without residuals");
  // An objective with zero residuals is still called, and exactly once for one evaluation.
  EXPECT_EQ(calls, 1) << "called all the same";
}

// The band reaches from lower + ramp to upper - ramp. Outside it the expected values follow 5 * (d
// / ramp) squared, where d is the distance to the band edge. For x = 1.2 the edge is 0.9, so d =
// 0.3 and the penalty is 5 * 9 = 45. A bound that is not finite adds nothing on its side.
TEST(IkJointLimitPenalty, Table) {
  struct Case {
    double x, lower, upper, ramp, expected;
  };
  const Case cases[] = {
      {0.0, -1.0, 1.0, 0.1, 0.0},                                   // inside the band
      {-0.9, -1.0, 1.0, 0.1, 0.0},                                  // on the lower band edge
      {-1.0, -1.0, 1.0, 0.1, 5.0},                                  // at the lower limit
      {-1.1, -1.0, 1.0, 0.1, 20.0},                                 // a ramp beyond it
      {-0.95, -1.0, 1.0, 0.1, 1.25},                                // half way up the ramp
      {0.9, -1.0, 1.0, 0.1, 0.0},                                   // on the upper band edge
      {1.0, -1.0, 1.0, 0.1, 5.0},                                   // at the upper limit
      {1.2, -1.0, 1.0, 0.1, 45.0},   {-1.0, -1.0, kInf, 0.1, 5.0},  // lower bound only
      {5.0, -1.0, kInf, 0.1, 0.0},   {-0.9, -1.0, kNaN, 0.1, 0.0}, {1.0, -kInf, 1.0, 0.1, 5.0},  // upper bound only
      {-5.0, -kInf, 1.0, 0.1, 0.0},  {7.0, -kInf, kInf, 0.1, 0.0},                               // no bound
      {1.0, -1.0, 1.0, 0.0, 0.0},  // no ramp: 0 up to the limit...
      {1.0, -kInf, 1.0, 0.0, 0.0},   {-1.0, -1.0, kInf, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(jointLimitPenalty(c.x, c.lower, c.upper, c.ramp), c.expected, 1e-12)
        << "x " << c.x << " in [" << c.lower << ", " << c.upper << "] ramp " << c.ramp;
  }
  // ...and no finite cost beyond it.
  EXPECT_FALSE(std::isfinite(jointLimitPenalty(1.01, -1.0, 1.0, 0.0)));
}

// In the mixed row joint 3 has neither bound and is dropped, while joints 1 and 2 stay with one
// bound each. The kept entries are joint indices, and each kept joint gives one residual.
TEST(IkJointLimitConstraint, Construction) {
  struct Case {
    std::string name;
    std::vector<double> lower, upper;
    size_t count;
    double ramp;
    std::vector<int> limited;  // empty: no constraint
  };
  const Case cases[] = {
      {"mixed", {-1, -kInf, 0, kNaN}, {1, 2, kInf, kInf}, 4, 0.02, {0, 1, 2}},
      {"no finite bound", {-kInf, kNaN}, {kInf, kInf}, 2, 0.02, {}},
      {"exactly two ramps apart", {0.0}, {0.04}, 1, 0.02, {0}},
      {"closer than two ramps", {0.0}, {0.0399999}, 1, 0.02, {}},
      {"one bad joint rejects all", {-1, 0.0}, {1, -1.0}, 2, 0.02, {}},
      {"count differs from the lists", {-1, -1}, {1, 1}, 3, 0.02, {}},
      {"equal bounds, no ramp", {0.5}, {0.5}, 1, 0.0, {}},
  };
  for (const Case& c : cases) {
    ObjectivePtr made = JointLimitConstraint::create(1.0, c.lower, c.upper, c.count, c.ramp);
    // An empty list stands for a refused constraint, so such a row ends here and must not reach
    // the dereference below.
    if (c.limited.empty()) {
      EXPECT_EQ(made, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.name;
    const auto& constraint = static_cast<const JointLimitConstraint&>(*made);
    EXPECT_EQ(JointLimitConstraint::TestHook::limitedJoints(constraint), c.limited) << c.name;
    EXPECT_EQ(constraint.getNumResiduals(), static_cast<int>(c.limited.size())) << c.name;
  }
}

// Each residual is (d / pi) to the power 100 with the sign of the turn d from the start. Half a
// turn gives 1 or -1, a quarter turn about 8e-31 and a full turn about 1.3e30, so the term is
// almost flat near the start and very steep beyond half a turn.
TEST(IkInitialConditionDistance, ResidualsAndConstruction) {
  Model arm = planarArm();
  const std::vector<double> start = {0.5, -0.5};
  struct Case {
    std::vector<double> x;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{0.5 + kPi, -0.5 - kPi}, {1.0, -1.0}},
      {{0.5 + kPi / 2, -0.5}, {std::pow(0.5, 100), -0.0}},
      {{0.5 + 2 * kPi, -0.5}, {std::pow(2.0, 100), -0.0}},
  };
  // One flag per joint tells whether it takes part; here both do, so there are two residuals.
  ObjectivePtr term = InitialConditionDistanceObjective::create(1.0, start, {true, true});
  ASSERT_NE(term, nullptr);
  for (const Case& c : cases) {
    const std::vector<double> out = evaluateAlone(*term, arm.get(), c.x);
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // The tolerance is relative because the expected values span some sixty powers of ten. Where
      // the expected value is zero the tolerance is zero too, and the result must be exactly zero.
      EXPECT_NEAR(out[i], c.expected[i], 1e-12 * std::abs(c.expected[i]));
    }
  }
  // EXPECT_NEAR treats both zeros alike, so the negative sign needs the explicit signbit test.
  const std::vector<double> out = evaluateAlone(*term, arm.get(), start);
  EXPECT_TRUE(out[0] == 0.0 && std::signbit(out[0])) << "a joint that has not moved gives -0";

  // Three refusals: a start that is not finite, a flag list whose length differs from the start,
  // and flags that select no joint.
  EXPECT_EQ(InitialConditionDistanceObjective::create(1.0, {0.0, kNaN}, {true, true}), nullptr);
  EXPECT_EQ(InitialConditionDistanceObjective::create(1.0, {0.0, 0.0}, {true}), nullptr);
  EXPECT_EQ(InitialConditionDistanceObjective::create(1.0, {0.0, 0.0}, {false, false}), nullptr);
  ObjectivePtr one = InitialConditionDistanceObjective::create(1.0, {0.0, 0.0}, {false, true});
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->getNumResiduals(), 1);
}

TEST(IkInitialConditionDistance, OnlyRotationalJoints) {
  // A rotation joint between two prismatic ones: one near-start residual.
  Model model(kemoRobotModelCreate());
  for (KemoJointType type : {KemoJointTypeTranslationX, KemoJointTypeRotationY, KemoJointTypeTranslationZ}) {
    kemoRobotModelAdd(model.get(), nullptr, 0, kemoRobotModelElementCreateJoint(type));
  }
  // The flags come from the test, not from the model, and must match the joint order in the loop
  // above.
  ObjectivePtr term = InitialConditionDistanceObjective::create(1.0, {0, 0, 0}, {false, true, false});
  ASSERT_NE(term, nullptr);
  // Both prismatic joints move by 5 without adding a residual, while the rotation joint moves by
  // pi and gives (pi / pi) to the power 100 = 1.
  const std::vector<double> out = evaluateAlone(*term, model.get(), {5.0, kPi, 5.0});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0], 1.0, 1e-12);
}

// Keys compare by kind first, then by frame type, then by index. The type is signed, since -1
// comes before 0. The index is unsigned: as a signed number 1 << 63 would be negative and sort
// before 5. A plain key precedes the frame keys of its kind.
TEST(IkObjectiveKey, Order) {
  using K = ObjectiveKind;
  // Strictly increasing.
  const ObjectiveKey keys[] = {
      ObjectiveKey::plain(K::JointLimits),
      ObjectiveKey::forFrame(K::EndEffectorPosition, KemoFrameTypeEndEffector, 0),
      ObjectiveKey::forFrame(K::EndEffectorOrientation, KemoFrameTypeEndEffector, 0),
      ObjectiveKey::plain(K::FramePosition),
      ObjectiveKey::forFrame(K::FramePosition, -1, 9),
      ObjectiveKey::forFrame(K::FramePosition, 0, 5),
      ObjectiveKey::forFrame(K::FramePosition, 0, uint64_t{1} << 63),
      ObjectiveKey::forFrame(K::FramePosition, 1, 0),
      ObjectiveKey::forFrame(K::FrameOrientation, 0, 0),
      ObjectiveKey::plain(K::Custom),
      ObjectiveKey::plain(K::InitialConditionDistance),
  };
  const size_t n = sizeof(keys) / sizeof(keys[0]);
  // Comparing all pairs in both directions, not just neighbours, also shows that the order is
  // transitive over these keys.
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(keys[i] == keys[i]);
    for (size_t j = i + 1; j < n; ++j) {
      EXPECT_TRUE(keys[i] < keys[j]) << i << " < " << j;
      EXPECT_FALSE(keys[j] < keys[i]) << j << " < " << i;
      EXPECT_TRUE(keys[i] != keys[j]) << i << " != " << j;
    }
  }
}

TEST(IkObjectiveKey, KeysOfEachKind) {
  Model arm = planarArm();
  EXPECT_EQ(GoalPosition3DObjective::create(1, 0, 0, 0)->getKey(),
            ObjectiveKey::forFrame(ObjectiveKind::EndEffectorPosition, KemoFrameTypeEndEffector, 0));
  // Full orientation and tip axis share a key, for the end effector and for a given frame, so a
  // solver can hold only one of the two for the same frame.
  EXPECT_EQ(EndEffectorSO3Objective::create(1, rotZ(1))->getKey(),
            EndEffectorTipAxisObjective::create(1, 0, 0, 1)->getKey());
  EXPECT_EQ(FrameSO3Objective::create(1, KemoFrameTypeOutput, 3, rotZ(1))->getKey(),
            FrameTipAxisObjective::create(1, KemoFrameTypeOutput, 3, 0, 0, 1)->getKey());
  EXPECT_EQ(FrameGoalPosition3DObjective::create(1, KemoFrameTypeOutput, 3, 0, 0, 0)->getKey(),
            ObjectiveKey::forFrame(ObjectiveKind::FramePosition, KemoFrameTypeOutput, 3));
  EXPECT_EQ(JointLimitConstraint::create(1, {0}, {1}, 1, 0.02)->getKey(),
            ObjectiveKey::plain(ObjectiveKind::JointLimits));
}

// Creation does not involve a model, so frame types such as 6 and -1 are accepted by create and
// rejected only here. Joint limits fit only when their count equals the model's number of DoFs,
// which is two for this arm. The arm's outputs run from 0 to 4, so index 5 is the first one out of
// range.
TEST(IkObjectiveCompatibility, Table) {
  Model arm = planarArm();
  Model noTip = planarArm(false);
  struct Case {
    std::string name;
    ObjectivePtr objective;
    KemoRobotModelPtr model;
    bool compatible;
  };
  Case cases[] = {
      {"tip on an arm with end effector", GoalPosition3DObjective::create(1, 0, 0, 0), arm.get(), true},
      {"tip on an arm without", GoalPosition3DObjective::create(1, 0, 0, 0), noTip.get(), false},
      {"tip SO3 on an arm without", EndEffectorSO3Objective::create(1, rotZ(0)), noTip.get(), false},
      {"last output", FrameTipAxisObjective::create(1, KemoFrameTypeOutput, 4, 0, 0, 1), arm.get(), true},
      {"output past the last", FrameTipAxisObjective::create(1, KemoFrameTypeOutput, 5, 0, 0, 1), arm.get(), false},
      {"centre of mass past the last", FrameSO3Objective::create(1, KemoFrameTypeCenterOfMass, 3, rotZ(0)), arm.get(),
       false},
      {"end-effector frame on an arm without",
       FrameGoalPosition3DObjective::create(1, KemoFrameTypeEndEffector, 0, 0, 0, 0), noTip.get(), false},
      {"a frame type without frames", FrameGoalPosition3DObjective::create(1, 6, 0, 0, 0, 0), arm.get(), false},
      {"a negative frame type", FrameGoalPosition3DObjective::create(1, -1, 0, 0, 0, 0), arm.get(), false},
      {"limits for two joints", JointLimitConstraint::create(1, {0, 0}, {1, 1}, 2, 0.02), arm.get(), true},
      {"limits for three joints", JointLimitConstraint::create(1, {0, 0, 0}, {1, 1, 1}, 3, 0.02), arm.get(), false},
      {"custom",
       std::make_unique<CustomObjective>(
           1, 1, [](void*, size_t, const double*, double*) {}, nullptr),
       noTip.get(), true},
  };
  for (Case& c : cases) {
    // Separates a refused creation from an incompatible objective; both would otherwise look like
    // a failed row.
    ASSERT_NE(c.objective, nullptr) << c.name;
    EXPECT_EQ(c.objective->isCompatible(handleOf(c.model)), c.compatible) << c.name;
  }
}

TEST(IkInverseKinematics, ReplacementByKey) {
  using AddResult = InverseKinematics::AddResult;
  InverseKinematics ik;
  // The create functions return null for bad arguments, so their result can be passed on directly
  // and is refused here.
  EXPECT_EQ(ik.addObjective(nullptr), AddResult::Refused);
  EXPECT_EQ(ik.addObjective(EndEffectorSO3Objective::create(1, rotZ(0.2))), AddResult::Added);
  EXPECT_EQ(ik.addObjective(EndEffectorTipAxisObjective::create(2, 0, 0, 1)), AddResult::Replaced);
  const ObjectiveKey orientation =
      ObjectiveKey::forFrame(ObjectiveKind::EndEffectorOrientation, KemoFrameTypeEndEffector, 0);
  ASSERT_NE(ik.find(orientation), nullptr);
  // The type and the weight of 2 together show that the new objective took the place of the old
  // one, rather than being dropped or merged.
  EXPECT_NE(dynamic_cast<const TipAxisObjective*>(ik.find(orientation)), nullptr);
  EXPECT_EQ(ik.find(orientation)->weight(), 2.0);

  // Orientation and position of the same output frame are different kinds, so both are added.
  EXPECT_EQ(ik.addObjective(FrameSO3Objective::create(1, KemoFrameTypeOutput, 1, rotZ(0))), AddResult::Added);
  EXPECT_EQ(ik.addObjective(FrameGoalPosition3DObjective::create(1, KemoFrameTypeOutput, 1, 0, 0, 0)), AddResult::Added);

  EXPECT_EQ(ik.addObjective(JointLimitConstraint::create(1, {0}, {1}, 1, 0.02)), AddResult::Added);
  // Joint limits have one key whatever joints they cover, so the second constraint replaces the
  // first as a whole.
  EXPECT_EQ(ik.addObjective(JointLimitConstraint::create(1, {0, 0}, {1, 1}, 2, 0.02)), AddResult::Replaced);
  const auto* limits =
      dynamic_cast<const JointLimitConstraint*>(ik.find(ObjectiveKey::plain(ObjectiveKind::JointLimits)));
  ASSERT_NE(limits, nullptr);
  EXPECT_EQ(JointLimitConstraint::TestHook::limitedJoints(*limits).size(), 2u) << "the second constraint stays";

  auto none = [](void*, size_t, const double*, double*) {};
  EXPECT_EQ(ik.addObjective(std::make_unique<CustomObjective>(1, 1, none, nullptr)), AddResult::Added);
  // Custom objectives are exempt from replacement: even one with the same function and user data
  // is added beside the first.
  EXPECT_EQ(ik.addObjective(std::make_unique<CustomObjective>(1, 1, none, nullptr)), AddResult::Added);
  // Six entries: the end-effector orientation, the frame orientation, the frame position, the
  // joint limits and the two custom objectives.
  EXPECT_EQ(ik.keys().size(), 6u);
  ik.clearAll();
  EXPECT_TRUE(ik.keys().empty());
}

TEST(IkInverseKinematics, ResidualLayout) {
  // Objectives added out of order come out in key order, custom ones in
  // insertion order, and nothing else: the solve adds no term of its own.
  Model arm = planarArm();
  InverseKinematics ik;
  // Returns the value behind userData, so the two custom objectives can be told apart in the
  // output.
  auto constant = [](void* userData, size_t, const double*, double* residuals) {
    residuals[0] = *static_cast<double*>(userData);
  };
  double first = 100.0;
  double second = 200.0;
  ik.addObjective(std::make_unique<CustomObjective>(1.0, 1, constant, &first));
  // Targets of 1000, 2000, 3000 and 4000 are far larger than the arm, so each value in the output
  // shows which objective wrote it. The NaN axes leave one residual per position objective.
  ik.addObjective(FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeOutput, 3, 1000, kNaN, kNaN));
  ik.addObjective(FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeOutput, 1, 2000, kNaN, kNaN));
  ik.addObjective(FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeCenterOfMass, 1, 3000, kNaN, kNaN));
  ik.addObjective(std::make_unique<CustomObjective>(1.0, 1, constant, &second));
  ik.addObjective(EndEffectorTipAxisObjective::create(1.0, 0, 0, 1));
  ik.addObjective(GoalPosition3DObjective::create(1.0, kNaN, kNaN, 4000));
  // With ramp 1 the band of joint 0 runs from -9 to 9 and contains 0. Joint 1 has its band edge at
  // 1 + 1 = 2, so position 0 is two ramps away and costs 5 * 4 = 20.
  ik.addObjective(JointLimitConstraint::create(1.0, {-10.0, 1.0}, {10.0, kInf}, 2, 1.0));

  const std::vector<double> start = {0.0, 0.0};
  const std::vector<double> x = {0.0, 0.0};
  std::vector<double> out;
  ASSERT_EQ(ik.residuals(handleOf(arm.get()), start, x, out), KemoStatusSuccess);
  // At zero the first link's output is at x = 1, the centre of mass of the
  // second body at x = 1 (identity centre-of-mass frame), the second link's
  // output at x = 2.
  const std::vector<double> expected = {
      0.0,      20.0,           // joint limits: joint 0 free, joint 1 two ramps below its band
      -4000,                    // end-effector position, z only
      0.0,      0.0,      0.0,  // end-effector tip axis
      1 - 3000,                 // frame positions: centre of mass (type 0) first...
      1 - 2000, 2 - 1000,       // ...then outputs 1 and 3
      100.0,    200.0,          // custom objectives as added
  };
  expectResiduals(out, expected, "layout");
}

TEST(IkObjectiveJacobian, MatchesCentralDifferences) {
  // Each objective's weighted Jacobian rows against central differences of
  // its weighted residuals, on the six-axis arm away from any symmetry.
  Model arm(createSixDofArm());
  ASSERT_NE(arm, nullptr);
  const Eigen::Matrix3d target = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  // The first residual depends on two joints and the second on the last joint only, so rows or
  // columns that were swapped would be noticed.
  auto squares = [](void*, size_t n, const double* x, double* residuals) {
    residuals[0] = x[0] * x[1];
    residuals[1] = std::sin(x[n - 1]);
  };
  struct Case {
    std::string name;
    ObjectivePtr objective;
  };
  Case cases[] = {
      {"end-effector position", GoalPosition3DObjective::create(2.0, 0.1, kNaN, 0.3)},
      {"frame position", FrameGoalPosition3DObjective::create(1.0, KemoFrameTypeOutput, 4, 0.1, 0.2, 0.3)},
      {"end-effector SO3", EndEffectorSO3Objective::create(3.0, target)},
      {"centre-of-mass SO3", FrameSO3Objective::create(1.0, KemoFrameTypeCenterOfMass, 3, target)},
      {"tip axis", EndEffectorTipAxisObjective::create(1.5, 0.0, 0.6, 0.8)},
      {"joint limits", JointLimitConstraint::create(2.0, {-0.5, -kInf, 0.0, -1, -1, -1}, {0.5, 0.1, kInf, 1, 1, 1},
                                                    6, 0.2)},
      {"custom (forward differences)", std::make_unique<CustomObjective>(2.0, 2, squares, nullptr)},
  };
  // These positions reach both parts of the joint-limit penalty: joints 0 to 3 lie outside their
  // bands, while joints 4 and 5 lie inside, where the derivative is zero. None sits on a band
  // edge.
  const std::vector<double> x = {0.7, 0.3, -0.4, 0.9, -0.6, 0.5};
  const int n = static_cast<int>(x.size());
  for (Case& c : cases) {
    ASSERT_NE(c.objective, nullptr) << c.name;
    IkSolveContext context(n, handleOf(arm.get()));
    // The context gets a plain pointer and the table row stays the owner, so the objective must
    // outlive the context.
    context.objectives.push_back(c.objective.get());
    // The objective is put into the list directly, so the residual count has to be set by hand
    // before the calls below.
    context.numResiduals = c.objective->getNumResiduals();
    const auto m = static_cast<size_t>(context.numResiduals);
    // Stored row by row: the derivative of residual i by DoF k is at i * n + k.
    std::vector<double> rows(m * static_cast<size_t>(n));
    context.jacobian(x.data(), rows.data());
    // The tolerance hangs on the case name: a case whose name lacks "custom" is held to 1e-7,
    // which the forward differences of a custom objective are not expected to meet.
    const bool analytic = c.name.find("custom") == std::string::npos;
    // The error of a central difference falls with h squared, about 1e-12 here, while rounding
    // adds roughly 1e-10 for values near 1. Both stay well below 1e-7.
    const double h = 1e-6;
    for (int k = 0; k < n; ++k) {
      // Both copies start again from x, so only DoF k differs between the two evaluations.
      std::vector<double> up = x, down = x, fUp(m), fDown(m);
      up[k] += h;
      down[k] -= h;
      context.evaluate(up.data(), fUp.data());
      context.evaluate(down.data(), fDown.data());
      for (size_t i = 0; i < m; ++i) {
        const double expected = (fUp[i] - fDown[i]) / (2 * h);
        EXPECT_NEAR(rows[i * static_cast<size_t>(n) + static_cast<size_t>(k)], expected, analytic ? 1e-7 : 3e-3)
            << c.name << ", residual " << i << ", DoF " << k;
      }
    }
  }
}

}  // namespace
}  // namespace kemo_test
