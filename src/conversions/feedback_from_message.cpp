/*
 * Fills a feedback record from one received wire message. Presence marks are cleared first; then
 * tables that pair slots with field readers copy the plain values, and small helpers copy vectors,
 * quaternions, angles and pins. Each helper marks a slot after storing its value, so the marks
 * tell a reader which slots come from this message. Sub-messages can be absent, in which case
 * protobuf supplies an empty default to read from. The result tells whether anything at all was
 * found.
 */
#include "conversions/feedback_from_message.h"

#include <cstdint>
#include <cstring>

#include "conversions/angle_split.h"
#include "conversions/led_color.h"
#include "conversions/wire_field.h"
#include "messages/field_layout.h"
#include "messages/presence_bits.h"

namespace kemo::conversions {

using namespace kemo::messages;

namespace {

namespace protos = mechabrix::firmware::protos;

// Several tables write into the same float_fields array, so a slot number must stay unique across
// them; otherwise a later copy would replace an earlier one.
constexpr ReadRow<protos::Feedback, float> kFeedbackFloats[] = {
    {0, KEMO_WIRE_READ(protos::Feedback, field_4)},
    {1, KEMO_WIRE_READ(protos::Feedback, field_5)},
    {2, KEMO_WIRE_READ(protos::Feedback, field_3)},
};

constexpr ReadRow<protos::ActuatorFeedback, float> kActuatorFeedbackFloats[] = {
    {KemoFeedbackFloatVelocity, KEMO_WIRE_READ(protos::ActuatorFeedback, velocity)},
    {KemoFeedbackFloatEffort, KEMO_WIRE_READ(protos::ActuatorFeedback, effort)},
    {7, KEMO_WIRE_READ(protos::ActuatorFeedback, field_4)},
    {8, KEMO_WIRE_READ(protos::ActuatorFeedback, field_6)},
    {9, KEMO_WIRE_READ(protos::ActuatorFeedback, field_5)},
    {10, KEMO_WIRE_READ(protos::ActuatorFeedback, field_7)},
    {11, KEMO_WIRE_READ(protos::ActuatorFeedback, field_8)},
    {12, KEMO_WIRE_READ(protos::ActuatorFeedback, field_11)},
    {13, KEMO_WIRE_READ(protos::ActuatorFeedback, field_10)},
    {14, KEMO_WIRE_READ(protos::ActuatorFeedback, field_9)},
    {18, KEMO_WIRE_READ(protos::ActuatorFeedback, field_14)},
};

// Read from the command part that the reply carries. These have slots of their own, so a commanded
// velocity never replaces the measured one.
constexpr ReadRow<protos::ActuatorCommand, float> kActuatorCommandFloats[] = {
    {KemoFeedbackFloatVelocityCommand, KEMO_WIRE_READ(protos::ActuatorCommand, velocity)},
    {KemoFeedbackFloatEffortCommand, KEMO_WIRE_READ(protos::ActuatorCommand, effort)},
    {16, KEMO_WIRE_READ(protos::ActuatorCommand, field_5)},
    {17, KEMO_WIRE_READ(protos::ActuatorCommand, field_4)},
};

constexpr ReadRow<protos::MobileData, float> kMobileFloats[] = {
    {15, KEMO_WIRE_READ(protos::MobileData, field_4)},
};

constexpr ReadRow<protos::MotorDriverFeedback, float> kMotorDriverFeedbackFloats[] = {
    {19, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_1)},
    {20, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_2)},
    {21, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_3)},
    {22, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_4)},
    {23, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_5)},
    {24, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_6)},
    {25, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_7)},
    {26, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_8)},
    {27, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_9)},
    {28, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_10)},
    {29, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_11)},
};

constexpr ReadRow<protos::MotorDriverCommand, float> kMotorDriverCommandFloats[] = {
    {30, KEMO_WIRE_READ(protos::MotorDriverCommand, field_1)},
    {31, KEMO_WIRE_READ(protos::MotorDriverCommand, field_2)},
};

