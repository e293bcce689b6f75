#!/usr/bin/python3
"""Hash, signed-byte comparison, similarity and float text checked against
small Python models written from the rules, over random byte strings."""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

M32 = 0xFFFFFFFF


def fold(b):
    return b - 32 if 0x61 <= b <= 0x7A else b


def model_hash(data, cs):
    if not data:
        return 311
    d = data if cs else bytes(fold(b) for b in data)
    h = 311
    n = len(d) // 4 * 4
    for i in range(0, n, 4):
        b0, b1, b2, b3 = d[i:i + 4]
        h = (((b3 + h * 37) * 29 + b2) * 41 + b1) * 23 + b0
        h &= M32
    t = d[n:]
    if len(t) == 3:
        h = h * 39 + t[2]
        h = h * 31 + t[1]
        h = h * 23 + t[0]
    elif len(t) == 2:
        h = h * 31 + t[1]
        h = h * 23 + t[0]
    elif len(t) == 1:
        h = h * 23 + t[0]
    return h & M32


def signed(b):
    return b - 256 if b >= 128 else b


def model_cmp(a, b, cs):
    for x, y in zip(a, b):
        if not cs:
            x, y = fold(x), fold(y)
        if x != y:
            return signed(x) - signed(y)
    return len(a) - len(b)


def model_sim(c, q):
    m = len(c)
    d = [16 * j for j in range(m + 1)]
    prev = 0
    for qc in q:
        qf = fold(qc)
        diag = d[0]
        d[0] += 1
        for j in range(1, m + 1):
            cc = c[j - 1]
            if cc == qc:
                cost = 0
            else:
                cc = fold(cc)
                cost = 1 if cc == qf else 17
            above = d[j]
            d[j] = min(d[j - 1] + 16, above + 1 + (1 if cc == prev else 0), diag + cost)
            diag = above
        prev = qf
    return 2147483647 - d[m]


def model_float(x, decimals):
    if math.isnan(x) or math.isinf(x):
        return repr(x)  # nan, inf, -inf
    ip = int(x)  # truncation, with every digit of large values
    out = ("-" if x < 0 and ip == 0 else "") + str(ip)
    decimals = min(decimals, 9)
    if decimals <= 0:
        return out
    f = abs(x - math.trunc(x))
    scale = struct.unpack("f", struct.pack("f", 10.0 ** decimals))[0]
    c = math.trunc(scale * f)
    if c <= 0:
        return out
    s = str(c)
    return out + "." + "0" * (decimals - len(s)) + s.rstrip("0")


def hexs(b):
    return b.hex() if b else "-"


rng = random.Random(20261214)
alphabet = b"aAbBzZ09_[{ \x7f\x80\xc3\xff"
cases, expected = [], []
for _ in range(3000):
    n = rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 13, 60])
    data = bytes(rng.choice(alphabet) if rng.random() < 0.7 else rng.randrange(1, 256) for _ in range(n))
    cs = rng.randrange(2)
    cases.append(f"hash {hexs(data)} {cs}")
    expected.append(str(model_hash(data, cs)))
    other = bytearray(data)
    if other and rng.random() < 0.7:
        i = rng.randrange(len(other))
        other[i] = rng.choice(alphabet)
    if rng.random() < 0.3:
        other += bytes([rng.choice(alphabet)])
    cases.append(f"cmp {hexs(data)} {hexs(bytes(other))} {cs}")
    expected.append(str(model_cmp(data, bytes(other), cs)))
    q = bytes(rng.choice(b"abcABC xyz") for _ in range(rng.randrange(0, 9)))
    cand = bytes(rng.choice(b"abcABC xyz") for _ in range(rng.randrange(0, 70)))
    cases.append(f"sim {hexs(cand)} {hexs(q)}")
    expected.append(str(model_sim(cand, q)))
for _ in range(2000):
    x = rng.choice([rng.uniform(-1, 1), rng.uniform(-1e6, 1e6), rng.randrange(-100, 100) / 8,
                    rng.uniform(-1e12, 1e12), rng.choice([-1, 1]) * rng.random() * 2.0 ** rng.randrange(31, 1024),
                    rng.choice([2.0 ** 31, -2.0 ** 31, 2.0 ** 31 - 0.5, -2.0 ** 31 - 0.5, 2.0 ** 63, 2.0 ** 64,
                                3e9, 2.0 ** 40, 1e300, -1.7976931348623157e308, 2.0 ** 53 + 2,
                                math.nan, math.inf, -math.inf])])
    dec = rng.randrange(-1, 12)
    cases.append(f"float {x!r} {dec}")
    expected.append(model_float(x, dec))

pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), expected)
