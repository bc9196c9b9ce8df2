#pragma once

// One quintic segment of a minimum-jerk trajectory: its six coefficients,
// highest power first, in the segment's local time tau = t - (segment start),
// and its position, velocity and acceleration at a local time.
//
// The library's solver and evaluator and the runtime's both use these, so the
// two give the same bits for the same waypoint values and times.

#include <cstdint>

namespace kemo::math {

// The leading coefficients c5, c4, c3, c2 of the quintic with start values
// p0, v0, a0 and end values p1, v1, a1 over a segment of duration 1 / x; the
// other two are c1 = v0 and c0 = p0. V is a double, or a vector of doubles
// with one segment per lane (KEMO_VECTOR_SIZE): every lane rounds exactly as
// the double form does.
template <class V>
inline void quinticCoefficients(V p0, V v0, V a0, V p1, V v1, V a1, V x, V& c5, V& c4, V& c3, V& c2) {
  const V d = p1 - p0;
  c5 = x * x * x * ((a1 - a0) / 2.0 + 6.0 * d * x * x - 3.0 * (v0 + v1) * x);
  c4 = x * x * (-15.0 * d * x * x + (7.0 * v1 + 8.0 * v0) * x + (1.5 * a0 - a1));
  c3 = x * (10.0 * d * x * x + (-4.0 * v1 - 6.0 * v0) * x + ((a1 - a0) / 2.0 - a0));
  c2 = a0 / 2.0;
}

// All six coefficients into c[0..5] as [c5, c4, c3, c2, c1, c0], from the
// boundary values w[0..5] (start position, velocity, acceleration, end
// position, velocity, acceleration: two consecutive waypoints of a
// waypoint-major array) and x = 1 / duration.
inline void quinticSegment(const double* w, double x, double* c) {
  quinticCoefficients(w[0], w[1], w[2], w[3], w[4], w[5], x, c[0], c[1], c[2], c[3]);
  c[4] = w[1];
  c[5] = w[0];
}

// The values of the segment with coefficients c[0..5] at local time tau,
// powers by repeated multiplication, terms summed from the highest power.
inline void quinticState(const double* c, double tau, double& position, double& velocity, double& acceleration) {
  const double tau2 = tau * tau;
  const double tau3 = tau2 * tau;
  const double tau4 = tau3 * tau;
  const double tau5 = tau4 * tau;
  position = c[0] * tau5 + c[1] * tau4 + c[2] * tau3 + c[3] * tau2 + c[4] * tau + c[5];
  velocity = 5.0 * c[0] * tau4 + 4.0 * c[1] * tau3 + 3.0 * c[2] * tau2 + 2.0 * c[3] * tau + c[4];
  acceleration = 20.0 * c[0] * tau3 + 12.0 * c[1] * tau2 + 6.0 * c[2] * tau + 2.0 * c[3];
}

}  // namespace kemo::math
