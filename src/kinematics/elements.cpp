/*
 * Builds the joints, bodies and end effectors that a robot model is assembled from. The
 * TransformGenerator constructors give all per-output lists the same length; the factories check
 * type values or list lengths, return null on a mismatch, and otherwise fill in mass properties,
 * interface types and metadata. Joint and Actuator give BaseJoint a reference to their own first
 * output transform, so a new position is written straight into that frame. The list holding it
 * must therefore not be reallocated afterwards.
 */
#include "kinematics/elements.h"

#include "kinematics/catalogue.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace kemo::kinematics {

namespace {

// Zeroing first leaves the fields that do not apply to an element at 0; struct_size has to follow,
// or memset would wipe it.
KemoRobotModelElementMetadata blankMetadata() {
  KemoRobotModelElementMetadata m;
  std::memset(&m, 0, sizeof m);
  m.struct_size = sizeof(KemoRobotModelElementMetadata);
  return m;
}

// A joint of one axis; everything it does is BaseJoint's motion.
class Joint final : public TransformGenerator, public BaseJoint {
 public:
  // Types run rotation x, y, z, then translation x, y, z: type 4 gives axis 4 % 3 = 1, a move
  // along y. A negated joint with gear ratio 50 gets scale -0.02. TransformGenerator is the first
  // base, so outputTransforms[0] exists when BaseJoint stores its address.
  Joint(Tag tag, KemoJointType type, bool negated, double gearRatio)
      : TransformGenerator(std::move(tag), size_t{1}),
        BaseJoint(outputTransforms[0], type <= KemoJointTypeRotationZ, static_cast<int>(type) % 3,
                  negated ? -(1.0 / gearRatio) : 1.0 / gearRatio) {
    maxSpeed = std::numeric_limits<double>::infinity();
    maxEffort = std::numeric_limits<double>::infinity();
    inputInterfaceType = 1;
    outputInterfaceTypes[0] = 1;
  }

  std::vector<const BaseJoint*> getJoints() const override { return {this}; }
  std::vector<BaseJoint*> getJoints() override { return {this}; }
  size_t getNumDoFs() const override { return 1; }
};

}  // namespace

TransformGenerator::TransformGenerator(Tag t, size_t outputCount)
    : tag(std::move(t)),
      metadata(blankMetadata()),
      outputFrameIndices(outputCount, -1),
      children(outputCount),
      outputInterfaceTypes(outputCount, 0),
      outputTransforms(outputCount, Matrix4::Identity()) {}

TransformGenerator::TransformGenerator(Tag t, const Matrix4& output) : TransformGenerator(std::move(t), size_t{1}) {
  outputTransforms[0] = output;
}

TransformGenerator::TransformGenerator(Tag t, const Frames& outputs) : TransformGenerator(std::move(t), outputs.size()) {
  // Copied through iterators because Frames and Transforms use different allocators and so are
  // distinct vector types.
  outputTransforms.assign(outputs.begin(), outputs.end());
}

EndEffector::EndEffector(Tag t, const Matrix4& output) : BaseBody(std::move(t), output) {}

Actuator::Actuator(Tag t, double outputLength)
    : BaseBody(std::move(t), size_t{1}), BaseJoint(outputTransforms[0], true, 2, 1.0) {
  // Sets only the translation. BaseJoint::turn writes just rotation entries, so the length
  // survives each change of position.
  outputTransforms[0](2, 3) = outputLength;
}

