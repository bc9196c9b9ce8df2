// Every format version's sample description, imported by file and by buffer,
// must give exactly the model built element by element through the C API.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kemo.h"
#include "kinematics/elements.h"
#include "kinematics/robot_model_handle.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

namespace km = kemo::kinematics;
// Pi rounded to single precision and held as a double, about 8.7e-8 above the double value of pi.
// The frame checks below allow 1e-12, so a full-precision pi in its place would push the expected
// rotations out of tolerance.
const double kPi32 = 3.1415927410125732;

std::string dataPath(const std::string& name) { return std::string(KEMO_TEST_DATA_DIR) + "/krdf/" + name; }

// Row-major 16 doubles of a transform.
std::vector<double> rowMajor(const km::Matrix4& m) {
  std::vector<double> values(16);
  km::matrixToArray(m, values.data(), true);
  return values;
}

// Starting from the identity leaves the bottom row at 0 0 0 1, since just the rotation block and
// the translation column are overwritten.
km::Matrix4 transform(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation) {
  km::Matrix4 m = km::Matrix4::Identity();
  m.topLeftCorner<3, 3>() = rotation;
  m.topRightCorner<3, 1>() = translation;
  return m;
}

// The axis must have unit length, as AngleAxisd does not normalize it. A positive angle follows
// the right-hand rule: a quarter turn about Z takes x to y.
Eigen::Matrix3d rot(const Eigen::Vector3d& axis, double angle) {
  return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}
const Eigen::Vector3d X = Eigen::Vector3d::UnitX(), Y = Eigen::Vector3d::UnitY(), Z = Eigen::Vector3d::UnitZ();

// A model built through the C interface, element by element.
class ExpectedModel {
 public:
  ExpectedModel() : model_(kemoRobotModelCreate()) {}
  ~ExpectedModel() { kemoRobotModelRelease(model_); }
  // A copy would hold the same handle, and both destructors would then release it.
  ExpectedModel(const ExpectedModel&) = delete;
  ExpectedModel& operator=(const ExpectedModel&) = delete;

  // Adds below output `output` of the element added as number `parent`, or
  // after the last element when parent is -1.
  void add(KemoRobotModelElementPtr element, int parent = -1, size_t output = 0) {
    // The ASSERT macros return from this method, not from the test, so after a failure the
    // sample's builder still goes on to its next add.
    ASSERT_NE(element, nullptr);
    // Numbers count successful adds from zero. at() throws for a parent that has not been added
    // yet, so a branch must come after the element it hangs on.
    KemoRobotModelElementPtr parentElement = parent < 0 ? nullptr : added_.at(static_cast<size_t>(parent));
    // On failure the printed size is the number this element would have received.
    ASSERT_EQ(kemoRobotModelAdd(model_, parentElement, output, element), KemoStatusSuccess) << added_.size();
    added_.push_back(element);
  }
  void setBase(const km::Matrix4& base) {
    // The temporary vector lives until the call has returned, so the pointer into it is valid for
    // as long as the call runs.
    ASSERT_EQ(kemoRobotModelSetBaseFrame(model_, rowMajor(base).data(), KemoMatrixOrderingRowMajor), KemoStatusSuccess);
  }
  // The handle stays owned by this object: callers must not release it or keep it past the
  // object's lifetime.
  KemoRobotModelPtr get() const { return model_; }

 private:
  KemoRobotModelPtr model_;
  // Used to look up parents by number. The destructor releases the model alone and leaves these
  // handles untouched.
  std::vector<KemoRobotModelElementPtr> added_;
};

