// What include/kemo.h promises for robot models and inverse kinematics where
// a call could answer in more than one way: which records carry which
// indices, which status wins when several checks fail, and how NaN limits
// and ramps are answered. Each table pins the order the header writes down.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kemo.h"
#include "kinematics/ik/ik_test_handles.h"

namespace {

using kemo_test::Ik;
using kemo_test::Model;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const double kInertia[6] = {0.1, 0.1, 0.1, 0, 0, 0};

KemoRobotModelElementPtr joint() { return kemoRobotModelElementCreateJoint(KemoJointTypeRotationZ); }

KemoRobotModelElementPtr bodyWithOutputs(size_t count) {
  std::vector<double> outputs;
  for (size_t i = 0; i < count; ++i) {
    outputs.insert(outputs.end(), kIdentity, kIdentity + 16);
  }
  return kemoRobotModelElementCreateRigidBody(kIdentity, kInertia, 1.0, count, outputs.data(),
                                              KemoMatrixOrderingRowMajor);
}

KemoRobotModelElementPtr customEndEffector() {
  return kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0.0, nullptr,
                                                KemoMatrixOrderingRowMajor);
}

using Record = std::array<int32_t, 7>;  // element, parent, parent output, dof, com, output, end effector

std::vector<Record> topology(KemoRobotModelPtr model, KemoFrameType type) {
  const size_t count = kemoRobotModelGetNumberOfFrames(model, type);
  // One spare record, so the pointer is never null (a null one is refused
  // even when there are no frames to write).
  std::vector<KemoRobotModelElementTopology> raw(count + 1);
  EXPECT_EQ(kemoRobotModelGetTreeTopology(model, type, raw.data()), KemoStatusSuccess);
  raw.resize(count);
  std::vector<Record> out;
  for (const KemoRobotModelElementTopology& t : raw) {
    out.push_back({t.element_index, t.parent_index, t.parent_output_index, t.dof_index, t.com_index, t.output_index,
                   t.end_effector_index});
  }
  return out;
}

// The example written beside KemoRobotModelElementTopology: a rigid body with
// two outputs and a joint on each. Only the body's first record carries its
// body index; the input-frame list shows the body by its last output.
TEST(HeaderContracts, TopologyRecordsOfAnElementWithTwoOutputs) {
  Model model(kemoRobotModelCreate());
  KemoRobotModelElementPtr body = bodyWithOutputs(2);
  ASSERT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, body), KemoStatusSuccess);
  ASSERT_EQ(kemoRobotModelAdd(model.get(), body, 0, joint()), KemoStatusSuccess);
  ASSERT_EQ(kemoRobotModelAdd(model.get(), body, 1, joint()), KemoStatusSuccess);

  const struct {
    KemoFrameType type;
    std::vector<Record> expected;
  } cases[] = {
      {KemoFrameTypeOutput,
       {{0, -1, 0, -1, 0, 0, -1}, {1, 0, 0, 0, -1, 1, -1}, {0, -1, 0, -1, -1, 2, -1}, {2, 0, 1, 1, -1, 3, -1}}},
      {KemoFrameTypeInput, {{0, -1, 0, -1, -1, 2, -1}, {1, 0, 0, 0, -1, 1, -1}, {2, 0, 1, 1, -1, 3, -1}}},
      {KemoFrameTypeCenterOfMass, {{0, -1, 0, -1, 0, 0, -1}}},
      {KemoFrameTypeEndEffector, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(topology(model.get(), c.type), c.expected);
  }
}

// A model to fail against: a rigid body with two outputs, a joint and an
// end effector on output 0, an LM bracket (output 0 free) on output 1, and a
// subtree handle on the bracket (no DoFs, no end effector).
struct FailingCallFixture {
  Model model{kemoRobotModelCreate()};
  KemoRobotModelElementPtr body = bodyWithOutputs(2);
  KemoRobotModelElementPtr endEffector = customEndEffector();
  KemoRobotModelElementPtr bracket = kemoRobotModelElementCreateBracket(KemoBracketTypeLMLightLeft);
  Model subtree;

