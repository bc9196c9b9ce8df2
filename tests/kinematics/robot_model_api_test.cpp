// The C interface: status precedence, orderings, ownership.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "kemo.h"
#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// The identity reads the same in row-major and column-major order, so the ordering argument passed
// along with it cannot change the result.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const double kInertia[6] = {0.1, 0.1, 0.1, 0, 0, 0};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lets unique_ptr hand a model back through the C release call, so a test that leaves early on a
// failed ASSERT still frees it. unique_ptr skips the deleter when it holds null, as it does after
// a refused create.
struct ModelDeleter {
  void operator()(KemoRobotModel_* m) const { kemoRobotModelRelease(m); }
};
using Model = std::unique_ptr<KemoRobotModel_, ModelDeleter>;

// An arm of catalogue elements: actuator, bracket, actuator, link, actuator,
// gripper.
Model catalogueArm() {
  // A null parent with index 0 hangs each element on output 0 of the one added before it, so the
  // order of these calls is the shape of the chain. Elements get indices 0 to 5, and the actuators
  // at 0, 2 and 4 become DoFs 0, 1 and 2. The checks are EXPECT because ASSERT returns void and
  // would not compile in a function that returns a Model.
  Model m(kemoRobotModelCreate());
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_3)), 0);
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, kemoRobotModelElementCreateBracket(KemoBracketTypeQDLightRight)), 0);
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_2)), 0);
  // The extension 0.25 has an exact binary form, so the metadata check in
  // CatalogueArmFramesInBothOrderings can compare it with a float without a tolerance.
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0,
                              kemoRobotModelElementCreateLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle,
                                                              KemoLinkOutputTypeRightAngle, 0.25, 0.0)),
            0);
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1)), 0);
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0,
                              kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeQDParallel, nullptr, nullptr,
                                                                     0.0, nullptr, KemoMatrixOrderingRowMajor)),
            0);
  return m;
}

// Makes a fresh element on each call. The caller owns it until it is passed to kemoRobotModelAdd
// as the element to add; passing it as a parent hands nothing over.
KemoRobotModelElementPtr joint() { return kemoRobotModelElementCreateJoint(KemoJointTypeRotationZ); }

TEST(RobotModelApi, CatalogueArmFramesInBothOrderings) {
  Model m = catalogueArm();
  // These counts are ASSERTs because the fixed arrays below are sized from them: 3 angles, 6
  // masses and one 16-value frame. A larger count would make the calls write past the arrays.
  ASSERT_EQ(kemoRobotModelGetNumberOfElements(m.get()), 6u);
  ASSERT_EQ(kemoRobotModelGetNumberOfDoFs(m.get()), 3u);
  ASSERT_EQ(kemoRobotModelGetNumberOfFrames(m.get(), KemoFrameTypeEndEffector), 1u);
  const double q[3] = {0.1, -0.4, 0.8};
  double rows[16], cols[16];
  ASSERT_EQ(kemoRobotModelGetForwardKinematics(m.get(), KemoFrameTypeEndEffector, q, rows, KemoMatrixOrderingRowMajor), 0);
  // The value 5, cast to the ordering type, is accepted here and gives the column-major layout, as
  // the transposed comparison below shows. The Jacobian call treats an odd value the other way, as
  // JacobianOrderingAndZeroFill checks.
  ASSERT_EQ(kemoRobotModelGetForwardKinematics(m.get(), KemoFrameTypeEndEffector, q, cols,
                                               static_cast<KemoMatrixOrdering>(5)),
            0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Exact equality holds because only the layout differs between the two calls. The x
      // translation, at r = 0 and c = 3, is rows[3] and cols[12].
      EXPECT_EQ(rows[r * 4 + c], cols[c * 4 + r]);
    }
  }
  // Index 12 is row 3, column 0 in row-major order, part of the constant bottom row 0 0 0 1. In
  // column-major order the same index would hold the x translation, so swapped layouts would show
  // up here.
  EXPECT_EQ(rows[12], 0.0);
  EXPECT_EQ(rows[15], 1.0);

  // Masses are listed per element, so index 1 is the bracket. Speeds and efforts are listed per
  // DoF, so efforts[2] belongs to the third actuator, which is element 4.
  double masses[6];
  ASSERT_EQ(kemoRobotModelGetMasses(m.get(), masses), 0);
  EXPECT_EQ(masses[0], 0.36);
  // The expected mass is single precision widened to double, about 0.1000000015, which is not
  // equal to the double 0.1. Writing plain 0.1 here would fail.
  EXPECT_EQ(masses[1], double(0.1f));
  double speeds[3], efforts[3];
  ASSERT_EQ(kemoRobotModelGetMaxSpeeds(m.get(), speeds), 0);
  ASSERT_EQ(kemoRobotModelGetMaxEfforts(m.get(), efforts), 0);
  EXPECT_EQ(speeds[0], 1.4660765716752369);
  EXPECT_EQ(efforts[2], 2.5);

  KemoRobotModelElementMetadata md;
  ASSERT_EQ(kemoRobotModelGetElementMetadata(m.get(), 3, &md), 0);
  EXPECT_EQ(md.element_type, KemoRobotModelElementTypeLink);
  EXPECT_EQ(md.extension, 0.25f);
  // Index 6 is one past the last element and counts as out of range, while a null output record
  // with a good index is an invalid argument.
  EXPECT_EQ(kemoRobotModelGetElementMetadata(m.get(), 6, &md), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoRobotModelGetElementMetadata(m.get(), 0, nullptr), KemoStatusInvalidArgument);
}

