/*
 * Converts between six address bytes and the low 48 bits of a number.
 */
#include "util/mac_address.h"

namespace kemo::util {

KemoMacAddress macFromUInt64(uint64_t value) {
  KemoMacAddress mac{};
  // Runs from the last byte because the low bits come off first: 0x0102 gives bytes[5] = 2 and
  // bytes[4] = 1.
  for (int i = 5; i >= 0; --i) {
    mac.bytes[i] = static_cast<uint8_t>(value & 0xff);
    value >>= 8;
  }
  return mac;
}

uint64_t macToUInt64(const KemoMacAddress& mac) {
  uint64_t value = 0;
  for (const uint8_t byte : mac.bytes) value = (value << 8) | byte;
  return value;
}

}  // namespace kemo::util
