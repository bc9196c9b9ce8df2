/*
 * Decides once per object whether its modules run in a poll loop here or over the shared link to a
 * simulator process.
 */
#include "sim/simulated_modules.h"

#include "sim/module_loop.h"
#include "sim/remote_module.h"
#include "sim/simulator_process.h"

namespace kemo::sim {

SimulatedModules::SimulatedModules() {
  if (const std::shared_ptr<SimulatorLink> link = simulatorLink()) {
    host_ = createRemoteModuleSet(link);
  } else {
    host_ = std::make_unique<ModuleLoop>();
  }
}

SimulatedModules::~SimulatedModules() = default;

}  // namespace kemo::sim
