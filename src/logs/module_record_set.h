#pragma once
// The reader's per-module records of one kind (feedback or info) with the
// bits of the modules that have reported since the last complete set.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "messages/reported_modules.h"

namespace kemo::logs {

template <class Record>
class ModuleRecordSet {
 public:
  explicit ModuleRecordSet(std::size_t count)
      : pool_(count + 1), slot_(count), received_(count), spare_(static_cast<uint32_t>(count)) {
    std::iota(slot_.begin(), slot_.end(), 0u);
  }

  std::size_t size() const { return slot_.size(); }
  const Record& operator[](std::size_t module) const { return pool_[slot_[module]]; }

  // A record to decode into. It replaces module `module`'s record only on
  // `commit`, so a record that fails to decode never spoils the one that is
  // kept (whose module may already count as reported).
  Record& spare() { return pool_[spare_]; }

  // Makes the spare module `module`'s record and marks the module reported;
  // true when every module has now reported, in which case the marks are
  // cleared for the next set.
  bool commit(std::size_t module) {
    std::swap(slot_[module], spare_);
    return received_.markReported(module);
  }

 private:
  std::vector<Record> pool_;
  std::vector<uint32_t> slot_;
  messages::ReportedModules received_;
  uint32_t spare_;
};

}  // namespace kemo::logs
