/*
 * Gives tests plain IPv4 UDP sockets to play a peer with, each on its own 127.x.y.h address. A
 * process-wide block number picks x and y; the peer chosen by host byte tries the current block
 * and moves all later address lookups on to the next one when the port is taken there. Sending
 * first passes the destination check, which lets through loopback addresses, and others only
 * inside the test's own network namespace. Receiving waits by poll and then reads one datagram
 * without blocking.
 */
#include "support/udp_peer.h"

#include "support/network_namespace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kemo_test {
namespace {

constexpr int kBlocks = 254 * 256;

// Starting from the process id makes test programs running side by side likely to begin in
// different blocks. The value is atomic because threads may build peers at the same time.
std::atomic<int>& currentBlock() {
  static std::atomic<int> block{static_cast<int>(::getpid()) % kBlocks};
  return block;
}

std::string blockAddress(int block, int hostByte) {
  return "127." + std::to_string(1 + block / 256) + "." + std::to_string(block % 256) + "." + std::to_string(hostByte);
}

// Opens a UDP socket bound to address:port; -1 with errno set on failure.
int bindSocket(const std::string& address, uint16_t port, bool shared = false) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    // inet_pton leaves errno alone for malformed text, so it is set here for callers that report
    // it.
    errno = EINVAL;
    return -1;
  }
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return -1;
  const int enable = 1;
  if (shared) ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    // close may overwrite errno, and the peer constructor decides by it whether to try another
    // block.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

uint16_t boundPort(int descriptor) {
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

}  // namespace

std::string loopbackAddress(int hostByte) { return blockAddress(currentBlock().load(), hostByte); }

UdpPeer::UdpPeer(int hostByte, uint16_t port) {
  if (hostByte < 1 || hostByte > 254) throw std::invalid_argument("loopback host byte must be 1..254");
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int block = currentBlock().load();
    const std::string candidate = blockAddress(block, hostByte);
    descriptor_ = bindSocket(candidate, port);
    if (descriptor_ >= 0) {
      address_ = candidate;
      port_ = boundPort(descriptor_);
      return;
    }
    // Only a taken address is worth another block; other errors end the loop, with errno kept for
    // the message.
    if (errno != EADDRINUSE) break;
    int expected = block;
    // The exchange succeeds only if the block is still the one tried, so two threads colliding on
    // it advance it once, not twice.
    currentBlock().compare_exchange_strong(expected, (block + 1) % kBlocks);
  }
  throw std::runtime_error("cannot bind a loopback UDP socket: " + std::string(std::strerror(errno)));
}

UdpPeer::UdpPeer(const std::string& address, uint16_t port, bool shared) : address_(address) {
  descriptor_ = bindSocket(address, port, shared);
  if (descriptor_ < 0) throw std::runtime_error("cannot bind " + address + ": " + std::strerror(errno));
  port_ = boundPort(descriptor_);
}

UdpPeer::~UdpPeer() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

uint32_t UdpPeer::addressValue() const {
  in_addr value{};
  ::inet_pton(AF_INET, address_.c_str(), &value);
  // Stays in network byte order, as the socket calls use it.
  return value.s_addr;
}

bool isSafeTestDestination(const std::string& ipv4Address) {
  in_addr value{};
  if (::inet_pton(AF_INET, ipv4Address.c_str(), &value) != 1) return false;
  if ((ntohl(value.s_addr) >> 24) == 127) return true;
  return insideTestNetworkNamespace();
}

bool UdpPeer::sendTo(const std::string& address, uint16_t port, const void* data, size_t size) const {
  if (!isSafeTestDestination(address)) return false;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
  const ssize_t sent =
      ::sendto(descriptor_, data, size, 0, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  return sent == static_cast<ssize_t>(size);
}

std::optional<Datagram> UdpPeer::receive(int timeoutMs) const {
  // A zero time-out is a plain non-blocking read: the poll would only ask
  // what the read itself answers.
  if (timeoutMs != 0) {
    pollfd entry{descriptor_, POLLIN, 0};
    // A negative time-out waits without limit; a failed or interrupted poll counts as nothing
    // received.
    if (::poll(&entry, 1, timeoutMs) <= 0) return std::nullopt;
  }
  // One scratch buffer per thread, large enough for any datagram: the copy
  // handed out is only as long as what arrived, and no 64 KiB are cleared
  // per datagram.
  thread_local std::vector<uint8_t> scratch(65535);
  sockaddr_in remote{};
  socklen_t length = sizeof(remote);
  const ssize_t count = ::recvfrom(descriptor_, scratch.data(), scratch.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&remote), &length);
  // A count of zero is an empty datagram and is returned as one; only a negative count means
  // nothing was read.
  if (count < 0) return std::nullopt;
  Datagram datagram;
  datagram.bytes.assign(scratch.begin(), scratch.begin() + count);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof(text));
  datagram.fromAddress = text;
  datagram.fromPort = ntohs(remote.sin_port);
  return datagram;
}

}  // namespace kemo_test
