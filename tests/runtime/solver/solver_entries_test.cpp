// The least-squares solver through its runtime entry points.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/solver/solver_fixture.h"

namespace kemo_test {
namespace {

// The whole text, newline included, that an unconverged solve prints. Tests compare it with all of
// the captured standard error, so a second line or a changed ending fails them too.
constexpr const char* kNotConverged = "Warning: IK solution did not converge within allowed iterations.\n";

// Builds the residuals r = a x - b, with one unknown per column of a and one residual per row. The
// Jacobian of such a problem is a itself, which lets tests work out the expected steps by hand.
Problem linearProblem(const Eigen::MatrixXd& a, const Eigen::VectorXd& b) {
  Problem p;
  p.n = static_cast<int>(a.cols());
  p.m = static_cast<int>(a.rows());
  // The captures are copies, so the problem stays usable after the caller's matrices are gone.
  p.residuals = [a, b](const double* x, double* r) {
    Eigen::Map<Eigen::VectorXd>(r, a.rows()) = a * Eigen::Map<const Eigen::VectorXd>(x, a.cols()) - b;
  };
  return p;
}

TEST(SolverSolve, RosenbrockReachesTheMinimum) {
  Problem p;
  p.n = 2;
  p.m = 2;
  // Half the sum of squares is zero just at (1, 1). The start (-1.2, 1) gives r = (10 * (1 -
  // 1.44), 2.2) = (-4.4, 2.2).
  p.residuals = [](const double* x, double* r) {
    r[0] = 10.0 * (x[1] - x[0] * x[0]);
    r[1] = 1.0 - x[0];
  };
  SolveOutcome out = solveProblem(p, {-1.2, 1.0});
  EXPECT_EQ(out.converged, 1);
  EXPECT_NEAR(out.x[0], 1.0, 1e-6);
  EXPECT_NEAR(out.x[1], 1.0, 1e-6);
  EXPECT_EQ(out.stderrText, "");
}

TEST(SolverSolve, OverdeterminedLinearProblemMatchesQr) {
  Eigen::MatrixXd a(6, 3);
  a << 1, 2, 0.5, -1, 0.3, 2, 0.7, -1.5, 1, 2, 1, -0.4, 0.1, 0.2, 3, -2, 1, 1;
  Eigen::VectorXd b(6);
  b << 1, -2, 0.5, 3, -1, 2;
  // With six equations for three unknowns the residuals generally do not vanish at the minimum, so
  // the reference is a least-squares solution from QR and not a point where r = 0.
  const Eigen::VectorXd expected = a.colPivHouseholderQr().solve(b);
  Problem p = linearProblem(a, b);
  SolveOutcome out = solveProblem(p, {0.0, 0.0, 0.0});
  ASSERT_EQ(out.converged, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(out.x[i], expected[i], 1e-7) << i;
  }
}

TEST(SolverSolve, CallersJacobianReplacesForwardDifferences) {
  // Rosenbrock with its exact Jacobian: the minimum is reached, the
  // Jacobian function is used, and the residual function is called far
  // less often than with forward differences.
  struct Calls {
    int residuals = 0;
    int jacobians = 0;
  } calls;
  // Neither lambda captures anything, since it must convert to a plain C function pointer; the
  // counters travel through the user data pointer instead.
  auto residuals = [](RuntimeThreadHandle, void* data, const double* x, double* r) {
    ++static_cast<Calls*>(data)->residuals;
    r[0] = 10.0 * (x[1] - x[0] * x[0]);
    r[1] = 1.0 - x[0];
  };
  auto jacobian = [](RuntimeThreadHandle, void* data, const double* x, double* j) {
    ++static_cast<Calls*>(data)->jacobians;
    // The Jacobian is filled row by row: j[0] and j[1] are the derivatives of r[0] by x[0] and
    // x[1], j[2] and j[3] those of r[1].
    j[0] = -20.0 * x[0];
    j[1] = 10.0;
    j[2] = -1.0;
    j[3] = 0.0;
  };
  RuntimeThreadHandle thread = kemo::runtime::entry::currentRuntimeThread();
  ASSERT_NE(thread, nullptr);
  const RuntimeObjectHandle solver = __kemo_solver_create(thread);
  ASSERT_NE(solver, 0);
  const double x0[2] = {-1.2, 1.0};
  double x[2] = {0.0, 0.0};
  EXPECT_EQ(__kemo_solver_solve_with_jacobian(thread, solver, 2, 2, x0, x, &calls, residuals, jacobian), 1);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_GT(calls.jacobians, 0);
  // Saved before the counters are reset, because the second solve counts into the same struct.
  const int withJacobian = calls.residuals;
  calls = Calls{};
  // A null Jacobian function selects forward differences. The start point is the same x0,
  // untouched by the first solve, so the two residual counts can be compared.
  EXPECT_EQ(__kemo_solver_solve_with_jacobian(thread, solver, 2, 2, x0, x, &calls, residuals, nullptr), 1);
  EXPECT_EQ(calls.jacobians, 0);
  EXPECT_LT(withJacobian, calls.residuals);
  __kemo_solver_release(thread, solver);
}

// Two equations in four unknowns have many exact solutions, and J^T J has rank 2 at most, so the
// undamped system would be singular. The test therefore checks the residual at the answer and not
// the answer's coordinates.
TEST(SolverSolve, UnderdeterminedProblemReachesZeroResidual) {
  Eigen::MatrixXd a(2, 4);
  a << 1, 2, -1, 0.5, 0.3, -1, 2, 1;
  Eigen::VectorXd b(2);
  b << 3, -1;
  Problem p = linearProblem(a, b);
  SolveOutcome out = solveProblem(p, {0.5, 0.5, 0.5, 0.5});
  ASSERT_EQ(out.converged, 1);
  const Eigen::VectorXd r = a * Eigen::Map<Eigen::VectorXd>(out.x.data(), 4) - b;
  EXPECT_LT(r.norm(), 1e-6);
}

TEST(SolverSolve, ZeroResidualsConvergeAtOnceWithTheStartBitForBit) {
  Problem p;
  p.n = 3;
  p.m = 2;
  p.residuals = [](const double*, double* r) { r[0] = r[1] = 0.0; };
  // Values that would show a perturbation not undone exactly: 0.1 and -1/3 have no exact binary
  // form, and 1e300 overflows when squared.
  const std::vector<double> x0 = {0.1, -1.0 / 3.0, 1e300};
  SolveOutcome out = solveProblem(p, x0);
  EXPECT_EQ(out.converged, 1);
  // The result array starts as -12345, so a match also shows that the start is copied out when no
  // step is taken. Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
  EXPECT_EQ(std::memcmp(out.x.data(), x0.data(), sizeof(double) * x0.size()), 0);
  // The start residuals and one Jacobian (N + 1 calls), then no step at all.
  EXPECT_EQ(p.calls, 1 + p.n + 1);
}

TEST(SolverSolve, EmptyProblems) {
  struct Case {
    const char* name;
    int n;
    int m;
  };
  for (const Case& c : {Case{"no unknowns", 0, 3}, Case{"no residuals", 2, 0}, Case{"nothing", 0, 0}}) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.n = c.n;
    p.m = c.m;
    // The residuals are constant and not zero, so in the case with no unknowns the cost is 1.5 and
    // the solve must still count as converged, there being nothing to vary.
    p.residuals = [m = c.m](const double*, double* r) {
      for (int j = 0; j < m; ++j) {
        r[j] = 1.0;
      }
    };
    std::vector<double> x0(static_cast<size_t>(c.n), 0.25);
    SolveOutcome out = solveProblem(p, x0);
    EXPECT_EQ(out.converged, 1);
    // With n = 2 and m = 0 the result must become {0.25, 0.25}, replacing the fill value; with n =
    // 0 both vectors are empty.
    EXPECT_EQ(out.x, x0);
    EXPECT_EQ(out.stderrText, "");
  }
}

// The first trial point of a linear problem r = A x - b: the step solves
// (J^T J with its diagonal clamped to [1e-6, 1e32] and damped by
// lambda = 1e-3 with the 1e-4 identity mixture) s = -J^T r, without any
// scaling by the diagonal.
TEST(SolverSolve, FirstTrialStepSolvesTheClampedDampedSystem) {
  struct Case {
    const char* name;
    Eigen::MatrixXd a;
    Eigen::VectorXd b;
    Eigen::VectorXd x0;
  };
  // Fills the matrix row by row. The iterator is not checked against the end of the list, so a
  // case must give exactly rows * cols values.
  auto matrix = [](int rows, int cols, std::initializer_list<double> values) {
    Eigen::MatrixXd m(rows, cols);
    auto it = values.begin();
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < cols; ++j) {
        m(i, j) = *it++;
      }
    }
    return m;
  };
  const Case cases[] = {
      {"diagonal inside the clamp", matrix(1, 1, {3.0}), matrix(1, 1, {2.0}), matrix(1, 1, {0.7})},
      {"diagonal raised to 1e-6", matrix(1, 1, {1e-4}), matrix(1, 1, {2.0}), matrix(1, 1, {0.7})},
      {"diagonal lowered to 1e32", matrix(1, 1, {1e17}), matrix(1, 1, {2.0}), matrix(1, 1, {0.7})},
      {"columns of unequal scale", matrix(3, 2, {2.0, 0.01, -1.0, 0.03, 0.5, -0.02}), matrix(3, 1, {1.0, -2.0, 0.5}),
       matrix(2, 1, {0.3, -4.0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.cols());
    Problem p = linearProblem(c.a, c.b);
    std::vector<Eigen::VectorXd> inputs;
    // Replaces the function set by linearProblem with one that also keeps a copy of each input
    // point. The copy matters because the pointer refers to a buffer whose contents may change
    // between calls.
    p.residuals = [&c, &inputs, n](const double* x, double* r) {
      inputs.emplace_back(Eigen::Map<const Eigen::VectorXd>(x, n));
      Eigen::Map<Eigen::VectorXd>(r, c.a.rows()) = c.a * inputs.back() - c.b;
    };
    // One iteration is enough to produce the first trial point. The outcome is ignored, since
    // whether that step converges depends on the case.
    solveProblem(p, std::vector<double>(c.x0.data(), c.x0.data() + n), 1);

    Eigen::MatrixXd damped = c.a.transpose() * c.a;
    for (int i = 0; i < n; ++i) {
      // The squares of the small and large entries fall outside the clamp: 1e-4 gives 1e-8, raised
      // to 1e-6, and 1e17 gives 1e34, lowered to 1e32.
      const double d = std::min(std::max(damped(i, i), 1e-6), 1e32);
      // For a = 3 the diagonal 9 becomes 9 + 1e-3 * (0.9999 * 9 + 1e-4) = 9.0089992. The gradient
      // is 3 * (2.1 - 2) = 0.3, so the trial lies near 0.7 - 0.0333 = 0.6667. With the diagonal at
      // 1e-6 the constant 1e-4 part dominates the damping, so leaving it out would show there.
      damped(i, i) = d + 1e-3 * ((1.0 - 1e-4) * d + 1e-4);
    }
    const Eigen::VectorXd gradient = c.a.transpose() * (c.a * c.x0 - c.b);
    const Eigen::VectorXd expected = c.x0 + damped.colPivHouseholderQr().solve(-gradient);
    // The start, the Jacobian's N + 1 evaluations, then the trial point.
    ASSERT_GE(inputs.size(), static_cast<size_t>(n + 3));
    // Index 0 is the start and 1 to n + 1 are the Jacobian's evaluations, which makes n + 2 the
    // first trial: index 3 for one unknown, 4 for two.
    const Eigen::VectorXd& trial = inputs[static_cast<size_t>(n + 2)];
    for (int i = 0; i < n; ++i) {
      // The tolerance is relative because the expected points range from below 1 to above 100 in
      // size.
      EXPECT_NEAR(trial[i], expected[i], 1e-9 * std::fabs(expected[i])) << i;
    }
  }
}

// The stops: the largest gradient component at most 1e-6 ends the solve
// before any step; an accepted step that lowers the cost by at most 1e-12
// times the previous cost ends it as converged. Residuals are (offset, x - 1).
TEST(SolverSolve, GradientAndCostTolerances) {
  struct Case {
    const char* name;
    double offset;
    double x0;
    int maxIterations;  // 0: the default
    int converged;
    bool stepTaken;
  };
  const Case cases[] = {
      {"gradient 0.9e-6", 0.0, 1.0 + 0.9e-6, 0, 1, false},
      {"gradient 1.1e-6", 0.0, 1.0 + 1.1e-6, 0, 1, true},
      // The first step lowers the cost by about 0.5, against 1e-12 times
      // a cost of 6.05e11 (0.605) or 4.05e11 (0.405).
      {"cost drop within 1e-12 of the cost", 1.1e6, 0.0, 1, 1, true},
      {"cost drop beyond 1e-12 of the cost", 0.9e6, 0.0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.n = 1;
    p.m = 2;
    // The offset raises the cost but has derivative zero, so the gradient is just x - 1. That lets
    // the cases set the size of the cost and the gradient independently.
    p.residuals = [offset = c.offset](const double* x, double* r) {
      r[0] = offset;
      r[1] = x[0] - 1.0;
    };
    // The cost cases allow a single iteration, so a drop too large to stop the solve runs into the
    // limit and answers 0 instead of converging one step later.
    SolveOutcome out = solveProblem(p, {c.x0}, c.maxIterations);
    EXPECT_EQ(out.converged, c.converged);
    EXPECT_EQ(out.stderrText, c.converged == 1 ? "" : kNotConverged);
    // Without a step: the start and the Jacobian's N + 1 evaluations only.
    EXPECT_EQ(p.calls > 1 + p.n + 1, c.stepTaken) << p.calls;
    if (!c.stepTaken) {
      // An exact comparison: without a step the answer must be the start itself, though x = 1
      // would have a lower cost.
      EXPECT_EQ(out.x, std::vector<double>{c.x0});
    }
  }
}

// A spike at the start point: every step away from it raises the cost, so
// every trial is rejected and each iteration costs one call.
Problem spikeProblem(int& iterationsAfterStart) {
  Problem p;
  p.n = 1;
  p.m = 1;
  p.residuals = [&iterationsAfterStart](const double* x, double* r) {
    // The test for 0.5 is exact, so even the Jacobian's small step reads 2.0. The difference
    // quotient is then large and the gradient stop does not end the solve at the start.
    r[0] = x[0] == 0.5 ? 1.0 : 2.0;
    (void)iterationsAfterStart;
  };
  return p;
}

TEST(SolverSolve, IterationLimitPrintsTheWarningAndLeavesTheResultUntouched) {
  int unused = 0;
  Problem p = spikeProblem(unused);
  // The result array is filled with 42, a value that differs from the start, so the test can tell
  // an untouched result from one overwritten with the start.
  SolveOutcome out = solveProblem(p, {0.5}, 3, 42.0);
  EXPECT_EQ(out.converged, 0);
  EXPECT_EQ(out.x, std::vector<double>{42.0});
  EXPECT_EQ(out.stderrText, kNotConverged);
  EXPECT_EQ(p.calls, 1 + 2 + 3);  // start, Jacobian (N + 1), three rejected trials
}

TEST(SolverSolve, GrowingDampingEndsTheSolveAsConverged) {
  int unused = 0;
  Problem p = spikeProblem(unused);
  // The same spike that answers 0 after three iterations answers 1 under the default limit. No
  // trial lowers the cost, so the result is still the start.
  SolveOutcome out = solveProblem(p, {0.5});
  EXPECT_EQ(out.converged, 1);
  EXPECT_EQ(out.x, std::vector<double>{0.5});
  // One start call and two Jacobian calls are fixed, which leaves fewer than 150 for rejected
  // trials.
  EXPECT_LT(p.calls, 1 + 2 + 150);
}

TEST(SolverSolve, MaximumBelowOneIsRefusedAndTheOldLimitKept) {
  int unused = 0;
  Problem p = spikeProblem(unused);
  RuntimeThreadHandle thread = currentRuntimeThread();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  ASSERT_NE(solver, 0);
  // A limit of 4 is visible in the call count below: 1 + 2 + 4 = 7 calls, each rejected trial
  // costing one.
  __kemo_solver_set_max_iterations(thread, solver, 4);
  for (int bad : {0, -1, std::numeric_limits<int>::min()}) {
    ::testing::internal::CaptureStderr();
    __kemo_solver_set_max_iterations(thread, solver, bad);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "max iterations must be greater than zero\n") << bad;
  }
  double x = 0.5;
  ::testing::internal::CaptureStderr();
  // The start and the result are the same variable here, so the solve must also work when the two
  // arrays coincide.
  EXPECT_EQ(__kemo_solver_solve(thread, solver, 1, 1, &x, &x, &p, problemCallback), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNotConverged);
  EXPECT_EQ(p.calls, 1 + 2 + 4);
  __kemo_solver_release(thread, solver);
}

TEST(SolverSolve, CallbackGetsTheThreadAndBuffersOfItsOwn) {
  Problem p;
  p.n = 2;
  p.m = 2;
  p.residuals = [](const double* x, double* r) {
    r[0] = x[0] - 1.0;
    r[1] = x[1] + 2.0;
  };
  std::vector<double> x0 = {0.0, 0.0};
  SolveOutcome out = solveProblem(p, x0);
  ASSERT_EQ(out.converged, 1);
  EXPECT_EQ(p.seenThread, currentRuntimeThread());
  // The pointers are just compared, not read, because the buffers behind them may be gone by now.
  // Returning the outcome keeps the address of its vector's storage, so out.x.data() is still the
  // array the solve was given.
  for (const double* seen : p.seenInputs) {
    EXPECT_NE(seen, x0.data());
    EXPECT_NE(seen, out.x.data());
  }
  EXPECT_NEAR(out.x[0], 1.0, 1e-6);
  EXPECT_NEAR(out.x[1], -2.0, 1e-6);
}

TEST(SolverSolve, SameSolverWithDifferentSizes) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  // The sizes shrink, grow past the first and shrink again on one handle, so values or dimensions
  // left over from an earlier solve would spoil a later one.
  for (int n : {3, 1, 5, 3}) {
    SCOPED_TRACE(n);
    Problem p;
    p.n = n;
    p.m = n + 1;
    p.residuals = [n](const double* x, double* r) {
      for (int i = 0; i < n; ++i) {
        r[i] = x[i] - i;
      }
      // The extra residual is zero everywhere. It makes m differ from n, so swapping the two
      // dimensions would not go unnoticed.
      r[n] = 0.0;
    };
    std::vector<double> x0(static_cast<size_t>(n), 10.0);
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    ASSERT_EQ(__kemo_solver_solve(thread, solver, n, n + 1, x0.data(), x.data(), &p, problemCallback), 1);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i], i, 1e-8);
    }
  }
  __kemo_solver_release(thread, solver);
}

