#!/usr/bin/python3
"""Element-wise evaluators against numpy float32/int32 arithmetic of the
element formulas, on ramps with transforms and on stored, scaled, strided,
reversed and transposed views, broadcasting against each other."""
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

f32 = np.float32


class V:
    def __init__(self, ch, kind, cols, rows, cs, rs, scaled, scale, offset, start, count):
        self.ch, self.kind, self.cols, self.rows = ch, kind, cols, rows
        self.cs, self.rs, self.scaled, self.scale, self.offset = cs, rs, scaled, scale, offset
        self.start, self.count = start, count

    def text(self):
        return (f"{self.ch} {self.kind} {self.cols} {self.rows} {self.cs} {self.rs} {int(self.scaled)} "
                f"{self.scale!r} {self.offset!r} {self.start} {self.count}")

    def raw(self, c, r):
        c = 0 if self.cols == 1 else c
        r = 0 if self.rows == 1 else r
        if self.kind == "ramp":
            return c if self.rows == 1 else r
        return self.start + c * self.cs + r * self.rs  # element i of the area holds i

    def read(self, c, r):
        """The element as the kernels read it."""
        x = self.raw(c, r)
        transformed = self.kind == "ramp" or self.scaled
        if self.ch == "f":
            return f32(self.offset) + f32(self.scale) * f32(x) if transformed else f32(x)
        if not transformed:
            return x
        return wrap(int(self.offset) + int(self.scale) * x)


def wrap(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


SHAPES = [(5, 3), (1, 3), (5, 1), (4, 3), (6, 1), (1, 6), (3, 4)]


def random_value(rng, ch, shape, positive):
    cols, rows = shape
    if positive:
        scale = rng.choice([0.25, 1.0, 1.5, 3.0]) if ch == "f" else rng.choice([1, 2, 3])
        offset = rng.choice([0.5, 1.25, 7.0]) if ch == "f" else rng.choice([1, 5])
    else:
        scale = rng.choice([-2.5, -1.0, 0.37, 1.0, 3.0]) if ch == "f" else rng.choice([-3, -1, 1, 2, 65536])
        offset = rng.choice([-6.5, -1.0, 0.0, 0.125, 4.0]) if ch == "f" else rng.choice([-7, 0, 3, 2147483000])
    if (cols == 1 or rows == 1) and rng.random() < 0.3:
        return V(ch, "ramp", cols, rows, 0, 0, True, scale, offset, 0, 0)
    scaled = positive or rng.random() < 0.6
    if not scaled:
        scale, offset = (1.0, 0.0) if ch == "f" else (1, 0)
    layout = rng.choice(["dense", "strided", "reversed", "transposed"])
    if layout == "strided":
        cs, rs = (2 if cols > 1 else 0), (2 * cols + 1 if rows > 1 else 0)
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, 1 + (cols - 1) * cs + (rows - 1) * rs)
    if layout == "reversed" and not positive:
        cs, rs = (-1 if cols > 1 else 0), (cols if rows > 1 else 0)
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, cols - 1, cols * rows)
    if layout == "transposed":
        cs, rs = (rows if cols > 1 else 0), (1 if rows > 1 else 0)
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, cols * rows)
    cs, rs = (1 if cols > 1 else 0), (cols if rows > 1 else 0)
    return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, cols * rows)


def fdim(a, b):
    d = a - b
    return d if d >= 0 else f32(0)


def fleg(a, b):
    d = a * a - b * b
    return np.sqrt(d if d >= 0 else f32(0))


def fmod_floor(a, b):
    return np.floor(f32(math.fmod(float(a), float(b))))


def idiv(a, b):
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return wrap(q if (a < 0) == (b < 0) else -q)


def imod(a, b):
    return 0 if b == 0 else int(math.fmod(a, b))


# name: (family, result, positive operands, formula, exact)
FLOAT_BINARY = {
    "add": (lambda a, b: a + b, True), "sub": (lambda a, b: a - b, True), "mul": (lambda a, b: a * b, True),
    "div": (lambda a, b: a / b, True), "mod": (fmod_floor, True), "min": (lambda a, b: a if a < b else b, True),
    "max": (lambda a, b: a if a > b else b, True), "dim": (fdim, True),
    "hypot": (lambda a, b: np.sqrt(a * a + b * b), True), "hypot2": (lambda a, b: a * a + b * b, True),
    "leg": (fleg, True), "atan2": (lambda a, b: f32(math.atan2(float(a), float(b))), False),
    "pow": (lambda a, b: f32(math.pow(float(a), float(b))), False),
    "lt": (lambda a, b: int(a < b), True), "le": (lambda a, b: int(a <= b), True),
    "eq": (lambda a, b: int(a == b), True), "ne": (lambda a, b: int(a != b), True),
}
POSITIVE = {"div", "mod", "atan2", "pow"}
INT_BINARY = {
    "add": lambda a, b: wrap(a + b), "sub": lambda a, b: wrap(a - b), "mul": lambda a, b: wrap(a * b),
    "div": idiv, "mod": imod, "min": min, "max": max, "dim": lambda a, b: max(wrap(a - b), 0),
    "and": lambda a, b: int(a != 0 and b != 0), "or": lambda a, b: int(a != 0 or b != 0),
    "xor": lambda a, b: a ^ b, "band": lambda a, b: a & b, "bor": lambda a, b: a | b,
    "shl": lambda a, b: wrap(a << (b & 31)), "shr": lambda a, b: a >> (b & 31),
    "lt": lambda a, b: int(a < b), "le": lambda a, b: int(a <= b), "eq": lambda a, b: int(a == b),
    "ne": lambda a, b: int(a != b),
}
INT_RESULT = {"lt", "le", "eq", "ne", "and", "or", "xor", "band", "bor", "shl", "shr"}


