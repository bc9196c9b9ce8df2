#!/usr/bin/python3
# Times scipy's quintic interpolating spline on the problems of
# trajectory_bench.cpp (same formula for times and positions, rest at both
# ends) and prints "<waypoints> <seconds per build>" per size given.
# kemo_bench runs it with Debian's python3-scipy; by hand:
#   /usr/bin/python3 bench/trajectory_scipy_timing.py 10 100 1000 10000
import sys
import timeit

import numpy as np
from scipy.interpolate import make_interp_spline

REST = ([(1, 0.0), (2, 0.0)], [(1, 0.0), (2, 0.0)])


def problem(n):
    i = np.arange(n, dtype=float)
    return i + 0.3 * np.sin(1.7 * i), np.sin(0.9 * i) + 0.5 * np.cos(2.3 * i)


def seconds_per_build(n):
    times, positions = problem(n)
    build = lambda: make_interp_spline(times, positions, k=5, bc_type=REST)
    number = max(1, 20000 // n)
    # The median, like the mean that kemo_bench reports, rather than the best run.
    return sorted(timeit.repeat(build, number=number, repeat=7))[3] / number


def main():
    for arg in sys.argv[1:]:
        n = int(arg)
        print(n, repr(seconds_per_build(n)), flush=True)


if __name__ == "__main__":
    main()
