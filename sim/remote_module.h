#pragma once

// Simulated modules that run in the simulator process (simulator_process.h),
// used from this process over the control connection: every member of
// SimulatedModule is one request (waits ask again every millisecond until
// they are met or time out), but setReplyEditor, which throws
// std::logic_error.

#include <memory>

#include "sim/simulated_module.h"
#include "sim/simulated_modules.h"
#include "sim/simulator_process.h"

namespace kemo::sim {

// A module outside any set (SimulatedModule::create); it goes when the
// returned object goes.
std::unique_ptr<SimulatedModule> createRemoteModule(std::shared_ptr<SimulatorLink> link, SimulatedModuleConfig config);

// A set of modules on one poll thread there; they stop and go with it.
std::unique_ptr<ModuleHost> createRemoteModuleSet(std::shared_ptr<SimulatorLink> link);

}  // namespace kemo::sim
