#!/usr/bin/python3
"""The pixel and 32-bit integer convolutions and blurs, the resampler,
statistics, normalisation, predictive smoothing and the heap sorts against
models written from their rules (numpy float32 where the kernels compute in
single precision, Python integers for the sums), exact to the bit on random
sizes, steps, kernels, sigmas, flags and overlapping buffers."""
import math
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pwtest

from signal_models import Ints, Pixels, blur, blur_geometry, convolve, f32, to_int64

rng = random.Random(5152)


def fbits(x):
    return struct.pack("<f", float(x))[::-1].hex()  # the bits, as one hex number


def fhex(values):
    return struct.pack("<%df" % len(values), *[float(v) for v in values]).hex() or "-"


def whex(words):
    return struct.pack("<%dI" % len(words), *words).hex() or "-"


def random_word(kind):
    if kind is Pixels:
        return sum(rng.choice([0, 255, rng.randint(0, 255)]) << (8 * c) for c in range(4))
    return rng.choice([0, 0xFFFFFFFF, 0xFFFFFF, rng.randint(0, 255), rng.randint(0, 0xFFFFFFFF)])


queries, expected = [], []
KINDS = {"pix": Pixels, "int": Ints}

# Convolutions of separate source and destination, kernels from the blur's
# kind to huge and to lengths beyond the data.
for _ in range(400):
    name = rng.choice(list(KINDS))
    kind = KINDS[name]
    count = rng.choice([0, 1, 2, 3, rng.randint(1, 30)])
    m = rng.choice([0, 1, 2, 3, 4, 5, rng.randint(0, 40), count + rng.randint(0, 9)])
    pick = rng.choice(["gauss", "small", "wide", "zero", "huge"])
    kernel = [{"gauss": lambda: rng.randint(0, 120), "small": lambda: rng.randint(-3, 3),
               "wide": lambda: rng.randint(-2**20, 2**20), "zero": lambda: rng.choice([0, 0, 1]),
               "huge": lambda: rng.choice([-2**31, 2**31 - 1, rng.randint(-2**31, 2**31 - 1)])}[pick]()
              for _ in range(m)]
    flags, a, b = rng.randint(0, 3), rng.randint(1, 3), rng.randint(1, 3)
    x = [random_word(kind) for _ in range(count)]
    size = max(1, count) * (a + b) + 4
    buf = [random_word(kind) for _ in range(size)]
    soff, doff = 0, max(1, count) * a + 2
    for i, v in enumerate(x):
        buf[soff + i * a] = v
    want = list(buf)
    for i, v in enumerate(convolve(kind, kernel, flags, x)):
        if v is not None:
            want[doff + i * b] = v
    ktext = ",".join(str(v) for v in kernel) or "-"
    queries.append(f"iconv {name} {count} {flags} {a} {b} {soff} {doff} {ktext} {whex(buf)}")
    expected.append(whex(want))

# The edge quotient that would trap: at output 0 four taps sum to a weight
# of -1 and the samples to -2^63.
trap_kernel = [0, 0, 0, 2**31 - 1, 2**31 - 1, -2**31, -2**31 + 1]
trap_x = [2**32 - 1, 2**31 + 1, 2**31 - 3, 0]
assert to_int64(sum(k * x for k, x in zip(trap_kernel[3:], trap_x))) == -2**63
queries.append(f"iconv int 4 0 1 1 0 4 {','.join(map(str, trap_kernel))} {whex(trap_x + [7] * 4)}")
expected.append(whex(trap_x + convolve(Ints, trap_kernel, 0, trap_x)))

# Blurs over one buffer, with source and destination apart, the same, or overlapping.
for _ in range(250):
    name = rng.choice(list(KINDS))
    kind = KINDS[name]
    width, height, flags, sx, srow, dx, drow, soff, doff, size = blur_geometry(rng, 12)
    sigma = f32(rng.choice([0.1, 0.5, 1.0, 1.6, 2.26, 4.5, rng.uniform(0, 6), rng.uniform(0, 30)]))
    gain = f32(rng.choice([1.0, 1.2, 2.1, 0.001, rng.uniform(0, 3)]))
    buf = [random_word(kind) for _ in range(size)]
    queries.append(f"iblur {name} {fbits(sigma)} {fbits(gain)} {width} {height} {flags} {sx} {srow} {dx} {drow} "
                   f"{soff} {doff} {whex(buf)}")
    expected.append(whex(blur(kind, sigma, gain, width, height, flags, buf, sx, srow, dx, drow, soff, doff)))

# Named cases: a constant pixel row stays constant at the unwrapped edges; a
# tiny gain truncates every tap to 0 and the edges give 0.
queries.append("iconv pix 6 0 1 1 0 6 64,128,64 " + whex([0x80C8FF10] * 6 + [0] * 6))
expected.append(whex([0x80C8FF10] * 12))
queries.append(f"iblur int {fbits(2.0)} {fbits(0.0001)} 5 1 0 1 5 1 5 0 5 " + whex([1000] * 5 + [9] * 5))
expected.append(whex([1000] * 5 + [0] * 5))


def random_floats(n):
    pick = rng.choice(["small", "wide", "ints"])
    gen = {"small": lambda: rng.uniform(-10, 10), "wide": lambda: rng.uniform(-1e6, 1e6) * rng.choice([1, 1e-6]),
           "ints": lambda: rng.randint(-5, 5)}[pick]
    return [float(f32(gen())) for _ in range(n)]


