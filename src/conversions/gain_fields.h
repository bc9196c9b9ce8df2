#pragma once
// The thirteen gains of a gain block, in record order (kp, ki, kd,
// feed_forward, dead_zone, i_clamp, punch, min_target, max_target,
// target_lowpass, min_output, max_output, output_lowpass), mapped onto the
// Pid message, whose field numbers follow a different order.

#include <cstddef>

#include "SettingsDataTypes.pb.h"
#include "conversions/wire_field.h"

namespace kemo::conversions {

using WirePid = mechabrix::firmware::protos::settings::Pid;

inline constexpr std::size_t kGainsPerBlock = 13;

extern const FieldReader<WirePid, float> kPidGainReaders[kGainsPerBlock];
extern const FieldWriter<WirePid, float> kPidGainWriters[kGainsPerBlock];

}  // namespace kemo::conversions