  FailingCallFixture() {
    EXPECT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, body), KemoStatusSuccess);
    EXPECT_EQ(kemoRobotModelAdd(model.get(), body, 0, joint()), KemoStatusSuccess);
    EXPECT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, endEffector), KemoStatusSuccess);
    EXPECT_EQ(kemoRobotModelAdd(model.get(), body, 1, bracket), KemoStatusSuccess);
    subtree.reset(kemoRobotModelCreateSubtreeFromElement(model.get(), 3));
  }
};

struct OrderCase {
  const char* name;
  std::function<KemoStatusCode(FailingCallFixture&)> call;
  KemoStatusCode expected;
};

// Where one call has several reasons to fail, the first check in the order the
// header gives decides the answer.
TEST(HeaderContracts, FirstFailingCheckDecidesTheStatus) {
  // An actuator's input does not mate with an LM bracket's output.
  auto mismatched = [] { return kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1); };
  const double q[1] = {0.0};
  double out[16 * 8] = {};
  double three[3] = {0.0, 0.0, 0.0};
  const double nanTriple[3] = {kNaN, 0.0, 0.0};
  size_t index = 0;
  KemoRobotModelElementMetadata metadata;
  const OrderCase cases[] = {
      // kemoRobotModelAdd: the output index against the parent comes first.
      {"add: index past parent, null model",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(nullptr, f.body, 2, joint()); },
       KemoStatusArgumentOutOfRange},
      {"add: index past parent, null element",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.model.get(), f.body, 2, nullptr); },
       KemoStatusArgumentOutOfRange},
      {"add: index past parent, interfaces do not mate",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.model.get(), f.bracket, 1, mismatched()); },
       KemoStatusArgumentOutOfRange},
      {"add: index past parent, subtree handle",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.subtree.get(), f.body, 7, joint()); },
       KemoStatusArgumentOutOfRange},
      {"add: index past an end effector's output",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.model.get(), f.endEffector, 1, joint()); },
       KemoStatusArgumentOutOfRange},
      {"add: free output, below an end effector",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.model.get(), f.endEffector, 0, joint()); },
       KemoStatusInvalidArgument},
      {"add: free output, interfaces do not mate",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.model.get(), f.bracket, 0, mismatched()); },
       KemoStatusInvalidArgument},
      {"add: free output, subtree handle",
       [&](FailingCallFixture& f) { return kemoRobotModelAdd(f.subtree.get(), f.bracket, 0, joint()); },
       KemoStatusInvalidArgument},
      // kemoRobotModelGetMeshPath: model, then body index, then the text rule.
      {"mesh path: missing body, null length",
       [&](FailingCallFixture& f) { return kemoRobotModelGetMeshPath(f.model.get(), 9, nullptr, nullptr); },
       KemoStatusArgumentOutOfRange},
      {"mesh path: null model, null length",
       [&](FailingCallFixture&) { return kemoRobotModelGetMeshPath(nullptr, 5, nullptr, nullptr); },
       KemoStatusInvalidArgument},
      {"mesh path: body present, null length",
       [&](FailingCallFixture& f) { return kemoRobotModelGetMeshPath(f.model.get(), 0, nullptr, nullptr); },
       KemoStatusInvalidArgument},
      // Elsewhere the pointer checks come before the index checks ...
      {"metadata: null out, index past the elements",
       [&](FailingCallFixture& f) { return kemoRobotModelGetElementMetadata(f.model.get(), 9, nullptr); },
       KemoStatusInvalidArgument},
      {"metadata: index past the elements",
       [&](FailingCallFixture& f) { return kemoRobotModelGetElementMetadata(f.model.get(), 9, &metadata); },
       KemoStatusArgumentOutOfRange},
      {"payload: null out, index past the end effectors",
       [&](FailingCallFixture& f) { return kemoRobotModelGetEndEffectorPayload(f.model.get(), 4, nullptr); },
       KemoStatusInvalidArgument},
      {"payload centre: null out, index past the end effectors",
       [&](FailingCallFixture& f) {
         return kemoRobotModelGetEndEffectorPayloadCenterOfMass(f.model.get(), 4, nullptr);
       },
       KemoStatusInvalidArgument},
      {"tag: length 0 and a tag nobody has",
       [&](FailingCallFixture& f) { return kemoRobotModelGetElementIndexFromTag(f.model.get(), "x", 0, &index); },
       KemoStatusInvalidArgument},
      {"tag: a tag nobody has",
       [&](FailingCallFixture& f) { return kemoRobotModelGetElementIndexFromTag(f.model.get(), "x", 1, &index); },
       KemoStatusArgumentOutOfRange},
      // ... and the index checks before the values ...
      {"set payload centre: index past the end effectors, NaN centre",
       [&](FailingCallFixture& f) {
         return kemoRobotModelSetEndEffectorPayloadCenterOfMass(f.model.get(), 4, nanTriple);
       },
       KemoStatusArgumentOutOfRange},
      {"set payload centre: NaN centre",
       [&](FailingCallFixture& f) {
         return kemoRobotModelSetEndEffectorPayloadCenterOfMass(f.model.get(), 0, nanTriple);
       },
       KemoStatusInvalidArgument},
      {"set payload centre: null centre, index past the end effectors",
       [&](FailingCallFixture& f) {
         return kemoRobotModelSetEndEffectorPayloadCenterOfMass(f.model.get(), 4, nullptr);
       },
       KemoStatusInvalidArgument},
      // ... except the payload mass, checked before the index.
      {"set payload: index past the end effectors, NaN mass",
       [&](FailingCallFixture& f) { return kemoRobotModelSetEndEffectorPayload(f.model.get(), 4, kNaN); },
       KemoStatusInvalidArgument},
      {"set payload: index past the end effectors, finite mass",
       [&](FailingCallFixture& f) { return kemoRobotModelSetEndEffectorPayload(f.model.get(), 4, 1.0); },
       KemoStatusArgumentOutOfRange},
      {"get payload centre: index past the end effectors",
       [&](FailingCallFixture& f) {
         return kemoRobotModelGetEndEffectorPayloadCenterOfMass(f.model.get(), 4, three);
       },
       KemoStatusArgumentOutOfRange},
      // Frames of a model view: the pointer checks before the end-effector check.
      {"forward kinematics: whole model, null positions",
       [&](FailingCallFixture& f) {
         return kemoRobotModelGetForwardKinematics(f.model.get(), KemoFrameTypeEndEffector, nullptr, out,
                                                   KemoMatrixOrderingRowMajor);
       },
       KemoStatusInvalidArgument},
      {"forward kinematics: whole model with an end effector",
       [&](FailingCallFixture& f) {
         return kemoRobotModelGetForwardKinematics(f.model.get(), KemoFrameTypeEndEffector, q, out,
                                                   KemoMatrixOrderingRowMajor);
       },
       KemoStatusSuccess},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    FailingCallFixture fixture;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(fixture), c.expected);
    // Only the end-effector check itself may warn, and no case here gets that far.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// The pointer checks of the frame queries run before the end-effector check,
