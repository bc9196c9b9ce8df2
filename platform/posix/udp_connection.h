#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/connection.h"

namespace kemo::platform {

// `Connection` over one POSIX UDP socket with a fixed IPv4 destination. An
// unconnected socket is never bound: the first send binds it to an
// ephemeral port, and replies to that port are what receive reads. A socket
// that hears its destination only (UdpSenders::DestinationOnly) is
// connected to it at creation, which also binds it. It stays in blocking
// mode; every call asks for non-blocking behaviour by flag, so the
// descriptor can be shared with code that expects a plain socket (and a
// waiting receive can block in the system without a separate wait).
class UdpConnection final : public Connection {
 public:
  // Takes ownership of `descriptor`; `connected`: the descriptor is
  // connected to `destination`.
  UdpConnection(int descriptor, const sockaddr_in& destination, bool connected);
  ~UdpConnection() override;

  bool send(const void* data, int length) override;
  int receive(void* buffer, int capacity, uint32_t* senderIpv4) override;
  int receiveNotingPeer(void* buffer, int capacity, uint32_t* senderIpv4, bool* fromDestination) override;
  int peek(void* buffer, int capacity) override;
  using Connection::waitReadable;
  bool waitReadable(int timeoutMs, const WakeSignal* wake) override;
  // Each system has its own (platform/linux, platform/macos).
  int receiveWithin(void* buffer, int capacity, int timeoutMs, const WakeSignal* wake, uint32_t* senderIpv4,
                    bool* fromDestination) override;
  void interruptReceives() override;

  int descriptor() const { return descriptor_; }
  bool connected() const { return connected_; }

 private:
  ssize_t sendOnce(const void* data, int length) const;
  bool sendCounted(const void* data, int length, int* error) const;
  // One recvfrom with `flags`; the rest as receiveNotingPeer.
  int receiveWithFlags(void* buffer, int capacity, int flags, uint32_t* senderIpv4, bool* fromDestination);
  // Blocking receives give up after this long (SO_RCVTIMEO); -1 until set.
  bool setReceiveTimeout(int timeoutMs);

  int descriptor_;
  socklen_t destinationLength_;
  sockaddr_in destination_;
  sockaddr_in sender_{};  // source of the datagram last read
  socklen_t senderCapacity_;
  const bool connected_;
  int receiveTimeoutMs_ = -1;  // used by the receiving thread only
};

}  // namespace kemo::platform
