#pragma once
// The runtime's own minimum-jerk trajectory service, for programs that drive
// the runtime directly. Nothing else in the library calls these entries.
// Each follows the runtime entry convention (runtime/entry/runtime_entry.h):
// the calling thread's handle first; errors printed as one line on standard
// error and turned into the entry's failure value. Trajectory and
// trajectory-solver handles have tables of their own, so one of each kind may
// carry the same number. A handle must not be used by two threads at once.
//
// Waypoints: n waypoints, times finite and strictly increasing; position,
// velocity and acceleration arrays of n values each, none of them null. NaN
// marks a free value, which the solve chooses to minimise the integral of
// the squared jerk; every other value must be finite.
//
// Typical use:
//   RuntimeObjectHandle solver = __kemo_TrajectorySolverCreate(thread);
//   RuntimeObjectHandle traj = __kemo_TrajectoryCreate(thread, anyLiveTrajectory)  // or a one-shot creation
//   __kemo_TrajectorySolverSolveUnconstrainedQp(thread, solver, n, p, v, a, t, traj);  // repeat freely
//   __kemo_TrajectoryGetState(thread, traj, time, &p, &v, &a);
//   __kemo_TrajectoryRelease(thread, traj); __kemo_TrajectorySolverRelease(thread, solver);

#include <cstdint>

#include "runtime/entry_points.h"

extern "C" {

// Solves through the n waypoints with a fresh solver and returns the handle
// of a new trajectory; 0 on failure.
KEMO_RUNTIME_ENTRY RuntimeObjectHandle __kemo_TrajectoryCreateUnconstrainedQp(RuntimeThreadHandle thread, int32_t n,
                                                                               const double* positions,
                                                                               const double* velocities,
                                                                               const double* accelerations,
                                                                               const double* times);

// Returns the handle of a new, empty trajectory (to be filled by a solver);
// `trajectory` must name a live trajectory and is not read or changed. 0 on
// failure.
KEMO_RUNTIME_ENTRY RuntimeObjectHandle __kemo_TrajectoryCreate(RuntimeThreadHandle thread,
                                                                RuntimeObjectHandle trajectory);

// The trajectory's duration in seconds; 0 on failure (an empty trajectory
// included).
KEMO_RUNTIME_ENTRY double __kemo_TrajectoryGetDuration(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory);

// Writes the position, velocity and acceleration at `time` (clamped to the
// trajectory's span). Returns KemoStatusSuccess (0), or KemoStatusFailure (4)
// for a bad handle, an empty trajectory or a null output pointer.
KEMO_RUNTIME_ENTRY int32_t __kemo_TrajectoryGetState(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory,
                                                     double time, double* position, double* velocity,
                                                     double* acceleration);

// Releases the trajectory. 0, a released handle or a number outside the
// table do nothing; never prints.
KEMO_RUNTIME_ENTRY void __kemo_TrajectoryRelease(RuntimeThreadHandle thread, RuntimeObjectHandle trajectory);

// Creates a reusable solver; it keeps its waypoint table and its last
// factorisation, so solves with the same waypoint count, free values and
// times reuse it. 0 on failure.
KEMO_RUNTIME_ENTRY RuntimeObjectHandle __kemo_TrajectorySolverCreate(RuntimeThreadHandle thread);

// Solves through the n waypoints and refills `trajectory` in place. Returns
// KemoStatusSuccess (0) or KemoStatusFailure (4). A failed solve may leave
// the trajectory partly refilled; the next successful solve refills it.
KEMO_RUNTIME_ENTRY int32_t __kemo_TrajectorySolverSolveUnconstrainedQp(RuntimeThreadHandle thread,
                                                                       RuntimeObjectHandle solver, int32_t n,
                                                                       const double* positions,
                                                                       const double* velocities,
                                                                       const double* accelerations,
                                                                       const double* times,
                                                                       RuntimeObjectHandle trajectory);

// Releases the solver. 0, a released handle or a number outside the table do
// nothing; never prints.
KEMO_RUNTIME_ENTRY void __kemo_TrajectorySolverRelease(RuntimeThreadHandle thread, RuntimeObjectHandle solver);

}  // extern "C"
