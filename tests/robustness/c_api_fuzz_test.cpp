// Hostile arguments through the C interface: robot models, inverse
// kinematics, group containers and the text out-parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kemo.h"
#include "robustness/fuzz_support.h"
#include "support/six_dof_arm.h"
#include "util/kemo_string.h"

namespace {

using kemo_test::kSeeds;
using kemo_test::Rng;
using kemo_test::where;

// Used where the random arguments leave more than one status correct; where the test can work out
// the one right answer it compares with EXPECT_EQ instead.
bool oneOf(KemoStatusCode status, std::initializer_list<KemoStatusCode> allowed) {
  for (const KemoStatusCode a : allowed) {
    if (status == a) return true;
  }
  return false;
}

// An enumeration value: mostly a declared one, sometimes any 32-bit number.
template <class Enum>
Enum someEnum(Rng& rng, int declared) {
  // The declared values are taken to run from 0 to declared - 1, so callers pass the last
  // enumerator plus one. In `value`, 80% of draws land in that range, about 10% come from this
  // table and about 10% are arbitrary 32-bit numbers.
  static const int32_t kOutside[] = {-1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                                     1000};
  const int32_t value = rng.percent(80) ? static_cast<int32_t>(rng.below(static_cast<uint64_t>(declared)))
                                        : (rng.percent(50) ? rng.pick(kOutside) : static_cast<int32_t>(rng.next()));
  return static_cast<Enum>(value);
}

// Draws an index around `count`, valid or not. The near draws run from 0 to count + 1, so with a
// count of 3 they include the first two bad indices, 3 and 4, and with a count of 0 they still
// give 0 or 1.
size_t someIndex(Rng& rng, size_t count) {
  // Values that misbehave under careless arithmetic: the maximum wraps to 0 when one is added,
  // 2^32 becomes 0 when cut to 32 bits, and 2^63 becomes 0 when doubled. The shifts need a 64-bit
  // size_t.
  static const size_t kFar[] = {std::numeric_limits<size_t>::max(), size_t{1} << 32, size_t{1} << 63};
  if (rng.percent(60)) return rng.below(count + 2);
  return rng.percent(50) ? rng.pick(kFar) : static_cast<size_t>(rng.next());
}

std::vector<double> hostileValues(Rng& rng, size_t count) {
  std::vector<double> values(count);
  // The 30% of ordinary values lie between -3.00 and 2.99 in steps of 0.01; a draw of 450, for
  // example, gives (450 - 300) / 100 = 1.5. They let some calls get past argument checks and reach
  // the arithmetic behind them.
  for (double& v : values) v = rng.percent(70) ? rng.hostileDouble() : (static_cast<double>(rng.below(600)) - 300) / 100;
  return values;
}

using Model = std::unique_ptr<KemoRobotModel_, void (*)(KemoRobotModelPtr)>;

// Makes one element of a random kind from random arguments. The result goes unchecked to
// kemoRobotModelAdd, which has to cope with a null when creation was refused.
KemoRobotModelElementPtr someElement(Rng& rng) {
  // Sixteen doubles make one 4x4 matrix, so there is room for three. The rigid body case claims at
  // most two output frames, which keeps reads inside the buffer; raising that count means
  // enlarging this one.
  const std::vector<double> frames = hostileValues(rng, 16 * 3);
  const std::vector<double> inertia = hostileValues(rng, 6);
  switch (rng.below(6)) {
    case 0:
      return kemoRobotModelElementCreateActuator(someEnum<KemoActuatorType>(rng, KemoActuatorTypePZ_3 + 1));
    case 1:
      return kemoRobotModelElementCreateBracket(someEnum<KemoBracketType>(rng, KemoBracketTypeLNHeavyRightOutside + 1));
    case 2:
      return kemoRobotModelElementCreateLink(someEnum<KemoLinkType>(rng, KemoLinkTypeLN_LM + 1),
                                             someEnum<KemoLinkInputType>(rng, 2), someEnum<KemoLinkOutputType>(rng, 2),
                                             rng.hostileDouble(), rng.hostileDouble());
    case 3:
      return kemoRobotModelElementCreateJoint(someEnum<KemoJointType>(rng, KemoJointTypeTranslationZ + 1));
    case 4:
      // The same buffer serves as the body's first frame and as its output frames. Each pointer is
      // null in about one call in ten, independently of the claimed output count, so a count of 0,
      // 1 or 2 can meet a missing array.
      return kemoRobotModelElementCreateRigidBody(
          rng.percent(90) ? frames.data() : nullptr, rng.percent(90) ? inertia.data() : nullptr, rng.hostileDouble(),
          rng.below(3), rng.percent(90) ? frames.data() : nullptr, someEnum<KemoMatrixOrdering>(rng, 2));
    default:
      return kemoRobotModelElementCreateEndEffector(
          someEnum<KemoEndEffectorType>(rng, 4), rng.percent(80) ? frames.data() : nullptr,
          rng.percent(80) ? inertia.data() : nullptr, rng.hostileDouble(), rng.percent(80) ? frames.data() : nullptr,
          someEnum<KemoMatrixOrdering>(rng, 2));
  }
}

// A model grown from random element calls, appended or hung from random
// outputs of elements already in it; sometimes on top of a whole arm, so that
// the deep queries and the solver get a tree with DoFs and an end effector.
Model someModel(Rng& rng) {
  // Both creators hand over a handle that the unique_ptr releases, so the model is freed however
  // the test iteration ends.
  Model model(rng.percent(40) ? kemo_test::createSixDofArm() : kemoRobotModelCreate(), kemoRobotModelRelease);
  // Holds just the elements this loop added. When the model starts as the arm, the arm's own
  // elements are not in the list, so they are reached only through the null parent, which appends.
  std::vector<KemoRobotModelElementPtr> added;
  const int attempts = static_cast<int>(rng.below(12));
  for (int i = 0; i < attempts; ++i) {
    const KemoRobotModelElementPtr element = someElement(rng);
    KemoRobotModelElementPtr parent = nullptr;
    size_t output = 0;
    if (!added.empty() && rng.percent(40)) {
      parent = added[rng.below(added.size())];
      // Output numbers 0 to 2 are likely to exist on some elements and not on others, so both
      // accepted and refused attachments occur. The remaining draws go far out of range.
      output = rng.percent(80) ? rng.below(3) : someIndex(rng, 3);
    } else if (rng.percent(10)) {
      // A null parent normally goes with output 0; now and then it gets an odd output number, to
      // exercise that combination too.
      output = someIndex(rng, 1);
    }
    const KemoStatusCode status = kemoRobotModelAdd(model.get(), parent, output, element);
    EXPECT_TRUE(oneOf(status, {KemoStatusSuccess, KemoStatusInvalidArgument, KemoStatusArgumentOutOfRange}))
        << status;
    // A refused element must not become a parent later, since it is not part of the model.
    if (status == KemoStatusSuccess) added.push_back(element);
  }
  return model;
}

// The six named frame types, then three raw numbers cast to the enumeration, so that each query
// also meets types it does not know.
constexpr KemoFrameType kFrameTypes[] = {KemoFrameTypeCenterOfMass, KemoFrameTypeOutput, KemoFrameTypeEndEffector,
                                         KemoFrameTypeInput, KemoFrameTypeMesh, KemoFrameTypePayloadCenterOfMass,
                                         static_cast<KemoFrameType>(-1), static_cast<KemoFrameType>(6),
                                         static_cast<KemoFrameType>(std::numeric_limits<int32_t>::min())};

// At least one element, so that an empty answer still has a non-null array.
std::vector<double> outputArray(size_t count) { return std::vector<double>(count == 0 ? 1 : count, -7.0); }

// Calls every model query with hostile arguments sized from the model's
// own counts; each must answer one of its documented statuses.
void queryModel(Rng& rng, KemoRobotModelPtr model) {
  // The counts are read once and size every buffer below. That holds because the setters called
  // here change payload values and leave the shape of the tree alone.
  const size_t dofs = kemoRobotModelGetNumberOfDoFs(model);
  const size_t elements = kemoRobotModelGetNumberOfElements(model);
  const size_t bodies = kemoRobotModelGetNumberOfFrames(model, KemoFrameTypeCenterOfMass);
  const size_t effectors = kemoRobotModelGetNumberOfFrames(model, KemoFrameTypeEndEffector);
  // One value is kept even for a model without DoFs, so that q.data() is not null and the calls
  // that must succeed are not refused for a missing pointer.
  const std::vector<double> q = hostileValues(rng, dofs == 0 ? 1 : dofs);

  for (const KemoFrameType type : kFrameTypes) {
    // Asked again for each type, the made-up ones included, so the buffers follow whatever count
    // the library itself reports for that type.
    const size_t frames = kemoRobotModelGetNumberOfFrames(model, type);
    // Sixteen doubles per frame, one 4x4 matrix each. The vector has no slack beyond that, so a
    // write past the reported count is something the address sanitizer can catch.
    std::vector<double> out = outputArray(16 * frames);
    EXPECT_TRUE(oneOf(kemoRobotModelGetForwardKinematics(model, type, q.data(), out.data(),
                                                          someEnum<KemoMatrixOrdering>(rng, 2)),
                      {KemoStatusSuccess, KemoStatusInvalidArgument}));
    // Each frame has a matrix of 6 rows by one column per DoF: with 6 DoFs and 2 frames that is 6
    // * 6 * 2 = 72 doubles. With no DoFs or no frames, outputArray still supplies one.
    std::vector<double> jacobians = outputArray(6 * dofs * frames);
    EXPECT_TRUE(oneOf(kemoRobotModelGetJacobians(model, type, q.data(), jacobians.data(),
                                                  someEnum<KemoMatrixOrdering>(rng, 2)),
                      {KemoStatusSuccess, KemoStatusInvalidArgument}));
    std::vector<KemoRobotModelElementTopology> topology(frames == 0 ? 1 : frames);
    EXPECT_TRUE(oneOf(kemoRobotModelGetTreeTopology(model, type, topology.data()),
                      {KemoStatusSuccess, KemoStatusInvalidArgument}));
  }

  KemoRobotModelElementMetadata metadata;
  const size_t index = someIndex(rng, elements);
  // Here the answer is fully determined by the index, so the exact status is required: with 4
  // elements, index 3 succeeds and index 4 is out of range.
  EXPECT_EQ(kemoRobotModelGetElementMetadata(model, index, &metadata),
            index < elements ? KemoStatusSuccess : KemoStatusArgumentOutOfRange);

  const std::string tag = rng.text(8);
  size_t found = 0;
  // Success is left out on purpose: the test counts on a random tag matching no element. If models
  // built here start to carry tags, this expectation has to change.
  EXPECT_TRUE(oneOf(kemoRobotModelGetElementIndexFromTag(model, tag.data(), tag.size(), &found),
                    {KemoStatusArgumentOutOfRange, KemoStatusInvalidArgument}));

  std::vector<double> perBody = outputArray(bodies);
  std::vector<double> perDoF = outputArray(dofs);
  std::vector<double> perEffector = outputArray(effectors);
  // These getters take nothing hostile beyond the model itself, so they must succeed even when it
  // was built from non-finite masses or has no bodies, DoFs or end effectors at all.
  EXPECT_EQ(kemoRobotModelGetMasses(model, perBody.data()), KemoStatusSuccess);
  EXPECT_EQ(kemoRobotModelGetMaxSpeeds(model, perDoF.data()), KemoStatusSuccess);
  EXPECT_EQ(kemoRobotModelGetMaxEfforts(model, perDoF.data()), KemoStatusSuccess);
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayloads(model, perEffector.data()), KemoStatusSuccess);
  const std::vector<double> masses = hostileValues(rng, effectors == 0 ? 1 : effectors);
  EXPECT_TRUE(oneOf(kemoRobotModelSetEndEffectorPayloads(model, masses.data()),
                    {KemoStatusSuccess, KemoStatusInvalidArgument}));

