#!/usr/bin/python3
"""The fixed-point library against a model of its integer formulas (exact, on
random and edge inputs), against floating-point references for accuracy, and
through the edge cases it is known by."""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

PI = 3.14159
I32 = (-2**31, 2**31 - 1)


def wrap(v):
    v &= 0xFFFFFFFF
    return v - 2**32 if v >= 2**31 else v


def clamp(v, lo=I32[0], hi=I32[1]):
    return max(lo, min(hi, v))


def cdiv(a, b):
    """C division, truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


SIN = [int(4096 * math.sin(2 * PI * i / 2048)) for i in range(2048)]
COS = [int(4096 * math.cos(2 * PI * i / 2048)) for i in range(2048)]
TAN = [clamp(int(4096 * math.tan(2 * PI * i / 2048)), -I32[1]) for i in range(2048)]
ATAN = [int(4096 * math.atan(i * 80 / 4096)) for i in range(2048)]
INVSQRT = [0] + [int(math.floor(2**20 * math.sqrt(2 / i) + 0.5)) for i in range(1, 2050)]


def index(angle):
    return ((angle % 25736) * 0xA2F96525 >> 32) >> 3


def fsqrt(a):
    if a <= 0:
        return 0
    x, g, bits = a * 4096, 64, a
    while bits > 3:
        g, bits = g * 2, bits >> 2
    while True:
        nxt = (g + x // g) // 2
        step, g = abs(nxt - g), nxt
        if step <= 1 or g == 0:
            return g


def hypot(a, b):
    m, n = sorted((abs(a), abs(b)), reverse=True)
    if n <= 1:
        return m + n
    return math.isqrt(m * m + n * n - 1) + 1


def expfrac(a):
    x, s, t, n = a & 0xFFF, 4096, 4096, 1
    while t:
        t = ((x // n) >> 2) * (t >> 2) >> 8
        s, n = s + t, n + 1
    return s


def powint(a, n):
    """Square and multiply, lowest bit first, each product back to 4096ths."""
    if a >= 46340 and abs(n) >= 2:
        return 0xFFFFF
    r, base, k = 4096, a, abs(n)
    while k:
        if k & 1:
            r = clamp(r * base >> 12)
        k >>= 1
        if k:
            base = clamp(base * base >> 12)
    if n < 0 and r:
        r = cdiv(0x1000000, r)
    return r


def logseries(a):
    if a == -4096:
        return 0
    b = cdiv((a - 4096) * 4096, a + 4096)
    if abs(b) > 4096:
        return 0
    b2, p, s, k = b * b >> 12, b, 0, 1
    while cdiv(p, k):
        s += cdiv(p, k)
        p, k = p * b2 >> 12, k + 2
    return 2 * s


def flog(a):
    if a <= 0:
        return 0
    k = 0
    while a > 8192:
        a, k = a >> 1, k + 4096
    while a < 2048:
        a, k = a << 1, k - 4096
    return logseries(a) + ((k >> 2) * 709 >> 8)


def floor_(a):
    return a & ~0xFFF if a > 0 else wrap((a | 0xFFF) - 4096)


SCALARS = {
    "abs": lambda a, b: wrap(abs(a)),
    "sign": lambda a, b: -4096 if a <= 0 else 4096,
    "ramp": lambda a, b: max(a, 0),
    "clampunit": lambda a, b: clamp(a, 0, 4096),
    "step": lambda a, b: 4096 if abs(a) < 4096 else 0,
    "square": lambda a, b: wrap((a >> 2) ** 2 >> 8),
    "truncate": lambda a, b: a & ~0xFFF if a > 0 else a | 0xFFF,
    "floor": lambda a, b: floor_(a),
    "fraction": lambda a, b: a & 0xFFF if a > 0 else a - (a | 0xFFF) + 4096,
    "ceil": lambda a, b: wrap(floor_(a) + 4096) if a - floor_(a) > 256 else floor_(a),
    "triangle": lambda a, b: (lambda f: 8192 - f if f > 4096 else f)(a % 8192),
    "sin": lambda a, b: SIN[index(a)],
    "cos": lambda a, b: COS[index(a)],
    "tan": lambda a, b: TAN[index(a)],
    "atan": lambda a, b: (6434 if abs(a) > 0x27FFF else ATAN[abs(a) // 80]) * (-1 if a < 0 else 1),
    "sqrt": lambda a, b: fsqrt(a),
    "isqrt": lambda a, b: (lambda u: (lambda r: r + 1 if u - r * r > r else r)(math.isqrt(u)))(a & 0xFFFFFFFF),
    "hypot": lambda a, b: hypot(a, b),
    "expfrac": lambda a, b: expfrac(a),
    "powint": lambda a, b: powint(a, b),
    "exp": lambda a, b: clamp(expfrac(a) * powint(11134, a >> 12) >> 12),
    "logseries": lambda a, b: logseries(a),
    "log": lambda a, b: flog(a),
}


def normalize(v):
    m = [abs(c) for c in v]
    if not any(m):
        return list(v)
    while max(m) > 0x8000:
        m = [c >> 1 for c in m]
    while max(m) < 0x4000:
        m = [c << 1 for c in m]
    g = INVSQRT[(sum(c * c for c in m) >> 16) >> 7] >> 4
    return [(-1 if c < 0 else 1) * (x * g >> 12) for c, x in zip(v, m)]


def cross(a, b):
    a, b = [c >> 2 for c in a], [c >> 2 for c in b]
    return [wrap((a[1] * b[2] - a[2] * b[1]) >> 14), wrap((a[2] * b[0] - a[0] * b[2]) >> 14),
            wrap((a[0] * b[1] - a[1] * b[0]) >> 14)]


def lookat(eye, target, up, distance):
    f = normalize([wrap((t - e) * 16) for t, e in zip(target, eye)])
    u = normalize([wrap(c * 16) for c in up])
    pos = [wrap((e >> 6) - (c * (distance >> 4) >> 18)) for e, c in zip(eye, f)]
    r = normalize(cross(u, f))
    return pos, f, r, normalize(cross(f, r))


def project(cam, p):
    pos, fwd, right, up = cam[0:3], cam[3:6], cam[6:9], cam[9:12]
    fov, scale, hw, hh = cam[13], cam[14], cam[15], cam[16]
    t = TAN[cdiv(fov * 17, 1024) % 2048]
    v = cdiv(hw * 4096, hh)
    if v <= 4096:
        vert, horiz = t, cdiv(t * 64, v >> 6) if v >> 6 else t * 64
    else:
        horiz, vert = t, (t >> 6) * (v >> 6)
    d = [a - b for a, b in zip(p, pos)]
    dot = lambda axis: sum(x * y for x, y in zip(d, axis)) >> 16
    e = dot(fwd) * scale >> 6
    f = -e >> 4

    def axis(along, factor, half):
        q = cdiv((along * scale >> 14) * 2**24, 2 * factor)
        q = cdiv(q * 2, f)
        return clamp(half + (q * half >> 8), -32767, 32767)

    if f == 0 or horiz == 0 or vert == 0:
        x, y = 0, 0
    else:
        x, y = axis(dot(right), horiz, hw), axis(dot(up), vert, hh)
    if e <= 0:
        x = -32768
    return [x, y]


rng = random.Random(20120)
EDGES = [0, 1, -1, 2, 255, 256, 257, 4095, 4096, 4097, -4095, -4096, -4097, 8191, 8192, 2047, 2048, 6434, -6434,
         12868, 25735, 25736, -25736, 46339, 46340, 0x27FFF, 0x28000, -0x28000, 200000, 2**31 - 1, -2**31]
queries, expected = [], []


def ask(name, *args, want):
    if want is None:
        return
    queries.append(" ".join([name] + [str(a) for a in args]))
    expected.append(" ".join(str(w) for w in want) if isinstance(want, list) else str(want))


for name, model in SCALARS.items():
    values = EDGES + [rng.randint(-2**31, 2**31 - 1) for _ in range(150)] + [rng.randint(-70000, 70000) for _ in range(150)]
    for a in values:
        b = rng.randint(-40, 40)
        if name == "hypot":
            a, b = wrap(a) & 0xFFFF, rng.choice([0, 1, 2, rng.randint(0, 0xFFFF)])
            a, b = (a - 65536 if a >= 32768 else a), (b - 65536 if b >= 32768 else b)
        if name == "powint":
            a = rng.choice([a, rng.randint(-50000, 50000), rng.randint(-9000, 9000)])
        if name in ("expfrac",):
            a = rng.choice([a, rng.randint(0, 4095)])
        ask(name, a, b, want=model(a, b))
for _ in range(200):
    v = [rng.choice([0, rng.randint(-2**31, 2**31 - 1), rng.randint(-300, 300), rng.randint(-2**20, 2**20)])
         for _ in range(3)]
    ask("norm", *v, want=normalize(v))
    a = [rng.randint(-2**31, 2**31 - 1) for _ in range(3)]
    b = [rng.randint(-2**17, 2**17) for _ in range(3)]
    ask("cross", *a, *b, want=cross(a, b))
    eye = [rng.randint(-2**20, 2**20) for _ in range(3)]
    target = [c + rng.randint(-2**16, 2**16) for c in eye]
    up = rng.choice([[0, 4096, 0], [rng.randint(-9000, 9000) for _ in range(3)]])
    dist = rng.randint(0, 2**20)
    pos, f, r, u = lookat(eye, target, up, dist)
    ask("lookat", *eye, *target, *up, dist, want=["C"] + pos + f + r + u)
    cam = pos + f + r + u + [dist, rng.randint(0, 100000), rng.randint(1, 8192), rng.randint(1, 800),
                             rng.randint(1, 600)]
    pt = [c + rng.randint(-2**12, 2**12) for c in pos]
    ask("project", *cam, *pt, want=project(cam, pt))

# The edge list, as the library is known by.
TABLE = [("sin 6434", "4095"), ("cos 0", "4096"), ("sin -6434", str(SIN[index(25736 - 6434)])),
         ("sin -6434", "-4095"), ("log 4096", "0"), ("log 0", "0"), ("powint 8192 -1", "2048"),
         ("atan 200000", "6434"), ("atan -200000", "-6434"), ("norm 0 0 0", "0 0 0"),
         ("lookat 5 5 5 5 5 5 0 4096 0 100", "C 0 0 0 0 0 0 0 0 0 0 0 0"), ("sqrt 16384", "8192"),
         ("isqrt 4294967295", "65536"), ("hypot 3 4", "5"), ("hypot 2 2", "3"), ("expfrac 0", "4096")]
for q, want in TABLE:
    queries.append(q)
    expected.append(want)

answers = pwtest.ask(sys.argv[1], queries)
pwtest.check_answers(queries, answers, expected, shown=10)

# Accuracy against floating point.
angles = [rng.randint(-100000, 100000) for _ in range(300)]
logs = [rng.randint(1, 2**31 - 1) for _ in range(300)]
roots = [rng.randint(0, 2**31 - 1) for _ in range(300)]
float_queries = ["sin %d" % a for a in angles] + ["log %d" % a for a in logs] + ["sqrt %d" % a for a in roots]
got = [int(x) for x in pwtest.ask(sys.argv[1], float_queries)]
for a, g in zip(angles, got[:300]):
    # The table steps are 2 pi / 2048 apart; within one step plus one unit.
    pwtest.check(abs(g - 4096 * math.sin(a / 4096)) <= 4096 * 2 * math.pi / 2048 + 1, "sin %d = %d" % (a, g))
for a, g in zip(logs, got[300:600]):
    # ln 2 is taken as 709/1024, about 3 units short per octave from 1.0.
    pwtest.check(abs(g - 4096 * math.log(a / 4096)) <= 8 + 3.2 * abs(math.log2(a / 4096)), "log %d = %d" % (a, g))
for a, g in zip(roots, got[600:]):
    pwtest.check(abs(g - 4096 * math.sqrt(a / 4096)) <= 1.5, "sqrt %d = %d" % (a, g))
log8192 = int(pwtest.ask(sys.argv[1], ["log 8192"])[0])
pwtest.check(abs(log8192 - 2839) <= 4, "log 8192 = %d, about 2839" % log8192)
pwtest.finish(shown=12)
