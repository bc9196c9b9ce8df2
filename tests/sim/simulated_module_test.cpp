// The simulated modules are what every module-side test talks to, so their
// answers are pinned down here, through the library's own channel.
#include "sim/simulated_modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/in_process_modules.h"
#include "support/network_namespace.h"
#include "support/wire_requests.h"
#include "transport/datagram_channel.h"
#include "transport/module_address.h"

namespace {

using namespace std::chrono_literals;
using kemo::transport::DatagramChannel;
using kemo::sim::RequestKind;
using kemo::sim::RootMessage;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;
using kemo_test::acknowledgedCommand;
using kemo_test::discoveryRequest;
using kemo_test::feedbackRequest;

SimulatedModuleConfig config(int hostByte, uint64_t id, uint32_t moduleAddress, std::string name) {
  SimulatedModuleConfig c;
  c.hostByte = hostByte;
  c.id = id;
  c.moduleAddress = moduleAddress;
  // The host byte ends the MAC address, so modules on different host bytes differ there too. Host
  // byte 1 gives 02:11:22:33:44:01.
  c.mac = KemoMacAddress{{0x02, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(hostByte)}};
  c.name = std::move(name);
  c.family = "Arm";
  return c;
}

// The host side of one module link: a channel aimed at the module.
struct Host {
  // Takes just the address from the module and keeps no reference to it. Each Host opens a
  // connection of its own, so it starts without replies meant for an earlier one.
  explicit Host(const SimulatedModule& module)
      : channel(kemo::platform::createUdpConnection(module.address(), kemo::transport::kModulePort, true)) {}

  // The next decoded reply within the time-out.
  bool next(RootMessage* reply, uint32_t* source = nullptr, uint32_t* destination = nullptr,
            uint32_t* sender = nullptr, int timeoutMs = 2000) {
    // A single receiveWithin returns false for a datagram it refuses as well as for silence, so
    // the loop goes on in slices of 20 ms until the deadline. The clock is checked before each
    // slice: the wait may overrun by about one slice, and a time-out of 0 returns false without
    // reading at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (channel.receiveWithin(reply, sender, source, destination, 20)) return true;
    }
    return false;
  }

  DatagramChannel channel;
};

TEST(SimulatedModuleThread, AnswersDiscoveryWithItsIdentity) {
  SimulatedModules modules;
  SimulatedModuleConfig c = config(1, 0xabc, 300, "Elbow");
  c.upstreamId = 0x111;
  c.downstreamId = 0x222;
  c.hardwareInfo.set_field_1("HW-A");
  c.firmwareInfo.set_field_2("1.2.3");
  SimulatedModule& module = modules.add(c);
  Host host(module);

  ASSERT_TRUE(host.channel.send(discoveryRequest(), kemo::transport::kHostAddress, kemo::transport::kBroadcastAddress));
  RootMessage reply;
  // The destination starts at 99 so that the 0 expected below has to come from the reply.
  uint32_t source = 0, destination = 99, sender = 0;
  ASSERT_TRUE(host.next(&reply, &source, &destination, &sender));
  EXPECT_EQ(reply.sender_id(), 0xabcu);
  // The addresses change places on the way back: the source is the module's own 300, not the
  // broadcast address the request was sent to, and the destination is the host's 0.
  EXPECT_EQ(source, 300u);
  EXPECT_EQ(destination, 0u);
  EXPECT_EQ(sender, module.addressValue());
  // The six bytes are packed with the first one highest, so 02 11 22 33 44 01 reads as
  // 0x021122334401.
  EXPECT_EQ(reply.ethernet_info().mac_address(), 0x021122334401ULL);
  EXPECT_EQ(reply.ethernet_info().upstream_id(), 0x111u);
  EXPECT_EQ(reply.ethernet_info().downstream_id(), 0x222u);
  EXPECT_EQ(reply.settings().name().name(), "Elbow");
  EXPECT_EQ(reply.settings().name().family(), "Arm");
  EXPECT_EQ(reply.hardware_info().field_1(), "HW-A");
  EXPECT_EQ(reply.firmware_info().field_2(), "1.2.3");
  EXPECT_FALSE(reply.has_feedback());

  const auto received = module.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].kind, RequestKind::Discovery);
  // The record keeps the destination as it was sent, not the module's own address 300.
  EXPECT_EQ(received[0].destination, kemo::transport::kBroadcastAddress);
  EXPECT_EQ(received[0].fromAddress, "127.0.0.1");
}

