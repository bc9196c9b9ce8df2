#pragma once
// The groups that one discovery object has handed out.

#include <memory>
#include <mutex>
#include <vector>

namespace kemo::groups {

class Group;

// Bookkeeping of the live physical groups made from one discovery object.
// It does not own them: group selection adds each group it creates, and a
// group removes itself when it is released. The discovery object and every
// group made from it share the registry, so a group that outlives its
// discovery object can still remove itself.
//
// Threading: any number of threads may add, remove and list at once. The
// registry's lock is taken alone; callers may hold their own locks around
// these calls (selection holds the discovery entry lock while it adds).
class Register {
 public:
  // Appends `group`, also when it is already listed.
  void add(Group* group);
  // Erases every occurrence of `group`, keeping the order of the rest;
  // nothing happens when it is not listed.
  void remove(Group* group);
  // A copy of the list, in the order of adding.
  std::vector<Group*> groups() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Group*> groups_;
};

}  // namespace kemo::groups
