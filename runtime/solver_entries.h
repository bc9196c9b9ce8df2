#pragma once
// Entry points of the runtime's least-squares solver. They follow the runtime
// entry convention (runtime_entry.h): the first argument is the calling
// thread's handle from kemo::runtime::currentRuntimeThread(); errors are
// printed as one line on standard error and turned into the failure value.
// Internal to the library: not exported from the shared library.
//
// Typical use (one thread; a solver must not be used by two threads at once):
//   RuntimeThreadHandle t = kemo::runtime::currentRuntimeThread();
//   RuntimeObjectHandle h = __kemo_solver_create(t);
//   __kemo_solver_set_max_iterations(t, h, 150);
//   int converged = __kemo_solver_solve(t, h, n, m, x0, xOut, context, residuals);
//   __kemo_solver_release(t, h);

#include <cstdint>

#include "native_function_n_to_m.h"
#include "object_handle_table.h"
#include "runtime_bridge.h"
#include "runtime_thread.h"

extern "C" {

// Creates a solver (iteration limit 150). Returns its handle; 0 on error.
RuntimeObjectHandle __kemo_solver_create(RuntimeThreadHandle thread);

// Sets the solver's iteration limit. A maximum below 1 is refused with the
// line "max iterations must be greater than zero" and the previous limit stays.
void __kemo_solver_set_max_iterations(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int maximum);

// Minimises half the sum of the m squared residuals that `function` computes
// from n unknowns, starting at x0 (n values). `function` is called on this
// thread, with this thread's handle, `userData` unchanged, and buffers of the
// solver's own. Returns 1 when converged (xOut then holds the n solution
// values); 0 otherwise, leaving xOut untouched. When the iteration limit is
// reached the line "Warning: IK solution did not converge within allowed
// iterations." goes to standard error.
int __kemo_solver_solve(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n, int m, const double* x0,
                        double* xOut, void* userData, CFunctionNtoM function);

// Releases the solver. 0, a released handle or a number outside the table do
// nothing; never prints.
void __kemo_solver_release(RuntimeThreadHandle thread, RuntimeObjectHandle solver);

}  // extern "C"
