// Strings and IO labels of single command and info records.
#include "kemo.h"
#include "message_fixtures.h"
#include "messages/handles.h"
#include "messages/info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kemo_test::bitSet;
using kemo_test::CommandGroup;
using kemo_test::InfoGroup;

// Reads a present field in two calls: a null buffer asks for the size, which counts the
// terminating NUL, and the second call fills a buffer of exactly that size. For "arms" the size is
// 5 and the result has 4 characters. The field must be present, since pop_back needs at least the
// terminator.
std::string readString(KemoCommandPtr command, int32_t field) {
  size_t length = 0;
  EXPECT_EQ(kemoCommandGetString(command, field, nullptr, &length), KemoStatusSuccess);
  // The '#' filler shows up in the comparison if the second call leaves part of the buffer
  // unwritten.
  std::string out(length, '#');
  EXPECT_EQ(kemoCommandGetString(command, field, out.data(), &length), KemoStatusSuccess);
  out.pop_back();  // the terminating NUL
  return out;
}

// One row of the getter's table. The buffer is null in each row, and with_length chooses between a
// real length pointer and null, so a row is either a size query or a bare presence test.
struct GetStringCase {
  const char* name;
  int32_t field;
  bool with_length;
  KemoStatusCode expected;
};

// A bad index and an absent string both give ValueNotSet, even with a null length, so a caller
// can't tell them apart by status. Only a present string gets as far as the buffer rule checked
// after the table.
TEST(CommandStrings, GetChecksIndexThenPresenceThenBufferRule) {
  CommandGroup group(1);
  KemoCommandPtr command = group.records[0];
  const size_t four = 4;
  kemoCommandSetString(command, KemoCommandStringFamily, "arms", &four);
  const GetStringCase cases[] = {
      {"negative index", -1, true, KemoStatusValueNotSet},
      {"index past the end", 11, true, KemoStatusValueNotSet},
      {"index past the end, null length", 11, false, KemoStatusValueNotSet},
      {"absent string", KemoCommandStringName, true, KemoStatusValueNotSet},
      {"absent string, null length", KemoCommandStringName, false, KemoStatusValueNotSet},
      {"present, null length is a presence test", KemoCommandStringFamily, false, KemoStatusSuccess},
      {"present, size query", KemoCommandStringFamily, true, KemoStatusSuccess},
  };
  for (const GetStringCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t length = 0;
    EXPECT_EQ(kemoCommandGetString(command, c.field, nullptr, c.with_length ? &length : nullptr), c.expected);
  }
  size_t length = 0;
  kemoCommandGetString(command, KemoCommandStringFamily, nullptr, &length);
  EXPECT_EQ(length, 5u);
  // Four bytes hold the letters of "arms" but not its NUL, so the buffer is one byte short. The
  // 'x' filling proves that a refused call writes nothing, not even a truncated string.
  char small[4] = {'x', 'x', 'x', 'x'};
  length = sizeof small;
  EXPECT_EQ(kemoCommandGetString(command, KemoCommandStringFamily, small, &length), KemoStatusBufferTooSmall);
  EXPECT_EQ(std::string(small, 4), "xxxx");
  EXPECT_EQ(readString(command, KemoCommandStringFamily), "arms");
}

TEST(CommandStrings, SetTakesBytesAsGivenAndNullClears) {
  CommandGroup group(1);
  KemoCommandPtr command = group.records[0];
  const KemoMessageReference& ref = group.refs[0];
  // The explicit length keeps the embedded and the trailing NUL. Without it the string would stop
  // after "a".
  const std::string bytes("a\0b\0", 4);
  size_t length = bytes.size();
  kemoCommandSetString(command, KemoCommandStringUserSettingsBytes8, bytes.data(), &length);
  // A string's presence bit is 132 plus its index, so index 10 uses bit 142.
  EXPECT_TRUE(bitSet(ref, 132 + 10));
  EXPECT_EQ(readString(command, KemoCommandStringUserSettingsBytes8), bytes);

  // Either pointer null: emptied and absent.
  length = 1;
  // Round 0 passes null data with a real length, round 1 real data with a null length. Each round
  // stores "x" first so that there is something to clear.
  for (int which = 0; which < 2; ++which) {
    kemoCommandSetString(command, KemoCommandStringName, "x", &length);
    kemoCommandSetString(command, KemoCommandStringName, which == 0 ? nullptr : "x", which == 0 ? &length : nullptr);
    EXPECT_FALSE(bitSet(ref, 132));
    // The storage is checked as well as the bit, because the getter alone would not reveal bytes
    // left behind an unset bit.
    EXPECT_TRUE(kemo::messages::fromHandle(command)->string_fields[0].empty());
  }

  // An index out of range changes nothing.
  const std::vector<uint32_t> before(ref.message_bitfield, ref.message_bitfield + 5);
  length = 2;
  kemoCommandSetString(command, 11, "zz", &length);
  // Two nulls would clear a valid field, so this shows that the index is checked before the
  // clearing starts.
  kemoCommandSetString(command, -1, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(ref.message_bitfield, ref.message_bitfield + 5), before);
  EXPECT_EQ(readString(command, KemoCommandStringUserSettingsBytes8), bytes);
}

