// Group containers: creation, module access, clear and copy.
#include "kemo.h"
#include "message_fixtures.h"
#include "messages/handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using kemo_test::bitSet;
using kemo_test::CommandGroup;
using kemo_test::FeedbackGroup;
using kemo_test::InfoGroup;

// Count 0 is a valid request: it yields a container of size 0, not null, so null can stand for a
// failed creation. Each kind goes back through its own release function, and these accept null, so
// a caller can pass on a failed result.
TEST(GroupMessages, CreateSizeAndRelease) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{5}}) {
    KemoGroupCommandPtr c = kemoGroupCommandCreate(count);
    KemoGroupFeedbackPtr f = kemoGroupFeedbackCreate(count);
    KemoGroupInfoPtr i = kemoGroupInfoCreate(count);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(kemoGroupCommandGetSize(c), count);
    EXPECT_EQ(kemoGroupFeedbackGetSize(f), count);
    EXPECT_EQ(kemoGroupInfoGetSize(i), count);
    kemoGroupCommandRelease(c);
    kemoGroupFeedbackRelease(f);
    kemoGroupInfoRelease(i);
  }
  kemoGroupCommandRelease(nullptr);
  kemoGroupFeedbackRelease(nullptr);
  kemoGroupInfoRelease(nullptr);
}

// Counts whose records cannot be addressed give null, not an exception.
TEST(GroupMessages, CreateWithUnallocatableCountGivesNull) {
  // Even half of the maximum exceeds the address range once multiplied by the size of a record,
  // which is far above two bytes.
  for (size_t count : {std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max() / 2}) {
    EXPECT_EQ(kemoGroupCommandCreate(count), nullptr);
    EXPECT_EQ(kemoGroupFeedbackCreate(count), nullptr);
    EXPECT_EQ(kemoGroupInfoCreate(count), nullptr);
  }
}

TEST(GroupMessages, ModulesAreContiguousRecords) {
  KemoGroupInfoPtr group = kemoGroupInfoCreate(3);
  // Module i lies at first + i * kemoInfoGetSize(), so that function has to report the stride
  // between records, padding included.
  auto first = reinterpret_cast<uintptr_t>(kemoGroupInfoGetModuleInfo(group, 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kemoGroupInfoGetModuleInfo(group, 2)), first + 2 * kemoInfoGetSize());
  kemoGroupInfoRelease(group);
}

// Presence is kept in two ways. Floats, strings and flags have bits, which clear zeroes while the
// stored values stay; a label is present by being in the map, so clear has to remove the entry
// itself.
TEST(GroupMessages, CommandClearDropsPresenceAndLabelsButKeepsValues) {
  CommandGroup group(2);
  const float velocity[] = {1.0f, 2.0f};
  quvCommandSetFloat(group.refs.data(), velocity, 2, KemoCommandFloatVelocity);
  const uint8_t flags[] = {1, 1};
  quvCommandSetFlag(group.refs.data(), flags, 2, 0);
  // The length counts the bytes to take, without a terminator: 4 out of "wrist" stores "wris",
  // while "grip" fits whole.
  size_t length = 4;
  kemoCommandSetString(group.records[1], KemoCommandStringName, "wrist", &length);
  kemoCommandSetIoLabelString(group.records[1], 1, 2, "grip", &length);

  kemoGroupCommandClear(group.handle.get());

  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t w = 0; w < 5; ++w) EXPECT_EQ(group.refs[i].message_bitfield[w], 0u);
    EXPECT_EQ(group.refs[i].float_fields[KemoCommandFloatVelocity], velocity[i]);
  }
  EXPECT_EQ(kemoCommandGetString(group.records[1], KemoCommandStringName, nullptr, &length), KemoStatusValueNotSet);
  EXPECT_EQ(kemo::messages::fromHandle(group.records[1])->string_fields[0], "wris");
  EXPECT_EQ(kemoCommandGetIoLabelString(group.records[1], 1, 2, nullptr, &length), KemoStatusValueNotSet);
}

TEST(GroupMessages, FeedbackAndInfoClear) {
  FeedbackGroup feedback(1);
  // Feedback has 116 bits, so word 3 holds bits 96 to 115 and 0xFFFFF sets exactly those 20.
  feedback.refs[0].message_bitfield[3] = 0xFFFFF;
  feedback.refs[0].uint64_fields[6] = 9;
  kemoGroupFeedbackClear(feedback.handle.get());
  EXPECT_EQ(feedback.refs[0].message_bitfield[3], 0u);
  EXPECT_EQ(feedback.refs[0].uint64_fields[6], 9u);

  InfoGroup info(1);
  kemo::messages::Info& record = *kemo::messages::fromHandle(info.records[0]);
  // With 87 bits in an info record, word 2 holds bits 64 to 86: 23 bits, 0x7FFFFF.
  record.message_bitfield[2] = 0x7FFFFF;
  record.string_fields[0] = "kept";
  record.io_labels[{0, 1}] = "gone";
  kemoGroupInfoClear(info.handle.get());
  EXPECT_EQ(record.message_bitfield[2], 0u);
  EXPECT_EQ(record.string_fields[0], "kept");
  EXPECT_TRUE(record.io_labels.empty());
}

