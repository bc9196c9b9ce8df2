// Gains files: written bytes, reading rules, the count rule, copies and the
// exports' statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "gains/gains_file.h"
#include "gains/module_gains.h"
#include "gains_fixtures.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

using kemo::gains::ModuleGains;
using kemo::gains::parseGains;

// These serve two uses: as indexes into a parsed block's gains array, and as offsets from a
// block's first float field, so KemoCommandFloatPositionKp + kKi names the position ki. That
// addition holds only while kp, ki and kd stay consecutive, in this order, in the field enums.
constexpr uint32_t kKp = 0, kKi = 1, kKd = 2;
// Indexes into ModuleGains::blocks, in the order in which the written file lists its blocks.
constexpr size_t kPosition = 0, kVelocity = 1, kEffort = 2;

// Compares the whole file as one string, so a change in indentation, number format, element order
// or final newline fails here. Column k of each list belongs to module k: kp "1.500000 2.000000"
// is 1.5 from module 0 and 2.0 from module 1.
TEST(GainsFileWrite, ExactBytesForASmallGroup) {
  GroupCommand group(2);
  setEnum(group[0], KemoCommandEnumControlStrategy, 3);
  setFloat(group[0], KemoCommandFloatPositionKp, 1.5f);
  setFloat(group[0], KemoCommandFloatPositionKp + kKi, 0.25f);
  setBool(group[0], KemoCommandBoolPositionDOnError, true);
  setFloat(group[0], KemoCommandFloatVelocityKp + kKd, -2.0f);
  // A negative strategy is still a present value and is written as it is, here as the second entry
  // of "3 -1".
  setEnum(group[1], KemoCommandEnumControlStrategy, -1);
  setFloat(group[1], KemoCommandFloatPositionKp, 2.0f);
  setFloat(group[1], KemoCommandFloatPositionKp + kKi, 0.5f);
  setBool(group[1], KemoCommandBoolPositionDOnError, false);
  // The value is present though it prints as zero, so the expected text holds 0.000000 for module
  // 1 and not the "nan" of a gap.
  setFloat(group[1], KemoCommandFloatVelocityKp + kKd, 0.0000004f);  // below "%f" resolution

  TempDir dir;
  const std::string path = dir.file("gains.xml");
  ASSERT_EQ(kemoGroupCommandWriteGains(group.get(), path.c_str()), KemoStatusSuccess);
  // A gain that neither module has gets no element, which is why velocity holds kd alone. A block
  // without any gains is still written, as the empty effort element.
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\"?>\n"
            "<group_gains>\n"
            "\t<control_strategy>3 -1</control_strategy>\n"
            "\t<position>\n"
            "\t\t<kp>1.500000 2.000000</kp>\n"
            "\t\t<ki>0.250000 0.500000</ki>\n"
            "\t\t<d_on_error>1 0</d_on_error>\n"
            "\t</position>\n"
            "\t<velocity>\n"
            "\t\t<kd>-2.000000 0.000000</kd>\n"
            "\t</velocity>\n"
            "\t<effort />\n"
            "</group_gains>\n");
}

// A module without a value that others have keeps its place with "nan";
// elements appear in the order the modules first name them, and no module
// with a control strategy means no control_strategy element.
TEST(GainsFileWrite, GapsKeepEveryModuleInPlace) {
  // Module 0 names only ki, so ki comes before kp in the position block. Module 1 then adds kp,
  // and the kp list gets "nan" at both ends for modules 0 and 2. Setting the fields in another
  // module order would change the expected text.
  GroupInfo group(3);
  setFloat(group[0], KemoInfoFloatPositionKp + kKi, 0.5f);
  setFloat(group[1], KemoInfoFloatPositionKp, 2.0f);
  setFloat(group[1], KemoInfoFloatPositionKp + kKi, 0.25f);
  setBool(group[2], KemoInfoBoolEffortDOnError, true);

  TempDir dir;
  const std::string path = dir.file("gains.xml");
  ASSERT_EQ(kemoGroupInfoWriteGains(group.get(), path.c_str()), KemoStatusSuccess);
  EXPECT_EQ(readFile(path),
            "<?xml version=\"1.0\"?>\n"
            "<group_gains>\n"
            "\t<position>\n"
            "\t\t<ki>0.500000 0.250000 nan</ki>\n"
            "\t\t<kp>nan 2.000000 nan</kp>\n"
            "\t</position>\n"
            "\t<velocity />\n"
            "\t<effort>\n"
            "\t\t<d_on_error>nan nan 1</d_on_error>\n"
            "\t</effort>\n"
            "</group_gains>\n");

  // Reads a file written from an info group into a command group, which shows that both sides
  // share one format. A "nan" entry must come back as an absent field and must not shift its
  // neighbours: the 2.0 in the middle of the kp list has to land on module 1.
  GroupCommand back(3);
  ASSERT_EQ(kemoGroupCommandReadGains(back.get(), path.c_str()), KemoStatusSuccess);
  EXPECT_FALSE(has(back[0], KemoFieldKindFloat, KemoCommandFloatPositionKp));
  EXPECT_EQ(back[1].float_fields[KemoCommandFloatPositionKp], 2.0f);
  EXPECT_FALSE(has(back[2], KemoFieldKindFloat, KemoCommandFloatPositionKp));
  EXPECT_FALSE(has(back[0], KemoFieldKindBool, KemoCommandBoolEffortDOnError));
  EXPECT_TRUE(has(back[2], KemoFieldKindBool, KemoCommandBoolEffortDOnError));
}

