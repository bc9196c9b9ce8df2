#pragma once

// The datagram transport the module side is written against. Everything
// platform-specific (sockets, the interface list, hardware addresses) lives
// behind these few declarations; each target supplies them from its own
// folder under platform/.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kemo.h"
#include "platform/wake_signal.h"

namespace kemo::platform {

// A datagram socket aimed at one fixed destination. Heap object with exactly
// one owner; destroying it closes the socket.
//
// Threading: no locks. One thread may send while one other thread waits and
// receives on the same connection; two receivers (or two senders sharing a
// caller buffer) must be serialised by the caller.
class Connection {
 public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one datagram of `length` bytes; true when all of them went out.
  // Never blocks for long: a full socket buffer gets one retry after 50 ms.
  virtual bool send(const void* data, int length) = 0;

  // Reads one queued datagram without waiting. Returns the byte count (cut to
  // `capacity`; the rest of a longer datagram is lost), 0 for an empty
  // datagram, negative when nothing could be read. `*senderIpv4` receives
  // the sender's IPv4 address in network byte order, or 0 when no datagram
  // from an IPv4 source was read.
  virtual int receive(void* buffer, int capacity, uint32_t* senderIpv4) = 0;

  // receive, also telling in `*fromDestination` whether the datagram came
  // from exactly the address and port this connection sends to: a reply of
  // the peer it talks to, not a datagram someone else aimed at its port.
  // Connections that cannot tell answer false.
  virtual int receiveNotingPeer(void* buffer, int capacity, uint32_t* senderIpv4, bool* fromDestination) {
    if (fromDestination != nullptr) *fromDestination = false;
    return receive(buffer, capacity, senderIpv4);
  }

  // Like receive, but the datagram stays queued and no sender is reported.
  virtual int peek(void* buffer, int capacity) = 0;

  // Waits up to `timeoutMs` milliseconds for a datagram to become readable
  // (a pending socket error counts too: the next receive reports it). 0
  // polls; a negative timeout answers false at once. A raised `wake` (may be
  // null) ends the wait at once, also one already in progress, and the
  // answer is then false: the owner of the waiting thread stops it that way
  // without waiting out the time-out.
  virtual bool waitReadable(int timeoutMs, const WakeSignal* wake) = 0;
  bool waitReadable(int timeoutMs) { return waitReadable(timeoutMs, nullptr); }

  // Waits up to `timeoutMs` milliseconds for a datagram and reads it, as
  // receiveNotingPeer does, in one step where the platform allows it: a
  // datagram already queued is read at once, without a separate readiness
  // wait. Negative (sender 0, not from the destination) when nothing
  // arrived in time, for a negative timeout, once `wake` (may be null) is
  // raised, and after interruptReceives. 0 reads only what is queued. Meant
  // for a thread that does nothing but receive on this connection.
  //
  // Whoever stops such a thread raises its `wake` and calls
  // interruptReceives, which together end a wait in progress at once on
  // every platform: where the read itself blocks in the system (Linux) the
  // interruption ends it, elsewhere the readiness wait watches `wake`.
  virtual int receiveWithin(void* buffer, int capacity, int timeoutMs, const WakeSignal* wake,
                            uint32_t* senderIpv4, bool* fromDestination) {
    if (receivesInterrupted() || !waitReadable(timeoutMs, wake)) {
      if (senderIpv4 != nullptr) *senderIpv4 = 0;
      if (fromDestination != nullptr) *fromDestination = false;
      return -1;
    }
    return receiveNotingPeer(buffer, capacity, senderIpv4, fromDestination);
  }

  // Makes every later receiveWithin return at once, and ends one in
  // progress where the read blocks in the system (see receiveWithin).
  // Permanent; receive, peek and sends are not affected. Any thread.
  virtual void interruptReceives() { receivesInterrupted_.store(true, std::memory_order_release); }

 protected:
  Connection() = default;
  bool receivesInterrupted() const { return receivesInterrupted_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> receivesInterrupted_{false};
};

// Whom a UDP connection hears from.
enum class UdpSenders {
  // Anyone who writes to its port (discovery hears every module that
  // answers a broadcast).
  Anyone,
  // Its destination alone, where the system can filter (a connected socket:
  // the system drops other senders' datagrams before they are read, and
  // keeps the route to the destination instead of looking it up per send).
  // receiveNotingPeer still tells where each datagram came from. Where the
  // system cannot, or connecting fails, the connection hears anyone, as
  // with Anyone.
  DestinationOnly,
};

// One usable IPv4 interface: (target address, netmask), both dotted text.
// The target is the interface's broadcast address, or for the loopback
// interface its own address.
using InterfacePair = std::pair<std::string, std::string>;

// Lists the host's IPv4 interfaces that are up and can broadcast (plus the loopback) in
// the system's order, without duplicate pairs, and writes the hardware
// address of the first such interface that has an Ethernet address into
// `*mac` (left untouched when none has; `mac` may be null). `pairs` is
// cleared first. True when at least one pair was listed.
bool scanInterfaces(std::vector<InterfacePair>& pairs, KemoMacAddress* mac);

// The Ethernet hardware address of the named interface. False (and `*mac`
// untouched) when the interface has none or cannot be asked.
bool getInterfaceMacAddress(const char* interfaceName, KemoMacAddress* mac);

// Opens a UDP socket that sends to `ipv4Address` (dotted decimal) at `port`
// (taken as 16 bits), with broadcast sending enabled when asked. Null when
// the socket cannot be made or configured or the text is not an IPv4
// address; only a failure to open the socket itself prints
// "WARNING: Failed to create a UDP socket." to standard error.
std::unique_ptr<Connection> createUdpConnection(const char* ipv4Address, int port, bool broadcast,
                                                UdpSenders senders = UdpSenders::Anyone);
std::unique_ptr<Connection> createUdpConnection(const std::string& ipv4Address, int port, bool broadcast,
                                                UdpSenders senders = UdpSenders::Anyone);

}  // namespace kemo::platform
