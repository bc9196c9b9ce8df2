// Safety-parameter files: written bytes, the schema check and its error
// texts, strategies and limits in and out of the records, the count rule and
// the per-thread last error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "gains/safety_file.h"
#include "gains_fixtures.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

// The body goes in as raw markup, so callers can build broken documents as well as good ones.
// Passing another version yields a document whose only fault is the version.
std::string safetyDocument(const std::string& body, const char* version = "1.0.0") {
  return std::string("<group_safety version=\"") + version + "\">" + body + "</group_safety>";
}

// Pins the whole file text: indentation, section order, six decimals and one entry per module in
// each list.
TEST(SafetyFileWrite, ExactBytesForASmallGroup) {
  GroupCommand group(2);
  setEnum(group[0], KemoCommandEnumMstopStrategy, 2);
  setEnum(group[1], KemoCommandEnumMstopStrategy, 5);  // no such strategy: written as disabled
  for (size_t i = 0; i < 2; ++i) {
    // Both slots are set below, since the strategy is written only when the min and max slots are
    // present.
    const int32_t limit = i == 0 ? 1 : 3;  // spring, disabled
    setEnum(group[i], KemoCommandEnumPositionLimitStrategyMin, limit);
    setEnum(group[i], KemoCommandEnumPositionLimitStrategyMax, limit);
    // One turn back and half a radian more: -6.283185 - 0.5 gives the -6.783185 expected for both
    // modules.
    setAngle(group[i], KemoCommandHighResAnglePositionLimitMin, -1, -0.5f);
    setFloat(group[i], KemoCommandFloatVelocityLimitMax, 2.5f * static_cast<float>(i + 1));
  }
  TempDir dir;
  const std::string path = dir.file("safety.xml");
  ASSERT_EQ(kemoGroupCommandWriteSafetyParameters(group.get(), path.c_str()), KemoStatusSuccess);
  // A value that no module has leaves its element out, as with the velocity min_limit, but its
  // section is still written, so effort appears as an empty element.
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\"?>\n"
            "<group_safety version=\"1.0.0\">\n"
            "  <mstop>\n"
            "    <strategy>motor_hold disabled</strategy>\n"
            "  </mstop>\n"
            "  <position>\n"
            "    <limit_strategy>spring disabled</limit_strategy>\n"
            "    <min_limit>-6.783185 -6.783185</min_limit>\n"
            "  </position>\n"
            "  <velocity>\n"
            "    <max_limit>2.500000 5.000000</max_limit>\n"
            "  </velocity>\n"
            "  <effort />\n"
            "</group_safety>\n");
}

// Gaps keep each module's place; a limit strategy present in only one of
// its two slots counts as absent.
TEST(SafetyFileWrite, GapsKeepEveryModuleInPlace) {
  GroupInfo group(3);
  setEnum(group[0], KemoInfoEnumPositionLimitStrategyMin, 0);
  setEnum(group[0], KemoInfoEnumPositionLimitStrategyMax, 0);
  setEnum(group[1], KemoInfoEnumPositionLimitStrategyMin, 2);  // Max slot missing
  // The only effort value sits in the last module, so the two modules before it need placeholders.
  setFloat(group[2], KemoInfoFloatEffortLimitMin, -0.125f);
  TempDir dir;
  const std::string path = dir.file("safety.xml");
  ASSERT_EQ(kemoGroupInfoWriteSafetyParameters(group.get(), path.c_str()), KemoStatusSuccess);
  // As soon as one module has a value, the list gets an entry for each module, with "nan" where
  // there is none. Module 1 has only half a limit strategy and therefore shows "nan" too.
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\"?>\n"
            "<group_safety version=\"1.0.0\">\n"
            "  <mstop />\n"
            "  <position>\n"
            "    <limit_strategy>motor_hold nan nan</limit_strategy>\n"
            "  </position>\n"
            "  <velocity />\n"
            "  <effort>\n"
            "    <min_limit>nan nan -0.125000</min_limit>\n"
            "  </effort>\n"
            "</group_safety>\n");

  // With no complete strategy in the whole group the element disappears, where a lone "nan" might
  // have been expected. The same path is used again, so this write must replace the earlier
  // contents.
  GroupInfo onlyHalf(1);
  setEnum(onlyHalf[0], KemoInfoEnumPositionLimitStrategyMin, 2);
  ASSERT_EQ(kemoGroupInfoWriteSafetyParameters(onlyHalf.get(), path.c_str()), KemoStatusSuccess);
  EXPECT_EQ(readFile(path).find("limit_strategy"), std::string::npos);
}

