/*
 * Checks how feedbackFromMessage turns a protobuf RootMessage into the typed slot arrays and
 * presence bits of a Feedback record. One broad test fills a message through fullReply, giving
 * each source a predictable value, and then reads those values back slot by slot. The table from
 * floatSources drives both the filling and the checking, so a float slot is described in one
 * place. The remaining tests build small messages for single rules: splitting a float position
 * into turns and radians, precedence between competing fields, missing parts, and what a reused
 * record keeps.
 */
#include "conversions/feedback_from_message.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/presence_bits.h"

namespace {

namespace protos = mechabrix::firmware::protos;
using kemo::messages::Feedback;
using kemo::conversions::feedbackFromMessage;
using kemo::messages::isPresent;

// ---------------------------------------------------------------------------
// Every wire source, each with its own value, must land in exactly its slot.
// ---------------------------------------------------------------------------

using SetFloat = std::function<void(protos::RootMessage&, float)>;

struct FloatSource {
  // Picks the destination array as well as the value base: 100 for Float, 200 for NumberedFloat,
  // so slot 3 of one kind cannot pass for slot 3 of the other.
  KemoFieldKind kind;  // Float or NumberedFloat
  std::uint32_t slot;
  SetFloat set;
};

// Builds a lambda that captures nothing. The path is pasted after "m." and the field name onto
// "set_", so both must be plain tokens without a top-level comma. The mutable_ calls in the path
// create the parent messages on demand, which lets the table entries run in any order.
#define ON(path, field) [](protos::RootMessage& m, float v) { m.path->set_##field(v); }

// Slots are written out as literals rather than taken from the position in the list, because wire
// field order and slot order differ: field_3 of the feedback message goes to slot 2, after field_4
// and field_5. A new float slot needs a row here, or the presence loop in
// EverySourceLandsInItsOwnSlot will find its bit unset.
std::vector<FloatSource> floatSources() {
  return {
      {KemoFieldKindFloat, 0, ON(mutable_feedback(), field_4)},
      {KemoFieldKindFloat, 1, ON(mutable_feedback(), field_5)},
      {KemoFieldKindFloat, 2, ON(mutable_feedback(), field_3)},
      {KemoFieldKindFloat, 3, ON(mutable_feedback()->mutable_actuator(), velocity)},
      {KemoFieldKindFloat, 4, ON(mutable_feedback()->mutable_actuator(), effort)},
      {KemoFieldKindFloat, 5, ON(mutable_command()->mutable_actuator(), velocity)},
      {KemoFieldKindFloat, 6, ON(mutable_command()->mutable_actuator(), effort)},
      {KemoFieldKindFloat, 7, ON(mutable_feedback()->mutable_actuator(), field_4)},
      {KemoFieldKindFloat, 8, ON(mutable_feedback()->mutable_actuator(), field_6)},
      {KemoFieldKindFloat, 9, ON(mutable_feedback()->mutable_actuator(), field_5)},
      {KemoFieldKindFloat, 10, ON(mutable_feedback()->mutable_actuator(), field_7)},
      {KemoFieldKindFloat, 11, ON(mutable_feedback()->mutable_actuator(), field_8)},
      {KemoFieldKindFloat, 12, ON(mutable_feedback()->mutable_actuator(), field_11)},
      {KemoFieldKindFloat, 13, ON(mutable_feedback()->mutable_actuator(), field_10)},
      {KemoFieldKindFloat, 14, ON(mutable_feedback()->mutable_actuator(), field_9)},
      {KemoFieldKindFloat, 15, ON(mutable_feedback()->mutable_mobile(), field_4)},
      {KemoFieldKindFloat, 16, ON(mutable_command()->mutable_actuator(), field_5)},
      {KemoFieldKindFloat, 17, ON(mutable_command()->mutable_actuator(), field_4)},
      {KemoFieldKindFloat, 18, ON(mutable_feedback()->mutable_actuator(), field_14)},
      {KemoFieldKindFloat, 19, ON(mutable_feedback()->mutable_motor_driver(), field_1)},
      {KemoFieldKindFloat, 20, ON(mutable_feedback()->mutable_motor_driver(), field_2)},
      {KemoFieldKindFloat, 21, ON(mutable_feedback()->mutable_motor_driver(), field_3)},
      {KemoFieldKindFloat, 22, ON(mutable_feedback()->mutable_motor_driver(), field_4)},
      {KemoFieldKindFloat, 23, ON(mutable_feedback()->mutable_motor_driver(), field_5)},
      {KemoFieldKindFloat, 24, ON(mutable_feedback()->mutable_motor_driver(), field_6)},
      {KemoFieldKindFloat, 25, ON(mutable_feedback()->mutable_motor_driver(), field_7)},
      {KemoFieldKindFloat, 26, ON(mutable_feedback()->mutable_motor_driver(), field_8)},
      {KemoFieldKindFloat, 27, ON(mutable_feedback()->mutable_motor_driver(), field_9)},
      {KemoFieldKindFloat, 28, ON(mutable_feedback()->mutable_motor_driver(), field_10)},
      {KemoFieldKindFloat, 29, ON(mutable_feedback()->mutable_motor_driver(), field_11)},
      {KemoFieldKindFloat, 30, ON(mutable_command()->mutable_motor_driver(), field_1)},
      {KemoFieldKindFloat, 31, ON(mutable_command()->mutable_motor_driver(), field_2)},
      {KemoFieldKindNumberedFloat, 0, ON(mutable_debug_message(), field_1)},
      {KemoFieldKindNumberedFloat, 1, ON(mutable_debug_message(), field_2)},
      {KemoFieldKindNumberedFloat, 2, ON(mutable_debug_message(), field_3)},
      {KemoFieldKindNumberedFloat, 3, ON(mutable_debug_message(), field_4)},
      {KemoFieldKindNumberedFloat, 4, ON(mutable_debug_message(), field_5)},
      {KemoFieldKindNumberedFloat, 5, ON(mutable_debug_message(), field_6)},
      {KemoFieldKindNumberedFloat, 6, ON(mutable_debug_message(), field_7)},
      {KemoFieldKindNumberedFloat, 7, ON(mutable_debug_message(), field_8)},
      {KemoFieldKindNumberedFloat, 8, ON(mutable_debug_message(), field_9)},
  };
}

#undef ON

// Consecutive components make a swapped axis visible. Callers space their bases by 10, so base 300
// covers 300 to 302 and never runs into the next vector at 310.
void setVector(protos::Vector3* v, float base) {
  v->set_x(base);
  v->set_y(base + 1);
  v->set_z(base + 2);
}

// The checks expect field_1 in w and fields 2 to 4 in x, y and z, so base 400 must come back as w
// 400, x 401, y 402, z 403.
void setQuaternion(protos::Quaternion* q, float base) {
  q->set_field_1(base);
  q->set_field_2(base + 1);
  q->set_field_3(base + 2);
  q->set_field_4(base + 3);
}

// Sets every source that the conversion itself reports, so that the caller can demand all presence
// bits but two. EmptyReplyClearsBitsButKeepsValues also relies on the values chosen here, for
// example 103 in Float slot 3.
protos::RootMessage fullReply() {
  protos::RootMessage m;
  for (const auto& source : floatSources()) {
    const float base = source.kind == KemoFieldKindFloat ? 100.0f : 200.0f;
    // Small whole numbers are exact in a float, which is why the test can compare them with
    // EXPECT_EQ instead of a tolerance.
    source.set(m, base + static_cast<float>(source.slot));
  }
  auto* actuator = m.mutable_feedback()->mutable_actuator();
  actuator->mutable_high_res_position()->set_revolutions(11);
  actuator->mutable_high_res_position()->set_radians(0.11f);
  // If this value were used, slot 0 would hold 15 turns and about 4.75 radians instead of 11 and
  // 0.11.
  actuator->set_position(99.0f);  // loses to the high-resolution form
  m.mutable_command()->mutable_actuator()->mutable_high_res_position()->set_revolutions(-12);
  m.mutable_command()->mutable_actuator()->mutable_high_res_position()->set_radians(0.12f);
  actuator->mutable_field_13()->set_revolutions(13);
  actuator->mutable_field_13()->set_radians(0.13f);

  setVector(m.mutable_feedback()->mutable_field_6(), 300);
  setVector(m.mutable_feedback()->mutable_field_7(), 310);
  setVector(m.mutable_feedback()->mutable_mobile()->mutable_field_2(), 320);
  setVector(m.mutable_feedback()->mutable_wrench()->mutable_field_1(), 330);
  setVector(m.mutable_feedback()->mutable_wrench()->mutable_field_2(), 340);
  setQuaternion(m.mutable_feedback()->mutable_field_11(), 400);
  setQuaternion(m.mutable_feedback()->mutable_mobile()->mutable_field_1(), 410);

  // Each counter carries 500 plus its UInt64 slot. 501 and 506 are left out because slots 1 and 6
  // are not filled by the conversion.
  m.mutable_echo()->set_request_counter(500);
  m.mutable_echo()->set_request_time_us(502);
  m.set_field_3(503);
  m.set_field_5(504);
  m.set_sender_id(505);

  auto* state = m.mutable_module_state();
  state->set_field_1(protos::ModuleStateField1Enum(3));
  state->set_field_3(protos::ModuleStateField3Enum(1));
  state->set_field_4(protos::ModuleStateField4Enum(2));
  state->set_field_5(protos::ModuleStateField4Enum(3));
  state->set_field_6(protos::ModuleStateField4Enum(4));
  state->set_field_7(protos::ModuleStateField7Enum(2));
  state->set_field_2(protos::ModuleStateField2Enum(4));
  // These two enums come from other submessages than the module state, yet land among its slots:
  // the value 5 is expected in Enum slot 6 and the value 6 in slot 7.
  m.mutable_feedback()->mutable_mobile()->set_field_3(protos::MobileDataField3Enum(5));
  m.mutable_feedback()->mutable_motor_driver()->set_field_12(protos::HallStates::HallState(6));

  auto* io = m.mutable_feedback()->mutable_io();
  protos::PinBank* banks[] = {io->mutable_bank_0(), io->mutable_bank_1(), io->mutable_bank_2(),
                              io->mutable_bank_3(), io->mutable_bank_4(), io->mutable_bank_5()};
  for (int b = 0; b < 6; ++b) {
    protos::PinValue* pins[] = {banks[b]->mutable_pin_1(), banks[b]->mutable_pin_2(), banks[b]->mutable_pin_3(),
                                banks[b]->mutable_pin_4(), banks[b]->mutable_pin_5(), banks[b]->mutable_pin_6(),
                                banks[b]->mutable_pin_7(), banks[b]->mutable_pin_8()};
    for (int p = 0; p < 8; ++p) {
      // Banks count from 0 and pins from 1, so bank_3 pin_2 is b = 3, p = 1 and cell 25. Being
      // odd, that cell gets the float 25.5; cell 24 before it gets the integer -1024. Alternating
      // the types makes a shift by one cell show up as a wrong type too.
      const int cell = b * 8 + p;
      if (cell % 2 == 0) {
        pins[p]->set_int_value(-1000 - cell);
      } else {
        pins[p]->set_float_value(0.5f + static_cast<float>(cell));
      }
    }
  }
  // Three different bytes reveal a swapped colour: red must end in the top byte and an alpha of FF
  // in the lowest, giving 0x123456FF.
  m.mutable_feedback()->mutable_led()->set_red(0x12);
  m.mutable_feedback()->mutable_led()->set_green(0x34);
  m.mutable_feedback()->mutable_led()->set_blue(0x56);
  return m;
}

TEST(FeedbackFromMessage, EverySourceLandsInItsOwnSlot) {
  Feedback f;
  ASSERT_TRUE(feedbackFromMessage(f, fullReply()));

  for (const auto& source : floatSources()) {
    const bool isDebug = source.kind == KemoFieldKindNumberedFloat;
    const float actual = isDebug ? f.numbered_float_fields[source.slot] : f.float_fields[source.slot];
    EXPECT_EQ(actual, (isDebug ? 200.0f : 100.0f) + static_cast<float>(source.slot))
        << (isDebug ? "debug value " : "Float ") << source.slot;
  }

  // Slot order is actuator feedback, actuator command, then field_13. The literals must stay the
  // same as in fullReply, since they are compared exactly.
  const KemoHighResAngle angles[] = {{11, 0.11f}, {-12, 0.12f}, {13, 0.13f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.high_res_angle_fields[i].revolutions, angles[i].revolutions) << "HighResAngle " << i;
    EXPECT_EQ(f.high_res_angle_fields[i].radians, angles[i].radians) << "HighResAngle " << i;
  }
  const float vectorBases[] = {300, 310, 320, 330, 340};
  for (int i = 0; i < 5; ++i) {
    const KemoVector3f& v = f.vector3f_fields[i];
    EXPECT_TRUE(v.x == vectorBases[i] && v.y == vectorBases[i] + 1 && v.z == vectorBases[i] + 2) << "Vector3f " << i;
  }
  const float quaternionBases[] = {400, 410};
  for (int i = 0; i < 2; ++i) {
    const KemoQuaternionf& q = f.quaternionf_fields[i];
    EXPECT_TRUE(q.w == quaternionBases[i] && q.x == quaternionBases[i] + 1 && q.y == quaternionBases[i] + 2 &&
                q.z == quaternionBases[i] + 3)
        << "Quaternionf " << i;
  }
  // Slots 1 and 6 are skipped here; the presence loop at the end checks that their bits stay
  // clear.
  const std::pair<std::uint32_t, std::uint64_t> counters[] = {{0, 500}, {2, 502}, {3, 503}, {4, 504}, {5, 505}};
  for (const auto& [slot, value] : counters) {
    EXPECT_EQ(f.uint64_fields[slot], value) << "UInt64 " << slot;
  }
  const std::int32_t states[] = {3, 1, 2, 3, 4, 2, 5, 6, 4};
  for (std::uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(f.enum_fields[i], states[i]) << "Enum " << i;
  }
  for (int cell = 0; cell < 48; ++cell) {
    const KemoIoPinValue& pin = f.io_fields[cell];
    if (cell % 2 == 0) {
      // The type says which member of the value is meaningful, so it is checked along with the
      // member that is read.
      EXPECT_EQ(pin.type, KemoIoPinTypeInt) << "cell " << cell;
      EXPECT_EQ(pin.value.int_value, -1000 - cell) << "cell " << cell;
    } else {
      EXPECT_EQ(pin.type, KemoIoPinTypeFloat) << "cell " << cell;
      EXPECT_EQ(pin.value.float_value, 0.5f + static_cast<float>(cell)) << "cell " << cell;
    }
  }
  EXPECT_EQ(f.led_fields[0], 0x123456FFu);

  // Every bit is set except the two the receive path stamps afterwards.
  for (std::uint32_t bit = 0; bit < 116; ++bit) {
    // UInt64 slot n has bit 42 + n. The slots add up to the loop bound: 32 floats, 3 angles, 5
    // vectors and 2 quaternions make 42, then 7 counters, 9 enums, 9 numbered floats, 48 pins and
    // 1 LED make 116. Adding a slot changes the bound and may move the 42.
    const bool stampedLater = bit == 42 + 1 || bit == 42 + 6;
    EXPECT_EQ(kemo::messages::testPresenceBit(f.message_bitfield, bit), !stampedLater) << "bit " << bit;
  }
}

// ---------------------------------------------------------------------------
// The float position fallback.
// ---------------------------------------------------------------------------

struct PositionCase {
  // Becomes the suffix of the generated test name, so GoogleTest needs it to be unique and made of
  // letters, digits or underscores.
  std::string name;
  float position;
  std::int64_t revolutions;
  float radians;  // compared with a tolerance unless not finite
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PositionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class FeedbackPositionFallback : public ::testing::TestWithParam<PositionCase> {};

TEST_P(FeedbackPositionFallback, SplitsIntoRevolutionsAndRadians) {
  const PositionCase& c = GetParam();
  protos::RootMessage m;
  // Feedback and command get the same position, so one expectation covers both fallback paths, in
  // slots 0 and 1.
  m.mutable_feedback()->mutable_actuator()->set_position(c.position);
  m.mutable_command()->mutable_actuator()->set_position(c.position);
  Feedback f;
  ASSERT_TRUE(feedbackFromMessage(f, m));
  for (std::uint32_t slot : {0u, 1u}) {
    ASSERT_TRUE(isPresent(f, KemoFieldKindHighResAngle, slot));
    const KemoHighResAngle& a = f.high_res_angle_fields[slot];
    EXPECT_EQ(a.revolutions, c.revolutions) << "slot " << slot;
    // NaN never equals itself and subtracting equal infinities gives NaN, so neither suits a
    // tolerance check. For 1e30f the tolerance is far below the spacing of floats, which in effect
    // demands the exact input back.
    if (std::isfinite(c.radians)) {
      EXPECT_NEAR(a.radians, c.radians, 1e-6) << "slot " << slot;
    } else if (std::isnan(c.radians)) {
      EXPECT_TRUE(std::isnan(a.radians)) << "slot " << slot;
    } else {
      EXPECT_EQ(a.radians, c.radians) << "slot " << slot;
    }
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackPositionFallback,
    ::testing::Values(PositionCase{"Positive", 7.0f, 1, 0.7168147f},
                      PositionCase{"Negative", -7.0f, -1, -0.7168147f},
                      PositionCase{"BelowOneTurn", 1.0f, 0, 1.0f},
                      PositionCase{"Zero", 0.0f, 0, 0.0f},
                      // Not representable as whole turns: kept as received.
                      PositionCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0,
                                   std::numeric_limits<float>::quiet_NaN()},
                      PositionCase{"PlusInfinity", kInf, 0, kInf},
                      PositionCase{"MinusInfinity", -kInf, 0, -kInf},
                      PositionCase{"BeyondInt64Turns", 1e30f, 0, 1e30f},
                      PositionCase{"NegativeBeyondInt64Turns", -1e30f, 0, -1e30f},
                      // Large but within range: whole turns, no remainder left
                      // at float precision.
                      PositionCase{"LargeWithinRange", 6.2831855e18f, 999999984306749440, 0.0f}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// The float is set last to show that the order of the setters does not decide; the presence of the
// high-resolution message does.
TEST(FeedbackFromMessage, HighResolutionPositionWinsOverFloat) {
  protos::RootMessage m;
  auto* actuator = m.mutable_feedback()->mutable_actuator();
  actuator->mutable_high_res_position()->set_revolutions(2);
  actuator->mutable_high_res_position()->set_radians(0.5f);
  actuator->set_position(99.0f);
  Feedback f;
  feedbackFromMessage(f, m);
  EXPECT_EQ(f.high_res_angle_fields[0].revolutions, 2);
  EXPECT_EQ(f.high_res_angle_fields[0].radians, 0.5f);
}

TEST(FeedbackFromMessage, HighResolutionPartsMissingReadAsZero) {
  protos::RootMessage m;
  m.mutable_feedback()->mutable_actuator()->mutable_high_res_position()->set_revolutions(4);
  m.mutable_command()->mutable_actuator()->mutable_high_res_position()->set_radians(0.25f);
  // Calling the mutable accessor is enough to make the submessage present, even with no field set.
  // Slot 2 is therefore reported, with zero turns.
  m.mutable_feedback()->mutable_actuator()->mutable_field_13();
  Feedback f;
  ASSERT_TRUE(feedbackFromMessage(f, m));
  EXPECT_EQ(f.high_res_angle_fields[0].revolutions, 4);
  EXPECT_EQ(f.high_res_angle_fields[0].radians, 0.0f);
  EXPECT_EQ(f.high_res_angle_fields[1].revolutions, 0);
  EXPECT_EQ(f.high_res_angle_fields[1].radians, 0.25f);
  EXPECT_TRUE(isPresent(f, KemoFieldKindHighResAngle, 2));
  EXPECT_EQ(f.high_res_angle_fields[2].revolutions, 0);
}

// ---------------------------------------------------------------------------
// LED, pins, presence and the result.
// ---------------------------------------------------------------------------

TEST(FeedbackFromMessage, LedKeepsLowEightBitsAndOpaqueAlpha) {
  protos::RootMessage m;
  // 511 is 0x1FF; keeping the low eight bits gives 0xFF, with nothing spilling into a neighbouring
  // colour.
  m.mutable_feedback()->mutable_led()->set_red(511);
  Feedback f;
  ASSERT_TRUE(feedbackFromMessage(f, m));
  EXPECT_EQ(f.led_fields[0], 0xFF0000FFu);

  // Clears the fields inside the LED message but leaves the message itself present, so the
  // conversion still reports a colour: black with full alpha.
  m.mutable_feedback()->mutable_led()->Clear();
  ASSERT_TRUE(feedbackFromMessage(f, m));
  EXPECT_EQ(f.led_fields[0], 0x000000FFu);
}

TEST(FeedbackFromMessage, PinWithBothValuesIsAnInteger) {
  protos::RootMessage m;
  auto* pin = m.mutable_feedback()->mutable_io()->mutable_bank_3()->mutable_pin_2();
  pin->set_int_value(42);
  // Setting the float does not erase the integer, so both are present on the wire and the
  // conversion has to choose.
  pin->set_float_value(1.5f);
  Feedback f;
  feedbackFromMessage(f, m);
  const std::uint32_t cell = 3 * 8 + 1;
  EXPECT_TRUE(isPresent(f, KemoFieldKindIoPin, cell));
  EXPECT_EQ(f.io_fields[cell].type, KemoIoPinTypeInt);
  EXPECT_EQ(f.io_fields[cell].value.int_value, 42);
}

TEST(FeedbackFromMessage, FloatPinLeavesTheOtherFourBytesAlone) {
  Feedback f;
  const std::uint32_t cell = 5 * 8 + 7;
  // Must be written before the conversion: it plants a known pattern over all eight bytes, of
  // which the float may replace only the first four.
  f.io_fields[cell].value.int_value = 0x1122334455667788;
  protos::RootMessage m;
  m.mutable_feedback()->mutable_io()->mutable_bank_5()->mutable_pin_8()->set_float_value(2.5f);
  feedbackFromMessage(f, m);
  EXPECT_EQ(f.io_fields[cell].type, KemoIoPinTypeFloat);
  EXPECT_EQ(f.io_fields[cell].value.float_value, 2.5f);
  unsigned char bytes[8];
  // Copying to a byte array inspects the storage without reading a member other than the one last
  // written.
  std::memcpy(bytes, &f.io_fields[cell].value, 8);
  const unsigned char untouched[4] = {0x44, 0x33, 0x22, 0x11};  // high half, little endian
  EXPECT_EQ(std::memcmp(bytes + 4, untouched, 4), 0);
}

// Unlike an empty LED message or an empty field_13, an empty pin message counts as no data. As
// nothing else is set, the overall result is false as well.
TEST(FeedbackFromMessage, PinValueWithoutEitherValueIsNotPresent) {
  protos::RootMessage m;
  m.mutable_feedback()->mutable_io()->mutable_bank_0()->mutable_pin_1();
  Feedback f;
  EXPECT_FALSE(feedbackFromMessage(f, m));
  EXPECT_FALSE(isPresent(f, KemoFieldKindIoPin, 0));
}

// Presence bits describe only the latest message, while the slot values survive from earlier ones.
// Readers of a reused record must therefore test the bit before they trust a value.
TEST(FeedbackFromMessage, EmptyReplyClearsBitsButKeepsValues) {
  Feedback f;
  ASSERT_TRUE(feedbackFromMessage(f, fullReply()));
  EXPECT_FALSE(feedbackFromMessage(f, protos::RootMessage()));
  EXPECT_FALSE(kemo::messages::anyPresent(f));
  EXPECT_EQ(f.float_fields[3], 103.0f);
  EXPECT_EQ(f.high_res_angle_fields[0].revolutions, 11);
  EXPECT_EQ(f.led_fields[0], 0x123456FFu);
}

TEST(FeedbackFromMessage, EchoTimeIsCopiedButReceiveStampsAreNot) {
  Feedback f;
  protos::RootMessage m;
  m.mutable_echo()->set_request_time_us(123456789);
  ASSERT_TRUE(feedbackFromMessage(f, m));
  EXPECT_TRUE(isPresent(f, KemoFieldKindUInt64, 2));
  EXPECT_EQ(f.uint64_fields[2], 123456789u);
  // Slots 1 and 6 are the ones stamped later by the receive path, so the conversion must not claim
  // them even when the echo is present.
  EXPECT_FALSE(isPresent(f, KemoFieldKindUInt64, 1));
  EXPECT_FALSE(isPresent(f, KemoFieldKindUInt64, 6));
}

TEST(FeedbackFromMessage, HallStateDefaultIsNotReported) {
  protos::RootMessage m;
  // Makes the motor driver message present while its hall state, field_12, stays unset. The enum
  // getter would still return a default, so slot 7 must depend on the presence of the field and
  // not on that of its parent.
  m.mutable_feedback()->mutable_motor_driver()->set_field_1(1.0f);
  Feedback f;
  feedbackFromMessage(f, m);
  EXPECT_FALSE(isPresent(f, KemoFieldKindEnum, 7));
}

}  // namespace
