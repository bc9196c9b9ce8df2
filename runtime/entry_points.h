#pragma once
// Everything the library calls in the runtime component, and the only runtime
// header that library code outside runtime/ includes. Each entry point
// follows the runtime entry convention (runtime/entry/runtime_entry.h): the
// first argument is the calling thread's handle from
// kemo::runtime::entry::currentRuntimeThread(); errors are printed as one
// line on standard error and turned into the entry's failure value. Internal
// to the library on Linux: nothing here is exported from libkemo.so. The
// Windows and macOS builds export every runtime entry point; each one is
// declared with KEMO_RUNTIME_ENTRY for that.

#include <cstdint>

#if defined(_WIN32)
#  define KEMO_RUNTIME_ENTRY __declspec(dllexport)
#elif defined(__APPLE__)
#  define KEMO_RUNTIME_ENTRY __attribute__((visibility("default")))
#else
#  define KEMO_RUNTIME_ENTRY
#endif

// One thread's attachment to a runtime; null means none.
typedef struct KemoRuntimeThread_* RuntimeThreadHandle;

// A handle of a runtime object: a positive number; 0 means no object.
typedef int64_t RuntimeObjectHandle;

extern "C" {
// A C residual function: reads x (N values), writes residuals (M values).
// `thread` is the calling thread's runtime handle, `userData` the caller's
// word, passed through unchanged.
typedef void (*CFunctionNtoM)(RuntimeThreadHandle thread, void* userData, const double* x, double* residuals);
// A C Jacobian function: reads x (N values), writes the M x N Jacobian of the
// residuals row by row (entry (i, k) at jacobian[i * N + k]).
typedef void (*CJacobianNtoM)(RuntimeThreadHandle thread, void* userData, const double* x, double* jacobian);
}

namespace kemo::runtime::entry {

// The calling thread's runtime handle. The first call on a thread creates the
// runtime (first thread of the process) or attaches the thread, under one
// process-wide mutex; it is attempted once per thread, and a failed attempt
// leaves the handle null for the rest of the thread's life (entry points then
// refuse the null handle). Thread-safe; never throws.
RuntimeThreadHandle currentRuntimeThread() noexcept;

}  // namespace kemo::runtime::entry

// The least-squares solver.
//
// Typical use (one thread; a solver must not be used by two threads at once):
//   RuntimeThreadHandle t = kemo::runtime::entry::currentRuntimeThread();
//   RuntimeObjectHandle h = __kemo_solver_create(t);
//   __kemo_solver_set_max_iterations(t, h, 150);
//   int converged = __kemo_solver_solve(t, h, n, m, x0, xOut, context, residuals);
//   __kemo_solver_release(t, h);

extern "C" {

// Creates a solver (iteration limit 150). Returns its handle; 0 on error.
KEMO_RUNTIME_ENTRY RuntimeObjectHandle __kemo_solver_create(RuntimeThreadHandle thread);

// Sets the solver's iteration limit. A maximum below 1 is refused with the
// line "max iterations must be greater than zero" and the previous limit stays.
KEMO_RUNTIME_ENTRY void __kemo_solver_set_max_iterations(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int maximum);

// Minimises half the sum of the m squared residuals that `function` computes
// from n unknowns, starting at x0 (n values). `function` is called on this
// thread, with this thread's handle, `userData` unchanged, and buffers of the
// solver's own. Returns 1 when converged (xOut then holds the n solution
// values); 0 otherwise, leaving xOut untouched. When the iteration limit is
// reached the line "Warning: IK solution did not converge within allowed
// iterations." goes to standard error.
KEMO_RUNTIME_ENTRY int __kemo_solver_solve(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n, int m, const double* x0,
                        double* xOut, void* userData, CFunctionNtoM function);

// As __kemo_solver_solve, with the residuals' own Jacobian: `jacobian` is
// called where the solver would otherwise form one by forward differences
// (N + 1 calls of `function`). A null `jacobian` is forward differences.
KEMO_RUNTIME_ENTRY int __kemo_solver_solve_with_jacobian(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n,
                                                         int m, const double* x0, double* xOut, void* userData,
                                                         CFunctionNtoM function, CJacobianNtoM jacobian);

// Releases the solver. 0, a released handle or a number outside the table do
// nothing; never prints.
KEMO_RUNTIME_ENTRY void __kemo_solver_release(RuntimeThreadHandle thread, RuntimeObjectHandle solver);

}  // extern "C"
