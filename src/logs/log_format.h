#pragma once
// The binary layout of a log file, shared by the writer and the reader.
//
// Every integer is big-endian. A file starts with a header:
//   0        4      file marker 73 B1 00 02
//   4        2      0 (reserved)
//   6        2      C, the number of modules
//   8        8*C    module table, one entry per module in group order:
//                   module address (u16), 0 (u16), IPv4 address (u32, first
//                   number of the dotted form most significant)
//   8+8*C    4*C    zero bytes
// and goes on with records until its end:
//   0        4      record marker 73 B1 00 k (k = record kind)
//   4        2      module address
//   6        2      reserved (0)
//   8        4      IPv4 address
//   12       4      L, the payload bytes that follow the timestamp
//   16       8      timestamp, microseconds
//   24       L      payload
// Feedback (1) and info (5) payloads are a u16 message size M followed by the
// M bytes of the module's reply (L = M + 2); a user-state payload (6) is the
// bare encoding of the user-state message, and its address fields are 0.

#include <cstddef>
#include <cstdint>

namespace kemo::logs {

// Record markers, named by the record they start. Only these three kinds are
// ever written; readers pass over the kinds 2 to 4 of the same marker family.
enum LogRecordKind : uint32_t {
  LogRecordFeedback = 0x73B10001u,
  LogRecordInfo = 0x73B10005u,
  LogRecordUserState = 0x73B10006u,
};

constexpr uint32_t kFileMarker = 0x73B10002u;
// The first three bytes every marker shares; the fourth is the kind.
constexpr uint8_t kMarkerByte0 = 0x73;
constexpr uint8_t kMarkerByte1 = 0xB1;
constexpr uint8_t kMarkerByte2 = 0x00;
constexpr uint8_t kLowestMarkerKind = 1;
constexpr uint8_t kHighestMarkerKind = 6;

constexpr std::size_t kMarkerSize = 4;
constexpr std::size_t kFileHeaderSize = 8;
constexpr std::size_t kModuleEntrySize = 8;
constexpr std::size_t kModulePaddingSize = 4;
// What follows a record marker before the payload.
constexpr std::size_t kRecordFieldsSize = 20;
constexpr std::size_t kRecordHeaderSize = kMarkerSize + kRecordFieldsSize;
constexpr std::size_t kLengthPrefixSize = 2;
// The module count is a u16 field.
constexpr std::size_t kMaxModules = 0xFFFF;

inline void putU16(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}
inline void putU32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}
inline void putU64(uint8_t* out, uint64_t value) {
  putU32(out, static_cast<uint32_t>(value >> 32));
  putU32(out + 4, static_cast<uint32_t>(value));
}
inline uint16_t getU16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }
inline uint32_t getU32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}
inline uint64_t getU64(const uint8_t* in) { return (uint64_t{getU32(in)} << 32) | getU32(in + 4); }

}  // namespace kemo::logs
