/*
 * Defines two tables that pair the gains of a Pid message with their places in a gain block, one
 * for reading and one for writing.
 */
#include "conversions/gain_fields.h"

namespace kemo::conversions {

// The index is the offset from a block's first float slot, as InfoFiller::gains uses it: punch at
// index 6 lands six slots after kp.
const FieldReader<WirePid, float> kPidGainReaders[kGainsPerBlock] = {
    KEMO_WIRE_READ(WirePid, kp),
    KEMO_WIRE_READ(WirePid, ki),
    KEMO_WIRE_READ(WirePid, kd),
    KEMO_WIRE_READ(WirePid, feed_forward),
    KEMO_WIRE_READ(WirePid, dead_zone),
    KEMO_WIRE_READ(WirePid, i_clamp),
    KEMO_WIRE_READ(WirePid, punch),
    KEMO_WIRE_READ(WirePid, min_target),
    KEMO_WIRE_READ(WirePid, max_target),
    KEMO_WIRE_READ(WirePid, target_lowpass),
    KEMO_WIRE_READ(WirePid, min_output),
    KEMO_WIRE_READ(WirePid, max_output),
    KEMO_WIRE_READ(WirePid, output_lowpass),
};

// Must keep the order of the readers, so that one index names the same gain in both directions.
const FieldWriter<WirePid, float> kPidGainWriters[kGainsPerBlock] = {
    KEMO_WIRE_WRITE(WirePid, kp),
    KEMO_WIRE_WRITE(WirePid, ki),
    KEMO_WIRE_WRITE(WirePid, kd),
    KEMO_WIRE_WRITE(WirePid, feed_forward),
    KEMO_WIRE_WRITE(WirePid, dead_zone),
    KEMO_WIRE_WRITE(WirePid, i_clamp),
    KEMO_WIRE_WRITE(WirePid, punch),
    KEMO_WIRE_WRITE(WirePid, min_target),
    KEMO_WIRE_WRITE(WirePid, max_target),
    KEMO_WIRE_WRITE(WirePid, target_lowpass),
    KEMO_WIRE_WRITE(WirePid, min_output),
    KEMO_WIRE_WRITE(WirePid, max_output),
    KEMO_WIRE_WRITE(WirePid, output_lowpass),
};

}  // namespace kemo::conversions
