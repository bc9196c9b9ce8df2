/*
 * Puts UDP and TCP calls of Winsock and POSIX behind one handle type and reports failures through
 * return values, not exceptions. Opening a socket starts Winsock first where that is needed, and a
 * socket whose bind, listen or connect fails is closed before the function returns. UDP reads
 * return at once, so waiting is left to waitReadable. TCP transfers block instead, and sendAll and
 * receiveAll loop until the whole buffer has moved.
 */
#include "sim/sockets.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace kemo::sim {

namespace {

#if defined(_WIN32)
// Winsock is started once for the process and never stopped.
void startSockets() {
  // The static initializer runs once even when several threads arrive together. Its result is
  // dropped because a failed start shows up again when a socket is opened.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
bool lastErrorIsAddressInUse() { return ::WSAGetLastError() == WSAEADDRINUSE; }
#else
void startSockets() {}
bool lastErrorIsAddressInUse() { return errno == EADDRINUSE; }
#endif

}  // namespace

SocketHandle bindUdpSocket(const std::string& address, uint16_t port, bool shared, bool* addressInUse) {
  startSockets();
  *addressInUse = false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Only dotted numeric text passes; a host name ends here, with *addressInUse still false.
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return kNoSocket;
#if defined(_WIN32)
  const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) return kNoSocket;
  const auto socket = static_cast<SocketHandle>(handle);
  u_long nonBlocking = 1;  // reads never wait; waitReadable does the waiting
  ::ioctlsocket(handle, FIONBIO, &nonBlocking);
  const char enable = 1;
#else
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return kNoSocket;
  const int enable = 1;
#endif
  // Has to come before bind to affect it. Without the option a second bind to the same address and
  // port fails as in use, which is the answer UdpSocket's search for a free block depends on.
  if (shared) ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    *addressInUse = lastErrorIsAddressInUse();
    // Closed only after the bind error has been looked at, since closing may replace the last
    // error.
    closeSocket(socket);
    return kNoSocket;
  }
  return socket;
}

void closeSocket(SocketHandle socket) {
  if (socket == kNoSocket) return;
#if defined(_WIN32)
  ::closesocket(static_cast<SOCKET>(socket));
#else
  ::close(socket);
#endif
}

// After a bind to port 0 this is how the port picked by the system becomes known. If the query
// fails, the zeroed structure makes the result 0.
uint16_t boundPort(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
  return ntohs(local.sin_port);
}

bool waitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& readable, int timeoutMs) {
#if defined(_WIN32)
  std::vector<WSAPOLLFD> entries;
  for (SocketHandle socket : sockets) entries.push_back(WSAPOLLFD{static_cast<SOCKET>(socket), POLLRDNORM, 0});
  const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeoutMs < 0 ? -1 : timeoutMs);
  const short readableEvents = POLLRDNORM | POLLERR | POLLHUP;
#else
  std::vector<pollfd> entries;
  for (SocketHandle socket : sockets) entries.push_back(pollfd{socket, POLLIN, 0});
  // Every negative time-out is turned into -1, the value poll documents as waiting without limit.
  const int ready = ::poll(entries.data(), entries.size(), timeoutMs < 0 ? -1 : timeoutMs);
  // Errors and hang-ups count as readable, so that the caller goes on to read and learns of them
  // there. Otherwise a wait could return true with no flag set.
  const short readableEvents = POLLIN | POLLERR | POLLHUP;
#endif
  readable.assign(sockets.size(), false);
  // A failed poll gives the same answer as a time-out, with all flags already cleared.
  if (ready <= 0) return false;
  for (size_t i = 0; i < entries.size(); ++i) readable[i] = (entries[i].revents & readableEvents) != 0;
  return true;
}

bool sendDatagram(SocketHandle socket, const std::string& address, uint16_t port, const void* data, size_t size) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
#if defined(_WIN32)
  const int sent = ::sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(size), 0,
                            reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  return sent == static_cast<int>(size);
#else
  const ssize_t sent = ::sendto(socket, data, size, 0, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  return sent == static_cast<ssize_t>(size);
#endif
}

long receiveDatagram(SocketHandle socket, void* buffer, size_t capacity, std::string* fromAddress,
                     uint16_t* fromPort) {
  sockaddr_in remote{};
  socklen_t length = sizeof(remote);
#if defined(_WIN32)
  // The socket does not block (see bindUdpSocket).
  const long count = ::recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(buffer), static_cast<int>(capacity),
                                0, reinterpret_cast<sockaddr*>(&remote), &length);
  if (count < 0 && ::WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(capacity);
#else
  // The flag makes just this one read non-blocking; on POSIX the socket itself stays in blocking
  // mode.
  const long count = ::recvfrom(socket, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&remote), &length);
