#include "gains/safety_parameters.h"

#include <limits>

#include "messages/high_res_angle.h"

namespace kemo::gains {

namespace {

// File code -> firmware enumeration value.
constexpr int32_t kMstopSlotValues[] = {0, 1, 2};
constexpr int32_t kLimitSlotValues[] = {3, 2, 0, 1};

template <std::size_t N>
int32_t slotValueOf(const int32_t (&table)[N], int32_t code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : table[0];
}

template <std::size_t N>
int32_t codeOf(const int32_t (&table)[N], int32_t slotValue) {
  for (std::size_t code = 0; code < N; ++code) {
    if (table[code] == slotValue) {
      return static_cast<int32_t>(code);
    }
  }
  return 0;
}

struct SafetySlots {
  uint32_t mstop;
  uint32_t limitStrategy[2];
  uint32_t positionMin;
  uint32_t positionMax;
  uint32_t velocityMin;
  uint32_t velocityMax;
  uint32_t effortMin;
  uint32_t effortMax;
};

constexpr SafetySlots kCommandSlots{
    KemoCommandEnumMstopStrategy,
    {KemoCommandEnumPositionLimitStrategyMin, KemoCommandEnumPositionLimitStrategyMax},
    KemoCommandHighResAnglePositionLimitMin,
    KemoCommandHighResAnglePositionLimitMax,
    KemoCommandFloatVelocityLimitMin,
    KemoCommandFloatVelocityLimitMax,
    KemoCommandFloatEffortLimitMin,
    KemoCommandFloatEffortLimitMax,
};
constexpr SafetySlots kInfoSlots{
    KemoInfoEnumMstopStrategy,
    {KemoInfoEnumPositionLimitStrategyMin, KemoInfoEnumPositionLimitStrategyMax},
    KemoInfoHighResAnglePositionLimitMin,
    KemoInfoHighResAnglePositionLimitMax,
    KemoInfoFloatVelocityLimitMin,
    KemoInfoFloatVelocityLimitMax,
    KemoInfoFloatEffortLimitMin,
    KemoInfoFloatEffortLimitMax,
};

template <class Record>
std::optional<float> floatSlot(const Record& record, uint32_t slot) {
  if (!isPresent(record, KemoFieldKindFloat, slot)) {
    return std::nullopt;
  }
  return record.float_fields[slot];
}

template <class Record>
std::optional<double> angleSlot(const Record& record, uint32_t slot) {
  if (!isPresent(record, KemoFieldKindHighResAngle, slot)) {
    return std::nullopt;
  }
  return kemo::messages::joinRadians(record.high_res_angle_fields[slot]);
}

template <class Record>
ModuleSafetyParameters collect(const Record& record, const SafetySlots& slots) {
  ModuleSafetyParameters safety;
  if (isPresent(record, KemoFieldKindEnum, slots.mstop)) {
    safety.mstopStrategy = mstopCode(record.enum_fields[slots.mstop]);
  }
  if (isPresent(record, KemoFieldKindEnum, slots.limitStrategy[0]) &&
      isPresent(record, KemoFieldKindEnum, slots.limitStrategy[1])) {
    safety.limitStrategy = limitCode(record.enum_fields[slots.limitStrategy[0]]);
  }
  safety.positionMin = angleSlot(record, slots.positionMin);
  safety.positionMax = angleSlot(record, slots.positionMax);
  safety.velocityMin = floatSlot(record, slots.velocityMin);
  safety.velocityMax = floatSlot(record, slots.velocityMax);
  safety.effortMin = floatSlot(record, slots.effortMin);
  safety.effortMax = floatSlot(record, slots.effortMax);
  return safety;
}

void setEnum(Command& command, uint32_t slot, std::optional<int32_t> value) {
  command.enum_fields[slot] = value.value_or(0);
  if (value) {
    markPresent(command, KemoFieldKindEnum, slot);
  } else {
    markAbsent(command, KemoFieldKindEnum, slot);
  }
}

void setFloat(Command& command, uint32_t slot, std::optional<float> value) {
  command.float_fields[slot] = value.value_or(std::numeric_limits<float>::quiet_NaN());
  if (value) {
    markPresent(command, KemoFieldKindFloat, slot);
  } else {
    markAbsent(command, KemoFieldKindFloat, slot);
  }
}

void setAngle(Command& command, uint32_t slot, std::optional<double> radians) {
  if (radians) {
    // Whole turns toward zero plus a remainder of the angle's sign; angles
    // with no 64-bit turn count (NaN, infinite) keep the angle as radians.
    command.high_res_angle_fields[slot] = kemo::messages::splitRadians(*radians);
    markPresent(command, KemoFieldKindHighResAngle, slot);
  } else {
    command.high_res_angle_fields[slot] = {0, std::numeric_limits<float>::quiet_NaN()};
    markAbsent(command, KemoFieldKindHighResAngle, slot);
  }
}

}  // namespace

int32_t mstopSlotValue(int32_t code) {
  return slotValueOf(kMstopSlotValues, code);
}
int32_t mstopCode(int32_t slotValue) {
  return codeOf(kMstopSlotValues, slotValue);
}
int32_t limitSlotValue(int32_t code) {
  return slotValueOf(kLimitSlotValues, code);
}
int32_t limitCode(int32_t slotValue) {
  return codeOf(kLimitSlotValues, slotValue);
}

ModuleSafetyParameters safetyFromCommand(const Command& command) {
  return collect(command, kCommandSlots);
}

ModuleSafetyParameters safetyFromInfo(const Info& info) {
  return collect(info, kInfoSlots);
}

void applySafetyToCommand(const ModuleSafetyParameters& safety, Command& command) {
  const SafetySlots& slots = kCommandSlots;
  setEnum(command, slots.mstop, safety.mstopStrategy ? std::optional<int32_t>(mstopSlotValue(*safety.mstopStrategy))
                                                     : std::nullopt);
  const std::optional<int32_t> limit =
      safety.limitStrategy ? std::optional<int32_t>(limitSlotValue(*safety.limitStrategy)) : std::nullopt;
  setEnum(command, slots.limitStrategy[0], limit);
  setEnum(command, slots.limitStrategy[1], limit);
  setAngle(command, slots.positionMin, safety.positionMin);
  setAngle(command, slots.positionMax, safety.positionMax);
  setFloat(command, slots.velocityMin, safety.velocityMin);
  setFloat(command, slots.velocityMax, safety.velocityMax);
  setFloat(command, slots.effortMin, safety.effortMin);
  setFloat(command, slots.effortMax, safety.effortMax);
}

}  // namespace kemo::gains
