#pragma once

// Small robot models shared by the kinematics tests, built through the
// library's own factories.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kinematics/catalogue.h"
#include "kinematics/elements.h"
#include "kinematics/kinematics.h"
#include "kinematics/robot_model_handle.h"

namespace kemo_test {

using namespace kemo::kinematics;

inline Matrix4 translation(double x, double y, double z) { return translationMatrix(x, y, z); }

inline Matrix4 rotation(int axis, double angle) {
  Matrix4 t = Matrix4::Identity();
  setAxisRotation(t, axis, angle);
  return t;
}

// A rigid body with the given outputs, accepting anything on each.
inline std::unique_ptr<TransformGenerator> body(double mass, const Matrix4& com, const Frames& outputs) {
  return createRigidBodyWithOutputs(std::nullopt, com, mass, Inertia{0.01, 0.02, 0.03, 0, 0, 0}, outputs, 1,
                                    std::vector<int>(outputs.size(), 1), MeshInfo{});
}

inline std::unique_ptr<TransformGenerator> customEndEffector(const Matrix4& output) {
  return createEndEffector(KemoEndEffectorTypeCustom, std::nullopt, output);
}

// Builds a model element by element; a null parent attaches to output 0 of
// the last element (or makes the root).
class Builder {
 public:
  Builder() : handle_(makeRobotModel()) {}

  TransformGenerator* add(std::unique_ptr<TransformGenerator> element, TransformGenerator* parent = nullptr,
                          size_t output = 0) {
    EXPECT_NE(element, nullptr);
    TransformGenerator* raw = element.get();
    const bool added = model().addElement(parent, std::move(element), output) == Kinematics::AddResult::Added;
    EXPECT_TRUE(added);
    return added ? raw : nullptr;
  }

  Kinematics& model() { return handle_->kinematics(); }
  std::unique_ptr<RobotModelHandle> release() { return std::move(handle_); }

 private:
  std::unique_ptr<RobotModelHandle> handle_;
};

// Two rotation joints about z with unit links along x and an end effector.
inline std::unique_ptr<RobotModelHandle> planarArm() {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(1.0, translation(0.5, 0, 0), {translation(1, 0, 0)}));
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(1.0, translation(0.5, 0, 0), {translation(1, 0, 0)}));
  b.add(customEndEffector(Matrix4::Identity()));
  return b.release();
}

// Negated and geared joints, prismatic joints, a catalogue bracket and
// twisted links, and a body that branches into two arms, each with an end
// effector.
inline std::unique_ptr<RobotModelHandle> branchedModel() {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(body(2.0, translation(0.1, 0.0, 0.2), {translation(0.0, 0.0, 0.4)}));
  b.add(createJoint(KemoJointTypeRotationY, std::nullopt, true, 2.5));
  b.add(body(1.0, translation(0.2, 0.05, 0.0), {translation(0.45, 0.0, 0.05) * rotation(0, 0.3)}));
  b.add(createJoint(KemoJointTypeTranslationX, std::nullopt, true, 0.5));
  TransformGenerator* fork =
      b.add(body(0.7, translation(0.0, 0.0, 0.1), {translation(0.0, 0.2, 0.1) * rotation(0, -1.2),
                                                   translation(0.1, -0.2, 0.0) * rotation(2, 0.7)}));
  // Arm on output 0: actuator, bracket, actuator, twisted link, gripper.
  b.add(createJoint(KemoJointTypeRotationX, std::nullopt, false, 3.0), fork, 0);
  b.add(createActuator(KemoActuatorTypeQD_2, std::nullopt));
  b.add(createBracket(KemoBracketTypeQDHeavyRightOutside, std::nullopt));
  b.add(createActuator(KemoActuatorTypeQF_1, std::nullopt));
  b.add(createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, 0.3, 0.4));
  b.add(createActuator(KemoActuatorTypeQD_1, std::nullopt));
  b.add(createEndEffector(KemoEndEffectorTypeQDParallel, std::nullopt,
                          defaultEndEffectorOutputFrame(KemoEndEffectorTypeQDParallel)));
  // Arm on output 1: prismatic z, negated rotation, body, end effector.
  b.add(createJoint(KemoJointTypeTranslationZ, std::nullopt, false, 1.0), fork, 1);
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, true, 1.0));
  b.add(body(0.4, translation(0.0, 0.1, 0.0), {translation(0.0, 0.3, 0.0)}));
  b.add(createJoint(KemoJointTypeTranslationY, std::nullopt, false, 4.0));
  b.add(customEndEffector(translation(0.05, 0.0, 0.1) * rotation(1, 0.5)));
  return b.release();
}

// A catalogue arm of six actuators with brackets and links, ending in a
// gripper.
inline std::unique_ptr<RobotModelHandle> catalogueArm6() {
  Builder b;
  b.add(createActuator(KemoActuatorTypeQF_3, std::nullopt));
  b.add(createBracket(KemoBracketTypeQDHeavyLeftOutside, std::nullopt));
  b.add(createActuator(KemoActuatorTypeQF_3, std::nullopt));
  b.add(createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, 0.325,
                   3.141592653589793));
  b.add(createActuator(KemoActuatorTypeQF_2, std::nullopt));
  b.add(createLink(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, std::nullopt, 0.325, 0.0));
  b.add(createActuator(KemoActuatorTypeQD_2, std::nullopt));
  b.add(createBracket(KemoBracketTypeQDLightRight, std::nullopt));
  b.add(createActuator(KemoActuatorTypeQD_1, std::nullopt));
  b.add(createBracket(KemoBracketTypeQDLightLeft, std::nullopt));
  b.add(createActuator(KemoActuatorTypeQD_1, std::nullopt));
  b.add(createEndEffector(KemoEndEffectorTypeQDParallel, std::nullopt,
                          defaultEndEffectorOutputFrame(KemoEndEffectorTypeQDParallel)));
  return b.release();
}

// A chain of n rotation joints about alternating axes with metre-scale
// links between them, ending in an end effector.
inline std::unique_ptr<RobotModelHandle> jointChain(int n) {
  Builder b;
  for (int i = 0; i < n; ++i) {
    b.add(createJoint(static_cast<KemoJointType>(i % 3), std::nullopt, false, 1.0));
    b.add(body(0.5, translation(0.05, 0.0, 0.1), {translation(0.1, 0.02 * (i % 4), 0.2) * rotation(0, 0.1 * i)}));
  }
  b.add(customEndEffector(translation(0.0, 0.0, 0.1)));
  return b.release();
}

inline std::vector<double> samplePositions(size_t n, double seed = 0.3) {
  std::vector<double> q(n);
  for (size_t i = 0; i < n; ++i) {
    q[i] = std::sin(seed + 1.7 * static_cast<double>(i)) * 1.2;
  }
  return q;
}

// The joint positions the model holds, in DoF order: every element's joints,
// elements in element order.
inline std::vector<double> storedPositions(const Kinematics& model) {
  std::vector<double> positions;
  for (const auto& element : model.elements()) {
    for (const BaseJoint* joint : static_cast<const TransformGenerator&>(*element).getJoints()) {
      positions.push_back(joint->position);
    }
  }
  return positions;
}

}  // namespace kemo_test
