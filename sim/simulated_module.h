#pragma once

// Simulated modules, for the tests of the module side and for the
// kemo-module-sim program: each one binds a UDP address of its own on port
// 16665 and answers the host the way a module's firmware does. Several run
// in one process on one poll loop (`SimulatedModules`, simulated_modules.h).
// A test program told to use a simulator process (simulator_process.h) has
// its modules run there instead, driven over a control connection; the
// tests see the same modules either way.
//
// Identity (SimulatedModuleConfig, fixed at creation):
//   hostByte       binds 127.a.b.hostByte:16665, where 127.a.b is a block
//                  picked for the process that runs the module (see
//                  udp_socket.h); the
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
//                               modules in this process only;
//   setActuatorFeedback(p,v,e)  values of the next feedback replies.
//
// Records: received() lists the datagrams that arrived (the latest
// config.keepReceived of them), decoded where it could be, with its kind,
// addresses and sender; receivedCount() counts every one of a kind and
// waitForRequests() waits for a number of them. sendRaw() pushes arbitrary
// bytes to the host that last wrote to the module.
//
// Safety: a module sends only to whoever wrote to it, and refuses any
// destination outside 127.0.0.0/8 unless the outside-loopback check allows
// it (udp_socket.h): the test programs allow it only inside a network
// namespace the test made for itself, the simulator program never.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "kemo.h"
#include "sim/udp_socket.h"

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

// One simulated module as a test sees it: its identity, its knobs and its
// records. It runs in this process (LocalModule, local_module.h), or in the
// simulator process when the test program uses one (remote_module.h,
// simulator_process.h); both behave alike but for the few members marked
// "this process only".
class SimulatedModule {
 public:
  // A module outside any SimulatedModules: it answers nothing by itself;
  // the test hands it datagrams (handle) and sends what it answers (send).
  // Throws when its address cannot be bound.
  static std::unique_ptr<SimulatedModule> create(SimulatedModuleConfig config);

  virtual ~SimulatedModule();
  SimulatedModule(const SimulatedModule&) = delete;
  SimulatedModule& operator=(const SimulatedModule&) = delete;

  const std::string& address() const { return address_; }
  uint32_t addressValue() const;
  uint16_t port() const { return port_; }
  uint64_t id() const { return config_.id; }
  uint32_t moduleAddress() const { return config_.moduleAddress; }
  const KemoMacAddress& mac() const { return config_.mac; }
  virtual std::string name() const = 0;
  virtual std::string family() const = 0;

  virtual void setSilent(bool silent) = 0;
  virtual void setReplyDelay(std::chrono::milliseconds delay) = 0;
  virtual void setDuplicateReplies(int extraCopies) = 0;
  virtual void setGarbageBeforeReplies(int count) = 0;
  virtual void setOversizeReplies(bool oversize) = 0;
  virtual void setReplySourceAddress(std::optional<uint32_t> source) = 0;
  // This process only: a module in the simulator process throws
  // std::logic_error (a C++ callable cannot cross to another process).
  virtual void setReplyEditor(std::function<void(RootMessage& reply, const RootMessage& request)> editor) = 0;
  virtual void setActuatorFeedback(float position, float velocity, float effort) = 0;

  virtual std::vector<ReceivedRequest> received() const = 0;
  virtual size_t receivedCount(RequestKind kind) const = 0;
  // Waits until at least `count` requests of `kind` have arrived.
  virtual bool waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const = 0;
  virtual void clearReceived() = 0;

  // Sends `bytes` to the host that last wrote to this module; false when
  // none has yet.
  virtual bool sendRaw(const Bytes& bytes) = 0;

  // What the module makes of one datagram that arrived (recorded like any
  // other), and sending one of the datagrams it answers with. The poll loop
  // of SimulatedModules uses them; so may a test, on a module it created.
  virtual std::vector<OutgoingDatagram> handle(const Datagram& datagram) = 0;
  virtual bool send(const OutgoingDatagram& datagram) const = 0;

 protected:
  SimulatedModule(SimulatedModuleConfig config, std::string address, uint16_t port);
  const SimulatedModuleConfig& config() const { return config_; }

 private:
  const SimulatedModuleConfig config_;
  const std::string address_;
  const uint16_t port_;
};

}  // namespace kemo::sim