// The destination comes first. A larger destination is refused as well as a smaller one, and the
// check precedes any write, as the surviving 5.0 shows.
TEST(GroupMessages, CopyRefusesDifferentSizes) {
  FeedbackGroup two(2), three(3);
  three.refs[0].float_fields[0] = 5.0f;
  EXPECT_EQ(kemoGroupFeedbackCopy(three.handle.get(), two.handle.get()), KemoStatusInvalidArgument);
  EXPECT_EQ(three.refs[0].float_fields[0], 5.0f);
  CommandGroup c1(1), c2(2);
  EXPECT_EQ(kemoGroupCommandCopy(c1.handle.get(), c2.handle.get()), KemoStatusInvalidArgument);
  InfoGroup i0(0), i1(1);
  EXPECT_EQ(kemoGroupInfoCopy(i0.handle.get(), i1.handle.get()), KemoStatusInvalidArgument);
  // Equal sizes of 0 match, so copying nothing is a success.
  EXPECT_EQ(kemoGroupInfoCopy(i0.handle.get(), i0.handle.get()), KemoStatusSuccess);
}

// The copy takes over absence as well as presence: what the destination had and the source lacks
// must be gone afterwards, which is why the destination starts with a label and a pin of its own.
TEST(GroupMessages, CommandCopyIsWholeAndReplacesLabels) {
  CommandGroup source(2), destination(2);
  const double angles[] = {7.0, -1.0};
  quvCommandSetHighResAngle(source.refs.data(), angles, 2, 0);
  // Stays 3 through the setters and the null-length reads below, so it also covers "leg" before it
  // becomes the buffer capacity.
  size_t length = 3;
  kemoCommandSetString(source.records[0], KemoCommandStringFamily, "arm", &length);
  kemoCommandSetIoLabelString(source.records[1], 0, 1, "src", &length);
  kemoCommandSetIoLabelString(destination.records[1], 4, 4, "dst", &length);
  const int64_t pin = 3;
  // Count 1 puts the pin in module 0 alone, raising bit 83 and tagging the cell Int. The copy must
  // bring back the source's state, bit clear and type None.
  quvCommandSetIoPinInt(destination.refs.data(), &pin, 1, 0, 0);

  ASSERT_EQ(kemoGroupCommandCopy(destination.handle.get(), source.handle.get()), KemoStatusSuccess);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(destination.refs[i].message_bitfield, source.refs[i].message_bitfield, 5 * 4), 0);
    EXPECT_EQ(destination.refs[i].high_res_angle_fields[0].revolutions,
              source.refs[i].high_res_angle_fields[0].revolutions);
  }
  EXPECT_FALSE(bitSet(destination.refs[0], 83));
  EXPECT_EQ(destination.refs[0].io_fields[0].type, KemoIoPinTypeNone);
  // With both pointers null the getter simply reports whether the text is present.
  EXPECT_EQ(kemoCommandGetString(destination.records[0], KemoCommandStringFamily, nullptr, nullptr),
            KemoStatusSuccess);
  EXPECT_EQ(kemoCommandGetIoLabelString(destination.records[1], 0, 1, nullptr, nullptr), KemoStatusSuccess);
  EXPECT_EQ(kemoCommandGetIoLabelString(destination.records[1], 4, 4, nullptr, nullptr), KemoStatusValueNotSet);
  // The copies own their storage.
  kemoCommandSetString(source.records[0], KemoCommandStringFamily, "leg", &length);
  char buffer[8];
  // On input the length is the buffer's capacity; "arm" and its terminator need 4 of the 8 bytes.
  length = sizeof buffer;
  kemoCommandGetString(destination.records[0], KemoCommandStringFamily, buffer, &length);
  EXPECT_STREQ(buffer, "arm");
}

// Labels are replaced, not merged: {5, 5} disappears and the source's one entry remains.
TEST(GroupMessages, InfoCopyReplacesLabels) {
  InfoGroup source(1), destination(1);
  kemo::messages::fromHandle(source.records[0])->io_labels[{2, 3}] = "a";
  kemo::messages::fromHandle(destination.records[0])->io_labels[{5, 5}] = "b";
  ASSERT_EQ(kemoGroupInfoCopy(destination.handle.get(), source.handle.get()), KemoStatusSuccess);
  const auto& labels = kemo::messages::fromHandle(destination.records[0])->io_labels;
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels.begin()->second, "a");
}

// Clearing the destination before reading the source would lose the data when both are the same
// group. Strings and labels, which own storage, are therefore checked along with the floats.
TEST(GroupMessages, CopyOntoItselfChangesNothing) {
  CommandGroup group(2);
  size_t length = 5;
  kemoCommandSetString(group.records[1], KemoCommandStringName, "elbow", &length);
  length = 2;
  kemoCommandSetIoLabelString(group.records[1], 3, 3, "io", &length);
  const float effort[] = {0.5f, -0.5f};
  quvCommandSetFloat(group.refs.data(), effort, 2, KemoCommandFloatEffort);
  ASSERT_EQ(kemoGroupCommandCopy(group.handle.get(), group.handle.get()), KemoStatusSuccess);
  char buffer[8];
  length = sizeof buffer;
  ASSERT_EQ(kemoCommandGetString(group.records[1], KemoCommandStringName, buffer, &length), KemoStatusSuccess);
  EXPECT_STREQ(buffer, "elbow");
  EXPECT_EQ(kemoCommandGetIoLabelString(group.records[1], 3, 3, nullptr, nullptr), KemoStatusSuccess);
  EXPECT_EQ(group.refs[1].float_fields[KemoCommandFloatEffort], -0.5f);

  FeedbackGroup feedback(1);
  feedback.refs[0].float_fields[3] = 1.25f;
  ASSERT_EQ(kemoGroupFeedbackCopy(feedback.handle.get(), feedback.handle.get()), KemoStatusSuccess);
  EXPECT_EQ(feedback.refs[0].float_fields[3], 1.25f);
}

}  // namespace
