// Parsing received bytes: which fields become present, what goes to the
// unknown-field bytes, and what is written when the message is sent on.
// Everything is parsed through a coded input stream, as the framing and the
// log reader parse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "support/wire_bytes.h"

namespace pb = mechabrix::firmware::protos;
namespace ps = mechabrix::firmware::protos::settings;
using google::protobuf::MessageLite;
using kemo_test::bytesFromHex;
using kemo_test::canonicalHex;
using kemo_test::parseCoded;
using kemo_test::serializedHex;

namespace {

// One table row, run by the single test at the end. The rows hold different message types, so the
// message is reached through MessageLite, and the typed access is hidden inside check.
struct ParseCase {
  // Shown in the failure trace, so it has to tell one row from the others that use the same
  // message type.
  std::string name;
  // Makes the empty message that input is parsed into, so no row sees fields left over from
  // another.
  kemo_test::MessageFactory make;
  std::string input;
  // Runs after a successful parse and before the message is serialized. It takes a const message
  // and so reads it without setting fields.
  std::function<void(const MessageLite&)> check;
  // Often differs from input: known fields come out in field-number order, repeated fields take
  // their declared packed or unpacked form, and unknown fields follow at the end.
  std::string reserialized;
};

// input: bytes received; check: what the parsed message holds; reserialized:
// the bytes the parsed message writes.
template <class T>
ParseCase parse(std::string name, std::string input, std::function<void(const T&)> check, std::string reserialized) {
  // The static_cast has no runtime check. It relies on the factory and the check being built from
  // the same T, which is why both are made here and not in the table. T must be written out at the
  // call, because it cannot be deduced from a lambda passed as std::function.
  return {std::move(name), kemo_test::factoryOf<T>(), std::move(input),
          [check](const MessageLite& m) { check(static_cast<const T&>(m)); }, std::move(reserialized)};
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid while the test loops over it.
const std::vector<ParseCase>& parseCases() {
  static const std::vector<ParseCase> cases = {
      // Presence and order.
      parse<pb::RootMessage>(
          "zero bytes", "",
          [](const auto& m) {
            // Empty input is a valid message: the parse succeeds, no field becomes present, and
            // nothing is written back.
            EXPECT_FALSE(m.has_sender_id());
            EXPECT_FALSE(m.has_command());
            EXPECT_FALSE(m.has_request_ethernet_info());
          },
          ""),
      parse<pb::RootMessage>(
          "false and zero values are present", "08 00 60 00",
          [](const auto& m) {
            // 08 is field 1 as a varint and 60 is field 12 (12 * 8 = 96 = 0x60). Presence is
            // tracked apart from the value, so an explicit 0 or false is written again instead of
            // being dropped as a default.
            EXPECT_TRUE(m.has_sender_id());
            EXPECT_EQ(m.sender_id(), 0u);
            EXPECT_TRUE(m.has_field_12());
            EXPECT_FALSE(m.field_12());
          },
          "08 00 60 00"),
      parse<pb::RootMessage>(
          "a repeated singular field keeps the last value", "08 01 08 02",
          [](const auto& m) { EXPECT_EQ(m.sender_id(), 2u); }, "08 02"),
      parse<pb::RootMessage>(
          "unknown field that arrived first goes after the known ones", "20 05 08 01",
          [](const auto& m) { EXPECT_EQ(m.sender_id(), 1u); }, "08 01 20 05"),
      parse<pb::RootMessage>(
          "unknown fields keep their arrival order", "F8 3F 02 08 01 20 05",
          [](const auto& m) { EXPECT_EQ(m.sender_id(), 1u); }, "08 01 F8 3F 02 20 05"),
      parse<pb::RootMessage>(
          "known number with the wrong wire type is unknown", "0D 01 02 03 04",
          [](const auto& m) { EXPECT_FALSE(m.has_sender_id()); }, "0D 01 02 03 04"),
      parse<pb::RootMessage>(
          "sub-message sent as a varint is unknown", "50 01", [](const auto& m) { EXPECT_FALSE(m.has_command()); },
          "50 01"),
      parse<pb::RootMessage>(
          "rejected request_ethernet_info follows the known fields", "C0 3F 03 08 01",
          [](const auto& m) {
            // C0 3F decodes to 64 + 63 * 128 = 8128, which is field 1016 as a varint. The
            // enumeration does not list 3, so the has-bit stays clear and the pair moves behind
            // sender_id.
            EXPECT_FALSE(m.has_request_ethernet_info());
            EXPECT_EQ(m.sender_id(), 1u);
          },
          "08 01 C0 3F 03"),
      parse<pb::RootMessage>(
          "a reply with five sub-messages",
          "BA 3F 02 50 07 A2 3F 02 0A 00 92 3F 02 0A 00 72 02 08 01 A2 01 04 0A 02 0A 00",
          [](const auto& m) {
            // The fields arrive as 1015, 1012, 1010, 14, 20 and are written in ascending order. An
            // ASSERT that fails here leaves this lambda and not the test, so the re-serialized
            // bytes are still compared.
            ASSERT_TRUE(m.has_settings());
            ASSERT_TRUE(m.has_hardware_info());
            ASSERT_TRUE(m.has_firmware_info());
            ASSERT_TRUE(m.has_ethernet_info());
            ASSERT_TRUE(m.has_module_state());
            EXPECT_TRUE(m.settings().name().has_name());
            EXPECT_TRUE(m.hardware_info().has_field_1());
            EXPECT_TRUE(m.firmware_info().has_field_1());
            // 50 07 inside field 1015 is field 10 with the value 7.
            EXPECT_EQ(m.ethernet_info().mac_address(), 7u);
            EXPECT_EQ(m.module_state().field_1(), pb::MODULE_STATE_FIELD1_ENUM_1);
          },
          "72 02 08 01 A2 01 04 0A 02 0A 00 92 3F 02 0A 00 A2 3F 02 0A 00 BA 3F 02 50 07"),

      // DataTypes.
      parse<pb::Vector3>(
          "field 1 is unknown", "0D 00 00 80 3F 15 00 00 00 40",
          [](const auto& m) {
            // 15 is field 2 with a 32-bit value and 00 00 00 40 is 2.0f, so x is field 2, not
            // field 1. A schema numbered from 1 would read 1.0f into x and 2.0f into y.
            EXPECT_EQ(m.x(), 2.0f);
            EXPECT_FALSE(m.has_y());
          },
          "15 00 00 00 40 0D 00 00 80 3F"),
      parse<pb::Color>(
          "field 1 is unknown", "08 07 10 FF 01",
          [](const auto& m) {
            // FF 01 is 127 + 1 * 128 = 255, carried by field 2, so the 7 in field 1 must not show
            // up as red.
            EXPECT_EQ(m.red(), 255u);
            EXPECT_FALSE(m.has_green());
          },
          "10 FF 01 08 07"),
      parse<pb::Wrench>(
          "only the second vector", "12 00",
          [](const auto& m) {
            EXPECT_FALSE(m.has_field_1());
            EXPECT_TRUE(m.has_field_2());
            // The getter of an absent sub-message returns the shared default instance instead of a
            // null pointer. Comparing addresses proves that no Vector3 was created for field 1,
            // while the zero-length field 2 still counts as present.
            EXPECT_EQ(&m.field_1(), &pb::Vector3::default_instance());
            EXPECT_FALSE(m.field_1().has_x());
            EXPECT_FALSE(m.field_1().has_y());
            EXPECT_FALSE(m.field_1().has_z());
          },
          "12 00"),

      // Core.
      parse<pb::ModuleState>(
          "rejected shared enumeration value", "20 06 08 01",
          [](const auto& m) {
            // 20 06 is field 4 with the value 6. A closed enumeration does not store an unlisted
            // number, so the field reads as absent and the pair is kept with the unknown bytes.
            EXPECT_FALSE(m.has_field_4());
            EXPECT_EQ(m.field_1(), pb::MODULE_STATE_FIELD1_ENUM_1);
          },
          "08 01 20 06"),
      parse<pb::EthernetInfo>(
          "packed list sent unpacked", "D0 02 01 D0 02 AC 02",
          [](const auto& m) {
            // The size is asserted before the elements are read, because an index past the end is
            // not valid. D0 02 is field 42 as a varint and D2 02 is the same field
            // length-delimited. The two values are written as one run of three bytes, 01 and AC
            // 02, where AC 02 is 44 + 2 * 128 = 300.
            ASSERT_EQ(m.field_42_size(), 2);
            EXPECT_EQ(m.field_42(0), 1u);
            EXPECT_EQ(m.field_42(1), 300u);
          },
          "D2 02 03 01 AC 02"),
      parse<pb::EthernetInfo>(
          "packed runs append", "D2 02 01 05 D0 02 06 D2 02 01 07",
          [](const auto& m) { EXPECT_EQ(m.field_42_size(), 3); }, "D2 02 03 05 06 07"),
      parse<pb::EthernetInfo>(
          "neighbours", "C8 02 02 C0 02 01",
          [](const auto& m) {
            // C0 02 is field 40 and C8 02 is field 41. They arrive in reverse with different
            // values, so swapped field numbers would fail both checks.
            EXPECT_EQ(m.upstream_id(), 1u);
            EXPECT_EQ(m.downstream_id(), 2u);
          },
          "C0 02 01 C8 02 02"),
      parse<pb::MacAddressList>(
          "packed fixed64 sent unpacked", "11 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00",
          [](const auto& m) { EXPECT_EQ(m.field_2_size(), 2); },
          "12 10 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"),
      parse<pb::Echo>(
          "payload and counters", "A2 06 04 DE AD BE EF 10 02 08 01",
          [](const auto& m) {
            // A2 06 is field 100. It arrives first but is written last, after the two counters in
            // fields 1 and 2.
            EXPECT_EQ(m.payload(), std::string("\xDE\xAD\xBE\xEF", 4));
            EXPECT_EQ(m.request_time_us(), 1u);
            EXPECT_EQ(m.request_counter(), 2u);
          },
          "08 01 10 02 A2 06 04 DE AD BE EF"),
      parse<pb::LocalUserState>(
          "only value 3", "1D 00 00 80 3F",
          [](const auto& m) {
            EXPECT_FALSE(m.has_field_1());
            EXPECT_EQ(m.field_3(), 1.0f);
          },
          "1D 00 00 80 3F"),

      // Control.
      parse<pb::Command>(
          "unknown varint field 3 goes after field 100", "18 05 A2 06 00",
          [](const auto& m) { EXPECT_TRUE(m.has_wrench()); }, "A2 06 00 18 05"),
      parse<pb::PinValue>(
          "both values are kept", "1D 00 00 80 3F 10 02",
          [](const auto& m) {
            // The wire value 2 reads as 1 because int_value is zigzag-coded: 0, 1, 2 stand for 0,
            // -1, 1. The two fields are not alternatives of a oneof, since there the later one
            // would have cleared the earlier.
            EXPECT_EQ(m.int_value(), 1);
            EXPECT_EQ(m.float_value(), 1.0f);
          },
          "10 02 1D 00 00 80 3F"),
      parse<pb::MotorDriverFeedback>(
          "rejected hall state", "60 07 0D 00 00 80 3F",
          [](const auto& m) {
            EXPECT_FALSE(m.has_field_12());
            // The getter of an absent enumeration returns its default, here HALL_STATE_6, not the
            // 7 that arrived. Code that needs to notice a rejected value has to ask has_field_12.
            EXPECT_EQ(m.field_12(), pb::HallStates::HALL_STATE_6);
          },
          "0D 00 00 80 3F 60 07"),
      // The runtime re-encodes a rejected negative value as a ten-byte varint
      // (older runtimes wrote the five-byte 32-bit form); both read back as -1.
      parse<pb::MotorDriverFeedback>(
          "rejected negative hall state", "60 FF FF FF FF FF FF FF FF FF 01",
          [](const auto& m) { EXPECT_FALSE(m.has_field_12()); }, "60 FF FF FF FF FF FF FF FF FF 01"),
      parse<pb::MobileData>(
          "rejected enumeration value", "18 07", [](const auto& m) { EXPECT_FALSE(m.has_field_3()); }, "18 07"),
      parse<pb::MobileData>(
          "accepted enumeration value", "18 06",
          [](const auto& m) { EXPECT_EQ(m.field_3(), pb::MOBILE_DATA_FIELD3_ENUM_6); }, "18 06"),
      parse<pb::Feedback>(
          "a sub-message seen twice is merged", "6A 05 25 00 00 80 3F 6A 02 18 02",
          [](const auto& m) {
            // The first copy of field 13 sets field_4 and the second sets field_3. Merging keeps
            // both, so the result is one sub-message of 2 + 5 = 7 bytes.
            EXPECT_EQ(m.mobile().field_4(), 1.0f);
            EXPECT_EQ(m.mobile().field_3(), pb::MOBILE_DATA_FIELD3_ENUM_2);
          },
          "6A 07 18 02 25 00 00 80 3F"),
      parse<pb::Feedback>(
          "merging reaches nested sub-messages", "4A 04 62 02 08 02 4A 07 62 05 15 00 00 80 3F",
          [](const auto& m) {
            // Both copies carry field 12 inside field 9, and each sets one half of the position.
            // The lengths grow to match: 2 + 5 = 7 for the inner message, and 9 for the outer one
            // with the inner tag and length. The wire value 2 is zigzag for 1.
            EXPECT_EQ(m.actuator().high_res_position().revolutions(), 1);
            EXPECT_EQ(m.actuator().high_res_position().radians(), 1.0f);
          },
          "4A 09 62 07 08 02 15 00 00 80 3F"),

      // Bootloader.
      parse<pb::Bootloader>(
          "a bool read from varint 2 is true", "50 02", [](const auto& m) { EXPECT_TRUE(m.field_10()); }, "50 01"),
      parse<pb::Read>(
          "rejected status", "50 03", [](const auto& m) { EXPECT_FALSE(m.has_field_10()); }, "50 03"),
      parse<pb::Read>(
          "rejected partition", "08 04 50 01",
          [](const auto& m) {
            // The unlisted value 4 in field 1 does not stop the parse, so the status that follows
            // is still read.
            EXPECT_FALSE(m.has_field_1());
            EXPECT_EQ(m.field_10(), pb::Statuses::STATUS_1);
          },
          "50 01 08 04"),
      parse<pb::SetKey>(
          "status text that is not UTF-8", "5A 03 FF FE 00",
          [](const auto& m) { EXPECT_EQ(m.field_11(), std::string("\xFF\xFE\0", 3)); }, "5A 03 FF FE 00"),

      // Settings.
      parse<ps::Pid>(
          "fields 7 and 9 survive", "4D 00 00 80 3F 38 01",
          [](const auto& m) {
            // 38 is field 7 as a varint and 4D is field 9 as a 32-bit value. Known fields swap
            // into number order.
            EXPECT_TRUE(m.field_7());
            EXPECT_EQ(m.field_9(), 1.0f);
          },
          "38 01 4D 00 00 80 3F"),
      parse<ps::Actuator>(
          "rejected motion-stop strategy", "48 03 08 01",
          [](const auto& m) {
            // 48 03 is field 9 with the unlisted value 3. The control strategy after it is
            // unaffected and is written first.
            EXPECT_FALSE(m.has_mstop_strategy());
            EXPECT_EQ(m.control_strategy(), ps::ControlStrategies::CONTROL_STRATEGY_1);
          },
          "08 01 48 03"),
      parse<ps::Actuator>(
          "packed repeated enumeration with a rejected value", "12 03 00 09 03",
          [](const auto& m) {
            // The run holds 0, 9 and 3. The 9 is taken out, so 3 moves up to index 1, and the
            // rejected value gets a tag of its own (10 09) behind the accepted ones. Its place
            // within the list is lost when the message is sent on.
            ASSERT_EQ(m.field_2_size(), 2);
            EXPECT_EQ(m.field_2(0), ps::ControlStrategies::CONTROL_STRATEGY_0);
            EXPECT_EQ(m.field_2(1), ps::ControlStrategies::CONTROL_STRATEGY_3);
          },
          "10 00 10 03 10 09"),
      parse<ps::Actuator>(
          "unpacked repeated enumeration with a rejected value", "10 07 10 06",
          [](const auto& m) { EXPECT_EQ(m.field_2_size(), 1); }, "10 06 10 07"),
      parse<ps::Actuator>(
          "repeated float sent packed", "82 01 08 00 00 80 3F 00 00 00 40",
          [](const auto& m) { EXPECT_EQ(m.field_16_size(), 2); }, "85 01 00 00 80 3F 85 01 00 00 00 40"),
      parse<ps::PinBankConfig>(
          "rejected pin type", "18 07 4A 01 61",
          [](const auto& m) {
            // Field 3 with the unlisted value 7 stays absent, while the label in field 9 is read
            // normally.
            EXPECT_FALSE(m.has_field_3());
            EXPECT_EQ(m.label_1(), "a");
          },
          "4A 01 61 18 07"),
      parse<ps::Name>(
          "a name that is not UTF-8", "0A 03 C3 28 FF 12 01 66",
          [](const auto& m) {
            // C3 announces a two-byte character but 28 cannot continue it, so the text is
            // malformed and must still come back byte for byte. A plain literal is enough here
            // because it holds no NUL; a value with NUL needs an explicit length.
            EXPECT_EQ(m.name(), "\xC3\x28\xFF");
            EXPECT_EQ(m.family(), "f");
          },
          "0A 03 C3 28 FF 12 01 66"),
      parse<ps::UserSettings>(
          "bytes with NUL pass unchanged", "5A 03 00 61 00",
          [](const auto& m) { EXPECT_EQ(m.bytes_1(), std::string("\0a\0", 3)); }, "5A 03 00 61 00"),
      parse<ps::RuntimeDataArray>(
          "packed floats are written unpacked", "0A 0C 00 00 80 3F 00 00 00 40 00 00 40 40",
          [](const auto& m) { EXPECT_EQ(m.field_1_size(), 3); }, "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40"),
      parse<ps::RuntimeDataArray>(
          "packed int32 are written unpacked", "12 02 01 02", [](const auto& m) { EXPECT_EQ(m.field_2_size(), 2); },
          "10 01 10 02"),
      parse<ps::RuntimeDataMatrix>(
          "mixed forms append in arrival order", "18 01 1A 02 02 03 18 04",
          [](const auto& m) {
            // A single 1, a packed run of 2 and 3, and a single 4 make four elements, so index 3
            // must hold the last one to arrive.
            ASSERT_EQ(m.field_3_size(), 4);
            EXPECT_EQ(m.field_3(3), 4);
          },
          "18 01 18 02 18 03 18 04"),
      parse<ps::Settings>(
          "field 1001 false", "C8 3E 00",
          [](const auto& m) {
            // C8 3E is 72 + 62 * 128 = 8008, which is field 1001 as a varint. A false that was
            // sent stays distinct from a field that was not.
            EXPECT_TRUE(m.has_field_1001());
            EXPECT_FALSE(m.field_1001());
          },
          "C8 3E 00"),

      // MotorDriver.
      parse<ps::BoardConfig>(
          "rejected hall offset", "80 01 02 40 00",
          [](const auto& m) {
            // 80 01 is field 16, and its value 2 is not listed. Field 8 arrives with 0 and is
            // still present.
            EXPECT_FALSE(m.has_field_16());
            EXPECT_TRUE(m.has_field_8());
          },
          "40 00 80 01 02"),
      parse<ps::MotorDriver>(
          "repeated strings keep their order", "7A 01 62 7A 00 7A 01 61",
          [](const auto& m) {
            // The zero-length string in the middle counts as an element, and equal or sorted order
            // is not imposed: b, empty, a.
            ASSERT_EQ(m.field_15_size(), 3);
            EXPECT_EQ(m.field_15(0), "b");
            EXPECT_EQ(m.field_15(1), "");
            EXPECT_EQ(m.field_15(2), "a");
          },
          "7A 01 62 7A 00 7A 01 61"),

      // RemoteServices.
      parse<pb::Calibrate>(
          "repeated float sent packed", "B2 01 08 00 00 80 3F 00 00 00 40",
          [](const auto& m) {
            // B2 01 is field 22 length-delimited and B5 01 is field 22 as 32-bit values. Eight
            // packed bytes give two floats, each written under its own tag.
            ASSERT_EQ(m.field_22_size(), 2);
            EXPECT_EQ(m.field_22(1), 2.0f);
          },
          "B5 01 00 00 80 3F B5 01 00 00 00 40"),
      parse<pb::Calibrate>(
          "calibration target 12 is accepted", "B0 02 0C",
          [](const auto& m) { EXPECT_EQ(m.field_38(), pb::CalibrationTargets::CALIBRATION_TARGET_12); }, "B0 02 0C"),
      parse<pb::Calibrate>(
          "calibration target 7 is rejected", "B0 02 07 08 01", [](const auto& m) { EXPECT_FALSE(m.has_field_38()); },
          "08 01 B0 02 07"),
      parse<pb::DataCapture>(
          "repeated floats of both forms", "AA 01 04 00 00 80 3F AD 01 00 00 00 40",
          [](const auto& m) { EXPECT_EQ(m.field_21_size(), 2); }, "AD 01 00 00 80 3F AD 01 00 00 00 40"),
      parse<pb::Safety>(
          "a bool read from varint 2 is true", "08 02", [](const auto& m) { EXPECT_TRUE(m.field_1()); }, "08 01"),

      // A holder message keeps whatever arrives.
      parse<pb::Statuses>(
          "holder with an unknown field", "08 01", [](const auto&) {}, "08 01"),
      parse<ps::PositionLimitStrategies>(
          "holder with no field", "", [](const auto&) {}, ""),
  };
  return cases;
}

// Runs the rows in one test: parse into a new message, inspect it, then serialize it and compare
// the bytes.
TEST(WireParsing, ReceivedBytesParseAndReserialize) {
  for (const auto& c : parseCases()) {
    // Names the row in any failure below, including those raised inside its check.
    SCOPED_TRACE(c.name);
    auto message = c.make();
    // A failed parse ends the whole test, so the rows after it do not run. Input that must be
    // refused therefore does not fit in this table.
    ASSERT_TRUE(parseCoded(*message, bytesFromHex(c.input)));
    c.check(*message);
    // Reached even when the check reported failures, so one run shows both the wrong fields and
    // the wrong bytes.
    EXPECT_EQ(serializedHex(*message), canonicalHex(c.reserialized));
  }
}

}  // namespace
