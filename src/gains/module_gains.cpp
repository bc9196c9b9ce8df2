/*
 * Converts gains between the message records and the layout-free ModuleGains. Two slot tables, one
 * for commands and one for infos, say where a record keeps its values, so a single collect
 * template serves both record types. Applying goes to commands and uses the command table again.
 * Absence is carried as an empty optional in both directions.
 */
#include "gains/module_gains.h"

#include <optional>

namespace kemo::gains {

// The order must match the order of the Float slots, because index k selects both the gain and the
// slot: kd has k = 2 and lives two slots after the block's kp.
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
      // An absent slot yields an empty optional, which keeps "not set" distinct from a gain of 0.
      block.gains[k] = presentValue<KemoFieldKindFloat>(record, slots.firstFloat[b] + k);
    }
    if (const auto dOnError = presentValue<KemoFieldKindBool>(record, slots.dOnError[b])) {
      block.dOnError = *dOnError != 0;
    }
  }
  gains.controlStrategy = presentValue<KemoFieldKindEnum>(record, slots.controlStrategy);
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
  // Writes 3 x 13 floats, 3 bools and 1 enum, 43 slots in total. Nothing is merged: a gain missing
  // from the source erases the one the command held.
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    const GainBlock& block = gains.blocks[b];
    for (uint32_t k = 0; k < kGainCount; ++k) {
      storeOrClear<KemoFieldKindFloat>(command, slots.firstFloat[b] + k, block.gains[k], kUnsetFloat);
    }
    // The outer optional tells whether there is a value, the inner bool what it is. A present
    // false becomes 0 marked present, an absent one becomes 0 marked absent, so the presence bit
    // alone separates them.
    const std::optional<uint8_t> dOnError =
        block.dOnError ? std::optional<uint8_t>(*block.dOnError ? 1 : 0) : std::nullopt;
    storeOrClear<KemoFieldKindBool>(command, slots.dOnError[b], dOnError, 0);
  }
  storeOrClear<KemoFieldKindEnum>(command, slots.controlStrategy, gains.controlStrategy, 0);
}

}  // namespace kemo::gains