TEST(RobotModelApi, JacobianOrderingAndZeroFill) {
  Model m = catalogueArm();
  const double q[3] = {0.1, -0.4, 0.8};
  // Each frame has a block of 18 values, 6 rows by 3 DoFs. The buffers start at 5.0 so that an
  // entry the call leaves unwritten is seen, which matters for the zero block checked below.
  const size_t frames = kemoRobotModelGetNumberOfFrames(m.get(), KemoFrameTypeCenterOfMass);
  std::vector<double> colMajor(frames * 18, 5.0), rowMajor(frames * 18, 5.0), other(frames * 18, 5.0);
  ASSERT_EQ(kemoRobotModelGetJacobians(m.get(), KemoFrameTypeCenterOfMass, q, colMajor.data(),
                                       KemoMatrixOrderingColumnMajor),
            0);
  ASSERT_EQ(kemoRobotModelGetJacobians(m.get(), KemoFrameTypeCenterOfMass, q, rowMajor.data(),
                                       KemoMatrixOrderingRowMajor),
            0);
  // The value 2, cast to the ordering type, yields the row-major layout here, whereas forward
  // kinematics answers 5 with column-major. Merging the two ordering checks into one helper would
  // change one of these results.
  ASSERT_EQ(kemoRobotModelGetJacobians(m.get(), KemoFrameTypeCenterOfMass, q, other.data(),
                                       static_cast<KemoMatrixOrdering>(2)),
            0);
  EXPECT_EQ(other, rowMajor);
  // The first body hangs from the base: its block is all zero, not stale.
  EXPECT_EQ(std::vector<double>(colMajor.begin(), colMajor.begin() + 18), std::vector<double>(18, 0.0));
  for (size_t f = 0; f < frames; ++f) {
    for (size_t r = 0; r < 6; ++r) {
      for (size_t c = 0; c < 3; ++c) {
        // Column-major steps by 6 per DoF and row-major by 3 per row. For f = 1, r = 2, c = 1 the
        // same entry is colMajor[26] and rowMajor[25].
        EXPECT_EQ(colMajor[f * 18 + c * 6 + r], rowMajor[f * 18 + r * 3 + c]);
      }
    }
  }
}

