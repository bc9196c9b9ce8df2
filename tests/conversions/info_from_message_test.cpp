/*
 * Checks that two conversions copy protobuf fields of a RootMessage into numbered slots of an Info
 * record and mark each taken slot as present. Two tables pair a slot with the field that feeds it;
 * fullReply writes a message through them and expectFullReplyTaken reads the record back through
 * the same tables, so a slot number is stated once for both directions. infoFromMessage adds to
 * whatever the record holds and also takes IO labels. infoFromLogMessage first clears the presence
 * bits and labels, takes no labels, and adds the LED and the flag. The smaller tests cover missing
 * fields, signs and repeated calls.
 */
#include "conversions/info_from_message.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversions/info_from_log_message.h"
#include "messages/presence_bits.h"

namespace {

namespace protos = mechabrix::firmware::protos;
namespace settings = mechabrix::firmware::protos::settings;
using kemo::messages::Info;
using kemo::conversions::infoFromLogMessage;
using kemo::conversions::infoFromMessage;
using kemo::messages::isPresent;

using Pid = settings::Pid;
using SetGain = void (*)(Pid&, float);

// Gains in record order and the Pid field each comes from.
#define GAIN(field) [](Pid& p, float v) { p.set_##field(v); }
// The position in this array is the gain's offset inside its block of 13, so reordering entries
// changes the slots that floatSources computes. For example ki is at index 1 and therefore lands
// in slots 1, 14 and 27. The lambdas capture nothing, which is what lets them convert to plain
// function pointers.
const SetGain kGainsInRecordOrder[] = {
    GAIN(kp),         GAIN(ki),         GAIN(kd),         GAIN(feed_forward),   GAIN(dead_zone),
    GAIN(i_clamp),    GAIN(punch),      GAIN(min_target), GAIN(max_target),     GAIN(target_lowpass),
    GAIN(min_output), GAIN(max_output), GAIN(output_lowpass),
};
#undef GAIN

// One row of the float table. The setter is a std::function rather than a function pointer because
// the gain rows capture which block and gain they write.
struct FloatSource {
  std::uint32_t slot;
  // Goes through mutable_ accessors, so a call also creates the parent messages on the way to the
  // field.
  std::function<void(protos::RootMessage&, float)> set;
};

// The path is pasted after the message and must bring its own call parentheses, while the field
// name is glued onto set_.
#define ON(path, field) [](protos::RootMessage& m, float v) { m.path->set_##field(v); }
// Builds 52 rows for slots 0 to 51: the 13 direct rows hold 39 to 51 and the loops add the gains
// for 0 to 38. Row order does not matter to the callers, since each row carries its slot.
std::vector<FloatSource> floatSources() {
  std::vector<FloatSource> rows = {
      {39, ON(mutable_settings()->mutable_actuator(), field_6)},
      {40, ON(mutable_settings()->mutable_actuator(), velocity_limit_min)},
      {41, ON(mutable_settings()->mutable_actuator(), velocity_limit_max)},
      {42, ON(mutable_settings()->mutable_actuator(), effort_limit_min)},
      {43, ON(mutable_settings()->mutable_actuator(), effort_limit_max)},
      {44, ON(mutable_settings()->mutable_user_settings(), float_1)},
      {45, ON(mutable_settings()->mutable_user_settings(), float_2)},
      {46, ON(mutable_settings()->mutable_user_settings(), float_3)},
      {47, ON(mutable_settings()->mutable_user_settings(), float_4)},
      {48, ON(mutable_settings()->mutable_user_settings(), float_5)},
      {49, ON(mutable_settings()->mutable_user_settings(), float_6)},
      {50, ON(mutable_settings()->mutable_user_settings(), float_7)},
      {51, ON(mutable_settings()->mutable_user_settings(), float_8)},
  };
  using BlockOf = Pid* (*)(protos::RootMessage&);
  // The order fixes where each block starts: position gains at slot 0, velocity gains at 13,
  // effort gains at 26.
  const BlockOf blocks[] = {
      [](protos::RootMessage& m) { return m.mutable_settings()->mutable_actuator()->mutable_position_gains(); },
      [](protos::RootMessage& m) { return m.mutable_settings()->mutable_actuator()->mutable_velocity_gains(); },
      [](protos::RootMessage& m) { return m.mutable_settings()->mutable_actuator()->mutable_effort_gains(); },
  };
  // The bounds 3 and 13 are the lengths of blocks and kGainsInRecordOrder and must change along
  // with them.
  for (std::uint32_t b = 0; b < 3; ++b) {
    for (std::uint32_t g = 0; g < 13; ++g) {
      // Copied into locals so the lambda can hold them by value; the row is used after this
      // function and its blocks array are gone.
      const BlockOf block = blocks[b];
      const SetGain set = kGainsInRecordOrder[g];
      // With b = 1 and g = 1 the slot is 1 * 13 + 1 = 14, the velocity ki that
      // SingleGainTouchesOnlyItsSlot checks.
      rows.push_back({b * 13 + g, [block, set](protos::RootMessage& m, float v) { set(*block(m), v); }});
    }
  }
  return rows;
}
#undef ON

// One row of the string table. It hands out a pointer to the field instead of taking a value, so
// the caller assigns through it.
struct StringSource {
  std::uint32_t slot;
  // The pointer belongs to the message passed in and is valid only while that message lives.
  std::function<std::string*(protos::RootMessage&)> field;
};

// Asking for the mutable string already creates the parent messages, before anything is assigned.
#define TEXT(path, field) [](protos::RootMessage& m) { return m.path->mutable_##field(); }
std::vector<StringSource> stringSources() {
  return {
      {0, TEXT(mutable_settings()->mutable_name(), name)},
      {1, TEXT(mutable_settings()->mutable_name(), family)},
      {2, TEXT(mutable_hardware_info(), field_1)},
      {3, TEXT(mutable_hardware_info(), field_3)},
      {4, TEXT(mutable_hardware_info(), field_4)},
      {5, TEXT(mutable_hardware_info(), field_6)},
      {6, TEXT(mutable_hardware_info(), field_7)},
      {7, TEXT(mutable_firmware_info(), field_2)},
      {8, TEXT(mutable_firmware_info(), field_1)},
      {9, TEXT(mutable_settings()->mutable_user_settings(), bytes_1)},
      {10, TEXT(mutable_settings()->mutable_user_settings(), bytes_2)},
      {11, TEXT(mutable_settings()->mutable_user_settings(), bytes_3)},
      {12, TEXT(mutable_settings()->mutable_user_settings(), bytes_4)},
      {13, TEXT(mutable_settings()->mutable_user_settings(), bytes_5)},
      {14, TEXT(mutable_settings()->mutable_user_settings(), bytes_6)},
      {15, TEXT(mutable_settings()->mutable_user_settings(), bytes_7)},
      {16, TEXT(mutable_settings()->mutable_user_settings(), bytes_8)},
  };
}
#undef TEXT

// Bank and pin are one digit each, so no two labels are alike: bank 2, pin 3 gives "L23".
std::string labelFor(int bank, int pin) { return "L" + std::to_string(bank) + std::to_string(pin); }

// Fills all 48 labels, six banks of eight pins, each with its own text so that a mixed-up bank or
// pin is noticed.
void setAllLabels(protos::RootMessage& m) {
  auto* config = m.mutable_settings()->mutable_io_config();
  settings::PinBankConfig* banks[] = {config->mutable_bank_0(), config->mutable_bank_1(), config->mutable_bank_2(),
                                      config->mutable_bank_3(), config->mutable_bank_4(), config->mutable_bank_5()};
  for (int b = 0; b < 6; ++b) {
    std::string* labels[] = {banks[b]->mutable_label_1(), banks[b]->mutable_label_2(), banks[b]->mutable_label_3(),
                             banks[b]->mutable_label_4(), banks[b]->mutable_label_5(), banks[b]->mutable_label_6(),
                             banks[b]->mutable_label_7(), banks[b]->mutable_label_8()};
    // The array index starts at 0 but the label fields at 1, hence p + 1: index 0 of bank 0 is
    // label_1 and gets "L01".
    for (int p = 0; p < 8; ++p) {
      *labels[p] = labelFor(b, p + 1);
    }
  }
}

// Builds a message with a value for the sources that expectFullReplyTaken checks. Numbers and
// texts are mostly derived from the slot, so a value that lands in the wrong place does not match.
// Values changed here must be changed there too.
protos::RootMessage fullReply() {
  protos::RootMessage m;
  for (const auto& source : floatSources()) {
    // Gives 100 to 151, whole numbers that a float holds exactly, so the check can compare with
    // plain equality.
    source.set(m, 100.0f + static_cast<float>(source.slot));
  }
  for (const auto& source : stringSources()) {
    *source.field(m) = "s" + std::to_string(source.slot);
  }
  setAllLabels(m);
  auto* actuator = m.mutable_settings()->mutable_actuator();
  // The two limits differ in sign and size in both parts, so swapping minimum and maximum shows.
  // 0.25 and -0.5 are exact in binary.
  actuator->mutable_position_limit_min()->set_revolutions(-3);
  actuator->mutable_position_limit_min()->set_radians(0.25f);
  actuator->mutable_position_limit_max()->set_revolutions(4);
  actuator->mutable_position_limit_max()->set_radians(-0.5f);
  actuator->mutable_position_gains()->set_d_on_error(true);
  actuator->mutable_velocity_gains()->set_d_on_error(false);
  actuator->mutable_effort_gains()->set_d_on_error(true);
  // The numbers are cast to the enum types and are all different. They are not set in slot order:
  // the module state value 4 below ends up in slot 1, between this 6 and the motion stop
  // strategy's 1.
  actuator->set_control_strategy(settings::ControlStrategies::ControlStrategy(6));
  actuator->set_mstop_strategy(settings::MotionStopStrategies::MotionStopStrategy(1));
  actuator->set_position_limit_strategy_min(settings::PositionLimitStrategies::PositionLimitStrategy(2));
  actuator->set_position_limit_strategy_max(settings::PositionLimitStrategies::PositionLimitStrategy(3));
  m.mutable_module_state()->set_field_2(protos::ModuleStateField2Enum(4));
  m.mutable_settings()->mutable_imu()->set_field_12(false);
  // The top bit of the 32-bit value is set, so widening it as a signed number would give
  // 0xFFFFFFFFF0000001 instead of 0xF0000001.
  m.mutable_ethernet_info()->set_field_20(0xF0000001u);
  m.mutable_ethernet_info()->set_field_21(21);
  m.mutable_ethernet_info()->set_field_22(22);
  // Negative on purpose: sign extension to 64 bits turns -5 into 0xFFFFFFFFFFFFFFFB, the value
  // expected in slot 3.
  m.mutable_settings()->mutable_field_8()->set_field_3(-5);
  m.mutable_settings()->mutable_field_8()->set_field_4(4);
  // Sources that belong to other conversions only.
  m.mutable_settings()->mutable_field_9()->set_field_3(999);
  m.mutable_feedback()->mutable_led()->set_red(1);
  // The source of Flag 0, which only the log variant takes.
  m.mutable_settings()->set_field_1001(true);
  return m;
}

// Shared by the tests of both conversions, so it checks just what the two have in common; labels,
// LED and flag are left to the callers. It expects a record converted from fullReply.
void expectFullReplyTaken(const Info& info) {
  for (const auto& source : floatSources()) {
    // Presence and value are stored apart, so both are checked; either could be right without the
    // other.
    EXPECT_TRUE(isPresent(info, KemoFieldKindFloat, source.slot)) << "Float " << source.slot;
    EXPECT_EQ(info.float_fields[source.slot], 100.0f + static_cast<float>(source.slot)) << "Float " << source.slot;
  }
  for (const auto& source : stringSources()) {
    EXPECT_TRUE(isPresent(info, KemoFieldKindString, source.slot)) << "String " << source.slot;
    EXPECT_EQ(info.string_fields[source.slot], "s" + std::to_string(source.slot)) << "String " << source.slot;
  }
  EXPECT_EQ(info.high_res_angle_fields[0].revolutions, -3);
  EXPECT_EQ(info.high_res_angle_fields[0].radians, 0.25f);
  EXPECT_EQ(info.high_res_angle_fields[1].revolutions, 4);
  EXPECT_EQ(info.high_res_angle_fields[1].radians, -0.5f);
  // In slot order: fields 20, 21 and 22 of the ethernet info, then fields 3 and 4 of settings
  // field 8.
  const std::uint64_t wide[] = {0xF0000001u, 21, 22, 0xFFFFFFFFFFFFFFFBu, 4};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(info.uint64_fields[i], wide[i]) << "UInt64 " << i;
  }
  // In slot order: control strategy, module state, motion stop strategy, then the minimum and
  // maximum position limit strategies.
  const std::int32_t enums[] = {6, 4, 1, 2, 3};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(info.enum_fields[i], enums[i]) << "Enum " << i;
  }
  // The pattern repeats, so a swap of slots 0 and 2 would go unseen here;
  // EachBooleanHasItsOwnSource catches that.
  const std::uint8_t bools[] = {1, 0, 1, 0};
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info.bool_fields[i], bools[i]) << "Bool " << i;
  }
  // Every slot of the shared table is present.
  for (std::uint32_t bit = 0; bit < 68; ++bit) {
    EXPECT_TRUE(kemo::messages::testPresenceBit(info.message_bitfield, bit)) << "bit " << bit;
  }
}

