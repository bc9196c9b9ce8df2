/*
 * Turns one command record into fields of a wire message. Each slot of the record has a presence
 * bit, which a small view object looks up; tables pair slots with field writers where a value
 * copies straight across, and separate functions handle the groups that have rules of their own.
 * Protobuf's mutable accessors create a sub-message as soon as they are called, so optional groups
 * test their slots before touching one. The entry point at the end runs the writers one after
 * another on the same message, and some parts, such as the actuator settings, go out with every
 * non-null command.
 */
#include "conversions/command_to_message.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "conversions/angle_split.h"
#include "conversions/gain_fields.h"
#include "conversions/led_color.h"
#include "conversions/wire_field.h"
#include "messages/field_layout.h"
#include "messages/presence_bits.h"

namespace kemo::conversions {

using namespace kemo::messages;

namespace {

namespace protos = mechabrix::firmware::protos;
namespace settings = mechabrix::firmware::protos::settings;

// Marks a number the caller left unset in fields that are sent anyway; a 0 there would read as a
// real set-point.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Read-only access to the record through its presence bits. It holds a reference and no copy, so
// it must not outlive the command; it is built on the stack for a single conversion.
struct CommandView {
  const Command& record;

  // Only the presence bit decides, never the stored value, so a slot explicitly set to 0 still
  // counts as set.
  bool has(KemoFieldKind kind, std::uint32_t i) const { return isPresent(record, kind, i); }
  bool hasFloat(std::uint32_t i) const { return has(KemoFieldKindFloat, i); }
  float floatOr(std::uint32_t i, float fallback) const {
    return hasFloat(i) ? record.float_fields[i] : fallback;
  }
  // A flag has no value beside its presence bit: the bit is the value, and unset and false are the
  // same thing.
  bool flag(std::uint32_t i) const { return has(KemoFieldKindFlag, i); }
};

// Float slots that map one to one onto a float field.
constexpr WriteRow<settings::Actuator, float> kActuatorFloats[] = {
    {41, KEMO_WIRE_WRITE(settings::Actuator, field_6)},
    {KemoCommandFloatVelocityLimitMin, KEMO_WIRE_WRITE(settings::Actuator, velocity_limit_min)},
    {KemoCommandFloatVelocityLimitMax, KEMO_WIRE_WRITE(settings::Actuator, velocity_limit_max)},
    {KemoCommandFloatEffortLimitMin, KEMO_WIRE_WRITE(settings::Actuator, effort_limit_min)},
    {KemoCommandFloatEffortLimitMax, KEMO_WIRE_WRITE(settings::Actuator, effort_limit_max)},
};

// Kept apart from the actuator table because these fields live in another sub-message, one that is
// created only when a value needs it.
constexpr WriteRow<settings::UserSettings, float> kUserSettingsFloats[] = {
    {KemoCommandFloatUserSettingsFloat1, KEMO_WIRE_WRITE(settings::UserSettings, float_1)},
    {KemoCommandFloatUserSettingsFloat2, KEMO_WIRE_WRITE(settings::UserSettings, float_2)},
    {KemoCommandFloatUserSettingsFloat3, KEMO_WIRE_WRITE(settings::UserSettings, float_3)},
    {KemoCommandFloatUserSettingsFloat4, KEMO_WIRE_WRITE(settings::UserSettings, float_4)},
    {KemoCommandFloatUserSettingsFloat5, KEMO_WIRE_WRITE(settings::UserSettings, float_5)},
    {KemoCommandFloatUserSettingsFloat6, KEMO_WIRE_WRITE(settings::UserSettings, float_6)},
    {KemoCommandFloatUserSettingsFloat7, KEMO_WIRE_WRITE(settings::UserSettings, float_7)},
    {KemoCommandFloatUserSettingsFloat8, KEMO_WIRE_WRITE(settings::UserSettings, float_8)},
};

using UserBytesMutable = std::string* (*)(settings::UserSettings&);
// The position in this array is an offset from the first user bytes slot, so the entries must stay
// in slot order.
constexpr UserBytesMutable kUserSettingsBytes[] = {
    KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_1), KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_2),
    KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_3), KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_4),
    KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_5), KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_6),
    KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_7), KEMO_WIRE_MUTABLE(settings::UserSettings, bytes_8),
};
// The lookup adds an index to this slot, which relies on the user bytes slots being consecutive.
constexpr std::uint32_t kUserSettingsBytesFirstString = KemoCommandStringUserSettingsBytes1;

