#pragma once
// Helpers for comparing serialized messages with byte strings written out by
// hand.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <google/protobuf/message_lite.h>

namespace kemo_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes serialized(const google::protobuf::MessageLite& message) {
  const std::string s = message.SerializeAsString();
  return Bytes(s.begin(), s.end());
}

// Concatenates byte runs, so an expected message can be written field by field.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

inline std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const auto b : bytes) {
    if (!out.empty()) {
      out += ' ';
    }
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace kemo_test
