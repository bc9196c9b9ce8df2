// Helpers for the wire-format tests: byte strings written out by hand (as hex
// or as byte lists), and parsing the way the datagram framing and the log
// reader do it (through a coded input stream).
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kemo_test {

// Bytes written as a list, so an expected message can be put together field
// by field with join().
using Bytes = std::vector<std::uint8_t>;

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// "0A 07 20 01" -> the four bytes. Spaces are ignored; anything else that is
// not a hex digit is a mistake in the test table.
inline std::string bytesFromHex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      throw std::invalid_argument("bad hex digit in test data: " + hex);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits: " + hex);
  return out;
}

// The bytes as upper-case hex pairs separated by spaces, so that a failing
// comparison prints something a reader can match against a capture.
template <class ByteString>
std::string hexFromBytes(const ByteString& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const auto byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The base-128 varint encoding of a value, least significant group first.
inline std::string varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

// Normalises a hex string from a table ("0a07 2001" -> "0A 07 20 01").
inline std::string canonicalHex(const std::string& hex) { return hexFromBytes(bytesFromHex(hex)); }

// Clears the message and parses the bytes through a coded input stream, the
// way the framing and the log reader parse. A top-level tag 0 or end-group tag
// ends the message there, successfully.
inline bool parseCoded(google::protobuf::MessageLite& message, const std::string& bytes) {
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  message.Clear();
  return message.MergePartialFromCodedStream(&input);
}

// Serializes into a buffer sized by ByteSizeLong, as the framing does.
inline std::string serialized(const google::protobuf::MessageLite& message) {
  std::string out(message.ByteSizeLong(), '\0');
  uint8_t* begin = reinterpret_cast<uint8_t*>(&out[0]);
  uint8_t* end = message.SerializeWithCachedSizesToArray(begin);
  out.resize(static_cast<size_t>(end - begin));
  return out;
}

inline std::string serializedHex(const google::protobuf::MessageLite& message) {
  return hexFromBytes(serialized(message));
}

// Makes empty messages of one type, so that test tables can mix types.
using MessageFactory = std::function<std::unique_ptr<google::protobuf::MessageLite>()>;

template <class T>
MessageFactory factoryOf() {
  return [] { return std::unique_ptr<google::protobuf::MessageLite>(new T); };
}

}  // namespace kemo_test
