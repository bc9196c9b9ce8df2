#pragma once
// A group of real modules on the network.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core.pb.h"
#include "groups/feedback_connection.h"
#include "groups/group.h"
#include "groups/group_registry.h"
#include "groups/module_endpoint.h"
#include "groups/synchronous_connection.h"
#include "kemo.h"

namespace kemo::groups {

class PhysicalGroupLog;

// N modules reached over UDP, module i of every group container being entry
// i of the module list. The group has a session id (session_id.h) that goes
// into everything it sends, a feedback connection that runs from creation
// (feedback_connection.h), one request/reply connection per module opened
// at the first command, acknowledged send, info or layout request, and a
// log writer.
//
// Acknowledged operations send to every module first and then wait for all
// answers against one deadline, so they take as long as the slowest module
// and start no thread of their own.
//
// Threading: every operation may be called from any thread (see group.h).
// Release is preRelease (leaves the registry, tells every thread to stop,
// joins the feedback threads) and then destruction (joins the reply
// threads, closes the sockets and an open log). Every thread is told to
// stop, which ends its waits at once, before any is joined, so releasing N
// modules does not cost N waits. A handler may still use the group while
// preRelease waits for it: an acknowledged operation it is waiting in, or
// starts, fails at once (no answer can arrive once the reply threads are
// told to stop), and the feedback connection stays in place until the
// handler's thread is joined.
class PhysicalGroup final : public Group {
 public:
  // How often a log start asks each module for its info (ethernet and
  // firmware info beside the rest), and how long each try waits.
  static constexpr int kLogStartInfoTries = 5;
  static constexpr int32_t kLogStartInfoTimeoutMs = 5000;

  // Builds the group for `modules` (one MAC per module, same order) and
  // starts its feedback connection. `localMac` is the host's MAC (the
  // session id is made from it); `registry` (may be null) is shared with the
  // discovery object and left on release; the caller adds the group to it.
  // Null for an empty list, lists of different lengths, or when the
  // feedback connection cannot start (a socket or thread the system
  // refuses); nothing of it is left open or running then.
  static std::unique_ptr<PhysicalGroup> create(const KemoMacAddress& localMac, std::vector<KemoMacAddress> macs,
                                               std::vector<ModuleEndpoint> modules,
                                               std::shared_ptr<Register> registry);

  ~PhysicalGroup() override;

  bool sendCommand(const GroupCommand& command) override;
  bool sendCommandWithAcknowledgement(const GroupCommand& command, int32_t timeoutMs) override;
  bool sendFlagRequestWithAck(int32_t timeoutMs) override;
  bool sendBootloaderRequest(bool flag, int32_t timeoutMs) override;
  // One feedback request to every module now; always true.
  bool sendFeedbackRequest() override;
  bool requestInfo(GroupInfo& info, int32_t timeoutMs) override;
  bool requestInfoExtra(GroupInfo& info, uint64_t extraFlags, int32_t timeoutMs) override;
  bool sendLayoutBuffer(const std::string& layout, int32_t mode, const LayoutValues& values,
                        int32_t timeoutMs) override;
  bool setFeedbackFrequencyHz(float hz) override;
  float getFeedbackFrequencyHz() override;
  bool isPhysical() const override { return true; }
  void preRelease() override;

  // Test hook, defined by the tests alone: reads the module list as the
  // group resolved it and whether the request/reply connections are open
  // yet, which no operation shows.
  struct TestHook;

 protected:
  bool startLogImpl(const char* directory, const char* fileName, std::string& logFileName) override;
  bool logUserStateImpl(const KemoLogUserState& state) override;
  bool stopLogImpl() override;

 private:
  PhysicalGroup(uint64_t sessionId, std::vector<KemoMacAddress> macs, std::vector<ModuleEndpoint> modules,
                std::shared_ptr<Register> registry);

  bool initFeedbackConnection();
  // Opens the request/reply connections that are not open yet and gives
  // every module's connection in `out` (null for one that could not be
  // made: every send to it fails this time, and the next use tries again,
  // so a group made while the process was short of descriptors recovers).
  // Concurrent uses wait for the one that opens. False, with nothing
  // opened, once the group is being released.
  bool openConnections(std::vector<SynchronousConnection*>& out);
  // Plain send of request i to module i; true when every send went out.
  bool sendToAll(std::vector<RootMessage>& requests);
  // Sends request i to module i, then waits for every answer until one
  // deadline (`timeoutMs` <= 0: without limit). Answer i lands in reply i
  // (left untouched when module i did not answer). True when every module
  // answered; every module is asked and awaited even after one failed.
  bool sendAllWithAck(std::vector<RootMessage>& requests, std::vector<RootMessage>& replies, int32_t timeoutMs);
  bool sendSameWithAck(const RootMessage& request, int32_t timeoutMs);
  // Tells every thread of the group to stop (the reply threads and the
  // feedback threads), without waiting for any, and opens no connection
  // from then on.
  void requestStopOfEveryThread();
  // Joins the feedback threads, then destroys the feedback connection: a
  // handler running until the join may still use it.
  void closeFeedback();

  const uint64_t sessionId_;
  const std::vector<KemoMacAddress> macs_;
  const std::vector<ModuleEndpoint> modules_;
  std::shared_ptr<Register> registry_;

  std::mutex connectionsMutex_;  // guards connections_ until every entry is made, and releasing_
  // Set once every entry is made: from then on connections_ never changes
  // until destruction and is read without the lock.
  std::atomic<bool> connectionsOpen_{false};
  // One entry per module, empty until its connection is made; entries are
  // filled (never replaced) under connectionsMutex_.
  std::vector<std::unique_ptr<SynchronousConnection>> connections_;
  bool releasing_ = false;  // no connection is opened any more

  std::unique_ptr<PhysicalGroupLog> log_;
  std::unique_ptr<GroupFeedbackConnection> feedback_;
};

}  // namespace kemo::groups
