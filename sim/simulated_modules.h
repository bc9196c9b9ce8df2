#pragma once

// Runs any number of simulated modules (simulated_module.h). In this
// process they share one poll thread (module_loop.h), which starts with the
// object and is stopped and joined by its destructor; in a simulator
// process (simulator_process.h) they run on one poll thread there, made and
// stopped the same way over the control connection. Modules can be added at
// any time and live as long as the object. Tests that use it start a
// thread: they carry the ctest label `threads`, and `port-sharing` when they
// run more than one module (tests/labels.cmake).
//
//   kemo::sim::SimulatedModules modules;
//   auto& first = modules.add({.hostByte = 1, .id = 11, .moduleAddress = 5});
//   auto& second = modules.add(config);
//   ... aim the code under test at first.address():16665 ...
//   EXPECT_TRUE(first.waitForRequests(RequestKind::Feedback, 3, 1s));

#include <memory>

#include "sim/simulated_module.h"
#include "sim/udp_peer.h"

namespace kemo::sim {

// What runs a set of modules: a poll loop here or a set in the simulator
// process.
class ModuleHost {
 public:
  virtual ~ModuleHost() = default;
  // Binds and starts serving a new module. Throws when its address cannot
  // be bound.
  virtual SimulatedModule& add(SimulatedModuleConfig config) = 0;
};

class SimulatedModules {
 public:
  // In this process, or in the simulator process when this process uses
  // one.
  SimulatedModules();
  ~SimulatedModules();
  SimulatedModules(const SimulatedModules&) = delete;
  SimulatedModules& operator=(const SimulatedModules&) = delete;

  // Binds and starts serving a new module. Throws when its address cannot
  // be bound.
  SimulatedModule& add(SimulatedModuleConfig config) { return host_->add(std::move(config)); }

 private:
  std::unique_ptr<ModuleHost> host_;
};

}  // namespace kemo::sim
