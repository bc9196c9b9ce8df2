// The quv* bulk accessors: values, presence bits, conversions.
#include "kemo.h"
#include "message_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using kemo_test::bitSet;
using kemo_test::CommandGroup;
using kemo_test::FeedbackGroup;
using kemo_test::InfoGroup;
using Ref = KemoMessageReference;

// Only `bit` may be set among all of a command's presence bits.
void expectOnlyBit(const Ref& ref, uint32_t bit, bool set) {
  // A command has presence bits 0 to 147 and the scan covers them all, so a setter that raises a
  // neighbouring slot's bit fails here too. With `set` false no bit may be up, whatever `bit` is.
  for (uint32_t b = 0; b < 148; ++b) {
    EXPECT_EQ(bitSet(ref, b), set && b == bit) << "bit " << b;
  }
}

// One row per setter, with the value type hidden behind the two callables so that one test body
// can drive them all. `bit` is absolute: the first bit of the field kind plus the index the row
// writes, for example 66 + 3 = 69 for Enum and 74 + 8 = 82 for NumberedFloat.
struct SetterCase {
  const char* name;
  uint32_t bit;
  // Sets module i to the case's i-th value, or passes a null value array.
  std::function<void(const Ref*, uint32_t, bool null_values)> set;
  // Whether module i holds the case's i-th value.
  std::function<bool(const Ref&, uint32_t)> holds;
};

// The value arrays are static, so the lambdas name them without a capture and the pointers stay
// valid after the return; [=] copies just `pick`. Each array has three values, which limits the
// module count a caller may pass to three.
const std::vector<SetterCase>& setterCases() {
  // The values differ between modules, so a setter that copies the first one everywhere is caught.
  // None may be NaN, because the rows compare with ==.
  static const float floats[] = {1.5f, -2.0f, 1e30f};
  static const uint8_t bytes[] = {1, 2, 255};
  static const int32_t enums[] = {-1, 0, 7};
  static const uint64_t u64s[] = {0, 1u << 31, std::numeric_limits<uint64_t>::max()};
  static const KemoLedColor leds[] = {0xFF000001u, 0, 0x12345678u};
  static const KemoVector3f vectors[] = {{1, 2, 3}, {-1, 0, 0.5f}, {0, 0, 0}};
  static const KemoIoPinValue pins[] = {{{5}, KemoIoPinTypeInt}, {{-9}, 7}, {{0}, KemoIoPinTypeNone}};
  static const int64_t ints[] = {std::numeric_limits<int64_t>::min(), 0, 42};
  auto pick = [](auto* values, bool null) { return null ? nullptr : values; };
  static const std::vector<SetterCase> cases = {
      {"Float", 10, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetFloat(r, pick(floats, z), n, 10); },
       [](const Ref& r, uint32_t i) { return r.float_fields[10] == floats[i]; }},
      {"Vector3f", 63, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetVector3f(r, pick(vectors, z), n, 1); },
       [](const Ref& r, uint32_t i) { return std::memcmp(&r.vector3f_fields[1], &vectors[i], sizeof vectors[i]) == 0; }},
      {"UInt64", 65, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetUInt64(r, pick(u64s, z), n, 1); },
       [](const Ref& r, uint32_t i) { return r.uint64_fields[1] == u64s[i]; }},
      {"Enum", 69, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetEnum(r, pick(enums, z), n, 3); },
       [](const Ref& r, uint32_t i) { return r.enum_fields[3] == enums[i]; }},
      // Bools are stored as the byte given: 2 stays 2.
      {"Bool", 73, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetBool(r, pick(bytes, z), n, 3); },
       [](const Ref& r, uint32_t i) { return r.bool_fields[3] == bytes[i]; }},
      {"NumberedFloat", 82,
       [=](const Ref* r, uint32_t n, bool z) { quvCommandSetNumberedFloat(r, pick(floats, z), n, 8, 0); },
       [](const Ref& r, uint32_t i) { return r.numbered_float_fields[8] == floats[i]; }},
      // A whole cell is stored as given, whatever its type tag.
      {"IoPin", 130, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetIoPin(r, pick(pins, z), n, 7, 5); },
       [](const Ref& r, uint32_t i) {
         // Pin 7 of bank 5 is cell 5 * 8 + 7 = 47, the last one, and its bit 83 + 47 = 130 lies
         // right below the LED bit 131. The members are compared one by one because padding in the
         // struct need not match.
         return r.io_fields[47].value.int_value == pins[i].value.int_value && r.io_fields[47].type == pins[i].type;
       }},
      {"IoPinFloat", 91, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetIoPinFloat(r, pick(floats, z), n, 0, 1); },
       [](const Ref& r, uint32_t i) {
         // The setters take the pin before the bank: (0, 1) is cell 1 * 8 + 0 = 8, bit 91. The tag
         // has to be written with the value, as the typed getters depend on it.
         return r.io_fields[8].value.float_value == floats[i] && r.io_fields[8].type == KemoIoPinTypeFloat;
       }},
      {"IoPinInt", 86, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetIoPinInt(r, pick(ints, z), n, 3, 0); },
       [](const Ref& r, uint32_t i) {
         return r.io_fields[3].value.int_value == ints[i] && r.io_fields[3].type == KemoIoPinTypeInt;
       }},
      {"Led", 131, [=](const Ref* r, uint32_t n, bool z) { quvCommandSetLed(r, pick(leds, z), n, 0); },
       [](const Ref& r, uint32_t i) { return r.led_fields[0] == leds[i]; }},
  };
  return cases;
}

