/*
 * Checks how a command record becomes the protobuf message for a module, from two sides. One test
 * gives the slots distinct values and reads them back through the generated accessors, so a
 * swapped or dropped slot is reported by name. The parameterised cases mostly set one thing at a
 * time and compare the serialized bytes with hand-written ones, which also pins field numbers and
 * order. The last tests cover a null record, a message that already holds data, cleared presence
 * bits and an extreme angle. The setters store a value together with its presence bit, because the
 * conversion needs both.
 */
#include "conversions/command_to_message.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/wire_bytes.h"
#include "messages/presence_bits.h"

namespace {

namespace protos = mechabrix::firmware::protos;
using kemo::messages::Command;
using kemo::conversions::commandToMessage;
using kemo::messages::markPresent;
using kemo_test::Bytes;
using kemo_test::hexFromBytes;
using kemo_test::join;
using kemo_test::serialized;

// Starts from an empty message, so whatever a test finds in the result was put there by the
// conversion.
protos::RootMessage convert(const Command& command) {
  protos::RootMessage message;
  commandToMessage(message, &command);
  return message;
}

// The presence bit is what makes the value count: a stored value behind a clear bit is not sent,
// as AbsentValuesBehindClearBitsAreNotSent checks.
void setFloat(Command& c, std::uint32_t slot, float value) {
  c.float_fields[slot] = value;
  markPresent(c, KemoFieldKindFloat, slot);
}

void setString(Command& c, std::uint32_t slot, const std::string& text) {
  c.string_fields[slot] = text;
  markPresent(c, KemoFieldKindString, slot);
}

// Stores the one member that `type` selects and ignores the other argument. Any type but float
// takes the integer branch, so KemoIoPinTypeNone also leaves a number and a presence bit behind;
// the case PinWithoutTypeSendsNothing relies on that to show that the type alone can keep a pin
// off the wire.
void setPin(Command& c, std::uint32_t cell, std::int32_t type, std::int64_t intValue, float floatValue) {
  KemoIoPinValue& pin = c.io_fields[cell];
  pin.type = type;
  if (type == KemoIoPinTypeFloat) {
    pin.value.float_value = floatValue;
  } else {
    pin.value.int_value = intValue;
  }
  markPresent(c, KemoFieldKindIoPin, cell);
}

// ---------------------------------------------------------------------------
// Every slot of a fully populated command, each with its own value, must turn
// up in exactly its wire field.
// ---------------------------------------------------------------------------

using WireRead = std::function<std::optional<double>(const protos::RootMessage&)>;

// Builds a reader that answers nullopt for an absent field, so a field sent as 0 can be told from
// one not sent. Reading through an absent sub-message is fine in protobuf: the accessor gives a
// default instance whose has_ calls are false. `path` may be a chain such as command().actuator().
#define WIRE(path, field)                                                  \
  [](const protos::RootMessage& m) -> std::optional<double> {              \
    const auto& parent = m.path;                                           \
    if (!parent.has_##field()) return std::nullopt;                        \
    return static_cast<double>(parent.field());                            \
  }

// One row of the slot table: `what` names the slot in a failure, and `read` fetches the field in
// which `expected` must appear.
struct Expectation {
  std::string what;
  double expected;
  WireRead read;
};

// Gains in record order, with the wire field each must reach.
std::vector<std::pair<std::string, std::function<std::optional<double>(const mechabrix::firmware::protos::settings::Pid&)>>>
pidFieldsInGainOrder() {
  using Pid = mechabrix::firmware::protos::settings::Pid;
// Uses the field's name twice, as the label for failures and as the accessor to read, so the two
// cannot drift apart.
#define PID(field) \
  {#field, [](const Pid& p) -> std::optional<double> { return p.has_##field() ? std::optional<double>(p.field()) : std::nullopt; }}
  // The position in this list is the offset inside a gain block, so the order must not change:
  // min_target is entry 7, which makes it float slot 2 + 7 = 9 for position and 28 + 7 = 35 for
  // effort.
  return {PID(kp),         PID(ki),         PID(kd),         PID(feed_forward),   PID(dead_zone),
          PID(i_clamp),    PID(punch),      PID(min_target), PID(max_target),     PID(target_lowpass),
          PID(min_output), PID(max_output), PID(output_lowpass)};
#undef PID
}

// Leaves the bool fields out: with two possible values they could not show a swap, so
// EverySlotReachesItsOwnWireField tries them one at a time at its end.
Command fullyPopulatedCommand() {
  Command c;
  for (std::uint32_t i = 0; i < 59; ++i) {
    // The value names its slot: slot 17 holds 1017. Whole numbers of this size are exact in a
    // float, so they can be compared without a tolerance.
    setFloat(c, i, 1000.0f + static_cast<float>(i));
  }
  const KemoHighResAngle angles[] = {{3, 0.25f}, {-4, 0.5f}, {5, -0.75f}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    c.high_res_angle_fields[i] = angles[i];
    markPresent(c, KemoFieldKindHighResAngle, i);
  }
  c.vector3f_fields[0] = {1.0f, 2.0f, 3.0f};
  c.vector3f_fields[1] = {4.0f, 5.0f, 6.0f};
  markPresent(c, KemoFieldKindVector3f, 0);
  markPresent(c, KemoFieldKindVector3f, 1);
  c.uint64_fields[0] = 0x11223344u;
  c.uint64_fields[1] = 0x55667788u;
  markPresent(c, KemoFieldKindUInt64, 0);
  markPresent(c, KemoFieldKindUInt64, 1);
  // The 0 in the third place is deliberate: with its presence bit set it must still be sent, and
  // the reader would report a missing field as absent rather than as 0.
  const std::int32_t enums[] = {5, 2, 0, 3};
  for (std::uint32_t i = 0; i < 4; ++i) {
    c.enum_fields[i] = enums[i];
    markPresent(c, KemoFieldKindEnum, i);
  }
  for (std::uint32_t i = 0; i < 9; ++i) {
    // One shared value is enough here, since these fields have no wire field to be told apart in;
    // the case DebugValuesAreNeverSent covers that.
    c.numbered_float_fields[i] = 7.0f;
    markPresent(c, KemoFieldKindNumberedFloat, i);
  }
  for (std::uint32_t cell = 0; cell < 48; ++cell) {
    // Even cells are integers and odd cells floats, in separate ranges: cell 10 holds the integer
    // 5010, cell 11 the float 11.5. A pin that lands in the wrong cell or under the wrong type
    // therefore shows.
    setPin(c, cell, cell % 2 == 0 ? KemoIoPinTypeInt : KemoIoPinTypeFloat, 5000 + cell, 0.5f + static_cast<float>(cell));
  }
  c.led_fields[0] = 0x10203040u;
  markPresent(c, KemoFieldKindLed, 0);
  for (std::uint32_t i = 0; i < 11; ++i) {
    setString(c, i, "s" + std::to_string(i));
  }
  for (std::uint32_t i = 0; i < 5; ++i) {
    // A flag has no stored value; its presence bit is the whole of it.
    markPresent(c, KemoFieldKindFlag, i);
  }
  for (std::int32_t bank = 0; bank < 6; ++bank) {
    for (std::uint64_t pin = 1; pin <= 8; ++pin) {
      // Labels are keyed by bank from 0 and pin from 1, unlike the flat cell index of the pins.
      // They have no presence bit: an entry in the map is enough to send one.
      c.io_labels[{bank, pin}] = "L" + std::to_string(bank) + std::to_string(pin);
    }
  }
  return c;
}

TEST(CommandToMessage, EverySlotReachesItsOwnWireField) {
  const protos::RootMessage m = convert(fullyPopulatedCommand());

  // Float slot n is expected as 1000 + n. Slots 42, 43 and 58 have two rows each, because the
  // value travels with a request field set to 1. Angle 0 is checked both as the pair 3 and 0.25
  // and as one float, 3 turns of 2 pi plus 0.25, about 19.0996. The led value 0x10203040 gives
  // red, green and blue from its upper three bytes.
  std::vector<Expectation> rows = {
      {"Float 0 velocity", 1000, WIRE(command().actuator(), velocity)},
      {"Float 1 effort", 1001, WIRE(command().actuator(), effort)},
      {"Float 41", 1041, WIRE(settings().actuator(), field_6)},
      {"Float 42 calibration", 1042, WIRE(remote_services().calibrate(), field_5)},
      {"Float 42 request", 1, WIRE(remote_services().calibrate(), field_4)},
      {"Float 43 calibration", 1043, WIRE(remote_services().calibrate(), field_9)},
      {"Float 43 request", 1, WIRE(remote_services().calibrate(), field_8)},
      {"Float 58 calibration", 1058, WIRE(remote_services().calibrate(), field_12)},
      {"Float 58 request", 1, WIRE(remote_services().calibrate(), field_11)},
      {"Float 44", 1044, WIRE(settings().actuator(), velocity_limit_min)},
      {"Float 45", 1045, WIRE(settings().actuator(), velocity_limit_max)},
      {"Float 46", 1046, WIRE(settings().actuator(), effort_limit_min)},
      {"Float 47", 1047, WIRE(settings().actuator(), effort_limit_max)},
      {"Float 48", 1048, WIRE(command().motor_driver(), field_1)},
      {"Float 49", 1049, WIRE(command().motor_driver(), field_2)},
      {"Float 50", 1050, WIRE(settings().user_settings(), float_1)},
      {"Float 51", 1051, WIRE(settings().user_settings(), float_2)},
      {"Float 52", 1052, WIRE(settings().user_settings(), float_3)},
      {"Float 53", 1053, WIRE(settings().user_settings(), float_4)},
      {"Float 54", 1054, WIRE(settings().user_settings(), float_5)},
      {"Float 55", 1055, WIRE(settings().user_settings(), float_6)},
      {"Float 56", 1056, WIRE(settings().user_settings(), float_7)},
      {"Float 57", 1057, WIRE(settings().user_settings(), float_8)},
      {"HighResAngle 0 revolutions", 3, WIRE(command().actuator().high_res_position(), revolutions)},
      {"HighResAngle 0 radians", 0.25, WIRE(command().actuator().high_res_position(), radians)},
      {"HighResAngle 0 as one float", static_cast<float>(3 * 2 * 3.1415927410125732 + 0.25),
       WIRE(command().actuator(), position)},
      {"HighResAngle 1 revolutions", -4, WIRE(settings().actuator().position_limit_min(), revolutions)},
      {"HighResAngle 1 radians", 0.5, WIRE(settings().actuator().position_limit_min(), radians)},
      {"HighResAngle 2 revolutions", 5, WIRE(settings().actuator().position_limit_max(), revolutions)},
      {"HighResAngle 2 radians", -0.75, WIRE(settings().actuator().position_limit_max(), radians)},
      {"Vector3f 0 x", 1, WIRE(command().wrench().field_1(), x)},
      {"Vector3f 0 y", 2, WIRE(command().wrench().field_1(), y)},
      {"Vector3f 0 z", 3, WIRE(command().wrench().field_1(), z)},
      {"Vector3f 1 x", 4, WIRE(command().wrench().field_2(), x)},
      {"Vector3f 1 y", 5, WIRE(command().wrench().field_2(), y)},
      {"Vector3f 1 z", 6, WIRE(command().wrench().field_2(), z)},
      {"UInt64 0", 0x11223344u, WIRE(ethernet_info(), field_20)},
      {"UInt64 1", 0x55667788u, WIRE(ethernet_info(), field_21)},
      {"Enum 0", 5, WIRE(settings().actuator(), control_strategy)},
      {"Enum 1", 2, WIRE(settings().actuator(), mstop_strategy)},
      {"Enum 2", 0, WIRE(settings().actuator(), position_limit_strategy_min)},
      {"Enum 3", 3, WIRE(settings().actuator(), position_limit_strategy_max)},
      {"Led red", 0x10, WIRE(command().led(), red)},
      {"Led green", 0x20, WIRE(command().led(), green)},
      {"Led blue", 0x30, WIRE(command().led(), blue)},
      {"Flag 0", 1, WIRE(settings(), field_1001)},
      {"Flag 1", 1,
       [](const protos::RootMessage& msg) -> std::optional<double> {
         // Field 80 sits directly in the root message, so there is no parent path to give to WIRE.
         return msg.has_field_80() ? std::optional<double>(msg.field_80()) : std::nullopt;
       }},
      {"Flag 2", 1, WIRE(bootloader(), field_10)},
      {"Flag 3", 1, WIRE(bootloader(), field_11)},
      {"Flag 4", 1, WIRE(error_message(), field_3)},
  };
  const auto pid = pidFieldsInGainOrder();
  // First float slot of each gain block. The blocks follow one another with 13 gains each: 2 to
  // 14, 15 to 27 and 28 to 40.
  const std::pair<const char*, std::uint32_t> blocks[] = {{"position", 2}, {"velocity", 15}, {"effort", 28}};
  for (std::size_t b = 0; b < 3; ++b) {
    for (std::size_t g = 0; g < pid.size(); ++g) {
      // Copied here and captured by value, because the row's reader runs after this iteration's
      // variables are gone.
      const auto read = pid[g].second;
      // For example, velocity ki has b = 1 and g = 1 and is expected as 1000 + 15 + 1 = 1016.
      rows.push_back({std::string(blocks[b].first) + " " + pid[g].first, 1000.0 + blocks[b].second + g,
                      [read, b](const protos::RootMessage& msg) {
                        const auto& a = msg.settings().actuator();
                        return read(b == 0 ? a.position_gains() : b == 1 ? a.velocity_gains() : a.effort_gains());
                      }});
    }
  }

  for (const auto& row : rows) {
    const auto value = row.read(m);
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(value.has_value()) << row.what;
    // Exact comparison works because the expected numbers are float values themselves, and
    // widening a float to double loses nothing.
    EXPECT_EQ(*value, row.expected) << row.what;
  }

  // Strings.
  EXPECT_EQ(m.settings().name().name(), "s0");
  EXPECT_EQ(m.settings().name().family(), "s1");
  EXPECT_EQ(m.error_message().field_2(), "s2");
  const auto& user = m.settings().user_settings();
  const std::string bytes[] = {user.bytes_1(), user.bytes_2(), user.bytes_3(), user.bytes_4(),
                               user.bytes_5(), user.bytes_6(), user.bytes_7(), user.bytes_8()};
  // String slots 0 to 2 are the name, the family and the error text, so user bytes 1 to 8 come
  // from slots 3 to 10: bytes[0] must be "s3".
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(bytes[i], "s" + std::to_string(i + 3)) << "user bytes " << i + 1;
  }

  // IO pins and labels: bank b is field b + 1, pin n field n, label n field 8 + n.
  const auto& io = m.command().io();
  // The schema has a separate accessor for each bank and pin; these arrays of pointers make them
  // reachable by index.
  const protos::PinBank* banks[] = {&io.bank_0(), &io.bank_1(), &io.bank_2(), &io.bank_3(), &io.bank_4(), &io.bank_5()};
  const auto& labelsOnWire = m.settings().io_config();
  const mechabrix::firmware::protos::settings::PinBankConfig* labelBanks[] = {
      &labelsOnWire.bank_0(), &labelsOnWire.bank_1(), &labelsOnWire.bank_2(),
      &labelsOnWire.bank_3(), &labelsOnWire.bank_4(), &labelsOnWire.bank_5()};
  for (int b = 0; b < 6; ++b) {
    const protos::PinBank& bank = *banks[b];
    const protos::PinValue* pins[] = {&bank.pin_1(), &bank.pin_2(), &bank.pin_3(), &bank.pin_4(),
                                      &bank.pin_5(), &bank.pin_6(), &bank.pin_7(), &bank.pin_8()};
    const auto& lb = *labelBanks[b];
    const std::string labels[] = {lb.label_1(), lb.label_2(), lb.label_3(), lb.label_4(),
                                  lb.label_5(), lb.label_6(), lb.label_7(), lb.label_8()};
    for (int p = 0; p < 8; ++p) {
      // The flat cell index is eight per bank: bank 1, p = 2 is cell 10, which is pin 3 of that
      // bank.
      const int cell = b * 8 + p;
      const protos::PinValue& pin = *pins[p];
      if (cell % 2 == 0) {
        // Both halves matter: the matching kind must be set and the other absent, so a pin sent as
        // integer and float at once fails.
        EXPECT_TRUE(pin.has_int_value() && !pin.has_float_value()) << "cell " << cell;
        EXPECT_EQ(pin.int_value(), 5000 + cell);
      } else {
        EXPECT_TRUE(pin.has_float_value() && !pin.has_int_value()) << "cell " << cell;
        EXPECT_EQ(pin.float_value(), 0.5f + static_cast<float>(cell));
      }
      // `p` counts from 0 but labels from 1, so bank 2 with p = 3 must read "L24".
      EXPECT_EQ(labels[p], "L" + std::to_string(b) + std::to_string(p + 1));
    }
  }

  // The booleans of the gain blocks and the IMU switch: one at a time, so a
  // swap between them shows.
  for (std::uint32_t slot = 0; slot < 4; ++slot) {
    Command c;
    c.bool_fields[slot] = 2;  // any non-zero byte means true
    markPresent(c, KemoFieldKindBool, slot);
    const protos::RootMessage one = convert(c);
    const auto& a = one.settings().actuator();
    // An entry is true only when its field is both present and true, so a field sent as false
    // counts the same as one not sent.
    const bool seen[] = {a.position_gains().has_d_on_error() && a.position_gains().d_on_error(),
                         a.velocity_gains().has_d_on_error() && a.velocity_gains().d_on_error(),
                         a.effort_gains().has_d_on_error() && a.effort_gains().d_on_error(),
                         one.settings().imu().has_field_12() && one.settings().imu().field_12()};
    for (std::uint32_t other = 0; other < 4; ++other) {
      // Exactly one entry may be true: slot 2 must give false, false, true, false.
      EXPECT_EQ(seen[other], other == slot) << "Bool " << slot << " seen at " << other;
    }
  }
}

#undef WIRE

// ---------------------------------------------------------------------------
// Serialized bytes, written out by hand from the schema field numbers.
// ---------------------------------------------------------------------------

// What every command carries: settings with an actuator holding three empty
// gain blocks and field 1001, the bootloader switches, field 80 and the error
// message switch.
const Bytes kSettingsBase = {0xA2, 0x01, 0x0B, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0xC8, 0x3E, 0x00};
// Tag 0x92 0x03 is field 50 with 4 bytes of content: fields 10 and 11, both written as 0 rather
// than left out.
const Bytes kBootloaderOff = {0x92, 0x03, 0x04, 0x50, 0x00, 0x58, 0x00};
// Tag 0x80 0x05 is field 80 as a varint, here 0.
const Bytes kField80Off = {0x80, 0x05, 0x00};
// Tag 0xA2 0x06 is field 100 with 2 bytes of content: field 3 as 0. An error text (field 2) would
// go in front of it.
const Bytes kErrorOff = {0xA2, 0x06, 0x02, 0x18, 0x00};

// The order is that of the field numbers, 20, 50, 80 and 100, and the cases depend on it. A
// command (10) goes in front, calibration (31) between settings and bootloader, and the network
// values (1015) behind everything.
Bytes always() { return join({kSettingsBase, kBootloaderOff, kField80Off, kErrorOff}); }
// A command sub-message (field 10) followed by the always-written parts.
Bytes withCommand(const Bytes& command) { return join({command, always()}); }
// A different settings field (20) in place of the base one.
Bytes withSettings(const Bytes& settings) { return join({settings, kBootloaderOff, kField80Off, kErrorOff}); }

// One case: `fill` changes a fresh command, and `expected` is the complete serialized message,
// including the parts that are sent even when nothing is set.
struct BytesCase {
  std::string name;
  std::function<void(Command&)> fill;
  Bytes expected;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of a dump of
// the object's bytes.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class CommandBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CommandBytes, MatchesHandEncoding) {
  Command command;
  GetParam().fill(command);
  const std::string actual = serialized(convert(command));
  // Compared as hex text, so that a failure shows both byte sequences in readable form.
  EXPECT_EQ(hexFromBytes(actual), hexFromBytes(GetParam().expected));
}

// On the wire a float is four bytes, lowest first: 0.5 is 00 00 00 3F, and 1.0 below is 00 00 80
// 3F.
const float kHalf = 0.5f;
const float kOne = 1.0f;

// The bytes are nested tag, length and content, where a tag is the field number times 8 plus the
// wire type: 0x52 is field 10 with a length. A change to an inner field therefore changes each
// length around it. Setting velocity alone also sends position and effort as NaN (00 00 C0 7F), as
// well as a NaN angle in the 0x62 sub-message. The trailing function turns each name into part of
// a test name, so names must be unique and use letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandBytes,
    ::testing::Values(
        BytesCase{"NothingPresent", [](Command&) {}, always()},
        BytesCase{"VelocityOnlySendsNaNPositionAndEffort", [](Command& c) { setFloat(c, 0, 1.5f); },
                  withCommand({0x52, 0x18, 0x4A, 0x16, 0x0D, 0x00, 0x00, 0xC0, 0x7F, 0x15, 0x00, 0x00, 0xC0, 0x3F,
                               0x1D, 0x00, 0x00, 0xC0, 0x7F, 0x62, 0x05, 0x15, 0x00, 0x00, 0xC0, 0x7F})},
        BytesCase{"PositionWithRevolutions",
                  [](Command& c) {
                    // Sent twice: as the single float at 0x0D, and as the pair in the 0x62
                    // sub-message, which keeps the revolution count separate.
                    c.high_res_angle_fields[0] = {2, 0.5f};
                    markPresent(c, KemoFieldKindHighResAngle, 0);
                  },
                  // position 13.066371 = 0x41510FDB; revolutions 2 zigzag-encoded as 4.
                  withCommand({0x52, 0x1A, 0x4A, 0x18, 0x0D, 0xDB, 0x0F, 0x51, 0x41, 0x15, 0x00, 0x00, 0xC0, 0x7F,
                               0x1D, 0x00, 0x00, 0xC0, 0x7F, 0x62, 0x07, 0x08, 0x04, 0x15, 0x00, 0x00, 0x00, 0x3F})},
        BytesCase{"PositionWithoutRevolutions",
                  [](Command& c) {
                    // With zero revolutions the count is left out of the pair: the 0x62
                    // sub-message has 5 bytes, radians alone, against 7 in the case above.
                    c.high_res_angle_fields[0] = {0, 1.0f};
                    markPresent(c, KemoFieldKindHighResAngle, 0);
                  },
                  withCommand({0x52, 0x18, 0x4A, 0x16, 0x0D, 0x00, 0x00, 0x80, 0x3F, 0x15, 0x00, 0x00, 0xC0, 0x7F,
                               0x1D, 0x00, 0x00, 0xC0, 0x7F, 0x62, 0x05, 0x15, 0x00, 0x00, 0x80, 0x3F})},
        BytesCase{"MotorDriverSecondValueOnly", [](Command& c) { setFloat(c, 49, kOne); },
                  withCommand({0x52, 0x0C, 0x5A, 0x0A, 0x0D, 0x00, 0x00, 0xC0, 0x7F, 0x15, 0x00, 0x00, 0x80, 0x3F})},
        BytesCase{"LedOpaqueRed",
                  [](Command& c) {
                    // The lowest byte is alpha, and 1 is enough for the color to be sent. Red 255
                    // needs two varint bytes (FF 01); green and blue are written as explicit
                    // zeros.
                    c.led_fields[0] = 0xFF000001u;
                    markPresent(c, KemoFieldKindLed, 0);
                  },
                  withCommand({0x52, 0x09, 0x0A, 0x07, 0x10, 0xFF, 0x01, 0x18, 0x00, 0x20, 0x00})},
        BytesCase{"LedAlphaZeroSendsEmptyColor",
                  [](Command& c) {
                    // Differs from the case above in the alpha byte alone. With alpha 0 the led
                    // sub-message is still there but empty, even though red is 0xFF.
                    c.led_fields[0] = 0xFF000000u;
                    markPresent(c, KemoFieldKindLed, 0);
                  },
                  withCommand({0x52, 0x02, 0x0A, 0x00})},
        BytesCase{"SecondWrenchVector",
                  [](Command& c) {
                    // The zeros of y and z are written out, giving three floats of 5 bytes each,
                    // 15 (0x0F) in all. The absent first vector leaves no trace.
                    c.vector3f_fields[1] = {1.0f, 0.0f, 0.0f};
                    markPresent(c, KemoFieldKindVector3f, 1);
                  },
                  withCommand({0x52, 0x14, 0xA2, 0x06, 0x11, 0x12, 0x0F, 0x15, 0x00, 0x00, 0x80, 0x3F, 0x1D, 0x00,
                               0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00})},
        BytesCase{"IntegerPinBank1Pin3", [](Command& c) { setPin(c, 8 + 2, KemoIoPinTypeInt, -1, 0); },
                  withCommand({0x52, 0x08, 0x52, 0x06, 0x12, 0x04, 0x1A, 0x02, 0x10, 0x01})},
        BytesCase{"FloatPinBank0Pin1", [](Command& c) { setPin(c, 0, KemoIoPinTypeFloat, 0, kOne); },
                  withCommand({0x52, 0x0B, 0x52, 0x09, 0x0A, 0x07, 0x0A, 0x05, 0x1D, 0x00, 0x00, 0x80, 0x3F})},
        BytesCase{"PinWithoutTypeSendsNothing", [](Command& c) { setPin(c, 5, KemoIoPinTypeNone, 9, 0); }, always()},
        BytesCase{"DebugValuesAreNeverSent",
                  [](Command& c) {
                    c.numbered_float_fields[0] = 1.0f;
                    markPresent(c, KemoFieldKindNumberedFloat, 0);
                  },
                  always()},
        BytesCase{"PositionKp", [](Command& c) { setFloat(c, 2, kOne); },
                  withSettings({0xA2, 0x01, 0x10, 0x1A, 0x0B, 0x1A, 0x05, 0x0D, 0x00, 0x00, 0x80, 0x3F, 0x22, 0x00,
                                0x2A, 0x00, 0xC8, 0x3E, 0x00})},
        BytesCase{"PositionMinTargetIsPidField15", [](Command& c) { setFloat(c, 2 + 7, kOne); },
                  withSettings({0xA2, 0x01, 0x10, 0x1A, 0x0B, 0x1A, 0x05, 0x7D, 0x00, 0x00, 0x80, 0x3F, 0x22, 0x00,
                                0x2A, 0x00, 0xC8, 0x3E, 0x00})},
        BytesCase{"EffortMinOutputIsPidField16", [](Command& c) { setFloat(c, 28 + 10, kOne); },
                  withSettings({0xA2, 0x01, 0x11, 0x1A, 0x0C, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x06, 0x85, 0x01, 0x00,
                                0x00, 0x80, 0x3F, 0xC8, 0x3E, 0x00})},
        BytesCase{"VelocityDOnError",
                  [](Command& c) {
                    // Appears as 70 01, field 14, inside the velocity block (0x22), whose length
                    // grows from 0 to 2; the other two blocks stay empty.
                    c.bool_fields[1] = 1;
                    markPresent(c, KemoFieldKindBool, 1);
                  },
                  withSettings({0xA2, 0x01, 0x0D, 0x1A, 0x08, 0x1A, 0x00, 0x22, 0x02, 0x70, 0x01, 0x2A, 0x00, 0xC8,
                                0x3E, 0x00})},
        BytesCase{"ImuSwitch",
                  [](Command& c) {
                    // The IMU settings are field 2 and so come before the actuator's field 3, not
                    // after the base bytes.
                    c.bool_fields[3] = 1;
                    markPresent(c, KemoFieldKindBool, 3);
                  },
                  withSettings({0xA2, 0x01, 0x0F, 0x12, 0x02, 0x60, 0x01, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A,
                                0x00, 0xC8, 0x3E, 0x00})},
        BytesCase{"ControlStrategy",
                  [](Command& c) {
                    // Field 1 of the actuator (08 03), hence ahead of the three gain blocks.
                    c.enum_fields[0] = 3;
                    markPresent(c, KemoFieldKindEnum, 0);
                  },
                  withSettings({0xA2, 0x01, 0x0D, 0x1A, 0x08, 0x08, 0x03, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0xC8,
                                0x3E, 0x00})},
        // A number the schema does not declare still reaches the module
        // unchanged (after the known fields).
        BytesCase{"UndeclaredControlStrategyStillSent",
                  [](Command& c) {
                    // The tag is the same 0x08 as for a declared number, with 99 as 0x63, but it
                    // stands behind the gain blocks instead of ahead of them.
                    c.enum_fields[0] = 99;
                    markPresent(c, KemoFieldKindEnum, 0);
                  },
                  withSettings({0xA2, 0x01, 0x0D, 0x1A, 0x08, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x08, 0x63, 0xC8,
                                0x3E, 0x00})},
        BytesCase{"NegativePositionLimitStrategyStillSent",
                  [](Command& c) {
                    // A negative enum number is sign-extended to 64 bits, which takes ten varint
                    // bytes: nine FF and one 01. With its tag that is 11 bytes, so the actuator
                    // grows from 6 to 17 (0x11).
                    c.enum_fields[3] = -1;
                    markPresent(c, KemoFieldKindEnum, 3);
                  },
                  withSettings({0xA2, 0x01, 0x16, 0x1A, 0x11, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x78, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xC8, 0x3E, 0x00})},
        BytesCase{"PositionLimitMin",
                  [](Command& c) {
                    // Revolutions are zigzag-encoded, so -1 becomes the single byte 01 instead of
                    // a ten-byte varint.
                    c.high_res_angle_fields[1] = {-1, 0.25f};
                    markPresent(c, KemoFieldKindHighResAngle, 1);
                  },
                  withSettings({0xA2, 0x01, 0x14, 0x1A, 0x0F, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x3A, 0x07, 0x08,
                                0x01, 0x15, 0x00, 0x00, 0x80, 0x3E, 0xC8, 0x3E, 0x00})},
        BytesCase{"VelocityLimitMax", [](Command& c) { setFloat(c, 45, kOne); },
                  withSettings({0xA2, 0x01, 0x10, 0x1A, 0x0B, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x5D, 0x00, 0x00,
                                0x80, 0x3F, 0xC8, 0x3E, 0x00})},
        BytesCase{"ActuatorSettingsValue", [](Command& c) { setFloat(c, 41, kOne); },
                  withSettings({0xA2, 0x01, 0x10, 0x1A, 0x0B, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x35, 0x00, 0x00,
                                0x80, 0x3F, 0xC8, 0x3E, 0x00})},
        BytesCase{"UserFloat8", [](Command& c) { setFloat(c, 57, kOne); },
                  withSettings({0xA2, 0x01, 0x12, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x3A, 0x05, 0x45,
                                0x00, 0x00, 0x80, 0x3F, 0xC8, 0x3E, 0x00})},
        BytesCase{"UserBytes8KeepsEveryByte", [](Command& c) { setString(c, 10, std::string("\0\xFF", 2)); },
                  withSettings({0xA2, 0x01, 0x12, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x3A, 0x05, 0x92,
                                0x01, 0x02, 0x00, 0xFF, 0xC8, 0x3E, 0x00})},
        BytesCase{"Name", [](Command& c) { setString(c, 0, "ab"); },
                  withSettings({0xA2, 0x01, 0x11, 0x0A, 0x04, 0x0A, 0x02, 0x61, 0x62, 0x1A, 0x06, 0x1A, 0x00, 0x22,
                                0x00, 0x2A, 0x00, 0xC8, 0x3E, 0x00})},
        BytesCase{"Family", [](Command& c) { setString(c, 1, "ab"); },
                  withSettings({0xA2, 0x01, 0x11, 0x0A, 0x04, 0x12, 0x02, 0x61, 0x62, 0x1A, 0x06, 0x1A, 0x00, 0x22,
                                0x00, 0x2A, 0x00, 0xC8, 0x3E, 0x00})},
        BytesCase{"ErrorText", [](Command& c) { setString(c, 2, "e"); },
                  join({kSettingsBase, kBootloaderOff, kField80Off, {0xA2, 0x06, 0x05, 0x12, 0x01, 0x65, 0x18, 0x00}})},
        BytesCase{"LabelBank2Pin3", [](Command& c) { c.io_labels[{2, 3}] = "x"; },
                  withSettings({0xA2, 0x01, 0x12, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x22, 0x05, 0x1A,
                                0x03, 0x5A, 0x01, 0x78, 0xC8, 0x3E, 0x00})},
        BytesCase{"LabelBank0Pin8", [](Command& c) { c.io_labels[{0, 8}] = "y"; },
                  withSettings({0xA2, 0x01, 0x13, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0x22, 0x06, 0x0A,
                                0x04, 0x82, 0x01, 0x01, 0x79, 0xC8, 0x3E, 0x00})},
        BytesCase{"CalibrationFloat42", [](Command& c) { setFloat(c, 42, kHalf); },
                  join({kSettingsBase, {0xFA, 0x01, 0x09, 0x0A, 0x07, 0x20, 0x01, 0x2D, 0x00, 0x00, 0x00, 0x3F},
                        kBootloaderOff, kField80Off, kErrorOff})},
        BytesCase{"CalibrationFloat58", [](Command& c) { setFloat(c, 58, kHalf); },
                  join({kSettingsBase, {0xFA, 0x01, 0x09, 0x0A, 0x07, 0x58, 0x01, 0x65, 0x00, 0x00, 0x00, 0x3F},
                        kBootloaderOff, kField80Off, kErrorOff})},
        BytesCase{"CalibrationFloat43", [](Command& c) { setFloat(c, 43, kHalf); },
                  join({kSettingsBase, {0xFA, 0x01, 0x09, 0x0A, 0x07, 0x40, 0x01, 0x4D, 0x00, 0x00, 0x00, 0x3F},
                        kBootloaderOff, kField80Off, kErrorOff})},
        BytesCase{"Flag0", [](Command& c) { markPresent(c, KemoFieldKindFlag, 0); },
                  withSettings({0xA2, 0x01, 0x0B, 0x1A, 0x06, 0x1A, 0x00, 0x22, 0x00, 0x2A, 0x00, 0xC8, 0x3E, 0x01})},
        BytesCase{"Flag1", [](Command& c) { markPresent(c, KemoFieldKindFlag, 1); },
                  join({kSettingsBase, kBootloaderOff, {0x80, 0x05, 0x01}, kErrorOff})},
        BytesCase{"Flag2", [](Command& c) { markPresent(c, KemoFieldKindFlag, 2); },
                  join({kSettingsBase, {0x92, 0x03, 0x04, 0x50, 0x01, 0x58, 0x00}, kField80Off, kErrorOff})},
        BytesCase{"Flag3", [](Command& c) { markPresent(c, KemoFieldKindFlag, 3); },
                  join({kSettingsBase, {0x92, 0x03, 0x04, 0x50, 0x00, 0x58, 0x01}, kField80Off, kErrorOff})},
        BytesCase{"Flag4", [](Command& c) { markPresent(c, KemoFieldKindFlag, 4); },
                  join({kSettingsBase, kBootloaderOff, kField80Off, {0xA2, 0x06, 0x02, 0x18, 0x01}})},
        BytesCase{"NetworkValueLargestSent",
                  [](Command& c) {
                    // The widest value that fits: the wire field is a fixed 32-bit number (tag A5
                    // 01, field 20), so the four bytes are all FF.
                    c.uint64_fields[0] = 0xFFFFFFFFu;
                    markPresent(c, KemoFieldKindUInt64, 0);
                  },
                  join({always(), {0xBA, 0x3F, 0x06, 0xA5, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}})},
        BytesCase{"NetworkValueTooWideNotSent",
                  [](Command& c) {
                    // One more than the case above. It must be dropped as a whole; cutting it to
                    // 32 bits would send a 0 that nobody set.
                    c.uint64_fields[0] = std::uint64_t{1} << 32;
                    markPresent(c, KemoFieldKindUInt64, 0);
                  },
                  always()},
        BytesCase{"SecondNetworkValue",
                  [](Command& c) {
                    // Goes to field 21 (tag AD 01), lowest byte first: 01 00 00 00.
                    c.uint64_fields[1] = 1;
                    markPresent(c, KemoFieldKindUInt64, 1);
                  },
                  join({always(), {0xBA, 0x3F, 0x06, 0xAD, 0x01, 0x01, 0x00, 0x00, 0x00}})}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Edge cases.
// ---------------------------------------------------------------------------

TEST(CommandToMessage, NullRecordLeavesMessageUntouched) {
  protos::RootMessage message;
  // The sender id alone serializes to 08 07, so anything the conversion added, even the parts
  // every command carries, would lengthen the result.
  message.set_sender_id(7);
  commandToMessage(message, nullptr);
  EXPECT_EQ(hexFromBytes(serialized(message)), "08 07");
}

TEST(CommandToMessage, OnlyAddsToWhatTheMessageHolds) {
  protos::RootMessage message;
  message.set_sender_id(7);
  // Placed in the command sub-message, which the velocity below is written to as well: the
  // conversion has to extend that sub-message, not replace it.
  message.mutable_command()->set_lifetime_ms(250);
  Command command;
  setFloat(command, 0, 1.0f);
  commandToMessage(message, &command);
  EXPECT_EQ(message.sender_id(), 7u);
  EXPECT_EQ(message.command().lifetime_ms(), 250);
  EXPECT_EQ(message.command().actuator().velocity(), 1.0f);
}

TEST(CommandToMessage, AbsentValuesBehindClearBitsAreNotSent) {
  Command command = fullyPopulatedCommand();
  // Clears the bits and leaves the values in their arrays, so a conversion that looked at the
  // values instead of the bits would fail here.
  std::fill(std::begin(command.message_bitfield), std::end(command.message_bitfield), 0u);
  // Needed in addition, since no presence bit covers the labels.
  command.io_labels.clear();
  EXPECT_EQ(hexFromBytes(serialized(convert(command))), hexFromBytes(always()));
}

TEST(CommandToMessage, PositionOfHugeRevolutionCountStaysFinite) {
  Command command;
  // The smallest 64-bit count, -2^63 or about -9.2e18 turns. Times 2 pi that is about -5.8e19
  // radians, which no 64-bit integer holds but which is far inside the float range.
  command.high_res_angle_fields[0] = {std::numeric_limits<std::int64_t>::min(), 0.0f};
  markPresent(command, KemoFieldKindHighResAngle, 0);
  const protos::RootMessage m = convert(command);
  // The pair must carry the count exactly, although the single float can give it only to about
  // seven digits.
  EXPECT_EQ(m.command().actuator().high_res_position().revolutions(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::isfinite(m.command().actuator().position()));
  // The bound lies just above the expected -5.8e19, so a result that wrapped round or was clamped
  // to the integer range would fail.
  EXPECT_LT(m.command().actuator().position(), -5e19f);
}

}  // namespace
