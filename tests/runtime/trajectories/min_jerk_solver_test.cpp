// The runtime's minimum-jerk solvers: cost blocks, the plain solve against a
// dense reference, input refusals, and the caching solver's reuse rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/entry/runtime_error.h"
#include "runtime/trajectories/min_jerk_fixture.h"
#include "runtime/trajectories/cached_min_jerk_solver.h"
#include "runtime/trajectories/min_jerk_solver.h"

namespace kemo_test {
namespace {

using kemo::runtime::entry::RuntimeError;
using kemo::runtime::trajectories::CachedMinJerkSolver;
using kemo::runtime::trajectories::DMatrixOutput;
using kemo::runtime::trajectories::MinJerkAQAi;
using kemo::runtime::trajectories::MinJerkSolver;

// Runs the plain and the caching solver on small problems and checks both the numbers and the
// bookkeeping. Most tests pass a Waypoints through solveWith, which returns the filled-in values
// and the coefficients as a Solved. These are compared with closed forms, with denseOptimum, or
// exactly with a solver that has no past. The cost tests instead gather matrix entries in a
// Collector. The caching tests also read assemblyCount, which shows whether a solve built a new
// system or reused the kept one, so the order of their solves matters.
struct Solved {
  std::vector<double> values;
  std::vector<double> coefficients;
};

Solved solveWith(MinJerkSolver& solver, const Waypoints& w) {
  // The solver replaces NaNs in place, so it works on a copy of the values. There are six
  // coefficients for each of the n - 1 segments, 12 for three waypoints. The -7.0 filling makes a
  // coefficient that was never written show up in a comparison.
  Solved s{w.values, std::vector<double>(6 * static_cast<size_t>(w.n() - 1), -7.0)};
  MinJerkSolver::solveCoefficients(solver, w.times.data(), s.values.data(), w.n(), s.coefficients.data());
  return s;
}

// Stands in for a matrix and records what the assembly delivers. A cell set twice keeps the last
// value and raises duplicates, because a cell shared by two segments has to arrive once, already
// summed.
struct Collector final : DMatrixOutput {
  std::map<std::pair<int, int>, double> entries;
  int duplicates = 0;
  void set(int32_t row, int32_t col, double value) override {
    duplicates += entries.count({row, col}) ? 1 : 0;
    entries[{row, col}] = value;
  }
};

TEST(RuntimeMinJerkCost, MiddleWaypointFreeSumsBothSegmentBlocks) {
  const double times[3] = {0.0, 1.0, 2.0};
  const double values[9] = {0, 0, 0, kFree, kFree, kFree, 1, 0, 0};
  Collector out;
  MinJerkAQAi block;
  // The third argument counts segments, not waypoints: three waypoints make two.
  block.assembleCost(times, values, 2, out);
  EXPECT_EQ(out.duplicates, 0);
  // The middle waypoint's free values sit in segment 1's start slots 6..8.
  EXPECT_EQ((out.entries[{6, 6}]), 1440.0);
  // Both durations are 1, so each diagonal cell is twice its one-segment value: 720 twice gives
  // the 1440 above, 192 twice gives 384, and 9 twice gives 18.
  EXPECT_EQ((out.entries[{7, 7}]), 384.0);
  EXPECT_EQ((out.entries[{8, 8}]), 18.0);
  for (const auto& [rc, value] : out.entries) {
    const auto mirrored = out.entries.find({rc.second, rc.first});
    // A cell in a free row and a known column has no mirror, since known rows are not delivered.
    // Symmetry can only be checked where both cells arrived.
    if (mirrored != out.entries.end()) {
      EXPECT_EQ(mirrored->second, value) << rc.first << "," << rc.second;
    }
  }
}

TEST(RuntimeMinJerkCost, OneSegmentDeliversTheFreeRowsAgainstAllColumns) {
  const double times[2] = {0.0, 2.0};
  // Only the first position is known, which leaves five free rows against six columns: the 30
  // entries expected below. Row 0 belongs to the known value, so cell (0, 0) must be absent.
  const double values[6] = {1.0, kFree, kFree, kFree, kFree, kFree};
  Collector out;
  MinJerkAQAi block;
  // The block keeps the duration it was last given, here 2, and the text checked at the end is
  // printed from it.
  block.assembleCost(times, values, 1, out);
  EXPECT_EQ(out.entries.size(), 30u);
  EXPECT_EQ(out.entries.count({0, 0}), 0u);
  EXPECT_EQ(out.entries.count({5, 5}), 1u);
  // a11 = 720 / T^5 with T = 2, printed "%11.4E".
  EXPECT_EQ(block.toString().find(" 2.2500E+01"), block.toString().find("\n") + 1);
}

TEST(RuntimeMinJerk, RestToRestSegmentNeedsNoSystem) {
  MinJerkSolver solver;
  const Waypoints w{{1.0, 3.0}, {0.5, 0, 0, 2.5, 0, 0}};
  const Solved s = solveWith(solver, w);
  const double d = 2.0;
  const double t = 2.0;
  // Coefficients run from the fifth power down to the constant, in time measured from the
  // segment's start. With d = 2 and t = 2 they are 0.375, -1.875, 2.5, 0, 0 and 0.5. At time 2
  // that gives 12 - 30 + 20 + 0.5 = 2.5, the end position.
  const std::vector<double> expected = {6 * d / std::pow(t, 5), -15 * d / std::pow(t, 4), 10 * d / std::pow(t, 3), 0,
                                        0, 0.5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(s.coefficients[i], expected[i], 1e-15) << i;
  }
  // With nothing free no system is built, so the index stays at -1 and names neither solver.
  EXPECT_EQ(solver.solverIx(), -1);
  EXPECT_EQ(solver.assemblyCount(), 0);
}

TEST(RuntimeMinJerk, ThreeWaypointsWithAFreeMiddleGoToTheSparseSolver) {
  MinJerkSolver solver;
  const Waypoints w{{0, 1, 2}, {0, 0, 0, kFree, kFree, kFree, 1, 0, 0}};
  const Solved s = solveWith(solver, w);
  // A wholly free middle adds no constraint, so the optimum is the single rest-to-rest quintic
  // over both segments. Halfway it has covered half the distance, its acceleration is 0, and its
  // velocity is 1.875 * 1 / 2 = 0.9375.
  EXPECT_NEAR(s.values[3], 0.5, 1e-12);
  EXPECT_NEAR(s.values[4], 0.9375, 1e-12);
  EXPECT_NEAR(s.values[5], 0.0, 1e-12);
  EXPECT_EQ(solver.solverIx(), 1);
}

TEST(RuntimeMinJerk, MatchesADenseMinimisationOnEitherSolver) {
  struct Case {
    const char* name;
    Waypoints w;
    int solverIx;
  };
  Waypoints oneVelocityGiven = interiorFree(5);
  // Takes one of the six free values away, leaving five.
  oneVelocityGiven.values[3 * 2 + 1] = 0.25;
  Waypoints lastFree = interiorFree(6, 2.0);
  lastFree.values[3 * 5 + 1] = kFree;  // free velocity, known acceleration at the end
  Waypoints positionsFree = interiorFree(7, 3.0);
  // Frees positions 1, 3 and 5. Positions 0, 2, 4 and 6 stay known and keep the problem
  // determined.
  for (int i = 1; i < 6; i += 2) {
    positionsFree.values[3 * i] = kFree;
  }
  // The free values number 6, 5, 9, 6, 13 and 596. In this table the even counts expect solver 0
  // and the odd ones solver 1.
  const Case cases[] = {
      {"five waypoints, interior velocity and acceleration free", interiorFree(5), 0},
      {"one interior velocity given (odd count)", oneVelocityGiven, 1},
      {"last velocity free", lastFree, 1},
      {"three positions known, everything else free",
       {{0, 0.5, 2}, {0, kFree, kFree, 1, kFree, kFree, -1, kFree, kFree}}, 0},
      {"some interior positions free", positionsFree, 1},
      {"long list", interiorFree(300, 0.3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MinJerkSolver solver;
    const Solved s = solveWith(solver, c.w);
    EXPECT_EQ(solver.solverIx(), c.solverIx);
    const std::vector<double> expected = denseOptimum(c.w);
    for (size_t i = 0; i < expected.size(); ++i) {
      // The tolerance mixes absolute and relative error, so a free value near zero is not held to
      // an impossible bound. An expected 2 allows 3e-8.
      EXPECT_NEAR(s.values[i], expected[i], 1e-8 * (1.0 + std::abs(expected[i]))) << i;
    }
  }
}

TEST(RuntimeMinJerk, RefusesInvalidInputAndLeavesItUntouched) {
  struct Case {
    const char* name;
    Waypoints w;
    const char* message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const char* badTimes = "Waypoint times must be finite and strictly increasing";
  const std::vector<double> middleFree = {0, 0, 0, kFree, kFree, kFree, 1, 0, 0};
  // The refusals come from different stages. Bad times and infinite known values are faults of the
  // input itself. An undetermined problem fails in the decomposition. Durations of 1e-120 are
  // finite and increasing, but their fifth power, 1e-600, is far below the smallest double, so
  // only the result shows the trouble.
  const Case cases[] = {
      {"negative second duration", {{0, 1, 0.5}, middleFree}, badTimes},
      {"zero duration", {{0, 1, 1}, middleFree}, badTimes},
      {"NaN time", {{0, kFree, 2}, middleFree}, badTimes},
      {"infinite time", {{0, 1, inf}, middleFree}, badTimes},
      {"infinite known value", {{0, 1, 2}, {0, 0, 0, kFree, kFree, kFree, inf, 0, 0}},
       "Known waypoint values must be finite"},
      {"durations too short for finite coefficients", {{0, 1e-120, 2e-120}, middleFree},
       "Trajectory solution is not finite"},
      // A quadratic through zero at every known value could be added to the
      // free values at no cost: they are not determined.
      {"only the end positions known", {{0, 1, 2}, {0, kFree, kFree, kFree, kFree, kFree, 1, kFree, kFree}},
       "Failed to decompose Rfree"},
      {"everything free", {{0, 1, 2}, std::vector<double>(9, kFree)}, "Failed to decompose Rfree"},
      {"only accelerations known", {{0, 1, 2}, {kFree, kFree, 0, kFree, kFree, 1, kFree, kFree, 2}},
       "Failed to decompose Rfree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool cached : {false, true}) {
      MinJerkSolver plain;
      CachedMinJerkSolver caching;
      MinJerkSolver& solver = cached ? static_cast<MinJerkSolver&>(caching) : plain;
      std::vector<double> values = c.w.values;
      std::vector<double> coefficients(12, -7.0);
      try {
        MinJerkSolver::solveCoefficients(solver, c.w.times.data(), values.data(), 3, coefficients.data());
        ADD_FAILURE() << "accepted";
      } catch (const RuntimeError& error) {
        EXPECT_EQ(*error.message(), c.message);
      }
      // A finite number in a slot that was NaN would mean the solver wrote its result before it
      // had accepted it. The caller must be able to correct the input and solve again with the
      // same free pattern.
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(std::isnan(values[i]), std::isnan(c.w.values[i])) << i;
      }
    }
  }
}

// Counting the free values is the first step of a solve: the caching solver
// refuses a negative count (three values per waypoint) while clearing its
// flags, before any other check; the plain one finds nothing to count and
// refuses the waypoint count itself.
TEST(RuntimeMinJerk, ANegativeCountIsRefusedWhereTheFreeValuesAreCounted) {
  struct Case {
    int32_t n;
    bool cached;
    const char* message;
  };
  // The count is multiplied by three before it is checked: -1 gives -3 and -5 gives -15. For
  // -1'000'000'000 the product, -3'000'000'000, does not fit an int32, and that is reported
  // instead.
  const Case cases[] = {
      {-1, true, "fromIndex(0) > toIndex(-3)"},
      {-5, true, "fromIndex(0) > toIndex(-15)"},
      {-1, false, "Negative array size: -1"},
      {-1'000'000'000, true, "Matrix size exceeds the size of an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.cached);
    CachedMinJerkSolver caching;
    MinJerkSolver plain;
    MinJerkSolver& solver = c.cached ? static_cast<MinJerkSolver&>(caching) : plain;
    // A kept system does not change the answer.
    solveWith(solver, interiorFree(6));
    try {
      // Null arrays are fine here because the count must be refused before a time or a value is
      // read.
      MinJerkSolver::solveCoefficients(solver, nullptr, nullptr, c.n, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(*error.message(), c.message);
    }
  }
}

TEST(RuntimeMinJerk, ReusedSolverGivesTheFreshResult) {
  MinJerkSolver reused;
  // The sizes shrink, grow back and shrink again, so anything left in the work arrays by a larger
  // problem would reach a smaller one. Both 9s are the same problem, because the seed depends only
  // on n.
  for (int n : {9, 4, 9, 3}) {
    SCOPED_TRACE(n);
    MinJerkSolver fresh;
    const Waypoints w = interiorFree(n, n * 0.1);
    const Solved a = solveWith(reused, w);
    const Solved b = solveWith(fresh, w);
    // Vector equality is exact and fails on any NaN, so this also shows that every free value was
    // filled in.
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.coefficients, b.coefficients);
  }
}

// The caching solver over a sequence of solves: each step says whether the
// kept system may be reused; every result must equal a fresh solver's, bit
// for bit.
TEST(RuntimeCachedMinJerk, ReusesOnlyForTheSameCountFreePatternAndTimes) {
  struct Step {
    const char* name;
    std::function<void(Waypoints&)> change;
    bool reuses;
  };
  // The steps build on each other, since each changes the same waypoints. Two of them pin down how
  // times are compared. A change in the same storage must be noticed, so keeping a pointer would
  // not do. And -0.0 must count as a change from 0.0, although the two are equal under ==.
  const Step steps[] = {
      {"first solve", [](Waypoints&) {}, false},
      {"known positions change", [](Waypoints& w) { w.values[3 * 2] += 0.75; w.values[0] = -1.0; }, true},
      {"end velocity changes", [](Waypoints& w) { w.values[3 * 7 + 1] = 0.3; }, true},
      {"a known value becomes free", [](Waypoints& w) { w.values[3 * 3] = kFree; }, false},
      {"same pattern, other known values", [](Waypoints& w) { w.values[3] = 0.125; }, true},
      {"a free value becomes known", [](Waypoints& w) { w.values[3 * 3] = 0.5; }, false},
      {"a time changes in the same storage", [](Waypoints& w) { w.times[4] += 1e-9; }, false},
      {"a time of 0.0 becomes -0.0", [](Waypoints& w) { w.times[0] = -0.0; }, false},
      {"unchanged", [](Waypoints&) {}, true},
      {"one waypoint fewer", [](Waypoints& w) {
         w.times.pop_back();
         w.values.resize(w.values.size() - 3);
         // The new last waypoint was an interior one with free velocity and acceleration. Of the
         // 21 values left, slots 19 and 20 are set to rest, so the step changes the count without
         // freeing the end.
         w.values[w.values.size() - 2] = 0.0;
         w.values[w.values.size() - 1] = 0.0;
       }, false},
      {"last free velocity, known acceleration", [](Waypoints& w) { w.values[w.values.size() - 2] = kFree; }, false},
      {"same, other known acceleration", [](Waypoints& w) { w.values.back() = 0.4; }, true},
  };
  CachedMinJerkSolver cached;
  Waypoints w = interiorFree(8);
  int64_t assemblies = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(w);
    const Solved got = solveWith(cached, w);
    // The counter rises by one when a system is built and stays put on reuse. This is the only
    // sign of reuse, as the results have to be the same either way.
    EXPECT_EQ(cached.assemblyCount(), assemblies + (step.reuses ? 0 : 1));
    assemblies = cached.assemblyCount();
    CachedMinJerkSolver freshCached;
    MinJerkSolver freshPlain;
    const Solved expected = solveWith(freshCached, w);
    // A fresh caching solver must agree exactly, while the plain one below is held only to a
    // tolerance of about 1e-12.
    EXPECT_EQ(got.values, expected.values);
    EXPECT_EQ(got.coefficients, expected.coefficients);
    const Solved plain = solveWith(freshPlain, w);
    for (size_t i = 0; i < plain.values.size(); ++i) {
      EXPECT_NEAR(got.values[i], plain.values[i], 1e-12 * (1.0 + std::abs(plain.values[i]))) << i;
    }
  }
}

// Re-solves that change only known values, over free patterns that give the
// kept system different shapes: each reuses the system and equals a fresh
// solver's result bit for bit.
TEST(RuntimeCachedMinJerk, ReusingSolvesMatchAFreshSolverOnEveryPattern) {
  const auto pattern = [](int n, double seed, std::function<void(Waypoints&)> change) {
    Waypoints w = interiorFree(n, seed);
    change(w);
    return w;
  };
  struct Case {
    const char* name;
    Waypoints w;
  };
  // Raw indices below are 3 * waypoint + offset: 13 and 14 are the velocity and acceleration of
  // waypoint 4, 16 and 17 those of waypoint 5, and 6 and 12 the positions of waypoints 2 and 4.
  const Case cases[] = {
      {"two interior waypoints", interiorFree(4)},
      {"the usual problem", interiorFree(12, 0.3)},
      {"three positions known, everything else free",
       {{0, 0.5, 2}, {0, kFree, kFree, 1, kFree, kFree, -1, kFree, kFree}}},
      {"one interior waypoint fully known", pattern(9, 0.7, [](Waypoints& w) { w.values[13] = w.values[14] = 0.25; })},
      {"a block across two waypoints", pattern(8, 1.1, [](Waypoints& w) {
         w.values[3 * 3 + 2] = 0.5;  // waypoint 3: only the velocity free
         w.values[3 * 4 + 1] = 0.5;  // waypoint 4: only the acceleration free
       })},
      {"free end velocity and acceleration", pattern(6, 0.9, [](Waypoints& w) { w.values[16] = w.values[17] = kFree; })},
      {"free start velocity and acceleration", pattern(6, 1.3, [](Waypoints& w) { w.values[1] = w.values[2] = kFree; })},
      {"free positions (the sparse solver)", pattern(7, 0.5, [](Waypoints& w) { w.values[6] = w.values[12] = kFree; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedMinJerkSolver cached;
    Waypoints w = c.w;
    // Builds the kept system. The result is dropped, because solveWith fills a copy and w must
    // keep its NaN pattern for the rounds below.
    solveWith(cached, w);
    for (int round = 1; round <= 2; ++round) {
      for (size_t i = 0; i < w.values.size(); ++i) {
        if (!std::isnan(w.values[i])) {
          // The shifts add up over the rounds: slot 0 moves by 0.375 and then by another 0.75.
          // Free slots are skipped, so the pattern stays the same and reuse is allowed.
          w.values[i] += 0.375 * round * std::cos(static_cast<double>(i));
        }
      }
      const Solved got = solveWith(cached, w);
      EXPECT_EQ(cached.assemblyCount(), 1);
      CachedMinJerkSolver fresh;
      const Solved expected = solveWith(fresh, w);
      EXPECT_EQ(got.values, expected.values);
      EXPECT_EQ(got.coefficients, expected.coefficients);
      // A reused and a fresh solver could be wrong in the same way, so the result is also held
      // against the dense reference, which shares only the segment blocks.
      const std::vector<double> optimum = denseOptimum(w);
      for (size_t i = 0; i < optimum.size(); ++i) {
        EXPECT_NEAR(got.values[i], optimum[i], 1e-8 * (1.0 + std::abs(optimum[i]))) << i;
      }
    }
  }
}

TEST(RuntimeCachedMinJerk, ASolveWithNothingFreeKeepsTheCache) {
  CachedMinJerkSolver cached;
  const Waypoints w = interiorFree(6);
  solveWith(cached, w);
  const Waypoints allKnown = {{0, 1}, {0, 0, 0, 1, 0, 0}};
  // This problem differs in count and times, yet it needs no system. It must therefore leave the
  // kept key alone, or the next solve of w would rebuild and the count would be 2.
  solveWith(cached, allKnown);
  const Solved again = solveWith(cached, w);
  EXPECT_EQ(cached.assemblyCount(), 1);
  CachedMinJerkSolver fresh;
  EXPECT_EQ(again.values, solveWith(fresh, w).values);
}

TEST(RuntimeCachedMinJerk, AFailedSolveRebuildsNextTime) {
  const Waypoints good = interiorFree(6);
  Waypoints badTimes = good;
  // Two equal times make a segment of zero duration, which is refused.
  badTimes.times[3] = badTimes.times[2];
  Waypoints undetermined = good;
  for (int i = 1; i < 5; ++i) {
    undetermined.values[3 * i] = kFree;  // only the end positions known...
  }
  undetermined.values[1] = undetermined.values[2] = kFree;  // ...and no end velocity or acceleration
  // Now 16 of the 18 values are free and only the two end positions are known. A nonzero quadratic
  // can vanish at two points, so it could be added without changing the cost.
  undetermined.values[16] = undetermined.values[17] = kFree;
  // Refused times are caught before the cache is looked at, so the kept
  // system stays; an undetermined system replaced the key and rebuilds.
  for (const auto& [bad, assemblies] : {std::pair{&badTimes, 1}, std::pair{&undetermined, 2}}) {
    CachedMinJerkSolver cached;
    solveWith(cached, good);
    EXPECT_THROW(solveWith(cached, *bad), RuntimeError);
    // The second try guards against a half-built system being taken for a usable one: its key
    // would match, so it must fail again rather than be reused.
    EXPECT_THROW(solveWith(cached, *bad), RuntimeError);
    const Solved again = solveWith(cached, good);
    // For the undetermined problem the 2 is the first good solve plus the rebuild at the end; the
    // two failed attempts add nothing.
    EXPECT_EQ(cached.assemblyCount(), assemblies);
    CachedMinJerkSolver fresh;
    EXPECT_EQ(again.values, solveWith(fresh, good).values);
  }
}

}  // namespace
}  // namespace kemo_test