def d(fn):
    """A library function in double on the single-precision argument."""
    return lambda v: f32(fn(float(v)))


def trwv(v):
    h = f32(abs(v * f32(0.5)))
    e = f32((h - np.floor(h)) * f32(2))
    return f32(2) - e if e > 1 else e


def to_int(v):
    m = (abs(float(v)) + 0.5) - 0.49998998641967773
    return int(m) if v >= 0 else -int(m)


WY = (1.8888888359069824, 0.4444444477558136, 2.444444417953491)
FLOAT_UNARY = {
    "sin": (d(math.sin), False), "cos": (d(math.cos), False), "atan": (d(math.atan), False),
    "exp": (d(math.exp), False), "sqrt": (d(math.sqrt), True), "log": (d(math.log), False),
    "log10": (d(math.log10), False), "sqr": (lambda v: v * v, True), "floor": (np.floor, True),
    "ceil": (np.ceil, True), "round": (lambda v: np.floor(v + f32(0.5)), True), "trwv": (trwv, True),
    "sqwv": (lambda v: f32(1.0 if -1 <= v <= 1 else 0.0), True), "wrap": (lambda v: v - np.floor(v), True),
    "clamp": (lambda v: f32(1) if v >= 1 else (v if v > 0 else f32(0)), True),
    "flip": (lambda v: v - f32(2) * np.floor(f32(0.5) * v + f32(0.5)), True),
    "wyvill": (lambda v: f32(1 + float(v) * (float(v) * (WY[0] - float(v) * WY[1]) - WY[2])), False),
    "invsqrt": (lambda v: f32(1.0 / float(np.sqrt(v))), False),
    "abs": (abs, True), "pos": (lambda v: f32(0) if v < 0 else v, True),
    "sign": (lambda v: f32(1) if v >= 0 else f32(-1), True), "float": (lambda v: v, True), "int": (to_int, True),
}
POSITIVE_UNARY = {"sqrt", "log", "log10", "invsqrt"}
INT_UNARY = {"abs": lambda v: wrap(-v) if v < 0 else v, "pos": lambda v: max(v, 0), "sign": lambda v: -1 if v < 0 else 1,
             "not": lambda v: int(v == 0), "bnot": lambda v: ~v, "int": lambda v: v, "float": lambda v: f32(v)}


def fmt(x):
    s = "%.9g" % float(x)
    return "0" if s == "-0" else s


def broadcast(a, b):
    return a if a == b or b == 1 else b if a == 1 else min(a, b)


rng = random.Random(315)
cases, models = [], []
for n in range(2400):
    ch = rng.choice("fi")
    two = rng.random() < 0.65
    table = (FLOAT_BINARY if ch == "f" else INT_BINARY) if two else (FLOAT_UNARY if ch == "f" else INT_UNARY)
    name = rng.choice(sorted(table))
    positive = name in POSITIVE or name in POSITIVE_UNARY
    a = random_value(rng, ch, rng.choice(SHAPES), positive)
    if two:
        b = random_value(rng, ch, rng.choice(SHAPES), positive)
        if ch == "i" and name in ("shl", "shr", "div", "mod"):
            b.scale, b.offset = (b.scale, b.offset) if b.scaled or b.kind == "ramp" else (1, 0)
        cols, rows = broadcast(a.cols, b.cols), broadcast(a.rows, b.rows)
        if ch == "f":
            fn, exact = FLOAT_BINARY[name]
            rc = "i" if name in ("lt", "le", "eq", "ne") else "f"
        else:
            fn, exact = INT_BINARY[name], True
            rc = "i"
        values = [fn(a.read(c, r), b.read(c, r)) for r in range(rows) for c in range(cols)]
        cases.append(f"op {name} {a.text()} {b.text()}")
    else:
        cols, rows = a.cols, a.rows
        if ch == "f":
            fn, exact = FLOAT_UNARY[name]
            rc = "i" if name == "int" else "f"
        else:
            fn, exact = INT_UNARY[name], True
            rc = "f" if name == "float" else "i"
        values = [fn(a.read(c, r)) for r in range(rows) for c in range(cols)]
        cases.append(f"op {name} {a.text()}")
    models.append((rc, cols, rows, values, exact))

answers = pwtest.ask(sys.argv[1], cases)
failures = 0
for case, answer, (rc, cols, rows, values, exact) in zip(cases, answers, models):
    words = answer.split()
    head = f"{rc} {cols} {rows}"
    ok = " ".join(words[:3]) == head and len(words) == 3 + len(values)
    if ok:
        for got, want in zip(words[3:], values):
            if exact:
                ok = ok and ("0" if got == "-0" else got) == fmt(want)
            else:
                g, w = float(got), f32(want)
                ok = ok and (g == w or abs(g - float(w)) <= float(np.spacing(abs(w))))
    if not ok:
        failures += 1
        if failures <= 10:
            print(f"FAIL {case}\n  got      {answer}\n  expected {head} {' '.join(fmt(v) for v in values)}")
print(f"{len(cases) - failures}/{len(cases)} cases agree")
sys.exit(1 if failures else 0)
