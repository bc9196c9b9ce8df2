// The waiting receive of the POSIX UDP connection on macOS: the readiness
// wait, which also watches the caller's wake signal, then the read.
// (Whether a shutdown wakes a blocked receive on every kind of socket there
// is not something the library relies on.)
#include "platform/posix/udp_connection.h"

namespace kemo::platform {

int UdpConnection::receiveWithin(void* buffer, int capacity, int timeoutMs, const WakeSignal* wake,
                                 uint32_t* senderIpv4, bool* fromDestination) {
  return Connection::receiveWithin(buffer, capacity, timeoutMs, wake, senderIpv4, fromDestination);
}

void UdpConnection::interruptReceives() { Connection::interruptReceives(); }

}  // namespace kemo::platform
