// The feedback path against simulated modules on loopback: pacing, request
// stamping, the drop rules, silent modules and stopping.
#include "groups/feedback_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "groups/connected_group.h"
#include "groups/feedback_clock.h"
#include "messages/handles.h"
#include "messages/presence_bits.h"

namespace {

using namespace std::chrono_literals;
using kemo::groups::GroupFeedback;
using kemo::groups::GroupFeedbackConnection;
using kemo_test::addModules;
using kemo_test::ConnectedGroup;
using kemo_test::endpointsOf;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModules;

constexpr uint64_t kSession = 0x0011223344556677ULL;

std::vector<kemo::sim::ReceivedRequest> feedbackRequests(const kemo::sim::SimulatedModule& module) {
  std::vector<kemo::sim::ReceivedRequest> requests;
  for (auto& request : module.received()) {
    if (request.kind == RequestKind::Feedback) requests.push_back(request);
  }
  return requests;
}

// Waits until `predicate` holds or `timeout` passes.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 10000ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return predicate();
}

TEST(FeedbackConnectionThread, CreationNeedsModulesAndASocketForEach) {
  EXPECT_EQ(GroupFeedbackConnection::create({}, kSession, 0, nullptr), nullptr);

  // Without a socket for every module no group feedback could ever come:
  // the connection is not made, and asks nothing.
  SimulatedModules modules;
  auto added = addModules(modules, 1);
  auto endpoints = endpointsOf(added);
  endpoints.push_back({"not an address", 12});
  EXPECT_EQ(GroupFeedbackConnection::create(endpoints, kSession, 0, nullptr), nullptr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(feedbackRequests(*added[0]).size(), 0u);
}

TEST(FeedbackConnectionThread, PacesRequestsAtTheRate) {
  SimulatedModules modules;
  auto added = addModules(modules, 1);
  auto connection = GroupFeedbackConnection::create(endpointsOf(added), kSession, 0, nullptr);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->getFrequency(), 100.0f);
  for (float hz : {20.0f, 100.0f, 400.0f}) {
    SCOPED_TRACE(hz);
    ASSERT_TRUE(connection->setFrequency(hz));
    std::this_thread::sleep_for(50ms);
    added[0]->clearReceived();
    std::this_thread::sleep_for(500ms);
    const auto requests = feedbackRequests(*added[0]);
    const double expected = hz * 0.5;
    // Loose bounds: the schedule, not the machine's load, is under test. A
    // loaded machine (sanitizer builds, parallel tests) skips periods, so the
    // floor only catches a pacer running at a lower rate than asked.
    EXPECT_GE(requests.size(), expected * 0.3);
    EXPECT_LE(requests.size(), expected * 1.2 + 2);
  }
}

