// Building a model in any order of adds and queries gives the same model:
// every query answers bit for bit what a model numbered anew after every
// single add answers. Each model below is built three ways (queried after
// every add, after every third, only at the end) and fingerprinted through
// the C API: counts, metadata, topology of every frame type, tags, mesh
// paths, frames and Jacobians of every type in both orderings, masses,
// limits, payloads and both compensation torques, for the whole model and
// for the subtree under every element. The fingerprints must agree with
// each other and with the ones recorded when the model still renumbered
// itself on every add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kemo.h"
#include "model_fixtures.h"

namespace {

using namespace kemo_test;

// One add: the element, the step whose element is the parent (-1: none,
// which attaches to the model's last element) and the output index.
struct Step {
  std::function<std::unique_ptr<TransformGenerator>()> make;
  int parent = -1;
  size_t output = 0;
};

struct Recipe {
  const char* name;
  Matrix4 base;
  std::vector<Step> steps;
  std::vector<std::string> tags;  // looked up by tag, present or not
};

// Every answer of the C API, byte for byte, in the order asked.
class Fingerprint {
 public:
  template <typename T>
  void add(const T* values, size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(values);
    bytes_.insert(bytes_.end(), p, p + sizeof(T) * count);
  }
  template <typename T>
  void add(const T& value) {
    add(&value, 1);
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // Lines written to standard error meanwhile (end-effector frames asked of
  // models without one warn there), kept apart from the bytes.
  size_t warnings = 0;
  // FNV-1a over the bytes.
  uint64_t hash() const {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char b : bytes_) {
      h = (h ^ b) * 1099511628211ull;
    }
    return h;
  }