// Each calibration value goes out with the switch that asks for it.
struct CalibrationRow {
  // The Float slot whose presence triggers both writers of the row.
  std::uint32_t slot;
  FieldWriter<protos::Calibrate, bool> request;
  FieldWriter<protos::Calibrate, float> value;
};
// The rows are independent and their order carries no meaning, but the two fields in a row belong
// together: slot 58, for example, sets field_11 to true and puts its value in field_12.
constexpr CalibrationRow kCalibrations[] = {
    {42, KEMO_WIRE_WRITE(protos::Calibrate, field_4), KEMO_WIRE_WRITE(protos::Calibrate, field_5)},
    {58, KEMO_WIRE_WRITE(protos::Calibrate, field_11), KEMO_WIRE_WRITE(protos::Calibrate, field_12)},
    {43, KEMO_WIRE_WRITE(protos::Calibrate, field_8), KEMO_WIRE_WRITE(protos::Calibrate, field_9)},
};

// The record stores enums as plain integers, so each row binds a setter to the validity check of
// that same protobuf enum and to the field's number. A new row must take all three from one field.
constexpr WriteRow<settings::Actuator, std::int32_t> kStrategies[] = {
    {KemoCommandEnumControlStrategy, writeEnumField<&settings::Actuator::set_control_strategy,
                       &settings::ControlStrategies_ControlStrategy_IsValid,
                       settings::Actuator::kControlStrategyFieldNumber>},
    {KemoCommandEnumMstopStrategy, writeEnumField<&settings::Actuator::set_mstop_strategy,
                       &settings::MotionStopStrategies_MotionStopStrategy_IsValid,
                       settings::Actuator::kMstopStrategyFieldNumber>},
    {KemoCommandEnumPositionLimitStrategyMin, writeEnumField<&settings::Actuator::set_position_limit_strategy_min,
                       &settings::PositionLimitStrategies_PositionLimitStrategy_IsValid,
                       settings::Actuator::kPositionLimitStrategyMinFieldNumber>},
    {KemoCommandEnumPositionLimitStrategyMax, writeEnumField<&settings::Actuator::set_position_limit_strategy_max,
                       &settings::PositionLimitStrategies_PositionLimitStrategy_IsValid,
                       settings::Actuator::kPositionLimitStrategyMaxFieldNumber>},
};

// Gain blocks: first Float slot, Bool slot, and the Actuator field.
struct GainBlockRow {
  // The gains of a block occupy kGainsPerBlock consecutive Float slots starting here.
  std::uint32_t firstFloat;
  std::uint32_t boolSlot;
  // Returns the block inside the actuator settings and creates it if it is not there yet.
  settings::Pid* (*block)(settings::Actuator&);
};
constexpr GainBlockRow kGainBlocks[] = {
    {KemoCommandFloatPositionKp, KemoCommandBoolPositionDOnError, KEMO_WIRE_MUTABLE(settings::Actuator, position_gains)},
    {KemoCommandFloatVelocityKp, KemoCommandBoolVelocityDOnError, KEMO_WIRE_MUTABLE(settings::Actuator, velocity_gains)},
    {KemoCommandFloatEffortKp, KemoCommandBoolEffortDOnError, KEMO_WIRE_MUTABLE(settings::Actuator, effort_gains)},
};

