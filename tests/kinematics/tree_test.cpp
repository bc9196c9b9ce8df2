// Adding elements, the connection rule, numbering, topology and subtrees.
#include <gtest/gtest.h>

#include "model_fixtures.h"

// Topology records are plain C structs; compare them field by field.
static bool operator==(const KemoRobotModelElementTopology& a, const KemoRobotModelElementTopology& b) {
  // All seven fields take part, so an expected list pins a record completely. The operator sits in
  // the global namespace with the struct, where argument-dependent lookup finds it when
  // std::vector compares its elements.
  return a.element_index == b.element_index && a.parent_index == b.parent_index &&
         a.parent_output_index == b.parent_output_index && a.dof_index == b.dof_index && a.com_index == b.com_index &&
         a.output_index == b.output_index && a.end_effector_index == b.end_effector_index;
}

// Lets gtest print a record that differs. The fields come out in the order the expected lists
// below spell them: element, parent, parent output, DoF, center of mass, output, end effector,
// with -1 where a record has no such index.
static std::ostream& operator<<(std::ostream& os, const KemoRobotModelElementTopology& t) {
  return os << "{" << t.element_index << "," << t.parent_index << "," << t.parent_output_index << "," << t.dof_index
            << "," << t.com_index << "," << t.output_index << "," << t.end_effector_index << "}";
}

namespace {

using namespace kemo_test;

// An untagged joint that brings one DoF and one output, enough to build chains and to occupy
// outputs.
std::unique_ptr<TransformGenerator> joint() { return createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0); }

// Reports its destruction, to check that refused elements are destroyed.
class Tracked : public TransformGenerator {
 public:
  // Offers one output of interface type 1. The input type comes from the test case, which decides
  // that way whether the element can mate with its parent.
  Tracked(bool* destroyed, int32_t input) : TransformGenerator(std::nullopt, size_t{1}), destroyed_(destroyed) {
    inputInterfaceType = input;
    outputInterfaceTypes[0] = 1;
  }
  ~Tracked() override { *destroyed_ = true; }

 private:
  // Not owned. The destructor writes through it, so the flag has to outlive the element.
  bool* destroyed_;
};

TEST(TreeConnect, InterfaceRule) {
  struct Case {
    int32_t input, output;
    bool ok;
  };
  // The input of the new element comes first, the output it would sit on second. Equal magnitude
  // with opposite sign does not settle the matter: 7 and -7 mate either way round, 1 and -1
  // neither way. No pair here that holds a 0 or an 8 connects.
  const Case cases[] = {
      {1, 1, true},   {1, -2, true},  {2, -2, true},  {2, -3, false}, {-5, 5, true}, {3, 1, true},
      {1, 0, false},  {0, 1, false},  {1, -1, false}, {-1, 1, false}, {8, -8, false}, {1, 8, false},
      {-7, 7, true},  {7, -7, true},  {4, 4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canConnect(c.input, c.output), c.ok) << c.input << " on " << c.output;
  }
}

TEST(TreeAdd, FirstElementBecomesRoot) {
  Kinematics k;
  // Taken before the move, because the unique_ptr is null afterwards. The pointer stays usable as
  // long as the model keeps the element.
  TransformGenerator* raw = nullptr;
  {
    auto j = joint();
    raw = j.get();
    ASSERT_EQ(k.addElement(nullptr, std::move(j), 0), Kinematics::AddResult::Added);
  }
  // The element stores -1 for both parent indices, while its topology record further down has
  // parent index -1 but parent output 0. In a record, a root is therefore told by its parent
  // index.
  EXPECT_EQ(raw->parentElementIndex, -1);
  EXPECT_EQ(raw->parentOutputFrameIndex, -1);
  EXPECT_EQ(raw->elementIndex, 0);
  EXPECT_EQ(k.getNumDoFs(), 1u);
  EXPECT_EQ(k.buildFrameTopology(KemoFrameTypeOutput), (std::vector<Topology>{{0, -1, 0, 0, -1, 0, -1}}));
}

