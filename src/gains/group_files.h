#pragma once
// The group-level operations behind the gains and safety exports: collect
// one record per module, read or write the file, spread what was read over
// the group by the count rule.

#include "gains/records.h"
#include "kemo.h"

namespace kemo::gains {

// Gains of every source module onto the destination by the count rule:
// 1 (nothing changed) when the sizes fit no rule, else 0.
KemoStatusCode copyGroupGains(GroupMessage<Command>& destination, const GroupMessage<Command>& source);
KemoStatusCode copyGroupGains(GroupMessage<Command>& destination, const GroupMessage<Info>& source);

// 4 when the file cannot be read or is not a valid gains file, 1 when its
// lists fit the group by no count rule (nothing changed either way), else 0.
KemoStatusCode readGroupGains(GroupMessage<Command>& group, const char* path);

// 4 when the file cannot be created or written completely; a group without
// modules writes nothing and gives 0.
KemoStatusCode writeGroupGains(const GroupMessage<Command>& group, const char* path);
KemoStatusCode writeGroupGains(const GroupMessage<Info>& group, const char* path);

// As readGroupGains, for safety parameters; a failed read leaves its reason
// in the calling thread's safetyLastError().
KemoStatusCode readGroupSafety(GroupMessage<Command>& group, const char* path);

KemoStatusCode writeGroupSafety(const GroupMessage<Command>& group, const char* path);
KemoStatusCode writeGroupSafety(const GroupMessage<Info>& group, const char* path);

}  // namespace kemo::gains