using PinValueMutable = protos::PinValue* (*)(protos::PinBank&);
// Index 0 is pin_1: the array counts from zero while the wire names count from one.
constexpr PinValueMutable kPins[kIoPinsPerBank] = {
    KEMO_WIRE_MUTABLE(protos::PinBank, pin_1), KEMO_WIRE_MUTABLE(protos::PinBank, pin_2),
    KEMO_WIRE_MUTABLE(protos::PinBank, pin_3), KEMO_WIRE_MUTABLE(protos::PinBank, pin_4),
    KEMO_WIRE_MUTABLE(protos::PinBank, pin_5), KEMO_WIRE_MUTABLE(protos::PinBank, pin_6),
    KEMO_WIRE_MUTABLE(protos::PinBank, pin_7), KEMO_WIRE_MUTABLE(protos::PinBank, pin_8),
};
using PinBankMutable = protos::PinBank* (*)(protos::IoData&);
// Bank names start at zero on the wire, so here the index and the name agree.
constexpr PinBankMutable kPinBanks[kIoBankCount] = {
    KEMO_WIRE_MUTABLE(protos::IoData, bank_0), KEMO_WIRE_MUTABLE(protos::IoData, bank_1),
    KEMO_WIRE_MUTABLE(protos::IoData, bank_2), KEMO_WIRE_MUTABLE(protos::IoData, bank_3),
    KEMO_WIRE_MUTABLE(protos::IoData, bank_4), KEMO_WIRE_MUTABLE(protos::IoData, bank_5),
};
using LabelBankMutable = settings::PinBankConfig* (*)(settings::IoConfig&);
// The labels belong to the settings part of the message and the pin values to the command part,
// hence a second set of bank accessors.
constexpr LabelBankMutable kLabelBanks[kIoBankCount] = {
    KEMO_WIRE_MUTABLE(settings::IoConfig, bank_0), KEMO_WIRE_MUTABLE(settings::IoConfig, bank_1),
    KEMO_WIRE_MUTABLE(settings::IoConfig, bank_2), KEMO_WIRE_MUTABLE(settings::IoConfig, bank_3),
    KEMO_WIRE_MUTABLE(settings::IoConfig, bank_4), KEMO_WIRE_MUTABLE(settings::IoConfig, bank_5),
};
using LabelMutable = std::string* (*)(settings::PinBankConfig&);
// Indexed by pin number minus one, because the label keys count pins from 1.
constexpr LabelMutable kLabels[kIoPinsPerBank] = {
    KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_1), KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_2),
    KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_3), KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_4),
    KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_5), KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_6),
    KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_7), KEMO_WIRE_MUTABLE(settings::PinBankConfig, label_8),
};

// Position, velocity and effort always travel together; the ones the caller
// did not set go out as NaN ("no set-point").
void writeActuatorCommand(const CommandView& c, protos::RootMessage& message) {
  const bool hasPosition = c.has(KemoFieldKindHighResAngle, KemoCommandHighResAnglePosition);
  // Returning before the first mutable call keeps the actuator command off the message altogether
  // when none of the three values is set.
  if (!hasPosition && !c.hasFloat(KemoCommandFloatVelocity) && !c.hasFloat(KemoCommandFloatEffort)) {
    return;
  }
  protos::ActuatorCommand& actuator = *message.mutable_command()->mutable_actuator();
  // Created even without a position, because it then has to carry the NaN.
  protos::HighResPosition& highRes = *actuator.mutable_high_res_position();
  if (hasPosition) {
    // Both wire forms are written from the same angle, so a reader of the coarse float and a
    // reader of the high-resolution pair get the same position.
    const KemoHighResAngle& position = c.record.high_res_angle_fields[KemoCommandHighResAnglePosition];
    angleToWire(position, highRes);
    actuator.set_position(floatPosition(position));
  } else {
    // Revolutions stay unset; the NaN in the radians alone marks the position as missing.
    highRes.set_radians(kNaN);
    actuator.set_position(kNaN);
  }
  // With only a velocity of 1.5 set, the message carries 1.5 here and NaN for both position forms
  // and for the effort.
  actuator.set_velocity(c.floatOr(KemoCommandFloatVelocity, kNaN));
  actuator.set_effort(c.floatOr(KemoCommandFloatEffort, kNaN));
}

