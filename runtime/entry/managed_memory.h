#pragma once
// The runtime's managed memory: arrays the runtime allocates on its own
// account count against one process-wide budget. Exhausting the budget raises
// OutOfMemoryError, a condition the runtime reports, instead of driving the
// machine into swap or the kernel's out-of-memory killer.

#include <cstddef>

namespace kemo::runtime::entry {

// The budget a process starts with. Below one of the largest arrays the
// runtime is ever asked for (about 4 GiB), so even a request meant to
// exhaust memory ends at the budget.
constexpr size_t kDefaultManagedMemoryLimit = size_t{2} << 30;

// Sets the budget in bytes (tests run with a small one). Memory already in
// use stays in use; only later allocations see the new budget. Thread-safe.
void setManagedMemoryLimit(size_t bytes) noexcept;
size_t managedMemoryLimit() noexcept;
// Bytes held by live managed arrays right now.
size_t managedMemoryInUse() noexcept;

// A zero-filled array of doubles in managed memory. Move-only.
class ManagedDoubleArray {
 public:
  // Raises OutOfMemoryError when the budget cannot take length doubles or
  // the system cannot provide them.
  explicit ManagedDoubleArray(size_t length);
  ~ManagedDoubleArray();
  ManagedDoubleArray(ManagedDoubleArray&& other) noexcept;
  ManagedDoubleArray& operator=(ManagedDoubleArray&& other) noexcept;
  ManagedDoubleArray(const ManagedDoubleArray&) = delete;
  ManagedDoubleArray& operator=(const ManagedDoubleArray&) = delete;

  double* data() noexcept { return data_; }
  size_t size() const noexcept { return length_; }

 private:
  void reset() noexcept;

  double* data_ = nullptr;
  size_t length_ = 0;
};

}  // namespace kemo::runtime::entry