TEST(InfoFromMessage, EverySourceLandsInItsOwnSlot) {
  Info info;
  ASSERT_TRUE(infoFromMessage(fullReply(), &info));
  expectFullReplyTaken(info);
  for (int b = 0; b < 6; ++b) {
    // Pins in the label key count from 1, like the label fields, while banks count from 0.
    for (std::uint64_t p = 1; p <= 8; ++p) {
      const auto it = info.io_labels.find({b, p});
      // Stops the test if the label is missing, because the next line dereferences the iterator.
      ASSERT_NE(it, info.io_labels.end()) << "label " << b << "/" << p;
      EXPECT_EQ(it->second, labelFor(b, static_cast<int>(p)));
    }
  }
  // The LED and Flag 0 come only from log files.
  EXPECT_FALSE(isPresent(info, KemoFieldKindLed, 0));
  // fullReply does set the LED and field_1001, so the clear bits show that they were passed over,
  // not that the input lacked them.
  EXPECT_FALSE(isPresent(info, KemoFieldKindFlag, 0));
}

// The booleans one at a time, so a swap between them shows.
TEST(InfoFromMessage, EachBooleanHasItsOwnSource) {
  using SetBool = void (*)(protos::RootMessage&);
  // Listed in slot order, because the loop takes the index as the slot that the source should
  // fill.
  const SetBool sources[] = {
      [](protos::RootMessage& m) { m.mutable_settings()->mutable_actuator()->mutable_position_gains()->set_d_on_error(true); },
      [](protos::RootMessage& m) { m.mutable_settings()->mutable_actuator()->mutable_velocity_gains()->set_d_on_error(true); },
      [](protos::RootMessage& m) { m.mutable_settings()->mutable_actuator()->mutable_effort_gains()->set_d_on_error(true); },
      [](protos::RootMessage& m) { m.mutable_settings()->mutable_imu()->set_field_12(true); },
  };
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    // Message and record are new in each round; a reused record would keep the bits of earlier
    // rounds, since this conversion only adds.
    protos::RootMessage m;
    sources[slot](m);
    Info info;
    ASSERT_TRUE(infoFromMessage(m, &info));
    for (std::uint32_t other = 0; other < 4; ++other) {
      EXPECT_EQ(isPresent(info, KemoFieldKindBool, other), other == slot) << "source " << slot;
    }
    EXPECT_EQ(info.bool_fields[slot], 1);
  }
}