// Follows the rule of the actuator command for a pair of values: neither set sends nothing, one
// set sends the other as NaN.
void writeMotorDriverCommand(const CommandView& c, protos::RootMessage& message) {
  if (!c.hasFloat(48) && !c.hasFloat(49)) {
    return;
  }
  protos::MotorDriverCommand& driver = *message.mutable_command()->mutable_motor_driver();
  driver.set_field_1(c.floatOr(48, kNaN));
  driver.set_field_2(c.floatOr(49, kNaN));
}

// Writes all three components, zeros included, so the vector arrives complete.
void writeVector(const KemoVector3f& v, protos::Vector3& wire) {
  wire.set_x(v.x);
  wire.set_y(v.y);
  wire.set_z(v.z);
}

// The two vectors are independent here: a missing one is simply left off and not filled with NaN.
void writeWrench(const CommandView& c, protos::RootMessage& message) {
  if (c.has(KemoFieldKindVector3f, 0)) {
    writeVector(c.record.vector3f_fields[0], *message.mutable_command()->mutable_wrench()->mutable_field_1());
  }
  if (c.has(KemoFieldKindVector3f, 1)) {
    writeVector(c.record.vector3f_fields[1], *message.mutable_command()->mutable_wrench()->mutable_field_2());
  }
}

// Fills the actuator settings from four groups of slots: position limits, plain floats, gain
// blocks and strategies. A value the caller did not set leaves its field unset on the wire.
void writeActuatorSettings(const CommandView& c, settings::Actuator& actuator) {
  if (c.has(KemoFieldKindHighResAngle, KemoCommandHighResAnglePositionLimitMin)) {
    angleToWire(c.record.high_res_angle_fields[KemoCommandHighResAnglePositionLimitMin], *actuator.mutable_position_limit_min());
  }
  if (c.has(KemoFieldKindHighResAngle, KemoCommandHighResAnglePositionLimitMax)) {
    angleToWire(c.record.high_res_angle_fields[KemoCommandHighResAnglePositionLimitMax], *actuator.mutable_position_limit_max());
  }
  for (const auto& row : kActuatorFloats) {
    if (c.hasFloat(row.slot)) {
      row.write(actuator, c.record.float_fields[row.slot]);
    }
  }
  // The gain blocks go out even when empty.
  for (const auto& block : kGainBlocks) {
    settings::Pid& pid = *block.block(actuator);
    for (std::size_t gain = 0; gain < kGainsPerBlock; ++gain) {
      // The gain index serves both as offset from the block's first slot and as index into
      // kPidGainWriters, so the slots of every block must follow the order of that writer table.
      const auto slot = static_cast<std::uint32_t>(block.firstFloat + gain);
      if (c.hasFloat(slot)) {
        kPidGainWriters[gain](pid, c.record.float_fields[slot]);
      }
    }
    // The presence bit separates "not set" from an explicit false; the stored value counts as true
    // when it is anything but 0.
    if (c.has(KemoFieldKindBool, block.boolSlot)) {
      pid.set_d_on_error(c.record.bool_fields[block.boolSlot] != 0);
    }
  }
  for (const auto& row : kStrategies) {
    if (c.has(KemoFieldKindEnum, row.slot)) {
      row.write(actuator, c.record.enum_fields[row.slot]);
    }
  }
}

