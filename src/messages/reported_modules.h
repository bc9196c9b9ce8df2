#pragma once
// Which modules of a group have reported since the last complete set: the
// rule that turns a stream of single-module records into group-wide ones
// (a set is complete at the report that leaves no module unreported), shared
// by the group feedback synchroniser and the log reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kemo::messages {

class ReportedModules {
 public:
  explicit ReportedModules(std::size_t modules) : reported_(modules, 0) {}

  std::size_t size() const { return reported_.size(); }

  // Marks `module` (below size()) as reported; a module reporting again in
  // the same set counts once. True when this report completes the set, and
  // then every mark is already cleared for the next one.
  bool markReported(std::size_t module) {
    if (reported_[module] == 0) {
      reported_[module] = 1;
      ++count_;
    }
    if (count_ < reported_.size()) {
      return false;
    }
    std::fill(reported_.begin(), reported_.end(), 0);
    count_ = 0;
    return true;
  }

  // Becomes a copy of `other`, which has the same size (nothing is
  // allocated).
  void assign(const ReportedModules& other) {
    std::copy(other.reported_.begin(), other.reported_.end(), reported_.begin());
    count_ = other.count_;
  }

 private:
  std::vector<uint8_t> reported_;
  std::size_t count_ = 0;
};

}  // namespace kemo::messages