KemoRobotModelElementPtr actuator(KemoActuatorType type) { return kemoRobotModelElementCreateActuator(type); }
KemoRobotModelElementPtr bracket(KemoBracketType type) { return kemoRobotModelElementCreateBracket(type); }
KemoRobotModelElementPtr link(KemoLinkType type, double extension, double twist,
                              KemoLinkInputType input = KemoLinkInputTypeRightAngle) {
  return kemoRobotModelElementCreateLink(type, input, KemoLinkOutputTypeRightAngle, extension, twist);
}
KemoRobotModelElementPtr endEffector(KemoEndEffectorType type, const km::Matrix4& output = km::Matrix4::Identity()) {
  return kemoRobotModelElementCreateEndEffector(type, nullptr, nullptr, 0.0, rowMajor(output).data(),
                                                KemoMatrixOrderingRowMajor);
}
KemoRobotModelElementPtr rigidBody(double mass, const km::Matrix4& com, const km::Inertia& inertia,
                                   const std::vector<km::Matrix4>& outputs) {
  // The output frames go over as one flat array of 16 doubles apiece, in output order. Two outputs
  // make 32 doubles, with the second frame starting at index 16.
  std::vector<double> frames;
  for (const km::Matrix4& output : outputs) {
    // Kept in a named vector because begin and end must belong to the same container. Two separate
    // rowMajor calls would give iterators into two different temporaries.
    const std::vector<double> values = rowMajor(output);
    frames.insert(frames.end(), values.begin(), values.end());
  }
  return kemoRobotModelElementCreateRigidBody(rowMajor(com).data(), inertia.data(), mass, outputs.size(),
                                              frames.data(), KemoMatrixOrderingRowMajor);
}

// Counts are asserted before anything is indexed or sized by them, so one index is good for both
// models. A failed assertion returns from here to the caller, which still releases its imported
// model.
void compareModels(KemoRobotModelPtr actual, KemoRobotModelPtr expected) {
  ASSERT_NE(actual, nullptr) << kemoRobotModelGetImportError();
  const size_t elements = kemoRobotModelGetNumberOfElements(expected);
  ASSERT_EQ(kemoRobotModelGetNumberOfElements(actual), elements);
  const size_t dofs = kemoRobotModelGetNumberOfDoFs(expected);
  ASSERT_EQ(kemoRobotModelGetNumberOfDoFs(actual), dofs);
  for (size_t i = 0; i < elements; ++i) {
    // Both structs start zeroed, so a member that the query leaves unwritten holds the same value
    // in both when their bytes are compared.
    KemoRobotModelElementMetadata a{}, e{};
    a.struct_size = e.struct_size = sizeof(KemoRobotModelElementMetadata);
    ASSERT_EQ(kemoRobotModelGetElementMetadata(actual, i, &a), KemoStatusSuccess);
    ASSERT_EQ(kemoRobotModelGetElementMetadata(expected, i, &e), KemoStatusSuccess);
    // The comparison is bytewise and has no tolerance. EXPECT lets the loop go on, so one run
    // reports each element that differs.
    EXPECT_EQ(std::memcmp(&a, &e, sizeof a), 0) << "element " << i;
  }
  double baseA[16], baseE[16];
  kemoRobotModelGetBaseFrame(actual, baseA, KemoMatrixOrderingRowMajor);
  kemoRobotModelGetBaseFrame(expected, baseE, KemoMatrixOrderingRowMajor);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(baseA[i], baseE[i], 1e-12) << "base frame entry " << i;
  }
  std::vector<double> positions(dofs);
  for (size_t i = 0; i < dofs; ++i) {
    // Gives -0.4, -0.1, 0.2, 0.5 and so on. No value is zero and no two are equal, so a swapped or
    // wrongly negated joint shows up in the frames, which it might not do at the zero position.
    positions[i] = 0.3 * static_cast<double>(i + 1) - 0.7;
  }
  for (KemoFrameType type : {KemoFrameTypeCenterOfMass, KemoFrameTypeOutput, KemoFrameTypeEndEffector,
                             KemoFrameTypeInput, KemoFrameTypeMesh}) {
    const size_t count = kemoRobotModelGetNumberOfFrames(expected, type);
    ASSERT_EQ(kemoRobotModelGetNumberOfFrames(actual, type), count) << "frame type " << type;
    // With no frames of this type there is nothing to compare, and the empty buffers would have no
    // storage to pass.
    if (count == 0) {
      continue;
    }
    std::vector<double> framesA(16 * count), framesE(16 * count);
    ASSERT_EQ(kemoRobotModelGetForwardKinematics(actual, type, positions.data(), framesA.data(),
                                                 KemoMatrixOrderingRowMajor),
              KemoStatusSuccess);
    ASSERT_EQ(kemoRobotModelGetForwardKinematics(expected, type, positions.data(), framesE.data(),
                                                 KemoMatrixOrderingRowMajor),
              KemoStatusSuccess);
    // Value i belongs to frame i / 16, row (i % 16) / 4, column i % 4. Value 19, for instance, is
    // frame 1, row 0, column 3: the x translation of the second frame.
    for (size_t i = 0; i < framesA.size(); ++i) {
      EXPECT_NEAR(framesA[i], framesE[i], 1e-12) << "frame type " << type << " value " << i;
    }
  }
  // The mass buffers are sized by the number of centre-of-mass frames, which the loop above has
  // already found equal in both models. Masses must then match exactly.
  const size_t bodies = kemoRobotModelGetNumberOfFrames(expected, KemoFrameTypeCenterOfMass);
  std::vector<double> massesA(bodies), massesE(bodies);
  kemoRobotModelGetMasses(actual, massesA.data());
  kemoRobotModelGetMasses(expected, massesE.data());
  EXPECT_EQ(massesA, massesE);
}