 private:
  std::vector<unsigned char> bytes_;
};

// At least one slot, so no query is handed a null pointer by accident.
std::vector<double> buffer(size_t count) { return std::vector<double>(count == 0 ? 1 : count, 0.0); }

std::vector<double> positions(size_t n, double seed) {
  std::vector<double> q = samplePositions(n, seed);
  q.resize(n == 0 ? 1 : n);
  return q;
}

void fingerprintView(KemoRobotModelPtr m, const std::vector<std::string>& tags, double seed, Fingerprint& f) {
  const size_t n = kemoRobotModelGetNumberOfDoFs(m);
  const size_t elements = kemoRobotModelGetNumberOfElements(m);
  f.add(n);
  f.add(elements);
  for (int type = -1; type <= 7; ++type) {
    f.add(kemoRobotModelGetNumberOfFrames(m, static_cast<KemoFrameType>(type)));
  }
  for (size_t i = 0; i <= elements; ++i) {
    KemoRobotModelElementMetadata metadata;
    std::memset(&metadata, 0, sizeof metadata);
    f.add(kemoRobotModelGetElementMetadata(m, i, &metadata));
    f.add(metadata);
  }
  for (int type = 0; type <= 7; ++type) {
    const auto frameType = static_cast<KemoFrameType>(type);
    std::vector<KemoRobotModelElementTopology> records(kemoRobotModelGetNumberOfFrames(m, frameType) + 1);
    std::memset(records.data(), 0xff, records.size() * sizeof(records[0]));
    f.add(kemoRobotModelGetTreeTopology(m, frameType, records.data()));
    f.add(records.data(), records.size());
  }
  for (const std::string& tag : tags) {
    size_t index = 12345;
    f.add(kemoRobotModelGetElementIndexFromTag(m, tag.c_str(), tag.size(), &index));
    f.add(index);
  }
  for (size_t body = 0; body <= kemoRobotModelGetNumberOfFrames(m, KemoFrameTypeMesh); ++body) {
    char text[256] = {};
    size_t length = sizeof text;
    f.add(kemoRobotModelGetMeshPath(m, body, text, &length));
    f.add(length);
    f.add(text, sizeof text);
  }
  double base[16];
  f.add(kemoRobotModelGetBaseFrame(m, base, KemoMatrixOrderingRowMajor));
  f.add(base, 16);

  const std::vector<double> q = positions(n, seed);
  const std::vector<double> q2 = positions(n, seed + 0.9);
  for (int type : {0, 1, 2, 3, 4, 5, 7}) {
    const size_t frames = kemoRobotModelGetNumberOfFrames(m, static_cast<KemoFrameType>(type));
    for (KemoMatrixOrdering ordering : {KemoMatrixOrderingRowMajor, KemoMatrixOrderingColumnMajor}) {
      std::vector<double> out = buffer(16 * frames);
      f.add(kemoRobotModelGetForwardKinematics(m, static_cast<KemoFrameType>(type),
                                               ordering == KemoMatrixOrderingRowMajor ? q.data() : q2.data(),
                                               out.data(), ordering));
      f.add(out.data(), out.size());
      std::vector<double> jacobians = buffer(6 * n * frames);
      f.add(kemoRobotModelGetJacobians(m, static_cast<KemoFrameType>(type),
                                       ordering == KemoMatrixOrderingRowMajor ? q2.data() : q.data(),
                                       jacobians.data(), ordering));
      f.add(jacobians.data(), jacobians.size());
    }
  }
  std::vector<double> values = buffer(kemoRobotModelGetNumberOfFrames(m, KemoFrameTypeCenterOfMass));
  f.add(kemoRobotModelGetMasses(m, values.data()));
  f.add(values.data(), values.size());
  values = buffer(n);
  f.add(kemoRobotModelGetMaxSpeeds(m, values.data()));
  f.add(values.data(), values.size());
  f.add(kemoRobotModelGetMaxEfforts(m, values.data()));
  f.add(values.data(), values.size());
  const size_t endEffectors = kemoRobotModelGetNumberOfFrames(m, KemoFrameTypeEndEffector);
  values = buffer(endEffectors);
  f.add(kemoRobotModelGetEndEffectorPayloads(m, values.data()));
  f.add(values.data(), values.size());
  for (size_t i = 0; i <= endEffectors; ++i) {
    double centre[3] = {7, 7, 7};
    f.add(kemoRobotModelGetEndEffectorPayloadCenterOfMass(m, i, centre));
    f.add(centre, 3);
  }

  const double gravity[3] = {0.4, -0.3, -9.81};
  std::vector<double> torques = buffer(n);
  f.add(kemoRobotModelGetGravityCompensationTorques(m, q.data(), gravity, torques.data()));
  f.add(torques.data(), torques.size());
  const std::vector<double> velocities = positions(n, seed + 2.0);
  const std::vector<double> accelerations = positions(n, seed - 1.0);
  f.add(kemoRobotModelGetDynamicsCompensationTorques(m, q2.data(), q.data(), velocities.data(), accelerations.data(),
                                                     torques.data()));
  f.add(torques.data(), torques.size());
}

// The whole model (with payloads set on every end effector), then the
// subtree under each element.
Fingerprint fingerprintModel(KemoRobotModelPtr m, const std::vector<std::string>& tags) {
  Fingerprint f;
  ::testing::internal::CaptureStderr();
  const size_t endEffectors = kemoRobotModelGetNumberOfFrames(m, KemoFrameTypeEndEffector);
  for (size_t i = 0; i < endEffectors; ++i) {
    const double mass = 0.5 + 0.25 * static_cast<double>(i);
    const double centre[3] = {0.01 * static_cast<double>(i), -0.02, 0.03};
    f.add(kemoRobotModelSetEndEffectorPayload(m, i, mass));
    f.add(kemoRobotModelSetEndEffectorPayloadCenterOfMass(m, i, centre));
  }
  fingerprintView(m, tags, 0.3, f);
  const size_t elements = kemoRobotModelGetNumberOfElements(m);
  for (size_t e = 0; e <= elements; ++e) {
    KemoRobotModelPtr subtree = kemoRobotModelCreateSubtreeFromElement(m, static_cast<int32_t>(e));
    f.add(subtree != nullptr);
    if (subtree != nullptr) {
      fingerprintView(subtree, tags, 0.1 * static_cast<double>(e), f);
      kemoRobotModelRelease(subtree);
    }
  }
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  f.warnings = static_cast<size_t>(std::count(warnings.begin(), warnings.end(), '\n'));
  return f;
}

// Builds the recipe through kemoRobotModelAdd; every `queryEvery` adds (0:
// never) the model is asked everything, as a caller checking its progress
// would. The add statuses are part of the fingerprint.
Fingerprint build(const Recipe& recipe, size_t queryEvery) {
  KemoRobotModelPtr m = kemoRobotModelCreate();
  double base[16];
  matrixToArray(recipe.base, base, true);
  kemoRobotModelSetBaseFrame(m, base, KemoMatrixOrderingRowMajor);
  Fingerprint statuses;
  std::vector<TransformGenerator*> added;
  for (size_t i = 0; i < recipe.steps.size(); ++i) {
    const Step& step = recipe.steps[i];
    std::unique_ptr<TransformGenerator> element = step.make();
    TransformGenerator* raw = element.get();
    TransformGenerator* parent = step.parent >= 0 ? added.at(static_cast<size_t>(step.parent)) : nullptr;
    const KemoStatusCode status =
        kemoRobotModelAdd(m, toHandle(parent), step.output, toHandle(element.release()));
    statuses.add(status);
    added.push_back(status == KemoStatusSuccess ? raw : nullptr);
    if (queryEvery != 0 && (i + 1) % queryEvery == 0) {
      fingerprintModel(m, recipe.tags);
    }
  }
  Fingerprint f = fingerprintModel(m, recipe.tags);
  f.add(statuses.bytes().data(), statuses.bytes().size());
  kemoRobotModelRelease(m);
  return f;
}

// ---- elements --------------------------------------------------------------

std::function<std::unique_ptr<TransformGenerator>()> joint(KemoJointType type, bool negated = false,
                                                           double gear = 1.0, Tag tag = std::nullopt) {
  return [=] { return createJoint(type, tag, negated, gear); };
}

std::function<std::unique_ptr<TransformGenerator>()> actuator(KemoActuatorType type, Tag tag = std::nullopt) {
  return [=] { return createActuator(type, tag); };
}

std::function<std::unique_ptr<TransformGenerator>()> bracket(KemoBracketType type) {
  return [=] { return createBracket(type, std::nullopt); };
}

std::function<std::unique_ptr<TransformGenerator>()> link(KemoLinkType type, KemoLinkInputType in,
                                                          KemoLinkOutputType out, double extension, double twist) {
  return [=] { return createLink(type, in, out, std::nullopt, extension, twist); };
}

std::function<std::unique_ptr<TransformGenerator>()> rigid(double mass, const Frames& outputs,
                                                           Tag tag = std::nullopt, std::string mesh = {}) {
  return [=] {
    MeshInfo info;
    info.path = mesh;
    info.frame = translation(0.01, 0.02, -0.03) * rotation(1, 0.4);
    return createRigidBodyWithOutputs(tag, translation(0.02 * mass, -0.01, 0.05), mass,
                                      Inertia{0.01, 0.02, 0.03, 0.001, -0.002, 0.003}, outputs, 1,
                                      std::vector<int>(outputs.size(), 1), info);
  };
}

std::function<std::unique_ptr<TransformGenerator>()> gripper(KemoEndEffectorType type) {
  return [=] { return createEndEffector(type, std::nullopt, defaultEndEffectorOutputFrame(type)); };
}

std::function<std::unique_ptr<TransformGenerator>()> customGripper(const Matrix4& output, Tag tag = std::nullopt) {
  return [=] {
    auto ee = createEndEffectorWith(KemoEndEffectorTypeCustom, 0.3, translation(0.0, 0.01, 0.04),
                                    Inertia{0.001, 0.002, 0.003, 0, 0, 0}, output);
    ee->tag = tag;
    return ee;
  };
}

Matrix4 twisted(double x, double y, double z, int axis, double angle) {
  return translation(x, y, z) * rotation(axis, angle);
}

// An output transform whose last row is not 0 0 0 1.
Matrix4 projective() {
  Matrix4 t = twisted(0.1, 0.0, 0.2, 2, 0.3);
  t(3, 0) = 0.01;
  t(3, 3) = 1.02;
  return t;
}

std::vector<Recipe> recipes() {
  std::vector<Recipe> r;
  const Matrix4 tilted = twisted(0.5, -0.25, 1.0, 0, 0.2) * rotation(2, -0.7);

  r.push_back({"empty", Matrix4::Identity(), {}, {"none"}});

  r.push_back({"root end effector", tilted, {{customGripper(twisted(0, 0, 0.1, 1, 0.2), std::string("tip"))}},
               {"tip", "none"}});

  // A catalogue arm built with null parents only: every add goes below the
  // last element.
  r.push_back({"QD arm",
               Matrix4::Identity(),
               {{actuator(KemoActuatorTypeQF_3, std::string("base"))},
                {bracket(KemoBracketTypeQDHeavyLeftOutside)},
                {actuator(KemoActuatorTypeQF_3, std::string("shoulder"))},
                {link(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, 0.325,
                      3.141592653589793)},
                {actuator(KemoActuatorTypeQF_2)},
                {link(KemoLinkTypeQD, KemoLinkInputTypeRightAngle, KemoLinkOutputTypeRightAngle, 0.325, 0.0)},
                {actuator(KemoActuatorTypeQD_2)},
                {bracket(KemoBracketTypeQDLightRight)},
                {actuator(KemoActuatorTypeQD_1)},
                {bracket(KemoBracketTypeQDLightLeft)},
                {actuator(KemoActuatorTypeQD_1, std::string("wrist"))},
                {gripper(KemoEndEffectorTypeQDParallel)}},
               {"base", "shoulder", "wrist", "elbow"}});

  // The larger series, an LN to LM adapter link, inline links, and mismatched
  // interfaces that are refused on the way.
  r.push_back({"LN and LM arm",
               tilted,
               {{actuator(KemoActuatorTypeLN_2)},
                {bracket(KemoBracketTypeLNHeavyLeftInside)},
                {actuator(KemoActuatorTypePZ_1)},
                {bracket(KemoBracketTypeQDLightLeft)},  // refused: QD bracket on an LN output
                {link(KemoLinkTypeLN_LM, KemoLinkInputTypeInline, KemoLinkOutputTypeInline, 0.4, 0.5)},
                {actuator(KemoActuatorTypeLM_3)},
                {bracket(KemoBracketTypeLMHeavyRightOutside)},
                {actuator(KemoActuatorTypePV_1)},
                {link(KemoLinkTypeLM, KemoLinkInputTypeInline, KemoLinkOutputTypeRightAngle, 0.2, -1.1)},
                {actuator(KemoActuatorTypePW_2)},
                {actuator(KemoActuatorTypePW_2)},  // refused: actuator on an actuator
                {gripper(KemoEndEffectorTypeLMParallel)}},
               {}});

  // Joints of every kind, negated and geared; a body that branches three
  // ways, its children added out of output order, so later adds land in the
  // middle of every numbering; end effectors on branches; refusals of every
  // kind.
  r.push_back({"branches out of order",
               tilted,
               {
                   /*0*/ {joint(KemoJointTypeRotationZ, false, 1.0, std::string("j0"))},
                   /*1*/ {rigid(2.0, {twisted(0, 0.2, 0.1, 0, -1.2), twisted(0.1, -0.2, 0, 2, 0.7),
                                      twisted(0.3, 0, 0.05, 1, 0.25)})},
                   /*2*/ {joint(KemoJointTypeTranslationZ), 1, 2},
                   /*3*/ {joint(KemoJointTypeRotationY, true, 2.5)},  // below 2: the last element
                   /*4*/ {rigid(1.0, {twisted(0.45, 0, 0.05, 0, 0.3), translation(0, 0.3, 0)}), 3, 0},
                   /*5*/ {customGripper(twisted(0.05, 0, 0.1, 1, 0.5), std::string("left hand")), 4, 1},
                   /*6*/ {joint(KemoJointTypeTranslationX, true, 0.5), 1, 0},
                   /*7*/ {rigid(0.7, {translation(0.0, 0.0, 0.2)})},  // refused: the last element is an end effector
                   /*8*/ {rigid(0.7, {translation(0.0, 0.1, 0.2)}), 6, 0},
                   /*9*/ {joint(KemoJointTypeRotationX, false, 3.0), 4, 0},
                   /*10*/ {joint(KemoJointTypeTranslationY, false, 4.0), 8, 0},
                   /*11*/ {actuator(KemoActuatorTypeQD_2), 10, 0},
                   /*12*/ {bracket(KemoBracketTypeQDHeavyRightOutside), 11, 0},
                   /*13*/ {actuator(KemoActuatorTypeQF_1), 12, 0},
                   /*14*/ {gripper(KemoEndEffectorTypeQDParallel), 13, 0},
                   /*15*/ {joint(KemoJointTypeRotationZ, true, 1.0), 9, 0},
                   /*16*/ {joint(KemoJointTypeRotationZ), 1, 2},   // refused: output taken
                   /*17*/ {joint(KemoJointTypeRotationZ), 1, 3},   // refused: no such output
                   /*18*/ {joint(KemoJointTypeRotationZ), 5, 0},   // refused: below an end effector
                   /*19*/ {joint(KemoJointTypeRotationZ), -1, 1},  // refused: null parent, output 1
                   /*20*/ {rigid(0.4, {twisted(0, 0.3, 0, 2, 0.1)}, std::string("forearm")), 1, 1},
                   /*21*/ {customGripper(Matrix4::Identity()), 20, 0},
               },
               {"j0", "left hand", "forearm", "missing"}});

  // Null-parent adds while the last element in element order moves between
  // branches: output 2 is filled first, then 0 and 1 grow below it.
  r.push_back({"last element moves",
               Matrix4::Identity(),
               {
                   /*0*/ {rigid(1.5, {translation(0.1, 0, 0), translation(0, 0.1, 0), translation(0, 0, 0.1)})},
                   /*1*/ {joint(KemoJointTypeRotationZ), 0, 2},
                   /*2*/ {joint(KemoJointTypeRotationX)},
                   /*3*/ {rigid(0.5, {twisted(0.2, 0, 0, 2, 0.4), twisted(0, 0.2, 0, 0, -0.4)}), 0, 0},
                   /*4*/ {joint(KemoJointTypeTranslationY)},
                   /*5*/ {joint(KemoJointTypeRotationY), 3, 1},
                   /*6*/ {rigid(0.25, {twisted(0.05, 0.05, 0.3, 1, 1.0)})},
                   /*7*/ {actuator(KemoActuatorTypeQD_1), 0, 1},
                   /*8*/ {bracket(KemoBracketTypeQDLightLeft)},  // below 4: output 2's branch stays last
                   /*9*/ {bracket(KemoBracketTypeQDLightLeft), 7, 0},
                   /*10*/ {actuator(KemoActuatorTypeQD_3), 9, 0},
                   /*11*/ {customGripper(translation(0, 0, 0.07)), 10, 0},
                   /*12*/ {actuator(KemoActuatorTypeQF_2)},  // below 8
                   /*13*/ {customGripper(translation(0, 0, 0.02))},
                   /*14*/ {joint(KemoJointTypeRotationZ)},  // refused: the last element is an end effector
                   /*15*/ {rigid(0.3, {translation(0.1, 0, 0), translation(-0.1, 0, 0)}), 3, 0},
                   /*16*/ {joint(KemoJointTypeTranslationZ), 15, 1},
                   /*17*/ {joint(KemoJointTypeRotationX), 15, 0},
                   /*18*/ {customGripper(translation(0, 0.02, 0)), 16, 0},
               },
               {}});

  // Long runs of fixed outputs between moving ones, an output that is not
  // affine, and an end effector hanging from a fixed output.
  {
    std::vector<Step> steps = {{joint(KemoJointTypeRotationZ)}};
    for (int i = 0; i < 6; ++i) {
      steps.push_back({rigid(0.1 * (i + 1), {twisted(0.05 * i, 0.01, 0.1, i % 3, 0.2 * i - 0.5)})});
    }
    steps.push_back({joint(KemoJointTypeRotationY, true, 1.5)});
    steps.push_back({rigid(0.2, {projective()})});
    steps.push_back({rigid(0.2, {twisted(0, 0.1, 0, 0, 0.9)})});
    steps.push_back({joint(KemoJointTypeTranslationX)});
    steps.push_back({rigid(0.2, {projective()})});
    steps.push_back({rigid(0.3, {twisted(0.1, 0.1, 0, 2, -0.2)})});
    steps.push_back({rigid(0.3, {twisted(0.0, 0.1, 0.1, 1, 0.3)})});
    steps.push_back({customGripper(twisted(0, 0, 0.1, 2, 0.1))});
    r.push_back({"fixed runs", tilted, steps, {}});
  }

  // Meshes and tags on bodies, a hexapod-like body with six legs.
  {
    std::vector<Step> steps = {
        {rigid(3.0,
               {twisted(0.2, 0, 0, 2, 0.0), twisted(0.1, 0.17, 0, 2, 1.05), twisted(-0.1, 0.17, 0, 2, 2.09),
                twisted(-0.2, 0, 0, 2, 3.14), twisted(-0.1, -0.17, 0, 2, -2.09), twisted(0.1, -0.17, 0, 2, -1.05)},
               std::string("body"), "meshes/body.stl")}};
    for (size_t leg = 0; leg < 6; ++leg) {
      const int first = static_cast<int>(steps.size());
      steps.push_back({actuator(static_cast<KemoActuatorType>(leg % 3)), 0, 5 - leg});
      steps.push_back({bracket(KemoBracketTypeQDHeavyLeftInside), first, 0});
      steps.push_back({actuator(KemoActuatorTypeQD_1), first + 1, 0});
      steps.push_back({rigid(0.1, {translation(0.15, 0, 0)}, "leg" + std::to_string(leg),
                             "meshes/leg" + std::to_string(leg) + ".stl"),
                       first + 2, 0});
      steps.push_back({customGripper(translation(0.01, 0, 0)), first + 3, 0});
    }
    r.push_back({"hexapod", twisted(0, 0, 0.3, 2, 0.5), steps, {"body", "leg0", "leg3", "leg5", "leg6"}});
  }
  return r;
}

// Values recorded when every add renumbered the whole model.
const uint64_t kRecorded[] = {
    0xec63eba6ad3e86d7, 0x20eb37cdd3b0ec9a, 0x366c25b7c550d298, 0xb344394df9584a2e,
    0x2954b3e9e9f8a9f3, 0xd012e4467b18f181, 0x2b3c739569b5da51, 0x2c8d946d3b855f30,
};

TEST(ModelBuilding, AnyOrderOfAddsAndQueriesGivesTheSameAnswers) {
  const std::vector<Recipe> all = recipes();
  ASSERT_EQ(all.size(), sizeof kRecorded / sizeof kRecorded[0]);
  for (size_t i = 0; i < all.size(); ++i) {
    const Recipe& recipe = all[i];
    SCOPED_TRACE(recipe.name);
    const Fingerprint eager = build(recipe, 1);
    const Fingerprint everyThird = build(recipe, 3);
    const Fingerprint atTheEnd = build(recipe, 0);
    EXPECT_TRUE(eager.bytes() == everyThird.bytes());
    EXPECT_TRUE(eager.bytes() == atTheEnd.bytes());
    EXPECT_EQ(eager.warnings, atTheEnd.warnings);
    EXPECT_EQ(everyThird.warnings, atTheEnd.warnings);
    EXPECT_EQ(atTheEnd.hash(), kRecorded[i]) << "0x" << std::hex << atTheEnd.hash();
  }
}

// A hundred moving branches below one run of 150 fixed outputs: the run's
// last output becomes an anchor of its own (so numbering stays linear), and
// the end-effector frames, computed through the anchors, still equal the
// output frames times the end effectors' transforms.
TEST(ModelBuilding, ManyMovingBranchesBelowOneFixedRun) {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  for (int i = 0; i < 150; ++i) {
    b.add(body(0.2, translation(0, 0, 0.05), {twisted(0.001 * i, 0.01, 0.005, i % 3, 0.03 * i - 0.4)}));
  }
  Frames fan;
  for (int i = 0; i < 100; ++i) {
    fan.push_back(twisted(0.1, 0.01 * i, 0, 2, 0.15 * i));
  }
  TransformGenerator* hub = b.add(body(1.0, translation(0, 0, 0.1), fan));
  for (size_t i = 0; i < fan.size(); ++i) {
    TransformGenerator* j = b.add(createJoint(i % 2 == 0 ? KemoJointTypeRotationX : KemoJointTypeRotationY,
                                              std::nullopt, i % 3 == 0, 1.0 + 0.1 * static_cast<double>(i)),
                                  hub, i);
    b.add(customEndEffector(twisted(0, 0.02, 0.1, 0, 0.2)), j, 0);
  }
  std::unique_ptr<RobotModelHandle> model = b.release();
  const auto q = samplePositions(model->getNumDoFs());
  Frames outputs, tips;
  model->getFrames(KemoFrameTypeOutput, q, outputs);
  model->getFrames(KemoFrameTypeEndEffector, q, tips);
  const Kinematics& k = model->kinematics();
  ASSERT_EQ(tips.size(), 100u);
  for (size_t i = 0; i < tips.size(); ++i) {
    const EndEffector& ee = k.endEffectorIn(k.whole(), i);
    const Matrix4 expected = outputs[static_cast<size_t>(ee.parentOutputFrameIndex)] * ee.outputTransforms[0];
    EXPECT_TRUE(tips[i].isApprox(expected, 1e-12)) << i;
  }
}

}  // namespace
