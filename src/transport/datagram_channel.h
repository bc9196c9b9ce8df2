#pragma once

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/connection.h"
#include "transport/fixed_delimited_transcoder.h"

namespace kemo::transport {

// Framed messages over one owned `platform::Connection`, with buffers allocated once:
// a send serialises straight into the send buffer, a receive decodes
// straight from the receive buffer.
//
// Threading: sends may come from any number of threads (they are serialised
// here, as they share the send buffer). Receives and receiveWithin
// share the receive buffer and belong to one receiving thread at a time,
// which may run alongside the senders.
class DatagramChannel {
 public:
  static constexpr size_t kReceiveBufferSize = 2048;
  // The largest datagram the framing can state; a bigger buffer would only
  // hold frames the encoder refuses. Groups keep one channel per module, so
  // the buffer is allocated but not touched until a send fills it.
  static constexpr size_t kSendBufferSize = FixedDelimitedTranscoder::kMaxFrameCount + 2;

  // Takes ownership of `connection`; a null one makes every call fail.
  explicit DatagramChannel(std::unique_ptr<platform::Connection> connection);
  DatagramChannel(const DatagramChannel&) = delete;
  DatagramChannel& operator=(const DatagramChannel&) = delete;

  // Whether the channel has a connection at all.
  bool connected() const { return connection_ != nullptr; }

  // Frames and sends one message. False when it does not fit the send
  // buffer (nothing is sent) or the connection refused it.
  bool send(const google::protobuf::MessageLite& message, uint32_t source, uint32_t destination);

  // Reads at most one queued datagram, without waiting, into `*message` and
  // the addresses of its header; `*senderIpv4` gets the sender's address.
  // False when nothing (or fewer than 2 bytes) came, or when the datagram
  // did not decode; such a datagram is dropped alone, so whoever sends
  // garbage cannot cost the good datagrams queued behind it (discovery
  // listens where any host of the network may write). The out-parameters
  // other than `message` may be null.
  bool receive(google::protobuf::MessageLite* message, uint32_t* senderIpv4, uint32_t* source,
               uint32_t* destination);

  // receive, after waiting up to `timeoutMs` for a datagram to arrive. A
  // raised `wake` (may be null) ends the wait at once, with false.
  bool receiveWithin(google::protobuf::MessageLite* message, uint32_t* senderIpv4, uint32_t* source,
                     uint32_t* destination, int timeoutMs, const platform::WakeSignal* wake = nullptr);

  // receiveWithin for a channel that talks to one peer: a datagram that did
  // not come from the connection's own destination (address and port) is
  // read and dropped undecoded, and the call answers false. A datagram from
  // the peer that does not decode is dropped alone as well: the peer's
  // replies queued behind it stay for the next call, so a garbled datagram
  // cannot cost a good reply.
  bool receiveFromPeerWithin(google::protobuf::MessageLite* message, uint32_t* source, uint32_t* destination,
                             int timeoutMs, const platform::WakeSignal* wake = nullptr);

 private:
  const FixedDelimitedTranscoder transcoder_;
  std::unique_ptr<platform::Connection> connection_;
  std::unique_ptr<uint8_t[]> receiveBuffer_;
  std::unique_ptr<uint8_t[]> sendBuffer_;
  std::mutex sendMutex_;
};

}  // namespace kemo::transport
