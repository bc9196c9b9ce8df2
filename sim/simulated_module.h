#pragma once

// Simulated modules, for the tests of the module side and for the
// kemo-module-sim program: each one binds a UDP address of its own on port
// 16665 and answers the host the way a module's firmware does. Several run
// in one process on one poll loop (`SimulatedModules`, simulated_modules.h).
//
// Identity (SimulatedModuleConfig, fixed at creation):
//   hostByte       binds 127.a.b.hostByte:16665, where 127.a.b is a block
//                  picked for this process (see udp_peer.h); the
//                  module's address() tells the dotted text;
//   bindAddress    binds exactly this address instead (e.g. a veth address
//                  inside a test namespace);
//   broadcastAddress  also listens on this broadcast address (shared with
//                  other modules) so that broadcast discovery reaches it;
//                  replies still leave from the module's own address;
//   id             sender_id of every reply;
//   mac            EthernetInfo.mac_address (48 bits, first byte high);
//   moduleAddress  source address of every reply (1..0x3fff);
//   name, family   Settings.name of replies that carry settings; a command
//                  that sets them renames the module, as firmware does;
//   upstreamId, downstreamId  daisy-chain neighbours (0: none);
//   hardwareInfo, firmwareInfo, settings, moduleState  copied into the
//                  replies that ask for them (settings: name and family are
//                  overwritten from the fields above).
//
// What it answers (every reply: sender_id = id, source = moduleAddress,
// destination = the request's source, the request's Echo copied back):
//   - requests addressed to it, to the broadcast address 0x3fff or to no
//     address; a datagram for another module address is recorded only;
//   - request_settings (21)           -> settings with name and family;
//   - request_ethernet_info (1016)    -> ethernet_info: MAC, neighbours;
//   - request_hardware_info (1013)    -> hardware_info;
//   - request_firmware_info (1011)    -> firmware_info;
//   - field 22 (feedback and info)    -> feedback with the actuator's
//                                        position, velocity and effort, and
//                                        module_state;
//   - an Echo with a 4-byte payload (acknowledged request) -> a reply even
//     when nothing else is asked;
//   - anything else (a plain command, undecodable bytes): recorded, no reply.
//   Discovery requests (21 without 22), feedback requests (22 without 21),
//   info requests (21 and 22) and commands are told apart in the record.
//
// Knobs (any thread, any time; they apply to requests handled afterwards):
//   setSilent(true)             records, never answers;
//   setReplyDelay(d)            every reply leaves d after its request;
//   setDuplicateReplies(n)      every reply is sent n more times;
//   setGarbageBeforeReplies(n)  n undecodable datagrams go out just before
//                               each reply;
//   setOversizeReplies(true)    replies are padded (with a debug text) past
//                               the 2048 bytes a host receive buffer holds;
//   setReplySourceAddress(a)    replies claim source address a instead;
//   setReplyEditor(f)           f(reply, request) edits each reply message
//                               last (e.g. a wrong echo, extra fields);
//   setActuatorFeedback(p,v,e)  values of the next feedback replies.
//
// Records: received() lists the datagrams that arrived (the latest
// config.keepReceived of them), decoded where it could be, with its kind,
// addresses and sender; receivedCount() counts every one of a kind and
// waitForRequests() waits for a number of them. sendRaw() pushes arbitrary bytes to the host
// that last wrote to the module.
//
// Safety: a module sends only to whoever wrote to it, and refuses any
// destination outside 127.0.0.0/8 unless the outside-loopback check allows
// it (udp_peer.h): the test programs allow it only inside a network
// namespace the test made for itself, the simulator program never.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "kemo.h"
#include "sim/udp_peer.h"

