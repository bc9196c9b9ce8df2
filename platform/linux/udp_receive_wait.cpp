// The waiting receive of the POSIX UDP connection on Linux: the system call
// that reads the datagram also does the waiting. A thread that receives at
// a high rate then makes one call per datagram and never polls, and a
// datagram that is already queued is read at once.
#include <sys/socket.h>

#include <cerrno>

#include "platform/posix/udp_connection.h"

namespace kemo::platform {

int UdpConnection::receiveWithin(void* buffer, int capacity, int timeoutMs, const WakeSignal* wake,
                                 uint32_t* senderIpv4, bool* fromDestination) {
  auto nothing = [&] {
    if (senderIpv4 != nullptr) *senderIpv4 = 0;
    if (fromDestination != nullptr) *fromDestination = false;
    return -1;
  };
  if (timeoutMs < 0 || receivesInterrupted() || (wake != nullptr && wake->raised())) return nothing();
  // A receive time-out of 0 would mean no limit at all; waiting 0 ms is
  // reading what is queued. A socket that takes no time-out falls back on
  // the readiness wait.
  if (timeoutMs == 0) return receiveWithFlags(buffer, capacity, MSG_DONTWAIT, senderIpv4, fromDestination);
  if (!setReceiveTimeout(timeoutMs)) {
    return Connection::receiveWithin(buffer, capacity, timeoutMs, wake, senderIpv4, fromDestination);
  }
  const int result = receiveWithFlags(buffer, capacity, 0, senderIpv4, fromDestination);
  // A socket shut for reading reads as an empty datagram, at once and for
  // good: that is the interruption, not data.
  if (result == 0 && receivesInterrupted()) return nothing();
  return result;
}

// Shutting the socket for reading wakes a receive blocked on it, and makes
// every later one return at once (for unconnected sockets too, though the
// call then reports that the socket is not connected). Sends go on.
void UdpConnection::interruptReceives() {
  Connection::interruptReceives();
  const int savedError = errno;
  ::shutdown(descriptor(), SHUT_RD);
  errno = savedError;
}

}  // namespace kemo::platform
