// A physical group against simulated modules: session id, plain and
// acknowledged sends, info, layout, flag and bootloader requests, feedback
// wiring, the registry and release.
#include "groups/physical_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#endif

#include "groups/group_registry.h"
#include "logs/log_file_reader.h"
#include "messages/presence_bits.h"
#include "messages/string_access.h"
#include "sim/simulated_modules.h"
#include "support/physical_group_hook.h"
#include "support/in_process_modules.h"

using kemo::sim::ReceivedRequest;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;
using mechabrix::firmware::protos::RootMessage;

namespace kemo_test {
namespace {

using namespace std::chrono_literals;
using kemo::groups::GroupCommand;
using kemo::groups::GroupFeedback;
using kemo::groups::GroupInfo;
using kemo::groups::ModuleEndpoint;
using kemo::groups::PhysicalGroup;
using kemo::groups::Register;

const KemoMacAddress kLocalMac{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};

std::string infoName(const kemo::messages::Info& info) {
  char buffer[64] = {};
  size_t length = sizeof(buffer);
  if (kemo::messages::getString(info, KemoInfoStringName, buffer, &length) != KemoStatusSuccess) return "<absent>";
  return buffer;
}

// N simulated modules (module i: 127.a.b.(i+1), module address 10 + i, name
// "m<i>") and the pieces a group is made from.
class Modules {
 public:
  explicit Modules(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      SimulatedModuleConfig config;
      config.hostByte = static_cast<int>(i + 1);
      config.id = 100 + i;
      config.moduleAddress = static_cast<uint32_t>(10 + i);
      config.mac = KemoMacAddress{{0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}};
      config.name = "m" + std::to_string(i);
      SimulatedModule& module = sim_.add(config);
      list.push_back(&module);
      endpoints.push_back(ModuleEndpoint{module.address(), module.moduleAddress()});
      macs.push_back(module.mac());
    }
  }

  std::unique_ptr<PhysicalGroup> makeGroup(std::shared_ptr<Register> registry = nullptr) const {
    return PhysicalGroup::create(kLocalMac, macs, endpoints, std::move(registry));
  }

  // Requests of `kind` module i has seen.
  std::vector<ReceivedRequest> seen(size_t i, RequestKind kind) const {
    std::vector<ReceivedRequest> result;
    for (ReceivedRequest& request : list[i]->received()) {
      if (request.kind == kind) result.push_back(std::move(request));
    }
    return result;
  }

  std::vector<SimulatedModule*> list;
  std::vector<ModuleEndpoint> endpoints;
  std::vector<KemoMacAddress> macs;

