/*
 * Copies doubles between raw C arrays and the runtime's Eigen or standard vectors, checking
 * lengths and pointers before anything is written, so a failed check leaves the destination as it
 * was. A negative n raises when copying in, but copies nothing when copying out.
 */
#include "runtime/entry/c_array_util.h"

#include <algorithm>
#include <string>

#include "runtime/entry/runtime_error.h"

namespace kemo::runtime::entry {
namespace {

void checkSource(int n, const double* source) {
  requireNonNegativeLength(n);
  if (n > 0 && source == nullptr) {
    throw RuntimeError();
  }
}

void checkTarget(int64_t length, int n, const double* target) {
  if (n <= 0) {
    return;
  }
  // The index reported is the first one missing: 3 values with n = 5 give "Index 3 out of bounds
  // for length 3". This test comes before the null check, so a short array with a null target
  // raises the index error.
  if (length < n) {
    throw RuntimeError("Index " + std::to_string(length) + " out of bounds for length " + std::to_string(length));
  }
  if (target == nullptr) {
    throw RuntimeError();
  }
}

}  // namespace

void requireNonNegativeLength(int n) {
  if (n < 0) {
    throw RuntimeError("Negative array size: " + std::to_string(n));
  }
}

void CArrayUtil::copyFromCArray(int n, const double* source, Eigen::VectorXd& array) {
  checkSource(n, source);
  if (array.size() != n) {
    array = Eigen::VectorXd::Zero(n);
  }
  std::copy_n(source, n, array.data());
}

void CArrayUtil::copyFromCArray(int n, const double* source, std::vector<double>& array) {
  checkSource(n, source);
  if (array.size() != static_cast<size_t>(n)) {
    array.assign(static_cast<size_t>(n), 0.0);
  }
  std::copy_n(source, n, array.data());
}

void CArrayUtil::copyToCArray(const Eigen::VectorXd& array, int n, double* target) {
  checkTarget(array.size(), n, target);
  if (n > 0) {
    std::copy_n(array.data(), n, target);
  }
}

void CArrayUtil::copyToCArray(const std::vector<double>& array, int n, double* target) {
  checkTarget(static_cast<int64_t>(array.size()), n, target);
  if (n > 0) {
    std::copy_n(array.data(), n, target);
  }
}

}  // namespace kemo::runtime::entry