  const size_t effector = someIndex(rng, effectors);
  const double mass = rng.hostileDouble();
  const KemoStatusCode setMass = kemoRobotModelSetEndEffectorPayload(model, effector, mass);
  // The order of the conditions is part of the contract: the mass is judged before the index. A
  // NaN mass with an end effector that does not exist therefore gives KemoStatusInvalidArgument,
  // not KemoStatusArgumentOutOfRange.
  EXPECT_EQ(setMass, !std::isfinite(mass)      ? KemoStatusInvalidArgument
                     : effector < effectors    ? KemoStatusSuccess
                                               : KemoStatusArgumentOutOfRange);
  double read = 0;
  // The read depends on the index alone, so it must succeed for a valid end effector even when the
  // set just above was refused because of its mass.
  EXPECT_EQ(kemoRobotModelGetEndEffectorPayload(model, effector, &read),
            effector < effectors ? KemoStatusSuccess : KemoStatusArgumentOutOfRange);
  const std::vector<double> com = hostileValues(rng, 3);
  EXPECT_TRUE(oneOf(kemoRobotModelSetEndEffectorPayloadCenterOfMass(model, effector, com.data()),
                    {KemoStatusSuccess, KemoStatusInvalidArgument, KemoStatusArgumentOutOfRange}));
  double comOut[3];
  EXPECT_TRUE(oneOf(kemoRobotModelGetEndEffectorPayloadCenterOfMass(model, effector, comOut),
                    {KemoStatusSuccess, KemoStatusArgumentOutOfRange}));

