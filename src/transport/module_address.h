#pragma once

#include <cstdint>

namespace kemo::transport {

// Module addresses are 14-bit numbers carried in the datagram header. 0 is
// the host (and "no address"); 0x3fff as destination reaches every module.
constexpr uint32_t kHostAddress = 0;
constexpr uint32_t kBroadcastAddress = 0x3fff;
constexpr uint32_t kMaxModuleAddress = 0x3fff;

// Every module listens on this UDP port.
constexpr int kModulePort = 16665;

// Whether `address` is written into a datagram header at all.
constexpr bool isHeaderAddress(uint32_t address) { return address >= 1 && address <= kMaxModuleAddress; }

}  // namespace kemo::transport
