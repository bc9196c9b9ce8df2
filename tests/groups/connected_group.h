/*
 * Lets tests run the real request, reply and dispatch path against simulated modules. addModules
 * fills a simulator, endpointsOf turns its modules into endpoints, and ConnectedGroup opens a
 * connection to those. From then on each group feedback the connection completes goes through
 * deliverFeedback to the base class, until preRelease or destruction ends the connection.
 */
#pragma once

// A group wired to a feedback connection the way a physical group is:
// complete group feedbacks are stored and handed to the handlers on the
// connection's dispatch thread. Plus simulated modules to aim it at.

#include <memory>
#include <string>
#include <vector>

#include "groups/feedback_connection.h"
#include "groups/group.h"
#include "sim/simulated_modules.h"

namespace kemo_test {

class ConnectedGroup : public kemo::groups::Group {
 public:
  // The base is initialised before connection_, so modules.size() is read before the vector is
  // moved from. create gives null for an empty list or an endpoint it can't open a socket for, so
  // tests check connection() first.
  ConnectedGroup(std::vector<kemo::groups::ModuleEndpoint> modules, uint64_t sessionId,
                 kemo::groups::FeedbackLogSink* sink = nullptr)
      : Group(modules.size()),
        connection_(kemo::groups::GroupFeedbackConnection::create(std::move(modules), sessionId, 0, sink)) {
    if (connection_) {
      // The callback captures this, so the connection must end before the group does.
      connection_->setFeedbackCallback([this](const kemo::groups::GroupFeedback& feedback) { deliverFeedback(feedback); });
    }
  }
  // Ends the connection while the base class, which deliverFeedback uses, is still whole. After an
  // earlier preRelease the reset finds null and does nothing.
  ~ConnectedGroup() override { ConnectedGroup::preRelease(); }

  kemo::groups::GroupFeedbackConnection* connection() { return connection_.get(); }

  bool sendCommand(const kemo::groups::GroupCommand&) override { return false; }
  bool sendCommandWithAcknowledgement(const kemo::groups::GroupCommand&, int32_t) override { return false; }
  bool sendFlagRequestWithAck(int32_t) override { return false; }
  bool sendBootloaderRequest(bool, int32_t) override { return false; }
  // Returns true even without a connection, so the result doesn't show that a request went out.
  bool sendFeedbackRequest() override {
    if (connection_) connection_->requestFeedback();
    return true;
  }
  bool requestInfo(kemo::groups::GroupInfo&, int32_t) override { return false; }
  bool requestInfoExtra(kemo::groups::GroupInfo&, uint64_t, int32_t) override { return false; }
  bool sendLayoutBuffer(const std::string&, int32_t, const kemo::groups::LayoutValues&, int32_t) override {
    return false;
  }
  bool setFeedbackFrequencyHz(float hz) override { return connection_ && connection_->setFrequency(hz); }
  float getFeedbackFrequencyHz() override { return connection_ ? connection_->getFrequency() : 0.0f; }
  bool isPhysical() const override { return true; }
  void preRelease() override { connection_.reset(); }

 protected:
  bool startLogImpl(const char*, const char*, std::string&) override { return false; }
  bool logUserStateImpl(const KemoLogUserState&) override { return false; }
  bool stopLogImpl() override { return false; }

 private:
  std::unique_ptr<kemo::groups::GroupFeedbackConnection> connection_;
};

// `count` simulated modules on 127.a.b.(first + i), module addresses
// 10 + i, ids 0x100 + i; and the endpoints that reach them.
inline std::vector<kemo::sim::SimulatedModule*> addModules(kemo::sim::SimulatedModules& modules, size_t count,
                                                          int first = 1) {
  std::vector<kemo::sim::SimulatedModule*> added;
  for (size_t i = 0; i < count; ++i) {
    kemo::sim::SimulatedModuleConfig config;
    config.hostByte = first + static_cast<int>(i);
    // Ids and module addresses restart on every call, whatever `first` is: with first = 3 and i =
    // 1 the host byte is 4, but the id is 0x101 and the address 11.
    config.id = 0x100 + i;
    config.moduleAddress = 10 + static_cast<uint32_t>(i);
    config.mac = KemoMacAddress{{0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}};
    added.push_back(&modules.add(config));
  }
  return added;
}

inline std::vector<kemo::groups::ModuleEndpoint> endpointsOf(const std::vector<kemo::sim::SimulatedModule*>& modules) {
  std::vector<kemo::groups::ModuleEndpoint> endpoints;
  for (const kemo::sim::SimulatedModule* module : modules) {
    // Order is kept, so a module's index in `modules` is also its index in the group feedback.
    endpoints.push_back({module->address(), module->moduleAddress()});
  }
  return endpoints;
}

}  // namespace kemo_test
