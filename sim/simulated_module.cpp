#include "sim/simulated_module.h"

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

bool isAcknowledged(const RootMessage& request) {
  return request.has_echo() && request.echo().has_payload() && request.echo().payload().size() == 4;
}

bool addressedTo(uint32_t destination, uint32_t moduleAddress) {
  return destination == kemo::transport::kHostAddress || destination == kemo::transport::kBroadcastAddress ||
         destination == moduleAddress;
}

Bytes frame(const RootMessage& message, uint32_t source, uint32_t destination) {
  Bytes buffer(message.ByteSizeLong() + 8);
  buffer.resize(FixedDelimitedTranscoder().encode(message, source, destination, buffer.data(), buffer.size()));
  return buffer;
}

}  // namespace

RequestKind classifyRequest(const RootMessage& request) {
  if (request.has_settings() && request.settings().has_mobile() && request.settings().mobile().has_layout()) {
    return RequestKind::Layout;
  }
  const bool settings = request.request_settings();
  const bool feedback = request.field_22();
  if (settings && feedback) return RequestKind::Info;
  if (feedback) return RequestKind::Feedback;
  if (settings) return RequestKind::Discovery;
  if (request.has_command() || request.has_settings() || request.has_bootloader() || request.has_field_80()) {
    return RequestKind::Command;
  }
  return RequestKind::Other;
}

SimulatedModule::SimulatedModule(SimulatedModuleConfig config)
    : config_(std::move(config)), name_(config_.name), family_(config_.family) {
  if (!kemo::transport::isHeaderAddress(config_.moduleAddress)) {
    throw std::invalid_argument("a module address is 1..0x3fff");
  }
  socket_ = config_.bindAddress.empty() ? std::make_unique<UdpPeer>(config_.hostByte, config_.port)
                                        : std::make_unique<UdpPeer>(config_.bindAddress, config_.port);
  if (!config_.broadcastAddress.empty()) {
    broadcastSocket_ = std::make_unique<UdpPeer>(config_.broadcastAddress, config_.port, true);
  }
}

SimulatedModule::~SimulatedModule() = default;

std::string SimulatedModule::name() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

std::string SimulatedModule::family() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return family_;
}

void SimulatedModule::setSilent(bool silent) {
  const std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

void SimulatedModule::setReplyDelay(std::chrono::milliseconds delay) {
  const std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

void SimulatedModule::setDuplicateReplies(int extraCopies) {
  const std::lock_guard<std::mutex> lock(mutex_);
  duplicates_ = extraCopies < 0 ? 0 : extraCopies;
}

void SimulatedModule::setGarbageBeforeReplies(int count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  garbage_ = count < 0 ? 0 : count;
}

void SimulatedModule::setOversizeReplies(bool oversize) {
  const std::lock_guard<std::mutex> lock(mutex_);
  oversize_ = oversize;
}

void SimulatedModule::setReplySourceAddress(std::optional<uint32_t> source) {
  const std::lock_guard<std::mutex> lock(mutex_);
  replySource_ = source;
}

void SimulatedModule::setReplyEditor(std::function<void(RootMessage&, const RootMessage&)> editor) {
  const std::lock_guard<std::mutex> lock(mutex_);
  editor_ = std::move(editor);
}

void SimulatedModule::setActuatorFeedback(float position, float velocity, float effort) {
  const std::lock_guard<std::mutex> lock(mutex_);
  position_ = position;
  velocity_ = velocity;
  effort_ = effort;
}

std::vector<ReceivedRequest> SimulatedModule::received() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {received_.begin(), received_.end()};
}

size_t SimulatedModule::receivedCount(RequestKind kind) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<size_t>(kind)];
}

bool SimulatedModule::waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return receivedChanged_.wait_for(lock, timeout, [&] { return counts_[static_cast<size_t>(kind)] >= count; });
}

void SimulatedModule::clearReceived() {
  const std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  counts_.fill(0);
}

bool SimulatedModule::sendRaw(const Bytes& bytes) {
  std::string address;
  uint16_t port = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    address = lastHostAddress_;
    port = lastHostPort_;
  }
  if (address.empty()) return false;
  return socket_->sendTo(address, port, bytes);
}

