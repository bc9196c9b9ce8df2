/*
 * Turns group operations into one message per module and moves them over two separate paths.
 * Commands and requests use the per-module connections: openConnections hands out raw pointers,
 * sendToAll or sendAllWithAck walks them by module index, and a reply lands at the same index.
 * Feedback runs on its own connection, which create starts before it hands out the group and which
 * ends in deliverFeedback. Shutdown needs an order: requestStopOfEveryThread first, then
 * closeFeedback, then the connections and the log.
 */
#include "groups/physical_group.h"

#include <chrono>
#include <utility>

#include "conversions/command_to_message.h"
#include "conversions/info_from_message.h"
#include "conversions/requests.h"
#include "groups/feedback_clock.h"
#include "groups/physical_group_log.h"
#include "groups/session_id.h"
#include "platform/connection.h"
#include "transport/datagram_channel.h"
#include "transport/module_address.h"

namespace kemo::groups {

std::unique_ptr<PhysicalGroup> PhysicalGroup::create(const KemoMacAddress& localMac, std::vector<KemoMacAddress> macs,
                                                     std::vector<ModuleEndpoint> modules,
                                                     std::shared_ptr<Register> registry) {
  // The two lists are matched by index, so 3 MACs with 2 modules gives null before a session id is
  // made.
  if (modules.empty() || macs.size() != modules.size()) return nullptr;
  std::unique_ptr<PhysicalGroup> group(
      new PhysicalGroup(makeSessionId(localMac), std::move(macs), std::move(modules), std::move(registry)));
  // A failure here runs the destructor on a group without feedback_ and with only empty connection
  // entries, so both may be null in the teardown code.
  if (!group->initFeedbackConnection()) return nullptr;
  return group;
}

// The base takes its size from the parameter before modules_ moves from it. connections_ and log_
// must then read the member, which works because modules_ is declared ahead of them.
PhysicalGroup::PhysicalGroup(uint64_t sessionId, std::vector<KemoMacAddress> macs,
                             std::vector<ModuleEndpoint> modules, std::shared_ptr<Register> registry)
    : Group(modules.size()),
      sessionId_(sessionId),
      macs_(std::move(macs)),
      modules_(std::move(modules)),
      registry_(std::move(registry)),
      connections_(modules_.size()),
      log_(std::make_unique<PhysicalGroupLog>(modules_)) {}

// Also works after preRelease: feedback_ is null by then and the feedback steps are skipped.
PhysicalGroup::~PhysicalGroup() {
  // The feedback path writes into the log, so it goes before it.
  requestStopOfEveryThread();
  closeFeedback();
  connections_.clear();
  log_.reset();
}

bool PhysicalGroup::initFeedbackConnection() {
  feedback_ = GroupFeedbackConnection::create(modules_, sessionId_, transport::kHostAddress, log_.get());
  if (!feedback_) return false;
  // The callback holds a bare this, so the feedback threads have to be joined before the group
  // goes away.
  feedback_->setFeedbackCallback([this](const GroupFeedback& feedback) { deliverFeedback(feedback); });
  return true;
}

void PhysicalGroup::preRelease() {
  if (registry_) registry_->remove(this);
  // The reply threads wind down while the feedback threads are joined here;
  // the destructor joins them. A handler waiting for an answer meanwhile
  // fails at once, so the join does not wait out its time-out.
  requestStopOfEveryThread();
  closeFeedback();
}

void PhysicalGroup::requestStopOfEveryThread() {
  {
    // The lock settles a race with openConnections: either its new connections are already in the
    // list and get stopped below, or it finds releasing_ set and opens none. Without it a
    // connection made after the loop would miss the stop.
    const std::lock_guard<std::mutex> lock(connectionsMutex_);
    releasing_ = true;
    for (const auto& connection : connections_) {
      if (connection) connection->requestStop();
    }
  }
  if (feedback_) feedback_->requestStop();
}

void PhysicalGroup::closeFeedback() {
  // Handlers run on the dispatch thread and may change the rate or ask for
  // feedback until it is joined; only then may the pointer change.
  if (feedback_) feedback_->stop();
  feedback_.reset();
}

namespace {

// Null covers a socket that cannot be made as well as a channel or reply thread that does not come
// up; openConnections treats them alike and retries later.
std::unique_ptr<SynchronousConnection> openConnection(const ModuleEndpoint& module, uint64_t sessionId) {
  std::unique_ptr<platform::Connection> socket = platform::createUdpConnection(module.ipv4, transport::kModulePort, true);
  if (!socket) return nullptr;
  return SynchronousConnection::create(std::make_unique<transport::DatagramChannel>(std::move(socket)), sessionId,
                                       module.moduleAddress);
}

}  // namespace

bool PhysicalGroup::openConnections(std::vector<SynchronousConnection*>& out) {
  out.resize(connections_.size());
  const auto list = [&] {
    for (size_t i = 0; i < connections_.size(); ++i) out[i] = connections_[i].get();
  };
  // Pairs with the release store below, so a thread that reads true also sees the pointers written
  // before it. This path does not look at releasing_; during a release, sendRequest on the stopped
  // connections refuses instead.
  if (connectionsOpen_.load(std::memory_order_acquire)) {
    list();
    return true;
  }
  const std::lock_guard<std::mutex> lock(connectionsMutex_);
  if (releasing_) return false;
  // Another thread may have opened everything while this one waited for the lock. A relaxed load
  // is enough because the mutex already orders it.
  if (!connectionsOpen_.load(std::memory_order_relaxed)) {
    bool all = true;
    for (size_t i = 0; i < connections_.size(); ++i) {
      // Only empty entries are tried. If module 1 of 3 fails, out becomes connection, null,
      // connection, the flag stays false, and the next call opens module 1 alone.
      if (!connections_[i]) connections_[i] = openConnection(modules_[i], sessionId_);
      all = all && connections_[i] != nullptr;
    }
    connectionsOpen_.store(all, std::memory_order_release);
  }
  list();
  return true;
}

bool PhysicalGroup::sendToAll(std::vector<RootMessage>& requests) {
  std::vector<SynchronousConnection*> connections;
  if (requests.size() != size() || !openConnections(connections)) return false;
  bool all = true;
  for (size_t i = 0; i < requests.size(); ++i) {
    // Kept apart from all, because all && send(...) would skip the remaining modules after the
    // first failure.
    const bool sent = connections[i] != nullptr && connections[i]->send(requests[i]);
    all = all && sent;
  }
  return all;
}

bool PhysicalGroup::sendAllWithAck(std::vector<RootMessage>& requests, std::vector<RootMessage>& replies,
                                   int32_t timeoutMs) {
  std::vector<SynchronousConnection*> connections;
  if (requests.size() != size() || replies.size() != size() || !openConnections(connections)) return false;
  // An entry stays empty when the module has no connection or its send failed; such a module is
  // not waited for but makes the result false.
  std::vector<std::optional<uint32_t>> echoIds(requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    if (connections[i] != nullptr) echoIds[i] = connections[i]->sendRequest(requests[i]);
  }
  std::optional<SynchronousConnection::Clock::time_point> deadline;
  // Taken after the last send, so sending does not use up the time-out. With 100 ms, a module 0
  // that answers after 80 ms leaves module 1 another 20 ms, while an answer already stored is
  // taken even past the deadline.
  if (timeoutMs > 0) deadline = SynchronousConnection::Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool all = true;
  for (size_t i = 0; i < requests.size(); ++i) {
    // An id exists only where the connection does, so the pointer is not null here. Waiting goes
    // on after a failure because awaitReply also clears the id from the connection's pending set.
    const bool answered = echoIds[i] && connections[i]->awaitReply(*echoIds[i], replies[i], deadline);
    all = all && answered;
  }
  return all;
}

// Each module needs its own copy, since sendRequest writes a different echo id into the message it
// is given.
bool PhysicalGroup::sendSameWithAck(const RootMessage& request, int32_t timeoutMs) {
  std::vector<RootMessage> requests(size(), request);
  std::vector<RootMessage> replies(size());
  return sendAllWithAck(requests, replies, timeoutMs);
}

namespace {

std::vector<RootMessage> commandMessages(const GroupCommand& command, int32_t lifetimeMs) {
  std::vector<RootMessage> messages(command.size());
  for (size_t i = 0; i < command.size(); ++i) {
    conversions::commandToMessage(messages[i], &command[i]);
    // mutable_command creates the submessage if the conversion left none, so the lifetime goes out
    // even then.
    messages[i].mutable_command()->set_lifetime_ms(lifetimeMs);
  }
  return messages;
}

}  // namespace

bool PhysicalGroup::sendCommand(const GroupCommand& command) {
  if (command.size() != size()) return false;
  std::vector<RootMessage> messages = commandMessages(command, getCommandLifetime());
  return sendToAll(messages);
}

// The replies are dropped; what counts is that each module answered in time.
bool PhysicalGroup::sendCommandWithAcknowledgement(const GroupCommand& command, int32_t timeoutMs) {
  if (command.size() != size()) return false;
  std::vector<RootMessage> messages = commandMessages(command, getCommandLifetime());
  std::vector<RootMessage> replies(size());
  return sendAllWithAck(messages, replies, timeoutMs);
}

bool PhysicalGroup::sendFlagRequestWithAck(int32_t timeoutMs) {
  return sendSameWithAck(conversions::flagRequest(), timeoutMs);
}

bool PhysicalGroup::sendBootloaderRequest(bool flag, int32_t timeoutMs) {
  return sendSameWithAck(conversions::bootloaderRequest(flag), timeoutMs);
}

bool PhysicalGroup::sendFeedbackRequest() {
  if (feedback_) feedback_->requestFeedback();
  return true;
}

bool PhysicalGroup::requestInfo(GroupInfo& info, int32_t timeoutMs) { return requestInfoExtra(info, 0, timeoutMs); }

// info is untouched unless every module answered. If converting reply i fails, the entries before
// i have already been overwritten.
bool PhysicalGroup::requestInfoExtra(GroupInfo& info, uint64_t extraFlags, int32_t timeoutMs) {
  if (info.size() != size()) return false;
  std::vector<RootMessage> requests(size(), conversions::infoRequest(conversions::InfoExtras::fromFlags(extraFlags)));
  std::vector<RootMessage> replies(size());
  if (!sendAllWithAck(requests, replies, timeoutMs)) return false;
  for (size_t i = 0; i < replies.size(); ++i) {
    if (!conversions::infoFromMessage(replies[i], &info[i])) return false;
  }
  return true;
}

bool PhysicalGroup::sendLayoutBuffer(const std::string& layout, int32_t mode, const LayoutValues& values,
                                     int32_t timeoutMs) {
  return sendSameWithAck(conversions::layoutRequest(layout, mode, values), timeoutMs);
}

bool PhysicalGroup::setFeedbackFrequencyHz(float hz) { return feedback_ && feedback_->setFrequency(hz); }

// Reads 0 once closeFeedback has dropped the connection; setFeedbackFrequencyHz returns false from
// then on.
float PhysicalGroup::getFeedbackFrequencyHz() { return feedback_ ? feedback_->getFrequency() : 0.0f; }

bool PhysicalGroup::startLogImpl(const char* directory, const char* fileName, std::string& logFileName) {
  // Set before the open, so the caller gets the path even when opening it fails.
  logFileName = PhysicalGroupLog::makePath(directory, fileName);
  if (!log_->open(logFileName, size())) return false;
  // The log opens with what each module says about itself. Modules that stay
  // silent through every try get an empty info record: the log is still
  // worth having.
  std::vector<RootMessage> replies(size());
  // Replies add up over the tries, because a try that gets no answer leaves the earlier reply in
  // place. If module 0 answers only the first try and module 1 only the second, both records are
  // filled although no try succeeded as a whole. Five tries of 5000 ms can hold the caller for
  // about 25 seconds.
  for (int attempt = 0; attempt < kLogStartInfoTries; ++attempt) {
    std::vector<RootMessage> requests(size(), conversions::infoRequest(conversions::InfoExtras::identity()));
    if (sendAllWithAck(requests, replies, kLogStartInfoTimeoutMs)) break;
  }
  // One time for the whole set, from the same clock that stamps user-state records.
  const uint64_t timestampUs = feedbackClockMicroseconds();
  for (size_t i = 0; i < replies.size(); ++i) log_->writeInfo(i, replies[i], timestampUs);
  return true;
}

bool PhysicalGroup::logUserStateImpl(const KemoLogUserState& state) {
  return log_->writeUserState(state, feedbackClockMicroseconds());
}

bool PhysicalGroup::stopLogImpl() { return log_->close(); }

}  // namespace kemo::groups
