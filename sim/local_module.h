#pragma once

// A simulated module of this process (simulated_module.h): its own sockets,
// its knobs and records behind one lock. The poll loop of SimulatedModules
// (module_loop.h) reads its sockets and hands it what arrives.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_module.h"
#include "sim/udp_socket.h"

namespace kemo::sim {

class LocalModule final : public SimulatedModule {
 public:
  // Binds the module's sockets; throws when it cannot.
  explicit LocalModule(SimulatedModuleConfig config);
  ~LocalModule() override;

  std::string name() const override;
  std::string family() const override;

  void setSilent(bool silent) override;
  void setReplyDelay(std::chrono::milliseconds delay) override;
  void setDuplicateReplies(int extraCopies) override;
  void setGarbageBeforeReplies(int count) override;
  void setOversizeReplies(bool oversize) override;
  void setReplySourceAddress(std::optional<uint32_t> source) override;
  void setReplyEditor(std::function<void(RootMessage& reply, const RootMessage& request)> editor) override;
  void setActuatorFeedback(float position, float velocity, float effort) override;

  std::vector<ReceivedRequest> received() const override;
  size_t receivedCount(RequestKind kind) const override;
  bool waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const override;
  void clearReceived() override;

  bool sendRaw(const Bytes& bytes) override;

  std::vector<OutgoingDatagram> handle(const Datagram& datagram) override;
  bool send(const OutgoingDatagram& datagram) const override;

  // The sockets the poll loop watches for this module.
  std::vector<const UdpSocket*> sockets() const;

 private:
  LocalModule(SimulatedModuleConfig config, std::unique_ptr<UdpSocket> socket);
  RootMessage buildReply(const RootMessage& request) const;

  std::unique_ptr<UdpSocket> socket_;
  std::unique_ptr<UdpSocket> broadcastSocket_;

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
