#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/lookup.h"
#include "groups/group.h"
#include "kemo.h"

namespace kemo::discovery {

// Group creation from discovered modules: each call selects its members
// (group_selection.h), retrying under the lookup's entry lock until the
// time-out (0: once; negative: without limit), and makes a physical group
// of them, listed in the lookup's registry. Null when no group could be made
// in time, and at once for (family, name) pairs that no modules could ever
// meet (name_pairs.h).

std::unique_ptr<groups::Group> createGroupFromFamily(Lookup& lookup, const std::string& family, int32_t timeoutMs);
std::unique_ptr<groups::Group> createGroupFromNames(Lookup& lookup, const std::vector<std::string>& families,
                                                    const std::vector<std::string>& names, int32_t timeoutMs);
std::unique_ptr<groups::Group> createGroupFromMacs(Lookup& lookup, const std::vector<KemoMacAddress>& macs,
                                                   int32_t timeoutMs);
std::unique_ptr<groups::Group> createConnectedGroup(Lookup& lookup, const std::string& family,
                                                    const std::string& name, int32_t timeoutMs);
std::unique_ptr<groups::Group> createConnectedGroup(Lookup& lookup, const KemoMacAddress& mac, int32_t timeoutMs);

}  // namespace kemo::discovery
