/*
 * Moves protobuf messages over a connection. Sending encodes into the send buffer under sendMutex_
 * and passes the frame on; receiving reads one datagram into the receive buffer and decodes it
 * there. The timed variants wait for data first, and one of them also filters by sender. Receiving
 * takes no lock, so callers must keep it to one thread at a time.
 */
#include "transport/datagram_channel.h"

namespace kemo::transport {

DatagramChannel::DatagramChannel(std::unique_ptr<platform::Connection> connection)
    : connection_(std::move(connection)),
      receiveBuffer_(new uint8_t[kReceiveBufferSize]()),
      sendBuffer_(new uint8_t[kSendBufferSize]) {}

bool DatagramChannel::send(const google::protobuf::MessageLite& message, uint32_t source, uint32_t destination) {
  if (!connection_) return false;
  const std::lock_guard<std::mutex> lock(sendMutex_);
  const size_t length = transcoder_.encode(message, source, destination, sendBuffer_.get(), kSendBufferSize);
  // A length of 0 means no frame was written, so nothing may go out.
  if (length == 0) return false;
  return connection_->send(sendBuffer_.get(), static_cast<int>(length));
}

bool DatagramChannel::receive(google::protobuf::MessageLite* message, uint32_t* senderIpv4, uint32_t* source,
                              uint32_t* destination) {
  if (!connection_) return false;
  uint32_t sender = 0;
  const int count = connection_->receive(receiveBuffer_.get(), static_cast<int>(kReceiveBufferSize), &sender);
  // Set before the count check, so a failed or short read also overwrites the caller's value.
  if (senderIpv4 != nullptr) *senderIpv4 = sender;
  // Also stops a negative count, which the cast to size_t below would turn into a huge size.
  if (count < 2) return false;
  return transcoder_.decode(receiveBuffer_.get(), static_cast<size_t>(count), message, source, destination);
}

bool DatagramChannel::receiveWithin(google::protobuf::MessageLite* message, uint32_t* senderIpv4, uint32_t* source,
                                    uint32_t* destination, int timeoutMs, const platform::WakeSignal* wake) {
  if (!connection_ || !connection_->waitReadable(timeoutMs, wake)) return false;
  return receive(message, senderIpv4, source, destination);
}

bool DatagramChannel::receiveFromPeerWithin(google::protobuf::MessageLite* message, uint32_t* source,
                                            uint32_t* destination, int timeoutMs, const platform::WakeSignal* wake) {
  if (!connection_ || !connection_->waitReadable(timeoutMs, wake)) return false;
  bool fromPeer = false;
  const int count =
      connection_->receiveNotingPeer(receiveBuffer_.get(), static_cast<int>(kReceiveBufferSize), nullptr, &fromPeer);
  // The datagram has already been read from the connection, so returning here discards it.
  if (!fromPeer || count < 2) return false;
  return transcoder_.decode(receiveBuffer_.get(), static_cast<size_t>(count), message, source, destination);
}

}  // namespace kemo::transport