TEST(RobotModelApi, AddConsumesTheElementWhateverTheAnswer) {
  Model m(kemoRobotModelCreate());
  Model other(kemoRobotModelCreate());
  // The raw handle stays usable as a parent after the model has taken the element, so root and
  // foreign are kept for the cases below. They must not be released here, since their models own
  // them.
  KemoRobotModelElementPtr root = joint();
  ASSERT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, root), 0);
  KemoRobotModelElementPtr foreign = joint();
  ASSERT_EQ(kemoRobotModelAdd(other.get(), nullptr, 0, foreign), 0);
  // Only ever offered as a parent, never as the element to add, so ownership stays with the test
  // and it is released at the end.
  KemoRobotModelElementPtr notAdded = joint();
  KemoRobotModelElementPtr ee = kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, nullptr, nullptr, 0,
                                                                       nullptr, KemoMatrixOrderingRowMajor);
  // Fills root's only output, which sets up the occupied case, and makes the end effector the last
  // element, which sets up the case with a null parent and index 0.
  ASSERT_EQ(kemoRobotModelAdd(m.get(), root, 0, ee), 0);

  struct Case {
    const char* name;
    KemoRobotModelPtr model;
    KemoRobotModelElementPtr parent;
    size_t index;
    KemoStatusCode status;
  };
  // The same index 1 gets two answers: out of range when a parent is named, because a joint has
  // one output, but invalid argument when the parent is null. The other refusals are invalid
  // arguments, including a parent that belongs to another model or to none.
  const Case cases[] = {
      {"index equal to the parent's output count", m.get(), root, 1, KemoStatusArgumentOutOfRange},
      {"null model", nullptr, nullptr, 0, KemoStatusInvalidArgument},
      {"occupied output", m.get(), root, 0, KemoStatusInvalidArgument},
      {"below an end effector", m.get(), ee, 0, KemoStatusInvalidArgument},
      {"null parent with index 1", m.get(), nullptr, 1, KemoStatusInvalidArgument},
      {"last element has no free output 0", m.get(), nullptr, 0, KemoStatusInvalidArgument},
      {"parent of another model", m.get(), foreign, 0, KemoStatusInvalidArgument},
      {"parent never added", m.get(), notAdded, 0, KemoStatusInvalidArgument},
  };
  for (const Case& c : cases) {
    // The leak checker proves each refused element is destroyed.
    EXPECT_EQ(kemoRobotModelAdd(c.model, c.parent, c.index, joint()), c.status) << c.name;
  }
  EXPECT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0, nullptr), KemoStatusInvalidArgument);
  // The refusals leave both models as they were: root and the end effector in one, the foreign
  // joint in the other.
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(m.get()), 2u);
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(other.get()), 1u);
  kemoRobotModelElementRelease(notAdded);
  kemoRobotModelElementRelease(nullptr);
}

TEST(RobotModelApi, SubtreeHandles) {
  Model m = catalogueArm();
  // Bad indices and a null model are answered with a null handle, as this call has no status to
  // return. Both ends are checked: -1, and 6, one past the last element.
  EXPECT_EQ(kemoRobotModelCreateSubtreeFromElement(m.get(), -1), nullptr);
  EXPECT_EQ(kemoRobotModelCreateSubtreeFromElement(m.get(), 6), nullptr);
  EXPECT_EQ(kemoRobotModelCreateSubtreeFromElement(nullptr, 0), nullptr);
  // Starting at element 2 keeps elements 2 to 5, so 4 elements remain, and the actuators among
  // them, 2 and 4, give 2 DoFs.
  Model sub(kemoRobotModelCreateSubtreeFromElement(m.get(), 2));
  ASSERT_NE(sub, nullptr);
  // A subtree cannot be cut again, even at index 0, which is a valid element of it.
  EXPECT_EQ(kemoRobotModelCreateSubtreeFromElement(sub.get(), 0), nullptr);
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(sub.get()), 4u);
  EXPECT_EQ(kemoRobotModelGetNumberOfDoFs(sub.get()), 2u);
  KemoRobotModelElementMetadata md;
  ASSERT_EQ(kemoRobotModelGetElementMetadata(sub.get(), 0, &md), 0);
  EXPECT_EQ(md.element_type, KemoRobotModelElementTypeActuator);
  EXPECT_EQ(md.actuator_type, KemoActuatorTypeQD_2);
  EXPECT_EQ(kemoRobotModelAdd(sub.get(), nullptr, 0, joint()), KemoStatusInvalidArgument);

  // Indices in a subtree count from its own root: whole-arm element 2 becomes element 0 with
  // parent -1, and its DoF 1 becomes DoF 0.
  KemoRobotModelElementTopology topology[4];
  ASSERT_EQ(kemoRobotModelGetTreeTopology(sub.get(), KemoFrameTypeInput, topology), 0);
  EXPECT_EQ(topology[0].element_index, 0);
  EXPECT_EQ(topology[0].parent_index, -1);
  EXPECT_EQ(topology[0].dof_index, 0);
  EXPECT_EQ(topology[3].end_effector_index, 0);

  // The subtree view outlives the whole-model handle.
  m.reset();
  // Two angles are enough, since the subtree reads only its own DoFs and not the three of the
  // whole arm.
  const double q[2] = {0.2, 0.3};
  double frame[16];
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(sub.get(), KemoFrameTypeEndEffector, q, frame,
                                               KemoMatrixOrderingRowMajor),
            0);
}