std::string readSample(const std::string& name) { return readFile(dataPath(name)); }

// Runs a buffer import with the current folder set to `folder`, as buffer
// imports resolve includes against it.
KemoRobotModelPtr importBufferIn(const std::string& folder, const std::string& text) {
  // The current folder belongs to the whole process, so nothing else may rely on it during the
  // import. It is put back before the caller checks the result, so an import that returns null
  // restores it too.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
  std::filesystem::current_path(before);
  return model;
}

// A file name relative to the krdf folder, with the function that fills an empty ExpectedModel to
// match it.
struct Sample {
  const char* file;
  std::function<void(ExpectedModel&)> build;
};

// compareModels pairs elements by index, so the order of the add calls matters as much as their
// arguments. An add without a parent continues the chain from the element before it.
const Sample kSamples[] = {
    {"robot_1_0_0.xml",
     [](ExpectedModel& m) {
       // Rows are written first to last: a quarter turn about z in exact integers, taking x to y.
       m.setBase(transform((Eigen::Matrix3d() << 0, -1, 0, 1, 0, 0, 0, 0, 1).finished(), {0.1, 0.2, 0.5}));
       m.add(actuator(KemoActuatorTypeQD_3));
       m.add(bracket(KemoBracketTypeQDHeavyRightOutside));
       m.add(actuator(KemoActuatorTypeQF_2));
       // This sample uses the double value of pi, where the later ones use kPi32. The two differ
       // by far more than the frame tolerance, so they are not interchangeable.
       m.add(link(KemoLinkTypeQD, 0.325, 3.141592653589793));
       m.add(actuator(KemoActuatorTypeQD_1));
       m.add(rigidBody(0.2, transform((Eigen::Matrix3d() << 1, 0, 0, 0, 0, -1, 0, 1, 0).finished(), {0, 0, 0.05}),
                       {}, {transform(Eigen::Matrix3d::Identity(), {0, 0, 0.1})}));
       m.add(kemoRobotModelElementCreateJoint(KemoJointTypeTranslationZ));
       m.add(endEffector(KemoEndEffectorTypeCustom));  // added by the import
     }},
    {"robot_1_1_0.xml",
     [](ExpectedModel& m) {
       // The right-hand factor acts first. The half turn about x sends z to -z, which the turn
       // about z leaves alone, so the arm starts at height 0.75 with its z axis pointing down.
       m.setBase(transform(rot(Z, kPi32 / 2) * rot(X, kPi32), {0, 0, 0.75}));
       m.add(actuator(KemoActuatorTypeQD_1));
       m.add(link(KemoLinkTypeQD, 0.3 + 0.025, kPi32));
       m.add(actuator(KemoActuatorTypeQF_3));
       m.add(bracket(KemoBracketTypeQDLightLeft));
       m.add(actuator(KemoActuatorTypeQD_2));
       // The products and sums work out to a mass of 0.2 and a third inertia entry of 3e-3. The
       // output's z axis ends up along the body's -x.
       m.add(rigidBody(0.5 * 0.4, transform(Eigen::Matrix3d::Identity(), {0.01, 0, 0.02}),
                       {1e-3, 2e-3, (1 + 2) * 1e-3, 0, -1e-4, 0}, {transform(rot(Y, -kPi32 / 2), {0, 0, 0.04})}));
       m.add(kemoRobotModelElementCreateJoint(KemoJointTypeRotationY));
       m.add(endEffector(KemoEndEffectorTypeCustom));
     }},
    {"robot_1_2_0.xml",
     [](ExpectedModel& m) {
       m.setBase(transform(Eigen::Matrix3d::Identity(), {0, 0, 0.1}));
       m.add(actuator(KemoActuatorTypeLM_2));
       m.add(bracket(KemoBracketTypeLMHeavyLeftInside));
       m.add(actuator(KemoActuatorTypeLM_1));
       m.add(link(KemoLinkTypeLM, 0.2, kPi32 / 2, KemoLinkInputTypeInline));
       m.add(actuator(KemoActuatorTypeLM_3));
       m.add(endEffector(KemoEndEffectorTypeLMParallel));
     }},
    {"robot_1_3_0.xml",
     [](ExpectedModel& m) {
       // The base body carries a mesh, which only the element factory takes.
       km::MeshInfo mesh{(std::filesystem::path(KEMO_TEST_DATA_DIR) / "krdf" / "meshes/base.stl").string(), false,
                         transform(Eigen::Matrix3d::Identity(), {0, 0, 0.01})};
       // release() gives up the unique_ptr, so from here the element is held through the plain
       // handle that add receives.
       m.add(km::toHandle(km::createRigidBodyWithOutputs(
                         std::nullopt, transform(Eigen::Matrix3d::Identity(), {0, 0, 0.05}), 1.5, {},
                         {transform(rot(Z, kPi32 / 2), {0.1, 0, 0}),
                          transform(Eigen::Matrix3d::Identity(), {-0.1, 0, 0})},
                         1, {1, 1}, mesh)
                         .release()));
       // Attaches to output 0 of the body, element 0. The next three adds extend this branch up to
       // element 4.
       m.add(actuator(KemoActuatorTypeQD_2), 0, 0);  // parts/qd_arm.xml
       m.add(bracket(KemoBracketTypeQDLightRight));
       m.add(actuator(KemoActuatorTypeQD_1));  // common/wrist.xml, a first-format file
       m.add(rigidBody(0.05, km::Matrix4::Identity(), {}, {transform(Eigen::Matrix3d::Identity(), {0, 0, 0.02})}));
       // Returns to element 0, this time at output 1, to start the second branch as element 5. The
       // end effector that follows lands on this branch, and the first one ends in its rigid body.
       m.add(actuator(KemoActuatorTypeQD_1), 0, 1);
       m.add(endEffector(KemoEndEffectorTypeCustom));
     }},
    {"robot_1_4_0.xml",
     [](ExpectedModel& m) {
       // With no setBase call the base frame stays as the model was created, and the import has to
       // arrive at that same frame.
       m.add(actuator(KemoActuatorTypePV_1));
       m.add(bracket(KemoBracketTypeLMLightLeft));
       m.add(actuator(KemoActuatorTypePW_3));
       m.add(link(KemoLinkTypeLM, 0.3, 0));
       m.add(actuator(KemoActuatorTypePV_2));
       m.add(endEffector(KemoEndEffectorTypeCustom, transform(rot(X, kPi32), {0, 0, 0.05})));
     }},
    {"robot_1_5_0.xml",
     [](ExpectedModel& m) {
       // Negated joints with a gear ratio exist only through the factory.
       m.add(km::toHandle(km::createJoint(KemoJointTypeTranslationZ, std::nullopt, true, 2 * kPi32).release()));
       m.add(actuator(KemoActuatorTypeQD_3));
       m.add(link(KemoLinkTypeQD, 0.25, 0));
       m.add(actuator(KemoActuatorTypeQD_1));
       m.add(endEffector(KemoEndEffectorTypeQDParallel));
     }},
    {"robot_1_6_0.xml",
     [](ExpectedModel& m) {
       m.add(actuator(KemoActuatorTypeLN_3));
       m.add(bracket(KemoBracketTypeLNHeavyRightInside));
       m.add(actuator(KemoActuatorTypePZ_2));
       m.add(link(KemoLinkTypeLN_LM, 0.3, kPi32));
       m.add(actuator(KemoActuatorTypeLM_1));
       m.add(bracket(KemoBracketTypeLMLightRight));
       m.add(actuator(KemoActuatorTypeLM_2));
       m.add(endEffector(KemoEndEffectorTypeLMParallel));
     }},
};

