#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/connection.h"

namespace kemo::platform {

// `Connection` over one POSIX UDP socket with a fixed IPv4 destination. The
// socket is never bound or connected: the first send binds it to an
// ephemeral port, and replies to that port are what receive reads. It stays
// in blocking mode; every call asks for non-blocking behaviour by flag, so
// the descriptor can be shared with code that expects a plain socket.
class UdpConnection final : public Connection {
 public:
  // Takes ownership of `descriptor`.
  UdpConnection(int descriptor, const sockaddr_in& destination);
  ~UdpConnection() override;

  bool send(const void* data, int length) override;
  int receive(void* buffer, int capacity, uint32_t* senderIpv4) override;
  int receiveNotingPeer(void* buffer, int capacity, uint32_t* senderIpv4, bool* fromDestination) override;
  int peek(void* buffer, int capacity) override;
  using Connection::waitReadable;
  bool waitReadable(int timeoutMs, const WakeSignal* wake) override;

  int descriptor() const { return descriptor_; }

 private:
  bool sendOnce(const void* data, int length, int* error) const;

  int descriptor_;
  socklen_t destinationLength_;
  sockaddr_in destination_;
  sockaddr_in sender_{};  // source of the datagram last read
  socklen_t senderCapacity_;
};

}  // namespace kemo::platform