TEST(FeedbackConnectionThread, RateChangesAreCheckedAndSendAtOnce) {
  SimulatedModules modules;
  auto added = addModules(modules, 1);
  auto connection = GroupFeedbackConnection::create(endpointsOf(added), kSession, 0, nullptr);
  ASSERT_NE(connection, nullptr);
  for (float bad : {-1.0f, 1000.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(connection->setFrequency(bad)) << bad;
  }
  EXPECT_TRUE(connection->setFrequency(1000.0f));
  EXPECT_TRUE(connection->setFrequency(-0.0f));
  EXPECT_EQ(connection->getFrequency(), 0.0f);
  EXPECT_FALSE(std::signbit(connection->getFrequency()));

  std::this_thread::sleep_for(50ms);
  added[0]->clearReceived();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(feedbackRequests(*added[0]).size(), 0u);  // paused

  // Half a hertz: the next deadline would be 2 s away, yet one request goes
  // out at once.
  ASSERT_TRUE(connection->setFrequency(0.5f));
  EXPECT_TRUE(added[0]->waitForRequests(RequestKind::Feedback, 1, 1000ms));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(feedbackRequests(*added[0]).size(), 1u);

  // A rate whose period cannot be scheduled behaves as paused, and stopping
  // still returns at once.
  ASSERT_TRUE(connection->setFrequency(1e-30f));
  const auto start = std::chrono::steady_clock::now();
  connection.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(FeedbackConnectionThread, RequestsCarryCountersSessionAndAddresses) {
  SimulatedModules modules;
  auto added = addModules(modules, 2);
  auto connection = GroupFeedbackConnection::create(endpointsOf(added), kSession, 0, nullptr);
  ASSERT_NE(connection, nullptr);
  ASSERT_TRUE(added[1]->waitForRequests(RequestKind::Feedback, 3, 2000ms));
  ASSERT_TRUE(connection->setFrequency(0.0f));
  std::this_thread::sleep_for(30ms);

  for (size_t m = 0; m < 2; ++m) {
    const auto requests = feedbackRequests(*added[m]);
    ASSERT_GE(requests.size(), 3u);
    // The first period of the default 100 Hz is kept: no double start, which
    // would send the first two requests microseconds apart. (A first request
    // that leaves late on a loaded machine, and Wine starts threads slowly,
    // brings the next one, on time, closer than the 10 ms period.)
    EXPECT_GE(requests[1].message.echo().request_time_us() - requests[0].message.echo().request_time_us(), 1000u);
    for (size_t i = 0; i < requests.size(); ++i) {
      const auto& message = requests[i].message;
      // The pacer is a fresh thread: its counter starts at 0.
      EXPECT_EQ(message.echo().request_counter(), i);
      EXPECT_TRUE(message.has_echo() && message.echo().has_request_time_us());
      EXPECT_EQ(message.sender_id(), kSession);
      EXPECT_TRUE(message.field_12() && message.field_13() && message.field_22());
      EXPECT_EQ(requests[i].destination, added[m]->moduleAddress());
      EXPECT_EQ(requests[i].source, 0u);
    }
  }

  // A caller's requests count on the caller's own thread counter.
  added[0]->clearReceived();
  connection->requestFeedback();
  connection->requestFeedback();
  ASSERT_TRUE(added[0]->waitForRequests(RequestKind::Feedback, 2, 2000ms));
  const auto requests = feedbackRequests(*added[0]);
  EXPECT_EQ(requests[1].message.echo().request_counter(), requests[0].message.echo().request_counter() + 1);
}

// Collects what a connection hands over.
struct Collected {
  std::mutex mutex;
  std::vector<GroupFeedback> feedbacks;
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return feedbacks.size();
  }
};

std::unique_ptr<GroupFeedbackConnection> collectingConnection(const std::vector<kemo::sim::SimulatedModule*>& added,
                                                              Collected& collected) {
  auto connection = GroupFeedbackConnection::create(endpointsOf(added), kSession, 0, nullptr);
  connection->setFeedbackCallback([&collected](const GroupFeedback& feedback) {
    std::lock_guard<std::mutex> lock(collected.mutex);
    collected.feedbacks.push_back(GroupFeedback(feedback.size()));
    collected.feedbacks.back().copyFrom(feedback);
  });
  return connection;
}

uint64_t sequenceOf(const kemo::groups::Feedback& record) {
  return record.uint64_fields[KemoFeedbackUInt64SequenceNumber];
}

// A rate set right after creation, while the first request's replies are
// on their way, takes that request as the new rate's first instead of
// sending another on top of it: two requests microseconds apart bring
// replies A1 A2 B1 B2 from a module B that answers a little after A, and
// the group feedback then pairs A's reply to one request with B's to the
// one before, for good.
TEST(FeedbackConnectionThread, ARateSetRightAfterCreationAddsNoRequestAndKeepsRepliesPaired) {
  SimulatedModules modules;
  auto added = addModules(modules, 2);
  added[1]->setReplyDelay(1ms);
  Collected collected;
  auto connection = collectingConnection(added, collected);
  ASSERT_TRUE(connection->setFrequency(20.0f));  // a 50 ms period
  ASSERT_TRUE(eventually([&] { return collected.count() >= 4; }));

  // However late the change comes (the pacer may have paced at 100 Hz for
  // a while), no request goes out on top of another. (The old rate's beats
  // come 10 ms apart, or a little closer after one that left late.)
  const auto requests = feedbackRequests(*added[0]);
  ASSERT_GE(requests.size(), 2u);
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_GE(requests[i].message.echo().request_time_us() - requests[i - 1].message.echo().request_time_us(), 1000u)
        << "request " << i << " went out on top of the one before";
  }
  std::lock_guard<std::mutex> lock(collected.mutex);
  for (const GroupFeedback& feedback : collected.feedbacks) {
    EXPECT_EQ(feedback[0].uint64_fields[KemoFeedbackUInt64RequestCounter],
              feedback[1].uint64_fields[KemoFeedbackUInt64RequestCounter])
        << "replies to different requests paired";
  }
}

