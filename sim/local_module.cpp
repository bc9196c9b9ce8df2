/*
 * Turns each arrived datagram into a record and a list of datagrams to send back, without sending
 * them itself. handle() decodes the bytes, applies a rename, has buildReply() fill the message and
 * frame() encode it, and returns the result with the delay attached; the caller does the waiting
 * and passes each item to send(). Setters, record readers and handle() may run on different
 * threads, so the state they share is guarded by mutex_. The sockets and config() stay fixed after
 * construction and are used without it.
 */
#include "sim/local_module.h"

#include <stdexcept>
#include <utility>

#include "transport/fixed_delimited_transcoder.h"
#include "transport/module_address.h"
#include "util/mac_address.h"

namespace kemo::sim {
namespace {

using kemo::transport::FixedDelimitedTranscoder;

// A length prefix that promises more than follows: no decoder accepts it.
const Bytes kGarbage = {0x00, 0x09, 0x01};
// Enough padding to push any reply past a 2048-byte receive buffer.
constexpr size_t kOversizePadding = 3000;

// The payload must be exactly 4 bytes: with an empty or 5-byte one, the request gets a reply only
// if it asks for something else.
bool isAcknowledged(const RootMessage& request) {
  return request.has_echo() && request.echo().has_payload() && request.echo().payload().size() == 4;
}

bool addressedTo(uint32_t destination, uint32_t moduleAddress) {
  return destination == kemo::transport::kHostAddress || destination == kemo::transport::kBroadcastAddress ||
         destination == moduleAddress;
}

// The buffer starts at the encoded message size plus 8 bytes, then shrinks to the length encode()
// returns, so no unused tail is sent. Sizing it from the message also makes room for padded
// replies.
Bytes frame(const RootMessage& message, uint32_t source, uint32_t destination) {
  Bytes buffer(message.ByteSizeLong() + 8);
  buffer.resize(FixedDelimitedTranscoder().encode(message, source, destination, buffer.data(), buffer.size()));
  return buffer;
}

}  // namespace

namespace {

std::unique_ptr<UdpSocket> moduleSocket(const SimulatedModuleConfig& config) {
  // Checked before a socket is made, so a bad module address throws without binding anything.
  if (!kemo::transport::isHeaderAddress(config.moduleAddress)) {
    throw std::invalid_argument("a module address is 1..0x3fff");
  }
  return config.bindAddress.empty() ? std::make_unique<UdpSocket>(config.hostByte, config.port)
                                    : std::make_unique<UdpSocket>(config.bindAddress, config.port);
}

}  // namespace

// config is copied here, not moved: moduleSocket(config) sits in the same argument list, whose
// evaluation order is not fixed, and could otherwise see a moved-from config.
LocalModule::LocalModule(SimulatedModuleConfig config) : LocalModule(config, moduleSocket(config)) {}

// The base is initialised before socket_, so it reads the bound address and port before the
// pointer moves away. The parameter config is moved from by then, which is why later reads go
// through this->config().
LocalModule::LocalModule(SimulatedModuleConfig config, std::unique_ptr<UdpSocket> socket)
    : SimulatedModule(std::move(config), socket->address(), socket->port()),
      socket_(std::move(socket)),
      name_(this->config().name),
      family_(this->config().family) {
  if (!this->config().broadcastAddress.empty()) {
    broadcastSocket_ = std::make_unique<UdpSocket>(this->config().broadcastAddress, this->config().port, true);
  }
}

LocalModule::~LocalModule() = default;

std::string LocalModule::name() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

std::string LocalModule::family() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return family_;
}

void LocalModule::setSilent(bool silent) {
  const std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

void LocalModule::setReplyDelay(std::chrono::milliseconds delay) {
  const std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void LocalModule::setDuplicateReplies(int extraCopies) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A negative count becomes 0, which still sends the reply itself once.
  duplicates_ = extraCopies < 0 ? 0 : extraCopies;
}

void LocalModule::setGarbageBeforeReplies(int count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  garbage_ = count < 0 ? 0 : count;
}

void LocalModule::setOversizeReplies(bool oversize) {
  const std::lock_guard<std::mutex> lock(mutex_);
  oversize_ = oversize;
}

// An empty value brings back the configured moduleAddress, through value_or() in handle().
void LocalModule::setReplySourceAddress(std::optional<uint32_t> source) {
  const std::lock_guard<std::mutex> lock(mutex_);
  replySource_ = source;
}

// buildReply() calls the editor with mutex_ held, so the editor must not call name(), a setter or
// a record reader of this module: the mutex is not recursive. An empty function turns editing off.
void LocalModule::setReplyEditor(std::function<void(RootMessage&, const RootMessage&)> editor) {
  const std::lock_guard<std::mutex> lock(mutex_);
  editor_ = std::move(editor);
}

// The three values change under one lock, so a feedback reply cannot mix old and new ones.
void LocalModule::setActuatorFeedback(float position, float velocity, float effort) {
  const std::lock_guard<std::mutex> lock(mutex_);
  position_ = position;
  velocity_ = velocity;
  effort_ = effort;
}

std::vector<ReceivedRequest> LocalModule::received() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {received_.begin(), received_.end()};
}

size_t LocalModule::receivedCount(RequestKind kind) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<size_t>(kind)];
}

bool LocalModule::waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The lock is released during the wait, and handle() wakes it after counting a datagram. A count
  // of 0 is met at once; a clearReceived() during the wait starts the count again from zero.
  return receivedChanged_.wait_for(lock, timeout, [&] { return counts_[static_cast<size_t>(kind)] >= count; });
}

