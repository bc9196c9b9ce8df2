// Hostile or broken file trees: every one must fail cleanly with its message,
// never hang, recurse without end or allocate without bound.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <exception>
#include <filesystem>
#include <string>

#include "kemo.h"
#include "kinematics/import/element_parsers.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

std::string includeOf(const std::string& path) { return "<include path=\"" + path + "\"/>"; }
std::string robot(const std::string& body) { return "<robot version=\"1.3.0\">" + body + "</robot>"; }

// Imports the file; returns the error text (empty on success) and the
// element count of the model.
std::string importFile(const std::string& path, size_t* elements = nullptr) {
  KemoRobotModelPtr model = kemoRobotModelImport(path.c_str());
  if (elements != nullptr) {
    *elements = kemoRobotModelGetNumberOfElements(model);
  }
  kemoRobotModelRelease(model);
  return kemoRobotModelGetImportError();
}

TEST(ImportHazards, IncludeCyclesAreRefused) {
  TempDir dir;
  const std::string self = dir.write("self.xml", robot(includeOf("self.xml")));
  EXPECT_EQ(importFile(self), "Invalid value for include element 'path' attribute: include cycle: " +
                                  dir.file("self.xml") + " is already being read");

  std::filesystem::create_directory(dir.path() / "sub");
  dir.write("a.xml", robot(includeOf("sub/b.xml")));
  dir.write("sub/b.xml", robot(includeOf("../a.xml")));
  EXPECT_EQ(importFile(dir.file("a.xml")), "Invalid value for include element 'path' attribute: include cycle: " +
                                               (dir.path() / "sub" / "../a.xml").string() +
                                               " is already being read");
}

TEST(ImportHazards, DiamondIncludesStillWork) {
  TempDir dir;
  const std::string top = dir.write(
      "top.xml", robot("<rigid-body mass=\"1\"><output>" + includeOf("left.xml") + "</output><output>" +
                       includeOf("right.xml") + "</output></rigid-body>"));
  dir.write("left.xml", robot(includeOf("wrist.xml")));
  dir.write("right.xml", robot(includeOf("wrist.xml")));
  dir.write("wrist.xml", robot("<actuator type=\"QD-1\"/>"));
  size_t elements = 0;
  EXPECT_EQ(importFile(top, &elements), "");
  EXPECT_EQ(elements, 3u);
}

TEST(ImportHazards, IncludeDepthAndLoadCountAreBounded) {
  TempDir dir;
  // A chain of 40 files, each including the next.
  for (int i = 0; i < 40; ++i) {
    dir.write("chain" + std::to_string(i) + ".xml", robot(includeOf("chain" + std::to_string(i + 1) + ".xml")));
  }
  dir.write("chain40.xml", robot(""));
  EXPECT_EQ(importFile(dir.file("chain0.xml")),
            "Invalid value for include element 'path' attribute: includes nested deeper than 32 levels");

  // Each file includes the next one twice: 2^12 loads without a bound.
  for (int i = 0; i < 12; ++i) {
    const std::string next = includeOf("fan" + std::to_string(i + 1) + ".xml");
    dir.write("fan" + std::to_string(i) + ".xml", robot(next + next));
  }
  dir.write("fan12.xml", robot(""));
  EXPECT_EQ(importFile(dir.file("fan0.xml")),
            "Invalid value for include element 'path' attribute: more than 256 files included by one import");
}

TEST(ImportHazards, OutputNestingIsBounded) {
  std::string nested = "<actuator type=\"QD-1\"/>";
  for (int i = 0; i < 200; ++i) {
    nested = "<rigid-body mass=\"0.1\"><output>" + nested + "</output></rigid-body>";
  }
  const std::string text = robot(nested);
  EXPECT_EQ(kemoRobotModelImportBuffer(text.data(), text.size()), nullptr);
  EXPECT_STREQ(kemoRobotModelGetImportError(),
               "Child element output not supported for rigid-body element: elements nested deeper than 128 levels");

  std::string shallow = "<actuator type=\"QD-1\"/>";
  for (int i = 0; i < 100; ++i) {
    shallow = "<rigid-body mass=\"0.1\"><output>" + shallow + "</output></rigid-body>";
  }
  const std::string fine = robot(shallow);
  KemoRobotModelPtr model = kemoRobotModelImportBuffer(fine.data(), fine.size());
  EXPECT_NE(model, nullptr) << kemoRobotModelGetImportError();
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(model), 101u);
  kemoRobotModelRelease(model);
}