// A set stores each module's own value and raises the slot's bit; a null
// value array then clears the bit and leaves the values alone.
TEST(QuvCommandSetters, SetStoresAndRaisesBitNullClearsBitKeepsValue) {
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.name);
    CommandGroup group(3);
    c.set(group.refs.data(), group.count(), false);
    for (uint32_t i = 0; i < group.count(); ++i) {
      EXPECT_TRUE(c.holds(group.refs[i], i)) << "module " << i;
      expectOnlyBit(group.refs[i], c.bit, true);
    }
    // The 9 shows whether an entry was written. The result must be exactly 1, not the masked word:
    // bit 130 sits in word 4 under mask 4.
    std::vector<uint8_t> has(3, 9);
    quvCommandHasField(has.data(), group.refs.data(), group.count(), c.bit);
    EXPECT_EQ(has, std::vector<uint8_t>(3, 1));

    c.set(group.refs.data(), group.count(), true);
    quvCommandHasField(has.data(), group.refs.data(), group.count(), c.bit);
    EXPECT_EQ(has, std::vector<uint8_t>(3, 0));
    for (uint32_t i = 0; i < group.count(); ++i) {
      EXPECT_TRUE(c.holds(group.refs[i], i)) << "module " << i;
      expectOnlyBit(group.refs[i], c.bit, false);
    }
  }
}

// With count 0 a setter may not change the first record and a getter may not write its first
// output, so the preset 9 and -1 must survive.
TEST(QuvCommandSetters, CountZeroTouchesNothing) {
  for (const SetterCase& c : setterCases()) {
    SCOPED_TRACE(c.name);
    CommandGroup group(1);
    c.set(group.refs.data(), 0, false);
    expectOnlyBit(group.refs[0], c.bit, false);
  }
  CommandGroup group(1);
  uint8_t out = 9;
  double angle = -1;
  quvCommandHasField(&out, group.refs.data(), 0, 0);
  quvCommandGetHighResAngle(&angle, group.refs.data(), 0, 0);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(angle, -1);
}

