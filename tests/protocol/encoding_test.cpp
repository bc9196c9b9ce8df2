// Serialization of messages built through the generated setters: exact bytes,
// field order, tag widths, presence of false and zero values, packed and
// unpacked repeated fields. Each case is also parsed back and re-serialized.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "support/wire_bytes.h"

namespace pb = mechabrix::firmware::protos;
namespace ps = mechabrix::firmware::protos::settings;
using google::protobuf::MessageLite;
using kemo_test::canonicalHex;
using kemo_test::serializedHex;

namespace {

// One row of the encoding table: a recipe for a message and the bytes it must produce. build makes
// a new message on each call, so running a case leaves nothing behind for another. The hex text is
// spaced for reading and goes through canonicalHex or bytesFromHex before it is compared or
// parsed.
struct EncodeCase {
  std::string name;
  std::function<std::unique_ptr<MessageLite>()> build;
  std::string hex;
};

// Wraps a typed fill function into a build function that returns the base type, so that cases of
// different message types share one vector. T appears only inside std::function, where a lambda
// gives the compiler nothing to deduce it from, so each call names it. The returned closure holds
// its own copy of fill, because the parameter is gone by the time build runs.
template <class T>
EncodeCase encode(std::string name, std::function<void(T&)> fill, std::string hex) {
  return {std::move(name),
          [fill] {
            auto m = std::make_unique<T>();
            // Filled through the concrete type, before the pointer is converted to MessageLite,
            // which has none of the generated setters.
            fill(*m);
            return std::unique_ptr<MessageLite>(std::move(m));
          },
          std::move(hex)};
}

// Writes the pair count times, each followed by a space, the last one included. A count of zero or
// less gives an empty string.
std::string repeatHex(const std::string& pair, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += pair + " ";
  return out;
}

// The table is built on the first call and kept. In the hex, a tag is the field number times 8
// plus the wire type: 0 for a varint, 1 for 8 fixed bytes, 2 for a length-prefixed value, 5 for 4
// fixed bytes. Tags are varints themselves, so fields 1 to 15 take one byte and fields 16 to 2047
// take two.
const std::vector<EncodeCase>& encodeCases() {
  static const std::vector<EncodeCase> cases = {
      // Presence: nothing set writes nothing; false and zero are written.
      encode<pb::RootMessage>(
          "empty RootMessage", [](auto&) {}, ""),
      encode<pb::RootMessage>(
          "sender_id 0 is present", [](auto& m) { m.set_sender_id(0); }, "08 00"),
      encode<pb::RootMessage>(
          "discovery request",
          [](auto& m) {
            // Set out of order on purpose: the wire order is by number.
            m.set_request_ethernet_info(pb::ROOT_MESSAGE_FIELD1016_ENUM_1);
            // The last group of the expected bytes shows a large field number: 1016 times 8 is
            // 8128, whose low seven bits with the continuation bit give C0 and whose remaining
            // bits give 3F.
            m.set_request_hardware_info(true);
            m.set_request_firmware_info(true);
            m.set_field_32(true);
            m.set_request_settings(true);
            m.set_field_13(true);
            m.set_field_12(true);
          },
          "60 01 68 01 A8 01 01 80 02 01 98 3F 01 A8 3F 01 C0 3F 01"),
      encode<pb::RootMessage>(
          "feedback and info request flags",
          [](auto& m) {
            // The flags alternate between true and false so that a false one dropped from the
            // output would show: field 23 must appear as B8 01 00 between its neighbours.
            m.set_field_22(true);
            m.set_field_23(false);
            m.set_field_24(true);
            m.set_field_25(false);
            m.set_field_26(true);
            m.set_field_27(true);
            m.set_field_80(true);
            m.set_field_101(false);
            // Not a flag but a number, so the value byte is 07. The tag is 102 times 8, or 816,
            // written B0 06.
            m.set_field_102(7);
          },
          "B0 01 01 B8 01 00 C0 01 01 C8 01 00 D0 01 01 D8 01 01 80 05 01 A8 06 00 B0 06 07"),
      encode<pb::RootMessage>(
          "identity fields",
          [](auto& m) {
            m.set_field_5(5);
            m.set_field_3(3);
            // 0x1234 is 4660. The varint holds the low seven bits first: 0x34 with the
            // continuation bit is B4, then 4660 divided by 128 is 36, or 24 in hex.
            m.set_sender_id(0x1234);
          },
          "08 B4 24 18 03 28 05"),
      encode<pb::RootMessage>(
          "bootloader of a converted command",
          [](auto& m) {
            // Both calls to mutable_bootloader return the same sub-message, so the two flags share
            // one block of length 4 under the tag 92 03 of field 50.
            m.mutable_bootloader()->set_field_10(true);
            m.mutable_bootloader()->set_field_11(false);
          },
          "92 03 04 50 01 58 00"),
      encode<pb::RootMessage>(
          "calibration request inside RootMessage",
          [](auto& m) {
            // Lengths nest from the inside out. The flag takes 2 bytes and the float 5, so the
            // calibrate block has length 7; its tag and length byte add 2, which gives the 09 of
            // the outer block.
            auto* c = m.mutable_remote_services()->mutable_calibrate();
            c->set_field_4(true);
            c->set_field_5(0.5f);
          },
          "FA 01 09 0A 07 20 01 2D 00 00 00 3F"),
      encode<pb::RootMessage>(
          "echo and debug message",
          [](auto& m) {
            m.mutable_echo()->set_request_time_us(1);
            m.mutable_echo()->set_request_counter(2);
            // Calling the mutable accessor is enough to make the sub-message present. Nothing is
            // set in it, so it is written as the tag D2 05 of field 90 and a length of 0.
            m.mutable_debug_message();
          },
          "42 04 08 01 10 02 D2 05 00"),

      // DataTypes.
      encode<pb::HighResPosition>(
          "revolutions -1 is zigzag 01", [](auto& m) { m.set_revolutions(-1); }, "08 01"),
      encode<pb::HighResPosition>(
          "revolutions 1 is zigzag 02", [](auto& m) { m.set_revolutions(1); }, "08 02"),
      encode<pb::HighResPosition>(
          "radians", [](auto& m) { m.set_radians(1.0f); }, "15 00 00 80 3F"),
      encode<pb::Vector3>(
          "x y z are fields 2 3 4",
          [](auto& m) {
            // Floats are four bytes with the lowest first: 3.0 is 0x40400000 and is written 00 00
            // 40 40. The first tag is 15, field 2, since none of the coordinates uses field 1.
            m.set_z(3.0f);
            m.set_y(2.0f);
            m.set_x(1.0f);
          },
          "15 00 00 80 3F 1D 00 00 00 40 25 00 00 40 40"),
      encode<pb::Quaternion>(
          "four components",
          [](auto& m) {
            // Unlike the vector above, numbering starts at 1, so the first tag is 0D and not 15.
            m.set_field_1(1.0f);
            m.set_field_2(2.0f);
            m.set_field_3(3.0f);
            m.set_field_4(4.0f);
          },
          "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40"),
      encode<pb::Color>(
          "no colour field", [](auto&) {}, ""),
      encode<pb::Color>(
          "red green blue are fields 2 3 4",
          [](auto& m) {
            // 255 does not fit in seven bits, so it takes two: FF for the low seven bits with the
            // continuation bit, then 01.
            m.set_red(255);
            m.set_green(1);
            m.set_blue(0);
            m.set_field_5(5);
          },
          "10 FF 01 18 01 20 00 28 05"),
      encode<pb::Command>(
          "empty colour is still present", [](auto& m) { m.mutable_led(); }, "0A 00"),
      encode<pb::Wrench>(
          "two vectors",
          [](auto& m) {
            // Field 1 is touched last and stays empty, yet it comes first as 0A 00. Field 2 holds
            // one float, hence its length of 5.
            m.mutable_field_2()->set_x(1.0f);
            m.mutable_field_1();
          },
          "0A 00 12 05 15 00 00 80 3F"),

      // Core.
      encode<pb::FirmwareInfo>(
          "texts and enumeration",
          [](auto& m) {
            m.set_field_1("a");
            m.set_field_4("d");
            // This enumeration reads as 2 when absent, so the explicit 0 has to be on the wire;
            // without it a reader would see 2.
            m.set_field_10(pb::FIRMWARE_INFO_FIELD10_ENUM_0);
          },
          "0A 01 61 22 01 64 50 00"),
      encode<pb::HardwareInfo>(
          "sparse numbers",
          [](auto& m) {
            // The numbers skip 2 and 5, so the tags jump from 0A to 1A and from 22 to 32.
            m.set_field_7("g");
            m.set_field_6("f");
            m.set_field_4("d");
            m.set_field_3("c");
            m.set_field_1("a");
          },
          "0A 01 61 1A 01 63 22 01 64 32 01 66 3A 01 67"),
      encode<pb::EthernetInfo>(
          "packed uint64 list",
          [](auto& m) {
            // Packed: one tag, D2 02, and one length cover both values. The length counts bytes
            // and not elements: 1 takes one byte and 300 takes two, AC 02, so it is 3.
            m.add_field_42(1);
            m.add_field_42(300);
          },
          "D2 02 03 01 AC 02"),
      encode<pb::EthernetInfo>(
          "identity and neighbours",
          [](auto& m) {
            // A varint, not a fixed-width value. The number has 44 significant bits, and at seven
            // bits a byte that takes seven bytes.
            m.set_mac_address(0x0A0B0C0D0E0F);
            // This one is fixed32: its four bytes are written lowest first, so 0x01020304 becomes
            // 04 03 02 01 under the tag A5 01.
            m.set_field_20(0x01020304);
            m.set_field_23(false);
            m.set_upstream_id(1);
            m.set_downstream_id(2);
            // A repeated sub-message: the added element gets its own tag and length, 92 03 02,
            // around its field.
            m.add_field_50()->set_field_1(1);
          },
          "50 8F 9C B4 E0 B0 C1 02 A5 01 04 03 02 01 B8 01 00 C0 02 01 C8 02 02 92 03 02 08 01"),
      encode<pb::MacAddressList>(
          "packed fixed64 list", [](auto& m) { m.add_field_2(0x0102030405060708ULL); },
          "12 08 08 07 06 05 04 03 02 01"),
      encode<pb::Echo>(
          "4-byte payload", [](auto& m) { m.set_payload(std::string("\x01\x02\x03\x04", 4)); }, "A2 06 04 01 02 03 04"),
      encode<pb::LocalUserState>(
          "only value 3", [](auto& m) { m.set_field_3(1.0f); }, "1D 00 00 80 3F"),
      encode<pb::LocalUserState>(
          "values 1 and 9",
          [](auto& m) {
            // Two floats far apart: field 9 has the tag 9 times 8 plus 5, which is 77, or 4D. The
            // unset fields between them leave no trace.
            m.set_field_9(2.0f);
            m.set_field_1(1.0f);
          },
          "0D 00 00 80 3F 4D 00 00 00 40"),
      encode<pb::DebugMessage>(
          "two-byte tags of fields 120 and 300",
          [](auto& m) {
            // Field 300 gives the tag 2402, written E2 12, still two bytes. It is set first here
            // and must be written last.
            m.mutable_field_300();
            m.add_field_120("a");
            // An empty string is still an element of the repeated field and is written as its tag
            // and a length of 0. Dropping it would change the element count on the reading side.
            m.add_field_120("");
            m.set_field_39("z");
            m.set_field_9(1.0f);
          },
          "4D 00 00 80 3F BA 02 01 7A C2 07 01 61 C2 07 00 E2 12 00"),
      encode<pb::ModuleState>(
          "shared enumeration on fields 4 to 8",
          [](auto& m) {
            // Fields 4 and 8 take values of the same enumeration, but each keeps its own tag, 20
            // and 40. Field 20 is the first here whose tag needs two bytes, A0 01.
            m.set_field_8(pb::MODULE_STATE_FIELD4_ENUM_5);
            m.set_field_4(pb::MODULE_STATE_FIELD4_ENUM_1);
            m.set_field_20(true);
            m.mutable_field_15();
          },
          "20 01 40 05 7A 00 A0 01 01"),
      encode<pb::MotorDriverFaults>(
          "repeated strings",
          [](auto& m) {
            // Elements keep the order in which they were added, while field 3, set after them,
            // still goes in front.
            m.add_field_15("x");
            m.add_field_15("y");
            m.set_field_3(true);
          },
          "18 01 7A 01 78 7A 01 79"),
      encode<pb::DatabaseAccess>(
          "int32 -1 takes ten bytes", [](auto& m) { m.set_field_2(-1); }, "10 FF FF FF FF FF FF FF FF FF 01"),
      encode<pb::ErrorMessage>(
          "flag false is present",
          [](auto& m) {
            // The pair checks presence and order at once: the false flag is written as 18 00,
            // behind the text of field 2.
            m.set_field_3(false);
            m.set_field_2("e");
          },
          "12 01 65 18 00"),

      // Control.
      encode<pb::Command>(
          "lifetime 250", [](auto& m) { m.set_lifetime_ms(250); }, "10 FA 01"),
      encode<pb::Command>(
          "lifetime -1 takes ten bytes", [](auto& m) { m.set_lifetime_ms(-1); }, "10 FF FF FF FF FF FF FF FF FF 01"),
      encode<pb::Command>(
          "empty wrench has a two-byte tag", [](auto& m) { m.mutable_wrench(); }, "A2 06 00"),
      encode<pb::Command>(
          "field order 1 2 9 10 11 100",
          [](auto& m) {
            // The wrench is field 100, so its tag is 802, written A2 06. The other sub-messages
            // have one-byte tags and take two bytes each when empty.
            m.mutable_wrench();
            m.mutable_motor_driver();
            m.mutable_io();
            m.mutable_actuator();
            // A lifetime of 0 differs from an absent one: it is written as 10 00.
            m.set_lifetime_ms(0);
            m.mutable_led();
          },
          "0A 00 10 00 4A 00 52 00 5A 00 A2 06 00"),
      encode<pb::ActuatorCommand>(
          "field order 1 2 3 4 5 12",
          [](auto& m) {
            // revolutions is a zigzag number, so 1 is stored as 2 and the nested block reads 08
            // 02. Field 12 puts it behind the five floats.
            m.mutable_high_res_position()->set_revolutions(1);
            m.set_field_5(5.0f);
            m.set_field_4(4.0f);
            m.set_effort(3.0f);
            m.set_velocity(2.0f);
            m.set_position(1.0f);
          },
          "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 "
          "2D 00 00 A0 40 62 02 08 02"),
      encode<pb::ActuatorCommand>(
          "NaN position", [](auto& m) { m.set_position(std::nanf("")); }, "0D 00 00 C0 7F"),
      encode<pb::MotorDriverCommand>(
          "fields 1 and 8",
          [](auto& m) {
            // The tag of field 8 is 8 times 8 plus 5, which is 69, or 45.
            m.set_field_8(2.0f);
            m.set_field_1(1.0f);
          },
          "0D 00 00 80 3F 45 00 00 00 40"),
      encode<pb::PinValue>(
          "int -1", [](auto& m) { m.set_int_value(-1); }, "10 01"),
      encode<pb::PinValue>(
          "int 1", [](auto& m) { m.set_int_value(1); }, "10 02"),
      encode<pb::PinValue>(
          "float 1.0", [](auto& m) { m.set_float_value(1.0f); }, "1D 00 00 80 3F"),
      encode<pb::PinValue>(
          "both values, int first",
          [](auto& m) {
            // Setting the integer does not remove the float. The two are independent fields and
            // not alternatives of a oneof, so both reach the wire. The integer is zigzag, so 1 is
            // written as 02.
            m.set_float_value(1.0f);
            m.set_int_value(1);
          },
          "10 02 1D 00 00 80 3F"),
      encode<pb::PinBank>(
          "only pin 3, empty", [](auto& m) { m.mutable_pin_3(); }, "1A 00"),
      encode<pb::PinBank>(
          "pin n is field n",
          [](auto& m) {
            // Pin 3 is left out on purpose of the sequence: the tags go from 12 straight to 22,
            // and no placeholder is written for it.
            m.mutable_pin_1();
            m.mutable_pin_2();
            m.mutable_pin_4();
            m.mutable_pin_5();
            m.mutable_pin_6();
            m.mutable_pin_7();
            m.mutable_pin_8();
          },
          "0A 00 12 00 22 00 2A 00 32 00 3A 00 42 00"),
      encode<pb::IoData>(
          "bank 0 present but empty", [](auto& m) { m.mutable_bank_0(); }, "0A 00"),
      encode<pb::IoData>(
          "bank b is field b + 1",
          [](auto& m) {
            // Bank 0 would be field 1. It is not touched here, so the output starts with 12, the
            // tag of bank 1.
            m.mutable_bank_5();
            m.mutable_bank_4();
            m.mutable_bank_3();
            m.mutable_bank_2();
            m.mutable_bank_1();
          },
          "12 00 1A 00 22 00 2A 00 32 00"),
      encode<pb::MotorDriverFeedback>(
          "hall state 6 set explicitly", [](auto& m) { m.set_field_12(pb::HallStates::HALL_STATE_6); }, "60 06"),
      encode<pb::MotorDriverFeedback>(
          "floats around the enumeration",
          [](auto& m) {
            m.set_field_14(2.0f);
            m.set_field_11(1.0f);
            // An absent field 12 reads as 6, so the 0 must be written as 60 00 to be told apart
            // from the default.
            m.set_field_12(pb::HallStates::HALL_STATE_0);
          },
          "5D 00 00 80 3F 60 00 75 00 00 00 40"),
      encode<pb::GPSData>(
          "double field 1", [](auto& m) { m.set_field_1(1.0); }, "09 00 00 00 00 00 00 F0 3F"),
      encode<pb::GPSData>(
          "uint64 field 7", [](auto& m) { m.set_field_7(300); }, "38 AC 02"),
      encode<pb::ActuatorFeedback>(
          "field 14 has the one-byte tag 75", [](auto& m) { m.set_field_14(1.0f); }, "75 00 00 80 3F"),
      encode<pb::ActuatorFeedback>(
          "named fields and the second position",
          [](auto& m) {
            // The two positions are separate fields, 12 and 13, with the tags 62 and 6A. The zero
            // floats are present because their setters were called.
            m.mutable_field_13();
            m.mutable_high_res_position();
            m.set_effort(0.0f);
            m.set_velocity(0.0f);
            m.set_position(0.0f);
          },
          "0D 00 00 00 00 15 00 00 00 00 1D 00 00 00 00 62 00 6A 00"),
      encode<pb::MobileData>(
          "field 3 enumeration and sub-messages",
          [](auto& m) {
            // The enumeration is a plain varint behind the two empty sub-messages, so its number 6
            // is its only value byte.
            m.set_field_3(pb::MOBILE_DATA_FIELD3_ENUM_6);
            m.mutable_field_2();
            m.mutable_field_1();
          },
          "0A 00 12 00 18 06"),
      encode<pb::Feedback>(
          "wrench has a two-byte tag", [](auto& m) { m.mutable_wrench(); }, "A2 06 00"),
      encode<pb::Feedback>(
          "field order 1 3..15 100",
          [](auto& m) {
            // Mixes the two kinds of field: the floats 3 to 5 take five bytes each even at zero,
            // and the empty sub-messages two. The jump from field 15 to 100 brings the two-byte
            // tag A2 06.
            m.mutable_wrench();
            m.mutable_motor_driver();
            m.mutable_field_14();
            m.mutable_mobile();
            m.mutable_field_12();
            m.mutable_field_11();
            m.mutable_io();
            m.mutable_actuator();
            m.mutable_field_8();
            m.mutable_field_7();
            m.mutable_field_6();
            m.set_field_5(0.0f);
            m.set_field_4(0.0f);
            m.set_field_3(0.0f);
            m.mutable_led();
          },
          "0A 00 1D 00 00 00 00 25 00 00 00 00 2D 00 00 00 00 32 00 3A 00 42 00 4A 00 "
          "52 00 5A 00 62 00 6A 00 72 00 7A 00 A2 06 00"),

      // Bootloader.
      encode<pb::Bootloader>(
          "flags true false",
          [](auto& m) {
            // The values differ, so the output would show it if the two flags changed places.
            m.set_field_11(false);
            m.set_field_10(true);
          },
          "50 01 58 00"),
      encode<pb::Bootloader>(
          "flags false false",
          [](auto& m) {
            // With both flags false the message is still four bytes long, not empty.
            m.set_field_10(false);
            m.set_field_11(false);
          },
          "50 00 58 00"),
      encode<pb::Bootloader>(
          "field order 1..5 10 11",
          [](auto& m) {
            // The flag is set before the sub-messages but has the highest number in use here, so
            // 50 01 ends the output.
            m.set_field_10(true);
            m.mutable_field_5();
            m.mutable_field_4();
            m.mutable_field_3();
            m.mutable_field_2();
            m.mutable_field_1();
          },
          "0A 00 12 00 1A 00 22 00 2A 00 50 01"),
      encode<pb::Write>(
          "uint32 max is not sign-extended", [](auto& m) { m.set_field_1(4294967295u); }, "08 FF FF FF FF 0F"),
      encode<pb::Write>(
          "field order 1 2 3 4 5 8 10 11",
          [](auto& m) {
            // Each value is distinct within its kind, so two fields that were swapped would change
            // the bytes. The texts come after the number or enumeration of lower fields: 42 is
            // field 8, 5A is field 11.
            m.set_field_11("b");
            m.set_field_10(pb::Statuses::STATUS_2);
            m.set_field_8("a");
            m.set_field_5(pb::Partitions::PARTITION_3);
            m.set_field_4(true);
            m.set_field_3(3);
            m.set_field_2(2);
            m.set_field_1(1);
          },
          "08 01 10 02 18 03 20 01 28 03 42 01 61 50 02 5A 01 62"),
      encode<pb::Read>(
          "all fields",
          [](auto& m) {
            // Field 1 is an enumeration here and a plain number in the write message above; on the
            // wire both are varints under the tag 08.
            m.set_field_11("s");
            m.set_field_10(pb::Statuses::STATUS_1);
            m.set_field_8("b");
            m.set_field_3(3);
            m.set_field_2(2);
            m.set_field_1(pb::Partitions::PARTITION_2);
          },
          "08 02 10 02 18 03 42 01 62 50 01 5A 01 73"),
      encode<pb::Erase>(
          "all fields",
          [](auto& m) {
            // Status 0 and the empty text are values that were set, so they are written as 50 00
            // and 5A 00.
            m.set_field_1(pb::Partitions::PARTITION_1);
            m.set_field_10(pb::Statuses::STATUS_0);
            m.set_field_11("");
          },
          "08 01 50 00 5A 00"),
      encode<pb::PartitionLengthRequest>(
          "all fields",
          [](auto& m) {
            // Partition 0 is written as 08 00, so a request for it does not look like a request
            // that names no partition.
            m.set_field_1(pb::Partitions::PARTITION_0);
            m.set_field_2(9);
            m.set_field_10(pb::Statuses::STATUS_2);
            m.set_field_11("x");
          },
          "08 00 10 09 50 02 5A 01 78"),
      encode<pb::SetKey>(
          "empty key is present", [](auto& m) { m.set_field_1(""); }, "0A 00"),

      // SettingsDataTypes: names map to the numbers, not to the gain-block order.
      encode<ps::Pid>(
          "empty", [](auto&) {}, ""),
      encode<ps::Pid>(
          "all sixteen fields, value = field number",
          [](auto& m) {
            // A setter bound to the wrong number would put the wrong float behind a tag: field 16
            // must carry 16.0. The flags, fields 7 and 14, cannot hold their number, so only their
            // tags 38 and 70 identify them. Field 15 still has a one-byte tag, 7D, and field 16 is
            // the first with two, 85 01.
            m.set_min_output(16.0f);
            m.set_min_target(15.0f);
            m.set_d_on_error(true);
            m.set_output_lowpass(13.0f);
            m.set_target_lowpass(12.0f);
            m.set_max_output(11.0f);
            m.set_max_target(10.0f);
            m.set_field_9(9.0f);
            m.set_punch(8.0f);
            m.set_field_7(true);
            m.set_i_clamp(6.0f);
            m.set_dead_zone(5.0f);
            m.set_feed_forward(4.0f);
            m.set_kd(3.0f);
            m.set_ki(2.0f);
            m.set_kp(1.0f);
          },
          "0D 00 00 80 3F 15 00 00 00 40 1D 00 00 40 40 25 00 00 80 40 2D 00 00 A0 40 "
          "35 00 00 C0 40 38 01 45 00 00 00 41 4D 00 00 10 41 55 00 00 20 41 5D 00 00 30 41 "
          "65 00 00 40 41 6D 00 00 50 41 70 01 7D 00 00 70 41 85 01 00 00 80 41"),
      encode<ps::Pid>(
          "min_target is field 15", [](auto& m) { m.set_min_target(1.0f); }, "7D 00 00 80 3F"),
      encode<ps::Pid>(
          "min_output is field 16", [](auto& m) { m.set_min_output(1.0f); }, "85 01 00 00 80 3F"),

      // Settings: actuator settings.
      encode<ps::Actuator>(
          "fresh actuator", [](auto&) {}, ""),
      encode<ps::Actuator>(
          "empty gain block is present", [](auto& m) { m.mutable_position_gains(); }, "1A 00"),
      encode<ps::Actuator>(
          "limit strategy min motor hold",
          [](auto& m) { m.set_position_limit_strategy_min(ps::PositionLimitStrategies::MOTOR_HOLD); }, "70 00"),
      encode<ps::Actuator>(
          "named fields 1 and 3 to 15",
          [](auto& m) {
            // DISABLED is number 3 in this enumeration, which gives 78 03.
            m.set_position_limit_strategy_max(ps::PositionLimitStrategies::DISABLED);
            // SPRING, number 1, is what this field reads when absent. It was set, so 70 01 is
            // written all the same.
            m.set_position_limit_strategy_min(ps::PositionLimitStrategies::SPRING);
            m.set_effort_limit_max(4.0f);
            m.set_effort_limit_min(3.0f);
            m.set_velocity_limit_max(2.0f);
            m.set_velocity_limit_min(1.0f);
            // The same name stands for different numbers in different enumerations: MOTOR_HOLD is
            // 2 for the motion stop, written 48 02, but 0 for the position limits, as in the case
            // above.
            m.set_mstop_strategy(ps::MotionStopStrategies::MOTOR_HOLD);
            m.mutable_position_limit_max()->set_revolutions(1);
            // The limits are zigzag numbers in their own blocks: -1 becomes 1 and 1 becomes 2,
            // which gives 3A 02 08 01 for the lower limit and 42 02 08 02 for the upper.
            m.mutable_position_limit_min()->set_revolutions(-1);
            m.set_field_6(0.0f);
            m.mutable_effort_gains();
            m.mutable_velocity_gains();
            m.mutable_position_gains()->set_kp(1.0f);
            m.set_control_strategy(ps::ControlStrategies::CONTROL_STRATEGY_6);
          },
          "08 06 1A 05 0D 00 00 80 3F 22 00 2A 00 35 00 00 00 00 3A 02 08 01 42 02 08 02 "
          "48 02 55 00 00 80 3F 5D 00 00 00 40 65 00 00 40 40 6D 00 00 80 40 70 01 78 03"),
      encode<ps::Actuator>(
          "repeated fields 2 and 16 are unpacked",
          [](auto& m) {
            // Unpacked means that the tag is repeated before each element, 10 00 10 03, with no
            // common length. An element of 0 is written like any other.
            m.add_field_2(ps::ControlStrategies::CONTROL_STRATEGY_0);
            m.add_field_2(ps::ControlStrategies::CONTROL_STRATEGY_3);
            m.add_field_16(1.0f);
            m.add_field_16(2.0f);
          },
          "10 00 10 03 85 01 00 00 80 3F 85 01 00 00 00 40"),
      encode<ps::Actuator>(
          "field 20 follows field 17",
          [](auto& m) {
            // The tags follow the numbers and not the order of the calls: field 17 gives 141, or
            // 8D 01, and field 20 gives 162, or A2 01.
            m.mutable_field_20();
            m.set_field_17(1.0f);
          },
          "8D 01 00 00 80 3F A2 01 00"),
      encode<ps::GearTrain>(
          "all four fields in 14 bytes",
          [](auto& m) {
            // The 14 bytes are two floats of five bytes each and two small varints of two bytes
            // each.
            m.set_field_7(4);
            m.set_field_6(3);
            m.set_field_3(2.0f);
            m.set_field_2(1.0f);
          },
          "15 00 00 80 3F 1D 00 00 00 40 30 03 38 04"),

      // Settings: settings tree.
      encode<ps::Settings>(
          "only field 1001 false", [](auto& m) { m.set_field_1001(false); }, "C8 3E 00"),
      encode<ps::Settings>(
          "only field 1001 true", [](auto& m) { m.set_field_1001(true); }, "C8 3E 01"),
      encode<ps::Settings>(
          "field order 1..9 1001..1003",
          [](auto& m) {
            // 1001 times 8 is 8008, written C8 3E. The next two numbers add 8 each, so only the
            // first tag byte changes, to D0 and D8.
            m.set_field_1003(true);
            m.set_field_1002(false);
            m.set_field_1001(true);
            m.mutable_field_9();
            m.mutable_field_8();
            m.mutable_user_settings();
            m.mutable_mobile();
            m.mutable_field_5();
            m.mutable_io_config();
            m.mutable_actuator();
            m.mutable_imu();
            m.mutable_name();
          },
          "0A 00 12 00 1A 00 22 00 2A 00 32 00 3A 00 42 00 4A 00 C8 3E 01 D0 3E 00 D8 3E 01"),
      encode<ps::Name>(
          "name and family",
          [](auto& m) {
            m.set_family("f");
            m.set_name("n");
          },
          "0A 01 6E 12 01 66"),
      encode<ps::Imu>(
          "sparse numbers",
          [](auto& m) {
            // A negative int32 is sign-extended to 64 bits before it is written as a varint, so -1
            // takes ten bytes. It is not zigzag, unlike revolutions, where -1 takes one.
            m.set_field_21(-1);
            m.set_field_20(2);
            m.set_field_12(true);
            m.set_field_11(1);
            m.set_field_10(0);
          },
          "50 00 58 01 60 01 A0 01 02 A8 01 FF FF FF FF FF FF FF FF FF 01"),
      encode<ps::IoConfig>(
          "bank b is field b + 1",
          [](auto& m) {
            // Here bank 0 is set as well, so the sequence starts with 0A, the tag of field 1.
            m.mutable_bank_5();
            m.mutable_bank_4();
            m.mutable_bank_3();
            m.mutable_bank_2();
            m.mutable_bank_1();
            m.mutable_bank_0();
          },
          "0A 00 12 00 1A 00 22 00 2A 00 32 00"),
      encode<ps::PinBankConfig>(
          "label n is field 8 + n",
          [](auto& m) {
            // Each label holds its own number as text, so a label under the wrong tag would be
            // visible. Label 7 is field 15, tag 7A; label 8 is field 16 and so the only one with a
            // two-byte tag, 82 01.
            m.set_label_8("8");
            m.set_label_7("7");
            m.set_label_6("6");
            m.set_label_5("5");
            m.set_label_4("4");
            m.set_label_3("3");
            m.set_label_2("2");
            m.set_label_1("1");
          },
          "4A 01 31 52 01 32 5A 01 33 62 01 34 6A 01 35 72 01 36 7A 01 37 82 01 01 38"),
      encode<ps::PinBankConfig>(
          "pin types are eight single fields",
          [](auto& m) {
            // The types are separate fields and not one repeated field, so the ones between 1 and
            // 8 can stay absent.
            m.set_field_8(ps::PinTypes::PIN_TYPE_4);
            m.set_field_1(ps::PinTypes::PIN_TYPE_0);
          },
          "08 00 40 04"),
      encode<ps::Mobile>(
          "layout type has the tag A8 06",
          [](auto& m) {
            // Field 103 is an int32, so -1 takes ten bytes behind its tag B8 06. The layout type,
            // field 101, is set last and written first.
            m.set_field_103(-1);
            m.set_field_102(1);
            m.set_layout_serialization_type(ps::LayoutSerializationTypes::LAYOUT_SERIALIZATION_TYPE_1);
          },
          "A8 06 01 B0 06 01 B8 06 FF FF FF FF FF FF FF FF FF 01"),
      encode<ps::Mobile>(
          "300 layout bytes take 2 + 2 + 300", [](auto& m) { m.set_layout(std::string(300, 'x')); },
          "A2 06 AC 02 " + repeatHex("78", 300)),
      encode<ps::UserSettings>(
          "float n is field n, bytes n is field 10 + n",
          [](auto& m) {
            m.set_bytes_8("h");
            m.set_bytes_7("g");
            m.set_bytes_6("f");
            m.set_bytes_5("e");
            // The length is given explicitly because a string built from the bare literal would
            // end at the zero byte and be empty. The expected 5A 01 00 is one byte with the value
            // zero.
            m.set_bytes_1(std::string("\0", 1));
            m.set_float_8(8.0f);
            m.set_float_1(1.0f);
          },
          "0D 00 00 80 3F 45 00 00 00 41 5A 01 00 7A 01 65 82 01 01 66 8A 01 01 67 92 01 01 68"),
      encode<ps::UserSettings>(
          "floats 2 to 7 and bytes 2 to 4",
          [](auto& m) {
            // Completes the case above with the numbers it leaves out. Zero floats take their full
            // five bytes, and empty byte fields are written as a tag and a length of 0: 62, 6A and
            // 72 are fields 12 to 14.
            m.set_float_2(0.0f);
            m.set_float_3(0.0f);
            m.set_float_4(0.0f);
            m.set_float_5(0.0f);
            m.set_float_6(0.0f);
            m.set_float_7(0.0f);
            m.set_bytes_2("");
            m.set_bytes_3("");
            m.set_bytes_4("");
          },
          "15 00 00 00 00 1D 00 00 00 00 25 00 00 00 00 2D 00 00 00 00 35 00 00 00 00 "
          "3D 00 00 00 00 62 00 6A 00 72 00"),
      encode<ps::RuntimeData>(
          "field order 1 2 3 4 50 51 52",
          [](auto& m) {
            // The numbers jump from 4 to 50, so the first four fields have one-byte tags and the
            // last three two-byte ones: 92 03, 9A 03 and A2 03.
            m.mutable_field_52();
            m.mutable_field_51();
            m.mutable_field_50();
            m.set_field_4(4);
            m.set_field_3(3);
            m.mutable_field_2();
            m.set_field_1(1);
          },
          "08 01 12 00 18 03 20 04 92 03 00 9A 03 00 A2 03 00"),
      encode<ps::RuntimeDataArray>(
          "unpacked repeated fields",
          [](auto& m) {
            // Two orders apply at once: field 1 goes before field 2 although it was filled later,
            // and within field 1 the elements keep the order in which they were added.
            m.add_field_2(-1);
            m.add_field_1(1.0f);
            m.add_field_1(2.0f);
          },
          "0D 00 00 80 3F 0D 00 00 00 40 10 FF FF FF FF FF FF FF FF FF 01"),
      encode<ps::RuntimeDataMatrix>(
          "unpacked repeated fields",
          [](auto& m) {
            // With a single element, the float tags 0D and 15 show the unpacked form: a packed
            // list would carry 0A and 12 with a length.
            m.add_field_3(1);
            m.add_field_2(2.0f);
            m.add_field_1(1.0f);
          },
          "0D 00 00 80 3F 15 00 00 00 40 18 01"),

      // MotorDriver.
      encode<ps::MotorDriver>(
          "no field set", [](auto&) {}, ""),
      encode<ps::MotorDriver>(
          "repeated string keeps its order",
          [](auto& m) {
            // The empty second string must survive at its place, so 7A 00 follows the 7A 02 of the
            // first.
            m.add_field_15("ab");
            m.add_field_15("");
          },
          "7A 02 61 62 7A 00"),
      encode<ps::MotorDriver>(
          "field order 1..6 14 15",
          [](auto& m) {
            // Both a repeated string with one empty element and a false flag leave two bytes each,
            // 7A 00 and 70 00.
            m.add_field_15("");
            m.set_field_14(false);
            m.mutable_field_6();
            m.mutable_field_5();
            m.mutable_field_4();
            m.mutable_field_3();
            m.mutable_field_2();
            m.mutable_field_1();
          },
          "0A 00 12 00 1A 00 22 00 2A 00 32 00 70 00 7A 00"),
      encode<ps::EncoderConfig>(
          "default-valued field set explicitly", [](auto& m) { m.set_field_4(1); }, "20 01"),
      encode<ps::BoardConfig>(
          "int32 -1 takes ten bytes", [](auto& m) { m.set_field_8(-1); }, "40 FF FF FF FF FF FF FF FF FF 01"),
      encode<ps::BoardConfig>(
          "uint32 max takes five bytes", [](auto& m) { m.set_field_11(4294967295u); }, "58 FF FF FF FF 0F"),
      encode<ps::BoardConfig>(
          "field 16 has a two-byte tag", [](auto& m) { m.set_field_16(ps::HallOffsets::HALL_OFFSET_1); }, "80 01 01"),
      encode<ps::Controller>(
          "two gain blocks",
          [](auto& m) {
            // Both gain blocks have the same message type, so only the tags tell them apart: 52 is
            // field 10, left empty, and 5A is field 11, which holds the five bytes of kp.
            m.mutable_field_11()->set_kp(1.0f);
            m.mutable_field_10();
            m.set_field_2(ps::MotorControlModes::MOTOR_CONTROL_MODE_4);
          },
          "10 04 52 00 5A 05 0D 00 00 80 3F"),

      // RemoteServices.
      encode<pb::RemoteServices>(
          "calibrate fields 4 and 5",
          [](auto& m) {
            // The order rule holds inside a sub-message too: the flag of field 4 precedes the
            // float of field 5 although it was set later.
            m.mutable_calibrate()->set_field_5(0.5f);
            m.mutable_calibrate()->set_field_4(true);
          },
          "0A 07 20 01 2D 00 00 00 3F"),
      encode<pb::RemoteServices>(
          "all three services",
          [](auto& m) {
            // Presence is tracked per service: the first and third are written with length 0, the
            // second with its two-byte flag.
            m.mutable_field_3();
            m.mutable_field_2()->set_field_1(true);
            m.mutable_calibrate();
          },
          "0A 00 12 02 08 01 1A 00"),
      encode<pb::Calibrate>(
          "converter pairs 8/9 and 11/12",
          [](auto& m) {
            // Each pair is a flag followed by a float, so the wire types alternate: 40 and 58 are
            // varints, 4D and 65 are four fixed bytes.
            m.set_field_12(2.0f);
            m.set_field_11(true);
            m.set_field_9(1.0f);
            m.set_field_8(true);
          },
          "40 01 4D 00 00 80 3F 58 01 65 00 00 00 40"),
      encode<pb::Calibrate>(
          "repeated float 22 is unpacked",
          [](auto& m) {
            // The tag is 22 times 8 plus 5, which is 181, or B5 01, and it is repeated for each
            // float.
            m.add_field_22(1.0f);
            m.add_field_22(2.0f);
          },
          "B5 01 00 00 80 3F B5 01 00 00 00 40"),
      encode<pb::Calibrate>(
          "uint32 max in field 29", [](auto& m) { m.set_field_29(4294967295u); }, "E8 01 FF FF FF FF 0F"),
      encode<pb::Calibrate>(
          "enumerations 27 28 38",
          [](auto& m) {
            // Enumeration numbers are written in hex here: type 10 is 0A and target 13 is 0D. The
            // tag of field 38 is 304, written B0 02.
            m.set_field_38(pb::CalibrationTargets::CALIBRATION_TARGET_13);
            m.set_field_28(pb::CalibrationTypes::CALIBRATION_TYPE_10);
            m.set_field_27(pb::CalibrationActions::CALIBRATION_ACTION_4);
          },
          "D8 01 04 E0 01 0A B0 02 0D"),
      encode<pb::DataCapture>(
          "sources and repeated floats",
          [](auto& m) {
            // Fields 28 and 21 are repeated floats with one element each. The tag and the four
            // value bytes follow directly, without a length, so these lists are unpacked as well.
            m.add_field_28(1.0f);
            m.add_field_21(1.0f);
            m.set_field_18(pb::DataCaptureSources::DATA_CAPTURE_SOURCE_26);
            // Source 0 is set explicitly and written as 58 00. Field 18 has the same enumeration
            // and carries 26, or 1A.
            m.set_field_11(pb::DataCaptureSources::DATA_CAPTURE_SOURCE_0);
            m.set_field_3(pb::DataCaptureModes::DATA_CAPTURE_MODE_4);
            m.set_field_2(pb::DataCaptureStates::DATA_CAPTURE_STATE_4);
            m.set_field_1(pb::DataCaptureActions::DATA_CAPTURE_ACTION_3);
          },
          "08 03 10 04 18 04 58 00 90 01 1A AD 01 00 00 80 3F E5 01 00 00 80 3F"),
      encode<pb::Safety>(
          "flag", [](auto& m) { m.set_field_1(false); }, "08 00"),
  };
  return cases;
}

// Runs each case in both directions: build and serialize, then parse the expected bytes and
// serialize again. The second half reads from the table's hex and not from the first half's
// output, so it tests the parser on bytes the writer did not supply.
TEST(WireEncoding, BuiltMessagesSerializeToTheExpectedBytes) {
  for (const auto& c : encodeCases()) {
    // Adds the case name to failure messages, since the checks below share the same lines for the
    // whole table.
    SCOPED_TRACE(c.name);
    auto message = c.build();
    const std::string expected = canonicalHex(c.hex);
    EXPECT_EQ(serializedHex(*message), expected);
    // The size is computed separately from the writing, and the length prefixes of sub-messages
    // depend on such sizes, so it must match the byte count exactly.
    EXPECT_EQ(message->ByteSizeLong(), kemo_test::bytesFromHex(c.hex).size());

    // The same bytes parse back into a message that writes them unchanged.
    std::unique_ptr<MessageLite> parsed(message->New());
    // A failed parse ends the whole test, later cases included, because the comparison after it
    // would have nothing valid to look at.
    ASSERT_TRUE(kemo_test::parseCoded(*parsed, kemo_test::bytesFromHex(c.hex)));
    EXPECT_EQ(serializedHex(*parsed), expected);
  }
}

// The library's string forms must give the same bytes as the helper used by the table cases. Two
// nested messages are set so that length prefixes are covered as well.
TEST(WireEncoding, StandardSerializeFormsMatchTheBufferForm) {
  pb::RootMessage m;
  m.set_sender_id(42);
  m.mutable_command()->set_lifetime_ms(250);
  m.mutable_settings()->set_field_1001(true);
  const std::string viaBuffer = kemo_test::serialized(m);
  EXPECT_EQ(m.SerializeAsString(), viaBuffer);
  std::string viaString;
  ASSERT_TRUE(m.SerializeToString(&viaString));
  EXPECT_EQ(viaString, viaBuffer);
  // The cached size is what the last size computation stored, so this check has to come after a
  // serialization and before any further change to m.
  EXPECT_EQ(static_cast<size_t>(m.GetCachedSize()), viaBuffer.size());
}

}  // namespace