TEST(RobotModelApi, TopologyTypes) {
  Model m = catalogueArm();
  KemoRobotModelElementTopology topology[6];
  // Mesh and payload frame types have no tree topology and are refused, although the output array
  // is valid.
  EXPECT_EQ(kemoRobotModelGetTreeTopology(m.get(), KemoFrameTypeMesh, topology), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetTreeTopology(m.get(), KemoFrameTypePayloadCenterOfMass, topology),
            KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetTreeTopology(m.get(), KemoFrameTypeOutput, nullptr), KemoStatusInvalidArgument);
  // The marker 42 shows that frame type 7 reports success yet leaves this field alone. A caller
  // that passes such a value gets status 0 and its old data.
  topology[0].element_index = 42;
  EXPECT_EQ(kemoRobotModelGetTreeTopology(m.get(), static_cast<KemoFrameType>(7), topology), 0);
  EXPECT_EQ(topology[0].element_index, 42);
  ASSERT_EQ(kemoRobotModelGetTreeTopology(m.get(), KemoFrameTypeOutput, topology), 0);
  EXPECT_EQ(topology[5].end_effector_index, 0);
  // Element 4 is the third actuator, so it drives DoF 2.
  EXPECT_EQ(topology[4].dof_index, 2);
}

TEST(RobotModelApi, ForwardKinematicsArguments) {
  Model empty(kemoRobotModelCreate());
  const double body[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1};
  // One rigid body with one output and no joints, so the model has no DoFs and a null angle array
  // is accepted below.
  ASSERT_EQ(kemoRobotModelAdd(empty.get(), nullptr, 0,
                              kemoRobotModelElementCreateRigidBody(kIdentity, kInertia, 1.0, 1, body,
                                                                   KemoMatrixOrderingRowMajor)),
            0);
  double frame[16];
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(empty.get(), KemoFrameTypeOutput, nullptr, frame,
                                               KemoMatrixOrderingRowMajor),
            0);
  // Index 11 is row 2, column 3 in row-major order: the z offset of the body's output.
  EXPECT_EQ(frame[11], 0.5);

  ::testing::internal::CaptureStderr();
  // Without an end effector there are no frames of this type, and the call both warns on stderr
  // and returns an invalid argument.
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(empty.get(), KemoFrameTypeEndEffector, nullptr, frame,
                                               KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  // A real angle array is passed here, so the refusal comes from the missing end effector and not
  // from a null pointer.
  const double q[1] = {0};
  EXPECT_EQ(kemoRobotModelGetJacobians(empty.get(), KemoFrameTypeEndEffector, q, frame, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  // Reading the captured text also ends the capture, so this must follow both calls. The
  // comparison is exact: one warning per call, in call order, and nothing else on stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "WARNING: no end effector specified, frames will be empty\n"
            "WARNING: no end effector specified, jacobians will be empty\n");

  // The arm has DoFs, so a null angle array, accepted for the jointless body above, is now
  // refused.
  Model arm = catalogueArm();
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(arm.get(), KemoFrameTypeOutput, nullptr, frame,
                                               KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(nullptr, KemoFrameTypeOutput, q, frame, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetForwardKinematics(arm.get(), KemoFrameTypeOutput, q, nullptr, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetJacobians(arm.get(), KemoFrameTypeOutput, nullptr, frame, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
}

TEST(RobotModelApi, BaseFrameOrderings) {
  Model m(kemoRobotModelCreate());
  // A quarter turn about z with translation (1, 2, 3). The turn is not symmetric, so mixing up the
  // orderings changes the rotation part as well as the translation.
  const double rowMajor[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
  ASSERT_EQ(kemoRobotModelSetBaseFrame(m.get(), rowMajor, KemoMatrixOrderingRowMajor), 0);
  double out[16];
  ASSERT_EQ(kemoRobotModelGetBaseFrame(m.get(), out, KemoMatrixOrderingColumnMajor), 0);
  // Column-major puts the x translation at 12 and the entry of row 1, column 0 at 1. In row-major
  // order index 1 would hold -1, so the sign tells the layouts apart.
  EXPECT_EQ(out[12], 1.0);
  EXPECT_EQ(out[1], 1.0);
  ASSERT_EQ(kemoRobotModelGetBaseFrame(m.get(), out, KemoMatrixOrderingRowMajor), 0);
  EXPECT_EQ(std::vector<double>(out, out + 16), std::vector<double>(rowMajor, rowMajor + 16));
  EXPECT_EQ(kemoRobotModelSetBaseFrame(m.get(), nullptr, KemoMatrixOrderingRowMajor), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetBaseFrame(nullptr, out, KemoMatrixOrderingRowMajor), KemoStatusInvalidArgument);
}

TEST(RobotModelApi, Payloads) {
  Model m = catalogueArm();
  // The mass is judged before the index: 5 is out of range too, but the NaN decides the status.
  // The centre of mass setter below works the other way round.
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayload(m.get(), 5, kNaN), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayload(m.get(), 0, INFINITY), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayload(m.get(), 1, 1.0), KemoStatusArgumentOutOfRange);
  // A negative mass is accepted and stored as given; the refused masses are the ones that are not
  // finite.
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayload(m.get(), 0, -1.0), 0);
  double mass = 0;
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayload(m.get(), 0, &mass), 0);
  EXPECT_EQ(mass, -1.0);
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayload(m.get(), 1, &mass), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayload(m.get(), 0, nullptr), KemoStatusInvalidArgument);

  const double bad[1] = {kNaN};
  // A refused list changes nothing, so the payload read back next is still the -1.0 set above. The
  // array starts at 0 so that a read which wrote nothing would fail the check.
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayloads(m.get(), bad), KemoStatusInvalidArgument);
  double all[1] = {0};
  ASSERT_EQ(kemoRobotModelGetEndEffectorPayloads(m.get(), all), 0);
  EXPECT_EQ(all[0], -1.0);
  const double good[1] = {0.75};
  ASSERT_EQ(kemoRobotModelSetEndEffectorPayloads(m.get(), good), 0);
  ASSERT_EQ(kemoRobotModelGetEndEffectorPayloads(m.get(), all), 0);
  EXPECT_EQ(all[0], 0.75);

  const double com[3] = {0.1, 0.2, 0.3};
  const double badCom[3] = {0.1, kNaN, 0.3};
  // Here the index is judged before the values, so index 1 with a NaN coordinate reports out of
  // range. With a good index the NaN in the middle coordinate is enough to refuse the whole
  // vector.
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayloadCenterOfMass(m.get(), 1, badCom), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayloadCenterOfMass(m.get(), 0, badCom), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelSetEndEffectorPayloadCenterOfMass(m.get(), 0, com), 0);
  double read[3];
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayloadCenterOfMass(m.get(), 0, read), 0);
  EXPECT_EQ(std::vector<double>(read, read + 3), std::vector<double>(com, com + 3));
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayloadCenterOfMass(m.get(), 2, read), KemoStatusArgumentOutOfRange);
}