TEST(FeedbackConnectionThread, DropsMisaddressedRepliesWithoutUsingSequenceNumbers) {
  SimulatedModules modules;
  auto added = addModules(modules, 2);
  added[1]->setReplySourceAddress(added[0]->moduleAddress());  // claims to be module 0
  Collected collected;
  auto connection = collectingConnection(added, collected);
  ASSERT_TRUE(added[1]->waitForRequests(RequestKind::Feedback, 10, 2000ms));
  EXPECT_TRUE(eventually([&] { return connection->stats().datagramsDropped >= 5; }));
  EXPECT_EQ(collected.count(), 0u);

  added[1]->setReplySourceAddress(std::nullopt);
  ASSERT_TRUE(eventually([&] { return collected.count() >= 3; }));
  std::lock_guard<std::mutex> lock(collected.mutex);
  const GroupFeedback& first = collected.feedbacks.front();
  EXPECT_EQ(sequenceOf(first[1]), 0u);  // the dropped replies took no numbers
  EXPECT_GT(sequenceOf(first[0]), 5u);
  for (size_t i = 1; i < collected.feedbacks.size(); ++i) {
    EXPECT_GT(sequenceOf(collected.feedbacks[i][1]), sequenceOf(collected.feedbacks[i - 1][1]));
  }
}

// Well-formed feedback replies for module 1 that reach the host's socket
// from another address, or from the module's address but another port, are
// not the module's answers and must not complete a group feedback. (Where
// the sockets are connected to their modules the system drops them before
// the library sees them, so they need not show in the drop count.)
TEST(FeedbackConnectionThread, IgnoresRepliesFromAnyoneButTheModuleAsked) {
  SimulatedModules modules;
  auto added = addModules(modules, 2);
  added[1]->setSilent(true);
  Collected collected;
  auto connection = collectingConnection(added, collected);
  ASSERT_TRUE(added[1]->waitForRequests(RequestKind::Feedback, 3, 2000ms));

  // A module outside the poll loop with module 1's bus address writes the
  // replies module 1 would give; the test hands them out from elsewhere.
  kemo::sim::SimulatedModuleConfig impostorConfig;
  impostorConfig.hostByte = 40;
  impostorConfig.moduleAddress = added[1]->moduleAddress();
  const auto impostor = kemo::sim::SimulatedModule::create(impostorConfig);
  kemo::sim::UdpPeer otherPort{added[1]->address(), 0};

  for (int round = 0; round < 20; ++round) {
    const auto requests = feedbackRequests(*added[1]);
    ASSERT_FALSE(requests.empty());
    const kemo::sim::ReceivedRequest& request = requests.back();
    const auto replies = impostor->handle({request.bytes, request.fromAddress, request.fromPort});
    ASSERT_FALSE(replies.empty());
    for (const auto& reply : replies) {
      ASSERT_TRUE(impostor->send(reply));
      ASSERT_TRUE(otherPort.sendTo(reply.toAddress, reply.toPort, reply.bytes));
    }
    std::this_thread::sleep_for(5ms);
  }
  // The last impostor datagrams have had time to arrive and be dropped.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(collected.count(), 0u);

  added[1]->setSilent(false);  // the real module still gets through
  EXPECT_TRUE(eventually([&] { return collected.count() >= 3; }));
}

