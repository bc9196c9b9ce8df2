// Hostile wire messages into feedback and info records, and hostile command
// records onto the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "Core.pb.h"
#include "conversions/command_to_message.h"
#include "conversions/feedback_from_message.h"
#include "conversions/info_from_log_message.h"
#include "conversions/info_from_message.h"
#include "messages/presence_bits.h"
#include "robustness/fuzz_support.h"

namespace {

namespace protos = mechabrix::firmware::protos;
using kemo_test::Bytes;
using kemo_test::kSeeds;
using kemo_test::Rng;
using kemo_test::where;
using kemo::messages::Command;
using kemo::messages::Feedback;
using kemo::messages::Info;
using kemo::messages::isPresent;
using kemo::messages::markPresent;

// ---------------------------------------------------------------------------
// Seeds: replies with every field the conversions read, values hostile.
// ---------------------------------------------------------------------------

void fill(Rng& rng, protos::HighResPosition& position) {
  // The pair is not normalised: revolutions may sit at either int64 limit while radians is NaN,
  // infinite or far beyond one turn, so a conversion cannot count on the two parts fitting
  // together.
  position.set_revolutions(rng.hostileInt());
  position.set_radians(rng.hostileFloat());
}

void fill(Rng& rng, protos::Vector3& v) {
  v.set_x(rng.hostileFloat());
  v.set_y(rng.hostileFloat());
  v.set_z(rng.hostileFloat());
}

void fill(Rng& rng, protos::Quaternion& q) {
  q.set_field_1(rng.hostileFloat());
  q.set_field_2(rng.hostileFloat());
  q.set_field_3(rng.hostileFloat());
  q.set_field_4(rng.hostileFloat());
}

void fill(Rng& rng, protos::PinBank& bank) {
  // Calling mutable_pin_N creates the pin, so all eight exist in the bank before a single value is
  // drawn.
  protos::PinValue* pins[] = {bank.mutable_pin_1(), bank.mutable_pin_2(), bank.mutable_pin_3(), bank.mutable_pin_4(),
                              bank.mutable_pin_5(), bank.mutable_pin_6(), bank.mutable_pin_7(), bank.mutable_pin_8()};
  for (protos::PinValue* pin : pins) {
    // Each pin gets an integer or a float, never both from here, so a full bank usually holds a
    // mix of the two types that expectConsistentFeedback accepts.
    if (rng.percent(50)) {
      pin->set_int_value(rng.hostileInt());
    } else {
      pin->set_float_value(rng.hostileFloat());
    }
  }
}

// Every slot of a command record present, with hostile values: the command
// conversion then writes the settings, command, IO, LED and network parts
// that the info conversions read back.
Command hostileCommand(Rng& rng, bool validBitsOnly) {
  Command command;
  // Random words also turn on bits at or above message_bits, which belong to no field.
  for (auto& word : command.message_bitfield) word = static_cast<uint32_t>(rng.next());
  if (validBitsOnly) {
    // This loop only turns bits on. Every bit below message_bits ends up set, so every field
    // counts as present, while the bits above keep the random values they were given before.
    for (uint32_t bit = 0; bit < Command::kLayout.message_bits; ++bit) {
      kemo::messages::setPresenceBit(command.message_bitfield, bit);
    }
  }
  for (float& f : command.float_fields) f = rng.hostileFloat();
  for (auto& angle : command.high_res_angle_fields) {
    angle.revolutions = rng.hostileInt();
    angle.radians = rng.hostileFloat();
  }
  // A braced list evaluates its elements left to right, so x, y and z take their draws in a fixed
  // order and a seed replays the same. Arguments of an ordinary function call would not promise
  // that.
  for (auto& v : command.vector3f_fields) v = {rng.hostileFloat(), rng.hostileFloat(), rng.hostileFloat()};
  for (auto& u : command.uint64_fields) u = static_cast<uint64_t>(rng.hostileInt());
  // The cast keeps the low 32 bits, so the 64-bit edge values turn into other edges: the int64
  // maximum becomes -1 and the int64 minimum becomes 0.
  for (auto& e : command.enum_fields) e = static_cast<int32_t>(rng.hostileInt());
  for (auto& b : command.bool_fields) b = rng.byte();
  for (float& f : command.numbered_float_fields) f = rng.hostileFloat();
  for (auto& pin : command.io_fields) {
    // Four times in five the type is 1 or 2, so most pins get past a type check; the rest can be
    // any 32-bit value.
    pin.type = rng.percent(80) ? static_cast<int32_t>(1 + rng.below(2)) : static_cast<int32_t>(rng.hostileInt());
    // The value is written through int_value whatever type was drawn above.
    pin.value.int_value = rng.hostileInt();
  }
  for (auto& led : command.led_fields) led = static_cast<uint32_t>(rng.next());
  for (auto& text : command.string_fields) text = rng.text(24);
  for (int i = 0; i < 12; ++i) {
    // Keys outside banks 0-5 and pins 1-8 too: only the C accessors check them.
    const int32_t bank = rng.percent(70) ? static_cast<int32_t>(rng.below(6)) : static_cast<int32_t>(rng.hostileInt());
    // Negative draws wrap when cast to unsigned: -1 becomes 18446744073709551615, far above pin 8.
    const uint64_t pin = rng.percent(70) ? 1 + rng.below(8) : static_cast<uint64_t>(rng.hostileInt());
    // A repeated key replaces the earlier label, so the record ends up with at most twelve labels,
    // and fewer when draws collide.
    command.io_labels[{bank, pin}] = rng.text(12);
  }
  return command;
}

// Builds the reply in two stages: a hostile command with every field present goes through
// commandToMessage, then the parts a command does not supply, such as feedback, module state and
// hardware info, are set by hand.
protos::RootMessage hostileReply(Rng& rng) {
  protos::RootMessage message;
  const Command command = hostileCommand(rng, true);
  // This has to run before the edits below, because some of them clear or overwrite what the
  // conversion may have written under command and settings.
  kemo::conversions::commandToMessage(message, &command);

  protos::Feedback& feedback = *message.mutable_feedback();
  feedback.set_field_3(rng.hostileFloat());
  feedback.set_field_4(rng.hostileFloat());
  feedback.set_field_5(rng.hostileFloat());
  fill(rng, *feedback.mutable_field_6());
  fill(rng, *feedback.mutable_field_7());
  fill(rng, *feedback.mutable_field_11());
  fill(rng, *feedback.mutable_wrench()->mutable_field_1());
  fill(rng, *feedback.mutable_wrench()->mutable_field_2());
  feedback.mutable_led()->set_red(static_cast<uint32_t>(rng.next()));
  feedback.mutable_led()->set_green(static_cast<uint32_t>(rng.next()));
  feedback.mutable_led()->set_blue(static_cast<uint32_t>(rng.next()));
  fill(rng, *feedback.mutable_io()->mutable_bank_0());
  fill(rng, *feedback.mutable_io()->mutable_bank_3());
  fill(rng, *feedback.mutable_io()->mutable_bank_5());

  protos::ActuatorFeedback& actuator = *feedback.mutable_actuator();
  actuator.set_position(rng.hostileFloat());
  fill(rng, *actuator.mutable_high_res_position());
  fill(rng, *actuator.mutable_field_13());
  actuator.set_velocity(rng.hostileFloat());
  actuator.set_effort(rng.hostileFloat());
  actuator.set_field_4(rng.hostileFloat());
  actuator.set_field_9(rng.hostileFloat());
  actuator.set_field_14(rng.hostileFloat());
  // The older single-float position alone, on the command side.
  message.mutable_command()->mutable_actuator()->clear_high_res_position();
  // With the high resolution form cleared, only this float carries the commanded position, so it
  // has to be split into turns and radians. That is the case the slot 1 check in
  // expectConsistentFeedback needs; the feedback actuator above keeps both forms.
  message.mutable_command()->mutable_actuator()->set_position(rng.hostileFloat());

  protos::MobileData& mobile = *feedback.mutable_mobile();
  fill(rng, *mobile.mutable_field_1());
  fill(rng, *mobile.mutable_field_2());
  // The generated MAX constant is the highest declared enumerator, so the value is at the edge of
  // the range yet is still recognised after a trip over the wire.
  mobile.set_field_3(protos::MobileDataField3Enum_MAX);
  mobile.set_field_4(rng.hostileFloat());
  protos::MotorDriverFeedback& driver = *feedback.mutable_motor_driver();
  driver.set_field_1(rng.hostileFloat());
  driver.set_field_11(rng.hostileFloat());
  driver.set_field_12(protos::HallStates_HallState_HallState_MAX);

  message.mutable_debug_message()->set_field_1(rng.hostileFloat());
  message.mutable_debug_message()->set_field_9(rng.hostileFloat());
  message.mutable_echo()->set_request_counter(rng.next());
  message.mutable_echo()->set_request_time_us(rng.next());
  message.set_sender_id(rng.next());
  message.set_field_3(rng.next());
  message.set_field_5(rng.next());
  protos::ModuleState& state = *message.mutable_module_state();
  state.set_field_1(protos::ModuleStateField1Enum_MAX);
  state.set_field_2(protos::ModuleStateField2Enum_MAX);
  state.set_field_3(protos::ModuleStateField3Enum_MAX);
  // The one field here set to the lowest enumerator, so the low edge is converted too.
  state.set_field_4(protos::ModuleStateField4Enum_MIN);
  state.set_field_7(protos::ModuleStateField7Enum_MAX);

  message.mutable_hardware_info()->set_field_1(rng.text(20));
  message.mutable_hardware_info()->set_field_7(rng.text(20));
  message.mutable_firmware_info()->set_field_1(rng.text(20));
  message.mutable_firmware_info()->set_field_2(rng.text(20));
  message.mutable_ethernet_info()->set_field_22(static_cast<uint32_t>(rng.next()));
  message.mutable_settings()->mutable_field_8()->set_field_3(static_cast<int32_t>(rng.hostileInt()));
  message.mutable_settings()->mutable_field_8()->set_field_4(static_cast<int32_t>(rng.hostileInt()));
  return message;
}

// ---------------------------------------------------------------------------
// What every converted record must satisfy.
// ---------------------------------------------------------------------------

// Presence words carry no bit past the record's last field.
template <class Record>
void expectNoStrayBits(const Record& record) {
  // With 70 bits in three words, for example, this checks bits 70 to 95. When the fields fill
  // their last word exactly, the loop has nothing to check.
  for (uint32_t bit = Record::kLayout.message_bits; bit < 32 * Record::kLayout.presenceWords(); ++bit) {
    EXPECT_FALSE(kemo::messages::testPresenceBit(record.message_bitfield, bit)) << "stray presence bit " << bit;
  }
}

// Compares raw bytes, so a NaN equals an identical NaN, but 0.0 and -0.0 differ. Arrays are taken
// by reference and so compared whole. Padding bytes would count too, so pass only types without
// padding.
template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Two conversions of the same message agree slot by slot (present slots'
// values compared bit for bit, so NaNs count as equal to themselves).
void expectSameFeedback(const Feedback& a, const Feedback& b) {
  // Equal presence words are what allow the loops below to ask only record a whether a slot is
  // present. A mismatch ends this function at once, since slot comparisons would then mean little.
  ASSERT_TRUE(sameBits(a.message_bitfield, b.message_bitfield));
  for (uint32_t i = 0; i < std::size(a.float_fields); ++i) {
    if (isPresent(a, KemoFieldKindFloat, i)) {
      EXPECT_TRUE(sameBits(a.float_fields[i], b.float_fields[i])) << i;
    }
  }
  for (uint32_t i = 0; i < std::size(a.high_res_angle_fields); ++i) {
    if (!isPresent(a, KemoFieldKindHighResAngle, i)) continue;
    // The members are compared one at a time because a byte comparison of the whole struct would
    // take in any padding. Radians go through sameBits since they may be NaN.
    EXPECT_EQ(a.high_res_angle_fields[i].revolutions, b.high_res_angle_fields[i].revolutions) << i;
    EXPECT_TRUE(sameBits(a.high_res_angle_fields[i].radians, b.high_res_angle_fields[i].radians)) << i;
  }
  for (uint32_t i = 0; i < std::size(a.uint64_fields); ++i) {
    if (isPresent(a, KemoFieldKindUInt64, i)) {
      EXPECT_EQ(a.uint64_fields[i], b.uint64_fields[i]) << i;
    }
  }
  for (uint32_t i = 0; i < std::size(a.enum_fields); ++i) {
    if (isPresent(a, KemoFieldKindEnum, i)) {
      EXPECT_EQ(a.enum_fields[i], b.enum_fields[i]) << i;
    }
  }
  for (uint32_t i = 0; i < std::size(a.io_fields); ++i) {
    if (isPresent(a, KemoFieldKindIoPin, i)) {
      EXPECT_TRUE(sameBits(a.io_fields[i].value, b.io_fields[i].value)) << i;
      EXPECT_EQ(a.io_fields[i].type, b.io_fields[i].type) << i;
    }
  }
}

void expectConsistentFeedback(const protos::RootMessage& message) {
  Feedback first;
  const bool any = kemo::conversions::feedbackFromMessage(first, message);
  // The returned flag must say exactly whether some presence bit was set, so a message that yields
  // nothing has to return false.
  EXPECT_EQ(any, kemo::messages::anyPresent(first));
  expectNoStrayBits(first);
  for (uint32_t cell = 0; cell < std::size(first.io_fields); ++cell) {
    if (isPresent(first, KemoFieldKindIoPin, cell)) {
      EXPECT_TRUE(first.io_fields[cell].type == KemoIoPinTypeInt || first.io_fields[cell].type == KemoIoPinTypeFloat);
    }
  }
  for (uint32_t slot = 0; slot < std::size(first.high_res_angle_fields); ++slot) {
    // A split of a non-finite position keeps 0 whole turns.
    const KemoHighResAngle& angle = first.high_res_angle_fields[slot];
    // Slot 0 is checked against the feedback actuator and slot 1 against the command actuator. If
    // that source has a high resolution position, the turns can come straight from the message, so
    // 65536 turns with NaN radians is legitimate and skipped. Without one, a NaN or infinite
    // position must leave 0 turns.
    if (isPresent(first, KemoFieldKindHighResAngle, slot) && !std::isfinite(angle.radians) && slot < 2 &&
        !(slot == 0 ? message.feedback().actuator().has_high_res_position()
                    : message.command().actuator().has_high_res_position())) {
      EXPECT_EQ(angle.revolutions, 0);
    }
  }
  // The same message once more, through its wire form.
  protos::RootMessage again;
  // A message that does not parse back ends the check here, as there would be no second record to
  // compare.
  ASSERT_TRUE(again.ParseFromString(message.SerializeAsString()));
  Feedback second;
  // The return value can be ignored because expectSameFeedback compares the presence words
  // themselves.
  kemo::conversions::feedbackFromMessage(second, again);
  expectSameFeedback(first, second);
}

void expectConsistentInfo(const Info& info) {
  expectNoStrayBits(info);
  for (const auto& entry : info.io_labels) {
    // Labels are keyed by bank and pin. hostileCommand also writes keys outside these ranges, so
    // this fails if one of them travels through the message into an info record.
    EXPECT_GE(entry.first.first, 0);
    EXPECT_LE(entry.first.first, 5);
    EXPECT_GE(entry.first.second, 1u);
    EXPECT_LE(entry.first.second, 8u);
  }
}

void expectConsistentRecords(const protos::RootMessage& message) {
  expectConsistentFeedback(message);
  Info live;
  kemo::conversions::infoFromMessage(message, &live);
  expectConsistentInfo(live);
  Info logged;
  const bool took = kemo::conversions::infoFromLogMessage(message, logged);
  EXPECT_EQ(took, kemo::messages::anyPresent(logged));
  expectConsistentInfo(logged);
  // Log conversion must leave labels out even when the message's settings carry some, unlike the
  // live conversion above, where they are allowed.
  EXPECT_TRUE(logged.io_labels.empty());
}

// ---------------------------------------------------------------------------

TEST(ConversionFuzz, HostileValuesInEveryField) {
  for (const uint64_t seed : kSeeds) {
    // The generator lives outside the inner loop, so iteration 57 depends on all the draws of the
    // 57 before it and cannot be reproduced by seeding alone.
    Rng rng(seed);
    for (int i = 0; i < 200; ++i) {
      SCOPED_TRACE(where(seed, i));
      expectConsistentRecords(hostileReply(rng));
    }
  }
}

// Start from a fully populated reply and flip, insert and delete bytes;
// whatever still parses converts into consistent records.
TEST(ConversionFuzz, MutatedReplies) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    protos::RootMessage reply = hostileReply(rng);
    const std::string wire = reply.SerializeAsString();
    // Every iteration mutates this same valid copy, so damage does not pile up from one round to
    // the next.
    const Bytes valid(wire.begin(), wire.end());
    int parsed = 0;
    for (int i = 0; i < 2500; ++i) {
      SCOPED_TRACE(where(seed, i));
      // At most two edits instead of the default four, which leaves more of the messages parsable.
      const Bytes bytes = kemo_test::mutateSome(rng, valid, 2);
      const auto copy = kemo_test::exactCopy(bytes);
      protos::RootMessage message;
      // Failing to parse is a normal outcome for damaged bytes; only messages that parse go on to
      // be converted and counted.
      if (!message.ParseFromArray(copy.get(), static_cast<int>(bytes.size()))) continue;
      ++parsed;
      expectConsistentRecords(message);
    }
    // The mutations must leave enough parsable messages to mean something.
    EXPECT_GT(parsed, 150) << "seed " << seed;
  }
}

