// The runtime least-squares solver on a small dense problem (6 unknowns,
// 6 residuals): time per solve and residual evaluations per solve.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runtime/entry_points.h"

namespace {

struct DenseProblem {
  double a[6][6];
  double b[6];
  long evaluations = 0;
};

// r = A x + 0.1 sin(x) - b: mildly nonlinear, dense, zero residual at the
// solution.
void denseResiduals(RuntimeThreadHandle, void* userData, const double* x, double* r) {
  auto* p = static_cast<DenseProblem*>(userData);
  ++p->evaluations;
  for (int i = 0; i < 6; ++i) {
    double sum = 0.1 * std::sin(x[i]) - p->b[i];
    for (int j = 0; j < 6; ++j) {
      sum += p->a[i][j] * x[j];
    }
    r[i] = sum;
  }
}

DenseProblem makeProblem() {
  DenseProblem p;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      p.a[i][j] = (i == j ? 3.0 : 0.0) + std::cos(1.0 + i * 7.0 + j * 3.0);
    }
    p.b[i] = 0.5 * (i + 1) - 1.5;
  }
  return p;
}

void BM_SolverSolveDense6x6(benchmark::State& state) {
  RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  DenseProblem problem = makeProblem();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  const double x0[6] = {0, 0, 0, 0, 0, 0};
  double x[6];
  long solves = 0;
  long converged = 0;
  for (auto _ : state) {
    converged += __kemo_solver_solve(thread, solver, 6, 6, x0, x, &problem, denseResiduals);
    ++solves;
    benchmark::DoNotOptimize(x);
  }
  __kemo_solver_release(thread, solver);
  state.counters["evaluations/solve"] = static_cast<double>(problem.evaluations) / static_cast<double>(solves);
  state.counters["converged"] = static_cast<double>(converged) / static_cast<double>(solves);
}
BENCHMARK(BM_SolverSolveDense6x6);

// The same with a solver created and released around every solve, as the
// inverse-kinematics solve does.
void BM_SolverCreateSolveReleaseDense6x6(benchmark::State& state) {
  RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  DenseProblem problem = makeProblem();
  const double x0[6] = {0, 0, 0, 0, 0, 0};
  double x[6];
  for (auto _ : state) {
    RuntimeObjectHandle solver = __kemo_solver_create(thread);
    __kemo_solver_set_max_iterations(thread, solver, 150);
    benchmark::DoNotOptimize(__kemo_solver_solve(thread, solver, 6, 6, x0, x, &problem, denseResiduals));
    __kemo_solver_release(thread, solver);
  }
}
BENCHMARK(BM_SolverCreateSolveReleaseDense6x6);

}  // namespace