  const size_t body = someIndex(rng, bodies);
  // Lengths of 0 to 3 are small on purpose, so that a path of any real length does not fit. At
  // least one byte is allocated because the pointer is handed over for every length but 0.
  size_t length = rng.below(4);
  std::unique_ptr<char[]> path(new char[length == 0 ? 1 : length]);
  // A length of 0 goes with a null buffer, which turns the call into a query for the size; the
  // other lengths pass a buffer of just that many bytes. The call may overwrite `length`, so it
  // must not be used as the buffer size afterwards.
  const KemoStatusCode meshStatus = kemoRobotModelGetMeshPath(model, body, length == 0 ? nullptr : path.get(), &length);
  EXPECT_TRUE(body < bodies ? oneOf(meshStatus, {KemoStatusSuccess, KemoStatusBufferTooSmall})
                            : meshStatus == KemoStatusArgumentOutOfRange);

  const std::vector<double> gravity = hostileValues(rng, 3);
  std::vector<double> torques = outputArray(dofs);
  // Success is demanded even with non-finite positions or gravity. The torques are not examined,
  // because such input has no meaningful result; what counts is the status and staying inside the
  // buffer.
  EXPECT_EQ(kemoRobotModelGetGravityCompensationTorques(model, q.data(), gravity.data(), torques.data()),
            KemoStatusSuccess);
  const std::vector<double> v = hostileValues(rng, q.size());
  const std::vector<double> a = hostileValues(rng, q.size());
  // q stands in for two position arguments. v and a copy its size, so they too hold one value when
  // the model has no DoFs.
  EXPECT_EQ(kemoRobotModelGetDynamicsCompensationTorques(model, q.data(), q.data(), v.data(), a.data(), torques.data()),
            KemoStatusSuccess);
}