// Takes the whole settings message and not the user part, so that mutable_user_settings is called
// only once a slot is known to be set. Without any user value the sub-message stays absent.
void writeUserSettings(const CommandView& c, settings::Settings& wireSettings) {
  for (const auto& row : kUserSettingsFloats) {
    if (c.hasFloat(row.slot)) {
      row.write(*wireSettings.mutable_user_settings(), c.record.float_fields[row.slot]);
    }
  }
  for (std::uint32_t i = 0; i < std::size(kUserSettingsBytes); ++i) {
    // For i = 2 this is the third user bytes slot, which goes to bytes_3.
    const std::uint32_t slot = kUserSettingsBytesFirstString + i;
    if (c.has(KemoFieldKindString, slot)) {
      const auto& text = c.record.string_fields[slot];
      // Pointer and length are passed together so that zero bytes inside the data survive; a plain
      // C string would end at the first one.
      kUserSettingsBytes[i](*wireSettings.mutable_user_settings())->assign(text.data(), text.size());
    }
  }
}

void writeSettings(const CommandView& c, protos::RootMessage& message) {
  // This call and the one on the next line make the settings and their actuator part present in
  // every command.
  settings::Settings& wireSettings = *message.mutable_settings();
  writeActuatorSettings(c, *wireSettings.mutable_actuator());
  writeUserSettings(c, wireSettings);
  // Name and family share one sub-message but are set separately, so changing one does not send
  // the other.
  if (c.has(KemoFieldKindString, KemoCommandStringName)) {
    const auto& text = c.record.string_fields[KemoCommandStringName];
    wireSettings.mutable_name()->mutable_name()->assign(text.data(), text.size());
  }
  if (c.has(KemoFieldKindString, KemoCommandStringFamily)) {
    const auto& text = c.record.string_fields[KemoCommandStringFamily];
    wireSettings.mutable_name()->mutable_family()->assign(text.data(), text.size());
  }
  // The IMU settings are created only when this slot is set, and then carry an explicit true or
  // false.
  if (c.has(KemoFieldKindBool, 3)) {
    wireSettings.mutable_imu()->set_field_12(c.record.bool_fields[3] != 0);
  }
  // Written unconditionally, so false goes out as a value when the flag is not set.
  wireSettings.set_field_1001(c.flag(0));
}

void writeErrorMessage(const CommandView& c, protos::RootMessage& message) {
  // The error message part is created for every command because field_3 is always written; its
  // text is added only when the string slot is set.
  protos::ErrorMessage& error = *message.mutable_error_message();
  if (c.has(KemoFieldKindString, 2)) {
    const auto& text = c.record.string_fields[2];
    error.mutable_field_2()->assign(text.data(), text.size());
  }
  error.set_field_3(c.flag(4));
}

void writeLed(const CommandView& c, protos::RootMessage& message) {
  if (c.has(KemoFieldKindLed, KemoCommandLedLed)) {
    ledWordToWire(c.record.led_fields[KemoCommandLedLed], *message.mutable_command()->mutable_led());
  }
}

// A cell counts only if it is marked present and its type is integer or float. The caller relies
// on this: after the test, a type that is not integer must be float.
bool isSendablePin(const CommandView& c, std::uint32_t cell) {
  if (!c.has(KemoFieldKindIoPin, cell)) {
    return false;
  }
  const std::int32_t type = c.record.io_fields[cell].type;
  return type == KemoIoPinTypeInt || type == KemoIoPinTypeFloat;
}

void writePins(const CommandView& c, protos::RootMessage& message) {
  for (std::uint32_t bank = 0; bank < kIoBankCount; ++bank) {
    // Cells are stored bank after bank. With eight pins per bank, bank 2 and pin index 3 give cell
    // 2 * 8 + 3 = 19, which goes to pin_4 of bank_2.
    const std::uint32_t firstCell = bank * kIoPinsPerBank;
    // Stays null until the bank's first sendable pin, so a bank without one never appears in the
    // message.
    protos::PinBank* wireBank = nullptr;
    for (std::uint32_t pin = 0; pin < kIoPinsPerBank; ++pin) {
      const std::uint32_t cell = firstCell + pin;
      if (!isSendablePin(c, cell)) {
        continue;
      }
      if (wireBank == nullptr) {
        wireBank = kPinBanks[bank](*message.mutable_command()->mutable_io());
      }
      protos::PinValue& value = *kPins[pin](*wireBank);
      const KemoIoPinValue& source = c.record.io_fields[cell];
      // The type tells which member of the value holds the data, so it has to be read before the
      // value.
      if (source.type == KemoIoPinTypeInt) {
        value.set_int_value(source.value.int_value);
      } else {
        value.set_float_value(source.value.float_value);
      }
    }
  }
}

