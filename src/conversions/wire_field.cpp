/*
 * Encodes numbers as protobuf varints, lowest seven bits first, so 300 becomes AC 02.
 */
#include "conversions/wire_field.h"

namespace kemo::conversions {

namespace {
void appendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80u) {
    out.push_back(static_cast<char>((value & 0x7Fu) | 0x80u));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
}  // namespace

void appendUnknownVarint(std::string& unknownFields, int fieldNumber, std::int64_t value) {
  // Wire type 0 leaves the tag's low three bits clear: field 80 gives 640.
  appendVarint(unknownFields, static_cast<std::uint64_t>(fieldNumber) << 3);
  appendVarint(unknownFields, static_cast<std::uint64_t>(value));
}

}  // namespace kemo::conversions