// Each seed restarts the generator, and SCOPED_TRACE names the seed and iteration, so a failure
// can be traced to the model that caused it.
TEST(CApiFuzz, RobotModelsWithHostileArguments) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 60; ++i) {
      SCOPED_TRACE(where(seed, i));
      Model model = someModel(rng);
      const std::vector<double> base = hostileValues(rng, 16);
      EXPECT_EQ(kemoRobotModelSetBaseFrame(model.get(), base.data(), someEnum<KemoMatrixOrdering>(rng, 2)),
                KemoStatusSuccess);
      queryModel(rng, model.get());

      const size_t elements = kemoRobotModelGetNumberOfElements(model.get());
      // The near draws run from 0 to `elements`, so the first index past the end is tried as well;
      // hostileInt adds values such a range would not reach.
      const int32_t root = static_cast<int32_t>(rng.percent(70) ? rng.below(elements + 1) : rng.hostileInt());
      Model subtree(kemoRobotModelCreateSubtreeFromElement(model.get(), root), kemoRobotModelRelease);
      // A subtree must exist exactly when the root is a valid element index. The sign is tested
      // first because the cast to size_t would turn a negative root into a huge positive number.
      EXPECT_EQ(subtree != nullptr, root >= 0 && static_cast<size_t>(root) < elements);
      // The subtree is a model in its own right with its own release, so it must stand up to the
      // same queries as the model it came from.
      if (subtree) queryModel(rng, subtree.get());
    }
  }
}

