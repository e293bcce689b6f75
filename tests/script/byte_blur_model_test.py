#!/usr/bin/python3
"""The 8-bit convolution and Gaussian blur against a model written from their
rules (integer kernels scaled by 256, float32 weights as the blur makes them),
exact on random sizes, steps, sigmas, gains, flags and overlapping buffers."""
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwgauss
import pwtest

f32 = np.float32


def clamp_byte(v):
    return 255 if v < 0 or v > 255 else v


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def convolve(kernel, flags, x):
    """Output list of len(x) (None where nothing is written)."""
    count, m = len(x), len(kernel)
    out = [None] * count
    if count < 1:
        return out
    if m < 2:
        return [clamp_byte((kernel[0] * s) >> 8) if m == 1 else s for s in x]
    closed, wrap = flags & 2, flags & 1
    n = count - 1 if closed else count
    if n < 1:
        out[0] = x[0]
        return out
    h = m // 2
    taps = range(-h, h + 1) if m % 2 else range(-h, h)
    for i in range(n):
        inside = all(0 <= i + k < n for k in taps)
        s = w = 0
        for k in taps:
            j = i + k
            if not inside and wrap:
                j %= n
            elif not 0 <= j < n:
                continue
            s += kernel[k + h] * x[j]
            w += kernel[k + h]
        if inside or wrap:
            out[i] = clamp_byte(s >> 8)
        elif w == 0:
            out[i] = 0
        else:
            out[i] = 255 if s < 0 else clamp_byte(cdiv(s, w))
    if closed:
        out[n] = out[0]
    return out


def byte_kernel(sigma, gain, width, height):
    k = pwgauss.gauss_weights(sigma, gain, width, height)
    return [max(-(1 << 23), min(1 << 23, int(f32(v * f32(256))))) for v in k]


def blur(sigma, gain, width, height, flags, buf, sx, srow, dx, drow, soff, doff):
    out = bytearray(buf)
    src = lambda x, y: buf[soff + x * sx + y * srow]

    def put(x, y, v):
        if v is not None:
            out[doff + x * dx + y * drow] = v

    k = byte_kernel(sigma, gain, width, height)
    if width >= 2 and height >= 2:
        w, h, pf = width, height, flags
        if flags & 2:
            w, h, pf = w - 1, h - 1, flags & ~2
        rows = [convolve(k, pf, [src(x, y) for x in range(w)]) for y in range(h)]
        for x in range(w):
            col = convolve(k, pf, [rows[y][x] for y in range(h)])
            for y in range(h):
                put(x, y, col[y])
        if flags & 2:
            for x in range(w):
                out[doff + x * dx + h * drow] = out[doff + x * dx]
            for y in range(h + 1):
                out[doff + y * drow + w * dx] = out[doff + y * drow]
        return out
    if width >= height:
        line = convolve(k, flags, [src(x, 0) for x in range(width)])
        for x, v in enumerate(line):
            put(x, 0, v)
    else:
        line = convolve(k, flags, [src(0, y) for y in range(height)])
        for y, v in enumerate(line):
            put(0, y, v)
    return out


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
    for i, v in enumerate(convolve(kernel, flags, x)):
        if v is not None:
            want[doff + i * b] = v
    ktext = ",".join(str(v) for v in kernel) or "-"
    queries.append(f"conv {count} {flags} {a} {b} {soff} {doff} {ktext} {buf.hex()}")
    expected.append(want.hex())

# Blurs, one buffer, with source and destination apart, the same, or overlapping.
for _ in range(400):
    width, height = rng.choice([1, 2, 3, rng.randint(1, 14)]), rng.choice([1, 2, 3, rng.randint(1, 14)])
    sigma = rng.choice([0.1, 0.5, 1.0, 1.6, 2.26, 4.5, rng.uniform(0, 6), rng.uniform(0, 30)])
    gain = rng.choice([1.0, 1.2, 1.3, 2.1, 0.001, rng.uniform(0, 3)])
    flags = rng.randint(0, 3)
    sx = rng.randint(1, 3)
    srow = sx * width + rng.randint(0, 3)
    mode = rng.choice(["apart", "same", "shifted", "other"])
    if mode == "same":
        dx, drow = sx, srow
    else:
        dx = rng.randint(1, 3)
        drow = dx * width + rng.randint(0, 3)
    sspan = (width - 1) * sx + (height - 1) * srow + 1
    dspan = (width - 1) * dx + (height - 1) * drow + 1
    soff = rng.randint(0, 5)
    doff = {"apart": soff + sspan + rng.randint(0, 3), "same": soff,
            "shifted": soff + rng.randint(0, 4), "other": soff + rng.randint(0, sspan)}[mode]
    size = max(soff + sspan, doff + dspan) + rng.randint(0, 4)
    buf = bytes(rng.choice([0, 255, rng.randint(0, 255)]) for _ in range(size))
    queries.append(f"blur {sigma!r} {gain!r} {width} {height} {flags} {sx} {srow} {dx} {drow} {soff} {doff} {buf.hex()}")
    expected.append(blur(sigma, gain, width, height, flags, buf, sx, srow, dx, drow, soff, doff).hex())

# Named cases: a constant signal stays constant at the unwrapped edges; a
# tiny gain truncates every tap to 0 and the edges give 0, not a fault.
queries.append("conv 6 0 1 1 0 6 64,128,64 " + "c8" * 6 + "00" * 6)
expected.append("c8" * 12)
queries.append("blur 2.0 0.0001 5 1 0 1 5 1 5 0 5 " + "ff" * 5 + "11" * 5)
expected.append("ff" * 5 + "00" * 5)

answers = pwtest.ask(sys.argv[1], queries, timeout=120)
pwtest.check_answers(queries, answers, expected, shown=6)
