/*
 * Lets discovery code compare and order MAC addresses by turning both sides into numbers, so that
 * equality, inequality and ordering rest on the same value and cannot disagree.
 */
#pragma once

#include "kemo.h"
#include "util/mac_address.h"

namespace kemo::discovery {

// Discovery compares MACs as their 48-bit numbers (util/mac_address.h).
using util::macFromUInt64;
using util::macToUInt64;

inline bool operator==(const KemoMacAddress& a, const KemoMacAddress& b) { return macToUInt64(a) == macToUInt64(b); }
inline bool operator!=(const KemoMacAddress& a, const KemoMacAddress& b) { return !(a == b); }
inline bool operator<(const KemoMacAddress& a, const KemoMacAddress& b) { return macToUInt64(a) < macToUInt64(b); }

}  // namespace kemo::discovery
