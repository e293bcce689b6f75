#!/usr/bin/python3
"""Formula colour maps against a numpy model of their channel formulas over
i = k / 255 in single precision, with PWFloatToByte's rounding and the HSV
conversion written from its rules: exact palette bytes, at several times.
Legacy formulas (fft( lookups) against a Python evaluation over the same
spectrum with a model of map1D's linear lookup, and h, s, l expression
variables against colorsys."""
import colorsys
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

f32 = np.float32
np.seterr(all="ignore")


def float_to_byte(x):
    y = np.float32(np.float32(np.float32(x) * f32(0.9961)) + f32(1.0019529))
    out = (y.view(np.uint32) >> 15) & 255
    out = np.where(y >= f32(2.0), 255, out)
    return np.where(~(y >= f32(1.0)), 0, out).astype(np.uint32)


def clamp01(x):
    return np.where(~(x > 0), f32(0), np.minimum(x, f32(1))).astype(f32)


def hsv_to_rgb(h, s, v):
    s, v = clamp01(s), clamp01(v)
    h6 = ((h - np.floor(h)).astype(f32) * f32(6)).astype(f32)
    h6 = np.where((h6 >= 0) & (h6 < 6), h6, f32(0)).astype(f32)
    sector = np.floor(h6)
    f = (h6 - sector).astype(f32)
    p = (v * (f32(1) - s)).astype(f32)
    q = (v * (f32(1) - (s * f).astype(f32))).astype(f32)
    t = (v * (f32(1) - (s * (f32(1) - f)).astype(f32))).astype(f32)
    table = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)]
    r, g, b = np.zeros_like(v), np.zeros_like(v), np.zeros_like(v)
    for n, (rr, gg, bb) in enumerate(table):
        m = sector == n if n < 5 else sector >= 5
        r, g, b = np.where(m, rr, r), np.where(m, gg, g), np.where(m, bb, b)
    return r, g, b


def word(r, g, b):
    return 0xFF000000 | float_to_byte(r) << 16 | float_to_byte(g) << 8 | float_to_byte(b)


def answer_of(words):
    return " ".join("%08x" % int(w) for w in words)


# The ramp as the values hold it: first + k x step in double, then single.
K = np.arange(256, dtype=np.float64)
RAMP = (K * (1.0 / 255)).astype(f32)


def full(x):
    return np.full(256, f32(x), dtype=f32)


# (definition, index formula or "-", times, model(i, t) -> (mode, three
# channel arrays)); i is the index formula's result.
cases = [
    ('Vers=100 R="i" G="0.5" B="i*0.5"', "-", [0.0],
     lambda i, t: ("rgb", i, full(0.5), (i * f32(0.5)).astype(f32))),
    ('Vers=100 R="i*t" G="t" B="i*0.25+0.5"', "-", [0.0, 0.5, 0.75],
     lambda i, t: ("rgb", (i * f32(t)).astype(f32), full(t), ((i * f32(0.25)).astype(f32) + f32(0.5)).astype(f32))),
    ('Vers=100 H="i*0.5" S="1" V="1"', "-", [0.0],
     lambda i, t: ("hsv", (i * f32(0.5)).astype(f32), full(1), full(1))),
    ('Vers=100 B0="t*0.25" C0="b0+0.125" H="i*0.5+c0" S="1-i*0.5" V="0.25+i*0.75"', "-", [0.0, 0.5, 1.5, 3.0],
     lambda i, t: ("hsv", ((i * f32(0.5)).astype(f32) + f32(t * 0.25 + 0.125)).astype(f32),
                   (f32(1) - (i * f32(0.5)).astype(f32)).astype(f32),
                   (f32(0.25) + (i * f32(0.75)).astype(f32)).astype(f32))),
    ('Vers=100 R="i" G="i" B="1"', "i*i", [0.0],
     lambda i, t: ("rgb", i, i, full(1))),
    ('Vers=100 H="i+t" S="0.5" V="i"', "i*0.5", [0.0, 0.75, 2.25],
     lambda i, t: ("hsv", (i + f32(t)).astype(f32), full(0.5), i)),
]

queries, expected = [], []
for spec, index, times, model in cases:
    queries.append("\t".join(["map", spec, index, ",".join(repr(t) for t in times)]))
    parts = []
    for t in times:
        i = RAMP
        if index == "i*i":
            i = (RAMP * RAMP).astype(f32)
        elif index == "i*0.5":
            i = (RAMP * f32(0.5)).astype(f32)
        mode, a, b, c = model(i, t)
        if mode == "hsv":
            a, b, c = hsv_to_rgb(a, b, c)
        parts.append(answer_of(word(a, b, c)))
    expected.append(" | ".join(parts))


# ---- legacy formulas over a spectrum ----

def map1d_linear(table, x):
    """map1D(table, x, 1) of a stored one-row table at a scalar x."""
    n = len(table)
    if n == 1:
        return float(table[0])
    eps = f32((n - 1) * 6.000000212225132e-07)
    end = f32((n - 1) + float(eps) * 0.8999999761581421)
    g = f32(float(f32(x)) * (n - 1))
    if abs(f32(g - end)) <= eps:
        return float(table[n - 1])
    fl = f32(math.floor(g))
    k = int(f32(fl + f32(0.5))) % (n - 1)
    w = f32(g - fl)
    return float(f32(f32(f32(1) - w) * table[k] + f32(w * table[k + 1])))


spectrum = [f32(abs(math.sin(k * 0.37)) * (1 + k % 5)) for k in range(64)]
fft_text = ",".join(repr(float(x)) for x in spectrum)
legacy = [
    ("fft(i)", lambda i: map1d_linear(spectrum, i)),
    ("FFT( I ) * 2", lambda i: map1d_linear(spectrum, i) * 2),
    ("fft(i*0.5)+fft(1-i)", lambda i: map1d_linear(spectrum, f32(i * 0.5)) + map1d_linear(spectrum, f32(1 - i))),
    ("fft(fft(i)/8)", lambda i: map1d_linear(spectrum, f32(map1d_linear(spectrum, i) / 8))),
]


def near(want):
    def check(got):
        try:
            value = float(got)
        except ValueError:
            return False, want
        return abs(value - want) <= 1e-5 * max(1.0, abs(want)), want
    return check


for formula, model in legacy:
    for i in (0.0, 0.1, 0.25, 0.5, 0.73, 0.999, 1.0):
        queries.append("\t".join(["legacy", fft_text, formula, repr(i)]))
        expected.append(near(model(float(f32(i)))))


# ---- h, s, l colour versions ----

def close_rgb(want):
    def check(got):
        vals = [float(v) for v in got.split()]
        return len(vals) == 3 and all(abs(a - b) <= 2e-6 for a, b in zip(vals, want)), want
    return check


for h in (0.0, 0.1, 1 / 6, 0.33, 0.5, 0.66, 0.9):
    for s in (0.0, 0.4, 1.0):
        for lum in (0.0, 0.2, 0.5, 0.8, 1.0):
            queries.append("\t".join(["hsl", repr(h), repr(s), repr(lum)]))
            hf, sf, lf = (float(f32(x)) for x in (h, s, lum))
            expected.append(close_rgb(colorsys.hls_to_rgb(hf, lf, sf)))

answers = pwtest.ask(sys.argv[1], queries)
pwtest.check_answers(queries, answers, expected)