TEST(SafetyFileWrite, EmptyGroupWritesNoFileAndFailedWritesAreReported) {
  TempDir dir;
  // The temporary group lives until the end of the full expression, so its handle stays valid
  // throughout the call. Zero modules count as success although nothing is written.
  EXPECT_EQ(kemoGroupCommandWriteSafetyParameters(GroupCommand(0).get(), dir.file("none.xml").c_str()),
            KemoStatusSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.xml")));
  GroupCommand group(1);
  // A null path is an invalid argument, while a path that cannot be written, as in the calls
  // below, is a failure.
  EXPECT_EQ(kemoGroupCommandWriteSafetyParameters(group.get(), nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupInfoWriteSafetyParameters(GroupInfo(1).get(), nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupCommandWriteSafetyParameters(group.get(), dir.file("missing/dir.xml").c_str()),
            KemoStatusFailure);
  // On Linux, writes to this device fail for lack of space, so the call must not report success.
  EXPECT_EQ(kemoGroupInfoWriteSafetyParameters(GroupInfo(1).get(), "/dev/full"), KemoStatusFailure);
  // Something other than a regular file (a FIFO nobody reads) is refused at
  // once, never waited on.
  const std::string fifo = specialFilePath(dir);
  // Opening a FIFO for writing normally blocks until a reader appears, so a lost check would show
  // up here as a hanging test.
  EXPECT_EQ(kemoGroupCommandWriteSafetyParameters(group.get(), fifo.c_str()), KemoStatusFailure);
  EXPECT_EQ(kemoGroupInfoWriteSafetyParameters(GroupInfo(1).get(), fifo.c_str()), KemoStatusFailure);
}

struct ErrorCase {
  const char* name;
  std::string contents;  // written to the file; ignored when `path` is set
  // The complete text, compared for equality and not searched for as a part.
  std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Each list has a single entry, which fits a group of any size. It must stay above kErrorCases:
// objects in one source file are initialised in order, and that table builds strings from this
// one.
const std::string kGoodSections =
    "<mstop><strategy>motor_off</strategy></mstop>"
    "<position><limit_strategy>spring</limit_strategy><min_limit>-1</min_limit><max_limit>1</max_limit></position>"
    "<velocity><min_limit>-2</min_limit><max_limit>2</max_limit></velocity>"
    "<effort><min_limit>-3</min_limit><max_limit>3</max_limit></effort>";

// Each document breaks one rule, so the expected text cannot come from another check. A wrong root
// name gives the same text as a missing version. Text directly in the root is reported with an
// empty node name, because text nodes have none. Lists must agree in length across the whole
// document: one strategy next to two effort limits is refused, even though a single entry could
// otherwise serve every module.
const ErrorCase kErrorCases[] = {
    {"not well-formed", "<group_safety version=\"1.0.0\"><mstop></group_safety>", "Start-end tags mismatch"},
    {"no version", "<group_safety>" + kGoodSections + "</group_safety>", "no version attribute was provided"},
    {"no root element", "<safety version=\"1.0.0\"/>", "no version attribute was provided"},
    {"version 1.0", safetyDocument(kGoodSections, "1.0"), "invalid value for attribute version"},
    {"unknown section", safetyDocument("<limits/>"), "node: 'limits' message: invalid element name"},
    {"section twice", safetyDocument("<mstop/><mstop/>"), "node: 'mstop' message: expected exactly 1 instance"},
    {"text in the root", safetyDocument("oops<mstop/>"), "node: '' message: invalid element name"},
    {"two min_limit", safetyDocument("<position><min_limit>1</min_limit><min_limit>2</min_limit></position>"),
     "node: 'min_limit' message: expected exactly 1 instance"},
    {"speed in velocity", safetyDocument("<velocity><speed>1</speed></velocity>"),
     "node: 'speed' message: invalid element name"},
    {"value of another section", safetyDocument("<mstop><min_limit>1</min_limit></mstop>"),
     "node: 'min_limit' message: invalid element name"},
    {"list lengths differ", safetyDocument("<velocity><min_limit>1 2 3</min_limit><max_limit>1 2</max_limit></velocity>"),
     "invalid number of values parsed"},
    {"lengths differ across sections",
     safetyDocument("<mstop><strategy>disabled</strategy></mstop><effort><max_limit>1 2</max_limit></effort>"),
     "invalid number of values parsed"},
    {"strategy with capitals", safetyDocument("<mstop><strategy>Motor_Off</strategy></mstop>"),
     "invalid strategy type"},
    {"spring is no motion-stop strategy", safetyDocument("<mstop><strategy>spring</strategy></mstop>"),
     "invalid strategy type"},
    {"unknown limit strategy", safetyDocument("<position><limit_strategy>brake</limit_strategy></position>"),
     "invalid limit strategy type"},
};

class SafetyFileErrors : public ::testing::TestWithParam<ErrorCase> {};

// Checks the status, the error text and that the group is left as it was.
TEST_P(SafetyFileErrors, FailWithTheirText) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.write("safety.xml", c.contents);
  GroupCommand group(1);
  // A value set beforehand shows that a failed read neither overwrites nor clears. A successful
  // read of a file without effort limits would have removed it.
  setFloat(group[0], KemoCommandFloatEffortLimitMax, 7.0f);
  EXPECT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), path.c_str()), KemoStatusFailure);
  EXPECT_EQ(std::string(kemoSafetyParametersGetLastError()), c.error);
  EXPECT_EQ(group[0].float_fields[KemoCommandFloatEffortLimitMax], 7.0f);
  EXPECT_TRUE(has(group[0], KemoFieldKindFloat, KemoCommandFloatEffortLimitMax));
}