TEST(RobotModelApi, CompensationTorques) {
  Model m = catalogueArm();
  const double q[3] = {0.1, 0.2, 0.3};
  const double zero[3] = {0, 0, 0};
  const double g[3] = {0, 0, -9.81};
  double torques[3] = {7, 7, 7};
  EXPECT_EQ(kemoRobotModelGetGravityCompensationTorques(m.get(), q, nullptr, torques), KemoStatusInvalidArgument);
  // The gravity result leaves a nonzero value in torques[1], so the zeros expected after the
  // dynamics call must have been written by that call.
  EXPECT_EQ(kemoRobotModelGetGravityCompensationTorques(m.get(), q, g, torques), 0);
  EXPECT_NE(torques[1], 0.0);
  EXPECT_EQ(kemoRobotModelGetDynamicsCompensationTorques(m.get(), q, q, zero, nullptr, torques),
            KemoStatusInvalidArgument);
  // With the last two inputs zero the torques are exactly zero, though gravity loads the arm in
  // the same pose. The dynamics call thus leaves gravity out, and a caller who needs both must add
  // the two results.
  EXPECT_EQ(kemoRobotModelGetDynamicsCompensationTorques(m.get(), q, q, zero, zero, torques), 0);
  EXPECT_EQ(std::vector<double>(torques, torques + 3), std::vector<double>(3, 0.0));
}

