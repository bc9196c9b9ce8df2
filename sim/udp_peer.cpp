/*
 * Gives a test a UDP far end that is either a socket here or one held by the simulator under a
 * number. Each peer picks its side once, in open(), and keeps it even if the process-wide choice
 * changes later. Address and port are copied at that moment, so reading them needs no request.
 */
#include "sim/udp_peer.h"

#include <chrono>
#include <thread>

#include "sim/simulator_process.h"

namespace kemo::sim {
namespace {

// How often a receive asks the simulator again.
constexpr std::chrono::milliseconds kPollPeriod{1};

}  // namespace

UdpPeer::UdpPeer(int hostByte, uint16_t port) { open(true, hostByte, std::string(), port, false); }

UdpPeer::UdpPeer(const std::string& address, uint16_t port, bool shared) { open(false, 0, address, port, shared); }

void UdpPeer::open(bool byHostByte, int hostByte, const std::string& address, uint16_t port, bool shared) {
  link_ = simulatorLink();
  if (!link_) {
    socket_ = byHostByte ? std::make_unique<UdpSocket>(hostByte, port) : std::make_unique<UdpSocket>(address, port, shared);
    address_ = socket_->address();
    port_ = socket_->port();
    return;
  }
  ControlWriter out(ControlOp::OpenPeer);
  // Both ways of opening send the same fields in the same order; the first one tells them apart,
  // and the constructors fill those that do not apply with 0, empty text or false.
  out.u8(byHostByte ? 1 : 0).i32(hostByte).text(address).u16(port).u8(shared ? 1 : 0);
  const Bytes reply = link_->call(out);
  ControlReader in(reply);
  remote_ = in.u32();
  // Taken from the reply because the caller may have given only a host byte or port 0.
  address_ = in.text();
  port_ = in.u16();
}

UdpPeer::~UdpPeer() {
  if (!link_) return;
  // An exception that left the destructor would end the program.
  try {
    link_->call(ControlWriter(ControlOp::ClosePeer).u32(remote_));
  } catch (const std::exception&) {
    // The simulator went first; what it held went with it.
  }
}

uint32_t UdpPeer::addressValue() const { return ipv4Value(address_); }

bool UdpPeer::sendTo(const std::string& address, uint16_t port, const void* data, size_t size) const {
  const auto* start = static_cast<const uint8_t*>(data);
  const Bytes bytes(start, start + size);
  if (socket_) return socket_->sendTo(address, port, bytes);
  if (!isSafeDestination(address)) return false;  // the simulator refuses them too
  ControlWriter out(ControlOp::PeerSend);
  out.u32(remote_).text(address).u16(port).bytes(bytes);
  const Bytes reply = link_->call(out);
  ControlReader in(reply);
  return in.u8() != 0;
}

std::optional<Datagram> UdpPeer::receive(int timeoutMs) const {
  if (socket_) return socket_->receive(timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const Bytes reply = link_->call(ControlWriter(ControlOp::PeerReceive).u32(remote_));
    ControlReader in(reply);
    if (in.u8() != 0) return readDatagram(in);
    // Checked after asking, so a time-out of 0 still asks once. A negative one makes a deadline in
    // the past, which this test ignores.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Sleeping between calls leaves the shared link free for other threads; a wait inside one call
    // would hold its lock.
    std::this_thread::sleep_for(kPollPeriod);
  }
}

std::string loopbackAddress(int hostByte) {
  const std::shared_ptr<SimulatorLink> link = simulatorLink();
  if (!link) return localLoopbackAddress(hostByte);
  const Bytes reply = link->call(ControlWriter(ControlOp::LoopbackAddress).i32(hostByte));
  ControlReader in(reply);
  return in.text();
}

}  // namespace kemo::sim