INSTANTIATE_TEST_SUITE_P(Cases, SafetyFileErrors, ::testing::ValuesIn(kErrorCases));

// A missing path has a text of its own, while a directory and a FIFO exist but cannot be read as a
// file and share the other text.
TEST(SafetyFileRead, PathsThatAreNoFile) {
  TempDir dir;
  const std::string fifo = specialFilePath(dir);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("missing.xml"), "File was not found"},
      {dir.path().string(), "Error reading from file/stream"},
      {fifo, "Error reading from file/stream"},  // must not wait for a writer
  };
  // The order of the cases matters: the last one leaves the text that the null path check after
  // the loop expects to find.
  GroupCommand group(1);
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), path.c_str()), KemoStatusFailure) << path;
    EXPECT_EQ(std::string(kemoSafetyParametersGetLastError()), error) << path;
  }
  // A null path is refused before anything is read: the error stays.
  EXPECT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), nullptr), KemoStatusInvalidArgument);
  // Still the text from the FIFO case, so a refused argument neither clears nor replaces it.
  EXPECT_EQ(std::string(kemoSafetyParametersGetLastError()), "Error reading from file/stream");
}

// The occurrence codes the tables do not use still check as documented.
TEST(SafetyChildRules, EveryOccurrenceCode) {
  using kemo::gains::ChildRule;
  using kemo::gains::checkChildren;
  // One rule per occurrence code. The codes limit repeats and forbidden names; a child that is
  // missing passes, even under '1' and '+', as the first case with no children shows.
  const ChildRule rules[] = {{"one", '1'}, {"opt", '?'}, {"many", '+'}, {"never", '0'}};
  struct Case {
    const char* children;
    const char* error;  // null: passes
  };
  const Case cases[] = {
      {"", nullptr},
      {"<one/><opt/><many/><many/><many/>", nullptr},
      {"<one/><one/>", "node: 'one' message: expected exactly 1 instance"},
      {"<opt/><opt/>", "node: 'opt' message: expected 0 or 1 instances"},
      {"<never/>", "node: 'never' message: node not valid in this context"},
      {"<other/>", "node: 'other' message: invalid element name"},
      {"<![CDATA[x]]>", "node: '' message: invalid element name"},
  };
  for (const Case& c : cases) {
    pugi::xml_document document;
    // The wrapper element gives each fragment a single root, so several siblings or none still
    // parse. The assertion separates a fragment that fails to parse from one that fails the rules.
    ASSERT_TRUE(document.load_string((std::string("<r>") + c.children + "</r>").c_str())) << c.children;
    try {
      // The last argument is the number of rules and must match the array above. A violation is
      // thrown, so the next line runs only when the children pass.
      checkChildren(document.child("r"), rules, 4);
      EXPECT_EQ(c.error, nullptr) << c.children;
    } catch (const kemo::gains::XmlParseException& e) {
      // Stops here if a case that should pass has thrown, before its null text is compared.
      ASSERT_NE(c.error, nullptr) << c.children;
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

class SafetyFileApi : public ::testing::Test {
 protected:
  // Uses the same file name each time, so a second call in a test replaces the first document; it
  // returns the path to read.
  std::string write(const std::string& body) { return dir.write("safety.xml", safetyDocument(body)); }
  TempDir dir;
};

// A list with one entry applies to every module; any other length has to equal the group size.
TEST_F(SafetyFileApi, OneEntryPerListReachesEveryModule) {
  GroupCommand group(3);
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), write(kGoodSections).c_str()), KemoStatusSuccess);
  for (size_t i = 0; i < 3; ++i) {
    const Command& c = group[i];
    // This is motor_off. Motion-stop and limit strategies are numbered separately: 1 means spring
    // in the two slots below.
    EXPECT_EQ(c.enum_fields[KemoCommandEnumMstopStrategy], 1);
    EXPECT_EQ(c.enum_fields[KemoCommandEnumPositionLimitStrategyMin], 1);  // spring
    EXPECT_EQ(c.enum_fields[KemoCommandEnumPositionLimitStrategyMax], 1);
    EXPECT_TRUE(has(c, KemoFieldKindEnum, KemoCommandEnumPositionLimitStrategyMax));
    // One radian is less than a full turn, so no revolutions are split off.
    EXPECT_EQ(c.high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].revolutions, 0);
    EXPECT_EQ(c.high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].radians, 1.0f);
    EXPECT_EQ(c.float_fields[KemoCommandFloatVelocityLimitMin], -2.0f);
    EXPECT_EQ(c.float_fields[KemoCommandFloatEffortLimitMax], 3.0f);
  }
  // Two entries fit neither the single-entry rule nor three modules. The document itself is valid,
  // so the status is an invalid argument and not the failure used for bad files.
  GroupCommand three(3);
  EXPECT_EQ(kemoGroupCommandReadSafetyParameters(
                three.get(), write("<velocity><min_limit>1 2</min_limit></velocity>").c_str()),
            KemoStatusInvalidArgument);
  EXPECT_FALSE(kemo::messages::anyPresent(three[0]));
}

