#pragma once
// One module's gains, apart from any record layout: what a gains file holds
// per module and what the copy operations carry between records.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gains/records.h"

namespace kemo::gains {

// kp, ki, kd, feed_forward, dead_zone, i_clamp, punch, min_target,
// max_target, target_lowpass, min_output, max_output, output_lowpass.
inline constexpr std::size_t kGainCount = 13;
// position, velocity, effort.
inline constexpr std::size_t kBlockCount = 3;

// The file names of the gains in gain order, and of the blocks.
extern const char* const kGainNames[kGainCount];
inline constexpr const char* kDOnErrorName = "d_on_error";
extern const char* const kBlockNames[kBlockCount];

// The parameters of one controller; every value optional.
struct GainBlock {
  std::optional<float> gains[kGainCount];
  std::optional<bool> dOnError;
};

// A new ModuleGains has nothing present.
struct ModuleGains {
  std::optional<int32_t> controlStrategy;
  GainBlock blocks[kBlockCount];
};

// Each value is present exactly when its slot's presence bit is set.
ModuleGains gainsFromCommand(const Command& command);
ModuleGains gainsFromInfo(const Info& info);

// Overwrites every gain slot, d_on_error slot and the control strategy of
// the command: a present value is stored and marked present; an absent one
// is marked absent and its slot reset (NaN for floats, 0 otherwise).
void applyGainsToCommand(const ModuleGains& gains, Command& command);

}  // namespace kemo::gains
