// Minimum-jerk trajectories: creation through n waypoints (positions known,
// rest at both ends, interior velocities and accelerations free) and
// sampling. Beside our creation run
//  - BlockTridiagonal: a hand-written 2x2 block-tridiagonal solve of the
//    same system (free velocity and acceleration per interior waypoint),
//    the practical limit for this problem shape;
//  - Scipy: scipy's make_interp_spline(k=5) with the same end conditions on
//    the same problems (the same trajectory), timed by
//    trajectory_scipy_timing.py in this folder.
// per_waypoint and per_sample are seconds per waypoint or sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kemo.h"
#include "math/jerk_cost.h"
#include "math/quintic_segment.h"
#include "trajectories/min_jerk_solver.h"

namespace {

struct Problem {
  std::vector<double> times;
  std::vector<double> positions;
};

// The same formula as trajectory_scipy_timing.py.
Problem makeProblem(size_t n) {
  Problem p;
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    p.times.push_back(x + 0.3 * std::sin(1.7 * x));
    p.positions.push_back(std::sin(0.9 * x) + 0.5 * std::cos(2.3 * x));
  }
  return p;
}

void perWaypoint(benchmark::State& state, size_t n) {
  state.counters["per_waypoint"] = benchmark::Counter(static_cast<double>(n),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_TrajectoryCreate(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Problem p = makeProblem(n);
  for (auto _ : state) {
    KemoTrajectoryPtr t = kemoTrajectoryCreateUnconstrainedQp(n, p.positions.data(), nullptr, nullptr, p.times.data());
    if (t == nullptr) {
      state.SkipWithError("creation failed");
      break;
    }
    benchmark::DoNotOptimize(t);
    kemoTrajectoryRelease(t);
  }
  perWaypoint(state, n);
}

// The same problem solved as a block-tridiagonal system by hand: unknowns
// (V_i, A_i) of the interior waypoints, 2x2 diagonal blocks from the two
// segments that meet there, 2x2 couplings to the next waypoint, known
// positions (and the resting ends) on the right-hand side. Block Thomas
// elimination, then the same quintic coefficients.
std::vector<double> blockTridiagonalCoefficients(const std::vector<double>& times,
                                                 const std::vector<double>& positions) {
  using SegmentCost = kemo::math::JerkCostMatrix;
  const size_t n = times.size();
  const size_t m = n - 2;  // interior waypoints
  std::vector<double> vel(n, 0.0), acc(n, 0.0);
  // Per interior waypoint: inverse of the reduced diagonal block and the
  // reduced right-hand side; the coupling block of its right segment.
  std::vector<double> inv(4 * m), rhs(2 * m), up(4 * m);
  SegmentCost left = SegmentCost::forDuration(times[1] - times[0]);
  for (size_t i = 0; i < m; ++i) {
    const size_t w = i + 1;
    const SegmentCost right = SegmentCost::forDuration(times[w + 1] - times[w]);
    double d[4] = {left.q[4][4] + right.q[1][1], left.q[4][5] + right.q[1][2], left.q[5][4] + right.q[2][1],
                   left.q[5][5] + right.q[2][2]};
    double r[2];
    for (int row = 0; row < 2; ++row) {
      // Known values: positions of w-1, w, w+1 and the resting ends (0).
      r[row] = -(left.q[4 + row][0] * positions[w - 1] + left.q[4 + row][3] * positions[w] +
                 right.q[1 + row][0] * positions[w] + right.q[1 + row][3] * positions[w + 1]);
    }
    double* u = &up[4 * i];
    u[0] = right.q[1][4];
    u[1] = right.q[1][5];
    u[2] = right.q[2][4];
    u[3] = right.q[2][5];
    if (i > 0) {
      // Eliminate the previous waypoint: d -= U' D^-1 U, r -= U' D^-1 r.
      const double* pu = &up[4 * (i - 1)];
      const double* pi = &inv[4 * (i - 1)];
      const double* pr = &rhs[2 * (i - 1)];
      // w = U' D^-1 (U' is the transpose of the previous coupling).
      const double w00 = pu[0] * pi[0] + pu[2] * pi[2], w01 = pu[0] * pi[1] + pu[2] * pi[3];
      const double w10 = pu[1] * pi[0] + pu[3] * pi[2], w11 = pu[1] * pi[1] + pu[3] * pi[3];
      d[0] -= w00 * pu[0] + w01 * pu[2];
      d[1] -= w00 * pu[1] + w01 * pu[3];
      d[2] -= w10 * pu[0] + w11 * pu[2];
      d[3] -= w10 * pu[1] + w11 * pu[3];
      r[0] -= w00 * pr[0] + w01 * pr[1];
      r[1] -= w10 * pr[0] + w11 * pr[1];
    }
    const double det = d[0] * d[3] - d[1] * d[2];
    double* iv = &inv[4 * i];
    iv[0] = d[3] / det;
    iv[1] = -d[1] / det;
    iv[2] = -d[2] / det;
    iv[3] = d[0] / det;
    rhs[2 * i] = r[0];
    rhs[2 * i + 1] = r[1];
    left = right;
  }
  double nextV = 0.0, nextA = 0.0;
  for (size_t i = m; i-- > 0;) {
    const double* u = &up[4 * i];
    const double* iv = &inv[4 * i];
    double r0 = rhs[2 * i], r1 = rhs[2 * i + 1];
    if (i + 1 < m) {
      r0 -= u[0] * nextV + u[1] * nextA;
      r1 -= u[2] * nextV + u[3] * nextA;
    }
    nextV = iv[0] * r0 + iv[1] * r1;
    nextA = iv[2] * r0 + iv[3] * r1;
    vel[i + 1] = nextV;
    acc[i + 1] = nextA;
  }
  std::vector<double> c(6 * (n - 1));
  for (size_t k = 0; k + 1 < n; ++k) {
    const double w[6] = {positions[k], vel[k], acc[k], positions[k + 1], vel[k + 1], acc[k + 1]};
    kemo::math::quinticSegment(w, 1.0 / (times[k + 1] - times[k]), &c[6 * k]);
  }
  return c;
}

// The block solve must solve the same problem: compare once per size.
bool blockSolveAgrees(const Problem& p) {
  const size_t n = p.times.size();
  kemo::trajectories::MinJerkSolver solver(kemo::trajectories::makeBandedCholeskySolver());
  const std::vector<double> ours = solver.solveUnconstrained(p.times, p.positions.data(), nullptr, nullptr, n);
  const std::vector<double> block = blockTridiagonalCoefficients(p.times, p.positions);
  for (size_t i = 0; i < ours.size(); ++i) {
    if (std::fabs(ours[i] - block[i]) > 1e-8 * (1.0 + std::fabs(ours[i]))) {
      return false;
    }
  }
  return true;
}

void BM_TrajectoryCreate_BlockTridiagonal(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const Problem p = makeProblem(n);
  if (!blockSolveAgrees(p)) {
    state.SkipWithError("block solve disagrees with the library");
    return;
  }
  for (auto _ : state) {
    // A trajectory owns a copy of its times beside its coefficients.
    std::vector<double> times = p.times;
    std::vector<double> c = blockTridiagonalCoefficients(times, p.positions);
    benchmark::DoNotOptimize(times.data());
    benchmark::DoNotOptimize(c.data());
  }
  perWaypoint(state, n);
}

// Seconds per build of scipy's spline by size, from one run of the script.
const std::map<long, double>& scipyTimings() {
  static const std::map<long, double> timings = [] {
    std::map<long, double> out;
    const std::string command = std::string("/usr/bin/python3 ") + KEMO_BENCH_DIR +
                                "/trajectory_scipy_timing.py 10 100 1000 10000 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return out;
    }
    long n = 0;
    double seconds = 0.0;
    while (std::fscanf(pipe, "%ld %lf", &n, &seconds) == 2) {
      out[n] = seconds;
    }
    pclose(pipe);
    return out;
  }();
  return timings;
}

void BM_TrajectoryCreate_Scipy(benchmark::State& state) {
  const long n = state.range(0);
  const auto found = scipyTimings().find(n);
  if (found == scipyTimings().end()) {
    state.SkipWithError("scipy timing unavailable (needs /usr/bin/python3 with python3-scipy)");
    return;
  }
  for (auto _ : state) {
    state.SetIterationTime(found->second);
  }
  perWaypoint(state, static_cast<size_t>(n));
}

// Sampling forward in small steps (ten per segment), the usual control-loop
// pattern, and at scattered times (each a segment search from scratch).
void sampleAt(benchmark::State& state, const std::vector<double>& at) {
  const auto n = static_cast<size_t>(state.range(0));
  const Problem p = makeProblem(n);
  KemoTrajectoryPtr t = kemoTrajectoryCreateUnconstrainedQp(n, p.positions.data(), nullptr, nullptr, p.times.data());
  if (t == nullptr) {
    state.SkipWithError("creation failed");
    return;
  }
  double pos, vel, acc;
  for (auto _ : state) {
    for (double time : at) {
      kemoTrajectoryGetState(t, time * (p.times.back() - p.times.front()) + p.times.front(), &pos, &vel, &acc);
      benchmark::DoNotOptimize(pos);
    }
  }
  kemoTrajectoryRelease(t);
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(at.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_TrajectorySample_Forward(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0)) * 10;
  std::vector<double> at(count);
  for (size_t i = 0; i < count; ++i) {
    at[i] = static_cast<double>(i) / static_cast<double>(count);
  }
  sampleAt(state, at);
}

void BM_TrajectorySample_Scattered(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0)) * 10;
  std::vector<double> at(count);
  unsigned x = 12345;
  for (double& v : at) {
    x = x * 1103515245u + 12345u;
    v = static_cast<double>(x >> 8) / 16777216.0;
  }
  sampleAt(state, at);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("waypoints")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_TrajectoryCreate)->Apply(sizes);
BENCHMARK(BM_TrajectoryCreate_BlockTridiagonal)->Apply(sizes);
BENCHMARK(BM_TrajectoryCreate_Scipy)->Apply(sizes)->UseManualTime()->Iterations(1);
BENCHMARK(BM_TrajectorySample_Forward)->Apply(sizes);
BENCHMARK(BM_TrajectorySample_Scattered)->Apply(sizes);
