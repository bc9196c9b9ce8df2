#pragma once
// A MAC address is a 48-bit number written first byte first: discovery reads
// it so from the wire, the session id is built from it so, and MACs compare
// by it.

#include <cstdint>

#include "kemo.h"

namespace kemo::util {

// The low 48 bits of `value`, most significant byte first.
KemoMacAddress macFromUInt64(uint64_t value);
// The reverse of macFromUInt64 (the top 16 bits are 0).
uint64_t macToUInt64(const KemoMacAddress& mac);

}  // namespace kemo::util
