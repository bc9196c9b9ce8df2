// Record layout as clients see it: metadata, references, sizes, fresh values.
#include "kemo.h"
#include "message_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kemo_test::CommandGroup;
using kemo_test::FeedbackGroup;
using kemo_test::InfoGroup;

// The arrays are indexed by field kind: Float, HighResAngle, Vector3f, Quaternionf, UInt64, Enum,
// Bool, NumberedFloat, IO bank, Led, String, Flag. `bits` is the total number of presence bits.
struct MetadataCase {
  std::string name;
  void (*get)(KemoMessageMetadata*);
  std::array<uint32_t, 12> counts;
  std::array<uint32_t, 12> first_bits;
  uint32_t bits;
  bool has_group_tables;
};

// A kind starts where the bits of the kind before it end; one the record lacks has count 0 and
// first bit 0. Counts are fields, not always bits: in a command the one numbered float takes 9
// bits, 74 + 9 = 83, and the 6 IO banks take 8 each, 83 + 48 = 131.
const std::vector<MetadataCase>& metadataCases() {
  static const std::vector<MetadataCase> cases = {
      {"Command", kemoCommandGetMetadata,
       {59, 3, 2, 0, 2, 4, 4, 1, 6, 1, 11, 5},
       {0, 59, 62, 0, 64, 66, 70, 74, 83, 131, 132, 143}, 148, true},
      {"Feedback", kemoFeedbackGetMetadata,
       {32, 3, 5, 2, 7, 9, 0, 1, 6, 1, 0, 0},
       {0, 32, 35, 40, 42, 49, 0, 58, 67, 115, 0, 0}, 116, true},
      {"Info", kemoInfoGetMetadata,
       {52, 2, 0, 0, 5, 5, 4, 0, 0, 1, 17, 1},
       {0, 52, 0, 0, 54, 59, 64, 0, 0, 68, 69, 86}, 87, false},
  };
  return cases;
}

TEST(MessageMetadata, CountsFirstBitsTotalsAndTablesPerRecord) {
  for (const MetadataCase& c : metadataCases()) {
    SCOPED_TRACE(c.name);
    KemoMessageMetadata m;
    std::memset(&m, 0xAB, sizeof m);  // every field must be written
    c.get(&m);
    for (int k = 0; k < KEMO_FIELD_KIND_COUNT; ++k) {
      EXPECT_EQ(m.field_counts[k], c.counts[k]) << "kind " << k;
      EXPECT_EQ(m.field_bit_offsets[k], c.first_bits[k]) << "kind " << k;
    }
    EXPECT_EQ(m.message_bits, c.bits);
    // The tables break numbered floats and IO banks into elements; an info record has neither
    // kind, so it gives null for all four.
    if (c.has_group_tables) {
      ASSERT_NE(m.numbered_float_relative_offsets, nullptr);
      ASSERT_NE(m.numbered_float_sizes, nullptr);
      ASSERT_NE(m.io_relative_offsets, nullptr);
      ASSERT_NE(m.io_sizes, nullptr);
      EXPECT_EQ(m.numbered_float_relative_offsets[0], 0u);
      EXPECT_EQ(m.numbered_float_sizes[0], 9u);
      // Offsets count from the first element of the kind: bank 5 starts at 40, and the bit of a
      // pin is the first IO bit + 8 * bank + pin.
      for (uint32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(m.io_relative_offsets[b], 8 * b);
        EXPECT_EQ(m.io_sizes[b], 8u);
      }
    } else {
      EXPECT_EQ(m.numbered_float_relative_offsets, nullptr);
      EXPECT_EQ(m.numbered_float_sizes, nullptr);
      EXPECT_EQ(m.io_relative_offsets, nullptr);
      EXPECT_EQ(m.io_sizes, nullptr);
    }
  }
}

// Which of the twelve reference pointers are null, per record type.
TEST(MessageReference, NullExactlyWhereTheRecordLacksTheKind) {
  CommandGroup command(1);
  FeedbackGroup feedback(1);
  InfoGroup info(1);
  struct Case {
    const char* name;
    KemoMessageReference ref;
    std::array<bool, 12> present;
  };
  //  bits  Flt   HRA   V3    Quat  U64   Enum  Bool  NF    IO    Led   last
  const Case cases[] = {
      {"Command", command.refs[0], {true, true, true, true, false, true, true, true, true, true, true, false}},
      {"Feedback", feedback.refs[0], {true, true, true, true, true, true, true, false, true, true, true, false}},
      {"Info", info.refs[0], {true, true, true, false, false, true, true, true, false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying the reference into an array allows a loop over its members. The size assertion
    // breaks the build if a pointer is added, and then the `present` rows need an entry too.
    void* pointers[12];
    static_assert(sizeof(KemoMessageReference) == sizeof pointers, "twelve pointers");
    std::memcpy(pointers, &c.ref, sizeof pointers);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(pointers[i] != nullptr, c.present[i]) << "pointer " << i;
    }
  }
}

// The value arrays follow the presence words in kind order with nothing but
// alignment padding between them, and the stride of a container is the size.
TEST(MessageReference, ArraysFollowEachOtherInKindOrder) {
  struct Array {
    const void* start;
    size_t bytes;
    size_t align;
  };
  CommandGroup command(2);
  const KemoMessageReference& r = command.refs[0];
  // Quaternions are left out, as a command has none and its pointer is null.
  const Array arrays[] = {
      {r.message_bitfield, 5 * sizeof(uint32_t), alignof(uint32_t)},
      {r.float_fields, 59 * sizeof(float), alignof(float)},
      {r.high_res_angle_fields, 3 * sizeof(KemoHighResAngle), alignof(KemoHighResAngle)},
      {r.vector3f_fields, 2 * sizeof(KemoVector3f), alignof(KemoVector3f)},
      {r.uint64_fields, 2 * sizeof(uint64_t), alignof(uint64_t)},
      {r.enum_fields, 4 * sizeof(int32_t), alignof(int32_t)},
      {r.bool_fields, 4, 1},
      {r.numbered_float_fields, 9 * sizeof(float), alignof(float)},
      {r.io_fields, 48 * sizeof(KemoIoPinValue), alignof(KemoIoPinValue)},
      {r.led_fields, sizeof(KemoLedColor), alignof(KemoLedColor)},
  };
  // The handle is the address of the record itself, with the presence words at offset 0.
  EXPECT_EQ(static_cast<const void*>(command.records[0]), arrays[0].start);
  for (size_t i = 1; i < sizeof arrays / sizeof arrays[0]; ++i) {
    auto end = reinterpret_cast<uintptr_t>(arrays[i - 1].start) + arrays[i - 1].bytes;
    // Rounds the end of the previous array up to a multiple of the alignment: an end of 257 with
    // alignment 8 gives 264 / 8 * 8 = 264, and an end of 256 stays 256. A member slipped in
    // between that outgrows the padding moves the start and fails here.
    auto aligned = (end + arrays[i].align - 1) / arrays[i].align * arrays[i].align;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arrays[i].start), aligned) << "array " << i;
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(command.records[1]) - reinterpret_cast<uintptr_t>(command.records[0]),
            kemoCommandGetSize());
}