TEST(TreeAdd, RefusalsDestroyTheElement) {
  Kinematics k;
  auto root = joint();
  TransformGenerator* parent = root.get();
  ASSERT_EQ(k.addElement(nullptr, std::move(root), 0), Kinematics::AddResult::Added);
  // Takes the single output of the root, which sets up the occupied-output case.
  ASSERT_EQ(k.addElement(parent, joint(), 0), Kinematics::AddResult::Added);

  Kinematics other;
  auto stranger = joint();
  TransformGenerator* foreign = stranger.get();
  // The stranger is kept alive by its own model, so the pointer passed later is valid and the
  // refusal has to come from the element belonging elsewhere.
  ASSERT_EQ(other.addElement(nullptr, std::move(stranger), 0), Kinematics::AddResult::Added);

  struct Case {
    const char* name;
    TransformGenerator* parent;
    size_t output;
    int32_t input;
  };
  const Case cases[] = {
      {"occupied output", parent, 0, 1},
      {"output index equal to the count", parent, 1, 1},
      {"interfaces do not mate", nullptr, 0, -1},
      {"parent of another model", foreign, 0, 1},
      {"last element output taken", nullptr, 1, 1},
  };
  for (const Case& c : cases) {
    // Declared per case and ahead of the element, so it starts at false and is still alive when
    // the destructor writes to it.
    bool destroyed = false;
    // Which refusal comes back is left open; the result just has to differ from Added. Ownership
    // passes with the call, so a refused element must be gone once this statement ends.
    EXPECT_NE(k.addElement(c.parent, std::make_unique<Tracked>(&destroyed, c.input), c.output), Kinematics::AddResult::Added) << c.name;
    EXPECT_TRUE(destroyed) << c.name;
  }
  // Both models keep the sizes they had before the refusals, including the one whose element was
  // named as a parent.
  EXPECT_EQ(k.getNumElements(), 2u);
  EXPECT_EQ(other.getNumElements(), 1u);
}

TEST(TreeAdd, CatalogueInterfacesDecideWhereActuatorsFit) {
  Kinematics k;
  auto bracketQD = createBracket(KemoBracketTypeQDLightLeft, std::nullopt);
  auto* qd = bracketQD.get();
  ASSERT_EQ(k.addElement(nullptr, std::move(bracketQD), 0), Kinematics::AddResult::Added);
  EXPECT_EQ(k.addElement(qd, createActuator(KemoActuatorTypeQD_1, std::nullopt), 0), Kinematics::AddResult::Added);

  Kinematics m;
  ASSERT_EQ(m.addElement(nullptr, createBracket(KemoBracketTypeLMLightLeft, std::nullopt), 0), Kinematics::AddResult::Added);
  // Once the model has an element, a null parent no longer makes a root: the actuator is checked
  // against the bracket. Its refusal must leave output 0 free, because the joint on the next line
  // goes to the same place.
  EXPECT_NE(m.addElement(nullptr, createActuator(KemoActuatorTypeQD_1, std::nullopt), 0), Kinematics::AddResult::Added);
  EXPECT_EQ(m.addElement(nullptr, joint(), 0), Kinematics::AddResult::Added);

  Kinematics e;
  ASSERT_EQ(e.addElement(nullptr, customEndEffector(Matrix4::Identity()), 0), Kinematics::AddResult::Added);
  EXPECT_NE(e.addElement(nullptr, joint(), 0), Kinematics::AddResult::Added);
}

