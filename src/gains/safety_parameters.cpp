/*
 * Converts safety parameters between the message records and ModuleSafetyParameters. Strategies
 * are translated through tables indexed by file code, and position limits are joined into one
 * radian value or split again into turns and remainder. The remaining limits are copied as floats.
 * Slot tables let one collect template read both commands and infos, while applying targets
 * commands.
 */
#include "gains/safety_parameters.h"

#include "messages/high_res_angle.h"

namespace kemo::gains {

namespace {

// File code -> firmware enumeration value.
constexpr int32_t kMstopSlotValues[] = {0, 1, 2};
// The order differs from the file codes: disabled is 3, motor_off 2, motor_hold 0 and spring 1. So
// limitSlotValue(3) gives 1 and limitCode(0) gives 2. Values must stay distinct for the way back
// to work.
constexpr int32_t kLimitSlotValues[] = {3, 2, 0, 1};

// A code outside the table falls back to the value for "disabled", which for position limits is 3,
// not 0. The sign is tested first because the cast would turn a negative code into a huge index.
template <std::size_t N>
int32_t slotValueOf(const int32_t (&table)[N], int32_t code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : table[0];
}

// Searches the table backwards from value to code. A slot value of 5 is in neither table and gives
// code 0.
template <std::size_t N>
int32_t codeOf(const int32_t (&table)[N], int32_t slotValue) {
  for (std::size_t code = 0; code < N; ++code) {
    if (table[code] == slotValue) {
      return static_cast<int32_t>(code);
    }
  }
  return 0;
}

// The position limit strategy has one slot for the lower and one for the upper limit, whereas a
// file holds a single strategy for both.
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
std::optional<double> angleSlot(const Record& record, uint32_t slot) {
  const auto angle = presentValue<KemoFieldKindHighResAngle>(record, slot);
  return angle ? std::optional<double>(kemo::messages::joinRadians(*angle)) : std::nullopt;
}

template <class Record>
ModuleSafetyParameters collect(const Record& record, const SafetySlots& slots) {
  ModuleSafetyParameters safety;
  if (const auto mstop = presentValue<KemoFieldKindEnum>(record, slots.mstop)) {
    safety.mstopStrategy = mstopCode(*mstop);
  }
  // If just one of the two slots is set, the strategy counts as absent, and applying the result to
  // a command then clears both.
  if (isPresent(record, KemoFieldKindEnum, slots.limitStrategy[0]) &&
      isPresent(record, KemoFieldKindEnum, slots.limitStrategy[1])) {
    safety.limitStrategy = limitCode(record.enum_fields[slots.limitStrategy[0]]);
  }
  safety.positionMin = angleSlot(record, slots.positionMin);
  safety.positionMax = angleSlot(record, slots.positionMax);
  safety.velocityMin = presentValue<KemoFieldKindFloat>(record, slots.velocityMin);
  safety.velocityMax = presentValue<KemoFieldKindFloat>(record, slots.velocityMax);
  safety.effortMin = presentValue<KemoFieldKindFloat>(record, slots.effortMin);
  safety.effortMax = presentValue<KemoFieldKindFloat>(record, slots.effortMax);
  return safety;
}

// As an example, 7 rad becomes 1 turn and about 0.717 rad, and -7 rad becomes -1 turn and about
// -0.717 rad.
void setAngle(Command& command, uint32_t slot, std::optional<double> radians) {
  // Whole turns toward zero plus a remainder of the angle's sign; angles
  // with no 64-bit turn count (NaN, infinite) keep the angle as radians.
  const std::optional<KemoHighResAngle> angle =
      radians ? std::optional<KemoHighResAngle>(kemo::messages::splitRadians(*radians)) : std::nullopt;
  storeOrClear<KemoFieldKindHighResAngle>(command, slot, angle, KemoHighResAngle{0, kUnsetFloat});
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
  const std::optional<int32_t> mstop =
      safety.mstopStrategy ? std::optional<int32_t>(mstopSlotValue(*safety.mstopStrategy)) : std::nullopt;
  storeOrClear<KemoFieldKindEnum>(command, slots.mstop, mstop, 0);
  const std::optional<int32_t> limit =
      safety.limitStrategy ? std::optional<int32_t>(limitSlotValue(*safety.limitStrategy)) : std::nullopt;
  // The reset value 0 is also the slot value of motor_hold, so a cleared strategy is recognisable
  // by its presence bit alone. Both slots get the same value, which lets collect find the strategy
  // again.
  storeOrClear<KemoFieldKindEnum>(command, slots.limitStrategy[0], limit, 0);
  storeOrClear<KemoFieldKindEnum>(command, slots.limitStrategy[1], limit, 0);
  setAngle(command, slots.positionMin, safety.positionMin);
  setAngle(command, slots.positionMax, safety.positionMax);
  storeOrClear<KemoFieldKindFloat>(command, slots.velocityMin, safety.velocityMin, kUnsetFloat);
  storeOrClear<KemoFieldKindFloat>(command, slots.velocityMax, safety.velocityMax, kUnsetFloat);
  storeOrClear<KemoFieldKindFloat>(command, slots.effortMin, safety.effortMin, kUnsetFloat);
  storeOrClear<KemoFieldKindFloat>(command, slots.effortMax, safety.effortMax, kUnsetFloat);
}

}  // namespace kemo::gains
