// A simulator process's control server, run inside the test program: the
// requests it refuses (and keeps serving after), the loopback-only rule, and
// modules and peers made through it behaving as the ones of this process.
// (The test suites run against a real simulator process too: the
// SimulatorProcess.* tests of the Linux build and the Windows tests under
// Wine.)
#include "sim/control_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "sim/control_protocol.h"
#include "sim/simulated_modules.h"
#include "sim/simulator_process.h"
#include "sim/udp_peer.h"
#include "support/wire_requests.h"
#include "transport/datagram_channel.h"
#include "transport/module_address.h"

namespace {

using namespace std::chrono_literals;
using kemo::sim::Bytes;
using kemo::sim::ControlOp;
using kemo::sim::ControlReader;
using kemo::sim::ControlServer;
using kemo::sim::ControlWriter;
using kemo::sim::RequestKind;
using kemo::sim::SimulatedModule;
using kemo::sim::SimulatedModuleConfig;
using kemo::sim::SimulatedModules;
using kemo::sim::SocketHandle;

// Far ends go to `server` while this lives.
class UseServer {
 public:
  explicit UseServer(const ControlServer& server) { kemo::sim::useSimulatorProcess(server.endpoint()); }
  ~UseServer() { kemo::sim::useSimulatorProcess(""); }
  // The endpoint is one setting for the whole process, so a copy's destructor would end the
  // redirection while the first object still counted on it.
  UseServer(const UseServer&) = delete;
  UseServer& operator=(const UseServer&) = delete;
};

// A bare control connection.
class RawClient {
 public:
  explicit RawClient(const ControlServer& server) {
    const std::string endpoint = server.endpoint();
    const size_t colon = endpoint.rfind(':');
    socket_ = kemo::sim::connectTcp(endpoint.substr(0, colon),
                                    static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
  }
  ~RawClient() { kemo::sim::closeSocket(socket_); }
  // The object owns its socket, and a copy would close the same handle a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return socket_ != kemo::sim::kNoSocket; }
  bool send(const Bytes& frame) const { return kemo::sim::writeFrame(socket_, frame); }
  // Sends a frame's length, low byte first, with no body after it, so a test can announce a size
  // it never delivers. 0x01020304 goes out as 04 03 02 01.
  bool sendLength(uint32_t length) const {
    const uint8_t bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    return kemo::sim::sendAll(socket_, bytes, sizeof(bytes));
  }
  // The status byte of the next reply and the reason of a refusal; -1 when
  // the connection closed.
  int status(std::string* reason = nullptr) const {
    Bytes reply;
    if (!kemo::sim::readFrame(socket_, &reply)) return -1;
    ControlReader in(reply);
    const int status = in.u8();
    // A reason follows the status in a refusal only. Reading text from a done reply would misread
    // whatever follows, or throw when nothing does.
    if (status != kemo::sim::kControlDone && reason != nullptr) *reason = in.text();
    return status;
  }

 private:
  SocketHandle socket_ = kemo::sim::kNoSocket;
};

// The id follows the host byte, so host byte 1 gives 0x701, the sender id expected in a reply
// below. The module address is 5 for every host byte, and requests have to name it to be answered.
SimulatedModuleConfig moduleConfig(int hostByte) {
  SimulatedModuleConfig config;
  config.hostByte = hostByte;
  config.id = 0x700 + static_cast<uint64_t>(hostByte);
  config.moduleAddress = 5;
  config.name = "Remote";
  return config;
}

TEST(ControlServerThread, RefusesBadRequestsAndKeepsServing) {
  ControlServer server;
  RawClient client(server);
  ASSERT_TRUE(client.connected());

  ControlWriter withConfig(ControlOp::CreateModule);
  SimulatedModuleConfig outside = moduleConfig(1);
  outside.bindAddress = "10.77.0.2";
  kemo::sim::writeConfig(withConfig, outside);
  struct Case {
    const char* what;
    Bytes request;
    const char* reason;
  };
  // SetSilent with a lone byte ends inside the module's four-byte number, while the next case
  // sends that number whole but unknown. The 99 can match nothing, as no set, module or peer has
  // been opened when the loop runs.
  const Case cases[] = {
      {"empty request", {}, "cut short"},
      {"no such operation", {static_cast<uint8_t>(ControlOp::Count)}, "no such operation"},
      {"fields cut short", ControlWriter(ControlOp::SetSilent).u8(1).data(), "cut short"},
      {"no such module", ControlWriter(ControlOp::SetSilent).u32(99).u8(1).data(), "no such module"},
      {"no such set", ControlWriter(ControlOp::CloseSet).u32(99).data(), "no such set"},
      {"no such peer", ControlWriter(ControlOp::PeerReceive).u32(99).data(), "no such peer"},
      {"module outside loopback", withConfig.data(), "loopback addresses only"},
      {"peer outside loopback",
       ControlWriter(ControlOp::OpenPeer).u8(0).i32(0).text("192.168.1.10").u16(0).u8(0).data(),
       "loopback addresses only"},
  };
  // The cases share one connection on purpose: if a refusal closed it, status would return -1 and
  // the case would fail.
  for (const Case& c : cases) {
    ASSERT_TRUE(client.send(c.request)) << c.what;
    std::string reason;
    EXPECT_EQ(client.status(&reason), kemo::sim::kControlRefused) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
  ASSERT_TRUE(client.send(ControlWriter(ControlOp::OpenSet).data()));
  EXPECT_EQ(client.status(), kemo::sim::kControlDone) << "the connection still serves";

  // A frame longer than any request ends that connection alone.
  ASSERT_TRUE(client.sendLength(kemo::sim::kMaxControlFrame + 1));
  // No body was sent, so the server has to act on the length alone. One that waited for the
  // announced bytes would leave this read waiting too.
  EXPECT_EQ(client.status(), -1);
  RawClient next(server);
  ASSERT_TRUE(next.send(ControlWriter(ControlOp::OpenSet).data()));
  EXPECT_EQ(next.status(), kemo::sim::kControlDone);
}

TEST(ControlServerThread, ModulesAndPeersThroughTheServer) {
  ControlServer server;
  // Locals are destroyed in reverse order, so this place, after the server and before the modules,
  // makes the modules and the peer go first, then the redirection, and the server last.
  UseServer use(server);
  ASSERT_TRUE(kemo::sim::usesSimulatorProcess());
  // Declared outside the block so that it outlives the modules and can be compared once their set
  // is gone.
  std::string address;
  {
    SimulatedModules modules;
    SimulatedModule& module = modules.add(moduleConfig(1));
    address = module.address();
    EXPECT_EQ(address, kemo::sim::loopbackAddress(1));
    // An editor is a callable of this process and cannot cross to the server, so the call throws
    // even for nullptr.
    EXPECT_THROW(module.setReplyEditor(nullptr), std::logic_error);
    SimulatedModuleConfig same = moduleConfig(2);
    // The explicit bind address wins over host byte 2 and makes the second module clash with the
    // first.
    same.bindAddress = address;
    EXPECT_THROW(modules.add(same), std::runtime_error) << "the address is taken";

    module.setActuatorFeedback(2.0f, 3.0f, 4.0f);
    kemo::transport::DatagramChannel channel(
        kemo::platform::createUdpConnection(module.address(), kemo::transport::kModulePort, true));
    // The last 5 is the module address from moduleConfig, without which no reply would come. The 6
    // is the counter looked for in the record below.
    ASSERT_TRUE(channel.send(kemo_test::feedbackRequest(5, 6), 0, 5));
    kemo::sim::RootMessage reply;
    uint32_t sender = 0;
    ASSERT_TRUE(channel.receiveWithin(&reply, &sender, nullptr, nullptr, 2000));
    EXPECT_EQ(reply.sender_id(), 0x701u);
    EXPECT_EQ(reply.feedback().actuator().effort(), 4.0f);
    EXPECT_EQ(sender, module.addressValue());
    ASSERT_TRUE(module.waitForRequests(RequestKind::Feedback, 1, 2s));
    EXPECT_EQ(module.received().at(0).message.echo().request_counter(), 6u);
    // One feedback request went out, so waiting for two must run into the time-out.
    EXPECT_FALSE(module.waitForRequests(RequestKind::Feedback, 2, 20ms));

    // A peer of the simulator at another address sends from that address.
    kemo::sim::UdpPeer peer(2, 0);
    ASSERT_TRUE(peer.sendTo(module.address(), kemo::transport::kModulePort, Bytes{0x00, 0x09, 0x01}));
    ASSERT_TRUE(module.waitForRequests(RequestKind::Undecodable, 1, 2s));
    EXPECT_EQ(module.received().back().fromAddress, peer.address());
    // The peer was opened with port 0, which lets the system pick a free one, so the real number
    // is known only through peer.port().
    EXPECT_EQ(module.received().back().fromPort, peer.port());
    EXPECT_FALSE(peer.receive(0).has_value());
  }
  // The set went with its object: the address is free again.
  SimulatedModules again;
  // The same configuration binds the same address. Had the server kept the first module, this add
  // would throw as the clash above did.
  EXPECT_EQ(again.add(moduleConfig(1)).address(), address);
}

}  // namespace
