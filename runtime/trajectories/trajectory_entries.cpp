/*
 * Exposes trajectories and their solvers as C functions over opaque handles, each body running
 * inside an entry wrapper. The calls that sample, measure or solve through a handle look up their
 * objects, hold shared pointers to them and take their inUse flags, so overlapping use is refused.
 * A trajectory comes either from the one-shot creation, already solved by a temporary plain
 * solver, or empty from __kemo_TrajectoryCreate, to be filled through a solver handle whose
 * caching solver lives on between calls.
 */
#include "runtime/trajectories/trajectory_entries.h"

#include <memory>

#include "runtime/entry/object_handle_table.h"
#include "runtime/entry/runtime_entry.h"
#include "runtime/entry/use_guard.h"
#include "runtime/trajectories/cached_min_jerk_solver.h"
#include "runtime/trajectories/trajectory.h"

namespace {

using kemo::runtime::entry::HandleKind;
using kemo::runtime::entry::ObjectHandleTable;
using kemo::runtime::entry::objectHandleTable;
using kemo::runtime::entry::resolveAs;
using kemo::runtime::entry::RuntimeError;
using kemo::runtime::entry::UseGuard;
using kemo::runtime::trajectories::CachedMinJerkSolver;
using kemo::runtime::trajectories::MinJerkSolver;
using kemo::runtime::trajectories::NativeTrajectory;
using kemo::runtime::trajectories::NativeTrajectorySolver;

constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusFailure = 4;
constexpr const char* kTrajectoryInUse = "Trajectory is already in use";
constexpr const char* kSolverInUse = "Solver is already in use";

ObjectHandleTable& trajectoryTable() { return objectHandleTable(HandleKind::Trajectory); }
ObjectHandleTable& solverTable() { return objectHandleTable(HandleKind::TrajectorySolver); }

std::shared_ptr<NativeTrajectory> resolveTrajectory(RuntimeObjectHandle handle) {
  return resolveAs<NativeTrajectory>(trajectoryTable(), handle);
}

// Closes the solver when the scope ends, also when an error passes through.
class ClosingScope {
 public:
  explicit ClosingScope(NativeTrajectorySolver& solver) : solver_(solver) {}
  ~ClosingScope() { solver_.close(); }
  ClosingScope(const ClosingScope&) = delete;
  ClosingScope& operator=(const ClosingScope&) = delete;

 private:
  NativeTrajectorySolver& solver_;
};

}  // namespace

extern "C" {

RuntimeObjectHandle __kemo_TrajectoryCreateUnconstrainedQp(RuntimeThreadHandle thread, int32_t n,
                                                           const double* positions, const double* velocities,
                                                           const double* accelerations, const double* times) {
  return kemo::runtime::entry::runEntry(thread, RuntimeObjectHandle{0}, [&] {
    NativeTrajectorySolver solver(std::make_unique<MinJerkSolver>());
    auto trajectory = std::make_shared<NativeTrajectory>();
    {
      // The inner scope closes the solver before a handle is made. Creating the handle last means
      // that a solve that throws leaves no entry in the table, and the trajectory is freed with
      // its shared pointer.
      ClosingScope closing(solver);
      solver.solveUnconstrainedQp(n, positions, velocities, accelerations, times, trajectory->trajectory);
    }
    return trajectoryTable().create(trajectory);
  });
}

RuntimeObjectHandle __kemo_TrajectoryCreate(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory) {
  return kemo::runtime::entry::runEntry(thread, RuntimeObjectHandle{0}, [&] {
    // The looked-up object is dropped: the new trajectory takes nothing from it and starts empty,
    // so duration and state raise an error until a solve fills it.
    resolveTrajectory(trajectory);
    return trajectoryTable().create(std::make_shared<NativeTrajectory>());
  });
}

double __kemo_TrajectoryGetDuration(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory) {
  return kemo::runtime::entry::runEntry(thread, 0.0, [&] {
    std::shared_ptr<NativeTrajectory> native = resolveTrajectory(trajectory);
    // Even this read needs the flag, because a solve running at the same time may replace the
    // times array. The guard is declared after native and so ends first, while the object holding
    // the flag still exists.
    UseGuard guard(native->inUse, kTrajectoryInUse);
    return native->trajectory.duration();
  });
}

int32_t __kemo_TrajectoryGetState(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory, double time,
                                  double* position, double* velocity, double* acceleration) {
  return kemo::runtime::entry::runEntry(thread, kStatusFailure, [&] {
    std::shared_ptr<NativeTrajectory> native = resolveTrajectory(trajectory);
    UseGuard guard(native->inUse, kTrajectoryInUse);
    // Sampling writes the cached segment and the shared state record, so two samplers would
    // disturb each other without the guard.
    native->trajectory.getState(time, native->state);
    // Tested after sampling, so an empty trajectory is reported ahead of a null output, and the
    // outputs are written either all or not at all.
    if (position == nullptr || velocity == nullptr || acceleration == nullptr) {
      throw RuntimeError();  // reported like any absent object
    }
    *position = native->state.position;
    *velocity = native->state.velocity;
    *acceleration = native->state.acceleration;
    return kStatusSuccess;
  });
}

void __kemo_TrajectoryRelease(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory) {
  kemo::runtime::entry::runReleaseEntry(thread, HandleKind::Trajectory, trajectory);
}

RuntimeObjectHandle __kemo_TrajectorySolverCreate(RuntimeThreadHandle thread) {
  return kemo::runtime::entry::runEntry(thread, RuntimeObjectHandle{0}, [] {
    return solverTable().create(std::make_shared<NativeTrajectorySolver>(std::make_unique<CachedMinJerkSolver>()));
  });
}

int32_t __kemo_TrajectorySolverSolveUnconstrainedQp(RuntimeThreadHandle thread, RuntimeObjectHandle solver, int32_t n,
                                                    const double* positions, const double* velocities,
                                                    const double* accelerations, const double* times,
                                                    RuntimeObjectHandle trajectory) {
  return kemo::runtime::entry::runEntry(thread, kStatusFailure, [&] {
    std::shared_ptr<NativeTrajectorySolver> native = resolveAs<NativeTrajectorySolver>(solverTable(), solver);
    std::shared_ptr<NativeTrajectory> target = resolveTrajectory(trajectory);
    // Both handles are resolved before a flag is taken. If the trajectory turns out busy, the
    // error unwinds solverGuard and the solver is free again.
    UseGuard solverGuard(native->inUse, kSolverInUse);
    UseGuard trajectoryGuard(target->inUse, kTrajectoryInUse);
    return native->solveUnconstrainedQp(n, positions, velocities, accelerations, times, target->trajectory);
  });
}

void __kemo_TrajectorySolverRelease(RuntimeThreadHandle thread, RuntimeObjectHandle solver) {
  kemo::runtime::entry::runReleaseEntry(thread, HandleKind::TrajectorySolver, solver);
}

}  // extern "C"
