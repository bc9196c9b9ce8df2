#pragma once

#include <cstdint>

#include "groups/session_id.h"
#include "kemo.h"

namespace kemo::discovery {

// A MAC is a 48-bit number written first byte first: these helpers convert
// between the six bytes and that number and compare MACs by it.

// The low 48 bits of `value`, most significant byte first.
KemoMacAddress macFromUInt64(uint64_t value);
// The reverse of macFromUInt64 (the top 16 bits are 0).
using groups::macToUInt64;

inline bool operator==(const KemoMacAddress& a, const KemoMacAddress& b) { return macToUInt64(a) == macToUInt64(b); }
inline bool operator!=(const KemoMacAddress& a, const KemoMacAddress& b) { return !(a == b); }
inline bool operator<(const KemoMacAddress& a, const KemoMacAddress& b) { return macToUInt64(a) < macToUInt64(b); }

}  // namespace kemo::discovery
