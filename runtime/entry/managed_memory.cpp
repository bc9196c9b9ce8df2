/*
 * Counts the bytes of live arrays in one process-wide total and tests it against the limit before
 * each allocation. The constructor reserves first and allocates second; reset() frees the block
 * and returns the same number of bytes. Relaxed ordering is enough, since the counters publish no
 * other data.
 */
#include "runtime/entry/managed_memory.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>

#include "runtime/entry/reported_errors.h"

namespace kemo::runtime::entry {
namespace {

std::atomic<size_t> gLimit{kDefaultManagedMemoryLimit};
std::atomic<size_t> gInUse{0};

[[noreturn]] void exhausted(size_t bytes) {
  throw OutOfMemoryError("Managed memory exhausted: " + std::to_string(bytes) + " more bytes exceed the limit of " +
                         std::to_string(gLimit.load(std::memory_order_relaxed)) + " bytes");
}

// Takes `bytes` from the budget, or raises when they do not fit.
void reserve(size_t bytes) {
  size_t used = gInUse.load(std::memory_order_relaxed);
  do {
    const size_t limit = gLimit.load(std::memory_order_relaxed);
    // The first test keeps limit - used from wrapping when the limit was lowered below what is in
    // use. With limit 100 and used 90, 10 bytes fit and 11 raise. A failed exchange reloads
    // `used`, so the test runs again on the new total.
    if (used > limit || bytes > limit - used) {
      exhausted(bytes);
    }
  } while (!gInUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
}

void giveBack(size_t bytes) noexcept {
  gInUse.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace

void setManagedMemoryLimit(size_t bytes) noexcept {
  gLimit.store(bytes, std::memory_order_relaxed);
}

size_t managedMemoryLimit() noexcept {
  return gLimit.load(std::memory_order_relaxed);
}

size_t managedMemoryInUse() noexcept {
  return gInUse.load(std::memory_order_relaxed);
}

ManagedDoubleArray::ManagedDoubleArray(size_t length) {
  // Beyond this length the byte count would wrap and reserve too little.
  if (length > std::numeric_limits<size_t>::max() / sizeof(double)) {
    exhausted(std::numeric_limits<size_t>::max());
  }
  const size_t bytes = length * sizeof(double);
  reserve(bytes);
  // calloc hands out large blocks as fresh zero pages: nothing is touched
  // until the array is written.
  data_ = static_cast<double*>(std::calloc(length == 0 ? 1 : length, sizeof(double)));
  if (data_ == nullptr) {
    // The destructor does not run for a constructor that throws, so the reservation is undone
    // here.
    giveBack(bytes);
    throw OutOfMemoryError("Managed memory exhausted: the system refused " + std::to_string(bytes) + " bytes");
  }
  length_ = length;
}

ManagedDoubleArray::~ManagedDoubleArray() {
  reset();
}

ManagedDoubleArray::ManagedDoubleArray(ManagedDoubleArray&& other) noexcept
    : data_(other.data_), length_(other.length_) {
  // The bytes stay counted in gInUse; only their owner changes.
  other.data_ = nullptr;
  other.length_ = 0;
}

ManagedDoubleArray& ManagedDoubleArray::operator=(ManagedDoubleArray&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = other.data_;
    length_ = other.length_;
    other.data_ = nullptr;
    other.length_ = 0;
  }
  return *this;
}

void ManagedDoubleArray::reset() noexcept {
  if (data_ != nullptr) {
    std::free(data_);
    // Needs length_ before it is cleared; an empty array returns 0 bytes, as it reserved.
    giveBack(length_ * sizeof(double));
    data_ = nullptr;
    length_ = 0;
  }
}

}  // namespace kemo::runtime::entry
