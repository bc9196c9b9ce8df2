#pragma once
// How a list of per-module values read from a file (or collected from a
// source container) is spread over a group of modules.

#include <cstddef>
#include <vector>

namespace kemo::gains {

// n values for a group of `groupSize` modules: n == groupSize gives module i
// value i; n == 1 gives every module value 0; n == 0 changes nothing. Any
// other n fits no group: false, and `apply` is never called.
template <class Value, class Apply>
bool applyByCountRule(const std::vector<Value>& values, std::size_t groupSize, Apply&& apply) {
  if (values.size() == groupSize) {
    for (std::size_t i = 0; i < groupSize; ++i) {
      apply(i, values[i]);
    }
    return true;
  }
  if (values.size() == 1) {
    for (std::size_t i = 0; i < groupSize; ++i) {
      apply(i, values[0]);
    }
    return true;
  }
  return values.empty();
}

}  // namespace kemo::gains
