#pragma once
// Work storage of the minimum-jerk solvers that only grows and is never
// cleared.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kemo::runtime::trajectories {

// Every entry is written before it is read, and a fresh solver's largest
// arrays would otherwise be zero-filled for nothing on every one-shot solve.
template <class T>
class ScratchArray {
 public:
  void growTo(int64_t length) {
    if (length > size_) {
      data_.reset(new T[static_cast<size_t>(length)]);
      size_ = length;
    }
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  int64_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  int64_t size_ = 0;
};

}  // namespace kemo::runtime::trajectories
