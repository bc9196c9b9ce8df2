#pragma once

// The simulator's control protocol. A test process that cannot bind module
// addresses itself (the Windows build under Wine, where a socket bound to one
// loopback address holds its port for every address of the host) has its
// simulated modules and test peers made, set and read by a simulator process
// (kemo-module-sim --control) over one loopback TCP connection. Nothing of it
// touches the module port: the modules themselves still answer on their own
// 127.a.b.k:16665 from the simulator process.
//
// Framing, both ways: a 4-byte little-endian length, then that many bytes
// (at most kMaxControlFrame). A request is an operation code (ControlOp) and
// its fields; a reply is a status byte (kControlDone, or kControlRefused and
// the reason as text) and the fields the operation answers with. Integers
// are little-endian, floats travel as their bits, texts and byte strings as a
// 4-byte length and the bytes. A connection holds what it made (module sets,
// modules, peers) by number; closing the connection frees all of it.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/simulated_module.h"
#include "sim/sockets.h"

namespace kemo::sim {

// Operations, with their fields and (after ->) what the reply carries.
enum class ControlOp : uint8_t {
  LoopbackAddress,          // i32 host byte -> text: 127.a.b.k in the simulator's block
  OpenSet,                  // -> u32 set: a SimulatedModules of its own (one poll thread)
  CloseSet,                 // u32 set: its modules stop and go
  AddModule,                // u32 set, config -> u32 module, text address, u16 port
  CreateModule,             // config -> u32 module, text address, u16 port (outside any set)
  DestroyModule,            // u32 module (one made by CreateModule)
  Name,                     // u32 module -> text
  Family,                   // u32 module -> text
  SetSilent,                // u32 module, u8
  SetReplyDelay,            // u32 module, i64 milliseconds
  SetDuplicateReplies,      // u32 module, i32
  SetGarbageBeforeReplies,  // u32 module, i32
  SetOversizeReplies,       // u32 module, u8
  SetReplySourceAddress,    // u32 module, u8 present, u32 address
  SetActuatorFeedback,      // u32 module, f32 position, f32 velocity, f32 effort
  Received,                 // u32 module -> u32 count, records
  ReceivedCount,            // u32 module, u8 kind -> u64
  ClearReceived,            // u32 module
  SendRaw,                  // u32 module, bytes -> u8 sent
  Handle,                   // u32 module, datagram -> u32 count, outgoing datagrams
  Send,                     // u32 module, outgoing datagram -> u8 sent
  OpenPeer,                 // u8 by host byte, i32 host byte, text address, u16 port, u8 shared
                            //   -> u32 peer, text address, u16 port
  ClosePeer,                // u32 peer
  PeerSend,                 // u32 peer, text address, u16 port, bytes -> u8 sent
  PeerReceive,              // u32 peer -> u8 present, datagram (without waiting)
  Count
};

inline constexpr uint8_t kControlDone = 0;
inline constexpr uint8_t kControlRefused = 1;
inline constexpr uint32_t kMaxControlFrame = 64u << 20;

// A request or reply that does not hold what its operation needs.
struct ControlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ControlWriter {
 public:
  ControlWriter() = default;
  // A request: its operation first.
  explicit ControlWriter(ControlOp op) { u8(static_cast<uint8_t>(op)); }

  ControlWriter& u8(uint8_t value) { return integer(value, 1); }
  ControlWriter& u16(uint16_t value) { return integer(value, 2); }
  ControlWriter& u32(uint32_t value) { return integer(value, 4); }
  ControlWriter& u64(uint64_t value) { return integer(value, 8); }
  ControlWriter& i32(int32_t value) { return integer(static_cast<uint32_t>(value), 4); }
  ControlWriter& i64(int64_t value) { return integer(static_cast<uint64_t>(value), 8); }
  ControlWriter& f32(float value);
  ControlWriter& text(const std::string& value);
  ControlWriter& bytes(const Bytes& value);

  const Bytes& data() const { return data_; }

 private:
  ControlWriter& integer(uint64_t value, int size);
  Bytes data_;
};

// Reads fields in order; throws ControlError when the bytes end early.
class ControlReader {
 public:
  explicit ControlReader(const Bytes& data) : data_(data) {}

  uint8_t u8() { return static_cast<uint8_t>(integer(1)); }
  uint16_t u16() { return static_cast<uint16_t>(integer(2)); }
  uint32_t u32() { return static_cast<uint32_t>(integer(4)); }
  uint64_t u64() { return integer(8); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  float f32();
  std::string text();
  Bytes bytes();
  size_t remaining() const { return data_.size() - at_; }

 private:
  uint64_t integer(int size);
  const uint8_t* take(size_t size);
  const Bytes& data_;
  size_t at_ = 0;
};

void writeConfig(ControlWriter& out, const SimulatedModuleConfig& config);
SimulatedModuleConfig readConfig(ControlReader& in);

// A record crosses as what arrived (bytes, kind, sender, age); the far side
// decodes the bytes again into message, source and destination.
void writeRecord(ControlWriter& out, const ReceivedRequest& record);
ReceivedRequest readRecord(ControlReader& in);

void writeDatagram(ControlWriter& out, const Datagram& datagram);
Datagram readDatagram(ControlReader& in);
void writeOutgoing(ControlWriter& out, const OutgoingDatagram& datagram);
OutgoingDatagram readOutgoing(ControlReader& in);

// A list: its length, then each item.
template <typename Item>
void writeList(ControlWriter& out, const std::vector<Item>& items, void (*write)(ControlWriter&, const Item&)) {
  out.u32(static_cast<uint32_t>(items.size()));
  for (const Item& item : items) write(out, item);
}

template <typename Item>
std::vector<Item> readList(ControlReader& in, Item (*read)(ControlReader&)) {
  const uint32_t count = in.u32();
  std::vector<Item> items;
  // Every item takes some bytes, so the count cannot promise more items
  // than there are bytes left.
  items.reserve(std::min<size_t>(count, in.remaining()));
  for (uint32_t i = 0; i < count; ++i) items.push_back(read(in));
  return items;
}

// One frame onto / off a connection; false when the connection failed or
// closed, or (reading) the frame is longer than kMaxControlFrame.
bool writeFrame(SocketHandle socket, const Bytes& frame);
bool readFrame(SocketHandle socket, Bytes* frame);

}  // namespace kemo::sim
