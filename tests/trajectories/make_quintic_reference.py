#!/usr/bin/python3
# Writes quintic_spline_reference.txt: reference samples for the minimum-jerk
# tests, made by scipy's quintic interpolating spline.
#
# With every position known, the interior velocities and accelerations free
# and the end velocities and accelerations fixed, the minimum-jerk trajectory
# is exactly the quintic interpolating spline with those end conditions
# (C4 at the interior waypoints). Run with Debian's python3-scipy:
#   /usr/bin/python3 tests/trajectories/make_quintic_reference.py
# The output is committed; the tests only read it.
import os

import numpy as np
from scipy.interpolate import make_interp_spline

SAMPLES_PER_SEGMENT = 4
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quintic_spline_reference.txt")


def case(rng, name, n, start, spacing, jitter, amplitude, ends):
    gaps = spacing * rng.uniform(1.0 - jitter, 1.0 + jitter, n - 1)
    times = start + np.concatenate(([0.0], np.cumsum(gaps)))
    positions = amplitude * rng.standard_normal(n)
    (v0, a0), (v1, a1) = ends
    spline = make_interp_spline(times, positions, k=5, bc_type=([(1, v0), (2, a0)], [(1, v1), (2, a1)]))
    # The waypoints and evenly spread points inside every segment.
    inner = [times[k] + (times[k + 1] - times[k]) * (j + 0.5) / SAMPLES_PER_SEGMENT
             for k in range(n - 1) for j in range(SAMPLES_PER_SEGMENT)]
    at = np.sort(np.concatenate((times, inner)))
    lines = [f"case {name} {n}",
             "times " + " ".join(repr(float(t)) for t in times),
             "positions " + " ".join(repr(float(p)) for p in positions),
             f"ends {v0!r} {a0!r} {v1!r} {a1!r}",
             f"samples {len(at)}"]
    for t in at:
        lines.append(" ".join(repr(float(x)) for x in (t, spline(t), spline(t, 1), spline(t, 2))))
    return lines


def main():
    rng = np.random.default_rng(20)
    rest = ((0.0, 0.0), (0.0, 0.0))
    cases = [
        ("two_waypoints_moving_ends", 2, 0.0, 1.5, 0.0, 1.0, ((0.5, -1.0), (0.25, 2.0))),
        ("three_waypoints_rest", 3, 0.0, 1.0, 0.0, 1.0, rest),
        ("uneven_times_offset_start", 7, 3.25, 0.8, 0.6, 2.0, ((1.0, 0.5), (-0.5, 0.0))),
        ("twelve_waypoints_rest", 12, 0.0, 0.5, 0.3, 1.0, rest),
        ("slow_large_move", 9, 100.0, 40.0, 0.5, 500.0, ((2.0, 0.0), (0.0, -0.01))),
        ("fast_small_move", 15, 0.0, 0.01, 0.5, 1e-3, ((0.05, 1.0), (0.0, 0.0))),
        ("forty_waypoints", 40, -5.0, 0.25, 0.7, 0.3, ((0.0, 0.0), (0.3, 0.0))),
    ]
    out = ["# t position velocity acceleration of scipy's make_interp_spline(k=5); see make_quintic_reference.py"]
    for c in cases:
        out.extend(case(rng, *c))
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