namespace kemo::sim {

using RootMessage = mechabrix::firmware::protos::RootMessage;
using Bytes = std::vector<uint8_t>;

struct SimulatedModuleConfig {
  int hostByte = 1;
  std::string bindAddress;
  std::string broadcastAddress;
  uint16_t port = 16665;
  uint64_t id = 1;
  KemoMacAddress mac{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
  uint32_t moduleAddress = 1;
  std::string name = "module";
  std::string family = "family";
  uint64_t upstreamId = 0;
  uint64_t downstreamId = 0;
  mechabrix::firmware::protos::HardwareInfo hardwareInfo;
  mechabrix::firmware::protos::FirmwareInfo firmwareInfo;
  mechabrix::firmware::protos::settings::Settings settings;
  mechabrix::firmware::protos::ModuleState moduleState;
  // How many of the latest datagrams received() keeps; older ones are
  // forgotten (their counts are not: receivedCount and waitForRequests see
  // every datagram since the last clearReceived). Long runs at high rates
  // (benchmarks, the simulator program) keep few.
  size_t keepReceived = 4096;
};

enum class RequestKind { Discovery, Feedback, Info, Layout, Command, Other, Undecodable };

struct ReceivedRequest {
  RequestKind kind = RequestKind::Other;
  bool acknowledged = false;  // carried a 4-byte echo payload
  RootMessage message;
  uint32_t source = 0;
  uint32_t destination = 0;
  Bytes bytes;
  std::string fromAddress;
  uint16_t fromPort = 0;
  std::chrono::steady_clock::time_point when;
};

// One datagram the module wants to send.
struct OutgoingDatagram {
  std::chrono::steady_clock::duration delay{};
  Bytes bytes;
  std::string toAddress;
  uint16_t toPort = 0;
};

// Kind of a request as the module tells it apart.
RequestKind classifyRequest(const RootMessage& request);

class SimulatedModule {
 public:
  explicit SimulatedModule(SimulatedModuleConfig config);
  ~SimulatedModule();
  SimulatedModule(const SimulatedModule&) = delete;
  SimulatedModule& operator=(const SimulatedModule&) = delete;

  const std::string& address() const { return socket_->address(); }
  uint32_t addressValue() const { return socket_->addressValue(); }
  uint16_t port() const { return socket_->port(); }
  uint64_t id() const { return config_.id; }
  uint32_t moduleAddress() const { return config_.moduleAddress; }
  const KemoMacAddress& mac() const { return config_.mac; }
  std::string name() const;
  std::string family() const;

  void setSilent(bool silent);
  void setReplyDelay(std::chrono::milliseconds delay);
  void setDuplicateReplies(int extraCopies);
  void setGarbageBeforeReplies(int count);
  void setOversizeReplies(bool oversize);
  void setReplySourceAddress(std::optional<uint32_t> source);
  void setReplyEditor(std::function<void(RootMessage& reply, const RootMessage& request)> editor);
  void setActuatorFeedback(float position, float velocity, float effort);

  std::vector<ReceivedRequest> received() const;
  size_t receivedCount(RequestKind kind) const;
  // Waits until at least `count` requests of `kind` have arrived.
  bool waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const;
  void clearReceived();

  // Sends `bytes` to the host that last wrote to this module; false when
  // none has yet.
  bool sendRaw(const Bytes& bytes);

  // Used by the poll loop: the sockets to watch, and what to do with one
  // datagram that arrived on them.
  std::vector<const UdpPeer*> sockets() const;
  std::vector<OutgoingDatagram> handle(const Datagram& datagram);
  bool send(const OutgoingDatagram& datagram) const;

 private:
  RootMessage buildReply(const RootMessage& request) const;

  SimulatedModuleConfig config_;
  std::unique_ptr<UdpPeer> socket_;
  std::unique_ptr<UdpPeer> broadcastSocket_;

  mutable std::mutex mutex_;
  mutable std::condition_variable receivedChanged_;
  std::deque<ReceivedRequest> received_;                                     // the latest keepReceived
  std::array<size_t, static_cast<size_t>(RequestKind::Undecodable) + 1> counts_{};  // every datagram, by kind
  std::string name_;
  std::string family_;
  bool silent_ = false;
  std::chrono::milliseconds delay_{0};
  int duplicates_ = 0;
  int garbage_ = 0;
  bool oversize_ = false;
  std::optional<uint32_t> replySource_;
  std::function<void(RootMessage&, const RootMessage&)> editor_;
  float position_ = 0.25f;
  float velocity_ = -0.5f;
  float effort_ = 1.5f;
  std::string lastHostAddress_;
  uint16_t lastHostPort_ = 0;
};

}  // namespace kemo::sim
