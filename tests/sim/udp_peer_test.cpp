// Where simulated modules and test peers may send: loopback always, any
// other address only while the program's outside-loopback check says yes.
#include "sim/udp_peer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kemo::sim::isSafeDestination;
using kemo::sim::OutsideLoopbackCheck;
using kemo::sim::setOutsideLoopbackCheck;
using kemo::sim::UdpPeer;

bool allowEverything() { return true; }
bool allowNothing() { return false; }

// Puts the test program's own check back afterwards.
class CheckForThisTest {
 public:
  // The setter hands back the check it replaces, so installing and saving are one step and the
  // destructor can undo it. Guards nested in a scope unwind in reverse order.
  explicit CheckForThisTest(OutsideLoopbackCheck check) : previous_(setOutsideLoopbackCheck(check)) {}
  ~CheckForThisTest() { setOutsideLoopbackCheck(previous_); }
  // A copy would put the saved check back a second time, at the end of its own life.
  CheckForThisTest(const CheckForThisTest&) = delete;
  CheckForThisTest& operator=(const CheckForThisTest&) = delete;

 private:
  OutsideLoopbackCheck previous_;
};

TEST(SimulatedModuleSafety, OutsideLoopbackOnlyWhenTheCheckSaysYes) {
  struct Case {
    const char* name;
    OutsideLoopbackCheck check;
    std::string address;
    bool safe;
  };
  const Case cases[] = {
      {"loopback, no check (the simulator program)", nullptr, "127.0.0.1", true},
      {"far end of the loopback block", nullptr, "127.255.255.254", true},
      {"private address, no check", nullptr, "10.77.0.2", false},
      {"broadcast, no check", nullptr, "255.255.255.255", false},
      {"private address, check says no", &allowNothing, "192.168.1.10", false},
      {"private address, check says yes", &allowEverything, "10.77.0.2", true},
      {"not an address, check says yes", &allowEverything, "localhost", false},
      {"empty text", nullptr, "", false},
  };
  for (const Case& c : cases) {
    // The guard dies at the end of each pass, so no row runs under the check of the row before it.
    CheckForThisTest check(c.check);
    EXPECT_EQ(isSafeDestination(c.address), c.safe) << c.name;
  }
}

TEST(SimulatedModuleSafety, PeerRefusesToSendOutsideLoopbackWithoutACheck) {
  CheckForThisTest check(nullptr);
  UdpPeer peer(1, 0);
  const std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_FALSE(peer.sendTo("10.77.0.2", 16665, bytes));
  EXPECT_FALSE(peer.sendTo("255.255.255.255", 16665, bytes));
  // Sending to itself shows that the two refusals came from the destination, not from a peer that
  // cannot send at all.
  EXPECT_TRUE(peer.sendTo(peer.address(), peer.port(), bytes));
  const auto received = peer.receive(2000);
  // ASSERT leaves the test here on an empty result, before the next line dereferences it.
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->bytes, bytes);
}

}  // namespace
