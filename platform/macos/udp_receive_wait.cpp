// The waiting receive of the POSIX UDP connection on macOS: a readiness wait
// that also watches the connection's interruption, then the read. (Whether
// a shutdown wakes a blocked receive on every socket there is not something
// the library relies on.)
#include "platform/posix/udp_connection.h"

namespace kemo::platform {

int UdpConnection::receiveWithin(void* buffer, int capacity, int timeoutMs, uint32_t* senderIpv4,
                                 bool* fromDestination) {
  return Connection::receiveWithin(buffer, capacity, timeoutMs, senderIpv4, fromDestination);
}

void UdpConnection::interruptReceives() {
  interrupted_.store(true, std::memory_order_release);
  Connection::interruptReceives();
}

}  // namespace kemo::platform