TEST(SolverSolve, ResidualsThatAreNotNumbersDoNotConverge) {
  Problem p;
  p.n = 2;
  p.m = 1;
  // A comparison with NaN is false, so a stop written as "value at most limit" cannot hold. The
  // solve must end with the warning and leave the result at 7.
  p.residuals = [](const double*, double* r) { r[0] = std::numeric_limits<double>::quiet_NaN(); };
  SolveOutcome out = solveProblem(p, {1.0, 2.0}, 0, 7.0);
  EXPECT_EQ(out.converged, 0);
  EXPECT_EQ(out.x, (std::vector<double>{7.0, 7.0}));
  EXPECT_EQ(out.stderrText, kNotConverged);
}

// Arguments the solve refuses: the entry prints one line and answers 0.
TEST(SolverSolve, BadArgumentsArePrintedAndAnsweredWithZero) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  Problem p;
  p.residuals = [](const double*, double*) {};
  // Both arrays hold two doubles although one case claims 65536 unknowns, so that case has to be
  // refused before the start is read. Its product 65536 * 65536 is 2^32, past the range of int.
  double x0[2] = {1.0, 2.0};
  double out[2] = {5.0, 5.0};
  struct Case {
    const char* name;
    int n;
    int m;
    const double* x0;
    double* xOut;
    CFunctionNtoM function;
    const char* printed;
  };
  const Case cases[] = {
      {"negative n", -1, 1, x0, out, problemCallback, "Negative array size: -1\n"},
      {"negative m", 1, -3, x0, out, problemCallback, "Negative array size: -3\n"},
      {"null function", 2, 1, x0, out, nullptr, "null\n"},
      {"null start", 2, 1, nullptr, out, problemCallback, "null\n"},
      {"null result", 2, 0, x0, nullptr, problemCallback, "null\n"},
      {"m * n past int", 65536, 65536, x0, out, problemCallback, "integer overflow\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.n = c.n;
    p.m = c.m;
    ::testing::internal::CaptureStderr();
    // All cases share one solver, so a refusal must not leave it marked as in use, or the next
    // case would print a different line.
    EXPECT_EQ(__kemo_solver_solve(thread, solver, c.n, c.m, c.x0, c.xOut, &p, c.function), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    // A refused solve leaves the caller's result as it was.
    EXPECT_EQ(out[0], 5.0);
  }
  __kemo_solver_release(thread, solver);
}

TEST(SolverSolve, HandleErrorsOfTheEntries) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  // The handle's value is kept after the release and reused below, where it must be reported like
  // the zero handle.
  RuntimeObjectHandle released = __kemo_solver_create(thread);
  __kemo_solver_release(thread, released);
  struct Case {
    const char* name;
    RuntimeObjectHandle handle;
    const char* printed;
  };
  const Case cases[] = {
      {"zero", 0, "null\n"},
      {"released", released, "null\n"},
      {"negative", -1, "Invalid handle\n"},
      {"beyond every block", 1'000'000, "Invalid handle\n"},
      {"past 32-bit slots", int64_t{1} << 40, "integer overflow\n"},
  };
  double x = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // The user data is null and problemCallback would dereference it, so the handle has to be
    // rejected before the first evaluation.
    EXPECT_EQ(__kemo_solver_solve(thread, c.handle, 1, 1, &x, &x, nullptr, problemCallback), 0);
    __kemo_solver_set_max_iterations(thread, c.handle, 10);
    // The solve and the setter each print the line once, hence the doubled text.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.printed) + c.printed);
    ::testing::internal::CaptureStderr();
    // Release is silent for bad handles, unlike the other two entries, and may be repeated.
    __kemo_solver_release(thread, c.handle);
    __kemo_solver_release(thread, c.handle);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(SolverSolve, ThreadHandleThatIsNotTheCallersIsRefused) {
  RuntimeThreadHandle mine = currentRuntimeThread();
  RuntimeObjectHandle solver = __kemo_solver_create(mine);
  RuntimeThreadHandle other = nullptr;
  // The join ends the thread before its handle is read, so there is no race on the variable and
  // the handle belongs to a thread that has exited.
  std::thread([&] { other = currentRuntimeThread(); }).join();  // detached again at its exit
  for (RuntimeThreadHandle bad : {RuntimeThreadHandle{nullptr}, other}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(__kemo_solver_create(bad), 0);
    double x = 0.0;
    EXPECT_EQ(__kemo_solver_solve(bad, solver, 1, 1, &x, &x, nullptr, problemCallback), 0);
    __kemo_solver_release(bad, solver);
    // Two lines for three calls: create and solve each report the bad thread handle, while release
    // ignores it without printing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Invalid runtime thread handle\nInvalid runtime thread handle\n");
  }
  // The refused release left the solver alive.
  ::testing::internal::CaptureStderr();
  // A released handle would print "null" here, so silence shows the solver still exists.
  __kemo_solver_set_max_iterations(mine, solver, 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  __kemo_solver_release(mine, solver);
}

TEST(SolverSolve, ResidualFunctionCallingBackIntoItsOwnSolverIsRefused) {
  struct Reentry {
    RuntimeObjectHandle solver = 0;
    int innerResult = -1;
  } reentry;
  RuntimeThreadHandle thread = currentRuntimeThread();
  reentry.solver = __kemo_solver_create(thread);
  auto callback = [](RuntimeThreadHandle t, void* userData, const double* x, double* r) {
    auto* state = static_cast<Reentry*>(userData);
    // The value -1 marks that no inner solve was tried yet. The refused attempt stores 0, so later
    // evaluations skip it and the message appears once.
    if (state->innerResult == -1) {
      double y = 0.0;
      state->innerResult = __kemo_solver_solve(t, state->solver, 1, 1, &y, &y, userData, +[](RuntimeThreadHandle, void*, const double*, double* rr) { rr[0] = 0.0; });
    }
    r[0] = x[0] - 3.0;
  };
  double x = 0.0;
  ::testing::internal::CaptureStderr();
  // The outer solve must go on and converge to 3 although the entry called from inside its
  // callback reported an error.
  EXPECT_EQ(__kemo_solver_solve(thread, reentry.solver, 1, 1, &x, &x, &reentry, callback), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Solver is already in use\n");
  EXPECT_EQ(reentry.innerResult, 0);
  EXPECT_NEAR(x, 3.0, 1e-6);
  __kemo_solver_release(thread, reentry.solver);
}

TEST(SolverSolve, ErrorRaisedByTheResidualFunctionEndsTheSolveCleanly) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  Problem failing;
  failing.n = 2;
  failing.m = 1;
  failing.residuals = [&failing](const double* x, double* r) {
    // problemCallback counts before it forwards, so the throw comes in the third evaluation: after
    // the start and the Jacobian's own f(x), in its first perturbed column. This interrupts the
    // solve in the middle of a Jacobian.
    if (failing.calls == 3) {
      throw std::runtime_error("residuals failed");
    }
    r[0] = x[0] + x[1];
  };
  double x[2] = {1.0, 1.0};
  double out[2] = {9.0, 9.0};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(__kemo_solver_solve(thread, solver, 2, 1, x, out, &failing, problemCallback), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "residuals failed\n");
  EXPECT_EQ(out[0], 9.0);

  // The solver is free for the next solve (its buffers were freed on the way out).
  Problem fine;
  fine.n = 2;
  fine.m = 2;
  fine.residuals = [](const double* y, double* r) {
    r[0] = y[0] - 4.0;
    r[1] = y[1];
  };
  EXPECT_EQ(__kemo_solver_solve(thread, solver, 2, 2, x, out, &fine, problemCallback), 1);
  EXPECT_NEAR(out[0], 4.0, 1e-6);
  __kemo_solver_release(thread, solver);
}

TEST(SolverConcurrent, ManyThreadsSolvingAtOnceEachWithItsOwnSolver) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Sized before the threads start, so no vector reallocates under them and each thread writes
  // just its own elements.
  std::vector<std::vector<double>> results(kThreads);
  std::vector<int> converged(kThreads, -1);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results, &converged] {
      // The handle is fetched inside the thread because the entries refuse one that belongs to
      // another thread.
      RuntimeThreadHandle thread = currentRuntimeThread();
      Problem p;
      p.n = 2;
      p.m = 2;
      // A different target per thread moves the minimum to (target, target^2), such as (8, 64) for
      // t = 7, so results mixed up between threads would be seen.
      const double target = 1.0 + t;
      p.residuals = [target](const double* x, double* r) {
        r[0] = 10.0 * (x[1] - x[0] * x[0]);
        r[1] = target - x[0];
      };
      // Creating and releasing in every round makes the threads overlap in handling solver handles
      // as well as in solving.
      for (int round = 0; round < 20; ++round) {
        RuntimeObjectHandle solver = __kemo_solver_create(thread);
        std::vector<double> x0 = {-1.2, 1.0};
        results[t].assign(2, 0.0);
        converged[t] = __kemo_solver_solve(thread, solver, 2, 2, x0.data(), results[t].data(), &p, problemCallback);
        __kemo_solver_release(thread, solver);
        if (converged[t] != 1 || p.seenThread != thread) {
          converged[t] = 0;
          return;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(converged[t], 1) << t;
    EXPECT_NEAR(results[t][0], 1.0 + t, 1e-6) << t;
    // The second coordinate follows the square of the first, so an error there grows by about 2 *
    // target, up to 16 times; its tolerance is ten times wider.
    EXPECT_NEAR(results[t][1], (1.0 + t) * (1.0 + t), 1e-5) << t;
  }
}

}  // namespace
}  // namespace kemo_test
