#!/usr/bin/python3
"""Hash, signed-byte comparison, similarity and float text checked against
small Python models written from the rules, over random byte strings; number
texts read to the nearest double (against Python's float) and float32
(rounded exactly here), over ordinary, halfway, long and out-of-range texts."""
import math
import os
import random
import struct
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwnumber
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


def exact_text(q, rng):
    """A decimal text of the rational q (a power of two below), exactly or a
    hair above or below it."""
    k = q.denominator.bit_length() - 1
    digits, exponent = q.numerator * 5 ** k, -k
    nudge = rng.choice([0, 0, 1, -1])
    if nudge:
        digits, exponent = digits * 10 ** 6 + nudge, exponent - 6
    return f"{digits}e{exponent}"


def halfway(rng, float32):
    """Midway between a random finite value and the next one up."""
    if float32:
        bits = rng.randrange(0, 0x7F7FFFFF)
        lo, hi = (struct.unpack("<f", struct.pack("<I", b))[0] for b in (bits, bits + 1))
    else:
        bits = rng.randrange(0, 0x7FEFFFFFFFFFFFFF)
        lo = struct.unpack("<d", struct.pack("<Q", bits))[0]
        hi = math.nextafter(lo, math.inf)
    return (Fraction(lo) + Fraction(hi)) / 2


EDGES = ["1.5e-3", "1e-7", "8.5e-5", "1e308", "1e23", "5e-324", "2e-324", "3e-324", "0e400", "1e400",
         "1e-400", "-1e400", "-0", "1.7976931348623157e308", "1.7976931348623158e308", "1.797693134862316e308",
         "3.4028235e38", "3.4028234e38", "3.40282357e38", "3.4028236e38", "1.4e-45", "7e-46", "7.1e-46",
         "667.2e8", "2.2250738585072011e-308", "2.2250738585072012e-308", "9007199254740993",
         "4.9406564584124654e-324", "1.17549435e-38", "0.000000000000000000000000000000000000000000001",
         "inf", "nan", "0x10", "  -12.5e2x", "1.2.5", ".e5", "e5", "-", "", ".", "1e", "1E+2", "1e-2",
         "1e 5", "1e0x10", "1e4294967297", "1e-4294967297", "2.5E-2x", "12345678901234567890123", "+.5"]


def random_number_text(rng):
    r = rng.random()
    if r < 0.35:
        digits = str(rng.randrange(10 ** rng.randrange(1, 18)))
        if rng.random() < 0.6:
            at = rng.randrange(len(digits) + 1)
            digits = digits[:at] + "." + digits[at:]
        if rng.random() < 0.6:
            digits += rng.choice("eE") + rng.choice(["", "-", "+"]) + str(rng.randrange(0, 10 ** rng.randrange(1, 4)))
        t = rng.choice(["", "-", "+", " ", "\t-"]) + digits + rng.choice(["", "", "x", " 7", ",", "."])
    elif r < 0.55:
        t = exact_text(halfway(rng, False), rng)
    elif r < 0.75:
        t = exact_text(halfway(rng, True), rng)
    elif r < 0.85:
        n = rng.randrange(20, 1200)
        digits = "".join(rng.choice("0123456789") for _ in range(n))
        at = rng.randrange(n)
        t = digits[:at] + "." + digits[at:] + rng.choice(["", "e-" + str(rng.randrange(400)), "e" + str(rng.randrange(400))])
    else:
        t = rng.choice(EDGES)
        if rng.random() < 0.5:
            t = rng.choice(["", " ", "-", "\n+"]) + t + rng.choice(["", "q", "e", " 1"])
    return t.encode()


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

for t in EDGES:
    cases.append(f"read {hexs(t.encode())}")
for _ in range(30000):
    cases.append(f"read {hexs(random_number_text(rng))}")
for q in cases[len(expected):]:
    t = bytes.fromhex(q[5:]) if q[5:] != "-" else b""
    expected.append(f"{pwnumber.f64_bits(pwnumber.nearest_double(t)):016x} "
                    f"{pwnumber.f32_bits(pwnumber.nearest_float32(t)):08x}")

pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), expected)
