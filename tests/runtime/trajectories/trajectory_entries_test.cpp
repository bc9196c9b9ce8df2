// The runtime's trajectory entries, through the runtime's own call path: the
// calling thread's handle first, errors printed as one line and turned into
// the entry's failure value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "runtime/entry_points.h"
#include "runtime/trajectories/min_jerk_fixture.h"
#include "runtime/trajectories/trajectory_entries.h"

namespace kemo_test {
namespace {

using kemo::runtime::entry::currentRuntimeThread;

// Column arrays of a waypoint list, as the entries take them.
struct Columns {
  // The arrays own their data, so pointers handed to an entry are valid only while the Columns
  // lives. NaN marks for free values are copied along with the known ones.
  std::vector<double> p, v, a, t;
  explicit Columns(const Waypoints& w) : t(w.times) {
    for (int i = 0; i < w.n(); ++i) {
      p.push_back(w.values[3 * i]);
      v.push_back(w.values[3 * i + 1]);
      a.push_back(w.values[3 * i + 2]);
    }
  }
  int n() const { return static_cast<int>(t.size()); }
};

struct State {
  // The entries tested here answer 0 for success and 4 for failure, so -1 means that no call was
  // made. The -9 values likewise show outputs that were never written.
  int32_t status = -1;
  double p = -9, v = -9, a = -9;
};

// Returns the status instead of checking it, so that tests of failing calls can use it too.
State stateAt(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory, double time) {
  State s;
  s.status = __kemo_TrajectoryGetState(thread, trajectory, time, &s.p, &s.v, &s.a);
  return s;
}

// Returns 0 on failure, with the reason printed to stderr.
RuntimeObjectHandle oneShot(RuntimeThreadHandle thread, const Columns& c) {
  return __kemo_TrajectoryCreateUnconstrainedQp(thread, c.n(), c.p.data(), c.v.data(), c.a.data(), c.t.data());
}

// Starts at 0.5 rather than 0, and with nonzero velocity and acceleration, so mixing up absolute
// time and time since the start would show. The duration is 2.0 - 0.5 = 1.5.
const Waypoints kThree = {{0.5, 1.5, 2.0}, {0.25, 0.5, -1.0, kFree, kFree, kFree, 1.0, 0.0, 0.0}};

TEST(RuntimeTrajectoryEntries, OneShotCreationStartsAtTheFirstWaypoint) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  ::testing::internal::CaptureStderr();
  // The temporary Columns is gone once the call returns, so the samples below also show that the
  // trajectory does not depend on the caller's arrays.
  const RuntimeObjectHandle h = oneShot(thread, Columns(kThree));
  ASSERT_NE(h, 0);
  const State start = stateAt(thread, h, 0.5);
  EXPECT_EQ(start.status, 0);
  // Exact comparison works here: at the first waypoint the time within the segment is 0, every
  // higher power drops out and the known values remain. At the end the whole polynomial is summed,
  // hence the tolerances there.
  EXPECT_EQ(start.p, 0.25);
  EXPECT_EQ(start.v, 0.5);
  EXPECT_EQ(start.a, -1.0);
  const State end = stateAt(thread, h, 7.0);  // beyond the end: the end state
  EXPECT_EQ(end.status, 0);
  EXPECT_NEAR(end.p, 1.0, 1e-12);
  EXPECT_NEAR(end.v, 0.0, 1e-12);
  EXPECT_NEAR(end.a, 0.0, 1e-11);
  EXPECT_DOUBLE_EQ(__kemo_TrajectoryGetDuration(thread, h), 1.5);
  // Sampling backwards after forwards finds the segments again.
  const Waypoints solved = {kThree.times, denseOptimum(kThree)};
  // 1.5 is the middle waypoint's time. Its position and velocity were free, so they are compared
  // with the dense optimum and not with an input.
  const State middle = stateAt(thread, h, 1.5);
  EXPECT_NEAR(middle.p, solved.values[3], 1e-12);
  EXPECT_NEAR(middle.v, solved.values[4], 1e-12);
  __kemo_TrajectoryRelease(thread, h);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(RuntimeTrajectoryEntries, ASolverRefillsOneTrajectoryForDifferentCounts) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  ::testing::internal::CaptureStderr();
  const RuntimeObjectHandle seed = oneShot(thread, Columns(kThree));
  // Takes an existing trajectory and returns a new, separate one with nothing in it yet. It cannot
  // be sampled until a solve fills it.
  const RuntimeObjectHandle target = __kemo_TrajectoryCreate(thread, seed);
  ASSERT_NE(target, 0);
  ASSERT_NE(target, seed);
  const RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(thread);
  ASSERT_NE(solver, 0);
  // Going from 12 to 5 and back makes the same trajectory shrink and grow, so a segment left over
  // from an earlier solve would show in the duration or the samples.
  for (int n : {12, 5, 12}) {
    SCOPED_TRACE(n);
    const Waypoints w = interiorFree(n, 0.1 * n);
    const Columns c(w);
    ASSERT_EQ(__kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, c.n(), c.p.data(), c.v.data(), c.a.data(),
                                                          c.t.data(), target),
              0);
    EXPECT_DOUBLE_EQ(__kemo_TrajectoryGetDuration(thread, target), w.times.back() - w.times.front());
    const std::vector<double> expected = denseOptimum(w);
    for (int i = 0; i < n; ++i) {
      // Sampling at the waypoint times reads back known positions and solved velocities alike, and
      // crosses every segment in turn.
      const State s = stateAt(thread, target, w.times[i]);
      EXPECT_NEAR(s.p, expected[3 * i], 1e-9) << i;
      EXPECT_NEAR(s.v, expected[3 * i + 1], 1e-8) << i;
    }
  }
  __kemo_TrajectorySolverRelease(thread, solver);
  __kemo_TrajectoryRelease(thread, target);
  __kemo_TrajectoryRelease(thread, seed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Each case runs one call and states its result and the line it prints.
TEST(RuntimeTrajectoryEntries, FailuresPrintOneLineAndReturnTheFailureValue) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  const Columns three(kThree);
  const RuntimeObjectHandle live = oneShot(thread, three);
  ASSERT_NE(live, 0);
  const RuntimeObjectHandle freed = oneShot(thread, three);
  __kemo_TrajectoryRelease(thread, freed);
  // Made from live but never solved into, so it stays empty until a solve succeeds after the table
  // has run.
  const RuntimeObjectHandle empty = __kemo_TrajectoryCreate(thread, live);
  const RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(thread);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The second duration is 0.5 - 1.0 = -0.5.
  const double backwards[3] = {0.0, 1.0, 0.5};
  double out = 0.0;
  // Fixes the solver and the values, so that a case varies only the count, the times and the
  // target.
  auto solveInto = [&](int n, const double* t, RuntimeObjectHandle trajectory) {
    return __kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, n, three.p.data(), three.v.data(),
                                                       three.a.data(), t, trajectory);
  };
  struct Case {
    const char* name;
    // Handles, statuses and durations all come back as double, so one table can hold them. On
    // failure a handle or a duration is 0 and a status is 4.
    std::function<double()> call;
    double result;
    const char* printed;
  };
  // The cases share live, freed, empty and solver and run in this order. A case must therefore
  // leave those handles as it found them, because the checks after the loop rely on it.
  const Case cases[] = {
      {"create from handle 0", [&] { return double(__kemo_TrajectoryCreate(thread, 0)); }, 0, "null\n"},
      {"create from a freed handle", [&] { return double(__kemo_TrajectoryCreate(thread, freed)); }, 0, "null\n"},
      {"create from handle -1", [&] { return double(__kemo_TrajectoryCreate(thread, -1)); }, 0, "Invalid handle\n"},
      {"create from a never allocated handle", [&] { return double(__kemo_TrajectoryCreate(thread, 5000)); }, 0,
       "Invalid handle\n"},
      {"duration of an empty trajectory", [&] { return __kemo_TrajectoryGetDuration(thread, empty); }, 0, "null\n"},
      {"duration of handle 0", [&] { return __kemo_TrajectoryGetDuration(thread, 0); }, 0, "null\n"},
      {"state of an empty trajectory", [&] { return double(stateAt(thread, empty, 0.0).status); }, 4, "null\n"},
      {"state of a freed trajectory", [&] { return double(stateAt(thread, freed, 0.0).status); }, 4, "null\n"},
      {"state into a null pointer",
       [&] { return double(__kemo_TrajectoryGetState(thread, live, 1.0, &out, nullptr, &out)); }, 4, "null\n"},
      {"one-shot with a negative duration",
       [&] {
         return double(__kemo_TrajectoryCreateUnconstrainedQp(thread, 3, three.p.data(), three.v.data(),
                                                              three.a.data(), backwards));
       },
       0, "Waypoint times must be finite and strictly increasing\n"},
      {"one-shot with a null velocity array",
       [&] {
         return double(
             __kemo_TrajectoryCreateUnconstrainedQp(thread, 3, three.p.data(), nullptr, three.a.data(), three.t.data()));
       },
       0, "null\n"},
      {"one-shot with no waypoints", [&] {
         // Zero waypoints would make -1 segments, and six coefficients for each gives the -6 in
         // the message.
         return double(__kemo_TrajectoryCreateUnconstrainedQp(thread, 0, three.p.data(), three.v.data(),
                                                              three.a.data(), three.t.data()));
       }, 0, "Negative array size: -6\n"},
      {"one-shot with a negative count (the new trajectory's times come first)", [&] {
         return double(__kemo_TrajectoryCreateUnconstrainedQp(thread, -1, three.p.data(), three.v.data(),
                                                              three.a.data(), three.t.data()));
       }, 0, "Negative array size: -1\n"},
      {"solve a negative count into a filled trajectory (the solver counts the free values first)",
       [&] { return double(solveInto(-1, three.t.data(), live)); }, 4, "fromIndex(0) > toIndex(-3)\n"},
      {"solve a negative count into an empty trajectory", [&] { return double(solveInto(-2, three.t.data(), empty)); },
       4, "Negative array size: -2\n"},
      {"one-shot with 3n beyond an int32", [&] {
         // 3 * 800'000'000 is 2'400'000'000, above the int32 limit of 2'147'483'647. The arrays
         // hold only three values, so the refusal must come before they are read.
         return double(__kemo_TrajectoryCreateUnconstrainedQp(thread, 800'000'000, three.p.data(), three.v.data(),
                                                              three.a.data(), three.t.data()));
       }, 0, "Matrix size exceeds the size of an integer\n"},
      {"one free value and one waypoint", [&] {
         const double p = nan;
         const double z = 0.0;
         // Each address serves as an array of length one. The free position needs a solve, but a
         // single waypoint has no second time, which is the index 1 in the message.
         return double(__kemo_TrajectoryCreateUnconstrainedQp(thread, 1, &p, &z, &z, &z));
       }, 0, "Index 1 out of bounds for length 1\n"},
      {"state of a one-waypoint trajectory (no segment)", [&] {
         const double z = 0.0;
         const RuntimeObjectHandle single = __kemo_TrajectoryCreateUnconstrainedQp(thread, 1, &z, &z, &z, &z);
         // A single waypoint is accepted and lasts 0, but has no segment to sample. A failed
         // creation would also give duration 0, but would print a different line and so fail the
         // case. Any other duration gives -1, which does not match the expected 4.
         const double status = __kemo_TrajectoryGetDuration(thread, single) == 0.0 ? stateAt(thread, single, 0.0).status : -1;
         __kemo_TrajectoryRelease(thread, single);
         return status;
       }, 4, "Index 0 out of bounds for length 0\n"},
      {"solve with NaN times", [&] {
         // Every ordered comparison with NaN is false, so a check that only looks for a time not
         // above the one before it would let this through.
         const double t[3] = {0.0, nan, 2.0};
         return double(solveInto(3, t, empty));
       }, 4, "Waypoint times must be finite and strictly increasing\n"},
      {"solve into handle 0", [&] { return double(solveInto(3, three.t.data(), 0)); }, 4, "null\n"},
      {"solve with a freed solver handle", [&] {
         const RuntimeObjectHandle gone = __kemo_TrajectorySolverCreate(thread);
         // Releasing first gives a handle that was once valid, which must be told apart from one
         // never allocated.
         __kemo_TrajectorySolverRelease(thread, gone);
         return double(__kemo_TrajectorySolverSolveUnconstrainedQp(thread, gone, 3, three.p.data(), three.v.data(),
                                                                   three.a.data(), three.t.data(), live));
       }, 4, "null\n"},
      {"solve with a foreign thread handle", [&] {
         // The address of a local double poses as a thread handle. The entry has to recognise that
         // it is not the calling thread's own before using it.
         return double(__kemo_TrajectorySolverSolveUnconstrainedQp(reinterpret_cast<RuntimeThreadHandle>(&out), solver,
                                                                   3, three.p.data(), three.v.data(), three.a.data(),
                                                                   three.t.data(), live));
       }, 4, "Invalid runtime thread handle\n"},
      {"release 0, twice, -1 and beyond the table", [&] {
         // Releasing has no status to return, so silence is the whole contract: 0, a handle
         // already released, a negative one and one far beyond the table must all print nothing.
         __kemo_TrajectoryRelease(thread, 0);
         __kemo_TrajectoryRelease(thread, freed);
         __kemo_TrajectoryRelease(thread, -1);
         __kemo_TrajectoryRelease(thread, int64_t{1} << 40);
         __kemo_TrajectorySolverRelease(thread, 0);
         __kemo_TrajectorySolverRelease(thread, -1);
         return 0.0;
       }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const double result = c.call();
    // The whole captured text is compared, so a second line or a missing newline fails the case as
    // well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_EQ(result, c.result);
  }
  // A refused negative count leaves a filled trajectory as it was.
  ::testing::internal::CaptureStderr();
  // The table tried to solve -1 waypoints into this trajectory. Its first position and its
  // duration of 1.5 must have survived.
  EXPECT_EQ(stateAt(thread, live, 0.5).p, 0.25);
  EXPECT_EQ(__kemo_TrajectoryGetDuration(thread, live), 1.5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A failed solve leaves the trajectory usable: the next solve refills it.
  ::testing::internal::CaptureStderr();
  // The table's failed solves into this trajectory used a count of -2 and NaN times. A valid solve
  // must now fill it through the same handle.
  EXPECT_EQ(solveInto(3, three.t.data(), empty), 0);
  EXPECT_EQ(stateAt(thread, empty, 0.5).p, 0.25);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  __kemo_TrajectorySolverRelease(thread, solver);
  __kemo_TrajectoryRelease(thread, empty);
  __kemo_TrajectoryRelease(thread, live);
}

TEST(RuntimeTrajectoryEntriesThread, SolversOnSeveralThreadsAreIndependent) {
  std::vector<std::thread> threads;
  // One int per thread. Each thread writes only its own element, so no lock is needed, and the
  // main thread reads them after the joins.
  std::vector<int> failures(4, 0);
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because the loop changes it while threads start. failures is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([k, &failures] {
      RuntimeThreadHandle thread = currentRuntimeThread();
      // The threads differ in size and seed, so data crossing from one to another would change an
      // end position. For k = 0 the seed is 0 and every duration is exactly 0.5.
      const Waypoints w = interiorFree(20 + k, 0.2 * k);
      const Columns c(w);
      const RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(thread);
      const RuntimeObjectHandle seed = oneShot(thread, c);
      // The last position is known input, so the expected end needs no reference solve. For 20
      // waypoints it is slot 57.
      const double expectedEnd = w.values[3 * (w.n() - 1)];
      for (int round = 0; round < 50; ++round) {
        failures[k] += __kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, c.n(), c.p.data(), c.v.data(),
                                                                   c.a.data(), c.t.data(), seed) != 0;
        // 1e9 is far beyond the last time, so the sample gives the end state.
        const State s = stateAt(thread, seed, 1e9);
        failures[k] += std::abs(s.p - expectedEnd) > 1e-9;
      }
      __kemo_TrajectorySolverRelease(thread, solver);
      __kemo_TrajectoryRelease(thread, seed);
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// One solver and one trajectory shared by threads against the rules: a use
// that meets another is refused with a line, never a race on the arrays.
TEST(RuntimeTrajectoryEntriesConcurrent, SharedHandlesRefuseOverlappingUses) {
  RuntimeThreadHandle main = currentRuntimeThread();
  // Every thread solves this same problem, so the end position is the same whichever solve filled
  // the trajectory last. The 200 waypoints make each solve longer and overlaps more likely.
  const Waypoints w = interiorFree(200, 0.3);
  const Columns c(w);
  const RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(main);
  const RuntimeObjectHandle shared = oneShot(main, c);
  const double expectedEnd = w.values[3 * (w.n() - 1)];
  std::vector<int> wrong(4, 0);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      RuntimeThreadHandle thread = currentRuntimeThread();
      for (int round = 0; round < 40; ++round) {
        const int32_t status = __kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, c.n(), c.p.data(), c.v.data(),
                                                                           c.a.data(), c.t.data(), shared);
        // Both answers are right: 0 when the solve had the handles to itself, 4 when it met
        // another use. Anything else counts as wrong.
        wrong[k] += status != 0 && status != 4;
        const State s = stateAt(thread, shared, 1e9);
        // A refused sample leaves p at -9, so only accepted ones are checked. An accepted one must
        // see a complete trajectory, never one being refilled.
        wrong[k] += s.status == 0 && std::abs(s.p - expectedEnd) > 1e-9;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // Taken after the joins, so it holds what every thread printed.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // Walks the text line by line; after a 24-character message the next line starts at 25. Empty
  // output passes too, because whether uses overlap depends on timing.
  for (size_t at = 0; at < printed.size();) {
    const size_t lineEnd = printed.find('\n', at);
    const std::string line = printed.substr(at, lineEnd - at);
    EXPECT_TRUE(line == "Solver is already in use" || line == "Trajectory is already in use") << line;
    at = lineEnd + 1;
  }
  // The workers used these handles under their own thread handles. They are released here, once no
  // thread can still be using them.
  __kemo_TrajectorySolverRelease(main, solver);
  __kemo_TrajectoryRelease(main, shared);
}

}  // namespace
}  // namespace kemo_test