std::vector<const UdpPeer*> SimulatedModule::sockets() const {
  std::vector<const UdpPeer*> result{socket_.get()};
  if (broadcastSocket_) result.push_back(broadcastSocket_.get());
  return result;
}

bool SimulatedModule::send(const OutgoingDatagram& datagram) const {
  return socket_->sendTo(datagram.toAddress, datagram.toPort, datagram.bytes);
}

RootMessage SimulatedModule::buildReply(const RootMessage& request) const {
  // Caller holds mutex_.
  RootMessage reply;
  reply.set_sender_id(config_.id);
  if (request.has_echo()) *reply.mutable_echo() = request.echo();
  if (request.request_settings()) {
    *reply.mutable_settings() = config_.settings;
    reply.mutable_settings()->mutable_name()->set_name(name_);
    reply.mutable_settings()->mutable_name()->set_family(family_);
  }
  if (request.has_request_ethernet_info()) {
    auto* ethernet = reply.mutable_ethernet_info();
    ethernet->set_mac_address(util::macToUInt64(config_.mac));
    if (config_.upstreamId != 0) ethernet->set_upstream_id(config_.upstreamId);
    if (config_.downstreamId != 0) ethernet->set_downstream_id(config_.downstreamId);
  }
  if (request.request_hardware_info()) *reply.mutable_hardware_info() = config_.hardwareInfo;
  if (request.request_firmware_info()) *reply.mutable_firmware_info() = config_.firmwareInfo;
  if (request.field_22()) {
    auto* actuator = reply.mutable_feedback()->mutable_actuator();
    actuator->set_position(position_);
    actuator->set_velocity(velocity_);
    actuator->set_effort(effort_);
    *reply.mutable_module_state() = config_.moduleState;
  }
  if (oversize_) reply.mutable_debug_message()->set_field_31(std::string(kOversizePadding, 'p'));
  if (editor_) editor_(reply, request);
  return reply;
}

std::vector<OutgoingDatagram> SimulatedModule::handle(const Datagram& datagram) {
  ReceivedRequest record;
  record.bytes = datagram.bytes;
  record.fromAddress = datagram.fromAddress;
  record.fromPort = datagram.fromPort;
  record.when = std::chrono::steady_clock::now();
  const bool decoded = FixedDelimitedTranscoder().decode(datagram.bytes.data(), datagram.bytes.size(),
                                                         &record.message, &record.source, &record.destination);
  record.kind = decoded ? classifyRequest(record.message) : RequestKind::Undecodable;
  record.acknowledged = decoded && isAcknowledged(record.message);

  std::vector<OutgoingDatagram> outgoing;
  const std::lock_guard<std::mutex> lock(mutex_);
  lastHostAddress_ = datagram.fromAddress;
  lastHostPort_ = datagram.fromPort;
  const RootMessage& request = record.message;
  if (decoded && addressedTo(record.destination, config_.moduleAddress)) {
    // Firmware takes a new name or family from any message that carries one.
    if (request.has_settings() && request.settings().has_name()) {
      if (request.settings().name().has_name()) name_ = request.settings().name().name();
      if (request.settings().name().has_family()) family_ = request.settings().name().family();
    }
    const bool asksSomething = request.request_settings() || request.has_request_ethernet_info() ||
                               request.request_hardware_info() || request.request_firmware_info() ||
                               request.field_22() || record.acknowledged;
    if (asksSomething && !silent_) {
      const Bytes reply =
          frame(buildReply(request), replySource_.value_or(config_.moduleAddress), record.source);
      auto add = [&](const Bytes& bytes) {
        outgoing.push_back(OutgoingDatagram{delay_, bytes, datagram.fromAddress, datagram.fromPort});
      };
      for (int i = 0; i < garbage_; ++i) add(kGarbage);
      for (int i = 0; i <= duplicates_; ++i) add(reply);
    }
  }
  ++counts_[static_cast<size_t>(record.kind)];
  if (config_.keepReceived > 0) {
    if (received_.size() >= config_.keepReceived) received_.pop_front();
    received_.push_back(std::move(record));
  }
  receivedChanged_.notify_all();
  return outgoing;
}

}  // namespace kemo::sim