// A flag has no value apart from its presence bit, so any non-zero byte reads back as 1: the input
// 2 comes out as 1, unlike a Bool, which keeps the byte.
TEST(QuvFlags, NonZeroSetsZeroAndNullClear) {
  CommandGroup group(3);
  const uint8_t values[] = {1, 0, 2};
  // Flags start at bit 143, so flag 4 is bit 147, the last of the command: word 4, position 19.
  const uint32_t bit = 143 + 4;
  group.refs[1].message_bitfield[bit / 32] |= 1u << (bit % 32);  // zero must clear it
  quvCommandSetFlag(group.refs.data(), values, 3, 4);
  std::vector<uint8_t> flags(3, 9);
  quvCommandGetFlag(flags.data(), group.refs.data(), 3, 4);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1}));
  quvCommandSetFlag(group.refs.data(), nullptr, 3, 4);
  quvCommandGetFlag(flags.data(), group.refs.data(), 3, 4);
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0}));

  InfoGroup info(2);
  info.refs[1].message_bitfield[86 / 32] |= 1u << (86 % 32);
  quvInfoGetFlag(flags.data(), info.refs.data(), 2, 0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 1);
}

struct AngleCase {
  double angle;
  int64_t revolutions;
  float radians;
};

// The quotient is cut toward zero, not floored: -7.0 gives -1 turn and -0.7168147, where flooring
// would give -2 turns and about +5.566.
TEST(QuvHighResAngle, SplitsIntoRevolutionsAndSignedRemainder) {
  const double inf = std::numeric_limits<double>::infinity();
  const AngleCase cases[] = {
      {7.0, 1, 0.7168147f},
      {-7.0, -1, -0.7168147f},
      {0.5, 0, 0.5f},
      {-0.0, 0, -0.0f},
      {6.283185307179586 * 3 + 1.0, 3, 1.0f},
      // Not representable as revolutions: stored as {0, angle as float}.
      {inf, 0, std::numeric_limits<float>::infinity()},
      {-inf, 0, -std::numeric_limits<float>::infinity()},
      {1e30, 0, 1e30f},
      {-1e30, 0, -1e30f},
  };
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.angle);
    CommandGroup group(1);
    quvCommandSetHighResAngle(group.refs.data(), &c.angle, 1, 2);
    const KemoHighResAngle& stored = group.refs[0].high_res_angle_fields[2];
    EXPECT_EQ(stored.revolutions, c.revolutions);
    // Subtracting equal infinities gives NaN, which fails EXPECT_NEAR, so these are compared
    // directly.
    if (std::isinf(c.radians)) {
      EXPECT_EQ(stored.radians, c.radians);
    } else {
      // The tolerance scales with the remainder, as 1e30 cannot meet a small fixed one. For an
      // expected zero it is 0, which both 0.0 and -0.0 meet.
      EXPECT_NEAR(stored.radians, c.radians, std::abs(c.radians) * 1e-6f);
    }
    EXPECT_TRUE(bitSet(group.refs[0], 59 + 2));
  }
}

// Converting a NaN or an out-of-range double to int64 is undefined in C++, so the quotient has to
// be tested before the cast, and {0, angle as float} is stored instead.
TEST(QuvHighResAngle, NaNAndRevolutionOverflowAreDefined) {
  CommandGroup group(3);
  // 2^63 revolutions is the first count an int64 cannot hold; -2^63 still fits.
  const double two_pi = 6.283185307179586;
  const double values[] = {std::nan(""), 9223372036854775808.0 * two_pi, -9223372036854775808.0 * two_pi};
  quvCommandSetHighResAngle(group.refs.data(), values, 3, 0);
  EXPECT_EQ(group.refs[0].high_res_angle_fields[0].revolutions, 0);
  EXPECT_TRUE(std::isnan(group.refs[0].high_res_angle_fields[0].radians));
  EXPECT_EQ(group.refs[1].high_res_angle_fields[0].revolutions, 0);
  EXPECT_EQ(group.refs[1].high_res_angle_fields[0].radians, static_cast<float>(values[1]));
  // The int64 range is lopsided, from -2^63 to 2^63 - 1, so the accepted quotients include the
  // lower limit and exclude 2^63.
  EXPECT_EQ(group.refs[2].high_res_angle_fields[0].revolutions, std::numeric_limits<int64_t>::min());
}