// These go to the numbered floats, a separate array with its own count from 0: slot n holds field
// n + 1.
constexpr ReadRow<protos::DebugMessage, float> kDebugValues[] = {
    {0, KEMO_WIRE_READ(protos::DebugMessage, field_1)},
    {1, KEMO_WIRE_READ(protos::DebugMessage, field_2)},
    {2, KEMO_WIRE_READ(protos::DebugMessage, field_3)},
    {3, KEMO_WIRE_READ(protos::DebugMessage, field_4)},
    {4, KEMO_WIRE_READ(protos::DebugMessage, field_5)},
    {5, KEMO_WIRE_READ(protos::DebugMessage, field_6)},
    {6, KEMO_WIRE_READ(protos::DebugMessage, field_7)},
    {7, KEMO_WIRE_READ(protos::DebugMessage, field_8)},
    {8, KEMO_WIRE_READ(protos::DebugMessage, field_9)},
};

// Shares uint64_fields with the echo counters below, so the slots of the two tables must not
// overlap.
constexpr ReadRow<protos::RootMessage, std::uint64_t> kRootCounters[] = {
    {3, KEMO_WIRE_READ(protos::RootMessage, field_3)},
    {4, KEMO_WIRE_READ(protos::RootMessage, field_5)},
    {KemoFeedbackUInt64SenderId, KEMO_WIRE_READ(protos::RootMessage, sender_id)},
};

constexpr ReadRow<protos::Echo, std::uint64_t> kEchoCounters[] = {
    {KemoFeedbackUInt64RequestCounter, KEMO_WIRE_READ(protos::Echo, request_counter)},
    {KemoFeedbackUInt64RequestTimeUs, KEMO_WIRE_READ(protos::Echo, request_time_us)},
};

// Slot order is not field order: slot 8 takes field_2. Slots 6 and 7 are missing here because the
// mobile and motor driver tables fill them.
constexpr ReadRow<protos::ModuleState, std::int32_t> kModuleStates[] = {
    {0, KEMO_WIRE_READ(protos::ModuleState, field_1)},
    {1, KEMO_WIRE_READ(protos::ModuleState, field_3)},
    {2, KEMO_WIRE_READ(protos::ModuleState, field_4)},
    {3, KEMO_WIRE_READ(protos::ModuleState, field_5)},
    {4, KEMO_WIRE_READ(protos::ModuleState, field_6)},
    {5, KEMO_WIRE_READ(protos::ModuleState, field_7)},
    {8, KEMO_WIRE_READ(protos::ModuleState, field_2)},
};

constexpr ReadRow<protos::MobileData, std::int32_t> kMobileStates[] = {
    {6, KEMO_WIRE_READ(protos::MobileData, field_3)},
};

constexpr ReadRow<protos::MotorDriverFeedback, std::int32_t> kMotorDriverStates[] = {
    {7, KEMO_WIRE_READ(protos::MotorDriverFeedback, field_12)},
};

using BankReader = const protos::PinBank* (*)(const protos::IoData&);
// Each reader gives a null pointer for a bank that the message does not carry, which spares a
// separate presence test.
constexpr BankReader kBanksOnWire[kIoBankCount] = {
    KEMO_WIRE_PRESENT(protos::IoData, bank_0), KEMO_WIRE_PRESENT(protos::IoData, bank_1),
    KEMO_WIRE_PRESENT(protos::IoData, bank_2), KEMO_WIRE_PRESENT(protos::IoData, bank_3),
    KEMO_WIRE_PRESENT(protos::IoData, bank_4), KEMO_WIRE_PRESENT(protos::IoData, bank_5),
};
using PinReader = const protos::PinValue* (*)(const protos::PinBank&);
// Index 0 is pin_1, matching the pin order in the record's cells.
constexpr PinReader kPinsOnWire[kIoPinsPerBank] = {
    KEMO_WIRE_PRESENT(protos::PinBank, pin_1), KEMO_WIRE_PRESENT(protos::PinBank, pin_2),
    KEMO_WIRE_PRESENT(protos::PinBank, pin_3), KEMO_WIRE_PRESENT(protos::PinBank, pin_4),
    KEMO_WIRE_PRESENT(protos::PinBank, pin_5), KEMO_WIRE_PRESENT(protos::PinBank, pin_6),
    KEMO_WIRE_PRESENT(protos::PinBank, pin_7), KEMO_WIRE_PRESENT(protos::PinBank, pin_8),
};