// Output frames are numbered arm by arm, not element by element. The fork's first output is 0, the
// first arm takes 1 and 2, the fork's second output is 3, and the second arm takes 4 and 5. The
// fork thus appears in two records, and its center of mass is counted in the first one alone.
TEST(TreeNumbering, BranchesInterleaveOutputs) {
  Builder b;
  TransformGenerator* fork = b.add(body(1.0, Matrix4::Identity(), {translation(1, 0, 0), translation(0, 1, 0)}));
  b.add(joint(), fork, 0);
  b.add(customEndEffector(Matrix4::Identity()));
  b.add(joint(), fork, 1);
  b.add(customEndEffector(Matrix4::Identity()));
  Kinematics& k = b.model();
  // Element order: fork 0, joint 1, end effector 2, joint 3, end effector 4.
  const std::vector<Topology> emitted = {
      {0, -1, 0, -1, 0, 0, -1}, {1, 0, 0, 0, -1, 1, -1}, {2, 1, 0, -1, 1, 2, 0},
      {0, -1, 0, -1, -1, 3, -1}, {3, 0, 1, 1, -1, 4, -1}, {4, 3, 0, -1, 2, 5, 1},
  };
  EXPECT_EQ(k.buildFrameTopology(KemoFrameTypeOutput), emitted);
  // The element list keeps the fork's last record, which carries no body.
  EXPECT_EQ(k.buildFrameTopology(KemoFrameTypeInput),
            (std::vector<Topology>{emitted[3], emitted[1], emitted[2], emitted[4], emitted[5]}));
  EXPECT_EQ(k.buildFrameTopology(KemoFrameTypeEndEffector), (std::vector<Topology>{emitted[2], emitted[5]}));
  // The fork and both end effectors carry a center of mass, the joints do not, which gives three
  // records.
  EXPECT_EQ(k.buildFrameTopology(KemoFrameTypeCenterOfMass),
            (std::vector<Topology>{emitted[0], emitted[2], emitted[5]}));
  EXPECT_EQ(k.getNumFrames(KemoFrameTypeOutput), 6u);
  // One payload center per end effector, whereas the mesh count of 3 below also includes the fork.
  EXPECT_EQ(k.getNumFrames(KemoFrameTypePayloadCenterOfMass), 2u);
  EXPECT_EQ(k.getNumFrames(KemoFrameTypeMesh), 3u);
  EXPECT_EQ(k.getNumFrames(static_cast<KemoFrameType>(6)), 0u);
  EXPECT_EQ(k.getEndEffectorOutputCount(), 2u);

  // The subtree of the second arm, numbered from 0.
  const TransformGenerator& arm = *k.elements()[3];
  EXPECT_EQ(k.subtree(arm).elementCount, 2u);
  EXPECT_EQ(k.subtree(arm).dofCount, 1u);
  EXPECT_EQ(Kinematics::frameCount(k.subtree(arm), KemoFrameTypeOutput), 2u);
  // Indices restart at the subtree's root. The joint goes from element 3, DoF 1, output 4 to 0, 0,
  // 0, and the end effector's output 5, center of mass 2 and end effector 1 become 1, 0 and 0. The
  // joint loses its parent, and its parent output turns from 1 into 0.
  EXPECT_EQ(k.buildTopologyIn(k.subtree(arm), KemoFrameTypeOutput),
            (std::vector<Topology>{{0, -1, 0, 0, -1, 0, -1}, {1, 0, 0, -1, 0, 1, 0}}));
}

TEST(TreeSubtree, ThirdElementOfChainIsItsOwnRoot) {
  auto chain = jointChain(3);
  Kinematics& k = chain->kinematics();
  const TransformGenerator& third = *k.elements()[2];
  const auto records = k.buildTopologyIn(k.subtree(third), KemoFrameTypeInput);
  // Two elements lie ahead of the third. The assertion stops the test on a wrong size, before the
  // records are indexed.
  ASSERT_EQ(records.size(), k.getNumElements() - 2);
  EXPECT_EQ(records[0].element_index, 0);
  EXPECT_EQ(records[0].parent_index, -1);
  // Relative as well: in the whole chain another DoF comes before this one.
  EXPECT_EQ(records[0].dof_index, 0);
  EXPECT_EQ(records[1].parent_index, 0);
}

TEST(TreeTags, FirstMatchWholeOrRelative) {
  Builder b;
  b.add(createJoint(KemoJointTypeRotationZ, std::string("base"), false, 1.0));
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(createJoint(KemoJointTypeRotationZ, std::string("wrist"), false, 1.0));
  b.add(createJoint(KemoJointTypeRotationZ, std::string("wrist"), false, 1.0));
  Kinematics& k = b.model();
  EXPECT_EQ(k.tagIndexIn(k.whole(), "wrist"), 2u);
  // The first "wrist" is element 2 of the model. Counted from the subtree's root, element 1, it is
  // 2 - 1 = 1.
  EXPECT_EQ(k.tagIndexIn(k.subtree(*k.elements()[1]), "wrist"), 1u);
  // The tag exists in the model but above the subtree, so the search must not look beyond its
  // range.
  EXPECT_EQ(k.tagIndexIn(k.subtree(*k.elements()[1]), "base"), std::nullopt);
  EXPECT_EQ(k.tagIndexIn(k.whole(), ""), std::nullopt);
}

