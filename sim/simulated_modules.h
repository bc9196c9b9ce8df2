#pragma once

// Runs any number of simulated modules (simulated_module.h) on one poll
// thread. The thread starts with the object and is stopped and joined by
// its destructor; modules can be added at any time and live as long as the
// object. Tests that use it start a thread: they carry the ctest label
// `threads`, and `port-sharing` when they run more than one module
// (tests/labels.cmake).
//
//   kemo::sim::SimulatedModules modules;
//   auto& first = modules.add({.hostByte = 1, .id = 11, .moduleAddress = 5});
//   auto& second = modules.add(config);
//   ... aim the code under test at first.address():16665 ...
//   EXPECT_TRUE(first.waitForRequests(RequestKind::Feedback, 3, 1s));

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/simulated_module.h"
#include "sim/udp_peer.h"

namespace kemo::sim {

class SimulatedModules {
 public:
  SimulatedModules();
  ~SimulatedModules();
  SimulatedModules(const SimulatedModules&) = delete;
  SimulatedModules& operator=(const SimulatedModules&) = delete;

  // Binds and starts serving a new module. Throws when its address cannot
  // be bound.
  SimulatedModule& add(SimulatedModuleConfig config);

 private:
  struct Scheduled {
    SimulatedModule* module;
    OutgoingDatagram datagram;
  };

  void run();
  void wake() const;

  std::mutex mutex_;
  std::vector<std::unique_ptr<SimulatedModule>> modules_;
  std::multimap<std::chrono::steady_clock::time_point, Scheduled> scheduled_;
  // The loop's wake-up: a datagram to this socket ends its wait.
  UdpPeer wakeSocket_{"127.0.0.1", 0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kemo::sim