// Copies the fields of one table and marks each slot that readRows reports through the callback.
// The table length N is deduced from the array. Nothing ties kind to slots in the type system: the
// caller must pass the array that belongs to the kind, or the marks would describe other fields.
template <class Message, class Out, std::size_t N>
void copyRows(Feedback& feedback, KemoFieldKind kind, Out* slots, const Message& message,
              const ReadRow<Message, Out> (&rows)[N]) {
  readRows(message, slots, rows, [&](std::uint32_t slot) { markPresent(feedback, kind, slot); });
}

// The caller checks that the vector is on the wire. A component missing inside a present vector
// reads as its protobuf default, and the vector is still marked as a whole.
void copyVector(Feedback& feedback, std::uint32_t slot, const protos::Vector3& wire) {
  KemoVector3f& v = feedback.vector3f_fields[slot];
  v.x = wire.x();
  v.y = wire.y();
  v.z = wire.z();
  markPresent(feedback, KemoFieldKindVector3f, slot);
}

void copyQuaternion(Feedback& feedback, std::uint32_t slot, const protos::Quaternion& wire) {
  KemoQuaternionf& q = feedback.quaternionf_fields[slot];
  // The scalar part comes first on the wire, so field_1 is w and not x.
  q.w = wire.field_1();
  q.x = wire.field_2();
  q.y = wire.field_3();
  q.z = wire.field_4();
  markPresent(feedback, KemoFieldKindQuaternionf, slot);
}

void copyAngle(Feedback& feedback, std::uint32_t slot, const KemoHighResAngle& angle) {
  feedback.high_res_angle_fields[slot] = angle;
  markPresent(feedback, KemoFieldKindHighResAngle, slot);
}

// The high-resolution form wins; the single float is the older, coarser
// form of the same position.
template <class Actuator>
void copyPosition(Feedback& feedback, std::uint32_t slot, const Actuator& actuator) {
  // If neither form is present the slot stays unmarked. With only the float, 7.0 rad is split into
  // 1 revolution and about 0.7168 rad.
  if (actuator.has_high_res_position()) {
    copyAngle(feedback, slot, angleFromWire(actuator.high_res_position()));
  } else if (actuator.has_position()) {
    copyAngle(feedback, slot, splitFloatPosition(actuator.position()));
  }
}

// Walks the banks and pins that the message carries and stores each value with its type in the
// record's cell. Missing banks and pins are skipped, which leaves their cells unmarked.
void copyPins(Feedback& feedback, const protos::IoData& io) {
  for (std::uint32_t bank = 0; bank < kIoBankCount; ++bank) {
    const protos::PinBank* wireBank = kBanksOnWire[bank](io);
    if (wireBank == nullptr) {
      continue;
    }
    for (std::uint32_t pin = 0; pin < kIoPinsPerBank; ++pin) {
      const protos::PinValue* present = kPinsOnWire[pin](*wireBank);
      if (present == nullptr) {
        continue;
      }
      const protos::PinValue& value = *present;
      // The same layout as when sending: with eight pins per bank, pin_4 of bank_2 lands in cell 2
      // * 8 + 3 = 19.
      const std::uint32_t cell = bank * kIoPinsPerBank + pin;
      KemoIoPinValue& target = feedback.io_fields[cell];
      if (value.has_int_value()) {
        target.value.int_value = value.int_value();
        target.type = KemoIoPinTypeInt;
      } else if (value.has_float_value()) {
        // Only the float's four bytes change; the rest of the cell keeps
        // whatever it held, as the cell layout promises callers.
        const float f = value.float_value();
        std::memcpy(&target.value, &f, sizeof f);
        target.type = KemoIoPinTypeFloat;
      } else {
        // A pin that is on the wire but holds neither value must not reach the mark below, since
        // its cell would then show an old value as new.
        continue;
      }
      markPresent(feedback, KemoFieldKindIoPin, cell);
    }
  }
}

}  // namespace

