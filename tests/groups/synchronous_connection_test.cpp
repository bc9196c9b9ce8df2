// The request/reply connection against simulated modules: echo ids, session
// ids, time-outs, and every kind of reply that must not complete a request.
#include "groups/synchronous_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulated_modules.h"
#include "sim/udp_peer.h"
#include "support/in_process_modules.h"
#include "transport/fixed_delimited_transcoder.h"
#include "transport/module_address.h"

using kemo::sim::ReceivedRequest;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;
using kemo::sim::UdpPeer;
using mechabrix::firmware::protos::RootMessage;

// What the connection keeps between a request and its answer.
struct kemo::groups::SynchronousConnection::TestHook {
  // Locks the connection's own mutex for the read, so a test may ask while other threads are
  // sending or receiving. The count is a snapshot and can be stale once the lock is released.
  static size_t pendingRequests(const SynchronousConnection& connection) {
    const std::lock_guard<std::mutex> lock(connection.mutex_);
    return connection.pending_.size();
  }
  static size_t storedReplies(const SynchronousConnection& connection) {
    const std::lock_guard<std::mutex> lock(connection.mutex_);
    return connection.replies_.size();
  }
};

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::groups::SynchronousConnection;
using kemo::transport::DatagramChannel;

// Wider than 32 bits on purpose of comparison: a sender id cut to its low half, 0x33440abc, would
// not equal it.
constexpr uint64_t kSessionId = 0x0000112233440abcULL;
// Given to both the simulated module and the connection, so the two agree by default. The
// wrong-source case answers from 22 instead.
constexpr uint32_t kModuleAddress = 21;

// Lays the id out low byte first, so 0x01000000 becomes 00 00 00 01. The braced list keeps zero
// bytes and gives a length of four for any id, where building from a C string would stop at the
// first zero.
std::string echoBytes(uint32_t id) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)};
}

// Sets the position and leaves sender id and echo empty, so whatever the module later sees in
// those two fields was filled in by the connection.
RootMessage positionCommand(float position) {
  RootMessage message;
  message.mutable_command()->mutable_actuator()->set_position(position);
  return message;
}

// Encodes into a buffer larger than these small messages need, then cuts it to the length the
// encoder returns. The result is a whole datagram that a test can send from a socket of its
// choice.
std::vector<uint8_t> frame(const RootMessage& message, uint32_t source, uint32_t destination) {
  std::vector<uint8_t> bytes(4096);
  bytes.resize(kemo::transport::FixedDelimitedTranscoder().encode(message, source, destination, bytes.data(),
                                                                bytes.size()));
  return bytes;
}

using Hook = SynchronousConnection::TestHook;

// The two counts are read under separate locks, so the check means something when no request is in
// flight. A pending id left over, or a stored reply with nobody to collect it, would pile up on a
// long-lived connection.
void expectNothingLeftBehindIn(const SynchronousConnection& connection) {
  EXPECT_EQ(Hook::pendingRequests(connection), 0u);
  EXPECT_EQ(Hook::storedReplies(connection), 0u);
}

// One simulated module and a connection to it.
class SynchronousConnectionThread : public ::testing::Test {
 protected:
  // The module is added first because the connection needs its address. The id 0x5150 is what
  // genuine replies carry as their sender id.
  SynchronousConnectionThread() {
    SimulatedModuleConfig config;
    config.hostByte = 1;
    config.id = 0x5150;
    config.moduleAddress = kModuleAddress;
    module_ = &modules_.add(config);
    connection_ = SynchronousConnection::create(
        std::make_unique<DatagramChannel>(kemo::platform::createUdpConnection(module_->address(), kemo::transport::kModulePort, true)),
        kSessionId, kModuleAddress);
  }

  // The echo payloads of the acknowledged requests the module has seen.
  std::vector<std::string> echoPayloadsSeen() const {
    // Skips requests not marked as acknowledged: a plain send carries no echo, so there is no
    // payload to compare.
    std::vector<std::string> payloads;
    for (const ReceivedRequest& request : module_->received()) {
      if (request.acknowledged) payloads.push_back(request.message.echo().payload());
    }
    return payloads;
  }

  void expectNothingLeftBehind() { expectNothingLeftBehindIn(*connection_); }

  // The order of these members matters. They are destroyed in reverse, so the connection goes
  // first, while the simulated modules it talks to still exist. The raw pointer is the address of
  // what add() returned and is valid as long as modules_ is.
  SimulatedModules modules_;
  SimulatedModule* module_ = nullptr;
  std::unique_ptr<SynchronousConnection> connection_;
};