TEST(InfoStrings, GetUsesInfoIndicesAndBits) {
  InfoGroup group(1);
  kemo::messages::Info& info = *kemo::messages::fromHandle(group.records[0]);
  // Written straight into the record, without its presence bit: the getter must go by the bit and
  // not by whether the text is empty.
  info.string_fields[16] = "bytes8";
  size_t length = 0;
  EXPECT_EQ(kemoInfoGetString(group.records[0], 16, nullptr, &length), KemoStatusValueNotSet);
  // Info strings start at bit 69, so index 16 has bit 85, which is bit 21 of word 2.
  info.message_bitfield[(69 + 16) / 32] |= 1u << ((69 + 16) % 32);
  EXPECT_EQ(kemoInfoGetString(group.records[0], 16, nullptr, nullptr), KemoStatusSuccess);
  EXPECT_EQ(kemoInfoGetString(group.records[0], 17, nullptr, &length), KemoStatusValueNotSet);
  char buffer[16];
  length = sizeof buffer;
  EXPECT_EQ(kemoInfoGetString(group.records[0], 16, buffer, &length), KemoStatusSuccess);
  // The length goes in as the capacity, 16, and comes back as the bytes used: six characters and
  // the NUL.
  EXPECT_EQ(length, 7u);
  EXPECT_STREQ(buffer, "bytes8");
}

struct LabelCase {
  const char* name;
  int32_t bank;
  size_t pin;
  bool with_length;
  KemoStatusCode expected;
};

// The pin is checked before the bank, and both before presence.
TEST(IoLabels, GetCheckOrder) {
  CommandGroup group(1);
  KemoCommandPtr command = group.records[0];
  const size_t two = 2;
  // An ASSERT, since the last two rows of the table depend on this label. Bank 5 and pin 8 are the
  // highest values accepted: banks count from 0, pins from 1.
  ASSERT_EQ(kemoCommandSetIoLabelString(command, 5, 8, "ok", &two), KemoStatusSuccess);
  // The first two rows break both rules and get the pin's status, which proves the order. A bad
  // pin is an error, while a bad bank merely reads as having no label.
  const LabelCase cases[] = {
      {"pin 0, bad bank", 6, 0, true, KemoStatusArgumentOutOfRange},
      {"pin 9, bad bank", -1, 9, true, KemoStatusArgumentOutOfRange},
      {"pin 0, null length", 0, 0, false, KemoStatusArgumentOutOfRange},
      {"bank 6", 6, 1, true, KemoStatusValueNotSet},
      {"bank -1", -1, 1, true, KemoStatusValueNotSet},
      {"no label", 5, 7, true, KemoStatusValueNotSet},
      {"no label, null length", 5, 7, false, KemoStatusValueNotSet},
      {"label, null length", 5, 8, false, KemoStatusSuccess},
      {"label, size query", 5, 8, true, KemoStatusSuccess},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t length = 0;
    EXPECT_EQ(kemoCommandGetIoLabelString(command, c.bank, c.pin, nullptr, c.with_length ? &length : nullptr),
              c.expected);
  }
}

TEST(IoLabels, SetStoresReplacesRemovesAndIgnoresBadBanks) {
  CommandGroup group(1);
  KemoCommandPtr command = group.records[0];
  auto& labels = kemo::messages::fromHandle(command)->io_labels;
  size_t length = 3;
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 2, 3, "abc", &length), KemoStatusSuccess);
  length = 2;
  // The replacement is shorter than "abc", so a leftover third character would show in the text
  // and in the length of 3 read below.
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 2, 3, "xy", &length), KemoStatusSuccess);
  char buffer[8];
  length = sizeof buffer;
  EXPECT_EQ(kemoCommandGetIoLabelString(command, 2, 3, buffer, &length), KemoStatusSuccess);
  EXPECT_STREQ(buffer, "xy");
  EXPECT_EQ(length, 3u);

  // An empty label is still a label.
  length = 0;
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 0, 1, "", &length), KemoStatusSuccess);
  EXPECT_EQ(kemoCommandGetIoLabelString(command, 0, 1, nullptr, nullptr), KemoStatusSuccess);

  // Unlike a bad pin, a bad bank is reported as success although nothing is stored. The size check
  // below is what shows it.
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 6, 1, "abc", &length), KemoStatusSuccess);
  EXPECT_EQ(kemoCommandSetIoLabelString(command, -1, 1, "abc", &length), KemoStatusSuccess);
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 0, 0, "abc", &length), KemoStatusArgumentOutOfRange);
  // Null data would ask for a removal, yet the pin is still checked first.
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 0, 9, nullptr, nullptr), KemoStatusArgumentOutOfRange);
  // The two labels are bank 2 pin 3 and bank 0 pin 1.
  EXPECT_EQ(labels.size(), 2u);

  EXPECT_EQ(kemoCommandSetIoLabelString(command, 2, 3, nullptr, &length), KemoStatusSuccess);
  EXPECT_EQ(kemoCommandSetIoLabelString(command, 4, 4, nullptr, nullptr), KemoStatusSuccess);  // absent: no-op
  EXPECT_EQ(kemoCommandGetIoLabelString(command, 2, 3, nullptr, &length), KemoStatusValueNotSet);
  EXPECT_EQ(labels.size(), 1u);
}

TEST(IoLabels, InfoGetterReadsInfoLabels) {
  InfoGroup group(1);
  // The key is the bank, then the pin. Labels have no presence bit to set here: the map entry
  // alone makes the label present.
  kemo::messages::fromHandle(group.records[0])->io_labels[{3, 8}] = "info";
  char buffer[8];
  size_t length = sizeof buffer;
  EXPECT_EQ(kemoInfoGetIoLabelString(group.records[0], 3, 8, buffer, &length), KemoStatusSuccess);
  EXPECT_STREQ(buffer, "info");
  EXPECT_EQ(kemoInfoGetIoLabelString(group.records[0], 3, 9, buffer, &length), KemoStatusArgumentOutOfRange);
  EXPECT_EQ(kemoInfoGetIoLabelString(group.records[0], 3, 7, buffer, &length), KemoStatusValueNotSet);
}

}  // namespace