TEST(ImportHazards, LongChainsImportAndReleaseWithoutRecursion) {
  // A chain far deeper than any stack could hold one frame per element for:
  // building, numbering and tearing it down must all go element by element.
  // The second file is read four times: every copy counts.
  TempDir dir;
  std::string joints;
  for (int i = 0; i < 50000; ++i) {
    joints += i % 2 == 0 ? "<joint axis=\"rx\"/>" : "<rigid-body mass=\"0.1\" output_trans=\"0 0 0.1\"/>";
  }
  dir.write("half.xml", robot(joints));
  const std::string top = dir.write("top.xml", robot(joints + includeOf("half.xml") + includeOf("half.xml") +
                                                     includeOf("half.xml") + includeOf("half.xml")));
  KemoRobotModelPtr model = kemoRobotModelImport(top.c_str());
  ASSERT_NE(model, nullptr) << kemoRobotModelGetImportError();
  EXPECT_EQ(kemoRobotModelGetNumberOfElements(model), 250000u);
  EXPECT_EQ(kemoRobotModelGetNumberOfDoFs(model), 125000u);
  KemoRobotModelElementTopology last{};
  KemoRobotModelPtr tip = kemoRobotModelCreateSubtreeFromElement(model, 249999);
  EXPECT_EQ(kemoRobotModelGetTreeTopology(tip, KemoFrameTypeInput, &last), KemoStatusSuccess);
  EXPECT_EQ(last.element_index, 0);
  EXPECT_EQ(last.output_index, 0);
  kemoRobotModelRelease(tip);
  kemoRobotModelRelease(model);
}

TEST(ImportHazards, ElementCountIsBounded) {
  // The bound is what one file at the size cap can hold, so it is met only
  // by repeating a file through includes; here a small bound stands in.
  kemo::kinematics::Kinematics model;
  kemo::kinematics::import::ImportContext context(model);
  context.maxElements = 4;
  pugi::xml_document document;
  const std::string text = robot("<joint axis=\"rx\"/><joint axis=\"ry\"/><joint axis=\"rz\"/><joint axis=\"rx\"/>"
                                 "<joint axis=\"ry\"/>");
  ASSERT_TRUE(document.load_string(text.c_str()));
  try {
    kemo::kinematics::import::parseElementList(kemo::kinematics::import::FormatVersion::V1_3_0, {}, context,
                                               document.child("robot"), nullptr, 0);
    ADD_FAILURE() << "the fifth joint was accepted";
  } catch (const std::exception& failure) {
    EXPECT_STREQ(failure.what(),
                 "Unable to add joint at position 4 of the robot model: a robot description may hold at most 4 "
                 "elements");
  }
  EXPECT_EQ(model.getNumElements(), 4u);
}

#ifndef _WIN32  // FIFOs and sparse files are POSIX facilities
TEST(ImportHazards, SpecialAndHugeFilesFailWithoutReading) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.xml");
  const std::string huge = dir.file("huge.xml");
  {
    // A sparse file just over the cap: refused by its size, never read.
    dir.write("huge.xml", "<robot>");
    ASSERT_EQ(::truncate(huge.c_str(), (off_t{16} << 20) + 1), 0);
  }
  for (const std::string& path : {fifo, dir.file("folder.xml"), huge, dir.file("missing.xml")}) {
    EXPECT_EQ(importFile(path), "Could not parse XML file.") << path;
  }
  for (const char* name : {"pipe.xml", "folder.xml", "huge.xml"}) {
    const std::string top = dir.write("top.xml", robot(includeOf(name)));
    EXPECT_EQ(importFile(top), "Could not parse XML file: " + dir.file(name)) << name;
  }
}
#endif

TEST(ImportHazards, IncludedFilesKeepTheirOwnVersionAndFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "a" / "b");
  // A 1.6.0 file including a 1.0.0 one: the included file's grammar rules.
  const std::string top = dir.write("top.xml", "<robot version=\"1.6.0\">" + includeOf("a/b/old.xml") + "</robot>");
  dir.write("a/b/old.xml", "<robot><rigid-body mass=\"1\" ixx=\"1\"/></robot>");
  EXPECT_EQ(importFile(top), "Attribute ixx not supported for rigid-body element.");
  dir.write("a/b/old.xml", "<robot><rigid-body mass=\"2.5kg\"/>" + includeOf("../sibling.xml") + "</robot>");
  dir.write("a/sibling.xml", "<robot version=\"1.3.0\"/>");
  // 1.0.0 has no include element; a plain-number mass reads its prefix.
  EXPECT_EQ(importFile(top), "Child element include not supported for robot element.");
  dir.write("a/b/old.xml", "<robot><rigid-body mass=\"2.5kg\"/></robot>");
  size_t elements = 0;
  EXPECT_EQ(importFile(top, &elements), "");
  EXPECT_EQ(elements, 1u);  // no end effector added for the included file

  // A tag may appear once in everything one import reads.
  dir.write("tagged.xml", "<robot version=\"1.4.0\"><joint axis=\"rx\" tag=\"j\"/></robot>");
  const std::string twice =
      dir.write("twice.xml", "<robot version=\"1.4.0\"><joint axis=\"rx\" tag=\"j\"/>" + includeOf("tagged.xml") +
                                 "</robot>");
  EXPECT_EQ(importFile(twice), "Invalid value for joint element 'tag' attribute: duplicate value found: j");

  // An included file without elements leaves the next sibling on output 0 of
  // the element before the include.
  dir.write("empty.xml", "<robot version=\"1.3.0\"/>");
  const std::string around = dir.write(
      "around.xml", robot("<actuator type=\"QD-1\"/>" + includeOf("empty.xml") + "<bracket type=\"QDLightLeft\"/>"));
  EXPECT_EQ(importFile(around, &elements), "");
  EXPECT_EQ(elements, 2u);
}

}  // namespace
}  // namespace kemo_test