// The message is full, so the false result can only come from the null record.
TEST(InfoFromMessage, NullRecordGivesFalse) { EXPECT_FALSE(infoFromMessage(fullReply(), nullptr)); }

// When nothing is taken the result is false and what the record held before stays, value and
// presence bit alike.
TEST(InfoFromMessage, MessageWithoutSourcesLeavesRecordAlone) {
  Info info;
  info.string_fields[0] = "kept";
  kemo::messages::markPresent(info, KemoFieldKindString, 0);
  protos::RootMessage m;
  m.mutable_feedback()->mutable_led()->set_red(3);
  // An empty gain block must not count as 13 gains of zero, which the loop over slots 0 to 12
  // confirms.
  m.mutable_settings()->mutable_actuator()->mutable_position_gains();  // present but empty
  EXPECT_FALSE(infoFromMessage(m, &info));
  EXPECT_EQ(info.string_fields[0], "kept");
  EXPECT_TRUE(isPresent(info, KemoFieldKindString, 0));
  for (std::uint32_t i = 0; i < 13; ++i) {
    EXPECT_FALSE(isPresent(info, KemoFieldKindFloat, i));
  }
}

// A negative source goes into an unsigned slot by sign extension, so -1 becomes the largest 64-bit
// number.
TEST(InfoFromMessage, SignedRuntimeValueWidensWithItsSign) {
  protos::RootMessage m;
  m.mutable_settings()->mutable_field_8()->set_field_3(-1);
  Info info;
  ASSERT_TRUE(infoFromMessage(m, &info));
  EXPECT_EQ(info.uint64_fields[3], 18446744073709551615u);
  EXPECT_FALSE(isPresent(info, KemoFieldKindUInt64, 4));
}