bool feedbackFromMessage(Feedback& feedback, const protos::RootMessage& message) {
  // Has to come before any copy: marks left from an earlier message would make its values look
  // like part of this one.
  clearPresence(feedback);
  // These references are valid even when the sub-message is absent, because protobuf accessors
  // then return an empty default instance. They refer into the message, so nothing here may
  // outlive it.
  const protos::Feedback& wire = message.feedback();
  const protos::ActuatorFeedback& actuator = wire.actuator();
  const protos::ActuatorCommand& command = message.command().actuator();
  const protos::MobileData& mobile = wire.mobile();
  const protos::MotorDriverFeedback& driver = wire.motor_driver();

  // A sub-message that is absent reads as one with no field present, so its
  // rows are skipped whole (most replies carry a few of them only).
  const bool hasActuator = wire.has_actuator();
  // The command is nested two levels deep, and both levels have to be present for its rows to be
  // worth reading.
  const bool hasCommand = message.has_command() && message.command().has_actuator();
  const bool hasMobile = wire.has_mobile();
  const bool hasDriver = wire.has_motor_driver();

  copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, wire, kFeedbackFloats);
  if (hasActuator) copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, actuator, kActuatorFeedbackFloats);
  if (hasCommand) copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, command, kActuatorCommandFloats);
  if (hasMobile) copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, mobile, kMobileFloats);
  if (hasDriver) copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, driver, kMotorDriverFeedbackFloats);
  if (message.has_command() && message.command().has_motor_driver()) {
    copyRows(feedback, KemoFieldKindFloat, feedback.float_fields, message.command().motor_driver(),
             kMotorDriverCommandFloats);
  }
  // Debug values use their own kind and array, so kind and destination change together here.
  if (message.has_debug_message()) {
    copyRows(feedback, KemoFieldKindNumberedFloat, feedback.numbered_float_fields, message.debug_message(),
             kDebugValues);
  }

  // Called without a presence test: on an absent sub-message both has checks inside are false, and
  // the slot stays unmarked.
  copyPosition(feedback, KemoFeedbackHighResAnglePosition, actuator);
  copyPosition(feedback, KemoFeedbackHighResAnglePositionCommand, command);
  // This angle is read in the high-resolution form only, with no fallback to a single float.
  if (actuator.has_field_13()) {
    copyAngle(feedback, 2, angleFromWire(actuator.field_13()));
  }

  // The vector slots are fixed numbers gathered from three places: 0 and 1 from the feedback
  // itself, 2 from the mobile data, 3 and 4 from the wrench. An absent wrench reads as empty, so
  // its tests need no outer check.
  if (wire.has_field_6()) copyVector(feedback, 0, wire.field_6());
  if (wire.has_field_7()) copyVector(feedback, 1, wire.field_7());
  if (mobile.has_field_2()) copyVector(feedback, 2, mobile.field_2());
  if (wire.wrench().has_field_1()) copyVector(feedback, 3, wire.wrench().field_1());
  if (wire.wrench().has_field_2()) copyVector(feedback, 4, wire.wrench().field_2());
  if (wire.has_field_11()) copyQuaternion(feedback, 0, wire.field_11());
  if (mobile.has_field_1()) copyQuaternion(feedback, 1, mobile.field_1());

  // The echo is read without a check of its own; if it is absent, its fields are absent too and no
  // counter is marked.
  copyRows(feedback, KemoFieldKindUInt64, feedback.uint64_fields, message.echo(), kEchoCounters);
  copyRows(feedback, KemoFieldKindUInt64, feedback.uint64_fields, message, kRootCounters);

  if (message.has_module_state()) {
    copyRows(feedback, KemoFieldKindEnum, feedback.enum_fields, message.module_state(), kModuleStates);
  }
  if (hasMobile) copyRows(feedback, KemoFieldKindEnum, feedback.enum_fields, mobile, kMobileStates);
  if (hasDriver) copyRows(feedback, KemoFieldKindEnum, feedback.enum_fields, driver, kMotorDriverStates);

  if (wire.has_io()) copyPins(feedback, wire.io());
  if (wire.has_led()) {
    feedback.led_fields[0] = ledWordFromWire(wire.led());
    markPresent(feedback, KemoFieldKindLed, 0);
  }
  // False means that the message held none of the fields copied above, so the record has nothing
  // to offer the caller.
  return anyPresent(feedback);
}

}  // namespace kemo::conversions
