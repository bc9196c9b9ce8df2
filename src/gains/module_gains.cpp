#include "gains/module_gains.h"

#include <limits>

namespace kemo::gains {

const char* const kGainNames[kGainCount] = {
    "kp",         "ki",         "kd",         "feed_forward",   "dead_zone",  "i_clamp",    "punch",
    "min_target", "max_target", "target_lowpass", "min_output", "max_output", "output_lowpass",
};
const char* const kBlockNames[kBlockCount] = {"position", "velocity", "effort"};

namespace {

// Where a record keeps the gains: the Float slot of each block's kp (the
// other twelve follow in gain order), the Bool slot of each block's
// d_on_error, and the Enum slot of the control strategy.
struct GainSlots {
  uint32_t firstFloat[kBlockCount];
  uint32_t dOnError[kBlockCount];
  uint32_t controlStrategy;
};

constexpr GainSlots kCommandSlots{
    {KemoCommandFloatPositionKp, KemoCommandFloatVelocityKp, KemoCommandFloatEffortKp},
    {KemoCommandBoolPositionDOnError, KemoCommandBoolVelocityDOnError, KemoCommandBoolEffortDOnError},
    KemoCommandEnumControlStrategy,
};
constexpr GainSlots kInfoSlots{
    {KemoInfoFloatPositionKp, KemoInfoFloatVelocityKp, KemoInfoFloatEffortKp},
    {KemoInfoBoolPositionDOnError, KemoInfoBoolVelocityDOnError, KemoInfoBoolEffortDOnError},
    KemoInfoEnumControlStrategy,
};

template <class Record>
ModuleGains collect(const Record& record, const GainSlots& slots) {
  ModuleGains gains;
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    GainBlock& block = gains.blocks[b];
    for (uint32_t k = 0; k < kGainCount; ++k) {
      const uint32_t slot = slots.firstFloat[b] + k;
      if (isPresent(record, KemoFieldKindFloat, slot)) {
        block.gains[k] = record.float_fields[slot];
      }
    }
    if (isPresent(record, KemoFieldKindBool, slots.dOnError[b])) {
      block.dOnError = record.bool_fields[slots.dOnError[b]] != 0;
    }
  }
  if (isPresent(record, KemoFieldKindEnum, slots.controlStrategy)) {
    gains.controlStrategy = record.enum_fields[slots.controlStrategy];
  }
  return gains;
}

}  // namespace

ModuleGains gainsFromCommand(const Command& command) {
  return collect(command, kCommandSlots);
}

ModuleGains gainsFromInfo(const Info& info) {
  return collect(info, kInfoSlots);
}

void applyGainsToCommand(const ModuleGains& gains, Command& command) {
  const GainSlots& slots = kCommandSlots;
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    const GainBlock& block = gains.blocks[b];
    for (uint32_t k = 0; k < kGainCount; ++k) {
      const uint32_t slot = slots.firstFloat[b] + k;
      if (block.gains[k]) {
        command.float_fields[slot] = *block.gains[k];
        markPresent(command, KemoFieldKindFloat, slot);
      } else {
        command.float_fields[slot] = std::numeric_limits<float>::quiet_NaN();
        markAbsent(command, KemoFieldKindFloat, slot);
      }
    }
    const uint32_t slot = slots.dOnError[b];
    command.bool_fields[slot] = block.dOnError.value_or(false) ? 1 : 0;
    if (block.dOnError) {
      markPresent(command, KemoFieldKindBool, slot);
    } else {
      markAbsent(command, KemoFieldKindBool, slot);
    }
  }
  command.enum_fields[slots.controlStrategy] = gains.controlStrategy.value_or(0);
  if (gains.controlStrategy) {
    markPresent(command, KemoFieldKindEnum, slots.controlStrategy);
  } else {
    markAbsent(command, KemoFieldKindEnum, slots.controlStrategy);
  }
}

}  // namespace kemo::gains