TEST(QuvHighResAngle, GettersJoinInDoubleWhetherOrNotPresent) {
  CommandGroup command(2);
  const double angles[] = {7.0, -7.0};
  quvCommandSetHighResAngle(command.refs.data(), angles, 2, 1);
  quvCommandSetHighResAngle(command.refs.data(), nullptr, 2, 1);  // absent, values kept
  double out[2];
  quvCommandGetHighResAngle(out, command.refs.data(), 2, 1);
  EXPECT_NEAR(out[0], 7.0, 1e-6);
  EXPECT_NEAR(out[1], -7.0, 1e-6);

  FeedbackGroup feedback(1);
  InfoGroup info(1);
  // These fields are written directly, with no presence bit. 0.5 and -0.25 are exact in a float,
  // so EXPECT_DOUBLE_EQ can be strict; a sum formed in float would miss it, as floats near 13 are
  // about 1e-6 apart.
  feedback.refs[0].high_res_angle_fields[2] = {2, 0.5f};
  info.refs[0].high_res_angle_fields[1] = {-3, -0.25f};
  quvFeedbackGetHighResAngle(out, feedback.refs.data(), 1, 2);
  EXPECT_DOUBLE_EQ(out[0], 2 * 6.283185307179586 + 0.5);
  quvInfoGetHighResAngle(out, info.refs.data(), 1, 1);
  EXPECT_DOUBLE_EQ(out[0], -3 * 6.283185307179586 - 0.25);
}

// An IO cell keeps one value and a type tag, and the tag decides what the typed accessors report.
// On a mismatch the getter writes 0 and does not reinterpret the bytes, and Has* answers 0
// although the presence bit is set.
TEST(QuvIoPins, FloatAndIntReadOnlyTheirOwnType) {
  CommandGroup group(1);
  const float f = 2.5f;
  quvCommandSetIoPinFloat(group.refs.data(), &f, 1, 5, 2);
  int64_t as_int = -1;
  float as_float = 0;
  uint8_t has_int = 9, has_float = 9;
  quvCommandGetIoPinInt(&as_int, group.refs.data(), 1, 5, 2);
  quvCommandGetIoPinFloat(&as_float, group.refs.data(), 1, 5, 2);
  quvCommandHasIoPinInt(&has_int, group.refs.data(), 1, 5, 2);
  quvCommandHasIoPinFloat(&has_float, group.refs.data(), 1, 5, 2);
  EXPECT_EQ(as_int, 0);
  EXPECT_EQ(as_float, 2.5f);
  EXPECT_EQ(has_int, 0);
  EXPECT_EQ(has_float, 1);

  const int64_t i = 12;
  quvCommandSetIoPinInt(group.refs.data(), &i, 1, 5, 2);
  quvCommandGetIoPinInt(&as_int, group.refs.data(), 1, 5, 2);
  quvCommandGetIoPinFloat(&as_float, group.refs.data(), 1, 5, 2);
  EXPECT_EQ(as_int, 12);
  EXPECT_EQ(as_float, 0.0f);

  // An absent cell is reported by neither Has*, even with a matching type.
  quvCommandSetIoPinInt(group.refs.data(), nullptr, 1, 5, 2);
  quvCommandHasIoPinInt(&has_int, group.refs.data(), 1, 5, 2);
  EXPECT_EQ(has_int, 0);
  // The untyped getter copies value and tag as they stand, even from a cell whose bit has just
  // been cleared.
  KemoIoPinValue cell;
  quvCommandGetIoPin(&cell, group.refs.data(), 1, 5, 2);
  EXPECT_EQ(cell.value.int_value, 12);
  EXPECT_EQ(cell.type, KemoIoPinTypeInt);
}

