/*
 * Turns catalogue type numbers into ready elements by looking up constant tables. Each factory
 * range-checks its type values, picks a table row and variant, computes frames and mass
 * properties, and stamps the identifying metadata; a value out of range gives null. Actuators are
 * built directly, while brackets and links go through createRigidBody. Interface numbers pair by
 * sign: an actuator output of 5 takes a bracket or link input of -5, whose output of -2 takes an
 * actuator input of 2.
 */
#include "kinematics/catalogue.h"

#include "kinematics/value_tables.h"

namespace kemo::kinematics {

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;

// ---- actuators ------------------------------------------------------------

// Inertia rows shared by series of the same housing.
constexpr Inertia kInertiaQD = {0.00015, 0.000255, 0.00035, 3.41e-05, 1.18e-05, 2.29e-06};
constexpr Inertia kInertiaQF = {0.000246, 0.00038, 0.000463, 4.44e-05, 2.66e-05, 4.22e-06};
constexpr Inertia kInertiaLM = {0.000488, 0.00101, 0.00119, 1.3e-05, 5.78e-05, 4.94e-06};
constexpr Inertia kInertiaLN = {0.0026, 0.0044, 0.0054, -0.0002, 0.0001, 0.0};
constexpr Inertia kInertiaPZ = {0.0019, 0.0031, 0.0038, -0.0002, 0.0001, 0.0};

struct ActuatorSeries {
  const Inertia* inertia;
  double masses[3];      // models 1, 2, 3
  float com[3];          // centre of mass in the input frame (single-precision constants)
  double outputLength;   // z offset of the output
  int32_t inputInterface;
  int32_t outputInterface;
};

// Indexed by type / 3: QD, QF, LM, PV, PW, LN, PZ.
const ActuatorSeries kActuatorSeries[] = {
    {&kInertiaQD, {0.315, 0.335, 0.36}, {-0.0142f, -0.0031f, 0.0165f}, 0.03105, 2, 5},
    {&kInertiaQF, {0.46, 0.48, 0.5}, {-0.0145f, -0.0031f, 0.0242f}, 0.0451, 2, 5},
    {&kInertiaLM, {0.67, 0.685, 0.715}, {-0.024f, -0.00161f, 0.0256f}, 0.051, 3, 6},
    {&kInertiaQD, {0.45, 0.45, 0.45}, {-0.024f, -0.00161f, 0.0165f}, 0.034, 3, 6},
    {&kInertiaQF, {0.65, 0.65, 0.65}, {-0.024f, -0.00161f, 0.0256f}, 0.0475, 3, 6},
    {&kInertiaLN, {1.9, 1.9, 1.9}, {-0.0268f, -0.000357f, 0.0349f}, 0.069, 4, 7},
    {&kInertiaPZ, {1.5, 1.5, 1.5}, {-0.0241f, -0.0001f, 0.0338f}, 0.067, 4, 7},
};

// ---- brackets -------------------------------------------------------------

struct BracketGeometry {
  // cy and cz place the centre of mass, oy and oz the output, both in the input frame; x is 0 for
  // both.
  float cy, cz, oy, oz;  // before the side sign; single-precision constants
};

// Per bracket type within a series (0..5): light left/right, heavy left
// inside/outside, heavy right inside/outside.
enum BracketShape { kLight, kHeavyInside, kHeavyOutside };
constexpr BracketShape kShapeOf[6] = {kLight, kLight, kHeavyInside, kHeavyOutside, kHeavyInside, kHeavyOutside};
constexpr double kSideSign[6] = {+1, -1, +1, +1, -1, -1};

struct BracketSeries {
  BracketGeometry shapes[3];  // light, heavy inside, heavy outside
  float lightMass;
  float heavyMass;
  int32_t inputInterface;
  int32_t outputInterface;
};

// Indexed by type / 6. The offsets are for the positive side sign; createBracket mirrors y with
// kSideSign.
const BracketSeries kBracketSeries[] = {
    // QD
    {{{0.0215f, 0.02f, 0.043f, 0.04f}, {-0.02f, 0.0275f, -0.0225f, 0.055f}, {0.02f, 0.0275f, 0.0375f, 0.055f}},
     0.1f, 0.215f, -5, -2},
    // LM
    {{{0.023f, 0.02f, 0.043f, 0.04f}, {-0.02f, 0.025f, -0.0225f, 0.055f}, {0.02f, 0.025f, 0.0375f, 0.055f}},
     0.14f, 0.212f, -6, -3},
    // LN
    {{{0.0275f, 0.0275f, 0.055f, 0.055f}, {-0.03f, 0.035f, -0.035f, 0.07f}, {0.045f, 0.035f, 0.055f, 0.07f}},
     0.264f, 0.472f, -7, -4},
};

constexpr double kBracketRadius = 0.06;

// ---- links ----------------------------------------------------------------

struct LinkSeries {
  float inputMass[2];   // RightAngle, Inline input
  double outputMass[2]; // RightAngle, Inline output
  double massPerMetre;
  double offset;        // h: height of a right-angle input or output above the axis
  int32_t inputInterface;
  int32_t outputInterface;
};

// Indexed by link type. The double(0.118f) style casts keep single-precision rounding in a double
// field, so plain double literals would shift the masses slightly. The last row joins two sizes:
// input -7, output -3.
const LinkSeries kLinkSeries[] = {
    {{0.091f, 0.106f}, {double(0.118f), double(0.131f)}, 0.4, 0.02, -5, -2},   // QD
    {{0.091f, 0.106f}, {double(0.118f), double(0.131f)}, 0.4, 0.02, -6, -3},   // LM
    {{0.289f, 0.29f}, {0.25, double(0.362f)}, 0.56, 0.0275, -7, -4},           // LN
    {{0.289f, 0.29f}, {0.25, 0.25}, 0.56, 0.0275, -7, -3},                     // LN-LM adapter
};

// Length already covered by the two end masses; massPerMetre is charged only on the extension
// beyond it.
constexpr double kLinkBaseExtension = 0.025;

MeshInfo catalogueMesh() { return MeshInfo{std::string(), true, Matrix4::Identity()}; }

}  // namespace