 private:
  SimulatedModules sim_;
};

// Module i gets velocity `first + i`.
GroupCommand velocities(size_t count, float first) {
  GroupCommand command(count);
  for (size_t i = 0; i < count; ++i) {
    kemo::messages::Command& record = command[i];
    record.float_fields[KemoCommandFloatVelocity] = first + static_cast<float>(i);
    kemo::messages::markPresent(record, KemoFieldKindFloat, KemoCommandFloatVelocity);
  }
  return command;
}

void release(std::unique_ptr<PhysicalGroup>& group) {
  group->preRelease();
  group.reset();
}

TEST(PhysicalGroup, RefusesInconsistentModuleLists) {
  EXPECT_EQ(PhysicalGroup::create(kLocalMac, {}, {}, nullptr), nullptr);
  EXPECT_EQ(PhysicalGroup::create(kLocalMac, {kLocalMac, kLocalMac}, {ModuleEndpoint{"127.0.0.1", 1}}, nullptr),
            nullptr);
}

TEST(PhysicalGroupThread, SessionIdKeepsTheMacAndLeavesRandUntouched) {
  Modules modules(1);
  std::srand(7);
  const int expected = std::rand();
  std::srand(7);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  EXPECT_EQ(std::rand(), expected) << "the process's rand() sequence must not be reseeded or consumed";

  ASSERT_TRUE(group->sendCommand(velocities(1, 0.0f)));
  ASSERT_TRUE(modules.list[0]->waitForRequests(RequestKind::Command, 1, 2s));
  const uint64_t sessionId = modules.seen(0, RequestKind::Command)[0].message.sender_id();
  EXPECT_EQ(sessionId >> 16, 0x00112233u) << "top 16 bits 0, then the first four MAC bytes";
  ASSERT_TRUE(modules.list[0]->waitForRequests(RequestKind::Feedback, 1, 2s));
  EXPECT_EQ(modules.seen(0, RequestKind::Feedback)[0].message.sender_id(), sessionId)
      << "one session id in everything the group sends";
  release(group);
}

TEST(PhysicalGroupThread, PlainCommandsGoToEveryModuleWithTheLifetime) {
  Modules modules(3);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  EXPECT_FALSE(PhysicalGroup::TestHook::connectionsOpen(*group)) << "connections open at first use, not at creation";

  EXPECT_FALSE(group->sendCommand(velocities(4, 0.0f))) << "a command for N+1 modules is refused";
  EXPECT_FALSE(PhysicalGroup::TestHook::connectionsOpen(*group));
  ASSERT_TRUE(group->setCommandLifetime(1234));
  ASSERT_TRUE(group->sendCommand(velocities(3, 5.0f)));
  EXPECT_TRUE(PhysicalGroup::TestHook::connectionsOpen(*group));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(modules.list[i]->waitForRequests(RequestKind::Command, 1, 2s));
    const std::vector<ReceivedRequest> commands = modules.seen(i, RequestKind::Command);
    ASSERT_EQ(commands.size(), 1u);
    const RootMessage& message = commands[0].message;
    EXPECT_EQ(commands[0].destination, 10 + i);
    EXPECT_FALSE(commands[0].acknowledged);
    EXPECT_FLOAT_EQ(message.command().actuator().velocity(), 5.0f + static_cast<float>(i));
    EXPECT_EQ(message.command().lifetime_ms(), 1234);
  }
  release(group);
}

// A module whose feedback socket cannot be made (here: its address is no
// IPv4 address) would keep the whole group from ever delivering feedback:
// no group is made.
TEST(PhysicalGroupThread, ModuleWithoutSocketMakesNoGroup) {
  Modules modules(1);
  std::vector<ModuleEndpoint> endpoints = modules.endpoints;
  endpoints.push_back(ModuleEndpoint{"not-an-address", 40});
  std::vector<KemoMacAddress> macs = modules.macs;
  macs.push_back(kLocalMac);
  EXPECT_EQ(PhysicalGroup::create(kLocalMac, macs, endpoints, nullptr), nullptr);
}

