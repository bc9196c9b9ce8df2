// Explicit schema defaults: an absent field reads its default, is not written,
// becomes present (and written) once set to that same value, and Clear brings
// the default back without presence.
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

namespace {

// One row of the table that the first test walks. The accessors take a plain MessageLite so that
// fields of different message types fit in one vector. Inside, they cast it back to the row's own
// type without a check, so a row's get, has and setToDefault may only be given a message from that
// row's make.
struct DefaultCase {
  std::string field;
  kemo_test::MessageFactory make;
  std::function<int(const MessageLite&)> get;
  std::function<bool(const MessageLite&)> has;
  std::function<void(MessageLite&)> setToDefault;
  // Kept as int so that enumerations and uint32 fields share one comparison; the macro casts the
  // getter's result to match.
  int expected;
  std::string setHex;  // bytes once set explicitly to the default
};

// clang-format off
#define KEMO_DEFAULT_CASE(Type, field, ValueType, value, hex)                                        \
  DefaultCase{#Type "." #field, kemo_test::factoryOf<Type>(),                                         \
              [](const MessageLite& m) { return static_cast<int>(static_cast<const Type&>(m).field()); }, \
              [](const MessageLite& m) { return static_cast<const Type&>(m).has_##field(); },          \
              [](MessageLite& m) { static_cast<Type&>(m).set_##field(static_cast<ValueType>(value)); },  \
              value, hex}
// clang-format on

const std::vector<DefaultCase>& defaultCases() {
  // Built once, on the first call. The hex column is the tag, field number times 8 plus wire type
  // 0, and then the value: field 12 with value 6 gives 60 06.
  static const std::vector<DefaultCase> cases = {
      KEMO_DEFAULT_CASE(pb::FirmwareInfo, field_10, pb::FirmwareInfoField10Enum, 2, "50 02"),
      KEMO_DEFAULT_CASE(pb::MotorDriverFeedback, field_12, pb::HallStates::HallState, 6, "60 06"),
      KEMO_DEFAULT_CASE(ps::Actuator, position_limit_strategy_min, ps::PositionLimitStrategies::PositionLimitStrategy,
                        1, "70 01"),
      KEMO_DEFAULT_CASE(ps::Actuator, position_limit_strategy_max, ps::PositionLimitStrategies::PositionLimitStrategy,
                        1, "78 01"),
      KEMO_DEFAULT_CASE(ps::EncoderConfig, field_4, uint32_t, 1, "20 01"),
      KEMO_DEFAULT_CASE(ps::EncoderConfig, field_5, uint32_t, 1, "28 01"),
      KEMO_DEFAULT_CASE(ps::EncoderConfig, field_6, uint32_t, 1, "30 01"),
      KEMO_DEFAULT_CASE(ps::BoardConfig, field_12, uint32_t, 1, "60 01"),
  };
  // A reference to the static table, so callers may keep it without copying the rows.
  return cases;
}

#undef KEMO_DEFAULT_CASE

// Takes one message per row through four states: fresh, parsed from nothing, set, cleared. The
// steps share that message, so each relies on the state the previous one left.
TEST(WireDefaults, ExplicitDefaultsReadWithoutPresence) {
  for (const auto& c : defaultCases()) {
    SCOPED_TRACE(c.field);
    auto m = c.make();
    EXPECT_FALSE(c.has(*m));
    EXPECT_EQ(c.get(*m), c.expected);
    EXPECT_EQ(kemo_test::serializedHex(*m), "");

    // Empty input is a valid message. Parsing it must succeed and must not turn the default into a
    // present value.
    ASSERT_TRUE(kemo_test::parseCoded(*m, ""));
    EXPECT_FALSE(c.has(*m));
    EXPECT_EQ(c.get(*m), c.expected);

    // The value read does not change here, only the presence bit does. That bit decides whether
    // the field is written, so a setter that skipped equal values would fail on the next line.
    c.setToDefault(*m);
    EXPECT_TRUE(c.has(*m));
    EXPECT_EQ(kemo_test::serializedHex(*m), kemo_test::canonicalHex(c.setHex));

    // The set step before this one makes the check meaningful: there is now a presence bit to
    // drop.
    m->Clear();
    EXPECT_FALSE(c.has(*m));
    EXPECT_EQ(c.get(*m), c.expected);
    EXPECT_EQ(kemo_test::serializedHex(*m), "");
  }
}

// The values used here differ from the defaults, so a Clear that dropped only the presence bit and
// left the stored value would be caught.
TEST(WireDefaults, ClearAfterADifferentValueRestoresTheDefault) {
  ps::Actuator a;
  a.set_position_limit_strategy_min(ps::PositionLimitStrategies::DISABLED);
  a.Clear();
  EXPECT_EQ(a.position_limit_strategy_min(), ps::PositionLimitStrategies::SPRING);

  pb::FirmwareInfo f;
  // Field 10 arrives as an explicit 0 while its default is 2. The 0 read back shows that the
  // parser stored it, and Clear must then bring back 2.
  ASSERT_TRUE(kemo_test::parseCoded(f, kemo_test::bytesFromHex("50 00")));
  EXPECT_EQ(f.field_10(), pb::FIRMWARE_INFO_FIELD10_ENUM_0);
  f.Clear();
  EXPECT_EQ(f.field_10(), pb::FIRMWARE_INFO_FIELD10_ENUM_2);
}

// Sub-messages are compared by address: the getter of an absent one returns the shared default
// instance of its type, not a new object.
TEST(WireDefaults, OtherFieldsDefaultToZeroAndAbsentSubMessagesToDefaultInstances) {
  const ps::Actuator a;
  EXPECT_EQ(a.control_strategy(), ps::ControlStrategies::CONTROL_STRATEGY_0);
  EXPECT_EQ(a.mstop_strategy(), ps::MotionStopStrategies::DISABLED);
  EXPECT_EQ(&a.position_gains(), &ps::Pid::default_instance());
  EXPECT_EQ(a.velocity_limit_min(), 0.0f);

  const ps::MotorDriver d;
  EXPECT_EQ(&d.field_1(), &ps::ThermalModel::default_instance());
  EXPECT_EQ(&d.field_2(), &ps::Controller::default_instance());
  EXPECT_EQ(&d.field_3(), &ps::Encoders::default_instance());
  EXPECT_EQ(&d.field_4(), &ps::Motor::default_instance());
  EXPECT_EQ(&d.field_5(), &ps::BoardConfig::default_instance());
  EXPECT_EQ(&d.field_6(), &ps::BoardCalibration::default_instance());
  // The default instance of a message reads its own explicit defaults.
  EXPECT_EQ(d.field_3().field_9().field_4(), 1u);
  // Two getters deep with nothing set: the 1 comes from the default instance of BoardConfig, not
  // from any storage in d.
  EXPECT_EQ(d.field_5().field_12(), 1u);

  const pb::RootMessage r;
  EXPECT_EQ(&r.settings(), &ps::Settings::default_instance());
  EXPECT_EQ(r.firmware_info().field_10(), pb::FIRMWARE_INFO_FIELD10_ENUM_2);
  EXPECT_EQ(r.feedback().motor_driver().field_12(), pb::HallStates::HALL_STATE_6);
}

}  // namespace