TEST(RobotModelApi, CompensationTorquesMayOverwriteTheirInputs) {
  Model m = catalogueArm();
  ASSERT_EQ(kemoRobotModelSetEndEffectorPayload(m.get(), 0, 0.5), 0);
  const std::vector<double> q = {0.1, -0.7, 0.4};
  const std::vector<double> v = {0.3, -0.2, 0.5};
  const std::vector<double> a = {1.0, 2.0, -1.5};
  const double g[3] = {0, 0, -9.81};
  std::vector<double> expected(3);
  // The reference comes from a separate output array. The call that follows gives the same pointer
  // for angles and torques, and would differ if a torque were stored before the last angle was
  // read.
  ASSERT_EQ(kemoRobotModelGetGravityCompensationTorques(m.get(), q.data(), g, expected.data()), 0);
  std::vector<double> inPlace = q;
  ASSERT_EQ(kemoRobotModelGetGravityCompensationTorques(m.get(), inPlace.data(), g, inPlace.data()), 0);
  EXPECT_EQ(inPlace, expected);

  // Each input in turn shares its array with the torques.
  ASSERT_EQ(kemoRobotModelGetDynamicsCompensationTorques(m.get(), q.data(), q.data(), v.data(), a.data(),
                                                         expected.data()),
            0);
  for (int shared = 0; shared < 4; ++shared) {
    // The inputs are rebuilt on each pass because the call overwrites one of them. q appears twice
    // as two separate copies, so passes 0 and 1 overlap the first and second input one at a time.
    std::vector<double> inputs[4] = {q, q, v, a};
    double* torques = inputs[shared].data();
    ASSERT_EQ(kemoRobotModelGetDynamicsCompensationTorques(m.get(), inputs[0].data(), inputs[1].data(),
                                                           inputs[2].data(), inputs[3].data(), torques),
              0);
    EXPECT_EQ(std::vector<double>(torques, torques + 3), expected) << "input " << shared;
  }
}