TEST(MessageRecords, SizesAreContainerStrides) {
  FeedbackGroup feedback(2);
  InfoGroup info(2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(feedback.records[1]) - reinterpret_cast<uintptr_t>(feedback.records[0]),
            kemoFeedbackGetSize());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info.records[1]) - reinterpret_cast<uintptr_t>(info.records[0]),
            kemoInfoGetSize());
}

// NaN differs from itself under ==, so the bit pattern is compared; memcpy reads it without
// breaking the aliasing rules.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(MessageRecords, FreshRecordsHaveNothingPresentAndNaNFloats) {
  CommandGroup command(1);
  FeedbackGroup feedback(1);
  InfoGroup info(1);
  const KemoMessageReference& c = command.refs[0];
  const KemoMessageReference& f = feedback.refs[0];
  const KemoMessageReference& i = info.refs[0];
  // The word counts follow from the bit totals: 148 bits need 5 words, 116 need 4 and 87 need 3.
  for (uint32_t w = 0; w < 5; ++w) EXPECT_EQ(c.message_bitfield[w], 0u);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(f.message_bitfield[w], 0u);
  for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(i.message_bitfield[w], 0u);

  for (int k = 0; k < 59; ++k) EXPECT_EQ(bitsOf(c.float_fields[k]), 0x7FC00000u);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(bitsOf(f.float_fields[k]), 0x7FC00000u);
  for (int k = 0; k < 52; ++k) EXPECT_EQ(bitsOf(i.float_fields[k]), 0x7FC00000u);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bitsOf(c.numbered_float_fields[k]), 0x7FC00000u);
  EXPECT_TRUE(std::isnan(c.vector3f_fields[1].z));
  EXPECT_TRUE(std::isnan(f.vector3f_fields[4].x));
  EXPECT_TRUE(std::isnan(f.quaternionf_fields[1].w));

  // Just kinds that all three records have can be read in this loop, because the other pointers
  // are null in some of them. Index 1 is the last HighResAngle of an info record.
  for (const KemoMessageReference* r : {&c, &f, &i}) {
    EXPECT_EQ(r->high_res_angle_fields[1].revolutions, 0);
    EXPECT_EQ(r->high_res_angle_fields[1].radians, 0.0f);
    EXPECT_EQ(r->uint64_fields[0], 0u);
    EXPECT_EQ(r->enum_fields[0], 0);
    EXPECT_EQ(r->led_fields[0], 0u);
  }
  EXPECT_EQ(c.bool_fields[3], 0);
  EXPECT_EQ(c.io_fields[47].value.int_value, 0);
  EXPECT_EQ(c.io_fields[47].type, KemoIoPinTypeNone);

  // Absent text is reported through the status, even for a size query with a null buffer.
  size_t length = 0;
  EXPECT_EQ(kemoCommandGetString(command.records[0], KemoCommandStringName, nullptr, &length), KemoStatusValueNotSet);
  EXPECT_EQ(kemoInfoGetString(info.records[0], KemoInfoStringFamily, nullptr, &length), KemoStatusValueNotSet);
  EXPECT_EQ(kemoInfoGetIoLabelString(info.records[0], 0, 1, nullptr, &length), KemoStatusValueNotSet);
}

// Pin cell 5 of bank 2 is IO element 21, presence bit 83 + 21 = 104.
TEST(MessageRecords, PinCellMapsToElementAndBit) {
  CommandGroup command(1);
  const int64_t value = 77;
  // The call takes the pin before the bank, so (5, 2) is 2 * 8 + 5 = 21.
  quvCommandSetIoPinInt(command.refs.data(), &value, 1, 5, 2);
  const KemoMessageReference& r = command.refs[0];
  EXPECT_EQ(r.io_fields[21].value.int_value, 77);
  EXPECT_EQ(r.io_fields[21].type, KemoIoPinTypeInt);
  // Bit 104 is word 3, position 8. Comparing the whole word, then the other four with 0, proves
  // that no other bit was raised.
  EXPECT_EQ(r.message_bitfield[104 / 32], 1u << (104 % 32));
  for (uint32_t w : {0u, 1u, 2u, 4u}) EXPECT_EQ(r.message_bitfield[w], 0u);
}

}  // namespace
