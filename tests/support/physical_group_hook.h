#pragma once
// The physical group's test hook (PhysicalGroup::TestHook): what the group
// resolved and opened, which no operation of it shows.

#include <vector>

#include "groups/physical_group.h"

struct kemo::groups::PhysicalGroup::TestHook {
  static const std::vector<ModuleEndpoint>& modules(const PhysicalGroup& group) { return group.modules_; }
  static const std::vector<KemoMacAddress>& macs(const PhysicalGroup& group) { return group.macs_; }
  // Whether the request/reply connections have been opened.
  static bool connectionsOpen(const PhysicalGroup& group) { return group.connectionsOpen_.load(); }
};