// Float and int share the value's eight bytes, and a float write keeps the last four. int_value is
// then neither cleared nor converted, so code that reads a cell has to look at the type first.
TEST(QuvIoPins, FloatWritesOnlyTheFirstFourBytes) {
  CommandGroup group(1);
  const int64_t pattern = 0x1122334455667788;
  quvCommandSetIoPinInt(group.refs.data(), &pattern, 1, 0, 0);
  const float f = 1.0f;
  quvCommandSetIoPinFloat(group.refs.data(), &f, 1, 0, 0);
  unsigned char bytes[8];
  std::memcpy(bytes, &group.refs[0].io_fields[0].value, 8);
  unsigned char expected_tail[4];
  // Taking the tail from the pattern's memory keeps the check independent of byte order: it is 44
  // 33 22 11 on a little-endian machine and 55 66 77 88 on a big-endian one.
  std::memcpy(expected_tail, reinterpret_cast<const unsigned char*>(&pattern) + 4, 4);
  EXPECT_EQ(std::memcmp(bytes + 4, expected_tail, 4), 0);
  float head;
  std::memcpy(&head, bytes, 4);
  EXPECT_EQ(head, 1.0f);
}

// Cells are numbered as in a command, but IO bits begin at 67 here and at 83 there; an accessor
// using the command's base would test bit 93 for this cell.
TEST(QuvIoPins, FeedbackGettersUseFeedbackBits) {
  FeedbackGroup group(2);
  // Bank 1, pin 2 is cell 10: bit 67 + 10 in feedback.
  const uint32_t cell = 10, bit = 77;
  // Both modules get the Float tag and a value, but just module 0 gets the bit: Has* must tell
  // them apart, while the value getter returns 8.0 from module 1 all the same.
  for (Ref& r : group.refs) r.io_fields[cell].type = KemoIoPinTypeFloat;
  group.refs[0].io_fields[cell].value.float_value = -4.0f;
  group.refs[0].message_bitfield[bit / 32] |= 1u << (bit % 32);
  group.refs[1].io_fields[cell].value.float_value = 8.0f;
  uint8_t has[2];
  float floats[2];
  int64_t ints[2];
  KemoIoPinValue cells[2];
  quvFeedbackHasIoPinFloat(has, group.refs.data(), 2, 2, 1);
  EXPECT_EQ(has[0], 1);
  EXPECT_EQ(has[1], 0);
  quvFeedbackHasIoPinInt(has, group.refs.data(), 2, 2, 1);
  EXPECT_EQ(has[0], 0);
  quvFeedbackGetIoPinFloat(floats, group.refs.data(), 2, 2, 1);
  EXPECT_EQ(floats[0], -4.0f);
  EXPECT_EQ(floats[1], 8.0f);
  quvFeedbackGetIoPinInt(ints, group.refs.data(), 2, 2, 1);
  EXPECT_EQ(ints[0], 0);
  quvFeedbackGetIoPin(cells, group.refs.data(), 2, 2, 1);
  EXPECT_EQ(cells[1].type, KemoIoPinTypeFloat);
  quvFeedbackHasField(has, group.refs.data(), 2, bit);
  EXPECT_EQ(has[0], 1);
  EXPECT_EQ(has[1], 0);
}

TEST(QuvNumberedFloats, GettersReadTheGroupValue) {
  CommandGroup command(2);
  const float values[] = {3.0f, 4.0f};
  quvCommandSetNumberedFloat(command.refs.data(), values, 2, 4, 0);
  float out[2];
  quvCommandGetNumberedFloat(out, command.refs.data(), 2, 4, 0);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 4.0f);
  EXPECT_TRUE(bitSet(command.refs[0], 74 + 4));

  FeedbackGroup feedback(1);
  feedback.refs[0].numbered_float_fields[6] = 0.125f;
  quvFeedbackGetNumberedFloat(out, feedback.refs.data(), 1, 6, 0);
  EXPECT_EQ(out[0], 0.125f);
}

// HasField takes a bit number of the whole record, not an index within a kind. Bit 69 is word 2,
// position 5; its unset neighbour 70 shows that one bit is tested, not the word.
TEST(QuvHasField, InfoReadsAbsoluteBits) {
  InfoGroup info(1);
  info.refs[0].message_bitfield[2] = 1u << (69 - 64);  // String 0
  uint8_t has = 9;
  quvInfoHasField(&has, info.refs.data(), 1, 69);
  EXPECT_EQ(has, 1);
  quvInfoHasField(&has, info.refs.data(), 1, 70);
  EXPECT_EQ(has, 0);
}

}  // namespace
