/*
 * Keeps a mutex-guarded list of raw group pointers; groups() returns a copy, so a caller walks it
 * without the lock while the list may change.
 */
#include "groups/group_registry.h"

#include <algorithm>

namespace kemo::groups {

void Register::add(Group* group) {
  const std::lock_guard<std::mutex> lock(mutex_);
  groups_.push_back(group);
}

void Register::remove(Group* group) {
  const std::lock_guard<std::mutex> lock(mutex_);
  groups_.erase(std::remove(groups_.begin(), groups_.end(), group), groups_.end());
}

std::vector<Group*> Register::groups() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return groups_;
}

}  // namespace kemo::groups
