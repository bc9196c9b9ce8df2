// Banded Cholesky (square-root-free) behind the SparseSolver interface.
//
// A band factor has no fill outside the band, so the factorisation needs no
// pattern analysis, no ordering and no index lookups: it runs in place in
// the one contiguous buffer the assembly wrote. The minimum-jerk band is at
// most five wide; widths 1 to 5 are compiled with fixed loop bounds (the
// short inner loops unroll), any other width runs the same code with a
// run-time bound.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "trajectories/sparse_solver.h"

namespace kemo::trajectories {
namespace {

// P is the fixed half-width, or 0 for one given at run time in `p`.
template <int P>
struct Band {
  int32_t p;
  int32_t bandwidth() const { return P > 0 ? P : p; }
  size_t width() const { return static_cast<size_t>(bandwidth()) + 1; }
  // Entry `offset` places right of the diagonal in `row` of the band.
  double at(const double* band, int32_t row, int32_t offset) const {
    return band[static_cast<size_t>(row) * width() + static_cast<size_t>(offset)];
  }
};

// The factorisation is the square-root-free form A = U' D U, U unit upper
// triangular: the same pivots as R' R with R = sqrt(D) U, without a square
// root on the chain of dependent operations from one row to the next. Row i
// of the band ends up holding 1/D(i) and U(i, i + 1 .. i + p). Right-looking:
// each row, once final, updates the rows below it that it reaches. The next
// pivot waits only for this row's division and one multiply-subtract, and
// stays in a register. Given a right-hand side x, the forward substitution
// through U' runs in the same pass (x[i] is final once row i is), where its
// own chain of dependent operations overlaps the factorisation's.
template <int P>
bool factorise(Band<P> shape, double* band, int32_t n, double* x) {
  const int32_t p = shape.bandwidth();
  const size_t w = shape.width();
  double pivot = n > 0 ? band[0] : 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double* row = band + static_cast<size_t>(i) * w;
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
      const double a = row[k];
      const double u = a * inverse;
      for (int32_t j = 1; j < k; ++j) {
        row[static_cast<size_t>(j) * w + static_cast<size_t>(k - j)] -= row[j] * u;
      }
      double& diagonal = row[static_cast<size_t>(k) * w];
      diagonal -= (a * a) * inverse;
      row[k] = u;
      pivot = diagonal;  // k = 1 comes last: the next row's pivot, now final
      if (x != nullptr) {
        x[i + k] -= u * x[i];
      }
    }
    if (reach == 0 && i + 1 < n) {  // a diagonal matrix: nothing to update
      pivot = row[w];
    }
  }
  return true;
}

// The two halves of solving U' D U x = b in place in x: forward through U',
// then back through D U. Each value is a dot product with the ones before
// (after) it, nearest last; with a fixed width the last P values stay in
// registers, so a row waits for its neighbour only at its final
// multiply-subtract.
template <int P>
void substituteForward(Band<P> shape, const double* band, int32_t n, double* x) {
  const int32_t p = shape.bandwidth();
  auto at = [&](int32_t row, int32_t offset) { return shape.at(band, row, offset); };
  if constexpr (P > 0) {
    double recent[P] = {};  // the last values solved, nearest first
    const int32_t head = std::min(P, n);
    for (int32_t i = 0; i < n; ++i) {
      double sum = x[i];
      if (i < head) {
        for (int32_t j = i; j >= 1; --j) {
          sum -= at(i - j, j) * recent[j - 1];
        }
      } else {
        for (int j = P; j >= 1; --j) {
          sum -= at(i - j, j) * recent[j - 1];
        }
      }
      x[i] = sum;
      for (int j = P - 1; j > 0; --j) {
        recent[j] = recent[j - 1];
      }
      recent[0] = sum;
    }
  } else {
    for (int32_t i = 1; i < n; ++i) {
      double sum = x[i];
      for (int32_t j = std::min(p, i); j >= 1; --j) {
        sum -= at(i - j, j) * x[i - j];
      }
      x[i] = sum;
    }
  }
}

template <int P>
void substituteBackward(Band<P> shape, const double* band, int32_t n, double* x) {
  const int32_t p = shape.bandwidth();
  auto at = [&](int32_t row, int32_t offset) { return shape.at(band, row, offset); };
  if constexpr (P > 0) {
    double recent[P] = {};  // the last values solved, nearest first
    const int32_t tail = std::max(0, n - P);
    for (int32_t i = n; i-- > 0;) {
      double sum = x[i] * at(i, 0);
      if (i >= tail) {
        for (int32_t j = n - 1 - i; j >= 1; --j) {
          sum -= at(i, j) * recent[j - 1];
        }
      } else {
        for (int j = P; j >= 1; --j) {
          sum -= at(i, j) * recent[j - 1];
        }
      }
      x[i] = sum;
      for (int j = P - 1; j > 0; --j) {
        recent[j] = recent[j - 1];
      }
      recent[0] = sum;
    }
  } else {
    for (int32_t i = n; i-- > 0;) {
      double sum = x[i] * at(i, 0);
      for (int32_t j = std::min(p, n - 1 - i); j >= 1; --j) {
        sum -= at(i, j) * x[i + j];
      }
      x[i] = sum;
    }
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
      return f(Band<5>{p});
    default:
      return f(Band<0>{p});
  }
}

class BandedCholeskySolver final : public SparseSolver {
 public:
  bool decompose(int32_t n, int32_t bandwidth, std::vector<double>& band) override {
    return factoriseInto(n, bandwidth, band, nullptr);
  }

  void solve(std::vector<double>& x) override {
    withShape(bandwidth_, [&](auto shape) {
      substituteForward(shape, factor_, n_, x.data());
      substituteBackward(shape, factor_, n_, x.data());
    });
  }

  bool decomposeAndSolve(int32_t n, int32_t bandwidth, std::vector<double>& band, std::vector<double>& x) override {
    if (!factoriseInto(n, bandwidth, band, x.data())) {
      return false;
    }
    withShape(bandwidth_, [&](auto shape) { substituteBackward(shape, factor_, n_, x.data()); });
    return true;
  }

 private:
  bool factoriseInto(int32_t n, int32_t bandwidth, std::vector<double>& band, double* x) {
    n_ = n;
    bandwidth_ = bandwidth;
    factor_ = band.data();
    return withShape(bandwidth_, [&](auto shape) { return factorise(shape, band.data(), n_, x); });
  }

  // The caller's band, factorised in place.
  const double* factor_ = nullptr;
  int32_t n_ = 0;
  int32_t bandwidth_ = 0;
};

}  // namespace

std::unique_ptr<SparseSolver> makeBandedCholeskySolver() { return std::make_unique<BandedCholeskySolver>(); }

}  // namespace kemo::trajectories