TEST(RobotModelApi, TagsAndMeshPaths) {
  Model m(kemoRobotModelCreate());
  // Built with the C++ factory, then released from its smart pointer, so that the model becomes
  // the only owner. Keeping the smart pointer as well would destroy the element twice.
  ASSERT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0,
                              toHandle(createJoint(KemoJointTypeRotationZ, std::string("elbow"), false, 1.0).release())),
            0);
  ASSERT_EQ(kemoRobotModelAdd(m.get(), nullptr, 0,
                              toHandle(createRigidBody(std::nullopt, Matrix4::Identity(), 1.0, Inertia{}, Matrix4::Identity(),
                                                  1, 1, MeshInfo{"arm.stl", false, Matrix4::Identity()})
                                      .release())),
            0);
  size_t index = 9;
  // The tag length is given without a terminating zero: 5 matches "elbow", while 4 looks up "elbo"
  // and finds nothing, so a prefix does not match. The index starts at 9 so that the 0 must come
  // from the call.
  EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(m.get(), "elbow", 5, &index), 0);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(m.get(), "elbow", 4, &index), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(m.get(), "elbow", 0, &index), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(m.get(), nullptr, 5, &index), KemoStatusInvalidArgument);

  size_t length = 0;
  EXPECT_EQ(kemoRobotModelGetMeshPath(m.get(), 0, nullptr, nullptr), KemoStatusInvalidArgument);
  // Meshes are numbered among themselves and not by element: the body is element 1, but its mesh
  // is 0 and mesh 1 does not exist.
  EXPECT_EQ(kemoRobotModelGetMeshPath(m.get(), 1, nullptr, &length), KemoStatusArgumentOutOfRange);
  // A null buffer asks only for the size. The answer 8 counts the 7 characters of "arm.stl" and
  // the terminating zero, which is what the buffer below is sized for.
  ASSERT_EQ(kemoRobotModelGetMeshPath(m.get(), 0, nullptr, &length), 0);
  EXPECT_EQ(length, 8u);
  char buffer[8];
  ASSERT_EQ(kemoRobotModelGetMeshPath(m.get(), 0, buffer, &length), 0);
  EXPECT_STREQ(buffer, "arm.stl");
  EXPECT_EQ(kemoRobotModelGetMeshPath(nullptr, 0, buffer, &length), KemoStatusInvalidArgument);
}

