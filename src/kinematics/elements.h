#pragma once

// The element classes of a robot model and their generic factories. An
// element has one input (by which it hangs from a parent output) and zero or
// more outputs, each with a transform relative to the input.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kemo.h"
#include "kinematics/geometry.h"
#include "kinematics/sin_cos.h"

namespace kemo::kinematics {

// Writes the rotation about one axis (0 x, 1 y, 2 z) by angle into the
// rotation block of t; the translation stays.
inline void setAxisRotation(Matrix4& t, int axis, double angle) {
  double s;
  double c;
  sinCos(angle, s, c);
  auto r = t.topLeftCorner<3, 3>();
  switch (axis) {
    case 0: r << 1, 0, 0, 0, c, -s, 0, s, c; break;
    case 1: r << c, 0, s, 0, 1, 0, -s, 0, c; break;
    default: r << c, -s, 0, s, c, 0, 0, 0, 1; break;
  }
}

class BaseBody;
class BaseJoint;
class EndEffector;

using Tag = std::optional<std::string>;
using Inertia = std::array<double, 6>;  // xx, yy, zz, xy, xz, yz about the centre of mass

// Base of every element. The model (Kinematics) writes the index fields and
// the cached input frame; factories fill the rest.
class TransformGenerator {
 public:
  TransformGenerator(Tag tag, size_t outputCount);
  TransformGenerator(Tag tag, const Matrix4& output);
  TransformGenerator(Tag tag, const Frames& outputs);
  virtual ~TransformGenerator() = default;
  TransformGenerator(const TransformGenerator&) = delete;
  TransformGenerator& operator=(const TransformGenerator&) = delete;

  virtual BaseBody* asBody() { return nullptr; }
  virtual const BaseBody* asBody() const { return nullptr; }
  // A non-null answer is what marks an end effector everywhere in the model.
  virtual const EndEffector* asEndEffector() const { return nullptr; }
  virtual EndEffector* asEndEffector() { return nullptr; }
  virtual std::vector<const BaseJoint*> getJoints() const { return {}; }
  virtual std::vector<BaseJoint*> getJoints() { return {}; }
  virtual size_t getNumDoFs() const { return 0; }

  size_t getOutputCount() const { return outputTransforms.size(); }

  Tag tag;
  // The element's input in base coordinates; a cache that every whole-model
  // frame computation rewrites.
  Matrix4 inputFrame = Matrix4::Identity();
  // The numbering below is written when the model numbers itself, which it
  // does at the first query after a run of adds; until then an added
  // element's elementIndex is only its place in the model's element list.
  int32_t parentOutputFrameIndex = 0;  // global output-frame index of the parent output; -1 for the root
  int32_t parentElementIndex = 0;      // -1 for the root
  int32_t outputIndexOnParent = 0;     // set when added
  int32_t elementIndex = 0;
  int32_t depth = 0;                   // parents above it; set when added
  KemoRobotModelElementMetadata metadata;
  std::vector<int32_t> outputFrameIndices;  // -1 until the model numbers them
  std::vector<std::shared_ptr<TransformGenerator>> children;  // one per output, null while free
  // Interface types decide what may attach where: 0 nothing, 1 anything,
  // k mates with -k.
  int32_t inputInterfaceType = 0;
  std::vector<int32_t> outputInterfaceTypes;
  Transforms outputTransforms;
};

// One degree of freedom: a turn about one axis or a move along one, written
// into the owning element's first output transform. Not virtual: the model
// sets every joint on every query, and one plain call per DoF keeps that
// loop tight. Deliberately not deletable through this interface: the owning
// element's destructor is the one that runs.
class BaseJoint {
 public:
  BaseJoint(const BaseJoint&) = delete;
  BaseJoint& operator=(const BaseJoint&) = delete;

  // Stores q and recomputes the owning element's first output transform.
  // Returns false (changing nothing) when q equals the stored position; a NaN
  // never compares equal, so it is always stored.
  bool setPosition(double q) {
    if (!storePosition(q)) {
      return false;
    }
    if (rotational_) {
      double sine;
      double cosine;
      sinCos(motion(), sine, cosine);
      turn(cosine, sine);
    } else {
      move(motion());
    }
    return true;
  }

  // setPosition in parts, for a model that sets many joints at once and
  // takes their sines and cosines two at a time: store the position (false
  // when it is unchanged), then turn by the motion's cosine and sine, or
  // move by the motion.
  bool storePosition(double q) {
    if (q == position) {
      return false;
    }
    position = q;
    return true;
  }
  // q * -s equals (q * -1) * s bit for bit, so negated joints need no branch.
  double motion() const { return position * scale_; }
  void turn(double cosine, double sine) {
    // Only the four entries that turn: the rest of the rotation block stays
    // as the identity made it.
    double* t = motion_->data();
    t[cosine_[0]] = cosine;
    t[cosine_[1]] = cosine;
    t[sine_] = sine;
    t[negatedSine_] = -sine;
  }
  void move(double offset) { (*motion_)(axis_, 3) = offset; }