TEST(PhysicalGroupThread, AcknowledgedCommandsNeedEveryAnswer) {
  Modules modules(3);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->sendCommandWithAcknowledgement(velocities(3, 0.0f), 2000));
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<ReceivedRequest> commands = modules.seen(i, RequestKind::Command);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].acknowledged);
  }
  EXPECT_FALSE(group->sendCommandWithAcknowledgement(velocities(2, 0.0f), 2000));

  // One silent module fails the call at its deadline; the others answered.
  modules.list[1]->setSilent(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(group->sendCommandWithAcknowledgement(velocities(3, 0.0f), 100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(modules.seen(i, RequestKind::Command).size(), 2u) << i;
  modules.list[1]->setSilent(false);

  // Slow modules: the waits overlap, and 0 waits for as long as it takes.
  for (SimulatedModule* module : modules.list) module->setReplyDelay(300ms);
  EXPECT_TRUE(group->sendCommandWithAcknowledgement(velocities(3, 0.0f), 0));
  EXPECT_TRUE(group->sendCommandWithAcknowledgement(velocities(3, 0.0f), 1000))
      << "three modules of 300 ms each fit one 1000 ms deadline";
  release(group);
}

TEST(PhysicalGroupThread, InfoRequestsFillEveryRecord) {
  Modules modules(3);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  GroupInfo info(3);
  ASSERT_TRUE(group->requestInfo(info, 2000));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(infoName(info[i]), "m" + std::to_string(i));
  const RootMessage plain = modules.seen(0, RequestKind::Info).back().message;
  EXPECT_TRUE(plain.field_12() && plain.field_13() && plain.request_settings() && plain.field_22() &&
              plain.field_32() && plain.request_hardware_info());
  EXPECT_FALSE(plain.has_request_ethernet_info() || plain.has_field_26() || plain.has_request_firmware_info() ||
               plain.has_field_27());

  GroupInfo extra(3);
  ASSERT_TRUE(group->requestInfoExtra(extra, 0xf, 2000));
  const RootMessage all = modules.seen(0, RequestKind::Info).back().message;
  EXPECT_EQ(all.request_ethernet_info(), mechabrix::firmware::protos::ROOT_MESSAGE_FIELD1016_ENUM_1);
  EXPECT_TRUE(all.field_26() && all.request_firmware_info() && all.field_27());

  GroupInfo wrongSize(2);
  EXPECT_FALSE(group->requestInfo(wrongSize, 2000));
  release(group);
}

// Every module answers, but module 1's answer holds nothing an info record
// takes: the call fails and the record before it is filled.
TEST(PhysicalGroupThread, InfoRequestFailsOnAnEmptyAnswer) {
  KEMO_SKIP_WHEN_MODULES_RUN_ELSEWHERE("the empty answer is made by a C++ callable that stays in this process");
  Modules modules(3);
  modules.list[1]->setReplyEditor([](RootMessage& reply, const RootMessage&) {
    const auto echo = reply.echo();
    reply.Clear();
    *reply.mutable_echo() = echo;
  });
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  GroupInfo info(3);
  EXPECT_FALSE(group->requestInfo(info, 2000));
  EXPECT_EQ(infoName(info[0]), "m0");
  release(group);
}

TEST(PhysicalGroupThread, LayoutFlagAndBootloaderRequests) {
  Modules modules(2);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);

  struct LayoutCase {
    int32_t mode;
    int32_t first;
    int32_t second;
    int expectedType;
  };
  for (const LayoutCase& c : {LayoutCase{0, 7, 9, 1}, LayoutCase{1, -1, -2, 2}, LayoutCase{5, 0, 0, 0}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(group->sendLayoutBuffer(std::string("\x01\x00\x02", 3), c.mode, {c.first, c.second}, 2000));
    for (size_t i = 0; i < 2; ++i) {
      const RootMessage request = modules.seen(i, RequestKind::Layout).back().message;
      const auto& mobile = request.settings().mobile();
      EXPECT_EQ(mobile.layout(), std::string("\x01\x00\x02", 3));
      EXPECT_EQ(static_cast<int>(mobile.layout_serialization_type()), c.expectedType);
      EXPECT_EQ(mobile.field_102(), c.first);
      EXPECT_EQ(mobile.field_103(), c.second);
      EXPECT_TRUE(request.request_firmware_info() && request.request_hardware_info() && request.request_settings());
      EXPECT_EQ(request.request_ethernet_info(), mechabrix::firmware::protos::ROOT_MESSAGE_FIELD1016_ENUM_1);
    }
  }

  ASSERT_TRUE(group->sendFlagRequestWithAck(2000));
  EXPECT_TRUE(modules.seen(0, RequestKind::Command).back().message.field_80());
  ASSERT_TRUE(group->sendBootloaderRequest(true, 2000));
  const RootMessage boot = modules.seen(1, RequestKind::Command).back().message;
  EXPECT_TRUE(boot.bootloader().field_10());
  EXPECT_FALSE(boot.bootloader().field_11());
  release(group);
}

TEST(PhysicalGroupThread, FeedbackReachesHandlersAndWaiters) {
  Modules modules(2);
  for (SimulatedModule* module : modules.list) module->setActuatorFeedback(0.5f, 1.0f, 2.0f);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  std::atomic<int> calls{0};
  group->registerFeedbackHandler([](KemoGroupFeedbackPtr, void* count) { ++*static_cast<std::atomic<int>*>(count); },
                                 &calls);
  GroupFeedback feedback(2);
  ASSERT_TRUE(group->getNextFeedback(feedback, 2000));
  EXPECT_FLOAT_EQ(feedback[1].float_fields[KemoFeedbackFloatVelocity], 1.0f);
  EXPECT_TRUE(group->setFeedbackFrequencyHz(0.0f));
  EXPECT_FLOAT_EQ(group->getFeedbackFrequencyHz(), 0.0f);
  EXPECT_FALSE(group->setFeedbackFrequencyHz(1000.5f));
  release(group);
  const int after = calls.load();
  EXPECT_GT(after, 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), after) << "no handler runs after release";
}

// Many threads make the first use at once: each module still gets exactly
// one connection (all its requests come from one host port).
TEST(PhysicalGroupConcurrent, FirstUseOpensOneConnectionPerModule) {
  Modules modules(3);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      if (!group->sendCommandWithAcknowledgement(velocities(3, 0.0f), 3000)) ++failures;
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
  for (size_t i = 0; i < 3; ++i) {
    std::set<uint16_t> ports;
    for (const ReceivedRequest& request : modules.seen(i, RequestKind::Command)) ports.insert(request.fromPort);
    EXPECT_EQ(ports.size(), 1u) << i;
  }
  release(group);
}

TEST(PhysicalGroupThread, LeavesItsRegistryEvenAfterTheLookupIsGone) {
  Modules modules(1);
  auto registry = std::make_shared<Register>();
  auto first = modules.makeGroup(registry);
  auto second = modules.makeGroup(registry);
  ASSERT_TRUE(first && second);
  registry->add(first.get());
  registry->add(second.get());
  std::weak_ptr<Register> watch = registry;
  first->preRelease();
  EXPECT_EQ(registry->groups(), std::vector<kemo::groups::Group*>{second.get()});
  first.reset();
  registry.reset();  // the discovery object goes first
  ASSERT_FALSE(watch.expired()) << "the remaining group still shares the registry";
  second->preRelease();
  EXPECT_TRUE(watch.lock()->groups().empty());
  second.reset();
  EXPECT_TRUE(watch.expired());
}

// A log end to end: start (info records from every module), feedback
// records from the feedback path, a user state, stop; then read it back.
TEST(PhysicalGroupThread, LogStartAndStopReadBack) {
  Modules modules(2);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("kemo_group_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string expectedPath = (directory / "run.kemolog").string();
  std::filesystem::remove(expectedPath);

  EXPECT_FALSE(group->stopLog(nullptr)) << "no log is open yet";
  std::string path;
  ASSERT_TRUE(group->startLog(directory.string().c_str(), "run.kemolog", &path));
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::path(expectedPath));
  GroupFeedback feedback(2);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(group->getNextFeedback(feedback, 2000));
  double value = 4.5;
  KemoLogUserState state{};
  state.values[1] = &value;
  EXPECT_TRUE(group->logUserState(state));
  std::string closed;
  ASSERT_TRUE(group->stopLog(&closed));
  EXPECT_EQ(closed, path);
  EXPECT_FALSE(group->stopLog(nullptr)) << "no log is open any more";
  EXPECT_FALSE(group->logUserState(state)) << "no log is open any more";
  release(group);

  auto reader = kemo::logs::LogFileReader::open(path.c_str());
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->moduleCount(), 2u);
  GroupFeedback readFeedback(2);
  GroupInfo readInfo(2);
  double values[9] = {};
  KemoLogUserState readState{};
  int feedbacks = 0, infos = 0, userStates = 0;
  int32_t type = 0;
  uint64_t timestamp = 0;
  while (true) {
    readState.values[1] = &values[1];  // the reader nulls the pointers of absent values
    if (!reader->next(type, timestamp, &readFeedback, &readInfo, &readState)) break;
    if (type == KemoLogEntryTypeFeedback) {
      ++feedbacks;
      EXPECT_FLOAT_EQ(readFeedback[0].float_fields[KemoFeedbackFloatVelocity], -0.5f);
    } else if (type == KemoLogEntryTypeInfo) {
      ++infos;
      EXPECT_EQ(infoName(readInfo[0]), "m0");
      EXPECT_EQ(infoName(readInfo[1]), "m1");
    } else if (type == KemoLogEntryTypeUserState) {
      ++userStates;
      EXPECT_DOUBLE_EQ(values[1], 4.5);
    }
  }
  EXPECT_EQ(infos, 1) << "one info record per module, written at the start";
  EXPECT_GE(feedbacks, 1);
  EXPECT_EQ(userStates, 1);
  reader.reset();  // Windows removes no file that is still open
  std::filesystem::remove_all(directory);
}

