// Entry point of every test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/simulator_process.h"
#include "sim/udp_socket.h"
#include "support/network_namespace.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Simulated modules and test peers may send outside the loopback network
  // only inside a network namespace the test made for itself.
  kemo::sim::setOutsideLoopbackCheck(&kemo_test::insideTestNetworkNamespace);
  // Where the test command runs a simulator process for this program (the
  // Windows build under Wine), the simulated modules and peers run there. A
  // body re-run inside a network namespace keeps its own: the simulator is
  // not on that namespace's loopback.
  const char* simulator = std::getenv("KEMO_SIM_CONTROL");
  if (simulator != nullptr && *simulator != '\0' && !kemo_test::insideTestNetworkNamespace()) {
    kemo::sim::useSimulatorProcess(simulator);
  }
  return RUN_ALL_TESTS();
}