TEST(FeedbackConnectionThread, UndecodableAndOversizedDatagramsAreDroppedAlone) {
  struct Case {
    const char* name;
    void (*spoil)(kemo::sim::SimulatedModule&);
    bool repliesUsable;
  };
  const Case cases[] = {
      {"garbage before each reply", [](kemo::sim::SimulatedModule& m) { m.setGarbageBeforeReplies(3); }, true},
      {"oversized replies", [](kemo::sim::SimulatedModule& m) { m.setOversizeReplies(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedModules modules;
    auto added = addModules(modules, 2);
    c.spoil(*added[1]);
    Collected collected;
    auto connection = collectingConnection(added, collected);
    ASSERT_TRUE(added[1]->waitForRequests(RequestKind::Feedback, 10, 2000ms));
    EXPECT_TRUE(eventually([&] { return connection->stats().datagramsDropped >= 5; }));
    if (c.repliesUsable) {
      EXPECT_TRUE(eventually([&] { return collected.count() >= 5; }));
    } else {
      EXPECT_EQ(collected.count(), 0u);
    }
  }
}

TEST(FeedbackConnectionThread, SilentModuleStopsGroupFeedbackButNotTheOthers) {
  SimulatedModules modules;
  auto added = addModules(modules, 3);
  added[2]->setSilent(true);
  Collected collected;
  auto connection = collectingConnection(added, collected);
  ASSERT_TRUE(connection->setFrequency(200.0f));
  ASSERT_TRUE(added[2]->waitForRequests(RequestKind::Feedback, 20, 2000ms));
  EXPECT_TRUE(eventually([&] { return connection->stats().feedbackRecords >= 20; }));
  EXPECT_EQ(collected.count(), 0u);

  const auto start = std::chrono::steady_clock::now();
  connection.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

// Times each hand-over from the receive of the group feedback's newest reply
// to the handler call; can hold the dispatch thread in one handler call.
struct HandOverProbe {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> latenciesUs;
  bool holdNext = false;
  bool holding = false;

  static void handler(KemoGroupFeedbackPtr handle, void* userData) {
    const uint64_t now = kemo::groups::feedbackClockMicroseconds();
    auto& probe = *static_cast<HandOverProbe*>(userData);
    const auto& group = *kemo::messages::fromHandle(handle);
    uint64_t newest = 0;
    for (size_t i = 0; i < group.size(); ++i) {
      newest = std::max(newest, group[i].uint64_fields[KemoFeedbackUInt64ReceiveTimeUs]);
    }
    std::unique_lock<std::mutex> lock(probe.mutex);
    probe.latenciesUs.push_back(now > newest ? now - newest : 0);
    if (probe.holdNext) {
      probe.holdNext = false;
      probe.holding = true;
      probe.changed.notify_all();
      probe.changed.wait(lock, [&] { return !probe.holding; });
    }
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return latenciesUs.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    latenciesUs.clear();
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      holdNext = false;
      holding = false;
    }
    changed.notify_all();
  }
  uint64_t medianUs() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<uint64_t> sorted = latenciesUs;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

// The reply that completes a group feedback is handed over at once, whatever
// datagrams were lost or thrown away before it. Module B answers 1 ms after
// A; one datagram on B's socket that produces no feedback record (or one
// reply lost to a full ring) must not make the dispatch side count B as
// having reported: B's real reply, which completes each later group
// feedback, would then wait for the dispatch thread's own time-out (250 ms)
// in every round.
TEST(FeedbackConnectionThread, ACompletingReplyIsHandedOverAtOnceAfterALostDatagram) {
  using Modules = std::vector<kemo::sim::SimulatedModule*>;
  // A feedback request each module received last, handed to it again: the
  // bytes of a well-formed reply.
  auto replyOf = [](kemo::sim::SimulatedModule& module) {
    const auto requests = feedbackRequests(module);
    const kemo::sim::ReceivedRequest& request = requests.back();
    return module.handle({request.bytes, request.fromAddress, request.fromPort}).at(0).bytes;
  };
  struct Case {
    const char* what;
    std::function<void(ConnectedGroup&, Modules&, HandOverProbe&)> lose;
  };
  const Case cases[] = {
      {"an undecodable datagram from B",
       [](ConnectedGroup& group, Modules& added, HandOverProbe&) {
         ASSERT_TRUE(added[1]->sendRaw({0x00, 0x09, 0x01}));
         ASSERT_TRUE(eventually([&] { return group.connection()->stats().datagramsDropped >= 1; }));
       }},
      {"a reply on B's socket that claims A's bus address",
       [&](ConnectedGroup& group, Modules& added, HandOverProbe&) {
         ASSERT_TRUE(added[1]->sendRaw(replyOf(*added[0])));
         ASSERT_TRUE(eventually([&] { return group.connection()->stats().datagramsDropped >= 1; }));
       }},
      {"a reply of B lost to a full ring while a handler is slow",
       [&](ConnectedGroup& group, Modules& added, HandOverProbe& probe) {
         {
           std::lock_guard<std::mutex> lock(probe.mutex);
           probe.holdNext = true;
         }
         const uint64_t records = group.connection()->stats().feedbackRecords;
         group.sendFeedbackRequest();
         {
           std::unique_lock<std::mutex> lock(probe.mutex);
           ASSERT_TRUE(probe.changed.wait_for(lock, 10s, [&] { return probe.holding; }));
         }
         // One ring (24 slots) more: B, then twelve rounds A B. B goes first.
         const auto a = replyOf(*added[0]);
         const auto b = replyOf(*added[1]);
         for (int i = 0; i < 25; ++i) {
           const uint64_t before = group.connection()->stats().datagramsReceived;
           ASSERT_TRUE((i % 2 == 0 ? added[1] : added[0])->sendRaw(i % 2 == 0 ? b : a));
           ASSERT_TRUE(eventually([&] { return group.connection()->stats().datagramsReceived > before; }));
         }
         EXPECT_EQ(group.connection()->stats().ringOverwrites, 1u);
         probe.release();
         ASSERT_TRUE(eventually([&] { return group.connection()->stats().feedbackRecords >= records + 2 + 24; }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedModules modules;
    Modules added = addModules(modules, 2);
    added[1]->setReplyDelay(1ms);
    ConnectedGroup group(endpointsOf(added), kSession);
    ASSERT_NE(group.connection(), nullptr);
    ASSERT_TRUE(group.setFeedbackFrequencyHz(0.0f));
    HandOverProbe probe;
    group.registerFeedbackHandler(HandOverProbe::handler, &probe);
    // Paused, and one round after the start's own (if it went out before
    // the pause): the modules know where to write, every round is complete.
    std::this_thread::sleep_for(50ms);
    group.sendFeedbackRequest();
    ASSERT_TRUE(added[1]->waitForRequests(RequestKind::Feedback, 1, 2000ms));
    std::this_thread::sleep_for(50ms);

    c.lose(group, added, probe);
    probe.release();  // also when the case failed half-way
    if (testing::Test::HasFatalFailure()) return;
    std::this_thread::sleep_for(50ms);  // what the loss brought is handed over
    probe.clear();
    // A slow rate: a reply held back shows as a quarter of a second.
    ASSERT_TRUE(group.setFeedbackFrequencyHz(2.0f));
    ASSERT_TRUE(eventually([&] { return probe.count() >= 4; }, 20000ms));
    EXPECT_LT(probe.medianUs(), 100000u) << "the completing reply waited for the dispatch thread's time-out";
  }
}

struct HandlerCheck {
  std::atomic<int> calls{0};
  std::atomic<int> incomplete{0};
};

void checkComplete(KemoGroupFeedbackPtr handle, void* userData) {
  auto& check = *static_cast<HandlerCheck*>(userData);
  const auto& group = *kemo::messages::fromHandle(handle);
  for (size_t i = 0; i < group.size(); ++i) {
    const bool complete =
        kemo::messages::isPresent(group[i], KemoFieldKindUInt64, KemoFeedbackUInt64SequenceNumber) &&
        kemo::messages::isPresent(group[i], KemoFieldKindUInt64, KemoFeedbackUInt64ReceiveTimeUs) &&
        kemo::messages::isPresent(group[i], KemoFieldKindHighResAngle, KemoFeedbackHighResAnglePosition) &&
        group[i].uint64_fields[KemoFeedbackUInt64SenderId] == 0x100 + i;
    if (!complete) ++check.incomplete;
  }
  ++check.calls;
}

TEST(FeedbackConnectionThread, HandlersSeeCompleteGroupFeedbackAndNextFeedbackWaits) {
  SimulatedModules modules;
  auto added = addModules(modules, 4);
  ConnectedGroup group(endpointsOf(added), kSession);
  ASSERT_NE(group.connection(), nullptr);
  HandlerCheck check;
  group.registerFeedbackHandler(checkComplete, &check);
  GroupFeedback out(4);
  ASSERT_TRUE(group.getNextFeedback(out, 3000));
  EXPECT_TRUE(eventually([&] { return check.calls >= 20; }));
  EXPECT_EQ(check.incomplete.load(), 0);

  // Paused: what was pending is taken once, then nothing new comes.
  ASSERT_TRUE(group.setFeedbackFrequencyHz(0.0f));
  std::this_thread::sleep_for(100ms);
  group.getNextFeedback(out, 0);
  EXPECT_FALSE(group.getNextFeedback(out, 0));
  EXPECT_FALSE(group.getNextFeedback(out, 50));
  group.sendFeedbackRequest();
  EXPECT_TRUE(group.getNextFeedback(out, 3000));
  EXPECT_FALSE(group.getNextFeedback(out, 0));
  GroupFeedback wrong(5);
  EXPECT_FALSE(group.getNextFeedback(wrong, 0));
}

TEST(FeedbackConnectionThread, ReleaseWhileFeedbackFlowsIsPromptAndFinal) {
  SimulatedModules modules;
  auto added = addModules(modules, 4);
  ConnectedGroup group(endpointsOf(added), kSession);
  ASSERT_TRUE(group.setFeedbackFrequencyHz(300.0f));
  HandlerCheck check;
  group.registerFeedbackHandler(checkComplete, &check);
  ASSERT_TRUE(eventually([&] { return check.calls >= 10; }));

  const auto start = std::chrono::steady_clock::now();
  group.preRelease();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  const int calls = check.calls;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(check.calls.load(), calls);
  EXPECT_EQ(check.incomplete.load(), 0);
}

// The log sink sees every datagram that produced feedback, after the group.
struct CountingSink : kemo::groups::FeedbackLogSink {
  std::atomic<int> records{0};
  std::atomic<int> wrongModule{0};
  void writeFeedback(size_t moduleIndex, const mechabrix::firmware::protos::RootMessage& message,
                     uint64_t receiveTimeUs) override {
    if (message.sender_id() != 0x100 + moduleIndex || receiveTimeUs == 0) ++wrongModule;
    ++records;
  }
};

TEST(FeedbackConnectionThread, LogSinkGetsOneRecordPerFeedbackDatagram) {
  SimulatedModules modules;
  auto added = addModules(modules, 2);
  CountingSink sink;
  auto connection = GroupFeedbackConnection::create(endpointsOf(added), kSession, 0, &sink);
  ASSERT_TRUE(eventually([&] { return sink.records >= 10; }));
  connection->stop();
  EXPECT_EQ(static_cast<uint64_t>(sink.records.load()), connection->stats().feedbackRecords);
  EXPECT_EQ(sink.wrongModule.load(), 0);
}

}  // namespace
