#pragma once
// One module's safety parameters, apart from any record layout.

#include <cstdint>
#include <optional>

#include "gains/records.h"

namespace kemo::gains {

// Strategies are held as file codes: motion stop 0 disabled, 1 motor_off,
// 2 motor_hold; position limit the same plus 3 spring. The records hold the
// firmware's enumeration values instead (see the tables in the .cpp).
struct ModuleSafetyParameters {
  std::optional<int32_t> mstopStrategy;
  std::optional<int32_t> limitStrategy;
  std::optional<double> positionMin;  // radians
  std::optional<double> positionMax;
  std::optional<float> velocityMin;
  std::optional<float> velocityMax;
  std::optional<float> effortMin;
  std::optional<float> effortMax;
};

// Record value of a strategy and back; record values without a file code
// become 0 ("disabled").
int32_t mstopSlotValue(int32_t code);
int32_t mstopCode(int32_t slotValue);
int32_t limitSlotValue(int32_t code);
int32_t limitCode(int32_t slotValue);

// A value is present when its slot is; the limit strategy only when both of
// its slots are (its value then taken from the first).
ModuleSafetyParameters safetyFromCommand(const Command& command);
ModuleSafetyParameters safetyFromInfo(const Info& info);

// Overwrites every safety slot of the command: present values stored and
// marked present, absent ones marked absent and reset (strategies 0,
// position limits {0, NaN}, other limits NaN).
void applySafetyToCommand(const ModuleSafetyParameters& safety, Command& command);

}  // namespace kemo::gains
