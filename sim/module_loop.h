#pragma once

// Simulated modules of this process on one poll thread: the thread starts
// with the object and is stopped and joined by its destructor; modules can
// be added at any time and live as long as the object. SimulatedModules
// (simulated_modules.h) runs one when the modules stay in this process, and
// the simulator process runs one per set a control connection opens.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/local_module.h"
#include "sim/simulated_modules.h"
#include "sim/udp_socket.h"

namespace kemo::sim {

class ModuleLoop final : public ModuleHost {
 public:
  ModuleLoop();
  ~ModuleLoop() override;
  ModuleLoop(const ModuleLoop&) = delete;
  ModuleLoop& operator=(const ModuleLoop&) = delete;

  LocalModule& add(SimulatedModuleConfig config) override;

 private:
  struct Scheduled {
    LocalModule* module;
    OutgoingDatagram datagram;
  };

  void run();
  void wake() const;

  std::mutex mutex_;
  std::vector<std::unique_ptr<LocalModule>> modules_;
  std::multimap<std::chrono::steady_clock::time_point, Scheduled> scheduled_;
  // The loop's wake-up: a datagram to this socket ends its wait.
  UdpSocket wakeSocket_{"127.0.0.1", 0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kemo::sim