// Separates three outcomes: with no modules there is nothing to save, which counts as success; a
// null path is an invalid argument; a path that cannot be written is a failure.
TEST(GainsFileWrite, EmptyGroupWritesNoFileAndFailedWritesAreReported) {
  TempDir dir;
  GroupCommand empty(0);
  EXPECT_EQ(kemoGroupCommandWriteGains(empty.get(), dir.file("none.xml").c_str()), KemoStatusSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.xml")));

  GroupCommand group(1);
  EXPECT_EQ(kemoGroupCommandWriteGains(group.get(), nullptr), KemoStatusInvalidArgument);
  // The temporary GroupInfo lives until the end of the full expression, so the pointer from get()
  // stays valid during the call.
  EXPECT_EQ(kemoGroupInfoWriteGains(GroupInfo(1).get(), nullptr), KemoStatusInvalidArgument);
  // The directory "missing" does not exist and saving is not expected to create it.
  EXPECT_EQ(kemoGroupCommandWriteGains(group.get(), dir.file("missing/dir.xml").c_str()), KemoStatusFailure);
  // On Linux each write to /dev/full fails with "no space left on device", so this path must not
  // be reported as saved.
  EXPECT_EQ(kemoGroupCommandWriteGains(group.get(), "/dev/full"), KemoStatusFailure);
  // Something other than a regular file (a FIFO nobody reads) is refused at
  // once, never waited on.
  const std::string fifo = specialFilePath(dir);
  EXPECT_EQ(kemoGroupCommandWriteGains(group.get(), fifo.c_str()), KemoStatusFailure);
  EXPECT_EQ(kemoGroupInfoWriteGains(GroupInfo(1).get(), fifo.c_str()), KemoStatusFailure);
}

struct ReadCase {
  const char* name;
  const char* body;  // inside <group_gains> unless it starts with '<?' or '!'
  // Whether parseGains returns a value at all. The record count below is compared only when this
  // is true, so the zeros in the failing rows are not checked.
  bool ok;
  size_t records;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// A leading '!' marks a body that is already a whole document: the marker is dropped and the rest
// is passed on, so "!" alone gives an empty text. Other bodies are wrapped in the root element. An
// empty body is fine, since its first character is the terminator.
std::string document(const char* body) {
  if (body[0] == '!') {
    return body + 1;
  }
  return std::string("<group_gains>") + body + "</group_gains>";
}

// Lists that have entries must agree on one length, across blocks and the strategy, and that
// length is the record count. An empty list does not take part, so an empty kp beside ki "1 2"
// gives 2 records. A foreign root gives zero records, not an error. Several rows put a bad value
// or length where it must be skipped, so success proves that it was not read. The range rows
// exceed the float maximum of about 3.4e38 and the int32 maximum of 2147483647.
const ReadCase kReadCases[] = {
    {"one entry per list", "<position><kp>1</kp><ki>2</ki></position><control_strategy>3</control_strategy>", true,
     1},
    {"lengths differ across lists", "<position><kp>1 2</kp><ki>1 2 3</ki></position>", false, 0},
    {"lengths differ across blocks", "<position><kp>1 2</kp></position><effort><kd>1</kd></effort>", false, 0},
    {"strategy count differs", "<position><kp>1 2</kp></position><control_strategy>3</control_strategy>", false, 0},
    {"root is not group_gains", "!<gains><position><kp>1</kp></position></gains>", true, 0},
    {"empty blocks", "<position/><velocity></velocity><effort> </effort>", true, 0},
    {"empty list skipped", "<position><kp></kp><ki>1 2</ki></position>", true, 2},
    {"not well-formed", "!<group_gains><position></group_gains>", false, 0},
    {"empty document", "!", false, 0},
    {"float without number", "<position><kp>1 abc</kp></position>", false, 0},
    {"float beyond float range", "<position><kp>1e39</kp></position>", false, 0},
    {"d_on_error yes", "<position><d_on_error>yes</d_on_error></position>", false, 0},
    {"d_on_error True", "<position><d_on_error>True</d_on_error></position>", false, 0},
    {"strategy without number", "<control_strategy>x</control_strategy>", false, 0},
    {"strategy beyond int32", "<control_strategy>3000000000</control_strategy>", false, 0},
    {"later same-named elements ignored", "<position><kp>1 2</kp><kp>1 2 3</kp></position>", true, 2},
    {"unknown elements and attributes ignored", "<position a='1'><speed>x</speed><kp>1</kp></position>", true, 1},
    {"element names are case sensitive", "<Position><kp>x</kp></Position><position><KP>x</KP></position>", true,
     0},
};

class GainsFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(GainsFileRead, AcceptsWhatTheFormatAllows) {
  const ReadCase& c = GetParam();
  const auto records = parseGains(document(c.body));
  // Must be an ASSERT: it ends the test when a value was expected but is missing, before records
  // is dereferenced below.
  ASSERT_EQ(records.has_value(), c.ok);
  if (c.ok) {
    EXPECT_EQ(records->size(), c.records);
  }
}

// Makes one test per row, so a new row in kReadCases needs no other change.
INSTANTIATE_TEST_SUITE_P(Cases, GainsFileRead, ::testing::ValuesIn(kReadCases));

// Entries are cut at single spaces only; each converts from its leading
// number, so a tab stays inside an entry and ends its number.
TEST(GainsFileEntries, ConvertAsTheirLeadingValue) {
  // The kp text gives four entries: "1.5 tab 2", "0", "2.5xyz" and "-0.25". The double space
  // before the 0 adds no empty entry; if it did, the list would have five entries and disagree
  // with the other lists, and the whole parse would fail.
  const auto records = parseGains(document(
      "<position><kp>1.5\t2  0 2.5xyz -0.25</kp><d_on_error>true 1 0 false</d_on_error></position>"
      "<velocity><ki>nan 4 5 6</ki></velocity>"
      "<control_strategy>7abc -2 +3 nan</control_strategy>"));
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 4u);
  const ModuleGains& m0 = (*records)[0];
  EXPECT_EQ(m0.blocks[kPosition].gains[kKp], 1.5f);
  EXPECT_EQ((*records)[1].blocks[kPosition].gains[kKp], 0.0f);
  EXPECT_EQ((*records)[2].blocks[kPosition].gains[kKp], 2.5f);
  EXPECT_EQ((*records)[3].blocks[kPosition].gains[kKp], -0.25f);
  const bool flags[] = {true, true, false, false};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*records)[i].blocks[kPosition].dOnError, flags[i]) << i;
  }
  EXPECT_FALSE(m0.blocks[kVelocity].gains[kKi].has_value());  // "nan" is "absent"
  EXPECT_EQ((*records)[1].blocks[kVelocity].gains[kKi], 4.0f);
  // The strategy follows the same leading-number rule: "7abc" gives 7 and "+3" gives 3, while
  // "nan" leaves it absent.
  EXPECT_EQ(m0.controlStrategy, 7);
  EXPECT_EQ((*records)[1].controlStrategy, -2);
  EXPECT_EQ((*records)[2].controlStrategy, 3);
  EXPECT_FALSE((*records)[3].controlStrategy.has_value());
  // The document has no effort block, yet its slot exists in the record and simply holds no
  // values.
  EXPECT_FALSE(m0.blocks[kEffort].gains[kKp].has_value());
}