TEST(TreePositions, WrongLengthChangesNothing) {
  auto chain = jointChain(3);
  Kinematics& k = chain->kinematics();
  k.updateDoFs(std::vector<double>{0.1, 0.2, 0.3});
  // Two values for three DoFs, then one value for a subtree that has two: both are dropped whole,
  // without storing the values that would have fitted.
  k.updateDoFs(std::vector<double>{1.0, 1.0});
  k.updateDoFsIn(k.subtree(*k.elements()[2]), std::vector<double>{5.0});
  EXPECT_EQ(storedPositions(k), (std::vector<double>{0.1, 0.2, 0.3}));
  // The subtree holds the second and third DoFs, so 5 and 6 land at positions 1 and 2 of the model
  // and the first position keeps 0.1.
  k.updateDoFsIn(k.subtree(*k.elements()[2]), std::vector<double>{5.0, 6.0});
  EXPECT_EQ(storedPositions(k), (std::vector<double>{0.1, 5.0, 6.0}));
}

TEST(TreeFrames, EveryFrameTypeFromTheCachedInputs) {
  Builder b;
  b.model().setBaseFrame(translation(0, 0, 1));
  b.add(createJoint(KemoJointTypeRotationZ, std::nullopt, false, 1.0));
  b.add(createRigidBodyWithOutputs(std::nullopt, translation(0.5, 0, 0), 1.0, Inertia{}, {translation(1, 0, 0)}, 1, {1},
                                   MeshInfo{"", false, translation(0, 0.5, 0)}));
  b.add(customEndEffector(translation(0, 0, 0.2)));
  auto handle = b.release();
  const double payloadCenter[3] = {0.1, 0, 0};
  // Payload index 0 is the single end effector. The offset of 0.1 shows up in the last frame check
  // of this test.
  ASSERT_EQ(handle->setPayloadCenterOfMass(0, payloadCenter), KemoStatusSuccess);
  const double q = 3.141592653589793 / 2;
  const Matrix4 turned = translation(0, 0, 1) * rotation(2, q);
  Frames out;
  // The assertion inside returns from the lambda alone, so a wrong frame count for one type still
  // lets the later types be checked.
  const auto expectFrames = [&](KemoFrameType type, const Frames& expected) {
    handle->getFrames(type, std::vector<double>{q}, out);
    ASSERT_EQ(out.size(), expected.size()) << type;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(out[i].isApprox(expected[i], 1e-15)) << type << " frame " << i << "\n" << out[i];
    }
  };
  expectFrames(KemoFrameTypeOutput, {turned, turned * translation(1, 0, 0), turned * translation(1, 0, 0.2)});
  // The joint's input is the bare base frame, as its own turn acts only from its output onward.
  // Each later input equals the output before it.
  expectFrames(KemoFrameTypeInput, {translation(0, 0, 1), turned, turned * translation(1, 0, 0)});
  // The body's center lies 0.5 along its x axis. The end effector's sits at its input, without the
  // 0.2 of its output transform.
  expectFrames(KemoFrameTypeCenterOfMass, {turned * translation(0.5, 0, 0), turned * translation(1, 0, 0)});
  expectFrames(KemoFrameTypeMesh, {turned * translation(0, 0.5, 0), turned * translation(1, 0, 0)});
  expectFrames(KemoFrameTypeEndEffector, {turned * translation(1, 0, 0.2)});
  // The payload center is measured from the end effector's input: 1 + 0.1 = 1.1 along x, and no
  // 0.2 along z.
  expectFrames(KemoFrameTypePayloadCenterOfMass, {turned * translation(1.1, 0, 0)});
  // The vector still holds a frame from the previous query, so an unknown type has to empty it
  // rather than leave it alone.
  expectFrames(static_cast<KemoFrameType>(7), {});
}

// Frames by the plain 4x4 product, element by element, from the transforms
// the joints hold after a query.
Frames plainOutputFrames(const Kinematics& k) {
  // One pass is enough because elements() lists a parent before its children, so the parent's
  // output is filled in by the time it is read. The joint transforms are those of the latest
  // query, so call this before querying other positions.
  Frames outputs(k.getNumFrames(KemoFrameTypeOutput));
  for (const auto& e : k.elements()) {
    // An index of -1 marks the root, which starts from the base frame.
    const Matrix4 input = e->parentOutputFrameIndex >= 0 ? outputs[static_cast<size_t>(e->parentOutputFrameIndex)]
                                                         : k.getBaseFrame();
    for (size_t j = 0; j < e->getOutputCount(); ++j) {
      outputs[static_cast<size_t>(e->outputFrameIndices[j])] = input * e->outputTransforms[j];
    }
  }
  return outputs;
}