// The axial term is zero because the rod has no thickness. With m = 1.2 and l = 0.5, k = 1.2 *
// 0.25 / 12 = 0.025.
Inertia rodInertiaAlongX(double m, double l) {
  const double k = m * l * l / 12;
  return {0, k, k, 0, 0, 0};
}

Inertia rodInertiaAlongZ(double m, double l) {
  const double k = m * l * l / 12;
  return {k, k, 0, 0, 0, 0};
}

// The 0.4f factor widens to a double slightly above 0.4, so replacing it with 0.4 changes the low
// digits. With m = 0.1 and r = 0.06, k is about 0.000144.
Inertia sphereInertia(double m, double r) {
  const double k = ((m * 0.4f) * r) * r;
  return {k, k, k, 0, 0, 0};
}

std::unique_ptr<TransformGenerator> createActuator(KemoActuatorType type, Tag tag) {
  const int t = static_cast<int>(type);
  if (t < 0 || t > KemoActuatorTypePZ_3) {
    return nullptr;
  }
  // Type 7 picks row 2 here, and 7 % 3 = 1 then picks that row's second mass, 0.685.
  const ActuatorSeries& series = kActuatorSeries[t / 3];
  auto actuator = std::make_unique<Actuator>(std::move(tag), series.outputLength);
  actuator->comFrame = translationMatrix(series.com[0], series.com[1], series.com[2]);
  actuator->mass = series.masses[t % 3];
  actuator->inertia = *series.inertia;
  const ActuatorLimits& limits = actuatorLimits.at(t);
  actuator->maxSpeed = limits.maxSpeed;
  actuator->maxEffort = limits.maxEffort;
  actuator->inputInterfaceType = series.inputInterface;
  actuator->outputInterfaceTypes[0] = series.outputInterface;
  actuator->metadata.element_type = KemoRobotModelElementTypeActuator;
  actuator->metadata.actuator_type = t;
  return actuator;
}