class GainsFileApi : public ::testing::Test {
 protected:
  // Each call uses the same file name, so a test that needs two files at once must name the second
  // one itself. The body goes through document(), so a leading '!' has its special meaning here
  // too.
  std::string write(const std::string& body) { return dir.write("gains.xml", document(body.c_str())); }
  TempDir dir;
};

// A list with one entry gives a single record, which is applied to each of the four modules,
// whatever the group size.
TEST_F(GainsFileApi, OneEntryPerListReachesEveryModule) {
  GroupCommand group(4);
  const std::string path =
      write("<position><kp>1.25</kp><d_on_error>true</d_on_error></position><control_strategy>2</control_strategy>");
  ASSERT_EQ(kemoGroupCommandReadGains(group.get(), path.c_str()), KemoStatusSuccess);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(group[i].float_fields[KemoCommandFloatPositionKp], 1.25f);
    EXPECT_TRUE(has(group[i], KemoFieldKindFloat, KemoCommandFloatPositionKp));
    EXPECT_EQ(group[i].bool_fields[KemoCommandBoolPositionDOnError], 1);
    EXPECT_EQ(group[i].enum_fields[KemoCommandEnumControlStrategy], 2);
  }
}

// Whatever the file does not mention is removed from the command.
TEST_F(GainsFileApi, ReadingReplacesEveryGainSlot) {
  GroupCommand group(2);
  for (size_t i = 0; i < 2; ++i) {
    setFloat(group[i], KemoCommandFloatPositionKp, 9.0f);
    setBool(group[i], KemoCommandBoolEffortDOnError, true);
    setEnum(group[i], KemoCommandEnumControlStrategy, 4);
    setFloat(group[i], KemoCommandFloatVelocityLimitMin, -1.0f);  // not a gain: untouched
  }
  ASSERT_EQ(kemoGroupCommandReadGains(group.get(), write("<position><ki>1 2</ki></position>").c_str()),
            KemoStatusSuccess);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(has(group[i], KemoFieldKindFloat, KemoCommandFloatPositionKp));
    // NaN never compares equal, not even to itself, so the float is checked by its bits. The
    // expected pattern is the positive quiet NaN with no payload, which a removed float slot must
    // hold.
    uint32_t bits;
    const float kp = group[i].float_fields[KemoCommandFloatPositionKp];
    std::memcpy(&bits, &kp, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u);
    EXPECT_EQ(group[i].float_fields[KemoCommandFloatPositionKp + kKi], static_cast<float>(i + 1));
    EXPECT_FALSE(has(group[i], KemoFieldKindBool, KemoCommandBoolEffortDOnError));
    // Removed bool and enum slots go back to 0, which is also a valid value, so has() is what
    // tells absent from set.
    EXPECT_EQ(group[i].bool_fields[KemoCommandBoolEffortDOnError], 0);
    EXPECT_FALSE(has(group[i], KemoFieldKindEnum, KemoCommandEnumControlStrategy));
    EXPECT_EQ(group[i].enum_fields[KemoCommandEnumControlStrategy], 0);
    EXPECT_TRUE(has(group[i], KemoFieldKindFloat, KemoCommandFloatVelocityLimitMin));
  }
}