// Labels are kept in a map keyed by bank and pin, not in slots with presence bits: an entry in the
// map is what makes a label set. An empty label is therefore still sent, as an empty string.
void writeLabels(const CommandView& c, protos::RootMessage& message) {
  for (const auto& [key, label] : c.record.io_labels) {
    const auto bank = key.first;
    const auto pin = key.second;
    // Guards the two table lookups below. Banks count from 0 and pins from 1, so with six banks of
    // eight pins (0, 8) reaches label_8 of bank_0, while (0, 0) and (6, 1) are skipped.
    if (bank < 0 || bank >= static_cast<std::int32_t>(kIoBankCount) || pin < 1 || pin > kIoPinsPerBank) {
      continue;
    }
    settings::PinBankConfig& config = *kLabelBanks[bank](*message.mutable_settings()->mutable_io_config());
    kLabels[pin - 1](config)->assign(label.data(), label.size());
  }
}

void writeCalibrations(const CommandView& c, protos::RootMessage& message) {
  for (const auto& row : kCalibrations) {
    if (c.hasFloat(row.slot)) {
      // Fetched inside the test so that a command without calibration values carries no calibrate
      // request; further rows reuse the same sub-message.
      protos::Calibrate& calibrate = *message.mutable_remote_services()->mutable_calibrate();
      row.request(calibrate, true);
      row.value(calibrate, c.record.float_fields[row.slot]);
    }
  }
}

// The network settings fields are 32 bits wide; a larger value would be
// cut to a different address, so it is not sent at all.
void writeNetworkSettings(const CommandView& c, protos::RootMessage& message) {
  // The first value that no longer fits: 4294967295 is sent, 4294967296 is not. The comparison
  // must come before the cast, which would silently drop the upper bits.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  if (c.has(KemoFieldKindUInt64, 0) && c.record.uint64_fields[0] < kLimit) {
    message.mutable_ethernet_info()->set_field_20(static_cast<std::uint32_t>(c.record.uint64_fields[0]));
  }
  if (c.has(KemoFieldKindUInt64, 1) && c.record.uint64_fields[1] < kLimit) {
    message.mutable_ethernet_info()->set_field_21(static_cast<std::uint32_t>(c.record.uint64_fields[1]));
  }
}

}  // namespace

void commandToMessage(protos::RootMessage& message, const Command* command) {
  if (command == nullptr) {
    return;
  }
  // The view refers to the caller's record for the length of this call. The writers below only add
  // fields, and where two of them share a parent, such as settings for both the actuator values
  // and the labels, the second reuses what the first created.
  const CommandView c{*command};
  writeActuatorCommand(c, message);
  writeMotorDriverCommand(c, message);
  writeWrench(c, message);
  writeSettings(c, message);
  writeErrorMessage(c, message);
  writeLed(c, message);
  writePins(c, message);
  writeLabels(c, message);
  writeCalibrations(c, message);
  message.set_field_80(c.flag(1));
  // Both bootloader flags are written each time, so this part is present in every command, with
  // false for flags that are not set.
  protos::Bootloader& bootloader = *message.mutable_bootloader();
  bootloader.set_field_10(c.flag(2));
  bootloader.set_field_11(c.flag(3));
  writeNetworkSettings(c, message);
}

}  // namespace kemo::conversions
