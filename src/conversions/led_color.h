#pragma once
// The LED colour word of the records (red, green, blue, alpha from the most
// significant byte down) against the wire Color message.

#include <cstdint>

namespace mechabrix::firmware::protos {
class Color;
}

namespace kemo::conversions {

// A colour reported by a module: the low eight bits of each present
// component (0 for a missing one) and alpha 255.
std::uint32_t ledWordFromWire(const mechabrix::firmware::protos::Color& color);

// A colour to send: alpha 0 means "no override" and leaves the message
// without components; any other alpha sends red, green and blue.
void ledWordToWire(std::uint32_t word, mechabrix::firmware::protos::Color& color);

}  // namespace kemo::conversions
