#!/usr/bin/python3
"""The 8-bit convolution and Gaussian blur against a model written from their
rules (integer kernels scaled by 256, float32 weights as the blur makes them),
exact on random sizes, steps, sigmas, gains, flags and overlapping buffers."""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "script"))
import pwtest

from signal_models import Bytes, blur, blur_geometry, convolve


rng = random.Random(5151)
queries, expected = [], []

# Convolutions of separate source and destination.
for _ in range(500):
    count = rng.choice([0, 1, 2, 3, rng.randint(1, 40)])
    m = rng.choice([0, 1, 2, 3, 4, 5, rng.randint(0, 50)])
    pick = rng.choice(["gauss", "small", "wide", "zero"])
    kernel = [{"gauss": lambda: rng.randint(0, 120), "small": lambda: rng.randint(-3, 3),
               "wide": lambda: rng.randint(-2**20, 2**20), "zero": lambda: rng.choice([0, 0, 1])}[pick]()
              for _ in range(m)]
    flags, a, b = rng.randint(0, 3), rng.randint(1, 3), rng.randint(1, 3)
    x = [rng.choice([0, 255, rng.randint(0, 255)]) for _ in range(count)]
    size = max(1, count) * (a + b) + 4
    buf = bytearray(rng.randint(0, 255) for _ in range(size))
    soff, doff = 0, max(1, count) * a + 2
    for i, v in enumerate(x):
        buf[soff + i * a] = v
    want = bytearray(buf)
    for i, v in enumerate(convolve(Bytes, kernel, flags, x)):
        if v is not None:
            want[doff + i * b] = v
    ktext = ",".join(str(v) for v in kernel) or "-"
    queries.append(f"conv {count} {flags} {a} {b} {soff} {doff} {ktext} {buf.hex()}")
    expected.append(want.hex())

# Blurs, one buffer, with source and destination apart, the same, or overlapping.
for _ in range(400):
    width, height, flags, sx, srow, dx, drow, soff, doff, size = blur_geometry(rng)
    sigma = rng.choice([0.1, 0.5, 1.0, 1.6, 2.26, 4.5, rng.uniform(0, 6), rng.uniform(0, 30)])
    gain = rng.choice([1.0, 1.2, 1.3, 2.1, 0.001, rng.uniform(0, 3)])
    buf = bytes(rng.choice([0, 255, rng.randint(0, 255)]) for _ in range(size))
    queries.append(f"blur {sigma!r} {gain!r} {width} {height} {flags} {sx} {srow} {dx} {drow} {soff} {doff} {buf.hex()}")
    expected.append(bytes(blur(Bytes, sigma, gain, width, height, flags, buf, sx, srow, dx, drow, soff, doff)).hex())

# Named cases: a constant signal stays constant at the unwrapped edges; a
# tiny gain truncates every tap to 0 and the edges give 0, not a fault.
queries.append("conv 6 0 1 1 0 6 64,128,64 " + "c8" * 6 + "00" * 6)
expected.append("c8" * 12)
queries.append("blur 2.0 0.0001 5 1 0 1 5 1 5 0 5 " + "ff" * 5 + "11" * 5)
expected.append("ff" * 5 + "00" * 5)

answers = pwtest.ask(sys.argv[1], queries)
pwtest.check_answers(queries, answers, expected, shown=6)
