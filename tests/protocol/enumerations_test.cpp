// Enumeration fields are closed: a value outside the enumeration's numbers is
// not stored but kept, with its tag, among the unknown-field bytes. The table
// below lists every enumeration field of the schemas with the numbers its
// enumeration accepts, and probes each number up to a few past the largest.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "support/wire_bytes.h"

namespace pb = mechabrix::firmware::protos;
namespace ps = mechabrix::firmware::protos::settings;
using google::protobuf::MessageLite;
using kemo_test::varint;

namespace {

struct EnumField {
  std::string where;
  kemo_test::MessageFactory make;
  std::vector<int> fields;  // field numbers that share one enumeration
  std::set<int> accepted;
};

template <class T>
EnumField enumField(std::string where, std::vector<int> fields, std::set<int> accepted) {
  return {std::move(where), kemo_test::factoryOf<T>(), std::move(fields), std::move(accepted)};
}

std::set<int> upTo(int last) {
  std::set<int> s;
  for (int v = 0; v <= last; ++v) s.insert(v);
  return s;
}

const std::vector<EnumField>& enumFields() {
  static const std::vector<EnumField> table = {
      // Core
      enumField<pb::ModuleState>("ModuleState", {1}, upTo(3)),
      enumField<pb::ModuleState>("ModuleState", {2}, upTo(4)),
      enumField<pb::ModuleState>("ModuleState", {3}, upTo(1)),
      enumField<pb::ModuleState>("ModuleState", {4, 5, 6, 8}, upTo(5)),
      enumField<pb::ModuleState>("ModuleState", {7}, upTo(2)),
      enumField<pb::FirmwareInfo>("FirmwareInfo", {10}, upTo(2)),
      enumField<pb::RootMessage>("RootMessage", {1016}, upTo(2)),
      // Control
      enumField<pb::MobileData>("MobileData", {3}, upTo(6)),
      enumField<pb::MotorDriverFeedback>("MotorDriverFeedback", {12}, upTo(6)),
      // Bootloader
      enumField<pb::Read>("Read", {1}, upTo(3)),
      enumField<pb::Write>("Write", {5}, upTo(3)),
      enumField<pb::Erase>("Erase", {1}, upTo(3)),
      enumField<pb::PartitionLengthRequest>("PartitionLengthRequest", {1}, upTo(3)),
      enumField<pb::Read>("Read", {10}, upTo(2)),
      enumField<pb::Write>("Write", {10}, upTo(2)),
      enumField<pb::Erase>("Erase", {10}, upTo(2)),
      enumField<pb::PartitionLengthRequest>("PartitionLengthRequest", {10}, upTo(2)),
      enumField<pb::SetKey>("SetKey", {10}, upTo(2)),
      // Settings
      enumField<ps::Actuator>("Actuator", {1}, upTo(6)),
      enumField<ps::Actuator>("Actuator", {9}, upTo(2)),
      enumField<ps::Actuator>("Actuator", {14, 15}, upTo(3)),
      enumField<ps::PinBankConfig>("PinBankConfig", {1, 2, 3, 4, 5, 6, 7, 8}, upTo(4)),
      enumField<ps::Mobile>("Mobile", {101}, upTo(2)),
      // MotorDriver
      enumField<ps::ThermalModel>("ThermalModel", {10}, upTo(3)),
      enumField<ps::Controller>("Controller", {2}, upTo(4)),
      enumField<ps::Encoders>("Encoders", {4, 5, 6}, upTo(6)),
      enumField<ps::Encoders>("Encoders", {8}, upTo(2)),
      enumField<ps::EncoderConfig>("EncoderConfig", {1}, upTo(5)),
      enumField<ps::EncoderConfig>("EncoderConfig", {10}, upTo(1)),
      enumField<ps::EncoderConfig>("EncoderConfig", {12}, upTo(2)),
      enumField<ps::BoardConfig>("BoardConfig", {14}, upTo(1)),
      enumField<ps::BoardConfig>("BoardConfig", {15}, upTo(5)),
      enumField<ps::BoardConfig>("BoardConfig", {16}, upTo(1)),
      // RemoteServices: two enumerations leave gaps in their numbering.
      enumField<pb::Calibrate>("Calibrate", {27}, upTo(4)),
      enumField<pb::Calibrate>("Calibrate", {28}, {0, 1, 2, 3, 10}),
      enumField<pb::Calibrate>("Calibrate", {38}, {0, 1, 2, 3, 10, 11, 12, 13}),
      enumField<pb::DataCapture>("DataCapture", {1}, upTo(3)),
      enumField<pb::DataCapture>("DataCapture", {2}, upTo(4)),
      enumField<pb::DataCapture>("DataCapture", {3}, upTo(4)),
      enumField<pb::DataCapture>("DataCapture", {11, 12, 13, 14, 15, 16, 17, 18}, upTo(26)),
  };
  return table;
}

// A singular field seen twice keeps only the last value when it is stored,
// while a rejected value goes to the unknown bytes both times; the written
// bytes therefore tell which happened without naming the field.
TEST(WireEnumerations, EveryEnumerationFieldAcceptsExactlyItsNumbers) {
  for (const auto& e : enumFields()) {
    const int probeLimit = *e.accepted.rbegin() + 3;
    for (int field : e.fields) {
      for (int value = 0; value <= probeLimit; ++value) {
        SCOPED_TRACE(e.where + " field " + std::to_string(field) + " value " + std::to_string(value));
        const std::string once = varint(static_cast<uint64_t>(field) << 3) + varint(static_cast<uint64_t>(value));
        auto m = e.make();
        ASSERT_TRUE(kemo_test::parseCoded(*m, once + once));
        const bool accepted = e.accepted.count(value) != 0;
        EXPECT_EQ(kemo_test::serialized(*m), accepted ? once : once + once)
            << (accepted ? "expected the value to be stored" : "expected the value to be rejected");
      }
    }
  }
}

TEST(WireEnumerations, RejectedValueDoesNotReplaceAnAcceptedOne) {
  pb::ModuleState m;
  ASSERT_TRUE(kemo_test::parseCoded(m, kemo_test::bytesFromHex("20 02 20 06")));
  EXPECT_EQ(m.field_4(), pb::MODULE_STATE_FIELD4_ENUM_2);
  EXPECT_EQ(kemo_test::serializedHex(m), "20 02 20 06");
}

TEST(WireEnumerations, NamedValuesCarryTheirNumbers) {
  EXPECT_EQ(ps::MotionStopStrategies::DISABLED, 0);
  EXPECT_EQ(ps::MotionStopStrategies::MOTOR_OFF, 1);
  EXPECT_EQ(ps::MotionStopStrategies::MOTOR_HOLD, 2);
  EXPECT_EQ(ps::PositionLimitStrategies::MOTOR_HOLD, 0);
  EXPECT_EQ(ps::PositionLimitStrategies::SPRING, 1);
  EXPECT_EQ(ps::PositionLimitStrategies::MOTOR_OFF, 2);
  EXPECT_EQ(ps::PositionLimitStrategies::DISABLED, 3);
}

}  // namespace