TEST_F(GainsFileApi, FailuresLeaveTheGroupUnchanged) {
  const std::string fifo = specialFilePath(dir);
  struct Case {
    std::string path;
    KemoStatusCode status;
  };
  // The status tells the causes apart: a file that parses but does not fit the group is an invalid
  // argument, while one that cannot be read or parsed is a failure. The second file has its own
  // name because write() uses gains.xml for the first, and both must exist when the loop runs.
  const Case cases[] = {
      {write("<position><kp>1 2 3</kp></position>"), KemoStatusInvalidArgument},  // 3 lists for 2 modules
      {dir.write("b.xml", document("<position><kp>1 2</kp><ki>1</ki></position>")), KemoStatusFailure},
      {dir.file("missing.xml"), KemoStatusFailure},
      {dir.path().string(), KemoStatusFailure},
      {fifo, KemoStatusFailure},  // must not wait for a writer
  };
  for (const Case& c : cases) {
    // A fresh group for each case keeps a change made by one case from hiding in the next. Both
    // the value and its presence are checked, since either could be lost alone.
    GroupCommand group(2);
    setFloat(group[0], KemoCommandFloatPositionKp, 5.0f);
    EXPECT_EQ(kemoGroupCommandReadGains(group.get(), c.path.c_str()), c.status) << c.path;
    EXPECT_EQ(group[0].float_fields[KemoCommandFloatPositionKp], 5.0f) << c.path;
    EXPECT_TRUE(has(group[0], KemoFieldKindFloat, KemoCommandFloatPositionKp)) << c.path;
  }
  GroupCommand group(2);
  EXPECT_EQ(kemoGroupCommandReadGains(group.get(), nullptr), KemoStatusInvalidArgument);
}

