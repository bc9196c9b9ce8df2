/*
 * Binds UDP sockets to loopback addresses and limits where they may send. A process-wide block
 * number supplies the two middle bytes of 127.a.b.hostByte; it moves on when an address is taken,
 * and later sockets start from where it stands. Sends go through isSafeDestination first, and
 * receives pass through a buffer kept per thread.
 */
#include "sim/udp_socket.h"

#include "platform/thread_local_object.h"
#include "sim/sockets.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace kemo::sim {
namespace {

// The second address byte runs over 1..254 and the third over 0..255, which makes 65024 blocks.
constexpr int kBlocks = 254 * 256;

std::atomic<OutsideLoopbackCheck>& outsideLoopbackCheck() {
  static std::atomic<OutsideLoopbackCheck> check{nullptr};
  return check;
}

// One receive buffer per thread, large enough for any datagram.
struct ReceiveScratch {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(65535);
};

std::atomic<int>& currentBlock() {
  // Starting from the process id tends to put programs that run side by side in different blocks.
  // Id 70000 gives block 4976, which is 127.20.112.x.
  static std::atomic<int> block{currentProcessId() % kBlocks};
  return block;
}

std::string blockAddress(int block, int hostByte) {
  return "127." + std::to_string(1 + block / 256) + "." + std::to_string(block % 256) + "." + std::to_string(hostByte);
}

}  // namespace

std::string localLoopbackAddress(int hostByte) { return blockAddress(currentBlock().load(), hostByte); }

UdpSocket::UdpSocket(int hostByte, uint16_t port) {
  if (hostByte < 1 || hostByte > 254) throw std::invalid_argument("loopback host byte must be 1..254");
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int block = currentBlock().load();
    const std::string candidate = blockAddress(block, hostByte);
    bool inUse = false;
    descriptor_ = bindUdpSocket(candidate, port, false, &inUse);
    if (descriptor_ != kNoSocket) {
      address_ = candidate;
      port_ = boundPort(descriptor_);
      return;
    }
    // Only a taken address is worth another try; other errors would most likely repeat in the next
    // block.
    if (!inUse) break;
    int expected = block;
    // Moves on only if the block is still the one just tried. When another thread has already
    // advanced it, the next attempt uses that block instead of skipping one.
    currentBlock().compare_exchange_strong(expected, (block + 1) % kBlocks);
  }
  throw std::runtime_error("cannot bind a loopback UDP socket: " + socketErrorText());
}

UdpSocket::UdpSocket(const std::string& address, uint16_t port, bool shared) : address_(address) {
  bool inUse = false;
  descriptor_ = bindUdpSocket(address, port, shared, &inUse);
  if (descriptor_ == kNoSocket) throw std::runtime_error("cannot bind " + address + ": " + socketErrorText());
  port_ = boundPort(descriptor_);
}

UdpSocket::~UdpSocket() { closeSocket(descriptor_); }

OutsideLoopbackCheck setOutsideLoopbackCheck(OutsideLoopbackCheck check) {
  // Hands back the previous check, so that a caller can put it back afterwards.
  return outsideLoopbackCheck().exchange(check);
}

bool isSafeDestination(const std::string& ipv4Address) {
  uint32_t value = 0;
  if (!parseIpv4(ipv4Address, &value)) return false;
  if (isLoopbackAddress(ipv4Address)) return true;
  const OutsideLoopbackCheck check = outsideLoopbackCheck().load();
  // With no check installed, which is the initial state, every destination outside loopback is
  // refused.
  return check != nullptr && check();
}

bool UdpSocket::sendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes) const {
  if (!isSafeDestination(address)) return false;
  return sendDatagram(descriptor_, address, port, bytes.data(), bytes.size());
}

std::optional<Datagram> UdpSocket::receive(int timeoutMs) const {
  // A zero time-out is a plain non-blocking read: the wait would only ask
  // what the read itself answers.
  if (timeoutMs != 0) {
    std::vector<bool> readable;
    if (!waitReadable({descriptor_}, readable, timeoutMs)) return std::nullopt;
  }
  // One scratch buffer per thread, large enough for any datagram: the copy
  // handed out is only as long as what arrived, and no 64 KiB are cleared
  // per datagram.
  std::vector<uint8_t>& scratch = kemo::platform::threadLocalObject<ReceiveScratch>().bytes;
  Datagram datagram;
  const long count =
      receiveDatagram(descriptor_, scratch.data(), scratch.size(), &datagram.fromAddress, &datagram.fromPort);
  // Can happen even after a successful wait, for example when another thread has read the datagram
  // first.
  if (count < 0) return std::nullopt;
  datagram.bytes.assign(scratch.begin(), scratch.begin() + count);
  return datagram;
}

}  // namespace kemo::sim