TEST_F(SynchronousConnectionThread, RequestsCarryConsecutiveEchoIdsAndTheSessionId) {
  ASSERT_TRUE(connection_);
  // A new connection numbers its requests from 0 and goes up by one, so the loop counter is also
  // the id expected in the answer.
  for (uint32_t expected = 0; expected < 3; ++expected) {
    RootMessage request = positionCommand(1.0f);
    RootMessage reply;
    reply.set_field_3(99);  // replaced whole by the answer
    ASSERT_TRUE(connection_->sendAndWait(request, reply, 2000));
    EXPECT_EQ(reply.echo().payload(), echoBytes(expected));
    EXPECT_EQ(reply.sender_id(), 0x5150u);
    EXPECT_FALSE(reply.has_field_3());
  }
  // Checks the same ids from the module's side: they went out on the wire in this order, with no
  // repeat or gap.
  EXPECT_EQ(echoPayloadsSeen(), (std::vector<std::string>{echoBytes(0), echoBytes(1), echoBytes(2)}));
  for (const ReceivedRequest& request : module_->received()) {
    EXPECT_EQ(request.message.sender_id(), kSessionId);
    EXPECT_EQ(request.source, kemo::transport::kHostAddress);
    EXPECT_EQ(request.destination, kModuleAddress);
  }
  expectNothingLeftBehind();
}

TEST_F(SynchronousConnectionThread, PlainSendCarriesTheSessionIdAndNoEcho) {
  RootMessage command = positionCommand(2.0f);
  ASSERT_TRUE(connection_->send(command));
  // The send returns without waiting for delivery, so the test has to wait for the arrival. It
  // also guards the front() below, which needs at least one received request.
  ASSERT_TRUE(module_->waitForRequests(RequestKind::Command, 1, 2s));
  const ReceivedRequest seen = module_->received().front();
  EXPECT_EQ(seen.message.sender_id(), kSessionId);
  EXPECT_FALSE(seen.message.has_echo());
  EXPECT_EQ(seen.destination, kModuleAddress);
}