// Entries are separated by any run of blanks; limits are read as numbers in
// the "C" locale, rounded to float, with what follows a number ignored.
TEST_F(SafetyFileApi, LimitsAndStrategiesInTheRecords) {
  GroupCommand group(4);
  setFloat(group[0], KemoCommandFloatEffortLimitMin, 1.0f);  // the file has no effort: removed
  // Each list has four entries, one per module, so each column is a case of its own. Module 0 gets
  // -7.0 and 12abc, module 1 gets pi and abc, and module 2 gets two numbers too large for a float.
  const std::string path = write(
      "<mstop><strategy> disabled\tmotor_off\r\n motor_hold nan </strategy></mstop>"
      "<position><limit_strategy>disabled motor_off motor_hold spring</limit_strategy>"
      "<min_limit>-7.0 3.14159265358979 1e400 nan</min_limit>"
      "<max_limit>12abc abc 1e300 -0</max_limit></position>");
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), path.c_str()), KemoStatusSuccess);

  // Only three numbers, because the fourth entry is "nan" and is checked separately below.
  const int32_t mstop[] = {0, 1, 2};
  // In file order: disabled is 3, motor_off 2, motor_hold 0 and spring 1. So disabled is 3 here
  // but 0 for the motion stop.
  const int32_t limit[] = {3, 2, 0, 1};
  for (size_t i = 0; i < 4; ++i) {
    const Command& c = group[i];
    if (i < 3) {
      EXPECT_EQ(c.enum_fields[KemoCommandEnumMstopStrategy], mstop[i]);
    }
    EXPECT_EQ(c.enum_fields[KemoCommandEnumPositionLimitStrategyMin], limit[i]) << i;
    EXPECT_EQ(c.enum_fields[KemoCommandEnumPositionLimitStrategyMax], limit[i]) << i;
    // The file has no effort section, so the value set above must lose its presence.
    EXPECT_FALSE(has(c, KemoFieldKindFloat, KemoCommandFloatEffortLimitMin));
    EXPECT_FALSE(has(c, KemoFieldKindFloat, KemoCommandFloatVelocityLimitMax));
  }
  // "nan" is "absent".
  EXPECT_FALSE(has(group[3], KemoFieldKindEnum, KemoCommandEnumMstopStrategy));
  // An absent value is also reset: enums to 0, and angles to NaN radians as checked below.
  EXPECT_EQ(group[3].enum_fields[KemoCommandEnumMstopStrategy], 0);
  EXPECT_FALSE(has(group[3], KemoFieldKindHighResAngle, KemoCommandHighResAnglePositionLimitMin));
  EXPECT_TRUE(std::isnan(group[3].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin].radians));

  const KemoHighResAngle* min = &group[0].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin];
  // The turns are cut toward zero and the rest keeps the sign: -7.0 is -1 turn, -6.283185, plus
  // -0.716815. Rounding down would have given -2 turns and a positive rest.
  EXPECT_EQ(min->revolutions, -1);
  EXPECT_NEAR(min->radians, -0.716815, 1e-6);
  const KemoHighResAngle& pi = group[1].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin];
  // Half a turn stays in the radians; it is not rounded up to a full revolution.
  EXPECT_EQ(pi.revolutions, 0);
  EXPECT_EQ(pi.radians, static_cast<float>(3.14159265358979));
  // Beyond the float range: infinite, kept whole as radians.
  const KemoHighResAngle& huge = group[2].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin];
  EXPECT_EQ(huge.revolutions, 0);
  EXPECT_EQ(huge.radians, std::numeric_limits<float>::infinity());
  // The text 1e300 still fits a double and becomes infinite only when narrowed to float, while
  // 1e400 above is already too large for a double.
  EXPECT_EQ(group[2].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].radians,
            std::numeric_limits<float>::infinity());

  // The number ends at the first letter, so "12abc" is 12: one turn plus 5.716815 radians.
  EXPECT_EQ(group[0].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].revolutions, 1);
  EXPECT_NEAR(group[0].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].radians, 12 - 6.283185307, 1e-6);
  // Text with no number in it counts as 0 and is present, unlike "nan", which removes the value.
  EXPECT_EQ(group[1].high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax].radians, 0.0f);  // no number
  EXPECT_TRUE(has(group[1], KemoFieldKindHighResAngle, KemoCommandHighResAnglePositionLimitMax));
}

