#pragma once

// A bare UDP socket of this process: binds a loopback address of its own,
// receives with a time-out and answers whoever wrote to it. The simulated
// modules speak through it. (Tests take a UdpPeer, udp_peer.h, which is one
// of these here or in the simulator process.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sockets.h"

namespace kemo::sim {

struct Datagram {
  std::vector<uint8_t> bytes;
  std::string fromAddress;  // dotted IPv4
  uint16_t fromPort = 0;
};

// Picks loopback addresses 127.a.b.k for this process: (a, b) is a block
// derived from the process id, so processes that run side by side seldom
// meet; a block found in use is left for the next one. The members are
// those of UdpPeer (udp_peer.h).
class UdpSocket {
 public:
  // Binds 127.a.b.`hostByte`:`port` in the first block where it is free;
  // throws std::runtime_error when none is.
  explicit UdpSocket(int hostByte, uint16_t port = 16665);
  UdpSocket(const std::string& address, uint16_t port, bool shared = false);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  SocketHandle descriptor() const { return descriptor_; }
  bool sendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) const;
  std::optional<Datagram> receive(int timeoutMs) const;

 private:
  SocketHandle descriptor_ = kNoSocket;
  std::string address_;
  uint16_t port_ = 0;
};

// The loopback address 127.a.b.`hostByte` in this process's current block.
std::string localLoopbackAddress(int hostByte);

// Whether a peer may send to `ipv4Address`: loopback always; any other
// address only when the outside-loopback check is set and says yes. None is
// set unless the program sets one: the simulator program never does, and the
// test programs set one that says yes only inside a network namespace the
// test made for itself. Any thread.
bool isSafeDestination(const std::string& ipv4Address);
// Sets the check (null: none) and returns the one it replaces.
using OutsideLoopbackCheck = bool (*)();
OutsideLoopbackCheck setOutsideLoopbackCheck(OutsideLoopbackCheck check);

}  // namespace kemo::sim