// Release tells every reply and feedback thread to stop before joining any,
// so a large group goes in about one reply-thread wait, not one per module.
TEST(PhysicalGroupThread, ReleasingAHundredModulesDoesNotWaitPerModule) {
  Modules modules(100);
  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  // The receive threads wait all the same; pausing the requests only spares
  // the simulated modules, which share one thread.
  ASSERT_TRUE(group->setFeedbackFrequencyHz(0.0f));
  ASSERT_TRUE(group->sendCommandWithAcknowledgement(velocities(100, 0.0f), 30000));
  const auto start = std::chrono::steady_clock::now();
  release(group);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, 10s) << "joined one after the other, 100 reply threads would take up to 100 s";
}

// A handler that sends an acknowledged command once, to a group whose
// second module stops answering just before.
struct WaitingHandler {
  PhysicalGroup* group = nullptr;
  SimulatedModule* silenced = nullptr;
  int32_t timeoutMs = 0;
  std::atomic<bool> entered{false};
  std::atomic<int> acknowledged{-1};  // the send's answer: 1 true, 0 false
};
void sendAndWaitForAnswers(KemoGroupFeedbackPtr, void* userData) {
  auto& handler = *static_cast<WaitingHandler*>(userData);
  if (handler.entered.exchange(true)) return;
  handler.silenced->setSilent(true);
  handler.acknowledged = handler.group->sendCommandWithAcknowledgement(velocities(2, 0.0f), handler.timeoutMs) ? 1 : 0;
}