// A read replaces the whole set of safety parameters: whatever the file does not mention is
// removed, and values outside that set stay.
TEST_F(SafetyFileApi, OnlyAVelocitySectionClearsTheRest) {
  GroupCommand group(2);
  // Everything is set first, since a slot that was never filled could not show that the read
  // removed it.
  for (size_t i = 0; i < 2; ++i) {
    setEnum(group[i], KemoCommandEnumMstopStrategy, 1);
    setEnum(group[i], KemoCommandEnumPositionLimitStrategyMin, 1);
    setEnum(group[i], KemoCommandEnumPositionLimitStrategyMax, 1);
    setAngle(group[i], KemoCommandHighResAnglePositionLimitMin, 2, 0.5f);
    setFloat(group[i], KemoCommandFloatEffortLimitMax, 1.0f);
    setFloat(group[i], KemoCommandFloatPositionKp, 4.0f);  // a gain: untouched
  }
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(
                group.get(), write("<velocity><min_limit>-1 -2</min_limit><max_limit>1 2</max_limit></velocity>").c_str()),
            KemoStatusSuccess);
  for (size_t i = 0; i < 2; ++i) {
    const Command& c = group[i];
    EXPECT_FALSE(has(c, KemoFieldKindEnum, KemoCommandEnumMstopStrategy));
    EXPECT_FALSE(has(c, KemoFieldKindEnum, KemoCommandEnumPositionLimitStrategyMin));
    EXPECT_FALSE(has(c, KemoFieldKindEnum, KemoCommandEnumPositionLimitStrategyMax));
    // Losing the presence mark is not enough; the stored number goes back to 0 as well, as do the
    // revolutions below.
    EXPECT_EQ(c.enum_fields[KemoCommandEnumPositionLimitStrategyMin], 0);
    EXPECT_FALSE(has(c, KemoFieldKindHighResAngle, KemoCommandHighResAnglePositionLimitMin));
    EXPECT_EQ(c.high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin].revolutions, 0);
    EXPECT_FALSE(has(c, KemoFieldKindFloat, KemoCommandFloatEffortLimitMax));
    // NaN never equals itself, so the bits are compared instead. The expected pattern is the
    // positive quiet NaN with no payload, and memcpy reads it without breaking the aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &c.float_fields[KemoCommandFloatEffortLimitMax], sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u);
    // Two entries for two modules are handed out in order: module 0 gets 1 and module 1 gets 2.
    EXPECT_EQ(c.float_fields[KemoCommandFloatVelocityLimitMax], static_cast<float>(i + 1));
    EXPECT_TRUE(has(c, KemoFieldKindFloat, KemoCommandFloatPositionKp));
  }
}

