// Banded Cholesky behind the SparseSolver interface.
//
// A band factor has no fill outside the band, so the factorisation needs no
// pattern analysis, no ordering and no index lookups: it runs in place in
// the one contiguous buffer the assembly wrote. The minimum-jerk band is at
// most five wide; those widths are compiled with fixed loop bounds (the short
// inner loops unroll), any other width runs the same code with a run-time
// bound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {
namespace {

// Widths up to this are compiled for; wider bands take the general loops.
constexpr int32_t kLargestFixedBandwidth = 5;

// P is the fixed half-width, or 0 for one given at run time in `p`.
template <int P>
struct Band {
  int32_t p;
  int32_t bandwidth() const { return P > 0 ? P : p; }
  size_t width() const { return static_cast<size_t>(bandwidth()) + 1; }
};

// The factorisation is the square-root-free form A = U' D U, U unit upper
// triangular: the same pivots as R' R with R = sqrt(D) U, without a square
// root on the chain of dependent operations from one row to the next. Row i
// of the band ends up holding 1/D(i) and U(i, i + 1 .. i + p). Right-looking:
// each row, once final, updates the rows below it that it reaches; the
// reciprocal is taken once per row, and the next pivot waits only for that
// division and one multiply-subtract.
template <int P>
bool factorise(Band<P> shape, double* band, int32_t n) {
  const int32_t p = shape.bandwidth();
  const size_t w = shape.width();
  for (int32_t i = 0; i < n; ++i) {
    double* row = band + static_cast<size_t>(i) * w;
    const double pivot = row[0];
    // Refuses zero, negative and NaN pivots alike.
    if (!(pivot > 0.0)) {
      return false;
    }
    const double inverse = 1.0 / pivot;
    row[0] = inverse;
    const int32_t reach = std::min(p, n - 1 - i);
    // Column k of the rows below: A(i + j, i + k) -= A(i, i + j) U(i, i + k)
    // for j <= k. Columns from the far end, so that A(i, i + j) is still the
    // unscaled entry when it is needed, and the next pivot comes last.
    for (int32_t k = reach; k >= 1; --k) {
      const double u = row[k] * inverse;
      for (int32_t j = 1; j <= k; ++j) {
        row[static_cast<size_t>(j) * w + static_cast<size_t>(k - j)] -= row[j] * u;
      }
      row[k] = u;
    }
  }
  return true;
}

// Solves U' D U x = b in place in x: forward through U', then back through
// D U. Each value is a dot product with the ones before (after) it, nearest
// last, so a row waits for its neighbour only at its final step.
template <int P>
void substitute(Band<P> shape, const double* band, int32_t n, double* x) {
  const int32_t p = shape.bandwidth();
  const size_t w = shape.width();
  for (int32_t i = 1; i < n; ++i) {
    double sum = x[i];
    for (int32_t j = std::min(p, i); j >= 1; --j) {
      sum -= band[static_cast<size_t>(i - j) * w + static_cast<size_t>(j)] * x[i - j];
    }
    x[i] = sum;
  }
  for (int32_t i = n; i-- > 0;) {
    const double* row = band + static_cast<size_t>(i) * w;
    double sum = x[i] * row[0];
    for (int32_t j = std::min(p, n - 1 - i); j >= 1; --j) {
      sum -= row[j] * x[i + j];
    }
    x[i] = sum;
  }
}

// Calls f with the Band shape for half-width p: a fixed one where compiled.
template <typename F>
auto withShape(int32_t p, F&& f) {
  switch (p) {
    case 1:
      return f(Band<1>{p});
    case 2:
      return f(Band<2>{p});
    case 3:
      return f(Band<3>{p});
    case 4:
      return f(Band<4>{p});
    case 5:
      static_assert(kLargestFixedBandwidth == 5, "one case per compiled width");
      return f(Band<5>{p});
    default:
      return f(Band<0>{p});
  }
}

class BandedCholeskySolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, int32_t bandwidth, std::vector<double> band) override {
    n_ = n;
    bandwidth_ = bandwidth;
    band_ = std::move(band);
    return withShape(bandwidth_, [&](auto shape) { return factorise(shape, band_.data(), n_); });
  }

  void solve(const std::vector<double>& b, std::vector<double>& x) override {
    x.assign(b.begin(), b.end());
    withShape(bandwidth_, [&](auto shape) { substitute(shape, band_.data(), n_, x.data()); });
  }

 private:
  std::vector<double> band_;
  int32_t n_ = 0;
  int32_t bandwidth_ = 0;
};

}  // namespace

std::unique_ptr<SparseSolver> makeBandedCholeskySolver() { return std::make_unique<BandedCholeskySolver>(); }

}  // namespace kemo::trajectories