TEST(SimulatedModuleThread, FeedbackInfoAndAcknowledgedRequests) {
  SimulatedModules modules;
  SimulatedModule& module = modules.add(config(1, 7, 5, "Wrist"));
  module.setActuatorFeedback(2.0f, 3.0f, 4.0f);
  Host host(module);
  RootMessage reply;

  ASSERT_TRUE(host.channel.send(feedbackRequest(123456, 9), 0, 5));
  ASSERT_TRUE(host.next(&reply));
  EXPECT_EQ(reply.echo().request_time_us(), 123456u);
  EXPECT_EQ(reply.echo().request_counter(), 9u);
  EXPECT_EQ(reply.feedback().actuator().position(), 2.0f);
  EXPECT_EQ(reply.feedback().actuator().velocity(), 3.0f);
  EXPECT_EQ(reply.feedback().actuator().effort(), 4.0f);
  EXPECT_FALSE(reply.has_settings());

  // With the echo cleared and two request flags set, the module files this as Info rather than
  // Feedback, as the records at the end show. The reply must hold the two parts asked for and no
  // ethernet info.
  RootMessage info = feedbackRequest(1, 1);
  info.clear_echo();
  info.set_request_settings(true);
  info.set_request_hardware_info(true);
  ASSERT_TRUE(host.channel.send(info, 0, 5));
  ASSERT_TRUE(host.next(&reply));
  EXPECT_EQ(reply.settings().name().name(), "Wrist");
  EXPECT_TRUE(reply.has_hardware_info());
  EXPECT_FALSE(reply.has_ethernet_info());

  ASSERT_TRUE(host.channel.send(acknowledgedCommand(0x04030201), 0, 5));
  ASSERT_TRUE(host.next(&reply));
  // The number comes back as four bytes, lowest first: 0x04030201 gives 01 02 03 04.
  EXPECT_EQ(reply.echo().payload(), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(reply.sender_id(), 7u);

  // A plain command is taken silently; one that names the module renames it.
  RootMessage rename;
  rename.mutable_settings()->mutable_name()->set_name("Hand");
  ASSERT_TRUE(host.channel.send(rename, 0, 5));
  // The acknowledged command above already counts as one, so a wait for 1 would return before the
  // rename had arrived. No reply comes to wait for instead, and the name may be read only after
  // this.
  ASSERT_TRUE(module.waitForRequests(RequestKind::Command, 2, 2000ms));
  EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 100));
  EXPECT_EQ(module.name(), "Hand");

  const auto received = module.received();
  // Four requests were sent one after another, each waited for before the next, so the order of
  // the records is fixed. The last is the rename.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].kind, RequestKind::Feedback);
  EXPECT_EQ(received[1].kind, RequestKind::Info);
  EXPECT_EQ(received[2].kind, RequestKind::Command);
  EXPECT_TRUE(received[2].acknowledged);
  EXPECT_FALSE(received[3].acknowledged);
}

TEST(SimulatedModuleThread, IgnoresRequestsForOtherAddresses) {
  SimulatedModules modules;
  SimulatedModule& module = modules.add(config(1, 7, 5, "Wrist"));
  Host host(module);
  // The datagram reaches the module's socket but names module address 6, while the module is 5. It
  // is still recorded and counted, just not answered.
  ASSERT_TRUE(host.channel.send(feedbackRequest(1, 1), 0, 6));
  // Waiting for the record first shows that the silence below is a decision of the module and not
  // a datagram still on its way.
  ASSERT_TRUE(module.waitForRequests(RequestKind::Feedback, 1, 2000ms));
  RootMessage reply;
  EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 100));
  EXPECT_EQ(module.received()[0].destination, 6u);
}

// Long runs keep only the latest datagrams; the counts still see them all.
TEST(SimulatedModuleThread, KeepsTheLatestRecordsAndCountsEvery) {
  SimulatedModules modules;
  SimulatedModuleConfig c = config(1, 7, 5, "Wrist");
  c.keepReceived = 3;
  SimulatedModule& module = modules.add(c);
  Host host(module);
  for (uint64_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(host.channel.send(feedbackRequest(0, i), kemo::transport::kHostAddress, 5));
  }
  ASSERT_TRUE(host.channel.send(discoveryRequest(), kemo::transport::kHostAddress, 5));
  // The discovery was sent last and serves as a marker: once it is recorded, the five feedback
  // requests before it have been handled. That is why the next wait can do with 0 ms.
  ASSERT_TRUE(module.waitForRequests(RequestKind::Discovery, 1, 2s));
  EXPECT_TRUE(module.waitForRequests(RequestKind::Feedback, 5, 0ms));
  EXPECT_EQ(module.receivedCount(RequestKind::Feedback), 5u);
  const auto kept = module.received();
  ASSERT_EQ(kept.size(), 3u);
  // Six datagrams came in: feedback with counters 0 to 4, then the discovery. Keeping three drops
  // counters 0, 1 and 2 and leaves 3, 4 and the discovery, oldest first.
  EXPECT_EQ(kept[0].message.echo().request_counter(), 3u);
  EXPECT_EQ(kept[1].message.echo().request_counter(), 4u);
  EXPECT_EQ(kept[2].kind, RequestKind::Discovery);

  module.clearReceived();
  EXPECT_TRUE(module.received().empty());
  // Clearing sets the counts back along with the records, so a later waitForRequests counts from
  // zero.
  EXPECT_EQ(module.receivedCount(RequestKind::Feedback), 0u);
}

