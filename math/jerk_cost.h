#pragma once

// The jerk cost of one quintic segment over its six boundary values (start
// position P0, velocity V0, acceleration A0, end position P1, velocity V1,
// acceleration A1): the integral of the squared jerk is w' Q w for those
// values w. Both minimum-jerk solvers assemble their systems from these
// entries, so they set up the same numbers.

namespace kemo::math {

// The nine distinct magnitudes of Q for a segment of duration T, from powers
// of x = 1/T (one division per segment). Names: p, v, a for the start values,
// V, A where the end value pairs with a start value of another kind.
struct JerkCostTerms {
  double pp, pv, pa, vv, va, vV, vA, aa, aA;

  static JerkCostTerms forDuration(double duration) {
    const double x = 1.0 / duration;
    const double x2 = x * x;
    const double x3 = x * x2;
    const double x4 = x * x3;
    return {720 * x * x4, 360 * x4, 60 * x3, 192 * x3, 36 * x2, 168 * x3, 24 * x2, 9 * x, 3 * x};
  }
};

// Q itself, rows and columns in the order P0, V0, A0, P1, V1, A1.
struct JerkCostMatrix {
  double q[6][6];

  static JerkCostMatrix forDuration(double duration) {
    const JerkCostTerms t = JerkCostTerms::forDuration(duration);
    return JerkCostMatrix{{
        {t.pp, t.pv, t.pa, -t.pp, t.pv, -t.pa},
        {t.pv, t.vv, t.va, -t.pv, t.vV, -t.vA},
        {t.pa, t.va, t.aa, -t.pa, t.vA, -t.aA},
        {-t.pp, -t.pv, -t.pa, t.pp, -t.pv, t.pa},
        {t.pv, t.vV, t.vA, -t.pv, t.vv, -t.va},
        {-t.pa, -t.vA, -t.aA, t.pa, -t.va, t.aa},
    }};
  }
};

}  // namespace kemo::math
