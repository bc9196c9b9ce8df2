#pragma once

// A bare UDP peer for tests: binds a loopback address of its own, receives
// with a time-out and answers whoever wrote to it; the far end of a
// connection under test, or a stranger writing to one. It is a socket of
// this process (udp_socket.h), or one of the simulator process when this
// process uses one (simulator_process.h); both behave alike.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/udp_socket.h"

namespace kemo::sim {

class SimulatorLink;

class UdpPeer {
 public:
  // Binds 127.a.b.`hostByte`:`port` (hostByte 1..254) in the first block
  // where that address is free (udp_socket.h). Throws std::runtime_error
  // when none is.
  explicit UdpPeer(int hostByte, uint16_t port = 16665);
  // Binds exactly `address`:`port` (port 0: any). With `shared`, other
  // sockets may bind the same address too (for broadcast listeners). Throws
  // when it cannot.
  UdpPeer(const std::string& address, uint16_t port, bool shared = false);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // The bound IPv4 address in network byte order.
  uint32_t addressValue() const;

  // Refuses (false) destinations that isSafeDestination rejects.
  bool sendTo(const std::string& address, uint16_t port, const void* data, size_t size) const;
  bool sendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) const {
    return sendTo(address, port, bytes.data(), bytes.size());
  }
  // One datagram (up to 65535 bytes), or none within `timeoutMs` (negative:
  // without limit).
  std::optional<Datagram> receive(int timeoutMs) const;

 private:
  void open(bool byHostByte, int hostByte, const std::string& address, uint16_t port, bool shared);

  std::unique_ptr<UdpSocket> socket_;  // here
  std::shared_ptr<SimulatorLink> link_;  // or there, as remote_
  uint32_t remote_ = 0;
  std::string address_;
  uint16_t port_ = 0;
};

// The loopback address 127.a.b.`hostByte` in the current block of the
// process that runs this process's modules and peers.
std::string loopbackAddress(int hostByte);

}  // namespace kemo::sim
