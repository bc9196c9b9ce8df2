#pragma once
// The id a physical group writes into `sender_id` of everything it sends.

#include <cstdint>

#include "kemo.h"

namespace kemo::groups {

// The local MAC as a 48-bit number (first byte most significant) with its
// low 16 bits replaced by 16 random bits: bits 16 to 47 name the host, the
// low bits tell its groups apart, the top 16 bits are 0. The random bits come
// from the library's own generator; the process's rand() sequence is neither
// reseeded nor consumed. Any thread.
uint64_t makeSessionId(const KemoMacAddress& localMac);

}  // namespace kemo::groups