// n records onto G modules: n == G, n == 1 and n == 0 fit; others do not.
TEST(GainsCountRule, CopiesFollowIt) {
  struct Case {
    size_t source;
    size_t destination;
    KemoStatusCode status;
  };
  // One record onto an empty group succeeds with nothing to do. Two onto three is refused rather
  // than filling part of the group, and three onto one is refused rather than dropping records.
  const Case cases[] = {{3, 3, KemoStatusSuccess}, {1, 3, KemoStatusSuccess}, {1, 0, KemoStatusSuccess},
                        {0, 3, KemoStatusSuccess}, {2, 3, KemoStatusInvalidArgument},
                        {3, 1, KemoStatusInvalidArgument}};
  for (const Case& c : cases) {
    GroupCommand source(c.source);
    GroupInfo info(c.source);
    for (size_t i = 0; i < c.source; ++i) {
      // The bases 10 and 20 show which source a value came from, the added index shows which
      // module, and the -1 set below marks a slot that was left alone.
      setFloat(source[i], KemoCommandFloatEffortKp, 10.0f + static_cast<float>(i));
      setFloat(info[i], KemoInfoFloatEffortKp, 20.0f + static_cast<float>(i));
    }
    GroupCommand fromCommand(c.destination);
    GroupCommand fromInfo(c.destination);
    for (size_t i = 0; i < c.destination; ++i) {
      setFloat(fromCommand[i], KemoCommandFloatEffortKp, -1.0f);
      setFloat(fromInfo[i], KemoCommandFloatEffortKp, -1.0f);
    }
    const std::string label = std::to_string(c.source) + " onto " + std::to_string(c.destination);
    EXPECT_EQ(kemoGroupCommandCopyGainsFromCommand(fromCommand.get(), source.get()), c.status) << label;
    EXPECT_EQ(kemoGroupCommandCopyGainsFromInfo(fromInfo.get(), info.get()), c.status) << label;
    for (size_t i = 0; i < c.destination; ++i) {
      // An empty source succeeds but changes nothing, so the -1 stays, just as after a refused
      // copy.
      const bool changed = c.status == KemoStatusSuccess && c.source != 0;
      // With equal counts each module takes its own record, so 3 onto 3 gives 10, 11, 12. With a
      // single source record index 0 serves all, so 1 onto 3 gives 10, 10, 10.
      const size_t from = c.source == c.destination ? i : 0;
      EXPECT_EQ(fromCommand[i].float_fields[KemoCommandFloatEffortKp],
                changed ? 10.0f + static_cast<float>(from) : -1.0f)
          << label;
      EXPECT_EQ(fromInfo[i].float_fields[KemoCommandFloatEffortKp],
                changed ? 20.0f + static_cast<float>(from) : -1.0f)
          << label;
    }
  }
}

TEST(GainsCopy, RecordCopiesReplaceEveryGainSlot) {
  GroupCommand group(2);
  setFloat(group[0], KemoCommandFloatPositionKp, 1.0f);
  setBool(group[0], KemoCommandBoolVelocityDOnError, true);
  setEnum(group[0], KemoCommandEnumControlStrategy, 3);
  // The destination comes first and the source second. Module 1 has nothing set, so copying from
  // it must clear the three gains of module 0, not merge with them.
  EXPECT_EQ(kemoCommandCopyGainsFromCommand(kemoGroupCommandGetModuleCommand(group.get(), 0),
                                            kemoGroupCommandGetModuleCommand(group.get(), 1)),
            KemoStatusSuccess);
  EXPECT_FALSE(kemo::messages::anyPresent(group[0]));

  GroupInfo info(1);
  // The same offset of 12 from the effort kp is used on the info and the command side, so the two
  // enums must keep the gains of a block in the same order.
  setFloat(info[0], KemoInfoFloatEffortKp + 12, 0.5f);  // output_lowpass
  setBool(info[0], KemoInfoBoolVelocityDOnError, true);
  setEnum(info[0], KemoInfoEnumControlStrategy, 2);
  setEnum(info[0], KemoInfoEnumMstopStrategy, 1);  // not a gain
  EXPECT_EQ(kemoCommandCopyGainsFromInfo(kemoGroupCommandGetModuleCommand(group.get(), 0),
                                         kemoGroupInfoGetModuleInfo(info.get(), 0)),
            KemoStatusSuccess);
  EXPECT_EQ(group[0].float_fields[KemoCommandFloatEffortKp + 12], 0.5f);
  EXPECT_EQ(group[0].bool_fields[KemoCommandBoolVelocityDOnError], 1);
  EXPECT_EQ(group[0].enum_fields[KemoCommandEnumControlStrategy], 2);
  // The mstop strategy was set in the info, so its absence here shows that the copy carries gain
  // slots and not the other enum fields.
  EXPECT_FALSE(has(group[0], KemoFieldKindEnum, KemoCommandEnumMstopStrategy));
}

}  // namespace
}  // namespace kemo_test