void LocalModule::clearReceived() {
  const std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  counts_.fill(0);
}

bool LocalModule::sendRaw(const Bytes& bytes) {
  std::string address;
  uint16_t port = 0;
  {
    // Only the host's address is copied under the lock; the send runs outside it. Silence and
    // reply delay do not affect this path.
    const std::lock_guard<std::mutex> lock(mutex_);
    address = lastHostAddress_;
    port = lastHostPort_;
  }
  if (address.empty()) return false;
  return socket_->sendTo(address, port, bytes);
}

std::vector<const UdpSocket*> LocalModule::sockets() const {
  std::vector<const UdpSocket*> result{socket_.get()};
  if (broadcastSocket_) result.push_back(broadcastSocket_.get());
  return result;
}

// datagram.delay is not looked at here: the caller must already have waited. Replies to requests
// that came in on the broadcast socket leave from socket_ too.
bool LocalModule::send(const OutgoingDatagram& datagram) const {
  return socket_->sendTo(datagram.toAddress, datagram.toPort, datagram.bytes);
}

RootMessage LocalModule::buildReply(const RootMessage& request) const {
  // Caller holds mutex_.
  RootMessage reply;
  reply.set_sender_id(config().id);
  if (request.has_echo()) *reply.mutable_echo() = request.echo();
  if (request.request_settings()) {
    *reply.mutable_settings() = config().settings;
    // Set after the configured settings are copied in, because that assignment replaces the whole
    // message. name_ and family_ can differ from config() after a rename.
    reply.mutable_settings()->mutable_name()->set_name(name_);
    reply.mutable_settings()->mutable_name()->set_family(family_);
  }
  if (request.has_request_ethernet_info()) {
    auto* ethernet = reply.mutable_ethernet_info();
    ethernet->set_mac_address(util::macToUInt64(config().mac));
    if (config().upstreamId != 0) ethernet->set_upstream_id(config().upstreamId);
    if (config().downstreamId != 0) ethernet->set_downstream_id(config().downstreamId);
  }
  if (request.request_hardware_info()) *reply.mutable_hardware_info() = config().hardwareInfo;
  if (request.request_firmware_info()) *reply.mutable_firmware_info() = config().firmwareInfo;
  if (request.field_22()) {
    auto* actuator = reply.mutable_feedback()->mutable_actuator();
    actuator->set_position(position_);
    actuator->set_velocity(velocity_);
    actuator->set_effort(effort_);
    *reply.mutable_module_state() = config().moduleState;
  }
  if (oversize_) reply.mutable_debug_message()->set_field_31(std::string(kOversizePadding, 'p'));
  // Runs last so that it sees, and can change, everything set above, padding included.
  if (editor_) editor_(reply, request);
  return reply;
}

std::vector<OutgoingDatagram> LocalModule::handle(const Datagram& datagram) {
  ReceivedRequest record;
  record.bytes = datagram.bytes;
  record.fromAddress = datagram.fromAddress;
  record.fromPort = datagram.fromPort;
  record.when = std::chrono::steady_clock::now();
  // Decoding touches only the local record, so it is done before taking the lock.
  const bool decoded = FixedDelimitedTranscoder().decode(datagram.bytes.data(), datagram.bytes.size(),
                                                         &record.message, &record.source, &record.destination);
  record.kind = decoded ? classifyRequest(record.message) : RequestKind::Undecodable;
  record.acknowledged = decoded && isAcknowledged(record.message);

  std::vector<OutgoingDatagram> outgoing;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Noted for undecodable and wrongly addressed datagrams as well, so sendRaw() can answer their
  // sender.
  lastHostAddress_ = datagram.fromAddress;
  lastHostPort_ = datagram.fromPort;
  const RootMessage& request = record.message;
  if (decoded && addressedTo(record.destination, config().moduleAddress)) {
    // Firmware takes a new name or family from any message that carries one.
    if (request.has_settings() && request.settings().has_name()) {
      // Done before the reply is built, so a message that both renames and requests settings is
      // answered with the new name. A silent module is renamed too, and a field that is absent
      // keeps its old value.
      if (request.settings().name().has_name()) name_ = request.settings().name().name();
      if (request.settings().name().has_family()) family_ = request.settings().name().family();
    }
    const bool asksSomething = request.request_settings() || request.has_request_ethernet_info() ||
                               request.request_hardware_info() || request.request_firmware_info() ||
                               request.field_22() || record.acknowledged;
    if (asksSomething && !silent_) {
      const Bytes reply =
          frame(buildReply(request), replySource_.value_or(config().moduleAddress), record.source);
      auto add = [&](const Bytes& bytes) {
        outgoing.push_back(OutgoingDatagram{delay_, bytes, datagram.fromAddress, datagram.fromPort});
      };
      // The garbage goes out once per request, not once per copy: garbage_ = 2 and duplicates_ = 1
      // give two garbage datagrams, then two replies. They share one delay, so the poll loop keeps
      // this order.
      for (int i = 0; i < garbage_; ++i) add(kGarbage);
      for (int i = 0; i <= duplicates_; ++i) add(reply);
    }
  }
  ++counts_[static_cast<size_t>(record.kind)];
  if (config().keepReceived > 0) {
    // With keepReceived = 3, a fourth datagram drops the first. With 0 nothing is stored, but the
    // count above still rises.
    if (received_.size() >= config().keepReceived) received_.pop_front();
    // request refers to record.message, so it must not be read after this move.
    received_.push_back(std::move(record));
  }
  receivedChanged_.notify_all();
  return outgoing;
}

}  // namespace kemo::sim
