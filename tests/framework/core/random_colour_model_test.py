#!/usr/bin/python3
"""The generator's sequences against a Python model of its arithmetic, colour
conversions against Python's colorsys over a grid, and the float-to-byte rule
against a single-precision model."""
import colorsys
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

M32 = 0xFFFFFFFF


class Model:
    def __init__(self, seed):
        shift = seed % 31
        self.state = ((seed << shift) | (seed >> (32 - shift))) & M32 if shift else seed

    def step(self):
        self.state = (self.state * 1103515245 + 12345) & M32
        return self.state

    def next(self):
        x = self.step()
        self.state = ((x * 663608941) & M32) ^ (x >> 14)
        return self.state

    def next16(self):
        return self.step() >> 16

    def fill(self, count):
        out = bytearray()
        for _ in range(count // 4):
            out += struct.pack("<I", self.next())
        for _ in range(count % 4):
            out.append(self.step() >> 16 & 255)
        return bytes(out)

    def in_range(self, lo, hi):
        if lo >= hi:
            return lo
        t = self.next()
        v = (lo + t % (hi - lo + 1)) & M32
        return v - (1 << 32) if v >= 1 << 31 else v

    def up_to(self, n):
        if n == 0:
            return 0
        t = self.next() & 0x7FFFFFFF
        return t % (n + 1) if n > 0 else -(t % (1 - n))


def shuffle(state, n):
    table = list(range(n))
    for i in range(n):
        state = (state * 1103515245 + 12345) & M32
        j = (state >> 16) % n
        table[i], table[j] = table[j], table[i]
    return table, state


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def float_to_byte(x):
    y = f32(f32(f32(x) * f32(0.9961)) + f32(1.0019529))
    if not y >= 1.0:
        return 0
    if y >= 2.0:
        return 255
    return struct.unpack("<I", struct.pack("<f", y))[0] >> 15 & 255


rng = random.Random(1109)
cases, checks = [], []


def add(query, check):
    cases.append(query)
    checks.append(check)


seeds = [0, 1, 2, 30, 31, 12345, 0x7FFFFFFF, 0x80000000, M32] + [rng.randrange(1 << 32) for _ in range(40)]
for seed in seeds:
    m = Model(seed)
    add(f"next {seed} 12", " ".join(str(m.next()) for _ in range(12)) + " ")
    m = Model(seed)
    add(f"next16 {seed} 12", " ".join(str(m.next16()) for _ in range(12)) + " ")
    for count in (0, 1, 3, 4, 7, 33):
        m = Model(seed)
        data = m.fill(count)
        add(f"fill {seed} {count}", f"{data.hex()} {m.state}")
    for lo, hi in ((5, 5), (0, -1), (0, 9), (-7, 3), (-2147483648, 2147483647), (-2147483648, 0), (100, 1000000)):
        m = Model(seed)
        add(f"range {seed} {lo} {hi} 8", " ".join(str(m.in_range(lo, hi)) for _ in range(8)) + " ")
    for bound in (0, 1, -3, 10, 2147483647, -2147483648):
        m = Model(seed)
        add(f"upto {seed} {bound} 8", " ".join(str(m.up_to(bound)) for _ in range(8)) + " ")
    for n in (1, 2, 10, 256):
        table, state = shuffle(seed, n)
        add(f"shuffle {seed} {n}", " ".join(map(str, table)) + f" {state}")


def close(want, tol=3e-6, hue=False):
    def check(got):
        vals = [float(v) for v in got.split()]
        ok = len(vals) == 3
        for i in range(3 if ok else 0):
            d = abs(vals[i] - want[i])
            if hue and i == 0:
                d = min(d, 1 - d)  # the circle closes at 1
            ok = ok and d <= tol
        return ok, want
    return check


grid = [i / 8 for i in range(9)]
colours = [(r, g, b) for r in grid for g in grid for b in grid]
colours += [(rng.random(), rng.random(), rng.random()) for _ in range(300)]
for r, g, b in colours:
    r, g, b = f32(r), f32(g), f32(b)
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    add(f"tohsv {r!r} {g!r} {b!r}", close((h, s, v), hue=True))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    add(f"tohsl {r!r} {g!r} {b!r}", close((h, s, l), hue=True))
# Hues beyond the circle wrap; saturation and value are clamped.
for h in [i / 24 for i in range(-24, 49)] + [rng.uniform(-3, 3) for _ in range(100)]:
    for s in (0, 0.25, 1, 1.5):
        for v in (0, 0.5, 1, -0.2):
            hw, sc, vc = h - math.floor(h), min(max(s, 0), 1), min(max(v, 0), 1)
            add(f"fromhsv {h!r} {s!r} {v!r}", close(colorsys.hsv_to_rgb(hw, sc, vc), 1e-5))
            add(f"fromhsl {h!r} {s!r} {v!r}", close(colorsys.hls_to_rgb(hw, vc, sc), 1e-5))

for x in [i / 1000 for i in range(-20, 1030)] + [k / 255 for k in range(256)] + [rng.uniform(-2, 2) for _ in range(500)]:
    x = f32(x)
    add(f"byte {x!r}", str(float_to_byte(x)))

pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), checks)
