// Entry point of every test program.
#include <gtest/gtest.h>

#include "sim/udp_peer.h"
#include "support/network_namespace.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Simulated modules and test peers may send outside the loopback network
  // only inside a network namespace the test made for itself.
  kemo::sim::setOutsideLoopbackCheck(&kemo_test::insideTestNetworkNamespace);
  return RUN_ALL_TESTS();
}