// Records from the C side with random presence bits (also in the unused
// bits of the last word) and hostile values: the message builds, serializes
// and parses back to the same bytes.
TEST(ConversionFuzz, HostileCommandsReachTheWire) {
  for (const uint64_t seed : kSeeds) {
    Rng rng(seed);
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(where(seed, i));
      // About one record in five has every field present; the others have a random half or so,
      // which exercises gaps between fields.
      const Command command = hostileCommand(rng, rng.percent(20));
      protos::RootMessage message;
      kemo::conversions::commandToMessage(message, &command);
      const std::string wire = message.SerializeAsString();
      EXPECT_EQ(wire.size(), message.ByteSizeLong());
      protos::RootMessage parsed;
      ASSERT_TRUE(parsed.ParseFromString(wire));
      EXPECT_EQ(parsed.SerializeAsString(), wire);
      // Set enumerations go out as given, declared or not.
      if (isPresent(command, KemoFieldKindEnum, 0)) {
        // Reading a submessage that was never set gives an empty default, so a lost value shows up
        // as a failed expectation below and not as a crash.
        const auto& actuator = parsed.settings().actuator();
        const int32_t sent = command.enum_fields[0];
        // The parser stores an enumeration value it has no enumerator for among the unknown fields
        // and leaves the field itself unset. A declared value must therefore come back equal, and
        // an undeclared one must at least have left something in the unknown fields.
        EXPECT_TRUE(actuator.has_control_strategy() ? actuator.control_strategy() == sent
                                                    : !actuator.unknown_fields().empty());
      }
    }
  }
}

}  // namespace
