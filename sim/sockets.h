#pragma once

// The few socket calls the simulated modules and the simulator's control
// connection make, the same on every target (POSIX sockets, or Winsock in
// the Windows build).

#include <cstdint>
#include <string>
#include <vector>

namespace kemo::sim {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

// Opens a UDP socket bound to `address`:`port` (port 0: any; `shared` lets
// other sockets bind the same address). kNoSocket on failure, with
// `*addressInUse` telling whether the address was taken.
SocketHandle bindUdpSocket(const std::string& address, uint16_t port, bool shared, bool* addressInUse);

void closeSocket(SocketHandle socket);

// The port a bound socket got.
uint16_t boundPort(SocketHandle socket);

// Waits up to `timeoutMs` (negative: without limit) until one of `sockets`
// is readable; `readable` gets one flag per socket. False on time-out.
bool waitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& readable, int timeoutMs);

// Sends one datagram to `address`:`port`; true when all of it went out.
bool sendDatagram(SocketHandle socket, const std::string& address, uint16_t port, const void* data, size_t size);

// Reads one queued datagram without waiting: its size (cut to `capacity`),
// or -1 when none could be read. The sender's dotted address and port go to
// the two out-parameters.
long receiveDatagram(SocketHandle socket, void* buffer, size_t capacity, std::string* fromAddress,
                     uint16_t* fromPort);

// A TCP listener on `address`:`port` (port 0: any); kNoSocket on failure.
SocketHandle listenTcp(const std::string& address, uint16_t port);

// Takes one waiting connection of a listener (wait for it with
// waitReadable); kNoSocket when none could be taken.
SocketHandle acceptTcp(SocketHandle listener);

// A TCP connection to `address`:`port`; kNoSocket on failure. Small writes
// leave at once (no coalescing): the control connection is request/reply.
SocketHandle connectTcp(const std::string& address, uint16_t port);

// Writes all of `data` to a connection; false when it could not.
bool sendAll(SocketHandle socket, const void* data, size_t size);

// Reads exactly `size` bytes from a connection; false on an error or when
// the far end closed it first.
bool receiveAll(SocketHandle socket, void* data, size_t size);

// Ends both directions of a connection, so that a thread blocked reading it
// returns; the socket still has to be closed.
void shutdownSocket(SocketHandle socket);

// Parses dotted IPv4 text into a network-order value.
bool parseIpv4(const std::string& address, uint32_t* networkOrder);

// The network-order value of dotted IPv4 text; 0 when it is none.
uint32_t ipv4Value(const std::string& address);

// Whether dotted IPv4 text names an address of 127.0.0.0/8.
bool isLoopbackAddress(const std::string& address);

// This process's id.
int currentProcessId();

// The last socket error as text.
std::string socketErrorText();

}  // namespace kemo::sim
