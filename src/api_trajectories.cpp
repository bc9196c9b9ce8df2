// C interface: trajectories and segment-time estimation.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api_guard.h"
#include "kemo.h"
#include "trajectories/constant_velocity.h"
#include "trajectories/min_jerk_trajectory.h"
#include "trajectories/segment_times.h"
#include "util/finite.h"

namespace kemo::api {
namespace {

using trajectories::ConstantVelocityMove;
using trajectories::ExtremaResult;
using trajectories::fromHandle;

// A search that finds no extremum becomes KemoStatusFailure, which callers can tell apart from the
// KemoStatusInvalidArgument of a bad pointer.
KemoStatusCode statusOf(ExtremaResult result) {
  return result == ExtremaResult::Found ? KemoStatusSuccess : KemoStatusFailure;
}

// Shared body of the maximum velocity and maximum acceleration queries: kind selects the quantity,
// and the null checks for both entries are made here. It runs inside its own guard, so those
// entries need none.
KemoStatusCode maxAbs(KemoTrajectoryPtr trajectory, int32_t kind, double* out) {
  return guard([&] {
    if (trajectory == nullptr || out == nullptr) {
      return KemoStatusInvalidArgument;
    }
    return statusOf(fromHandle(trajectory)->getMaxAbs(kind, out));
  });
}

// True when each of the count values is above zero and finite; {1.0, 0.0} fails at the second
// value. A count of 0 gives true, so the caller has to refuse an empty joint list itself.
bool positiveFinite(const double* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Also refuses NaN: the comparison is false.
    if (!(values[i] > 0.0) || std::isinf(values[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace kemo::api

using kemo::api::guard;
using kemo::trajectories::fromHandle;
using kemo::trajectories::toHandle;

extern "C" {

KEMO_API KemoTrajectoryPtr kemoTrajectoryCreateUnconstrainedQp(size_t n, const double* positions,
                                                               const double* velocities,
                                                               const double* accelerations, const double* times) {
  // Every refusal of the solver is an exception; the guard turns it into null.
  return guard([&] {
    // release() takes the trajectory out of its smart pointer, so from here the caller owns it and
    // must hand it to kemoTrajectoryRelease.
    return toHandle(
        kemo::trajectories::makeMinJerkTrajectory(n, positions, velocities, accelerations, times).release());
  });
}

KEMO_API KemoTrajectoryPtr kemoTrajectoryCreateConstantVelocity(double start_position, double end_position,
                                                                double start_ramp_time, double cruise_time,
                                                                double end_ramp_time, double start_velocity,
                                                                double end_velocity, double start_acceleration,
                                                                double end_acceleration) {
  return guard([&] {
    // The struct is filled by position and each of the nine values is a double, so two swapped
    // arguments would still compile. The order here has to follow the member order of
    // ConstantVelocityMove, which differs from the parameter list of no other entry by name alone.
    const kemo::trajectories::ConstantVelocityMove move{start_position,  end_position, start_ramp_time,
                                                        cruise_time,     end_ramp_time, start_velocity,
                                                        end_velocity,    start_acceleration, end_acceleration};
    // Ownership passes to the caller in the same way as for the minimum-jerk trajectory.
    return toHandle(kemo::trajectories::makeConstantVelocityTrajectory(move).release());
  });
}

// Solves for the cruise time that the constant-velocity constructor takes as an input. An
// exception during the calculation comes back as -1.0, the fallback given to the guard, since a
// plain double has no room for a status code.
KEMO_API double kemoTrajectoryGetConstantVelocitySegmentTime(double start_position, double end_position,
                                                             double cruise_speed, double start_ramp_time,
                                                             double end_ramp_time, double start_velocity,
                                                             double end_velocity, double start_acceleration,
                                                             double end_acceleration) {
  return guard(
      [&] {
        // The cruise time is the unknown here, so its place in the struct holds 0.0 and the wanted
        // speed is passed separately.
        const kemo::trajectories::ConstantVelocityMove move{start_position,  end_position,  start_ramp_time,
                                                            0.0,             end_ramp_time, start_velocity,
                                                            end_velocity,    start_acceleration, end_acceleration};
        return kemo::trajectories::constantVelocityCruiseTime(move, cruise_speed);
      },
      -1.0);
}

// Deletes a trajectory made by either create function; the handle is dead afterwards.
KEMO_API void kemoTrajectoryRelease(KemoTrajectoryPtr trajectory) {
  guard([&] { delete fromHandle(trajectory); });
}

KEMO_API double kemoTrajectoryGetDuration(KemoTrajectoryPtr trajectory) {
  // NaN reports both a null handle and an exception. It compares unequal to everything, itself
  // included, so callers have to test for it with isnan.
  return guard(
      [&] {
        return trajectory == nullptr ? std::numeric_limits<double>::quiet_NaN()
                                     : fromHandle(trajectory)->getDuration();
      },
      std::numeric_limits<double>::quiet_NaN());
}

KEMO_API KemoStatusCode kemoTrajectoryGetState(KemoTrajectoryPtr trajectory, double time, double* position,
                                               double* velocity, double* acceleration) {
  return guard([&] {
    // All three outputs are required, even when the caller wants only one of them; nothing is
    // sampled if one is null.
    if (trajectory == nullptr || position == nullptr || velocity == nullptr || acceleration == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // The time is handed on as given, with no range check at this level.
    fromHandle(trajectory)->sample(time, position, velocity, acceleration);
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoTrajectoryGetMaxVelocity(KemoTrajectoryPtr trajectory, double* max_velocity) {
  return kemo::api::maxAbs(trajectory, kemo::trajectories::kVelocity, max_velocity);
}

KEMO_API KemoStatusCode kemoTrajectoryGetMaxAcceleration(KemoTrajectoryPtr trajectory, double* max_acceleration) {
  return kemo::api::maxAbs(trajectory, kemo::trajectories::kAcceleration, max_acceleration);
}

KEMO_API KemoStatusCode kemoTrajectoryGetMinMaxPosition(KemoTrajectoryPtr trajectory, double* min_position,
                                                        double* max_position) {
  return guard([&] {
    if (trajectory == nullptr || min_position == nullptr || max_position == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // Both bounds come from one search, so a single status covers the pair.
    return kemo::api::statusOf(
        fromHandle(trajectory)->getExtrema(kemo::trajectories::kPosition, min_position, max_position));
  });
}

KEMO_API KemoStatusCode kemoTrajectoryRescale(KemoTrajectoryPtr trajectory, double factor) {
  return guard([&] {
    // The null test must come first, because the short circuit is what keeps rescale from running
    // on a null handle. A factor that rescale refuses gives the same status as a null handle.
    if (trajectory == nullptr || !fromHandle(trajectory)->rescale(factor)) {
      return KemoStatusInvalidArgument;
    }
    return KemoStatusSuccess;
  });
}

KEMO_API KemoStatusCode kemoEstimateSegmentTimes(const double* positions, const double* max_velocities,
                                                 const double* max_accelerations, size_t num_joints,
                                                 size_t num_waypoints, double* segment_times,
                                                 double min_segment_time, const KemoSegmentTimesOptions* options) {
  return guard([&] {
    if (positions == nullptr || max_velocities == nullptr || max_accelerations == nullptr ||
        segment_times == nullptr || options == nullptr) {
      return KemoStatusInvalidArgument;
    }
    // Two waypoints are needed to form one segment. The zero test on num_joints has to precede the
    // division, and the division keeps num_joints * num_waypoints * sizeof(double) from wrapping:
    // with 64-bit sizes and 8-byte doubles, 6 joints allow at most 384307168202282325 waypoints.
    if (num_joints == 0 || num_waypoints < 2 || num_waypoints > SIZE_MAX / sizeof(double) / num_joints) {
      return KemoStatusArgumentOutOfRange;
    }
    // A limit that is not a positive finite number makes every time NaN or 0.
    if (!kemo::api::positiveFinite(max_velocities, num_joints) ||
        !kemo::api::positiveFinite(max_accelerations, num_joints)) {
      return KemoStatusArgumentOutOfRange;
    }
    // The product cannot overflow any more after the range check above, so this scan covers
    // exactly the whole position array.
    if (!kemo::util::allFinite(positions, num_joints * num_waypoints)) {
      return KemoStatusInvalidArgument;
    }
    using kemo::trajectories::SegmentTimesMethod;
    // The option is a plain integer, so it is compared with the two known methods before the cast;
    // the estimator then only receives a value that names an enumerator.
    if (options->method != static_cast<int32_t>(SegmentTimesMethod::Exponential) &&
        options->method != static_cast<int32_t>(SegmentTimesMethod::Trapezoidal)) {
      return KemoStatusInvalidArgument;
    }
    kemo::trajectories::estimateSegmentTimes(positions, max_velocities, max_accelerations, num_joints,
                                             num_waypoints, segment_times, min_segment_time,
                                             static_cast<SegmentTimesMethod>(options->method), options->factor);
    return KemoStatusSuccess;
  });
}

}  // extern "C"
