// Only the Windows build compiles this file.
#if defined(_WIN32)

#include "platform/wake_signal.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace kemo::platform {

// Winsock waits (select) watch sockets only, so the signal is a UDP socket
// on the loopback address: raising sends it one datagram from itself, which
// nothing ever reads, so it stays readable. It holds a Winsock start-up of
// its own for as long as the socket lives.

WakeSignal::~WakeSignal() { close(); }

intptr_t WakeSignal::open() const noexcept {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  self.sin_port = 0;
  int length = sizeof(self);
  if (socket == INVALID_SOCKET || ::bind(socket, reinterpret_cast<const sockaddr*>(&self), sizeof(self)) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&self), sizeof(self)) != 0) {
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    ::WSACleanup();
    return -1;
  }
  u_long nonBlocking = 1;
  ::ioctlsocket(socket, FIONBIO, &nonBlocking);
  signalled_ = static_cast<intptr_t>(socket);
  return signalled_;
}

void WakeSignal::signal() const noexcept {
  if (signalled_ < 0) return;
  const char byte = 1;
  ::send(static_cast<SOCKET>(signalled_), &byte, 1, 0);
}

void WakeSignal::close() noexcept {
  if (signalled_ >= 0) {
    ::closesocket(static_cast<SOCKET>(signalled_));
    ::WSACleanup();
  }
}

}  // namespace kemo::platform

#endif  // _WIN32
