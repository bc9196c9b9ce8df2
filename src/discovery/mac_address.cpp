/*
 * Unpacks the low 48 bits of a number into six bytes, most significant first.
 */
#include "discovery/mac_address.h"

namespace kemo::discovery {

KemoMacAddress macFromUInt64(uint64_t value) {
  KemoMacAddress mac{};
  for (int i = 5; i >= 0; --i) {
    mac.bytes[i] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
  return mac;
}

}  // namespace kemo::discovery
