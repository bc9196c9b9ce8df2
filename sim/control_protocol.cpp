/*
 * Turns the control protocol's requests and replies into bytes and back, and moves them over a
 * connection as length-prefixed frames. Each write function has a read function that takes the
 * same fields in the same order; no field carries a tag, so the two must change together. Numbers
 * go through the two integer methods, and every read goes through take, which does the bounds
 * check and moves the position. A field that does not fit is thrown as ControlError, while the
 * frame functions report failure by returning false.
 */
#include "sim/control_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/fixed_delimited_transcoder.h"

namespace kemo::sim {
namespace {

// Protocol classes cross as their serialised bytes.
template <typename Message>
void writeMessage(ControlWriter& out, const Message& message) {
  const std::string serialised = message.SerializeAsString();
  out.bytes(Bytes(serialised.begin(), serialised.end()));
}

template <typename Message>
void readMessage(ControlReader& in, Message* message) {
  const Bytes serialised = in.bytes();
  // A byte string taken from a frame is no longer than kMaxControlFrame (64 MiB), so its size fits
  // an int.
  if (!message->ParseFromArray(serialised.data(), static_cast<int>(serialised.size()))) {
    throw ControlError("a module description that does not parse");
  }
}

}  // namespace

// Appends the low `size` bytes, least significant first whatever the host's own byte order: 0x1234
// with size 2 becomes 34 12. Signed values arrive already cast to the unsigned type of their
// width, so an i32 of -1 goes out as FF FF FF FF.
ControlWriter& ControlWriter::integer(uint64_t value, int size) {
  for (int i = 0; i < size; ++i) data_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

ControlWriter& ControlWriter::f32(float value) {
  // Copies the bits, because a cast would convert the value: 1.0f travels as 0x3F800000, not as 1.
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return u32(bits);
}

ControlWriter& ControlWriter::text(const std::string& value) {
  u32(static_cast<uint32_t>(value.size()));
  data_.insert(data_.end(), value.begin(), value.end());
  return *this;
}

ControlWriter& ControlWriter::bytes(const Bytes& value) {
  u32(static_cast<uint32_t>(value.size()));
  data_.insert(data_.end(), value.begin(), value.end());
  return *this;
}

// Hands out a pointer into the reader's own buffer, good only while the bytes given to the
// constructor live; callers copy from it at once.
const uint8_t* ControlReader::take(size_t size) {
  // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + size could for a huge
  // size. With 10 bytes and at_ at 8, a request for 3 throws and leaves at_ at 8.
  if (size > data_.size() - at_) throw ControlError("a control message cut short");
  const uint8_t* start = data_.data() + at_;
  at_ += size;
  return start;
}

uint64_t ControlReader::integer(int size) {
  const uint8_t* bytes = take(static_cast<size_t>(size));
  uint64_t value = 0;
  // Each byte is widened to 64 bits before the shift, which reaches 56 for the last byte of a u64
  // and would be undefined on an int.
  for (int i = 0; i < size; ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}

float ControlReader::f32() {
  const uint32_t bits = u32();
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::string ControlReader::text() {
  const uint32_t size = u32();
  const uint8_t* start = take(size);
  return std::string(reinterpret_cast<const char*>(start), size);
}

Bytes ControlReader::bytes() {
  const uint32_t size = u32();
  const uint8_t* start = take(size);
  return Bytes(start, start + size);
}

void writeConfig(ControlWriter& out, const SimulatedModuleConfig& config) {
  out.i32(config.hostByte).text(config.bindAddress).text(config.broadcastAddress).u16(config.port).u64(config.id);
  // The MAC crosses as a byte string with its own length, which lets readConfig check it before
  // copying.
  out.bytes(Bytes(config.mac.bytes, config.mac.bytes + sizeof(config.mac.bytes)));
  out.u32(config.moduleAddress).text(config.name).text(config.family).u64(config.upstreamId).u64(config.downstreamId);
  writeMessage(out, config.hardwareInfo);
  writeMessage(out, config.firmwareInfo);
  writeMessage(out, config.settings);
  writeMessage(out, config.moduleState);
  out.u64(config.keepReceived);
}

SimulatedModuleConfig readConfig(ControlReader& in) {
  SimulatedModuleConfig config;
  config.hostByte = in.i32();
  config.bindAddress = in.text();
  config.broadcastAddress = in.text();
  config.port = in.u16();
  config.id = in.u64();
  const Bytes mac = in.bytes();
  // Checked before the memcpy, which would otherwise overrun the fixed array or leave part of it
  // unset.
  if (mac.size() != sizeof(config.mac.bytes)) throw ControlError("a MAC address is 6 bytes");
  std::memcpy(config.mac.bytes, mac.data(), mac.size());
  config.moduleAddress = in.u32();
  config.name = in.text();
  config.family = in.text();
  config.upstreamId = in.u64();
  config.downstreamId = in.u64();
  readMessage(in, &config.hardwareInfo);
  readMessage(in, &config.firmwareInfo);
  readMessage(in, &config.settings);
  readMessage(in, &config.moduleState);
  config.keepReceived = static_cast<size_t>(in.u64());
  return config;
}

void writeRecord(ControlWriter& out, const ReceivedRequest& record) {
  // A steady_clock time means nothing in another process, so the age is sent and readRecord
  // subtracts it from its own clock. A request that came 2.5 s ago travels as 2500000; the time
  // rebuilt is later than the true one by however long the record was under way.
  const auto age = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - record.when);
  out.u8(static_cast<uint8_t>(record.kind)).u8(record.acknowledged ? 1 : 0).bytes(record.bytes);
  out.text(record.fromAddress).u16(record.fromPort).i64(age.count());
}

ReceivedRequest readRecord(ControlReader& in) {
  ReceivedRequest record;
  const uint8_t kind = in.u8();
  // The range is checked before the cast, so an unknown number never becomes a RequestKind.
  if (kind > static_cast<uint8_t>(RequestKind::Undecodable)) throw ControlError("no such request kind");
  record.kind = static_cast<RequestKind>(kind);
  record.acknowledged = in.u8() != 0;
  record.bytes = in.bytes();
  record.fromAddress = in.text();
  record.fromPort = in.u16();
  record.when = std::chrono::steady_clock::now() - std::chrono::microseconds(in.i64());
  // The same decoder as the module's own, so the same message, source and
  // destination (or the same nothing, for an undecodable datagram).
  kemo::transport::FixedDelimitedTranscoder().decode(record.bytes.data(), record.bytes.size(), &record.message,
                                                     &record.source, &record.destination);
  return record;
}

void writeDatagram(ControlWriter& out, const Datagram& datagram) {
  out.bytes(datagram.bytes).text(datagram.fromAddress).u16(datagram.fromPort);
}

Datagram readDatagram(ControlReader& in) {
  Datagram datagram;
  datagram.bytes = in.bytes();
  datagram.fromAddress = in.text();
  datagram.fromPort = in.u16();
  return datagram;
}

void writeOutgoing(ControlWriter& out, const OutgoingDatagram& datagram) {
  // The delay crosses in whole microseconds; anything finer is cut off.
  out.i64(std::chrono::duration_cast<std::chrono::microseconds>(datagram.delay).count());
  out.bytes(datagram.bytes).text(datagram.toAddress).u16(datagram.toPort);
}

OutgoingDatagram readOutgoing(ControlReader& in) {
  OutgoingDatagram datagram;
  datagram.delay = std::chrono::microseconds(in.i64());
  datagram.bytes = in.bytes();
  datagram.toAddress = in.text();
  datagram.toPort = in.u16();
  return datagram;
}

bool writeFrame(SocketHandle socket, const Bytes& frame) {
  // Refused before a byte is sent, so the stream stays in step; the limit also guarantees that the
  // size fits the 4-byte length. A frame of 300 bytes starts with 2C 01 00 00.
  if (frame.size() > kMaxControlFrame) return false;
  const auto size = static_cast<uint32_t>(frame.size());
  const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  // If the second send fails, the other side is left in the middle of a frame, so the connection
  // cannot be used further after false.
  return sendAll(socket, length, sizeof(length)) && sendAll(socket, frame.data(), frame.size());
}

bool readFrame(SocketHandle socket, Bytes* frame) {
  uint8_t length[4];
  if (!receiveAll(socket, length, sizeof(length))) return false;
  const uint32_t size = uint32_t{length[0]} | (uint32_t{length[1]} << 8) | (uint32_t{length[2]} << 16) |
                        (uint32_t{length[3]} << 24);
  // The payload is left unread here, so the next read would take it for a length; the caller has
  // to give up the connection.
  if (size > kMaxControlFrame) return false;
  // The buffer grows with what actually arrives, not with what the length
  // promises.
  constexpr size_t kChunk = 64 * 1024;
  frame->clear();
  while (frame->size() < size) {
    const size_t at = frame->size();
    // A frame of 150000 bytes arrives in pieces of 65536, 65536 and 18928. A length of 0 skips the
    // loop and gives an empty frame and true; a failure midway leaves a partly filled frame that
    // must not be used.
    const size_t chunk = std::min<size_t>(kChunk, size - at);
    frame->resize(at + chunk);
    if (!receiveAll(socket, frame->data() + at, chunk)) return false;
  }
  return true;
}

}  // namespace kemo::sim