TEST(SimulatedModuleThread, SeveralModulesOnOneLoop) {
  SimulatedModules modules;
  std::vector<SimulatedModule*> all;
  // The pointers are kept while more modules are added, so the references from add must stay valid
  // as the set grows. The modules get ids 101 to 103 and module addresses 11 to 13.
  for (int k = 1; k <= 3; ++k) all.push_back(&modules.add(config(k, 100 + k, 10 + k, "m" + std::to_string(k))));
  for (SimulatedModule* module : all) {
    Host host(*module);
    // The request names the broadcast module address but travels to one IP address, so just the
    // module behind it answers. The checks below would catch the shared loop replying with another
    // module's identity or from its socket.
    ASSERT_TRUE(host.channel.send(discoveryRequest(), 0, kemo::transport::kBroadcastAddress));
    RootMessage reply;
    uint32_t source = 0, sender = 0;
    ASSERT_TRUE(host.next(&reply, &source, nullptr, &sender));
    EXPECT_EQ(reply.sender_id(), module->id());
    EXPECT_EQ(source, module->moduleAddress());
    EXPECT_EQ(sender, module->addressValue());
  }
}

// One module serves all the blocks, so a knob left on would change the blocks after it. Its
// request counts carry over in the same way unless they are cleared.
TEST(SimulatedModuleThread, FaultKnobs) {
  SimulatedModules modules;
  SimulatedModule& module = modules.add(config(1, 7, 5, "Wrist"));
  RootMessage reply;

  {  // silence: recorded, never answered
    module.setSilent(true);
    Host host(module);
    ASSERT_TRUE(host.channel.send(feedbackRequest(1, 1), 0, 5));
    EXPECT_TRUE(module.waitForRequests(RequestKind::Feedback, 1, 2000ms));
    EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 100));
    module.setSilent(false);
  }
  {  // duplicates: the same reply three times
    // The number counts the extra copies: 2 makes 1 + 2 = 3 replies, and the wait after the loop
    // checks that no fourth one comes.
    module.setDuplicateReplies(2);
    Host host(module);
    ASSERT_TRUE(host.channel.send(feedbackRequest(1, 42), 0, 5));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(host.next(&reply)) << i;
      EXPECT_EQ(reply.echo().request_counter(), 42u);
    }
    EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 100));
    module.setDuplicateReplies(0);
  }
  {  // delay: nothing early, the reply later
    // The delay has to stay well above the 100 ms of the first wait, or the reply could arrive
    // during it, and well below the 2000 ms that the second wait allows by default.
    module.setReplyDelay(300ms);
    Host host(module);
    ASSERT_TRUE(host.channel.send(feedbackRequest(1, 1), 0, 5));
    EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 100));
    EXPECT_TRUE(host.next(&reply));
    module.setReplyDelay(0ms);
  }
  {  // garbage ahead of the reply: the garbage is refused, the reply read
    module.setGarbageBeforeReplies(1);
    // The blocks before have already sent feedback requests. Without the reset, the wait for one
    // request below would be met at once by those.
    module.clearReceived();
    Host host(module);
    ASSERT_TRUE(host.channel.send(feedbackRequest(1, 1), 0, 5));
    ASSERT_TRUE(module.waitForRequests(RequestKind::Feedback, 1, 2000ms));
    // The wait above says that the request is in, not that the answers are out, hence the pause.
    std::this_thread::sleep_for(50ms);  // both datagrams queued
    // Read straight from the channel because host.next would pass over the garbage and return the
    // reply, hiding the refusal this line checks for.
    EXPECT_FALSE(host.channel.receiveWithin(&reply, nullptr, nullptr, nullptr, 100));
    EXPECT_TRUE(host.next(&reply));
    module.setGarbageBeforeReplies(0);
  }
  {  // oversize: cut by the 2048-byte receive buffer, so refused
    module.setOversizeReplies(true);
    Host host(module);
    ASSERT_TRUE(host.channel.send(feedbackRequest(1, 1), 0, 5));
    // Since next carries on after a refused datagram, false here means that nothing readable came
    // during the whole 300 ms.
    EXPECT_FALSE(host.next(&reply, nullptr, nullptr, nullptr, 300));
    module.setOversizeReplies(false);
  }
  {  // another source address
    // The 9 takes the place of the module's own address 5 in the reply, while the echoed payload
    // stays as it was. Requests still have to be sent to 5.
    module.setReplySourceAddress(9);
    Host host(module);
    ASSERT_TRUE(host.channel.send(acknowledgedCommand(0x04030201), 0, 5));
    uint32_t source = 0;
    ASSERT_TRUE(host.next(&reply, &source));
    EXPECT_EQ(source, 9u);
    EXPECT_EQ(reply.echo().payload(), std::string("\x01\x02\x03\x04", 4));
  }
  {  // raw bytes to the last host
    Host host(module);
    // The raw bytes go to the host heard from last, so this one has to make itself known first. An
    // empty message does that without drawing a reply that would arrive ahead of the raw bytes.
    ASSERT_TRUE(host.channel.send(RootMessage(), 0, 5));  // asks nothing
    // The module must have taken in the message before sendRaw runs, or the bytes would go to the
    // host of an earlier block.
    ASSERT_TRUE(module.waitForRequests(RequestKind::Other, 1, 2000ms));
    ASSERT_TRUE(module.sendRaw({0x00, 0x03, 0x10, 0xc8, 0x01}));
    uint32_t source = 0;
    ASSERT_TRUE(host.next(&reply, &source));
    // The source address 9 is still set from the block before, yet 200 arrives: raw bytes go out
    // as given, untouched by that knob.
    EXPECT_EQ(source, 200u);
  }
}