  bool isRotational() const { return rotational_; }
  int getAxis() const { return axis_; }  // 0 x, 1 y, 2 z
  // d(joint motion)/d(position): 1 / gear ratio, negative for a negated
  // joint, so Jacobian columns are the true derivatives of the frames.
  double getPositionScale() const { return scale_; }

  double position = 0.0;
  double maxSpeed = 0.0;
  double maxEffort = 0.0;

 protected:
  // motion: the owner's transform this joint moves; it outlives the joint.
  BaseJoint(Matrix4& motion, bool rotational, int axis, double scale)
      : motion_(&motion), rotational_(rotational), axis_(axis), scale_(scale) {
    // Column-major offsets of the turning entries of the rotation about
    // `axis` (as setAxisRotation writes them): the cosines on the diagonal,
    // the sine below it (above it for y) and the negated sine opposite.
    const int lo = axis == 0 ? 1 : 0;
    const int hi = axis == 2 ? 1 : 2;
    cosine_[0] = lo * 5;
    cosine_[1] = hi * 5;
    sine_ = axis == 1 ? hi * 4 + lo : lo * 4 + hi;
    negatedSine_ = axis == 1 ? lo * 4 + hi : hi * 4 + lo;
  }
  ~BaseJoint() = default;

 private:
  Matrix4* motion_;
  bool rotational_;
  int axis_;
  int cosine_[2];
  int sine_;
  int negatedSine_;
  double scale_;
};

struct MeshInfo {
  std::string path;  // empty when there is no mesh
  bool catalogueMesh = false;  // true for brackets and links; kept for callers that want it
  Matrix4 frame = Matrix4::Identity();  // relative to the element's input
};

class BaseBody : public TransformGenerator {
 public:
  using TransformGenerator::TransformGenerator;

  Matrix4 comFrame = Matrix4::Identity();  // relative to the element's input
  Inertia inertia{};
  double mass = 0.0;
  MeshInfo mesh;
};

// Rigid bodies, brackets and links; only their metadata tells them apart.
class RigidBody final : public BaseBody {
 public:
  using BaseBody::BaseBody;
  BaseBody* asBody() override { return this; }
  const BaseBody* asBody() const override { return this; }
};

class EndEffector final : public BaseBody {
 public:
  EndEffector(Tag tag, const Matrix4& output);
  BaseBody* asBody() override { return this; }
  const BaseBody* asBody() const override { return this; }
  const EndEffector* asEndEffector() const override { return this; }
  EndEffector* asEndEffector() override { return this; }

  double payloadMass = 0.0;
  std::array<double, 3> payloadCenterOfMass{};  // in the end effector's input frame
};

// A catalogue actuator: a body whose single output turns about its z axis.
class Actuator final : public BaseBody, public BaseJoint {
 public:
  Actuator(Tag tag, double outputLength);
  BaseBody* asBody() override { return this; }
  const BaseBody* asBody() const override { return this; }
  std::vector<const BaseJoint*> getJoints() const override { return {this}; }
  std::vector<BaseJoint*> getJoints() override { return {this}; }
  size_t getNumDoFs() const override { return 1; }
};

// Narrows to float with a defined result for values beyond float's range.
float narrowToFloat(double value);

// Factories: a uniquely owned element, or null for an unknown type value or
// mismatched lists. They never throw for bad values.
std::unique_ptr<TransformGenerator> createJoint(KemoJointType type, Tag tag, bool negated, double gearRatio);
std::unique_ptr<TransformGenerator> createRigidBody(Tag tag, const Matrix4& comFrame, double mass,
                                                    const Inertia& inertia, const Matrix4& outputFrame,
                                                    int inputInterfaceType, int outputInterfaceType, MeshInfo mesh);
std::unique_ptr<TransformGenerator> createRigidBodyWithOutputs(Tag tag, const Matrix4& comFrame, double mass,
                                                               const Inertia& inertia, const Frames& outputFrames,
                                                               int inputInterfaceType,
                                                               const std::vector<int>& outputInterfaceTypes,
                                                               MeshInfo mesh);
std::unique_ptr<TransformGenerator> createEndEffector(KemoEndEffectorType type, Tag tag, const Matrix4& outputFrame);
Matrix4 defaultEndEffectorOutputFrame(KemoEndEffectorType type);

// An untagged end effector of `type` at its usual output frame. Only a Custom
// one takes the values given here; an absent frame or inertia keeps the
// default. Null for an unknown type.
std::unique_ptr<TransformGenerator> createEndEffectorWith(KemoEndEffectorType type, double mass,
                                                          const std::optional<Matrix4>& comFrame,
                                                          const std::optional<Inertia>& inertia,
                                                          const std::optional<Matrix4>& outputFrame);

}  // namespace kemo::kinematics
