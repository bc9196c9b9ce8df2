#pragma once

#include <cstdint>
#include <string>

namespace kemo::groups {

// Where one module of a group is reached: its IPv4 address as dotted text
// (UDP port 16665) and its 14-bit module address in the datagram header.
struct ModuleEndpoint {
  std::string ipv4;
  uint32_t moduleAddress = 0;
};

}  // namespace kemo::groups
