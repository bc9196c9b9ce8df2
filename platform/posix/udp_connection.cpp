#include "platform/posix/udp_connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/stderr_line.h"

namespace kemo::platform {

namespace {

// A full socket buffer usually drains within a few milliseconds; one pause
// of this length and a single retry keep a sender from spinning or blocking.
constexpr std::chrono::milliseconds kRetryPause{50};

}  // namespace

UdpConnection::UdpConnection(int descriptor, const sockaddr_in& destination, bool connected)
    : descriptor_(descriptor),
      destinationLength_(sizeof(sockaddr_in)),
      destination_(destination),
      senderCapacity_(sizeof(sockaddr_in)),
      connected_(connected) {}

UdpConnection::~UdpConnection() { ::close(descriptor_); }

ssize_t UdpConnection::sendOnce(const void* data, int length) const {
  if (connected_) return ::send(descriptor_, data, static_cast<size_t>(length), MSG_DONTWAIT);
  return ::sendto(descriptor_, data, static_cast<size_t>(length), MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&destination_), destinationLength_);
}

bool UdpConnection::sendCounted(const void* data, int length, int* error) const {
  ssize_t sent = sendOnce(data, length);
  if (sent < 0 && connected_ && errno == ECONNREFUSED) {
    // A connected socket reports a refusal (an ICMP answer to an earlier
    // datagram) at its next send; that datagram did not go out, and an
    // unconnected socket would have sent it. The report is taken now.
    sent = sendOnce(data, length);
  }
  if (sent < 0) {
    *error = errno;
    return false;
  }
  *error = 0;
  return sent >= length;
}

bool UdpConnection::send(const void* data, int length) {
  if (length < 0 || (data == nullptr && length > 0)) return false;
  int error = 0;
  if (sendCounted(data, length, &error)) return true;
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  std::this_thread::sleep_for(kRetryPause);
  return sendCounted(data, length, &error);
}

int UdpConnection::receive(void* buffer, int capacity, uint32_t* senderIpv4) {
  return receiveWithFlags(buffer, capacity, MSG_DONTWAIT, senderIpv4, nullptr);
}

int UdpConnection::receiveNotingPeer(void* buffer, int capacity, uint32_t* senderIpv4, bool* fromDestination) {
  return receiveWithFlags(buffer, capacity, MSG_DONTWAIT, senderIpv4, fromDestination);
}

int UdpConnection::receiveWithFlags(void* buffer, int capacity, int flags, uint32_t* senderIpv4,
                                    bool* fromDestination) {
  uint32_t sender = 0;
  bool fromPeer = false;
  int result = -1;
  if (capacity >= 0 && (buffer != nullptr || capacity == 0)) {
    socklen_t senderLength = senderCapacity_;
    const ssize_t count = ::recvfrom(descriptor_, buffer, static_cast<size_t>(capacity), flags,
                                     reinterpret_cast<sockaddr*>(&sender_), &senderLength);
    result = static_cast<int>(count);
    if (count >= 0 && senderLength != 0 && sender_.sin_family == AF_INET) {
      if (count > 0) sender = sender_.sin_addr.s_addr;
      fromPeer = sender_.sin_addr.s_addr == destination_.sin_addr.s_addr && sender_.sin_port == destination_.sin_port;
    }
  }
  if (senderIpv4 != nullptr) *senderIpv4 = sender;
  if (fromDestination != nullptr) *fromDestination = fromPeer;
  return result;
}

bool UdpConnection::setReceiveTimeout(int timeoutMs) {
  if (timeoutMs == receiveTimeoutMs_) return true;
  timeval timeout{};
  timeout.tv_sec = timeoutMs / 1000;
  timeout.tv_usec = (timeoutMs % 1000) * 1000;
  if (::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) return false;
  receiveTimeoutMs_ = timeoutMs;
  return true;
}

int UdpConnection::peek(void* buffer, int capacity) {
  if (capacity < 0 || (buffer == nullptr && capacity > 0)) return -1;
  socklen_t senderLength = senderCapacity_;
  return static_cast<int>(::recvfrom(descriptor_, buffer, static_cast<size_t>(capacity), MSG_PEEK | MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender_), &senderLength));
}

bool UdpConnection::waitReadable(int timeoutMs, const WakeSignal* wake) {
  // poll rather than select: a select set cannot hold descriptors at or above
  // FD_SETSIZE, and busy processes reach those numbers. Readable means what
  // select means by it: data, or a pending error or hang-up, which the next
  // receive reports (and so clears) instead of leaving it to spin the wait.
  if (timeoutMs < 0) return false;
  pollfd entries[2]{};
  entries[0].fd = descriptor_;
  entries[0].events = POLLIN;
  nfds_t watched = 1;
  if (wake != nullptr) {
    if (wake->raised()) return false;
    const intptr_t handle = wake->watchHandle();
    if (handle >= 0) {
      entries[1].fd = static_cast<int>(handle);
      entries[1].events = POLLIN;
      watched = 2;
    }
  }
  const int ready = ::poll(entries, watched, timeoutMs);
  if (ready <= 0 || (watched == 2 && entries[1].revents != 0)) return false;
  return (entries[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

std::unique_ptr<Connection> createUdpConnection(const char* ipv4Address, int port, bool broadcast,
                                                UdpSenders senders) {
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (descriptor < 0) {
    writeStderrLine("WARNING: Failed to create a UDP socket.");
    return nullptr;
  }
  if (broadcast) {
    const int enable = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) != 0) {
      ::close(descriptor);
      return nullptr;
    }
  }
  sockaddr_in destination{};
  if (ipv4Address == nullptr || ::inet_pton(AF_INET, ipv4Address, &destination.sin_addr) <= 0) {
    ::close(descriptor);
    return nullptr;
  }
  destination.sin_family = AF_INET;
  destination.sin_port = htons(static_cast<uint16_t>(port));
  // A socket that cannot be connected (no route yet, say) stays as an
  // unconnected one would be: it still sends, and the caller's own check of
  // each sender still holds.
  const auto* peer = reinterpret_cast<const sockaddr*>(&destination);
  const bool connected =
      senders == UdpSenders::DestinationOnly && ::connect(descriptor, peer, sizeof(destination)) == 0;
  std::unique_ptr<Connection> connection(new (std::nothrow) UdpConnection(descriptor, destination, connected));
  if (!connection) ::close(descriptor);
  return connection;
}

std::unique_ptr<Connection> createUdpConnection(const std::string& ipv4Address, int port, bool broadcast,
                                                UdpSenders senders) {
  return createUdpConnection(ipv4Address.c_str(), port, broadcast, senders);
}

}  // namespace kemo::platform