// A limit with revolutions alone is skipped, while one with radians alone is taken with 0
// revolutions. The log variant differs, see PositionLimitCountsWithoutRadians.
TEST(InfoFromMessage, PositionLimitNeedsItsRadians) {
  protos::RootMessage m;
  m.mutable_settings()->mutable_actuator()->mutable_position_limit_min()->set_revolutions(3);
  m.mutable_settings()->mutable_actuator()->mutable_position_limit_max()->set_radians(0.5f);
  Info info;
  ASSERT_TRUE(infoFromMessage(m, &info));
  EXPECT_FALSE(isPresent(info, KemoFieldKindHighResAngle, 0));
  EXPECT_TRUE(isPresent(info, KemoFieldKindHighResAngle, 1));
  EXPECT_EQ(info.high_res_angle_fields[1].revolutions, 0);
  EXPECT_EQ(info.high_res_angle_fields[1].radians, 0.5f);
}

// Several messages can fill one record in turn: fields the later one lacks keep their earlier
// values, and fields it has replace them.
TEST(InfoFromMessage, LaterRepliesOnlyAdd) {
  Info info;
  protos::RootMessage first;
  first.mutable_settings()->mutable_name()->set_name("arm");
  first.mutable_settings()->mutable_io_config()->mutable_bank_2()->set_label_1("one");
  first.mutable_settings()->mutable_io_config()->mutable_bank_2()->set_label_3("three");
  ASSERT_TRUE(infoFromMessage(first, &info));

  protos::RootMessage second;
  second.mutable_settings()->mutable_name()->set_family("fam");
  // Label 3 is in both messages and must be replaced; label 1 is only in the first and must stay.
  second.mutable_settings()->mutable_io_config()->mutable_bank_2()->set_label_3("new");
  ASSERT_TRUE(infoFromMessage(second, &info));  // a label alone counts as a value taken

  EXPECT_TRUE(isPresent(info, KemoFieldKindString, 0));
  EXPECT_EQ(info.string_fields[0], "arm");
  EXPECT_EQ(info.string_fields[1], "fam");
  EXPECT_EQ(info.io_labels.at({2, 1}), "one");
  EXPECT_EQ(info.io_labels.at({2, 3}), "new");
  // Replacing label 3 reuses its key, so there are still two entries.
  EXPECT_EQ(info.io_labels.size(), 2u);
}