def resample(values, c, keep):
    a = len(values)
    if a < 1 or c < 1:
        return [0.0] * max(c, 0)
    src = values if keep else sorted(values)
    out, s = [], 0
    for i in range(c):
        e = math.floor((a - 1) * (i + 1) / c + 0.5)
        total = 0.0
        for j in range(s, e + 1):
            total += src[j]
        out.append(float(f32(total / (e - s + 1))))
        s = e
    return out


for _ in range(150):
    a, c = rng.choice([0, 1, 2, 5, rng.randint(1, 40)]), rng.choice([0, 1, 2, 3, rng.randint(1, 60)])
    keep = rng.randint(0, 1)
    values = random_floats(a)
    queries.append(f"resample {c} {keep} {fhex(values)}")
    expected.append(fhex(resample(values, c, keep)))
queries.append("resample 2 1 " + fhex([1, 2, 3, 10, 20]))  # positions 0..2 and 2..4
expected.append(fhex([2.0, 11.0]))


def stats(values):
    total, low, high = np.longdouble(0), f32(1e30), f32(-1e30)
    for v in values:
        total += np.longdouble(v)
        low, high = min(low, f32(v)), max(high, f32(v))
    return struct.pack("<d", float(total)).hex() + " " + fhex([low, high])


for _ in range(60):
    values = random_floats(rng.choice([0, 1, rng.randint(1, 50)]))
    queries.append(f"stats {fhex(values)}")
    expected.append(stats(values))
# 2^60 and ones: a double sum would lose the ones, the extended one keeps them.
big = [2.0**60] + [1.0] * 7 + [-(2.0**60)]
queries.append(f"stats {fhex(big)}")
expected.append(struct.pack("<d", 7.0).hex() + " " + fhex([-(2.0**60), 2.0**60]))


def normalize(values, target, mode):
    if not values:
        return values
    total = 0.0
    high = f32(-1e30)
    for v in values:
        total += v
        high = max(high, f32(v))
    t = float(f32(target))
    with np.errstate(all="ignore"):
        if mode == 1:
            factor = np.float64(t) / np.float64(high)
        elif mode == 2:
            factor = np.float64(t) / np.float64(total)
        elif mode == 3:
            factor = np.float64(t) / (np.float64(total) / len(values))
        else:
            factor = np.float64(t)
        factor = 0.0 if math.isnan(factor) else min(1e30, max(-1e30, float(factor)))
        return [float(f32(np.float64(v) * factor)) for v in values]


for _ in range(80):
    values = random_floats(rng.choice([0, 1, rng.randint(1, 30)]))
    target, mode = rng.choice([1.0, 0.5, -2.0, 255.0, 0.0]), rng.randint(0, 4)
    queries.append(f"norm {fbits(target)} {mode} {fhex(values)}")
    expected.append(fhex(normalize(values, target, mode)))
# A maximum of 0: the factor clamps to 1e30 (or -1e30).
queries.append(f"norm {fbits(1.0)} 1 " + fhex([0.0, -1e-30, 0.0]))
expected.append(fhex(normalize([0.0, float(f32(-1e-30)), 0.0], 1.0, 1)))
queries.append(f"norm {fbits(-1.0)} 1 " + fhex([0.0, -1e-30]))
expected.append(fhex(normalize([0.0, float(f32(-1e-30))], -1.0, 1)))


def predictive(a, values):
    a = f32(a)
    keep = f32(f32(1) - a)
    y = d1 = d2 = f32(0)
    out = []
    for x in values:
        o = f32(f32(keep * f32(x)) + f32(a * f32(f32(y + d1) + d2)))
        slope = f32(o - y)
        d2, d1, y = f32(slope - d1), slope, o
        out.append(o)
    return out


for _ in range(60):
    a = f32(rng.choice([0.0, 0.5, 0.9, 1.0, rng.uniform(-1, 1)]))
    values = random_floats(rng.choice([0, 1, 2, rng.randint(1, 40)]))
    queries.append(f"smooth {fbits(a)} {fhex(values)}")
    expected.append(fhex(predictive(a, values)))

for _ in range(120):
    kind = rng.choice(["fu", "fd", "du", "dd", "iu", "id"])
    n = rng.choice([0, 1, 2, 3, rng.randint(1, 200)])
    if kind[0] == "i":
        values = [rng.choice([-2**31, 2**31 - 1, rng.randint(-9, 9), rng.randint(-2**31, 2**31 - 1)]) for _ in range(n)]
        text = struct.pack("<%di" % n, *values).hex() or "-"
        want = sorted(values, reverse=kind[1] == "d")
        expected.append(struct.pack("<%di" % n, *want).hex() or "-")
    else:
        values = [rng.choice([0.0, -0.5, rng.uniform(-1e9, 1e9), rng.randint(-3, 3)]) for _ in range(n)]
        if kind[0] == "f":
            values = [float(f32(v)) for v in values]
        code = "<%d%s" % (n, "f" if kind[0] == "f" else "d")
        text = struct.pack(code, *values).hex() or "-"
        expected.append(struct.pack(code, *sorted(values, reverse=kind[1] == "d")).hex() or "-")
    queries.append(f"sort {kind} {text}")

answers = pwtest.ask(sys.argv[1], queries)
pwtest.check_answers(queries, answers, expected, shown=6)