TEST(ImportSamples, FileAndBufferGiveTheModelBuiltByHand) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    ExpectedModel expected;
    sample.build(expected);
    KemoRobotModelPtr fromFile = kemoRobotModelImport(dataPath(sample.file).c_str());
    EXPECT_STREQ(kemoRobotModelGetImportError(), "");
    compareModels(fromFile, expected.get());
    kemoRobotModelRelease(fromFile);

    // The sample text is read while the arguments are evaluated, before the function changes
    // folder, so its path resolves against the original folder.
    KemoRobotModelPtr fromBuffer = importBufferIn(std::string(KEMO_TEST_DATA_DIR) + "/krdf", readSample(sample.file));
    EXPECT_STREQ(kemoRobotModelGetImportError(), "");
    compareModels(fromBuffer, expected.get());
    kemoRobotModelRelease(fromBuffer);
  }
}

TEST(ImportSamples, TagsAndMeshPathsArrive) {
  KemoRobotModelPtr model = kemoRobotModelImport(dataPath("robot_1_4_0.xml").c_str());
  ASSERT_NE(model, nullptr) << kemoRobotModelGetImportError();
  const struct {
    // Indices follow the add order of the robot_1_4_0.xml builder above: "upper" is its link, the
    // fourth add, hence 3.
    const char* tag;
    size_t index;
  } tags[] = {{"base", 0}, {"shoulder bracket", 1}, {"shoulder", 2}, {"upper", 3}, {"elbow", 4}, {"tool", 5}};
  for (const auto& t : tags) {
    // 99 lies outside the expected 0 to 5, so a call that succeeds without writing the index fails
    // the comparison.
    size_t index = 99;
    EXPECT_EQ(kemoRobotModelGetElementIndexFromTag(model, t.tag, std::strlen(t.tag), &index), KemoStatusSuccess);
    EXPECT_EQ(index, t.index) << t.tag;
  }
  kemoRobotModelRelease(model);

  // A relative file path keeps the mesh path relative to the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // The relative path in the import resolves from here. The old folder comes back before the
  // assertion, whose early return would otherwise leave later tests in the data folder.
  std::filesystem::current_path(KEMO_TEST_DATA_DIR);
  model = kemoRobotModelImport("krdf/robot_1_3_0.xml");
  std::filesystem::current_path(before);
  ASSERT_NE(model, nullptr) << kemoRobotModelGetImportError();
  char path[256];
  // Goes in as the capacity of the buffer. The check further down reads path as a C string, so it
  // also depends on the terminator.
  size_t length = sizeof path;
  ASSERT_EQ(kemoRobotModelGetMeshPath(model, 0, path, &length), KemoStatusSuccess);
  // The folder is joined with the platform's separator, the file's own text kept.
  EXPECT_EQ(path, (std::filesystem::path("krdf") / "meshes/base.stl").string());
  kemoRobotModelRelease(model);
}

}  // namespace
}  // namespace kemo_test