TEST(InfoFromMessage, SingleGainTouchesOnlyItsSlot) {
  Info info;
  // Planted in the neighbouring slot, velocity kp at 1 * 13 + 0, without a presence bit. The
  // conversion must change neither.
  info.float_fields[13] = 9.0f;
  protos::RootMessage m;
  m.mutable_settings()->mutable_actuator()->mutable_velocity_gains()->set_ki(0.5f);
  ASSERT_TRUE(infoFromMessage(m, &info));
  EXPECT_EQ(info.float_fields[14], 0.5f);
  EXPECT_TRUE(isPresent(info, KemoFieldKindFloat, 14));
  for (std::uint32_t slot = 0; slot < 52; ++slot) {
    if (slot != 14) {
      EXPECT_FALSE(isPresent(info, KemoFieldKindFloat, slot)) << "Float " << slot;
    }
  }
  EXPECT_EQ(info.float_fields[13], 9.0f);
}

// ---------------------------------------------------------------------------
// The variant for info records stored in log files.
// ---------------------------------------------------------------------------

TEST(InfoFromLogMessage, TakesTheSharedTableButNoLabels) {
  Info info;
  ASSERT_TRUE(infoFromLogMessage(fullReply(), info));
  expectFullReplyTaken(info);
  // The message carried 48 labels, so an empty map means this variant ignores them.
  EXPECT_TRUE(info.io_labels.empty());
  EXPECT_TRUE(isPresent(info, KemoFieldKindLed, 0));
  // Red 1 shows up in the top byte, green and blue are 0, and the lowest byte is FF although the
  // message only set red.
  EXPECT_EQ(info.led_fields[0], 0x010000FFu);
  EXPECT_TRUE(isPresent(info, KemoFieldKindFlag, 0));
}