// Success does not reset the text, so a caller has to look at the status first and ask for the
// text only after a failure.
TEST_F(SafetyFileApi, ASuccessfulReadKeepsTheLastError) {
  GroupCommand group(1);
  // Must fail first, to put a known text in place whatever earlier tests left on this thread.
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), dir.file("missing.xml").c_str()), KemoStatusFailure);
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(group.get(), write(kGoodSections).c_str()), KemoStatusSuccess);
  EXPECT_STREQ(kemoSafetyParametersGetLastError(), "File was not found");
}

// Each thread sees only its own reads' errors; a new thread starts empty.
TEST(SafetyLastErrorThread, IsKeptPerThread) {
  // Both files are written before the threads start, so the threads only read them.
  TempDir dir;
  const std::string noVersion = dir.write("a.xml", "<group_safety/>");
  const std::string badStrategy = dir.write("b.xml", safetyDocument("<mstop><strategy>x</strategy></mstop>"));
  // Each string is written by one thread and read here only after its join, so no lock is needed.
  std::string first, second, fresh;
  std::thread a([&] {
    GroupCommand group(1);
    // Many rounds make it likely that the two threads overlap; with shared storage, one would then
    // pick up the other's text.
    for (int i = 0; i < 200; ++i) {
      kemoGroupCommandReadSafetyParameters(group.get(), noVersion.c_str());
      first = kemoSafetyParametersGetLastError();
      // Stops with the wrong text still in the string, so the comparison after the joins reports
      // it instead of a later round hiding it.
      if (first != "no version attribute was provided") break;
    }
  });
  std::thread b([&] {
    // Each thread has its own group, so the last error is the only state under test that could be
    // shared.
    GroupCommand group(1);
    for (int i = 0; i < 200; ++i) {
      kemoGroupCommandReadSafetyParameters(group.get(), badStrategy.c_str());
      second = kemoSafetyParametersGetLastError();
      if (second != "invalid strategy type") break;
    }
  });
  a.join();
  b.join();
  // Starts after both threads have ended and makes no read itself, so no text from them may reach
  // it.
  std::thread c([&] { fresh = kemoSafetyParametersGetLastError(); });
  c.join();
  EXPECT_EQ(first, "no version attribute was provided");
  EXPECT_EQ(second, "invalid strategy type");
  EXPECT_EQ(fresh, "");
}

}  // namespace
}  // namespace kemo_test
