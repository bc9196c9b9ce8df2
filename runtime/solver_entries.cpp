/*
 * C entry points for creating, configuring, running and releasing a solver known to callers only
 * by its handle. Create puts a new object in the solver table, and later calls look it up there
 * again, so no state is kept in this code itself.
 */
#include "solver_entries.h"

#include <memory>

#include "native_numerical_solver.h"
#include "object_handle_table.h"
#include "runtime_entry.h"

namespace {

using kemo::runtime::HandleKind;
using kemo::runtime::NativeNumericalSolver;

kemo::runtime::ObjectHandleTable& solverTable() {
  return kemo::runtime::objectHandleTable(HandleKind::Solver);
}

// Callers use the result as a temporary, which shares ownership of the solver until the forwarded
// call has returned.
std::shared_ptr<NativeNumericalSolver> resolveSolver(RuntimeObjectHandle solver) {
  return kemo::runtime::resolveAs<NativeNumericalSolver>(solverTable(), solver);
}

}  // namespace

extern "C" {

RuntimeObjectHandle __kemo_solver_create(RuntimeThreadHandle thread) {
  return kemo::runtime::runEntry(thread, RuntimeObjectHandle{0},
                                 [] { return solverTable().create(std::make_shared<NativeNumericalSolver>()); });
}

void __kemo_solver_set_max_iterations(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int maximum) {
  kemo::runtime::runVoidEntry(thread, [&] { resolveSolver(solver)->setMaxIterations(maximum); });
}

int __kemo_solver_solve(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n, int m, const double* x0,
                        double* xOut, void* userData, CFunctionNtoM function) {
  // The thread handle goes both to the wrapper and into the solve.
  return kemo::runtime::runEntry(thread, 0, [&] {
    return resolveSolver(solver)->solve(thread, n, m, x0, xOut, userData, function);
  });
}

void __kemo_solver_release(RuntimeThreadHandle thread, RuntimeObjectHandle solver) {
  kemo::runtime::runReleaseEntry(thread, HandleKind::Solver, solver);
}

}  // extern "C"