std::unique_ptr<TransformGenerator> createBracket(KemoBracketType type, Tag tag) {
  const int t = static_cast<int>(type);
  if (t < 0 || t > KemoBracketTypeLNHeavyRightOutside) {
    return nullptr;
  }
  const BracketSeries& series = kBracketSeries[t / 6];
  const BracketShape shape = kShapeOf[t % 6];
  const BracketGeometry& g = series.shapes[shape];
  const double s = kSideSign[t % 6];

  const Matrix4 com = translationMatrix(0.0, g.cy * s, g.cz);
  Matrix4 output = translationMatrix(0.0, g.oy * s, g.oz);
  // The turn about x points the output's z axis along +y for s = +1 and along -y for s = -1. Type
  // 11 uses row 1, the heavy outside shape and s = -1, so its output sits at y = -0.0375, z =
  // 0.055.
  setAxisRotation(output, 0, s * -kQuarterTurn);
  const double mass = shape == kLight ? series.lightMass : series.heavyMass;

  auto bracket = createRigidBody(std::move(tag), com, mass, sphereInertia(mass, kBracketRadius), output,
                                 series.inputInterface, series.outputInterface, catalogueMesh());
  // Replaces the rigid-body type set by createRigidBody, which cannot return null here because it
  // pairs one frame with one interface type.
  bracket->metadata.element_type = KemoRobotModelElementTypeBracket;
  bracket->metadata.bracket_type = t;
  return bracket;
}

std::unique_ptr<TransformGenerator> createLink(KemoLinkType type, KemoLinkInputType input, KemoLinkOutputType output,
                                               Tag tag, double extension, double twist) {
  const int t = static_cast<int>(type);
  const int in = static_cast<int>(input);
  const int out = static_cast<int>(output);
  if (t < 0 || t > KemoLinkTypeLN_LM || in < 0 || in > 1 || out < 0 || out > 1) {
    return nullptr;
  }
  const LinkSeries& series = kLinkSeries[t];
  const double f = series.inputMass[in];
  const double g = series.outputMass[out];
  // For type 0 with input 0, output 1 and extension 0.325 this is 0.091 + 0.4 * 0.3 + 0.131 =
  // 0.342.
  const double mass = f + series.massPerMetre * (extension - kLinkBaseExtension) + g;
  const double h = series.offset;

  Matrix4 com;
  Inertia inertia;
  Matrix4 transform;
  if (input == KemoLinkInputTypeInline) {
    com = translationMatrix(0.0, 0.0, extension / 2);
    inertia = rodInertiaAlongZ(mass, extension);
    transform = translationMatrix(0.0, 0.0, extension);
  } else {
    com = translationMatrix(extension / 2, 0.0, h);
    inertia = rodInertiaAlongX(mass, extension);
    transform = translationMatrix(extension, 0.0, h);
    // After this turn local z points along the link (+x) and local x points to -z, so the twist
    // below is about z for both input kinds.
    setAxisRotation(transform, 1, kQuarterTurn);
  }
  if (twist != 0.0) {
    Matrix4 rz = Matrix4::Identity();
    setAxisRotation(rz, 2, twist);
    // Multiplying on the right turns about the link's own axis and leaves the translation alone;
    // eval finishes the product before its left factor is overwritten.
    transform.topLeftCorner<3, 3>() = (transform.topLeftCorner<3, 3>() * rz.topLeftCorner<3, 3>()).eval();
  }
  if (output == KemoLinkOutputTypeRightAngle) {
    // Steps h off the axis along local -x and points the output's z that way. With both ends at
    // right angles, extension 0.3, twist 0 and h = 0.02, the output lands at (0.3, 0, 0.04) in the
    // input's orientation, within rounding.
    Matrix4 u = translationMatrix(-h, 0.0, 0.0);
    setAxisRotation(u, 1, -kQuarterTurn);
    transform = (transform * u).eval();
  }

  auto link = createRigidBody(std::move(tag), com, mass, inertia, transform, series.inputInterface,
                              series.outputInterface, catalogueMesh());
  link->metadata.element_type = KemoRobotModelElementTypeLink;
  link->metadata.link_type = t;
  link->metadata.link_input_type = in;
  link->metadata.link_output_type = out;
  link->metadata.extension = narrowToFloat(extension);
  link->metadata.twist = narrowToFloat(twist);
  return link;
}

}  // namespace kemo::kinematics
