#!/usr/bin/python3
"""The numpy side of array_math_bench: the same five kernels on 10^6 float32
elements, best of the given number of runs; prints "name milliseconds" per
kernel, in the bench's order."""
import sys
import time

import numpy as np

COUNT, TABLE, RESAMPLED = 1000000, 4096, 1000
f32 = np.float32


def best(repeats, fn):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    return min(times)


def resample(a, target):
    # Linear sampling at the same positions as the script's resample (without its halving passes).
    step = (len(a) - 1) / target
    return np.interp(0.5 * step + step * np.arange(target), np.arange(len(a)), a).astype(f32)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    rng = np.random.default_rng(12345)
    a = rng.uniform(-4, 4, COUNT).astype(f32)
    b = rng.uniform(-4, 4, COUNT).astype(f32)
    positions = rng.uniform(0, 1, COUNT).astype(f32)
    table = np.sin(np.arange(TABLE, dtype=f32) * f32(0.01))
    index = np.arange(TABLE, dtype=f32)
    out = np.empty(COUNT, dtype=f32)
    kernels = [
        ("a+b", lambda: np.add(a, b, out=out)),
        ("a*2.5+ramp", lambda: np.add(a * f32(2.5), f32(0.25) + f32(1.0 / COUNT) * np.arange(COUNT, dtype=f32),
                                      out=out)),
        ("sin(a)", lambda: np.sin(a, out=out)),
        ("map1D", lambda: np.interp(positions * f32(TABLE - 1), index, table)),
        ("resample", lambda: resample(a, RESAMPLED)),
    ]
    for name, fn in kernels:
        print(name, "%.4f" % best(repeats, fn))


main()