// Replies that must never complete a request: each case leaves the module
// answering in a way the connection has to ignore.
TEST_F(SynchronousConnectionThread, IgnoresRepliesThatDoNotAnswer) {
  KEMO_SKIP_WHEN_MODULES_RUN_ELSEWHERE("most cases edit the replies with a C++ callable that stays in this process");
  struct Case {
    const char* what;
    std::function<void(SimulatedModule&)> setUp;
  };
  // Turns an edit of the reply alone into a set-up step that installs it on the module. The edit
  // is captured by value at both levels because the returned callable, and the editor inside it,
  // outlive this call's argument.
  auto editEcho = [](std::function<void(RootMessage&)> edit) {
    return [edit](SimulatedModule& module) {
      module.setReplyEditor([edit](RootMessage& reply, const RootMessage&) { edit(reply); });
    };
  };
  // The five-byte echo starts with the four correct bytes, so comparing a prefix would wrongly
  // accept it. The unasked id is 16777216, far above the ids 0 to 5 that this loop uses.
  const Case cases[] = {
      {"silent module", [](SimulatedModule& module) { module.setSilent(true); }},
      {"five-byte echo", editEcho([](RootMessage& reply) { reply.mutable_echo()->mutable_payload()->push_back('x'); })},
      {"three-byte echo", editEcho([](RootMessage& reply) { reply.mutable_echo()->mutable_payload()->pop_back(); })},
      {"no echo", editEcho([](RootMessage& reply) { reply.clear_echo(); })},
      {"echo id nobody asked for",
       editEcho([](RootMessage& reply) { reply.mutable_echo()->set_payload(echoBytes(0x01000000)); })},
      {"another module address as source", [](SimulatedModule& module) { module.setReplySourceAddress(22); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp(*module_);
    RootMessage request = positionCommand(1.0f);
    RootMessage reply;
    reply.set_field_3(7);
    // These waits run to their time-out, so it is kept short: six cases at 150 ms take about 0.9
    // s.
    EXPECT_FALSE(connection_->sendAndWait(request, reply, 150));
    EXPECT_EQ(reply.field_3(), 7u) << "a failed wait leaves the reply as it was";
    expectNothingLeftBehind();
    // All three settings are undone whatever the case changed, since the cases share one module. A
    // module left silent would make the later cases pass without testing their own reply.
    module_->setSilent(false);
    module_->setReplyEditor(nullptr);
    module_->setReplySourceAddress(std::nullopt);
  }
  // The connection still works once the module answers properly.
  RootMessage request = positionCommand(1.0f);
  RootMessage reply;
  EXPECT_TRUE(connection_->sendAndWait(request, reply, 2000));
}

// Well-formed answers to a pending id that come from elsewhere: another
// host address, the module's address from another port, or the module
// itself addressed to someone other than the host.
TEST_F(SynchronousConnectionThread, IgnoresForgedReplies) {
  // Keeps the genuine answer away, so the forgeries below are the only datagrams that carry this
  // id.
  module_->setSilent(true);
  RootMessage request = positionCommand(1.0f);
  // Sending and waiting are split here because the forgeries need the id while the request is
  // still pending.
  const std::optional<uint32_t> id = connection_->sendRequest(request);
  ASSERT_TRUE(id.has_value());
  // The port the connection sends from is known only from a request that has arrived, so this wait
  // comes before reading it.
  ASSERT_TRUE(module_->waitForRequests(RequestKind::Command, 1, 2s));
  const uint16_t hostPort = module_->received().front().fromPort;

  RootMessage forged;
  forged.set_sender_id(0x5150);
  forged.mutable_echo()->set_payload(echoBytes(*id));
  UdpPeer otherAddress{2};
  UdpPeer otherPort{module_->address(), 0};
  // The first two frames have the right source, 21, and destination, 0, so the sending socket is
  // all that is wrong with them. The third comes from the right socket but is addressed to 5.
  ASSERT_TRUE(otherAddress.sendTo("127.0.0.1", hostPort, frame(forged, kModuleAddress, 0)));
  ASSERT_TRUE(otherPort.sendTo("127.0.0.1", hostPort, frame(forged, kModuleAddress, 0)));
  ASSERT_TRUE(module_->sendRaw(frame(forged, kModuleAddress, 5)));

  RootMessage reply;
  // The deadline is a point in time, not a duration. When it passes, the failed wait must also
  // withdraw the pending id, which the next check confirms.
  EXPECT_FALSE(connection_->awaitReply(*id, reply, SynchronousConnection::Clock::now() + 300ms));
  expectNothingLeftBehind();
}

// Undecodable datagrams from the module just ahead of its reply, in one
// burst: they are dropped alone, and the reply behind them still answers.
TEST_F(SynchronousConnectionThread, GarbageAheadOfAReplyCostsOnlyTheGarbage) {
  // The setting holds for all three rounds, so a reply thread that ended at the first undecodable
  // datagram would fail the very first request, and one that lost its place would fail a later
  // one.
  module_->setGarbageBeforeReplies(2);
  for (uint32_t expected = 0; expected < 3; ++expected) {
    RootMessage request = positionCommand(1.0f);
    RootMessage reply;
    ASSERT_TRUE(connection_->sendAndWait(request, reply, 2000)) << expected;
    EXPECT_EQ(reply.echo().payload(), echoBytes(expected));
  }
  expectNothingLeftBehind();
}

TEST_F(SynchronousConnectionThread, DuplicateAndLateRepliesLeaveNothingBehind) {
  // The first answer completes the request and ends its pending entry. The copies then match no
  // pending id and must not be stored, as nobody would collect them.
  module_->setDuplicateReplies(2);
  RootMessage request = positionCommand(1.0f);
  RootMessage reply;
  ASSERT_TRUE(connection_->sendAndWait(request, reply, 2000));
  EXPECT_EQ(reply.echo().payload(), echoBytes(0));
  std::this_thread::sleep_for(100ms);  // the copies arrive and are dropped
  expectNothingLeftBehind();

  module_->setDuplicateReplies(0);
  module_->setReplyDelay(300ms);
  // A fresh command replaces the used one, because sendAndWait writes its echo into the request it
  // is given.
  request = positionCommand(1.0f);
  EXPECT_FALSE(connection_->sendAndWait(request, reply, 30));
  // The id is withdrawn at the time-out itself, about 270 ms before the delayed answer is due.
  EXPECT_EQ(Hook::pendingRequests(*connection_), 0u);
  // The request went out some 30 ms earlier, so about 480 ms have passed by the end of this sleep,
  // well beyond the 300 ms delay.
  std::this_thread::sleep_for(450ms);  // the late answer to id 1 arrives
  expectNothingLeftBehind();

  module_->setReplyDelay(0ms);
  request = positionCommand(1.0f);
  ASSERT_TRUE(connection_->sendAndWait(request, reply, 2000));
  // The request that timed out used up id 1, so this one gets 2. Reusing 1 would let the late
  // answer pass for the new one.
  EXPECT_EQ(reply.echo().payload(), echoBytes(2)) << "the late answer must not stand in for a new request";
}

TEST_F(SynchronousConnectionThread, TimeoutZeroOrBelowWaitsForTheAnswer) {
  // The delay tells the meanings apart: reading 0 as "do not wait", or -1 as a deadline already
  // past, would fail before the answer comes.
  module_->setReplyDelay(200ms);
  for (const int32_t timeout : {0, -1}) {
    SCOPED_TRACE(timeout);
    RootMessage request = positionCommand(1.0f);
    RootMessage reply;
    EXPECT_TRUE(connection_->sendAndWait(request, reply, timeout));
  }
}

TEST_F(SynchronousConnectionThread, RefusesAMissingChannelAndReportsAFailedSend) {
  // Neither a null channel nor a channel built around no connection gives a usable object, and
  // both are reported as null rather than at the first send.
  EXPECT_EQ(SynchronousConnection::create(nullptr, kSessionId, kModuleAddress), nullptr);
  EXPECT_EQ(SynchronousConnection::create(std::make_unique<DatagramChannel>(nullptr), kSessionId, kModuleAddress),
            nullptr);

  // Too big for any datagram: nothing goes out, and the id is withdrawn.
  RootMessage request = positionCommand(1.0f);
  // 70000 bytes is more than the 65535 that a UDP length field can express, so the send fails
  // whatever the network allows.
  request.mutable_settings()->mutable_name()->set_name(std::string(70000, 'x'));
  RootMessage reply;
  EXPECT_FALSE(connection_->send(request));
  // A time-out of 0 waits without a deadline, so waiting after the failed send would hang here
  // instead of returning false.
  EXPECT_FALSE(connection_->sendAndWait(request, reply, 0)) << "a failed send must not wait";
  expectNothingLeftBehind();
  EXPECT_TRUE(module_->received().empty());
}

// Once the stop is asked for no answer can come (the reply thread ends): a
// sender still waiting fails at once rather than at its deadline, and later
// requests fail without going out.
TEST_F(SynchronousConnectionThread, AStopFailsEveryWaitAtOnce) {
  module_->setSilent(true);
  // The result travels through a future because waiting on one can be given a limit, whereas
  // join() cannot.
  std::promise<bool> answered;
  std::future<bool> result = answered.get_future();
  std::thread sender([&] {
    RootMessage request = positionCommand(1.0f);
    RootMessage reply;
    // The 30 s time-out is well above the 10 s limit below, so a result within that limit comes
    // from the stop and not from the deadline.
    answered.set_value(connection_->sendAndWait(request, reply, 30000));
  });
  // The request must be out before the stop. Otherwise it would be refused at sending, and the
  // test would not cover a sender that is already waiting.
  ASSERT_TRUE(module_->waitForRequests(RequestKind::Command, 1, 5s));
  connection_->requestStop();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  // Joined before the checks, even after a missed limit, because the thread uses this function's
  // locals by reference.
  sender.join();
  EXPECT_TRUE(ended) << "the waiting sender waits out its deadline";
  EXPECT_FALSE(result.get());

  RootMessage request = positionCommand(1.0f);
  RootMessage reply;
  EXPECT_FALSE(connection_->sendAndWait(request, reply, 0));
  // The count stays at the one request sent before the stop, so the refused one did not reach the
  // module.
  EXPECT_EQ(module_->receivedCount(RequestKind::Command), 1u) << "nothing more goes out";
  expectNothingLeftBehind();
}

// Many callers on one connection: each gets the answer to its own request.
TEST(SynchronousConnectionConcurrent, CallersGetTheirOwnAnswers) {
  // Declared before the connection, and so destroyed after it.
  SimulatedModules modules;
  SimulatedModuleConfig config;
  config.moduleAddress = kModuleAddress;
  SimulatedModule& module = modules.add(config);
  auto connection = SynchronousConnection::create(
      std::make_unique<DatagramChannel>(kemo::platform::createUdpConnection(module.address(), kemo::transport::kModulePort, true)),
      kSessionId, kModuleAddress);
  ASSERT_TRUE(connection);

  constexpr int kThreads = 8;
  constexpr int kPerThread = 40;
  // One slot per thread, so the callers need no lock. The slots are read after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it; the rest is taken by
    // reference and outlives the threads, which are joined below.
    callers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Gives each of the 320 requests its own position: thread 3 at i = 9 sends 3009.
        RootMessage request = positionCommand(static_cast<float>(t * 1000 + i));
        RootMessage reply;
        // On return the request holds the echo it was sent with, so comparing it with the reply's
        // echo shows whether the answer belongs to this caller.
        if (!connection->sendAndWait(request, reply, 5000)) {
          ++failures[t];
        } else if (reply.echo().payload() != request.echo().payload()) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
  expectNothingLeftBehindIn(*connection);
}

}  // namespace
}  // namespace kemo_test
