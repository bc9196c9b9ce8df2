// `Connection` over one Winsock UDP socket with a fixed IPv4 destination.
// Only the Windows build compiles this file.
#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>

#include <new>

#include "platform/connection.h"
#include "platform/stderr_line.h"

namespace kemo::platform {

namespace {

// Winsock reports a datagram longer than the buffer as an error
// (WSAEMSGSIZE) after filling the buffer; the connection's contract is the
// count cut to the capacity, as POSIX sockets give it.
int cutToCapacity(int result, int capacity) {
  if (result == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE) return capacity;
  return result;
}

// Every live connection holds one Winsock start-up; the last one to go
// releases the library.
class UdpConnection final : public Connection {
 public:
  UdpConnection(SOCKET socket, const sockaddr_in& destination)
      : socket_(socket), destinationLength_(sizeof(sockaddr_in)), destination_(destination),
        senderCapacity_(sizeof(sockaddr_in)) {
    u_long nonBlocking = 1;
    ::ioctlsocket(socket_, FIONBIO, &nonBlocking);
  }

  ~UdpConnection() override {
    ::closesocket(socket_);
    ::WSACleanup();
  }

  bool send(const void* data, int length) override {
    if (length < 0 || (data == nullptr && length > 0)) return false;
    const int sent = ::sendto(socket_, static_cast<const char*>(data), length, 0,
                              reinterpret_cast<const sockaddr*>(&destination_), destinationLength_);
    return sent != SOCKET_ERROR && sent >= length;
  }

  int receive(void* buffer, int capacity, uint32_t* senderIpv4) override {
    return receiveNotingPeer(buffer, capacity, senderIpv4, nullptr);
  }

  int receiveNotingPeer(void* buffer, int capacity, uint32_t* senderIpv4, bool* fromDestination) override {
    uint32_t sender = 0;
    bool fromPeer = false;
    int result = -1;
    if (capacity >= 0 && (buffer != nullptr || capacity == 0)) {
      int senderLength = senderCapacity_;
      result = cutToCapacity(::recvfrom(socket_, static_cast<char*>(buffer), capacity, 0,
                                        reinterpret_cast<sockaddr*>(&sender_), &senderLength),
                             capacity);
      if (result >= 0 && senderLength > 0 && sender_.sin_family == AF_INET) {
        if (result > 0) sender = sender_.sin_addr.s_addr;
        fromPeer = sender_.sin_addr.s_addr == destination_.sin_addr.s_addr && sender_.sin_port == destination_.sin_port;
      }
    }
    if (senderIpv4 != nullptr) *senderIpv4 = sender;
    if (fromDestination != nullptr) *fromDestination = fromPeer;
    return result;
  }

  int peek(void* buffer, int capacity) override {
    if (capacity < 0 || (buffer == nullptr && capacity > 0)) return -1;
    int senderLength = senderCapacity_;
    return cutToCapacity(::recvfrom(socket_, static_cast<char*>(buffer), capacity, MSG_PEEK,
                                    reinterpret_cast<sockaddr*>(&sender_), &senderLength),
                         capacity);
  }

  using Connection::waitReadable;
  bool waitReadable(int timeoutMs, const WakeSignal* wake) override {
    // A Winsock set is a list of handles, not a bitmap, so any socket fits.
    if (timeoutMs < 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    SOCKET wakeSocket = INVALID_SOCKET;
    if (wake != nullptr) {
      if (wake->raised()) return false;
      const intptr_t handle = wake->watchHandle();
      if (handle >= 0) {
        wakeSocket = static_cast<SOCKET>(handle);
        FD_SET(wakeSocket, &readable);
      }
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
    if (ready <= 0 || (wakeSocket != INVALID_SOCKET && FD_ISSET(wakeSocket, &readable))) return false;
    return FD_ISSET(socket_, &readable) != 0;
  }

 private:
  SOCKET socket_;
  int destinationLength_;
  sockaddr_in destination_;
  sockaddr_in sender_{};
  int senderCapacity_;
};

}  // namespace

// Sockets stay unconnected whatever `senders` asks: a connected Winsock
// datagram socket reports an ICMP refusal of an earlier datagram as a reset
// on its next receive, which the callers do not expect. They check each
// datagram's sender themselves.
std::unique_ptr<Connection> createUdpConnection(const char* ipv4Address, int port, bool broadcast,
                                                UdpSenders /*senders*/) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (socket == INVALID_SOCKET) {
    ::WSACleanup();
    writeStderrLine("WARNING: Failed to create a UDP socket.");
    return nullptr;
  }
  if (broadcast) {
    // Winsock documents boolean options as a BOOL (four bytes).
    const BOOL enable = TRUE;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&enable), sizeof(enable)) != 0) {
      ::closesocket(socket);
      ::WSACleanup();
      return nullptr;
    }
  }
  sockaddr_in destination{};
  if (ipv4Address == nullptr || ::inet_pton(AF_INET, ipv4Address, &destination.sin_addr) != 1) {
    ::closesocket(socket);
    ::WSACleanup();
    return nullptr;
  }
  destination.sin_family = AF_INET;
  destination.sin_port = ::htons(static_cast<u_short>(port));
  std::unique_ptr<Connection> connection(new (std::nothrow) UdpConnection(socket, destination));
  if (!connection) {
    ::closesocket(socket);
    ::WSACleanup();
  }
  return connection;
}

std::unique_ptr<Connection> createUdpConnection(const std::string& ipv4Address, int port, bool broadcast,
                                                UdpSenders senders) {
  return createUdpConnection(ipv4Address.c_str(), port, broadcast, senders);
}

}  // namespace kemo::platform

#endif  // _WIN32
