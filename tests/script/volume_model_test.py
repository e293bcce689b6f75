#!/usr/bin/python3
"""Volume textures against numpy models written from their rules: random
operation sequences on two cubes (fills, checker, bands, sphere falloff,
smoothing and upsampling with wrap-around, mixing, multiplying, noise and
both tone curves), exact to the byte; random bytes through a model of the
framework's generator."""
import math
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

f32 = np.float32
MAX_SIZE = 1024
M32 = 0xFFFFFFFF


def fbits(x):
    return struct.pack("<f", float(x))[::-1].hex()


class Generator:
    """The framework's generator: a linear-congruential step, then tempering."""

    def __init__(self, state):
        self.state = state

    def fill_bytes(self, count):
        out = bytearray()
        for _ in range(count // 4):
            x = (self.state * 1103515245 + 12345) & M32
            self.state = ((x * 663608941) & M32) ^ (x >> 14)
            out += struct.pack("<I", self.state)
        for _ in range(count % 4):
            self.state = (self.state * 1103515245 + 12345) & M32
            out.append((self.state >> 16) & 0xFF)
        return out


class Cube:
    def __init__(self):
        self.n, self.v, self.gen = 0, None, None

    def set_size(self, n):
        if n == self.n:
            return
        if n > 0 and n & (n - 1) == 0 and n <= MAX_SIZE:
            self.n, self.v = n, np.zeros((n, n, n), np.uint8)  # contents undefined: never compared
        else:
            self.n, self.v = 0, None


def fill_random(c, n):
    c.set_size(n)
    if c.n:
        c.v = np.frombuffer(bytes(c.gen.fill_bytes(c.n ** 3)), np.uint8).reshape(c.n, c.n, c.n).copy()


def grid(n):
    z, y, x = np.meshgrid(np.arange(n), np.arange(n), np.arange(n), indexing="ij")
    return x, y, z


def smooth(v, w):
    s = v.astype(np.int64)
    total = np.zeros_like(s)
    for axis in range(3):
        for d in (-1, 1):
            total += np.roll(s, d, axis)
    for dz in (-1, 1):
        for dy in (-1, 1):
            for dx in (-1, 1):
                total += np.roll(np.roll(np.roll(s, dz, 0), dy, 1), dx, 2)
    num = total + w * s
    den = w + 14
    q = np.abs(num) // abs(den) * np.where((num >= 0) == (den > 0), 1, -1)
    return np.clip(q, 0, 255).astype(np.uint8)


def upsample(v):
    n = v.shape[0]
    s = v.astype(np.int64)
    sh = lambda dz, dy, dx: np.roll(np.roll(np.roll(s, -dz, 0), -dy, 1), -dx, 2)
    c = {(dz, dy, dx): sh(dz, dy, dx) for dz in (0, 1) for dy in (0, 1) for dx in (0, 1)}
    t = np.zeros((2 * n, 2 * n, 2 * n), np.int64)
    t[0::2, 0::2, 0::2] = c[0, 0, 0]
    t[0::2, 0::2, 1::2] = (c[0, 0, 0] + c[0, 0, 1]) // 2
    t[0::2, 1::2, 0::2] = (c[0, 0, 0] + c[0, 1, 0]) // 2
    t[1::2, 0::2, 0::2] = (c[0, 0, 0] + c[1, 0, 0]) // 2
    t[0::2, 1::2, 1::2] = (c[0, 0, 0] + c[0, 0, 1] + c[0, 1, 0] + c[0, 1, 1]) // 4
    t[1::2, 0::2, 1::2] = (c[0, 0, 0] + c[0, 0, 1] + c[1, 0, 0] + c[1, 0, 1]) // 4
    t[1::2, 1::2, 0::2] = (c[0, 0, 0] + c[0, 1, 0] + c[1, 0, 0] + c[1, 1, 0]) // 4
    t[1::2, 1::2, 1::2] = sum(c.values()) // 8
    return t.astype(np.uint8)


def mix_weight(w):
    scaled = float(f32(w)) * 256.49
    if not scaled > -16777216.0:
        return 0 if scaled != scaled else -16777216
    return int(scaled) if scaled < 16777216.0 else 16777216


def mix(a, b, wa, wb):
    """a's voxels mixed with the other cube b: b x wa + a x wb."""
    r = (mix_weight(wa) * b.v.astype(np.int64) + mix_weight(wb) * a.v.astype(np.int64)) >> 8
    a.v = np.clip(r, 0, 255).astype(np.uint8)


def pow_int(x, n):
    e, result, base = abs(n), f32(1), f32(x)
    while e:
        if e & 1:
            result = f32(result * base)
        e >>= 1
        if e:
            base = f32(base * base)
    return f32(f32(1) / result) if n < 0 else result


def curve_entry(y):
    y = 0.0 if not y > 0.0 else min(y, 1.0)
    return int(y * 255.49)


CONTRAST = np.array([curve_entry(math.pow((math.cos((1.0 - math.pow(k / 255.0, 1.3)) * math.pi) + 1.0) * 0.51, 0.8))
                     for k in range(256)], np.uint8)
HARD = np.array([curve_entry(1.0 - float(pow_int((math.cos((k / 255.0) * (k / 255.0) * math.pi) + 1.0) * 0.5, 5)))
                 for k in range(256)], np.uint8)


def run(ops, cubes):
    a, b = cubes
    for op in ops:
        name, args = op[0], op[1:]
        if name == "seed":
            a.gen = Generator(args[0])
        elif name == "rand":
            fill_random(a, args[0])
        elif name == "ramp":
            a.set_size(args[0])
            if a.n:
                a.v[:] = 0
                for i in range(a.n):
                    a.v[i, i, i] = int((i / a.n * 0.5 + 0.5) * 255.0)
        elif name == "checker":
            n, cells = args
            if 1 <= cells <= n:
                a.set_size(n)
                if a.n:
                    c = a.n // cells
                    x, y, z = grid(a.n)
                    a.v = np.where((x // c + y // c + z // c) % 2 == 1, 255, 0).astype(np.uint8)
        elif name == "bands":
            a.set_size(args[0])
            if a.n:
                s = a.n
                x, y, z = grid(s)
                on = (y == x) | (y == x + 1) | (x == y + 1) | (x == s - y) | (x == s - y + 1) | (x + 1 == s - y)
                a.v = np.where(on, 255, 0).astype(np.uint8)
        elif name == "const":
            if a.n:
                level = f32(args[0])
                level = f32(0) if not level > 0 else min(level, f32(1))
                a.v[:] = int(float(level) * 255.9)
        elif name == "sphere":
            c = a.n // 2 - 1
            if c >= 1:
                gain, radius = float(f32(args[0])), float(f32(args[1]))
                step = 1.0 / c
                coord = np.array([-1.0 + i * step for i in range(a.n)])
                cx, cy, cz = coord[None, None, :], coord[None, :, None], coord[:, None, None]
                with np.errstate(all="ignore"):
                    t = (cx * cx + cy * cy + cz * cz) / (radius * radius)
                    u = np.where(t < 1.0, gain * (1.0 - 22.0 / 9.0 * t + 17.0 / 9.0 * t * t - 4.0 / 9.0 * t * t * t), 0.0)
                    u = np.where(u > 1.0, 1.0, np.where(u > 0.0, u, 0.0))
                a.v = (a.v.astype(np.float64) * u + 0.5).astype(np.int64).astype(np.uint8)
        elif name in ("smooth", "selfsmooth"):
            w = args[0]
            if a.n and w + 14 != 0:
                target = b if name == "smooth" else a
                target.set_size(a.n)
                target.v = smooth(a.v, w)
        elif name in ("up", "selfup"):
            if a.n and 2 * a.n <= MAX_SIZE:
                target = b if name == "up" else a
                v = upsample(a.v)
                target.set_size(2 * a.n)
                target.v = v
            elif a.n and name == "up":
                b.set_size(2 * a.n)  # refused: the target empties
        elif name == "mix":
            if a.n and b.n == a.n:
                mix(a, b, args[0], args[1])
        elif name == "mul":
            if a.n and b.n == a.n:
                a.v = ((b.v.astype(np.int64) * a.v.astype(np.int64)) >> 8).astype(np.uint8)
        elif name == "noise":
            s, final = args
            fill_random(a, s)
            w = f32(1)
            while a.n and a.n < final:
                if 2 * a.n > MAX_SIZE:
                    break
                coarse = Cube()
                coarse.n, coarse.v = 2 * a.n, upsample(a.v)
                w = f32(w * f32(0.5))
                fill_random(a, coarse.n)
                mix(a, coarse, f32(f32(1) - w), w)
        elif name == "contrast":
            if a.n:
                a.v = CONTRAST[a.v]
        elif name == "hard":
            if a.n:
                a.v = HARD[a.v]
        elif name == "swap":
            a, b = b, a
        else:
            raise ValueError(name)
    out = []
    for c in (a, b):
        out.append(f"{c.n} {c.v.tobytes().hex() if c.n else '-'}")
    return " ".join(out)


def text(op):
    name, args = op[0], op[1:]
    shown = [fbits(v) if name in ("const", "sphere", "mix") else str(v) for v in args]
    return " ".join([name] + shown)


rng = random.Random(5152)
SIZES = [1, 2, 4, 8, 8, 16]
BAD_SIZES = [0, 3, 12, -4, 2048]


def random_op():
    size = lambda: rng.choice(SIZES + [rng.choice(BAD_SIZES)])
    weight = lambda: float(f32(rng.choice([0.0, 0.5, 1.0, 0.25, 0.75, -0.5, 1.5, rng.uniform(-2, 2)])))
    kind = rng.choice(["rand", "rand", "ramp", "checker", "bands", "const", "sphere", "smooth", "selfsmooth", "up",
                       "selfup", "mix", "mul", "contrast", "hard", "swap", "swap", "noise"])
    if kind in ("rand", "ramp", "bands"):
        return (kind, size())
    if kind == "checker":
        n = size()
        return (kind, n, rng.choice([0, 1, 2, 3, n, n + 1, -1, rng.randint(1, 16)]))
    if kind == "const":
        return (kind, float(f32(rng.choice([0.5, 1.5, -1.0, 0.0, 1.0, rng.random()]))))
    if kind == "sphere":
        return (kind, float(f32(rng.choice([1.0, 0.8, 2.0, -1.0, rng.uniform(0, 3)]))),
                float(f32(rng.choice([1.0, 0.5, 1.7, 0.0, rng.uniform(0, 2)]))))
    if kind in ("smooth", "selfsmooth"):
        return (kind, rng.choice([0, 1, 2, -14, -13, -20, 100, rng.randint(-30, 30)]))
    if kind == "mix":
        return (kind, weight(), weight())
    if kind == "noise":
        return (kind, rng.choice([1, 2, 4, 3]), rng.choice([1, 4, 8, 16, 5]))
    return (kind,)


queries, expected = [], []
for _ in range(300):
    ops = [("seed", rng.randint(0, M32)), ("swap",), ("seed", rng.randint(0, M32)), ("swap",)]
    ops += [random_op() for _ in range(rng.randint(1, 7))]
    queries.append("volume " + " ".join(text(op) for op in ops))
    expected.append(run(ops, (Cube(), Cube())))

# Named cases.
named = [
    [("checker", 8, 2)],  # 4-voxel cells, (0, 0, 0) at 0
    [("checker", 8, 2), ("checker", 8, 0), ("checker", 8, 9)],  # no cells: nothing changes
    [("rand", 8), ("const", 1.5)], [("rand", 8), ("const", 0.5)],  # 255 and 127
    [("rand", 4), ("swap",), ("rand", 4), ("mix", 1.0, 0.0)],  # copies the other cube
    [("seed", 7), ("noise", 4, 32)],  # three upsamplings at 0.5, 0.25, 0.125
    [("noise", 3, 32)],  # a start that is no power of two: empty, and it ends
    [("rand", 2), ("sphere", 1.0, 1.0)], [("rand", 1), ("sphere", 1.0, 1.0)],  # no step: unchanged
    [("rand", 4), ("smooth", -14)],  # no divisor: nothing
]
for ops in named:
    ops = [("seed", 99), ("swap",), ("seed", 98), ("swap",)] + ops
    queries.append("volume " + " ".join(text(op) for op in ops))
    expected.append(run(ops, (Cube(), Cube())))
checker = run([("checker", 8, 2)], (Cube(), Cube())).split()
v = np.frombuffer(bytes.fromhex(checker[1]), np.uint8).reshape(8, 8, 8)
pwtest.check(v[0, 0, 0] == 0 and v[0, 0, 4] == 255 and v[4, 4, 4] == 255 and v[3, 3, 3] == 0, "checker model")
pwtest.check(run([("seed", 1), ("rand", 4), ("const", 0.5)], (Cube(), Cube())).split()[1] == "7f" * 64,
             "constant model")

answers = pwtest.ask(sys.argv[1], queries)
pwtest.check_answers(queries, answers, expected, shown=4)
pwtest.finish()