TEST(RobotModelApi, ElementFactories) {
  // A type value without a catalogue entry yields a null handle, so callers must check before use.
  // Passing that null on to kemoRobotModelAdd is refused there as an invalid argument.
  EXPECT_EQ(kemoRobotModelElementCreateActuator(static_cast<KemoActuatorType>(21)), nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateBracket(static_cast<KemoBracketType>(18)), nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateJoint(static_cast<KemoJointType>(6)), nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateLink(static_cast<KemoLinkType>(4), KemoLinkInputTypeInline,
                                            KemoLinkOutputTypeInline, 0.1, 0),
            nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateEndEffector(static_cast<KemoEndEffectorType>(3), nullptr, nullptr, 0, nullptr,
                                                   KemoMatrixOrderingRowMajor),
            nullptr);
  // A body needs its frame and its inertia, and an output count of 2 needs an array of output
  // transforms.
  EXPECT_EQ(kemoRobotModelElementCreateRigidBody(nullptr, kInertia, 1, 0, nullptr, KemoMatrixOrderingRowMajor), nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateRigidBody(kIdentity, nullptr, 1, 0, nullptr, KemoMatrixOrderingRowMajor), nullptr);
  EXPECT_EQ(kemoRobotModelElementCreateRigidBody(kIdentity, kInertia, 1, 2, nullptr, KemoMatrixOrderingRowMajor), nullptr);

  const double columnMajorCom[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1};
  const double rowMajorOut[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.4, 0, 0, 0, 1};
  const double columnMajorOut[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.4, 1};
  // The elements made from here on are never added to a model, so the test owns them and releases
  // each one itself. fromHandle gives access to the C++ fields behind the handle.
  auto* custom = fromHandle(kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeCustom, columnMajorCom, kInertia, 0.3,
                                                              columnMajorOut, KemoMatrixOrderingColumnMajor));
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->asBody()->mass, 0.3);
  // The offsets stand at 12, 13 and 14 of the column-major array. Read as row-major they would
  // fall into the bottom row, and the frame would have no translation.
  EXPECT_EQ(custom->asBody()->comFrame, translation(0.1, 0.2, 0.3));
  EXPECT_EQ(custom->asBody()->inertia, (Inertia{0.1, 0.1, 0.1, 0, 0, 0}));
  EXPECT_EQ(custom->outputTransforms[0], translation(0, 0, 0.4));
  kemoRobotModelElementRelease(toHandle(custom));

  // The grippers keep their catalogue body whatever is passed.
  auto* gripper = fromHandle(kemoRobotModelElementCreateEndEffector(KemoEndEffectorTypeLMParallel, kIdentity, kInertia, 9.0,
                                                               rowMajorOut, KemoMatrixOrderingRowMajor));
  // The mass 9.0 and the output offset 0.4 passed in are ignored. The long decimals are 0.2464 and
  // 0.095 in single precision widened to double, so the short forms would not compare equal.
  EXPECT_EQ(gripper->asBody()->mass, 0.24639999866485596);
  EXPECT_EQ(gripper->outputTransforms[0], translation(0, 0, 0.0949999988079071));
  kemoRobotModelElementRelease(toHandle(gripper));

  // Two row-major matrices stand back to back, 16 values each. The first has its x offset at index
  // 3, the second its y offset at 16 + 7 = 23.
  const double outputs[32] = {1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                              1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1, 0, 0, 0, 0, 1};
  auto* fork = fromHandle(kemoRobotModelElementCreateRigidBody(kIdentity, kInertia, 2.0, 2, outputs, KemoMatrixOrderingRowMajor));
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->outputTransforms, (Transforms{translation(0.5, 0, 0), translation(0, 0.5, 0)}));
  EXPECT_EQ(fork->outputInterfaceTypes, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(fork->metadata.element_type, KemoRobotModelElementTypeRigidBody);
  kemoRobotModelElementRelease(toHandle(fork));
}

// C callers (and bindings written against the byte layout) read these
// records by offset.
TEST(RobotModelApi, RecordsKeepTheirByteLayout) {
  EXPECT_EQ(sizeof(KemoRobotModelElementMetadata), 32u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, element_type), 4u);
  // Offset 8 is shared by the actuator and end effector types, and offset 16 by the link output
  // type and the gear ratio. These fields overlap, so a reader must look at element_type first to
  // know which one applies.
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, actuator_type), 8u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, end_effector_type), 8u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, link_input_type), 12u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, link_output_type), 16u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, gear_ratio), 16u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, extension), 20u);
  EXPECT_EQ(offsetof(KemoRobotModelElementMetadata, twist), 24u);
  // The last field checked starts at 24 and the record ends at 28, so nothing can be added or
  // widened without changing the stride of the topology arrays.
  EXPECT_EQ(sizeof(KemoRobotModelElementTopology), 28u);
  EXPECT_EQ(offsetof(KemoRobotModelElementTopology, parent_output_index), 8u);
  EXPECT_EQ(offsetof(KemoRobotModelElementTopology, end_effector_index), 24u);
}

TEST(RobotModelApi, NullModelsAnswerZeroOrInvalid) {
  // The counting calls have no status to return, so a null model counts as empty; the calls that
  // fill an array report an invalid argument instead.
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(nullptr), 0u);
  EXPECT_EQ(kemoRobotModelGetNumberOfDoFs(nullptr), 0u);
  EXPECT_EQ(kemoRobotModelGetNumberOfFrames(nullptr, KemoFrameTypeOutput), 0u);
  double out[4];
  EXPECT_EQ(kemoRobotModelGetMasses(nullptr, out), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetMaxSpeeds(nullptr, out), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetMaxEfforts(nullptr, out), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayloads(nullptr, out), KemoStatusInvalidArgument);
  kemoRobotModelRelease(nullptr);
}

}  // namespace