// Another thread releases the group while a handler waits for
// acknowledgements: no answer can come once the reply threads are told to
// stop, so the handler's send fails at once and the release does not wait
// out its time-out (or, with 0, for ever).
TEST(PhysicalGroupThread, ReleaseEndsAHandlersWaitForAnswers) {
  Modules modules(2);
  for (const int32_t timeoutMs : {30000, 0}) {
    SCOPED_TRACE(timeoutMs);
    modules.list[1]->setSilent(false);
    modules.list[1]->clearReceived();
    auto group = modules.makeGroup();
    ASSERT_TRUE(group);
    auto* handler = new WaitingHandler;  // left behind when the release hangs
    handler->group = group.get();
    handler->silenced = modules.list[1];
    handler->timeoutMs = timeoutMs;
    group->registerFeedbackHandler(sendAndWaitForAnswers, handler);
    ASSERT_TRUE(modules.list[1]->waitForRequests(RequestKind::Command, 1, 5s)) << "the handler sent its command";

    auto released = std::make_shared<std::promise<void>>();
    std::future<void> done = released->get_future();
    std::thread releaser([raw = group.release(), released] {
      raw->preRelease();
      delete raw;
      released->set_value();
    });
    if (done.wait_for(10s) != std::future_status::ready) {
      releaser.detach();
      FAIL() << "the release waits for the handler's time-out";
    }
    releaser.join();
    EXPECT_EQ(handler->acknowledged.load(), 0) << "the handler's send answers failure";
    delete handler;
  }
}

// A handler that reads and changes the feedback rate (every other call, so
// the immediate request of a change does not feed itself).
struct RateChanger {
  PhysicalGroup* group = nullptr;
  std::atomic<int> calls{0};
};
void changeRate(KemoGroupFeedbackPtr, void* userData) {
  auto& changer = *static_cast<RateChanger*>(userData);
  const float hz = changer.group->getFeedbackFrequencyHz();
  if (changer.calls++ % 2 == 0) changer.group->setFeedbackFrequencyHz(hz == 100.0f ? 200.0f : 100.0f);
}