TEST(SimulatedModuleThread, ReplyEditorEditsEachReplyLast) {
  // Has to come before the editor is set, since setReplyEditor throws std::logic_error for a
  // module that lives in a simulator process.
  KEMO_SKIP_WHEN_MODULES_RUN_ELSEWHERE("a reply editor is a C++ callable that stays in this process");
  SimulatedModules modules;
  SimulatedModule& module = modules.add(config(1, 7, 5, "Wrist"));
  module.setReplySourceAddress(9);
  // The echo is already in the reply when the editor runs, so its four-byte payload is replaced by
  // the five characters here. The editor gets the message alone, and the source address 9 set
  // above still holds.
  module.setReplyEditor([](RootMessage& r, const RootMessage&) { r.mutable_echo()->set_payload("12345"); });
  Host host(module);
  ASSERT_TRUE(host.channel.send(acknowledgedCommand(1), 0, 5));
  RootMessage reply;
  uint32_t source = 0;
  ASSERT_TRUE(host.next(&reply, &source));
  EXPECT_EQ(source, 9u);
  EXPECT_EQ(reply.echo().payload(), "12345");
}

TEST(SimulatedModuleThreadInNamespace, AnswersBroadcastDiscovery) {
  KEMO_RUN_IN_NETWORK_NAMESPACE(
      "ip link add kemo0 type veth peer name kemo1\n"
      "ip addr add 10.77.0.1/24 brd + dev kemo0\n"
      "ip addr add 10.77.0.2/24 dev kemo1\n"
      "ip addr add 10.77.0.3/24 dev kemo1\n"
      "ip link set kemo0 up\n"
      "ip link set kemo1 up\n");
  SimulatedModules modules;
  std::vector<SimulatedModule*> all;
  for (int k = 2; k <= 3; ++k) {
    SimulatedModuleConfig c = config(k, 100 + k, 10 + k, "m");
    c.bindAddress = "10.77.0." + std::to_string(k);
    c.broadcastAddress = "10.77.0.255";
    all.push_back(&modules.add(c));
  }
  DatagramChannel channel(kemo::platform::createUdpConnection("10.77.0.255", kemo::transport::kModulePort, true));
  ASSERT_TRUE(channel.send(discoveryRequest(), 0, kemo::transport::kBroadcastAddress));
  std::vector<uint64_t> ids;
  std::vector<uint32_t> senders;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  // One request should bring two replies, each from a different module. The loop ends as soon as
  // both are in, and the deadline keeps a missing one from hanging the test.
  while (ids.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    RootMessage reply;
    uint32_t sender = 0;
    if (channel.receiveWithin(&reply, &sender, nullptr, nullptr, 50)) {
      ids.push_back(reply.sender_id());
      senders.push_back(sender);
    }
  }
  // The replies may come in either order, so both lists are sorted before they are compared. This
  // checks which ids and which senders answered, not which id came from which sender.
  std::sort(ids.begin(), ids.end());
  std::sort(senders.begin(), senders.end());
  EXPECT_EQ(ids, (std::vector<uint64_t>{102, 103}));
  std::vector<uint32_t> expected{all[0]->addressValue(), all[1]->addressValue()};
  // Sorted as well, so the check does not rely on address values rising in the order the modules
  // were added.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(senders, expected);
}

}  // namespace
