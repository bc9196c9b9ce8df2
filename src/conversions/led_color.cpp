/*
 * Packs a wire Color into a 32-bit word and back; red 1, green 2, blue 3 gives 0x010203FF.
 */
#include "conversions/led_color.h"

#include "DataTypes.pb.h"

namespace kemo::conversions {

std::uint32_t ledWordFromWire(const mechabrix::firmware::protos::Color& color) {
  // The masks keep an oversized component out of its neighbour's byte: 0x1FF becomes 0xFF.
  return ((color.red() & 0xFFu) << 24) | ((color.green() & 0xFFu) << 16) |
         ((color.blue() & 0xFFu) << 8) | 0xFFu;
}

void ledWordToWire(std::uint32_t word, mechabrix::firmware::protos::Color& color) {
  if ((word & 0xFFu) == 0) {
    return;
  }
  color.set_red((word >> 24) & 0xFFu);
  color.set_green((word >> 16) & 0xFFu);
  color.set_blue((word >> 8) & 0xFFu);
}

}  // namespace kemo::conversions