// The bounds checks avoid a cast that C++ leaves undefined for out-of-range values: 1e39 becomes
// infinity. NaN fails both comparisons and stays NaN through the cast.
float narrowToFloat(double value) {
  if (value > FLT_MAX) {
    return std::numeric_limits<float>::infinity();
  }
  if (value < -FLT_MAX) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::unique_ptr<TransformGenerator> createJoint(KemoJointType type, Tag tag, bool negated, double gearRatio) {
  if (static_cast<int>(type) < 0 || static_cast<int>(type) > KemoJointTypeTranslationZ) {
    return nullptr;
  }
  auto joint = std::make_unique<Joint>(std::move(tag), type, negated, gearRatio);
  joint->metadata.element_type = KemoRobotModelElementTypeJoint;
  joint->metadata.joint_type = type;
  // The ratio is stored as given; negation shows only in the sign of getPositionScale.
  joint->metadata.gear_ratio = gearRatio;
  return joint;
}

std::unique_ptr<TransformGenerator> createRigidBody(Tag tag, const Matrix4& comFrame, double mass,
                                                    const Inertia& inertia, const Matrix4& outputFrame,
                                                    int inputInterfaceType, int outputInterfaceType, MeshInfo mesh) {
  return createRigidBodyWithOutputs(std::move(tag), comFrame, mass, inertia, Frames{outputFrame}, inputInterfaceType,
                                    {outputInterfaceType}, std::move(mesh));
}

std::unique_ptr<TransformGenerator> createRigidBodyWithOutputs(Tag tag, const Matrix4& comFrame, double mass,
                                                               const Inertia& inertia, const Frames& outputFrames,
                                                               int inputInterfaceType,
                                                               const std::vector<int>& outputInterfaceTypes,
                                                               MeshInfo mesh) {
  // Frame i and interface type i describe the same output, so the lists must pair up; two empty
  // lists give a body without outputs.
  if (outputFrames.size() != outputInterfaceTypes.size()) {
    return nullptr;
  }
  auto body = std::make_unique<RigidBody>(std::move(tag), outputFrames);
  body->comFrame = comFrame;
  body->mass = mass;
  body->inertia = inertia;
  body->mesh = std::move(mesh);
  body->inputInterfaceType = inputInterfaceType;
  body->outputInterfaceTypes.assign(outputInterfaceTypes.begin(), outputInterfaceTypes.end());
  body->metadata.element_type = KemoRobotModelElementTypeRigidBody;
  return body;
}

namespace {
// The two parallel grippers share one body: a small sphere carried 45 mm out.
constexpr float kGripperMass = 0.2464f;
constexpr float kGripperComZ = 0.045f;
constexpr float kGripperRadius = 0.025f;
// Supplied by defaultEndEffectorOutputFrame; createEndEffector itself uses whatever output frame
// the caller passes.
constexpr float kGripperOutputZ = 0.095f;
}  // namespace

std::unique_ptr<TransformGenerator> createEndEffector(KemoEndEffectorType type, Tag tag, const Matrix4& outputFrame) {
  static constexpr int32_t kInputTypes[] = {1, -5, -6};
  const int t = static_cast<int>(type);
  if (t < 0 || t > KemoEndEffectorTypeLMParallel) {
    return nullptr;
  }
  auto ee = std::make_unique<EndEffector>(std::move(tag), outputFrame);
  ee->inputInterfaceType = kInputTypes[t];
  ee->outputInterfaceTypes[0] = 0;  // nothing attaches below an end effector
  // A custom end effector keeps BaseBody's defaults: zero mass and inertia, identity
  // centre-of-mass frame. For a gripper each diagonal inertia term is about 0.2464 * 0.4 * 0.025 *
  // 0.025 = 0.0000616.
  if (type != KemoEndEffectorTypeCustom) {
    ee->mass = kGripperMass;
    ee->comFrame(2, 3) = kGripperComZ;
    ee->inertia = sphereInertia(kGripperMass, kGripperRadius);
  }
  ee->metadata.element_type = KemoRobotModelElementTypeEndEffector;
  ee->metadata.end_effector_type = type;
  return ee;
}

Matrix4 defaultEndEffectorOutputFrame(KemoEndEffectorType type) {
  Matrix4 frame = Matrix4::Identity();
  if (type == KemoEndEffectorTypeQDParallel || type == KemoEndEffectorTypeLMParallel) {
    frame(2, 3) = kGripperOutputZ;
  }
  return frame;
}

std::unique_ptr<TransformGenerator> createEndEffectorWith(KemoEndEffectorType type, double mass,
                                                          const std::optional<Matrix4>& comFrame,
                                                          const std::optional<Inertia>& inertia,
                                                          const std::optional<Matrix4>& outputFrame) {
  auto element = createEndEffector(type, std::nullopt, defaultEndEffectorOutputFrame(type));
  // A null element has to leave before the dereference below; for a gripper the caller's mass,
  // frames and inertia are ignored.
  if (!element || type != KemoEndEffectorTypeCustom) {
    return element;
  }
  EndEffector& ee = *element->asEndEffector();
  if (outputFrame) {
    ee.outputTransforms[0] = *outputFrame;
  }
  // Mass is not optional, so the caller's value is taken even when it is 0.
  ee.mass = mass;
  if (comFrame) {
    ee.comFrame = *comFrame;
  }
  if (inertia) {
    ee.inertia = *inertia;
  }
  return element;
}

}  // namespace kemo::kinematics