// so the warning appears only when the call got that far.
TEST(HeaderContracts, EndEffectorWarningOnlyAfterThePointerChecks) {
  FailingCallFixture f;
  ASSERT_EQ(kemoRobotModelGetNumberOfFrames(f.subtree.get(), KemoFrameTypeEndEffector), 0u);
  const double q[1] = {0.0};
  double out[16] = {};
  const struct {
    const char* name;
    std::function<KemoStatusCode()> call;
    const char* warning;
  } cases[] = {
      {"frames, null out",
       [&] {
         return kemoRobotModelGetForwardKinematics(f.subtree.get(), KemoFrameTypeEndEffector, q, nullptr,
                                                   KemoMatrixOrderingRowMajor);
       },
       ""},
      {"frames", [&] {
         return kemoRobotModelGetForwardKinematics(f.subtree.get(), KemoFrameTypeEndEffector, q, out,
                                                   KemoMatrixOrderingRowMajor);
       },
       "WARNING: no end effector specified, frames will be empty\n"},
      {"jacobians, null positions",
       [&] {
         return kemoRobotModelGetJacobians(f.subtree.get(), KemoFrameTypeEndEffector, nullptr, out,
                                           KemoMatrixOrderingColumnMajor);
       },
       ""},
      {"jacobians", [&] {
         return kemoRobotModelGetJacobians(f.subtree.get(), KemoFrameTypeEndEffector, q, out,
                                           KemoMatrixOrderingColumnMajor);
       },
       "WARNING: no end effector specified, jacobians will be empty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.call(), KemoStatusInvalidArgument);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
  }
}

// The mesh-path getter writes *length only once its own checks have passed.
TEST(HeaderContracts, MeshPathRefusedByItsOwnChecksWritesNothing) {
  FailingCallFixture f;
  const struct {
    const char* name;
    KemoRobotModelPtr model;
    size_t body;
    KemoStatusCode expected;
    size_t lengthAfter;
  } cases[] = {
      {"null model", nullptr, 0, KemoStatusInvalidArgument, 0},
      {"missing body", f.model.get(), 9, KemoStatusArgumentOutOfRange, 0},
      {"present body, empty path", f.model.get(), 0, KemoStatusBufferTooSmall, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[1] = {'#'};
    size_t length = 0;  // announces no room at all: only the size can come back
    EXPECT_EQ(kemoRobotModelGetMeshPath(c.model, c.body, buffer, &length), c.expected);
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(buffer[0], '#');
  }
}

// NaN bounds count as no bound; a NaN ramp is not checked itself, so it fails
// the band test of every joint with two finite bounds.
TEST(HeaderContracts, JointLimitsWithNaNBoundsOrRamp) {
  const struct {
    const char* name;
    double lower, upper, ramp;
    KemoStatusCode expected;
  } cases[] = {
      {"two finite bounds, NaN ramp", -1.0, 1.0, kNaN, KemoStatusInvalidArgument},
      {"both bounds NaN", kNaN, kNaN, 0.02, KemoStatusInvalidArgument},
      {"both bounds NaN, NaN ramp", kNaN, kNaN, kNaN, KemoStatusInvalidArgument},
      {"NaN and infinity", kNaN, kInf, 0.02, KemoStatusInvalidArgument},
      {"NaN lower, finite upper", kNaN, 1.0, 0.02, KemoStatusSuccess},
      {"finite lower, NaN upper", -1.0, kNaN, 0.02, KemoStatusSuccess},
      {"one-sided, NaN ramp", -1.0, kNaN, kNaN, KemoStatusSuccess},
      {"NaN upper below a finite lower bound", 1.0, kNaN, 0.02, KemoStatusSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double lower[1] = {c.lower};
    const double upper[1] = {c.upper};
    Ik ramped(kemoIKCreate());
    EXPECT_EQ(kemoIKAddConstraintRampedJointAngles(ramped.get(), 1.0, 1, lower, upper, c.ramp), c.expected);
    if (c.ramp == 0.02) {
      // The default ramp answers NaN bounds the same way.
      Ik plain(kemoIKCreate());
      EXPECT_EQ(kemoIKAddConstraintJointAngles(plain.get(), 1.0, 1, lower, upper), c.expected);
    }
  }
}

// A NaN ramp stored with one-sided limits makes the penalty NaN, which the
// solve reports as a failure rather than a solution.
TEST(HeaderContracts, StoredNaNRampFailsTheSolve) {
  Model model(kemoRobotModelCreate());
  ASSERT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, joint()), KemoStatusSuccess);
  Ik ik(kemoIKCreate());
  const double lower[1] = {-1.0};
  const double upper[1] = {kNaN};
  ASSERT_EQ(kemoIKAddConstraintRampedJointAngles(ik.get(), 1.0, 1, lower, upper, kNaN), KemoStatusSuccess);
  const double start[1] = {0.5};
  double result[1] = {0.0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(kemoIKSolve(ik.get(), model.get(), start, result), KemoStatusFailure);
  testing::internal::GetCapturedStderr();
}

}  // namespace
