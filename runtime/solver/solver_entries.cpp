/*
 * C entry points that turn a handle into a solver object and forward the call to it. The work runs
 * inside an entry wrapper that receives the calling thread and, where a value is returned, the
 * value to give back on failure. Both solve entries end in one implementation, with or without a
 * caller's Jacobian.
 */
#include "runtime/entry_points.h"

#include <memory>

#include "runtime/solver/native_numerical_solver.h"
#include "runtime/entry/object_handle_table.h"
#include "runtime/entry/runtime_entry.h"

namespace {

using kemo::runtime::entry::HandleKind;
using kemo::runtime::solver::NativeNumericalSolver;

kemo::runtime::entry::ObjectHandleTable& solverTable() {
  return kemo::runtime::entry::objectHandleTable(HandleKind::Solver);
}

// The returned shared_ptr lives until the caller's full expression ends, so the solver outlives
// the call made through it even if its table entry goes away meanwhile.
std::shared_ptr<NativeNumericalSolver> resolveSolver(RuntimeObjectHandle solver) {
  return kemo::runtime::entry::resolveAs<NativeNumericalSolver>(solverTable(), solver);
}

}  // namespace

extern "C" {

RuntimeObjectHandle __kemo_solver_create(RuntimeThreadHandle thread) {
  return kemo::runtime::entry::runEntry(thread, RuntimeObjectHandle{0},
                                 [] { return solverTable().create(std::make_shared<NativeNumericalSolver>()); });
}

void __kemo_solver_set_max_iterations(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int maximum) {
  kemo::runtime::entry::runVoidEntry(thread, [&] { resolveSolver(solver)->setMaxIterations(maximum); });
}

int __kemo_solver_solve(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n, int m, const double* x0,
                        double* xOut, void* userData, CFunctionNtoM function) {
  // No wrapper here, because the function called already has one.
  return __kemo_solver_solve_with_jacobian(thread, solver, n, m, x0, xOut, userData, function, nullptr);
}

int __kemo_solver_solve_with_jacobian(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int n, int m,
                                      const double* x0, double* xOut, void* userData, CFunctionNtoM function,
                                      CJacobianNtoM jacobian) {
  // The failure value 0 equals the result for no convergence, so the return value alone cannot
  // tell them apart.
  return kemo::runtime::entry::runEntry(thread, 0, [&] {
    return resolveSolver(solver)->solve(thread, n, m, x0, xOut, userData, function, jacobian);
  });
}

void __kemo_solver_release(RuntimeThreadHandle thread, RuntimeObjectHandle solver) {
  kemo::runtime::entry::runReleaseEntry(thread, HandleKind::Solver, solver);
}

}  // extern "C"