#endif
  // Zero is not a failure here: it is an empty datagram, which UDP allows.
  if (count < 0) return -1;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof(text));
  *fromAddress = text;
  *fromPort = ntohs(remote.sin_port);
  return count;
}

namespace {

bool socketAddress(const std::string& address, uint16_t port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  return ::inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

SocketHandle openTcpSocket() {
  startSockets();
#if defined(_WIN32)
  const SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return handle == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(handle);
#else
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return handle < 0 ? kNoSocket : handle;
#endif
}

// Turns off Nagle's algorithm, which may hold back a small write until earlier data is
// acknowledged and so delay a short request or reply.
void sendAtOnce(SocketHandle socket) {
#if defined(_WIN32)
  const char enable = 1;
#else
  const int enable = 1;
#endif
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof(enable));
}

}  // namespace

SocketHandle listenTcp(const std::string& address, uint16_t port) {
  sockaddr_in local{};
  if (!socketAddress(address, port, &local)) return kNoSocket;
  const SocketHandle socket = openTcpSocket();
  if (socket == kNoSocket) return kNoSocket;
  // Up to about 16 connections can queue before acceptTcp takes them, so a client's connect may
  // succeed before anyone accepts it.
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 || ::listen(socket, 16) != 0) {
    closeSocket(socket);
    return kNoSocket;
  }
  return socket;
}

SocketHandle acceptTcp(SocketHandle listener) {
#if defined(_WIN32)
  const SOCKET handle = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (handle == INVALID_SOCKET) return kNoSocket;
  const auto socket = static_cast<SocketHandle>(handle);
#else
  // Close-on-exec is not inherited from the listener and has to be asked for again, or child
  // programs would keep the connection open.
  const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (socket < 0) return kNoSocket;
#endif
  sendAtOnce(socket);
  return socket;
}

SocketHandle connectTcp(const std::string& address, uint16_t port) {
  sockaddr_in remote{};
  if (!socketAddress(address, port, &remote)) return kNoSocket;
  const SocketHandle socket = openTcpSocket();
  if (socket == kNoSocket) return kNoSocket;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
    closeSocket(socket);
    return kNoSocket;
  }
  sendAtOnce(socket);
  return socket;
}

// One send may take only part of the data: if 4 of 10 bytes go out, the next pass starts at byte 4
// with 6 left. After a false result an unknown part may already have been sent, so the stream
// cannot be resumed at a frame boundary.
bool sendAll(SocketHandle socket, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    // Winsock takes the length as an int, so a larger buffer goes out in pieces of at most 1 GiB.
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int sent = ::send(static_cast<SOCKET>(socket), bytes, chunk, 0);
#else
    // A far end that went away is an error here, not a SIGPIPE.
    const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
#endif
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool receiveAll(SocketHandle socket, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
#if defined(_WIN32)
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int count = ::recv(static_cast<SOCKET>(socket), bytes, chunk, 0);
#else
    const ssize_t count = ::recv(socket, bytes, size, 0);
    if (count < 0 && errno == EINTR) continue;
#endif
    // Zero means the far end closed the connection before the buffer was full. A request for zero
    // bytes never gets here and succeeds without touching the socket.
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

// Unlike closing, this keeps the handle taken, so a thread still using it cannot end up on a new
// socket that was given the same value.
void shutdownSocket(SocketHandle socket) {
  if (socket == kNoSocket) return;
#if defined(_WIN32)
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
  ::shutdown(socket, SHUT_RDWR);
#endif
}

bool parseIpv4(const std::string& address, uint32_t* networkOrder) {
  in_addr value{};
  if (::inet_pton(AF_INET, address.c_str(), &value) != 1) return false;
  *networkOrder = value.s_addr;
  return true;
}

uint32_t ipv4Value(const std::string& address) {
  uint32_t value = 0;
  return parseIpv4(address, &value) ? value : 0;
}

bool isLoopbackAddress(const std::string& address) {
  uint32_t value = 0;
  // The first byte in memory is the first of the dotted four.
  return parseIpv4(address, &value) && reinterpret_cast<const unsigned char*>(&value)[0] == 127;
}

int currentProcessId() {
#if defined(_WIN32)
  return static_cast<int>(::GetCurrentProcessId());
#else
  return static_cast<int>(::getpid());
#endif
}

// The last error belongs to the calling thread, so ask on the thread whose call failed.
std::string socketErrorText() {
#if defined(_WIN32)
  return "socket error " + std::to_string(::WSAGetLastError());
#else
  return std::strerror(errno);
#endif
}

}  // namespace kemo::sim
