/*
 * Sorts requests into kinds for the records and chooses where a stand-alone module runs. create()
 * returns a remote module when simulatorLink() yields a link and a LocalModule otherwise.
 */
#include "sim/simulated_module.h"

#include <utility>

#include "sim/local_module.h"
#include "sim/remote_module.h"
#include "sim/simulator_process.h"

namespace kemo::sim {

// The first match wins, so the order of the tests matters. A layout inside settings counts as
// Layout even if feedback is asked for too, and a command that also sets field 22 counts as
// Feedback, not Command.
RequestKind classifyRequest(const RootMessage& request) {
  if (request.has_settings() && request.settings().has_mobile() && request.settings().mobile().has_layout()) {
    return RequestKind::Layout;
  }
  const bool settings = request.request_settings();
  const bool feedback = request.field_22();
  if (settings && feedback) return RequestKind::Info;
  if (feedback) return RequestKind::Feedback;
  if (settings) return RequestKind::Discovery;
  if (request.has_command() || request.has_settings() || request.has_bootloader() || request.has_field_80()) {
    return RequestKind::Command;
  }
  return RequestKind::Other;
}

SimulatedModule::SimulatedModule(SimulatedModuleConfig config, std::string address, uint16_t port)
    : config_(std::move(config)), address_(std::move(address)), port_(port) {}

SimulatedModule::~SimulatedModule() = default;

uint32_t SimulatedModule::addressValue() const { return ipv4Value(address_); }

std::unique_ptr<SimulatedModule> SimulatedModule::create(SimulatedModuleConfig config) {
  if (const std::shared_ptr<SimulatorLink> link = simulatorLink()) return createRemoteModule(link, std::move(config));
  return std::make_unique<LocalModule>(std::move(config));
}

}  // namespace kemo::sim