// Every model export with a pointer argument answers a null one with 1.
TEST(CApiFuzz, RobotModelNullArguments) {
  Model model(kemoRobotModelCreate(), kemoRobotModelRelease);
  // One real element gives index 0 something to refer to, so a refusal in the second pass below
  // comes from the null pointer and not from an empty model.
  ASSERT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1)),
            KemoStatusSuccess);
  double values[64] = {};
  size_t index = 0;
  KemoRobotModelElementMetadata metadata;
  KemoRobotModelElementTopology topology;
  // Runs the calls twice: first a null model with valid pointers, then a valid model with a null
  // pointer. The conditionals on nullModel keep the two apart, so a missing check on one side is
  // not hidden by the check on the other.
  for (KemoRobotModelPtr m : {static_cast<KemoRobotModelPtr>(nullptr), model.get()}) {
    const bool nullModel = m == nullptr;
    SCOPED_TRACE(nullModel ? "null model" : "null output");
    EXPECT_EQ(kemoRobotModelGetBaseFrame(m, nullModel ? values : nullptr, KemoMatrixOrderingRowMajor), 1);
    EXPECT_EQ(kemoRobotModelSetBaseFrame(m, nullModel ? values : nullptr, KemoMatrixOrderingRowMajor), 1);
    EXPECT_EQ(kemoRobotModelGetElementMetadata(m, 0, nullModel ? &metadata : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetTreeTopology(m, KemoFrameTypeOutput, nullModel ? &topology : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(m, nullModel ? "a" : nullptr, 1, &index), 1);
    EXPECT_EQ(kemoRobotModelGetForwardKinematics(m, KemoFrameTypeOutput, values, nullModel ? values : nullptr,
                                                 KemoMatrixOrderingRowMajor),
              1);
    // The positions are null in both passes here, which complements the call above, where they are
    // valid and the output is the null one.
    EXPECT_EQ(kemoRobotModelGetForwardKinematics(m, KemoFrameTypeOutput, nullptr, values, KemoMatrixOrderingRowMajor),
              1);
    EXPECT_EQ(kemoRobotModelGetJacobians(m, KemoFrameTypeOutput, nullModel ? values : nullptr, values,
                                         KemoMatrixOrderingRowMajor),
              1);
    EXPECT_EQ(kemoRobotModelGetMasses(m, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetMaxSpeeds(m, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetMaxEfforts(m, nullModel ? values : nullptr), 1);
    // The length pointer is the one that matters: a null buffer alone is a size query, but without
    // a length there is nowhere to put the answer.
    EXPECT_EQ(kemoRobotModelGetMeshPath(m, 0, nullptr, nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetEndEffectorPayloads(m, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelSetEndEffectorPayloads(m, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetEndEffectorPayload(m, 0, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetEndEffectorPayloadCenterOfMass(m, 0, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelSetEndEffectorPayloadCenterOfMass(m, 0, nullModel ? values : nullptr), 1);
    EXPECT_EQ(kemoRobotModelGetGravityCompensationTorques(m, values, nullModel ? values : nullptr, values), 1);
    EXPECT_EQ(kemoRobotModelGetDynamicsCompensationTorques(m, values, values, values, nullModel ? values : nullptr,
                                                           values),
              1);
  }
  EXPECT_EQ(kemoRobotModelAdd(nullptr, nullptr, 0, kemoRobotModelElementCreateActuator(KemoActuatorTypeQD_1)), 1);
  EXPECT_EQ(kemoRobotModelAdd(model.get(), nullptr, 0, nullptr), 1);
  // No outputs are claimed, so the null first frame is what the call has to refuse.
  EXPECT_EQ(kemoRobotModelElementCreateRigidBody(nullptr, values, 1.0, 0, nullptr, KemoMatrixOrderingRowMajor),
            nullptr);
  // Claims two output frames but passes no array for them, so creation must fail instead of
  // reading through the null pointer.
  EXPECT_EQ(kemoRobotModelElementCreateRigidBody(values, values, 1.0, 2, nullptr, KemoMatrixOrderingRowMajor), nullptr);
  EXPECT_EQ(kemoRobotModelCreateSubtreeFromElement(nullptr, 0), nullptr);
  // A count has no status to return, so a null model is reported as having no DoFs.
  EXPECT_EQ(kemoRobotModelGetNumberOfDoFs(nullptr), 0u);
  // Nothing is returned to check; the test passes if releasing null does not crash.
  kemoRobotModelRelease(nullptr);
  kemoRobotModelElementRelease(nullptr);
}

// A residual function that answers hostile values.
void hostileResiduals(void* userData, size_t, const double*, double* residuals) {
  auto* state = static_cast<std::pair<Rng*, size_t>*>(userData);
  for (size_t i = 0; i < state->second; ++i) residuals[i] = state->first->hostileDouble();
}

TEST(CApiFuzz, InverseKinematicsWithHostileArguments) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 25; ++i) {
      SCOPED_TRACE(where(seed, i));
      Model model = someModel(rng);
      const size_t dofs = kemoRobotModelGetNumberOfDoFs(model.get());
      std::unique_ptr<KemoIK_, void (*)(KemoIKPtr)> ik(kemoIKCreate(), kemoIKRelease);
      // Holds 1 to 4 residuals. The objective keeps a pointer to this pair, so it has to stay
      // alive through kemoIKSolve; being local to the iteration, it does. The solver's calls draw
      // from the same generator as the test body.
      std::pair<Rng*, size_t> residualState{&rng, 1 + rng.below(4)};
      const int objectives = static_cast<int>(rng.below(5));
      for (int k = 0; k < objectives; ++k) {
        const double weight = rng.hostileDouble();
        // Nine values fill a 3x3 rotation for the SO3 objectives; the position and axis objectives
        // use the first three.
        const std::vector<double> m = hostileValues(rng, 9);
        const KemoFrameType type = rng.pick(kFrameTypes);
        const size_t frame = someIndex(rng, 3);
        // The count is chosen without regard for agreement with the model. The constraint is added
        // before any model is known to the solver, so a mismatch has to be handled by kemoIKSolve.
        const size_t joints = rng.percent(80) ? rng.below(dofs + 2) : someIndex(rng, dofs);
        // Limit arrays are read only for counts the call accepts.
        const std::vector<double> lower = hostileValues(rng, joints <= 64 ? joints + 1 : 1);
        const std::vector<double> upper = hostileValues(rng, joints <= 64 ? joints + 1 : 1);
        KemoStatusCode status = KemoStatusSuccess;
        switch (rng.below(8)) {
          case 0:
            status = kemoIKAddObjectiveEndEffectorPosition(ik.get(), weight, 0, m[0], m[1], m[2]);
            break;
          case 1:
            status = kemoIKAddObjectiveEndEffectorSO3(ik.get(), weight, 0, m.data(), someEnum<KemoMatrixOrdering>(rng, 2));
            break;
          case 2:
            status = kemoIKAddObjectiveEndEffectorTipAxis(ik.get(), weight, 0, m[0], m[1], m[2]);
            break;
          case 3:
            status = kemoIKAddObjectiveFramePosition(ik.get(), weight, type, frame, m[0], m[1], m[2]);
            break;
          case 4:
            status = kemoIKAddObjectiveFrameSO3(ik.get(), weight, type, frame, m.data(), someEnum<KemoMatrixOrdering>(rng, 2));
            break;
          case 5:
            status = kemoIKAddObjectiveFrameTipAxis(ik.get(), weight, type, frame, m[0], m[1], m[2]);
            break;
          case 6:
            status = kemoIKAddObjectiveCustom(ik.get(), weight, residualState.second, hostileResiduals, &residualState);
            break;
          default:
            // Counts from 65 up to the largest int32 might be accepted and read, but the arrays
            // then hold a single value, so those are skipped; `continue` leaves the whole
            // iteration, status check included. Larger counts, such as 2^32, still go through
            // because they must be refused before the arrays are touched.
            if (joints > 64 && joints <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) continue;
            status = kemoIKAddConstraintRampedJointAngles(ik.get(), weight, joints, lower.data(), upper.data(),
                                                          rng.hostileDouble());
            break;
        }
        EXPECT_TRUE(oneOf(status, {KemoStatusSuccess, KemoStatusInvalidArgument})) << status;
      }
      const std::vector<double> start = hostileValues(rng, dofs == 0 ? 1 : dofs);
      std::vector<double> result(start.size(), 0.0);
      const KemoStatusCode status = kemoIKSolve(ik.get(), model.get(), start.data(), result.data());
      EXPECT_TRUE(oneOf(status, {KemoStatusSuccess, KemoStatusInvalidArgument, KemoStatusFailure})) << status;
      // A refused solve gives the start back; a failed one the start or,
      // when it converged with its targets unmet, the closest point found,
      // whose positions are numbers.
      if (status != KemoStatusSuccess) {
        for (size_t j = 0; j < dofs; ++j) {
          // Compares bytes, not values: a NaN in the start differs from itself under ==, and 0.0
          // would equal -0.0. An untouched start has to match bit for bit.
          const bool isStart = std::memcmp(&result[j], &start[j], sizeof(double)) == 0;
          // A finite value that differs from the start is accepted only for KemoStatusFailure;
          // after KemoStatusInvalidArgument each position must be the start itself.
          EXPECT_TRUE(isStart || (status == KemoStatusFailure && std::isfinite(result[j])))
              << "result " << j << " is neither the start nor a number";
        }
      }
    }
  }
}

// Counts past what the solver can index are refused before any array is read.
TEST(CApiFuzz, InverseKinematicsRefusesHugeCounts) {
  std::unique_ptr<KemoIK_, void (*)(KemoIKPtr)> ik(kemoIKCreate(), kemoIKRelease);
  const double one[1] = {0.0};
  // 2^31 is the first count that does not fit a signed 32-bit index. The limit arrays hold one
  // value, so an attempt to read `count` of them would run off the end.
  for (const size_t count : {size_t{1} << 31, size_t{1} << 40, std::numeric_limits<size_t>::max()}) {
    EXPECT_EQ(kemoIKAddConstraintJointAngles(ik.get(), 1.0, count, one, one), KemoStatusInvalidArgument) << count;
    // The null userData would be dereferenced by hostileResiduals, so this also relies on the
    // callback not being run when the objective is refused.
    EXPECT_EQ(kemoIKAddObjectiveCustom(ik.get(), 1.0, count, hostileResiduals, nullptr), KemoStatusInvalidArgument)
        << count;
  }
  EXPECT_EQ(kemoIKAddObjectiveCustom(ik.get(), 1.0, 1, nullptr, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoIKAddObjectiveEndEffectorSO3(ik.get(), 1.0, 0, nullptr, KemoMatrixOrderingRowMajor),
            KemoStatusInvalidArgument);
  EXPECT_EQ(kemoIKAddObjectiveEndEffectorPosition(nullptr, 1.0, 0, 0, 0, 0), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoIKSolve(ik.get(), nullptr, one, nullptr), KemoStatusInvalidArgument);
  kemoIKClearAll(nullptr);
}

// ---------------------------------------------------------------------------
// Group containers.
// ---------------------------------------------------------------------------

TEST(CApiFuzz, GroupContainerSizes) {
  // No allocation can satisfy these counts. Creation has to report that as a null handle, since an
  // exception must not cross a C interface.
  std::vector<size_t> huge = {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() / 2};
#if !defined(__SANITIZE_ADDRESS__)
  // Within what a vector may hold, but more than any machine has. (The
  // address sanitizer's operator new ends the process here instead of
  // throwing, so this one runs only without it.)
  huge.push_back(size_t{1} << 44);
#endif
  for (const size_t count : huge) {
    EXPECT_EQ(kemoGroupCommandCreate(count), nullptr) << count;
    EXPECT_EQ(kemoGroupFeedbackCreate(count), nullptr) << count;
    EXPECT_EQ(kemoGroupInfoCreate(count), nullptr) << count;
  }
  Rng rng(kSeeds[0]);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(where(kSeeds[0], i));
    // Sizes from 0 to 4 include empty groups, which must still yield real handles, and make the
    // two sizes equal often enough to cover both outcomes of the copies.
    const size_t a = rng.below(5);
    const size_t b = rng.below(5);
    std::unique_ptr<KemoGroupCommand_, void (*)(KemoGroupCommandPtr)> ca(kemoGroupCommandCreate(a),
                                                                          kemoGroupCommandRelease);
    std::unique_ptr<KemoGroupCommand_, void (*)(KemoGroupCommandPtr)> cb(kemoGroupCommandCreate(b),
                                                                          kemoGroupCommandRelease);
    std::unique_ptr<KemoGroupInfo_, void (*)(KemoGroupInfoPtr)> ia(kemoGroupInfoCreate(a), kemoGroupInfoRelease);
    std::unique_ptr<KemoGroupInfo_, void (*)(KemoGroupInfoPtr)> ib(kemoGroupInfoCreate(b), kemoGroupInfoRelease);
    std::unique_ptr<KemoGroupFeedback_, void (*)(KemoGroupFeedbackPtr)> fa(kemoGroupFeedbackCreate(a),
                                                                            kemoGroupFeedbackRelease);
    std::unique_ptr<KemoGroupFeedback_, void (*)(KemoGroupFeedbackPtr)> fb(kemoGroupFeedbackCreate(b),
                                                                            kemoGroupFeedbackRelease);
    ASSERT_TRUE(ca && cb && ia && ib && fa && fb);
    EXPECT_EQ(kemoGroupCommandGetSize(ca.get()), a);
    for (size_t m = 0; m < a; ++m) {
      const std::string text = rng.text(20);
      const size_t length = text.size();
      // Gives the first group text to carry, so that the copy, the copy onto itself and the clear
      // work on owned strings and not just on empty messages.
      kemoCommandSetString(kemoGroupCommandGetModuleCommand(ca.get(), m), 0, text.data(), &length);
      kemoCommandSetIoLabelString(kemoGroupCommandGetModuleCommand(ca.get(), m), 0, 1, text.data(), &length);
    }
    // Copying requires equal sizes: 3 and 3 succeeds, 2 and 3 is refused. No group is resized to
    // fit.
    const KemoStatusCode expected = a == b ? KemoStatusSuccess : KemoStatusInvalidArgument;
    EXPECT_EQ(kemoGroupCommandCopy(cb.get(), ca.get()), expected);
    EXPECT_EQ(kemoGroupInfoCopy(ib.get(), ia.get()), expected);
    EXPECT_EQ(kemoGroupFeedbackCopy(fb.get(), fa.get()), expected);
    // Source and destination are the same object, which must succeed even though clearing the
    // destination first would destroy the source.
    EXPECT_EQ(kemoGroupCommandCopy(ca.get(), ca.get()), KemoStatusSuccess);
    kemoGroupCommandClear(ca.get());
    kemoGroupInfoClear(ia.get());
    kemoGroupFeedbackClear(fa.get());
  }
}

// ---------------------------------------------------------------------------
// Text out-parameters: any index, any buffer length, null buffers.
// ---------------------------------------------------------------------------

// Calls `get` with a null length, a null buffer and a random buffer length,
// and checks each answer against the out-parameter rule for `text` (null
// when the value is absent). The buffer is exactly as long as claimed.
template <class Get>
void expectStringRule(Rng& rng, const std::string* text, Get get) {
  const KemoStatusCode absent = KemoStatusValueNotSet;
  // A marker value: the length check below passes only if the query really writes the length.
  size_t length = 99;
  const KemoStatusCode query = get(nullptr, &length);
  if (text == nullptr) {
    // Either status will do, because the caller passes null both for an unset field and for an
    // index that does not exist. There is no text to compare, so the check ends here.
    EXPECT_TRUE(oneOf(query, {absent, KemoStatusArgumentOutOfRange})) << query;
    return;
  }
  ASSERT_EQ(query, KemoStatusSuccess);
  // The reported length counts the terminating zero, so "abc" gives 4.
  ASSERT_EQ(length, text->size() + 1);
  // Runs from 0 to two more than the text size. For "abc" that is 0 to 5: 0 to 3 are too short, 4
  // fits exactly and 5 leaves a spare byte.
  const size_t given = rng.below(text->size() + 3);
  // For a length of 0 one byte is still allocated, so the call sees a real buffer with no room,
  // which is a different case from the null buffer of the query.
  std::unique_ptr<char[]> buffer(new char[given == 0 ? 1 : given]);
  std::memset(buffer.get(), 0x5a, given == 0 ? 1 : given);
  length = given;
  const KemoStatusCode status = get(buffer.get(), &length);
  // The needed length is reported whether or not the text fitted, so a caller can allocate and try
  // again.
  EXPECT_EQ(length, text->size() + 1);
  if (given < text->size() + 1) {
    EXPECT_EQ(status, KemoStatusBufferTooSmall);
    EXPECT_EQ(buffer[0], 0x5a) << "a short buffer is left alone";
  } else {
    EXPECT_EQ(status, KemoStatusSuccess);
    // Built with an explicit size so that zero bytes inside the text are compared too and do not
    // end it early.
    EXPECT_EQ(std::string(buffer.get(), text->size()), *text);
    EXPECT_EQ(buffer[text->size()], '\0');
  }
}

TEST(CApiFuzz, TextOutParameters) {
  std::unique_ptr<KemoGroupCommand_, void (*)(KemoGroupCommandPtr)> group(kemoGroupCommandCreate(1),
                                                                           kemoGroupCommandRelease);
  const KemoCommandPtr command = kemoGroupCommandGetModuleCommand(group.get(), 0);
  // `strings` and `present` mirror what the command should hold for its 11 string fields. They sit
  // outside the seed loop because the command does too: values set under one seed are still there
  // under the next.
  std::vector<std::string> strings(11);
  std::vector<bool> present(11, false);
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 400; ++i) {
      SCOPED_TRACE(where(seed, i));
      // Near draws give 0 to 12, so 11 and 12 test the first numbers past the valid fields.
      const int32_t field = static_cast<int32_t>(rng.percent(70) ? rng.below(13) : rng.hostileInt());
      const bool valid = field >= 0 && field < 11;
      if (rng.percent(50)) {
        const std::string text = rng.text(16);
        const size_t length = text.size();
        const bool clear = rng.percent(20);
        // A null text unsets the field. The status is not checked, but a set with a bad field
        // number must change nothing, or later reads of the valid fields would disagree with the
        // mirror.
        kemoCommandSetString(command, field, clear ? nullptr : text.data(), &length);
        if (valid) {
          strings[static_cast<size_t>(field)] = clear ? std::string() : text;
          present[static_cast<size_t>(field)] = !clear;
        }
      }
      // `valid` comes first so that the lookup in `present` is not made with an index outside it.
      const bool has = valid && present[static_cast<size_t>(field)];
      expectStringRule(rng, has ? &strings[static_cast<size_t>(field)] : nullptr,
                       [&](char* buffer, size_t* length) { return kemoCommandGetString(command, field, buffer, length); });

      const int32_t bank = static_cast<int32_t>(rng.percent(70) ? rng.below(7) : rng.hostileInt());
      // Pins count from 1 to 8, so the near draws of 0 to 9 include one bad pin on each side.
      const size_t pin = rng.percent(70) ? rng.below(10) : static_cast<size_t>(rng.next());
      const std::string label = rng.text(10);
      const size_t labelLength = label.size();
      const KemoStatusCode set = kemoCommandSetIoLabelString(command, bank, pin, label.data(), &labelLength);
      const bool pinOk = pin >= 1 && pin <= 8;
      // The status of the set depends on the pin alone. Bank 6 with pin 3 answers success, yet
      // nothing is stored, and the read that follows must find the value absent.
      EXPECT_EQ(set, pinOk ? KemoStatusSuccess : KemoStatusArgumentOutOfRange);
      const bool stored = pinOk && bank >= 0 && bank < 6;
      expectStringRule(rng, stored ? &label : nullptr, [&](char* buffer, size_t* length) {
        return kemoCommandGetIoLabelString(command, bank, pin, buffer, length);
      });
    }
  }
  size_t length = 0;
  // With neither buffer nor length the call only tells whether the value is present: 0 if field 0
  // ended the loops with a value, 3 if not.
  EXPECT_EQ(kemoCommandGetString(command, 0, nullptr, nullptr), present[0] ? 0 : 3);
  // The explicit size of 3 keeps the zero byte and the "b"; built from the literal alone the
  // string would stop after "a".
  kemo::util::KemoString text(std::string("a\0b", 3));
  EXPECT_EQ(kemoStringGetString(kemo::util::toHandle(&text), nullptr, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoStringGetString(kemo::util::toHandle(&text), nullptr, &length), KemoStatusSuccess);
  // Three bytes plus the terminator. A length measured up to the first zero byte would have given
  // 2.
  EXPECT_EQ(length, 4u);
}

}  // namespace
