#pragma once
// Residual problems for the runtime solver tests: a C callback that forwards
// to a C++ function and counts its calls.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/entry_points.h"

namespace kemo_test {

using kemo::runtime::entry::currentRuntimeThread;

struct Problem {
  int n = 0;
  int m = 0;
  std::function<void(const double* x, double* residuals)> residuals;
  int calls = 0;
  RuntimeThreadHandle seenThread = nullptr;
  std::vector<const double*> seenInputs;  // x pointers the callback received
};

extern "C" inline void problemCallback(RuntimeThreadHandle thread, void* userData, const double* x,
                                       double* residuals) {
  auto* problem = static_cast<Problem*>(userData);
  ++problem->calls;
  problem->seenThread = thread;
  problem->seenInputs.push_back(x);
  problem->residuals(x, residuals);
}

struct SolveOutcome {
  int converged = 0;
  std::vector<double> x;
  std::string stderrText;
};

// Creates a solver on the calling thread, optionally sets its limit, solves
// from x0 (xOut starts as `fill`), releases it, and captures standard error.
inline SolveOutcome solveProblem(Problem& problem, const std::vector<double>& x0, int maxIterations = 0,
                                 double fill = -12345.0) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  SolveOutcome outcome;
  outcome.x.assign(x0.size(), fill);
  ::testing::internal::CaptureStderr();
  RuntimeObjectHandle solver = __kemo_solver_create(thread);
  if (maxIterations > 0) {
    __kemo_solver_set_max_iterations(thread, solver, maxIterations);
  }
  outcome.converged = __kemo_solver_solve(thread, solver, problem.n, problem.m, x0.data(), outcome.x.data(),
                                          &problem, problemCallback);
  __kemo_solver_release(thread, solver);
  outcome.stderrText = ::testing::internal::GetCapturedStderr();
  return outcome;
}

}  // namespace kemo_test
