// Refusals of the description import, with the exact error texts callers
// read, and the per-thread error and warning state.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kemo.h"

namespace kemo_test {
namespace {

// Imports text from memory; returns the error text (empty on success) and
// releases any model.
std::string importError(const std::string& text) {
  KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
  // Copied into a string at once, because the next import on this thread replaces the error state.
  const std::string error = kemoRobotModelGetImportError();
  // A null model and a non-empty error must come together: a model with an error, or a refusal
  // without a text, fails here whatever the caller expects.
  EXPECT_EQ(model == nullptr, !error.empty()) << text;
  kemoRobotModelRelease(model);
  return error;
}

// The body goes in unescaped, so it must already be well-formed XML. Cases that need no version,
// or other attributes on the robot tag, write out the whole text themselves.
std::string robot(const char* version, const std::string& body) {
  return std::string("<robot version=\"") + version + "\">" + body + "</robot>";
}

TEST(ImportErrors, InvalidDescriptionsGiveTheirMessages) {
  // A buffer has no folder of its own, so the missing-include case below expects its relative path
  // to be resolved against the current directory.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string text;
    std::string error;
  };
  // The version decides which names are allowed: output under a bracket is refused by name in
  // 1.2.0, while in 1.3.0 two of them are refused for their number. Text content counts as a child
  // with an empty name, hence the double space in some messages. Positions start at 0, so position
  // 1 is the second element. A bad mesh_path is reported under the name 'path'.
  const Case cases[] = {
      {"not xml", "Could not parse XML file."},
      {"<robot>", "Could not parse XML file."},
      {"<!-- only a comment -->", "Could not parse XML file."},
      {"<robot version=\"1.7.0\"/>", "Invalid value for robot element 'version' attribute: 1.7.0"},
      {"<robot description=\"arm\"/>", "Attribute description not supported for robot element."},
      {"<robot name=\"arm\" version=\"1.6.0\"/>", "Attribute name not supported for robot element."},
      {"<robot rot=\"1 0 0\"/>", "Invalid value for robot element 'rot' attribute: 1 0 0"},
      {"<robot>hello</robot>", "Child element  not supported for robot element."},
      {"<robot><motor/></robot>", "Child element motor not supported for robot element."},
      {"<robot><actuator type=\"QD-1\">x</actuator></robot>", "Child element  not supported for actuator element."},
      {robot("1.1.0", "<end-effector/>"), "Child element end-effector not supported for robot element."},
      {robot("1.2.0", "<include path=\"a.xml\"/>"), "Child element include not supported for robot element."},
      {robot("1.2.0", "<bracket type=\"QDLightLeft\"><output/></bracket>"),
       "Child element output not supported for bracket element."},
      {robot("1.3.0", "<bracket type=\"QDLightLeft\"><output/><output/></bracket>"),
       "Child element output not supported for bracket element: This bracket does not support this many outputs!"},
      {robot("1.3.0", "<bracket type=\"QDLightLeft\"><output side=\"left\"/></bracket>"),
       "Attribute side not supported for bracket element."},
      {robot("1.3.0", "<rigid-body mass=\"1\"><output/><output/></rigid-body><link type=\"QD\" extension=\"0\" "
                      "twist=\"0\"/>"),
       "Unable to add link at position 1 of the robot model: Previous element contains \"output\" element(s)."},
      {robot("1.3.0", "<rigid-body mass=\"1\"><output scale=\"2\"/></rigid-body>"),
       "Attribute scale not supported for rigid-body element."},
      {robot("1.3.0", "<rigid-body mass=\"1\"><joint axis=\"rx\"/></rigid-body>"),
       "Child element joint not supported for rigid-body element."},
      {robot("1.1.0", "<link type=\"QD\" extension=\"0\" twist=\"0\" input=\"Inline\"/>"),
       "Attribute input not supported for link element."},
      {robot("1.6.0", "<link type=\"LN-LM\" output=\"Inline\" extension=\"0\" twist=\"0\"/>"),
       "Invalid value for link element 'output' attribute: cannot have inline output for this link type"},
      {robot("1.2.0", "<link type=\"QD\" extension=\"0\"/>"),
       "Element of type link did not have required twist attribute."},
      {robot("1.2.0", "<link twist=\"0\" extension=\"0\"/>"),
       "Element of type link did not have required type attribute."},
      {robot("1.1.0", "<link type=\"QD\" extension=\"2.5kg\" twist=\"0\"/>"),
       "Invalid value for link element 'extension' attribute: 2.5kg"},
      {"<robot><actuator/></robot>", "Element of type actuator did not have required type attribute."},
      {"<robot><bracket/></robot>", "Element of type bracket did not have required type attribute."},
      {"<robot><rigid-body/></robot>", "Element of type rigid-body did not have required mass attribute."},
      {"<robot><joint/></robot>", "Element of type joint did not have required axis attribute."},
      {"<robot><actuator type=\"LM-1\"/></robot>", "Invalid value for actuator element 'type' attribute: LM-1"},
      {"<robot><actuator type=\"QD-1\" mass=\"1\"/></robot>", "Attribute mass not supported for actuator element."},
      {robot("1.1.0", "<link type=\"QD\" extension=\"0\" twist=\"0\" mass_offset=\"1\" mass=\"2\"/>"),
       "Element link cannot contain both mass_offset attribute and mass."},
      {robot("1.1.0", "<actuator type=\"QD-1\" com_trans=\"0 0 0\" com_trans_offset=\"0 0 1\"/>"),
       "Element actuator cannot contain both com_trans attribute and com_trans_offset."},
      {robot("1.1.0", "<end-effector/>"), "Child element end-effector not supported for robot element."},
      {robot("1.2.0", "<end-effector type=\"Custom\" color=\"red\"/>"),
       "Attribute color not supported for end-effector element."},
      {robot("1.6.0", "<rigid-body mass=\"1\" mass_offset=\"1\"/>"),
       "Attribute mass_offset not supported for rigid-body element."},
      {robot("1.0.0", "<rigid-body mass=\"1\" ixx=\"1\"/>"), "Attribute ixx not supported for rigid-body element."},
      {robot("1.6.0", "<rigid-body mass=\"1\" mesh_rot=\"Rx(1)\"/>"),
       "Element rigid-body cannot contain mesh_rot without mesh_path."},
      {robot("1.6.0", "<rigid-body mass=\"1\" mesh_trans=\"0 0 1\"/>"),
       "Element rigid-body cannot contain mesh_trans without mesh_path."},
      {robot("1.6.0", "<rigid-body mass=\"1\" output_trans=\"0 0 1\"><output/></rigid-body>"),
       "Element rigid-body cannot contain both output element attribute and output_trans."},
      {robot("1.6.0", "<rigid-body mass=\"1\" mesh_path=\"/meshes/a.stl\"/>"),
       "Invalid value for rigid-body element 'path' attribute: <mesh> paths must be relative."},
      {robot("1.2.0", "<rigid-body mass=\"1\" mesh_path=\"a.stl\"/>"),
       "Attribute mesh_path not supported for rigid-body element."},
      {robot("1.3.0", "<actuator type=\"QD-1\" tag=\"a\"/>"), "Attribute tag not supported for actuator element."},
      {robot("1.4.0", "<joint axis=\"rx\" gear_ratio=\"2\"/>"),
       "Attribute gear_ratio not supported for joint element."},
      {robot("1.4.0", "<joint axis=\"rx\" tag=\"a\"/><joint axis=\"ry\" tag=\"a\"/>"),
       "Invalid value for joint element 'tag' attribute: duplicate value found: a"},
      {robot("1.3.0", "<include path=\"/etc/robot.xml\"/>"),
       "Invalid value for include element 'path' attribute: <include> paths must be relative."},
#if defined(_WIN32)
      // Rooted but not absolute there: each would leave the base folder.
      {robot("1.3.0", "<include path=\"C:robot.xml\"/>"),
       "Invalid value for include element 'path' attribute: <include> paths must be relative."},
      {robot("1.3.0", "<include path=\"C:\\robots\\arm.xml\"/>"),
       "Invalid value for include element 'path' attribute: <include> paths must be relative."},
      {robot("1.6.0", "<rigid-body mass=\"1\" mesh_path=\"\\meshes\\a.stl\"/>"),
       "Invalid value for rigid-body element 'path' attribute: <mesh> paths must be relative."},
#endif
      {robot("1.3.0", "<include/>"), "Element of type include did not have required path attribute."},
      {robot("1.3.0", "<include path=\"\"/>"), "Element of type include did not have required path attribute."},
      {robot("1.3.0", "<include file=\"a.xml\"/>"), "Attribute file not supported for include element."},
      {robot("1.3.0", "<include path=\"no-such-file.xml\"/>"),
       "Could not parse XML file: " + (std::filesystem::path(cwd) / "no-such-file.xml").string()},
      // The model refuses a QD actuator straight on a QD actuator's output.
      {"<robot><actuator type=\"QD-1\"/><actuator type=\"QD-1\"/></robot>",
       "Unable to add actuator at position 1 of the robot model."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(importError(c.text), c.error) << c.text;
  }
  // Bad arguments are reported like unparsable text: a null buffer with a length, a good text with
  // length 0, and a null path. The text of the second call imports when its real length is given,
  // so that refusal is due to the length alone.
  EXPECT_EQ(kemoRobotModelImportBuffer(nullptr, 5), nullptr);
  EXPECT_STREQ(kemoRobotModelGetImportError(), "Could not parse XML file.");
  EXPECT_EQ(kemoRobotModelImportBuffer("<robot/>", 0), nullptr);
  EXPECT_STREQ(kemoRobotModelGetImportError(), "Could not parse XML file.");
  EXPECT_EQ(kemoRobotModelImport(nullptr), nullptr);
  EXPECT_STREQ(kemoRobotModelGetImportError(), "Could not parse XML file.");
}

// Holds plain copies, so the model can be released before the tests check them. rootType stays -1
// when the metadata of element 0 could not be read.
struct ModelSummary {
  size_t elements = 0;
  size_t endEffectors = 0;
  int32_t rootType = -1;
};

ModelSummary summarise(const std::string& text) {
  ModelSummary summary;
  KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
  // gtest's ASSERT macros return without a value and so do not compile in a function that returns
  // one. EXPECT records the failure and the check below hands back the default summary instead of
  // using a null model.
  EXPECT_NE(model, nullptr) << kemoRobotModelGetImportError();
  if (model == nullptr) {
    return summary;
  }
  summary.elements = kemoRobotModelGetNumberOfElements(model);
  summary.endEffectors = kemoRobotModelGetNumberOfFrames(model, KemoFrameTypeEndEffector);
  KemoRobotModelElementMetadata metadata{};
  metadata.struct_size = sizeof metadata;
  if (kemoRobotModelGetElementMetadata(model, 0, &metadata) == KemoStatusSuccess) {
    summary.rootType = metadata.element_type;
  }
  kemoRobotModelRelease(model);
  return summary;
}

TEST(ImportDocuments, RobotElementAndAutomaticEndEffector) {
  // No robot element, or an empty one: first-format rules, one end effector.
  for (const char* text : {"<arm/>", "<robot/>", "<robot version=\"1.1.0\"/>"}) {
    // The root tag need not be called robot, and a missing version behaves like 1.1.0 here: the
    // single element is the added end effector, which is therefore also element 0.
    const ModelSummary s = summarise(text);
    EXPECT_EQ(s.elements, 1u) << text;
    EXPECT_EQ(s.endEffectors, 1u) << text;
    EXPECT_EQ(s.rootType, KemoRobotModelElementTypeEndEffector) << text;
  }
  // Under 1.2.0 the same empty description stays empty, because the import no longer adds an end
  // effector.
  EXPECT_EQ(summarise("<robot version=\"1.2.0\"/>").elements, 0u);
  // An end effector is added after a description that has none, not after one that has.
  EXPECT_EQ(summarise("<robot version=\"1.1.0\"><actuator type=\"QD-1\"/><link type=\"QD\" extension=\"0.1\" "
                      "twist=\"0\"/></robot>")
                .endEffectors,
            1u);
  EXPECT_EQ(summarise("<robot version=\"1.2.0\"><actuator type=\"QD-1\"/></robot>").endEffectors, 0u);
}

TEST(ImportDocuments, BodyOverridesCorrectCatalogueMasses) {
  // Version 1.2.0 adds no end effector, so the model is a single actuator. The one mass, one joint
  // angle and one 4x4 matrix used below depend on that.
  const std::string plain = "<robot version=\"1.2.0\"><actuator type=\"QD-1\"/></robot>";
  KemoRobotModelPtr reference = kemoRobotModelImportBuffer(plain.data(), plain.size());
  ASSERT_NE(reference, nullptr);
  double factoryMass = 0;
  kemoRobotModelGetMasses(reference, &factoryMass);
  double factoryCom[16];
  // The joint angle is 0 here and in the loop below, so the centre-of-mass frames can be compared.
  // The temporary vector lives until the call returns.
  kemoRobotModelGetForwardKinematics(reference, KemoFrameTypeCenterOfMass, std::vector<double>(1, 0).data(),
                                     factoryCom, KemoMatrixOrderingRowMajor);
  kemoRobotModelRelease(reference);

  struct Case {
    const char* attributes;
    double mass;
    double comTranslation[3];  // offsets from the factory centre of mass, or absolute when absolute is set
    bool absolute;
  };
  // Attribute values are expressions, so 0.5*2 gives a mass of 1. com_rot turns the frame but
  // leaves its origin alone, so that case expects just the 0.01 shift. When mass is given twice
  // the later value, 2, wins. Replacing the mass does not move the centre of mass.
  const Case cases[] = {
      {"mass_offset=\"0.1\"", factoryMass + 0.1, {0, 0, 0}, false},
      {"mass=\"0.5*2\"", 1.0, {0, 0, 0}, false},
      {"com_trans_offset=\"0 0 0.01\" com_rot=\"Rz(pi/2)\"", factoryMass, {0, 0, 0.01}, false},
      {"com_trans=\"0.1 0.2 0.3\"", factoryMass, {0.1, 0.2, 0.3}, true},
      {"mass=\"1\" mass=\"2\"", 2.0, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<robot version=\"1.2.0\"><actuator type=\"QD-1\" ") + c.attributes +
                             "/></robot>";
    KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
    ASSERT_NE(model, nullptr) << kemoRobotModelGetImportError();
    double mass = 0;
    kemoRobotModelGetMasses(model, &mass);
    // EXPECT_DOUBLE_EQ tolerates 4 units in the last place, which covers a rounding difference in
    // factoryMass + 0.1.
    EXPECT_DOUBLE_EQ(mass, c.mass) << c.attributes;
    double com[16];
    const double zero = 0;
    kemoRobotModelGetForwardKinematics(model, KemoFrameTypeCenterOfMass, &zero, com, KemoMatrixOrderingRowMajor);
    for (int i = 0; i < 3; ++i) {
      // In a row-major 4x4 matrix the translation is the last column, at indices 3, 7 and 11. For
      // com_trans_offset "0 0 0.01" and i = 2 this gives factoryCom[11] + 0.01; for com_trans "0.1
      // 0.2 0.3" it is 0.3 whatever the factory value.
      const double expected = c.absolute ? c.comTranslation[i] : factoryCom[4 * i + 3] + c.comTranslation[i];
      EXPECT_NEAR(com[4 * i + 3], expected, 1e-15) << c.attributes;
    }
    kemoRobotModelRelease(model);
  }
}

TEST(ImportDocuments, ErrorResetsAndWarningsAccumulate) {
  // Warnings pile up from one import to the next, and earlier tests on this thread may have raised
  // some, so counts and indices here are relative to this start.
  const size_t before = kemoRobotModelGetImportWarningCount();
  EXPECT_NE(importError("<robot version=\"9\"/>"), "");
  // The empty result shows two things: an upper-case axis is accepted with a warning, and a
  // successful import clears the error left by the refused version above.
  EXPECT_EQ(importError("<robot><joint axis=\"RZ\"/></robot>"), "");
  EXPECT_EQ(importError("<robot><joint axis=\"-Ry\"/></robot>"), "");
  // A failed import keeps the warning it raised before failing.
  EXPECT_NE(importError("<robot><joint axis=\"Rx\"/><joint axis=\"bad\"/></robot>"), "");
  // A case-mismatched end-effector type is read twice, so it warns twice.
  EXPECT_EQ(importError(robot("1.2.0", "<end-effector type=\"custom\"/>")), "");
  // One warning each from RZ, -Ry and Rx plus two from the end effector make 5; the refused
  // version and the bad axis add none. ASSERT stops the test on a mismatch because the indices
  // below assume this count.
  ASSERT_EQ(kemoRobotModelGetImportWarningCount(), before + 5);
  EXPECT_STREQ(kemoRobotModelGetImportWarning(before),
               "Attribute of type axis on element of type joint has non-matching case.");
  EXPECT_STREQ(kemoRobotModelGetImportWarning(before + 4),
               "Attribute of type type on element of type end-effector has non-matching case.");
  // Valid indices run from 0 to the count minus 1; the first one past the end gives null instead
  // of a string.
  EXPECT_EQ(kemoRobotModelGetImportWarning(before + 5), nullptr);
}

TEST(ImportConcurrent, ErrorsAndWarningsArePerThread) {
  // Error and warnings must be read inside the worker: the state belongs to the thread that ran
  // the imports, and the main thread would see its own. The results go out through references to
  // locals of the test, which outlive both threads because of the joins.
  auto worker = [](const std::string& text, int rounds, std::string& error, size_t& warnings) {
    for (int i = 0; i < rounds; ++i) {
      KemoRobotModelPtr model = kemoRobotModelImportBuffer(text.data(), text.size());
      kemoRobotModelRelease(model);
    }
    error = kemoRobotModelGetImportError();
    warnings = kemoRobotModelGetImportWarningCount();
  };
  std::string errorA, errorB;
  size_t warningsA = 0, warningsB = 0;
  // std::thread copies its arguments, so std::ref is needed for the results to reach these
  // variables. This thread succeeds with a warning in each round while the other one fails, so
  // shared state could show up as an error in A or as warnings in B.
  std::thread a(worker, std::string("<robot><joint axis=\"RX\"/></robot>"), 50, std::ref(errorA), std::ref(warningsA));
  std::thread b(worker, std::string("<robot version=\"2.0.0\"/>"), 50, std::ref(errorB), std::ref(warningsB));
  // Both joins must come before the checks: they order the workers' writes before the reads below,
  // which would otherwise race.
  a.join();
  b.join();
  EXPECT_EQ(errorA, "");
  // A new thread starts with no warnings, so an absolute count works here: 50 rounds with one
  // warning each.
  EXPECT_EQ(warningsA, 50u);
  EXPECT_EQ(errorB, "Invalid value for robot element 'version' attribute: 2.0.0");
  EXPECT_EQ(warningsB, 0u);
}

}  // namespace
}  // namespace kemo_test