// The record is cleared even when the message yields nothing and the result is false, unlike
// infoFromMessage, which leaves it alone.
TEST(InfoFromLogMessage, StartsFromAnEmptyRecord) {
  Info info;
  info.string_fields[0] = "old";
  kemo::messages::markPresent(info, KemoFieldKindString, 0);
  info.io_labels[{1, 1}] = "old label";
  protos::RootMessage m;
  // The only content is a label, which this variant does not take, so the call returns false.
  m.mutable_settings()->mutable_io_config()->mutable_bank_1()->set_label_1("ignored");
  EXPECT_FALSE(infoFromLogMessage(m, info));
  EXPECT_FALSE(kemo::messages::anyPresent(info));
  EXPECT_TRUE(info.io_labels.empty());
  EXPECT_EQ(info.string_fields[0], "old");  // values stay behind clear bits
}

// Here the limit message being there is enough, and missing parts read as 0.
TEST(InfoFromLogMessage, PositionLimitCountsWithoutRadians) {
  protos::RootMessage m;
  m.mutable_settings()->mutable_actuator()->mutable_position_limit_min()->set_revolutions(3);
  // Only creates the empty limit message, without setting either part.
  m.mutable_settings()->mutable_actuator()->mutable_position_limit_max();
  Info info;
  ASSERT_TRUE(infoFromLogMessage(m, info));
  EXPECT_TRUE(isPresent(info, KemoFieldKindHighResAngle, 0));
  EXPECT_EQ(info.high_res_angle_fields[0].revolutions, 3);
  EXPECT_EQ(info.high_res_angle_fields[0].radians, 0.0f);
  EXPECT_TRUE(isPresent(info, KemoFieldKindHighResAngle, 1));
}

TEST(InfoFromLogMessage, FlagFollowsPresenceNotValue) {
  protos::RootMessage m;
  // Set explicitly to false, which still makes the field present in the message; the flag must
  // follow that and not the value.
  m.mutable_settings()->set_field_1001(false);
  Info info;
  ASSERT_TRUE(infoFromLogMessage(m, info));
  EXPECT_TRUE(isPresent(info, KemoFieldKindFlag, 0));
}

TEST(InfoFromLogMessage, LedAloneMakesTheResultTrue) {
  protos::RootMessage m;
  // 0x1FF does not fit in eight bits. The blue byte must come out as FF and nothing may spill into
  // the byte above it.
  m.mutable_feedback()->mutable_led()->set_blue(0x1FF);
  Info info;
  ASSERT_TRUE(infoFromLogMessage(m, info));
  EXPECT_EQ(info.led_fields[0], 0x0000FFFFu);
}

}  // namespace