// The queries multiply by each transform's known form (a turn about one
// axis, a move along one, a rigid fixed transform, fixed transforms folded
// between DoFs); whatever the form, the frames are the plain product's.
TEST(TreeFrames, ShortcutProductsAgreeWithThePlainProduct) {
  // A fixed output whose last row is not 0 0 0 1 and a skewed base frame
  // take the general product.
  auto skewed = [] {
    Builder b;
    Matrix4 base = translation(0.1, 0.2, 0.3) * rotation(1, 0.4);
    base(3, 0) = 0.01;
    b.model().setBaseFrame(base);
    b.add(createJoint(KemoJointTypeRotationY, std::nullopt, true, 2.0));
    Matrix4 projective = translation(0.3, 0, 0.1);
    projective(3, 2) = 0.05;
    b.add(body(1.0, Matrix4::Identity(), {projective}));
    b.add(createActuator(KemoActuatorTypeQD_1, std::nullopt));
    b.add(customEndEffector(translation(0, 0, 0.1)));
    return b.release();
  };
  // The factories are plain function pointers, so a lambda used here must not capture anything.
  const struct {
    const char* name;
    std::unique_ptr<RobotModelHandle> (*make)();
  } models[] = {{"branched", branchedModel}, {"catalogue", catalogueArm6}, {"chain", [] { return jointChain(9); }},
                {"skewed", skewed}};
  for (const auto& m : models) {
    SCOPED_TRACE(m.name);
    auto handle = m.make();
    const Kinematics& k = handle->kinematics();
    Frames outputs;
    Frames endEffectors;
    for (const double seed : {0.3, 1.1, 0.3}) {  // back and forth, as the joints' sines and cosines change
      const auto q = samplePositions(handle->getNumDoFs(), seed);
      handle->getFrames(KemoFrameTypeOutput, q, outputs);
      // Has to follow the query directly: it reads the joint transforms which that query left in
      // the elements.
      const Frames plain = plainOutputFrames(k);
      ASSERT_EQ(outputs.size(), plain.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_TRUE(outputs[i].isApprox(plain[i], 1e-14)) << "output " << i << "\n" << outputs[i];
      }
      // The two widths of product give the same bits.
      Frames narrow;
      // The switch stays set on the model, so it goes back to true after the narrow query;
      // otherwise the next query meant to be wide would run narrow too.
      handle->kinematics().setWideProducts(false);
      handle->getFrames(KemoFrameTypeOutput, q, narrow);
      handle->kinematics().setWideProducts(true);
      // Exact equality, unlike the tolerance against the plain product: the width may change the
      // speed but not one bit of the result.
      EXPECT_EQ(narrow, outputs);
      // Moves to other positions first, so the end effector query cannot pass by relying on what
      // the output query left behind.
      handle->getFrames(KemoFrameTypeEndEffector, samplePositions(handle->getNumDoFs(), seed + 0.5), endEffectors);
      handle->kinematics().setWideProducts(false);
      handle->getFrames(KemoFrameTypeEndEffector, samplePositions(handle->getNumDoFs(), seed + 0.5), narrow);
      handle->kinematics().setWideProducts(true);
      EXPECT_EQ(narrow, endEffectors);
      // Both end effector queries used the same positions, so the joints still hold the transforms
      // these frames need.
      const Frames moved = plainOutputFrames(k);
      ASSERT_EQ(endEffectors.size(), k.whole().endEffectorCount);
      for (size_t i = 0; i < endEffectors.size(); ++i) {
        const EndEffector& ee = k.endEffectorIn(k.whole(), i);
        // An end effector's frame is its parent's output frame times its own output transform. The
        // parent index refers to the whole model's output numbering, the same one that orders this
        // list.
        const Matrix4 expected = moved[static_cast<size_t>(ee.parentOutputFrameIndex)] * ee.outputTransforms[0];
        EXPECT_TRUE(endEffectors[i].isApprox(expected, 1e-13)) << "end effector " << i << "\n" << endEffectors[i];
      }
    }
  }
}

}  // namespace
