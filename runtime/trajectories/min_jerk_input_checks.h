#pragma once
// What the runtime's minimum-jerk solvers refuse before they build anything,
// and the texts of the errors they raise.

#include <cstdint>

namespace kemo::runtime::trajectories {

inline constexpr const char* kNotFinite = "Trajectory solution is not finite";
inline constexpr const char* kNotDecomposed = "Failed to decompose Rfree";

// Raises unless the inputs of a solve over n >= 0 waypoints describe a
// problem with a trajectory: times finite and strictly increasing, every
// known value finite, the arrays present (coefficients from two waypoints
// on).
void requireValidInputs(const double* times, const double* values, int32_t n, const double* coefficients);

// Raises "Failed to decompose Rfree" when the known values leave the free
// ones undetermined: the system is singular whatever rounding makes of it,
// and a factorisation that passed on rounding would hand back arbitrary
// values as a solution. n >= 2.
void requireDetermined(const double* times, const double* values, int32_t n);

}  // namespace kemo::runtime::trajectories