// Handlers may use the feedback connection (rate, requests) up to the
// moment release joins their thread: it stays in place until then.
TEST(PhysicalGroupConcurrent, HandlersMayChangeTheRateWhileTheGroupIsReleased) {
  Modules modules(2);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto group = modules.makeGroup();
    ASSERT_TRUE(group);
    RateChanger changer;
    changer.group = group.get();
    group->registerFeedbackHandler(changeRate, &changer);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (changer.calls < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(changer.calls.load(), 3);
    release(group);
    const int after = changer.calls;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(changer.calls.load(), after) << "no handler runs after release";
  }
}

#if !defined(_WIN32)
// Holds every free file descriptor of the process but `spare` (under a soft
// limit lowered to 1024 at most, so that filling it stays cheap), and gives
// them and the limit back when destroyed.
class DescriptorSqueeze {
 public:
  explicit DescriptorSqueeze(size_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    if (lowered.rlim_cur > 1024) lowered.rlim_cur = 1024;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      held_.push_back(fd);
    }
    for (size_t i = 0; i < spare && !held_.empty(); ++i) {
      ::close(held_.back());
      held_.pop_back();
    }
  }
  ~DescriptorSqueeze() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorSqueeze(const DescriptorSqueeze&) = delete;
  DescriptorSqueeze& operator=(const DescriptorSqueeze&) = delete;

  // How many descriptors could be opened now.
  static size_t spare() {
    std::vector<int> opened;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      opened.push_back(fd);
    }
    for (int fd : opened) ::close(fd);
    return opened.size();
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

// Threads of this process (0 when they cannot be listed).
size_t threadCount() {
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/task", error), end; !error && entry != end;
       entry.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}
#endif

// A group that cannot have a feedback socket per module could never deliver
// a group feedback: it is not made, and nothing of it stays open or running.
// Request/reply sockets that cannot be opened at a first use are opened at
// the next one, once descriptors are back.
TEST(PhysicalGroupThread, ShortOfDescriptorsNoGroupIsMadeAndSocketsOpenLater) {
#if defined(_WIN32)
  GTEST_SKIP() << "descriptor limits are those of POSIX systems";
#else
  Modules modules(8);
  GroupInfo info(8);
  // Every path runs once with descriptors to spare: the checking builds'
  // sanitizers need descriptors of their own the first time they check a
  // type, and would report a fault of their own inside the squeeze.
  {
    auto group = modules.makeGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(group->requestInfo(info, 5000));
    release(group);
  }
  const size_t threadsBefore = threadCount();
  // Capturing the socket warnings needs a descriptor: it starts first.
  testing::internal::CaptureStderr();
  {
    const DescriptorSqueeze squeeze(4);
    auto group = modules.makeGroup();
    EXPECT_FALSE(group) << "8 modules, 4 descriptors";
    EXPECT_EQ(DescriptorSqueeze::spare(), 4u) << "no socket of it is left open";
    EXPECT_EQ(threadCount(), threadsBefore) << "no thread of it is left running";
    if (group) release(group);
  }
  testing::internal::GetCapturedStderr();

  auto group = modules.makeGroup();
  ASSERT_TRUE(group);
  GroupFeedback feedback(8);
  ASSERT_TRUE(group->getNextFeedback(feedback, 5000));
  testing::internal::CaptureStderr();
  {
    const DescriptorSqueeze squeeze(0);
    EXPECT_FALSE(group->requestInfo(info, 500)) << "no request/reply socket can be opened";
  }
  testing::internal::GetCapturedStderr();
  info.clear();
  ASSERT_TRUE(group->requestInfo(info, 5000)) << "the sockets are opened at the next use";
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(infoName(info[i]), "m" + std::to_string(i));
  release(group);
#endif
}

}  // namespace
}  // namespace kemo_test
