// The runtime's minimum-jerk trajectories through n waypoints (positions
// known, rest at both ends, interior velocities and accelerations free: the
// problem of trajectory_bench.cpp), through the runtime entries:
//  - OneShot: __kemo_TrajectoryCreateUnconstrainedQp and release, a fresh
//    plain solver per call (compare BM_TrajectoryCreate, the library's own
//    solver on the same problem);
//  - CachedResolve: a kept solver handle re-solving into a kept trajectory
//    with new known positions each time (same count, free pattern, times);
//  - CachedSolverResolve: the same re-solves on a CachedMinJerkSolver called
//    directly, without the entry (its handle lookups and the copy of the
//    caller's columns into the waypoint table; the waypoint values are
//    refilled from a copy instead, free values NaN again);
//  - BareBlockSubstitution: only the 2x2 block forward/backward substitution
//    with the kept factorisation of the same system, the limit for a re-solve.
// per_waypoint is seconds per waypoint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/entry_points.h"
#include "runtime/trajectories/cached_min_jerk_solver.h"
#include "runtime/trajectories/min_jerk_solver.h"
#include "runtime/trajectories/trajectory_entries.h"

namespace {

constexpr double kFree = std::numeric_limits<double>::quiet_NaN();

struct Problem {
  std::vector<double> times, positions, velocities, accelerations;
  std::vector<double> shiftedPositions;  // the same problem with other known positions
};

Problem makeProblem(size_t n) {
  Problem p;
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    const bool end = i == 0 || i + 1 == n;
    p.times.push_back(x + 0.3 * std::sin(1.7 * x));
    p.positions.push_back(std::sin(0.9 * x) + 0.5 * std::cos(2.3 * x));
    p.shiftedPositions.push_back(p.positions.back() + 0.25 * std::cos(0.4 * x));
    p.velocities.push_back(end ? 0.0 : kFree);
    p.accelerations.push_back(end ? 0.0 : kFree);
  }
  return p;
}

void perWaypoint(benchmark::State& state, size_t n) {
  state.counters["per_waypoint"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RuntimeTrajectory_OneShot(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Problem p = makeProblem(static_cast<size_t>(n));
  RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  for (auto _ : state) {
    const RuntimeObjectHandle t = __kemo_TrajectoryCreateUnconstrainedQp(
        thread, n, p.positions.data(), p.velocities.data(), p.accelerations.data(), p.times.data());
    if (t == 0) {
      state.SkipWithError("creation failed");
      break;
    }
    __kemo_TrajectoryRelease(thread, t);
  }
  perWaypoint(state, static_cast<size_t>(n));
}

void BM_RuntimeTrajectory_CachedResolve(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Problem p = makeProblem(static_cast<size_t>(n));
  RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  const RuntimeObjectHandle seed = __kemo_TrajectoryCreateUnconstrainedQp(
      thread, n, p.positions.data(), p.velocities.data(), p.accelerations.data(), p.times.data());
  const RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(thread);
  bool shifted = false;
  for (auto _ : state) {
    const double* positions = shifted ? p.shiftedPositions.data() : p.positions.data();
    shifted = !shifted;
    if (__kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, n, positions, p.velocities.data(),
                                                    p.accelerations.data(), p.times.data(), seed) != 0) {
      state.SkipWithError("solve failed");
      break;
    }
  }
  __kemo_TrajectorySolverRelease(thread, solver);
  __kemo_TrajectoryRelease(thread, seed);
  perWaypoint(state, static_cast<size_t>(n));
}

std::vector<double> waypointValues(const Problem& p, const std::vector<double>& positions) {
  std::vector<double> values;
  for (size_t i = 0; i < positions.size(); ++i) {
    values.insert(values.end(), {positions[i], p.velocities[i], p.accelerations[i]});
  }
  return values;
}

void BM_RuntimeTrajectory_CachedSolverResolve(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Problem p = makeProblem(static_cast<size_t>(n));
  const std::vector<double> inputs[2] = {waypointValues(p, p.positions), waypointValues(p, p.shiftedPositions)};
  std::vector<double> values = inputs[0];
  std::vector<double> coefficients(6 * static_cast<size_t>(n - 1));
  kemo::runtime::trajectories::CachedMinJerkSolver solver;
  kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, p.times.data(), values.data(), n,
                                                                coefficients.data());
  size_t which = 0;
  for (auto _ : state) {
    which ^= 1;
    std::copy(inputs[which].begin(), inputs[which].end(), values.begin());
    kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, p.times.data(), values.data(), n,
                                                                  coefficients.data());
    benchmark::DoNotOptimize(coefficients.data());
  }
  if (solver.assemblyCount() != 1) {
    state.SkipWithError("the kept system was not reused");
  }
  perWaypoint(state, static_cast<size_t>(n));
}

void BM_RuntimeTrajectory_BareBlockSubstitution(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Problem p = makeProblem(static_cast<size_t>(n));
  std::vector<double> values = waypointValues(p, p.positions);
  std::vector<double> coefficients(6 * static_cast<size_t>(n - 1));
  kemo::runtime::trajectories::MinJerkSolver solver;
  kemo::runtime::trajectories::MinJerkSolver::solveCoefficients(solver, p.times.data(), values.data(), n,
                                                                coefficients.data());
  if (solver.solverIx() != 0) {
    state.SkipWithError("not the block-tridiagonal solver");
    return;
  }
  std::vector<double> b(static_cast<size_t>(solver.freeCount()), 1.0);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    solver.factorisedSolver()->solve(b.data(), x.data());
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  perWaypoint(state, static_cast<size_t>(n));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {10, 100, 1000, 10000}) {
    b->Arg(n);
  }
}

BENCHMARK(BM_RuntimeTrajectory_OneShot)->Apply(sizes);
BENCHMARK(BM_RuntimeTrajectory_CachedResolve)->Apply(sizes);
BENCHMARK(BM_RuntimeTrajectory_CachedSolverResolve)->Apply(sizes);
BENCHMARK(BM_RuntimeTrajectory_BareBlockSubstitution)->Apply(sizes);

}  // namespace
