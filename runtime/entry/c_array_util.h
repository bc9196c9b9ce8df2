#pragma once
// Copies between C double arrays and the runtime's arrays.

#include <Eigen/Core>
#include <vector>

namespace kemo::runtime::entry {

struct CArrayUtil {
  // Makes `array` hold source[0..n-1]: reused when its length is exactly n,
  // otherwise replaced by a new array of n values. Raises for a negative n
  // and, when n > 0, for a null source.
  static void copyFromCArray(int n, const double* source, Eigen::VectorXd& array);
  static void copyFromCArray(int n, const double* source, std::vector<double>& array);

  // Copies array[0..n-1] to target. Raises an index error when the array is
  // shorter than n, and an error without message for a null target when
  // n > 0. Nothing is copied for n <= 0.
  static void copyToCArray(const Eigen::VectorXd& array, int n, double* target);
  static void copyToCArray(const std::vector<double>& array, int n, double* target);
};

// Raises "Negative array size: <n>" when n < 0.
void requireNonNegativeLength(int n);

}  // namespace kemo::runtime::entry
