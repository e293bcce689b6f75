#!/usr/bin/python3
"""map1D, map2D, resample, the matrix product and the fractal noise against
numpy float32 models written from their rules (bit for bit), and smooth
against a float64 Gaussian convolution (within float rounding), on ramps and
on stored, scaled, reversed and transposed values."""
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwgauss
import pwtest

f32 = np.float32
np.seterr(all="ignore")


class V:
    """A value as the probe builds it; elements are the raw stored numbers."""

    def __init__(self, ch, kind, cols, rows, scale=1.0, offset=0.0, scaled=False, layout="d", raw=None):
        self.ch, self.kind, self.cols, self.rows = ch, kind, cols, rows
        self.scale, self.offset, self.scaled, self.layout = scale, offset, scaled, layout
        self.raw = raw  # rows x cols list of numbers (stored)

    def text(self):
        if self.kind == "ramp":
            return f"{self.ch} ramp {self.cols} {self.rows} {self.scale!r} {self.offset!r}"
        flat = " ".join(repr(float(x)) if self.ch == "f" else str(int(x)) for row in self.raw for x in row)
        return (f"{self.ch} stored {self.cols} {self.rows} {self.layout} {int(self.scaled)} "
                f"{self.scale!r} {self.offset!r} {flat}")

    def single(self):
        return self.cols == 1 and self.rows == 1

    def raw_at(self, c, r):
        """The raw element as float32 (the running index of a ramp)."""
        c = 0 if self.cols == 1 else c
        r = 0 if self.rows == 1 else r
        if self.kind == "ramp":
            return f32(r if self.rows > 1 else c)
        return f32(self.raw[r][c])

    def transform(self):
        """Scale and offset in single precision, as the kernels read them."""
        if self.kind == "ramp":
            return (f32(0.0) if self.single() else f32(self.scale)), f32(self.offset)
        if self.scaled:
            return f32(self.scale), f32(self.offset)
        return f32(1.0), f32(0.0)

    def read(self, c, r):
        s, o = self.transform()
        return f32(o + f32(s * self.raw_at(c, r)))

    def element(self, c, r):
        """GetElement (double) of a float value."""
        c = 0 if self.cols == 1 else c
        r = 0 if self.rows == 1 else r
        if self.kind == "ramp":
            return (r if self.rows > 1 else c) * self.scale + self.offset
        x = float(f32(self.raw[r][c]))
        return x * self.scale + self.offset if self.scaled else x


def index_of(p):
    x = f32(f32(math.floor(p)) + f32(0.5)) if math.isfinite(p) else p
    if x != x:
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    return int(x)


def result(cols, rows, ch, values):
    """The probe's answer text for a float or int result."""
    out = [f"{cols} {rows} {ch}"]
    for x in values:
        if ch == "i":
            out.append(str(int(x)))
        else:
            out.append("%08x" % np.array([x], dtype=np.float32).view(np.uint32)[0])
    return " ".join(out)


def canonical(answer):
    """Any NaN reads as "nan": payloads and signs of NaN are not compared."""
    out = []
    for word in answer.split():
        if len(word) == 8 and (int(word, 16) & 0x7F800000) == 0x7F800000 and int(word, 16) & 0x7FFFFF:
            word = "nan"
        out.append(word)
    return " ".join(out)


def filled(cols, rows, v):
    return result(cols, rows, "f", [f32(v)] * (cols * rows))


# ---- map1D ----

def map1(mode, t, p):
    if t.single() or p.single():
        v = t.element(0, 0) if t.single() else map1_at(t, p.element(0, 0), mode)
        return filled(p.cols, p.rows, v)
    if (t.cols == p.cols and t.rows == 1 and p.rows == 1 and p.kind == "ramp"
            and f32(p.element(0, 0)) == 0 and f32(p.element(p.cols - 1, 0)) == 1):
        return result(t.cols, 1, "f", [f32(t.element(j, 0)) for j in range(t.cols)])
    n = t.cols
    st, ot = t.transform()
    row_per_row = t.rows == p.rows
    out = []
    sp, op = p.transform()
    L = f32(f32(n - 1) * op)
    K = f32(sp * f32(n - 1))
    eps = f32((n - 1) * 6.000000212225132e-07)
    end = f32((n - 1) + float(eps) * 0.8999999761581421)
    for i in range(p.rows):
        row = i if row_per_row else 0
        for j in range(p.cols):
            if n == 1:
                out.append(t.read(0, row))
                continue
            x = p.raw_at(j, i)
            g = f32(L + f32(K * x))
            out.append(f32(ot + f32(st * sample1(t, n, eps, end, g, row, mode))))
    return result(p.cols, p.rows, "f", out)


def table_raw(t, k, row):
    if t.kind == "ramp":
        return f32(row if t.rows > 1 else k)
    return f32(t.raw[0 if t.rows == 1 else row][k])


def sample1(t, n, eps, end, g, row, mode):
    if abs(f32(g - end)) <= eps:
        return table_raw(t, n - 1, row)
    if mode <= 0:
        return table_raw(t, index_of(g) % (n - 1), row)
    f = f32(math.floor(g)) if math.isfinite(g) else g
    k = index_of(f) % (n - 1)
    w = f32(g - f)
    return f32(f32(f32(1) - w) * table_raw(t, k, row) + f32(w * table_raw(t, k + 1, row)))


def map1_at(t, x, mode):
    n = t.cols
    st, ot = t.transform()
    if n == 1:
        return float(t.read(0, 0))
    eps = f32((n - 1) * 6.000000212225132e-07)
    end = f32((n - 1) + float(eps) * 0.8999999761581421)
    g = f32(float(f32(x)) * (n - 1))
    return float(f32(ot + f32(st * sample1(t, n, eps, end, g, 0, mode))))


# ---- map2D ----

def count2(a, b):
    return a if b == 1 else (b if a == 1 else min(a, b))


def sample2(t, x, y, mode):
    n, m = t.cols, t.rows
    st, ot = t.transform()
    fxr = f32(x - f32(math.floor(x))) if math.isfinite(x) else f32("nan")
    fyr = f32(y - f32(math.floor(y))) if math.isfinite(y) else f32("nan")
    gx, gy = f32(f32(n - 1) * fxr), f32(f32(m - 1) * fyr)
    fx = f32(math.floor(gx)) if math.isfinite(gx) else gx
    fy = f32(math.floor(gy)) if math.isfinite(gy) else gy
    c = index_of(fx) % (n - 1) if n > 1 else 0
    r = index_of(fy) % (m - 1) if m > 1 else 0
    T = lambda cc, rr: float(t.raw_at(cc, rr))
    if mode <= 0:
        raw = f32(T(c, r))
    else:
        c1, r1 = (c + 1 if n > 1 else c), (r + 1 if m > 1 else r)
        wx = f32(gx - fx) if n > 1 else f32(0)
        wy = f32(gy - fy) if m > 1 else f32(0)
        top = T(c, r) * float(f32(1) - wx) + float(wx) * T(c1, r)
        bottom = float(f32(1) - wx) * T(c, r1) + float(wx) * T(c1, r1)
        raw = f32(top * float(f32(1) - wy) + float(wy) * bottom)
    return f32(ot + f32(st * raw))


def map2(mode, t, x, y):
    cols, rows = count2(x.cols, y.cols), count2(x.rows, y.rows)
    if t.single() or (cols == 1 and rows == 1):
        v = t.element(0, 0) if t.single() else float(sample2(t, f32(x.element(0, 0)), f32(y.element(0, 0)), mode))
        return filled(cols, rows, v)
    return result(cols, rows, "f", [sample2(t, x.read(j, i), y.read(j, i), mode)
                                    for i in range(rows) for j in range(cols)])


# ---- resample ----

def axis(sc, tc):
    if sc != tc:
        step = f32(f32(sc - 1) / f32(tc))
        return step, f32(f32(0.5) * step)
    return f32(1), f32(0)


def resample_kernel(q, tc, tr, linear):
    """q: (raw 2-D float32 array or None for a ramp, ramp 'down', transform)."""
    raw, down, (s, o) = q["raw"], q["down"], q["t"]
    sr, sc = q["rows"], q["cols"]
    ax, ox = axis(sc, tc)
    ay, oy = axis(sr, tr)
    out = np.zeros((tr, tc), dtype=np.float32)
    clamp = lambda k, n: min(max(k, 0), n - 1)
    for i in range(tr):
        py = f32(oy + f32(ay * f32(i)))
        fy = f32(math.floor(py))
        r = clamp(index_of(fy), sr)
        r1 = r + 1 if r < sr - 1 else r
        wy = f32(py - fy)
        for j in range(tc):
            px = f32(ox + f32(ax * f32(j)))
            if raw is None:
                v = py if down else px
            elif not linear:
                v = raw[clamp(index_of(py), sr), clamp(index_of(px), sc)]
            else:
                fx = f32(math.floor(px))
                c = clamp(index_of(fx), sc)
                c1 = c + 1 if c < sc - 1 else c
                wx = f32(px - fx)
                if sc == 1 and tc == 1:
                    v = f32(f32(raw[r, c] * f32(1 - wy)) + f32(raw[r1, c] * wy))
                else:
                    top = f32(f32(raw[r, c] * f32(1 - wx)) + f32(raw[r, c1] * wx))
                    if sr == 1 and tr == 1:
                        v = top
                    else:
                        bottom = f32(f32(raw[r1, c] * f32(1 - wx)) + f32(raw[r1, c1] * wx))
                        v = f32(f32(top * f32(1 - wy)) + f32(bottom * wy))
            out[i, j] = f32(o + f32(s * v))
    return {"raw": out, "down": False, "t": (f32(1), f32(0)), "rows": tr, "cols": tc}


def resample(cols, rows, mode, s):
    cols, rows = max(cols, 1), max(rows, 1)
    if s.cols == cols and s.rows == rows:
        return result(cols, rows, s.ch, [s.element(j, i) if s.ch == "f" else int(s.raw_at(j, i))
                                          for i in range(rows) for j in range(cols)])
    if s.single():
        return result(cols, rows, s.ch, [s.element(0, 0)] * (cols * rows))
    if s.kind == "ramp" and s.rows == 1 and rows == 1:
        sc = s.scale * (s.cols - 1) / (cols - 1) if cols > 1 else 0.0
        return result(cols, 1, s.ch, [j * sc + s.offset for j in range(cols)])
    if s.kind == "ramp" and s.cols == 1 and cols == 1:
        sc = (s.rows - 1) / (rows - 1) * s.scale if rows > 1 else 0.0
        return result(1, rows, s.ch, [i * sc + s.offset for i in range(rows)])
    if s.kind == "ramp":
        q = {"raw": None, "down": s.rows > 1, "t": s.transform(), "rows": s.rows, "cols": s.cols}
    else:
        raw = np.array([[f32(s.element(j, i)) for j in range(s.cols)] for i in range(s.rows)], dtype=np.float32)
        q = {"raw": raw, "down": False, "t": (f32(1), f32(0)), "rows": s.rows, "cols": s.cols}
        if s.ch == "f":
            q["raw"] = np.array([[s.raw_at(j, i) for j in range(s.cols)] for i in range(s.rows)], dtype=np.float32)
            q["t"] = s.transform()
    if mode > 0:
        while q["cols"] >= cols * 21 // 10 + 1 or q["rows"] >= rows * 21 // 10 + 1:
            hc = (q["cols"] + 1) // 2 if q["cols"] >= cols * 21 // 10 + 1 else q["cols"]
            hr = (q["rows"] + 1) // 2 if q["rows"] >= rows * 21 // 10 + 1 else q["rows"]
            q = resample_kernel(q, hc, hr, True)
    out = resample_kernel(q, cols, rows, mode > 0)["raw"].flatten()
    if s.ch == "i":
        return result(cols, rows, "i", [to_int(x) for x in out])
    return result(cols, rows, "f", out)


def to_int(v):
    d = float(v)
    if d != d:
        return 0
    m = (abs(d) + 0.5) - 0.49998998641967773
    k = min(int(m), 2147483647) if m < 2147483648.0 else 2147483647
    return k if d >= 0 else -min(int(m), 2147483648)


# ---- matrix product ----

def matmul(a, b):
    if a.cols != b.rows:
        return result(1, 1, a.ch, [0])
    n = a.cols
    out = []
    for i in range(a.rows):
        for j in range(b.cols):
            s = f32(0)
            for k in range(n):
                x = a.read(k, i) if a.kind != "ramp" else f32(a.transform()[1] + f32(a.transform()[0] * f32(k)))
                y = b.read(j, k) if b.kind != "ramp" else f32(b.transform()[1] + f32(b.transform()[0] * f32(k)))
                s = f32(s + f32(x * y))
            out.append(s)
    return result(b.cols, a.rows, "f", out)


# ---- smooth ----

def convolve(k, x, wrap):
    n, h = len(x), len(k) // 2
    out = np.zeros(n)
    for i in range(n):
        s = w = 0.0
        inside = i - h >= 0 and i + h < n
        for t in range(-h, h + 1):
            j = i + t
            if wrap:
                j %= n
            elif not 0 <= j < n:
                continue
            s += k[t + h] * x[j]
            w += k[t + h]
        out[i] = s if inside or wrap else s / w
    return out


def smooth(sigma, s):
    grid = np.array([[float(s.read(j, i)) for j in range(s.cols)] for i in range(s.rows)])
    closed = sigma < 0
    k = [float(w) for w in pwgauss.gauss_weights(abs(sigma), 1.0, s.cols, s.rows)]
    h, w = grid.shape
    if h > 1 and w > 1:
        core = grid[:h - 1, :w - 1] if closed else grid
        rows = np.array([convolve(k, r, closed) for r in core])
        out = np.array([convolve(k, c, closed) for c in rows.T]).T
        if closed:
            out = np.vstack([np.hstack([out, out[:, :1]]), np.hstack([out[:1], out[:1, :1]])])
        return out.flatten()
    line = grid.flatten()
    core = line[:-1] if closed else line
    out = convolve(k, core, closed)
    return np.append(out, out[0]) if closed else out


# ---- noise ----

def load_tables():
    path = os.path.join(os.environ["PW_SOURCE_DIR"], "framework", "signal", "PWSignalKernels.cpp")
    text = open(path).read()
    tables = []
    for name in ("kNoiseValues", "kNoiseRowHash"):
        body = text[text.index(name + "[256] = {"):]
        body = body[body.index("{") + 1:body.index("}")]
        tables.append([int(x) for x in body.replace("\n", " ").split(",") if x.strip()])
    return tables


PERM, ROWHASH = load_tables()


class Draws:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def step(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return self.state >> 16

    def draw(self):
        return f32(f32(self.step()) * f32(1.5259022e-05))


def octaves_for(asked, n):
    if asked < 2:
        return 1
    limit, t = 1, n
    while t > 3 and limit < 16:
        t //= 2
        limit += 1
    return min(asked, limit)


def noise_row(width, octs, amp, d, lengths, firsts, target):
    """One row of octave segments; target(i, segment index) gives new targets."""
    value = list(firsts)
    counter = [L for L, _ in lengths]
    slope = [f32(0)] * octs
    seg = [0] * octs
    out = []
    for p in range(width):
        w, acc = f32(1), f32(0)
        for i in range(octs - 1):
            L, last = lengths[i]
            if counter[i] == L:
                if p < last:
                    seg[i] += 1
                    t = target(i, seg[i])
                    counter[i] = 0
                    slope[i] = f32(f32(t - value[i]) / f32(L))
                else:
                    slope[i] = f32(f32(firsts[i] - value[i]) / f32(width - last))
            counter[i] += 1
            acc = f32(f32(f32(1) - w) * acc + f32(w * value[i]))
            value[i] = f32(value[i] + slope[i])
            w = f32(w * f32(0.5))
        dd = d.draw()
        out.append(f32(amp * f32(f32(dd * w) + f32(f32(f32(1) - w) * acc))))
    return out


def noise1(octs, amp, seed, closed, count):
    amp = f32(amp)
    n = count - 1 if closed else count
    out = [None] * count
    if n < 1:
        return out
    d = Draws(seed)
    octs = octaves_for(octs, n)
    lengths, firsts = [], []
    for i in range(octs):
        segs = max(n >> (octs - 1 - i), 1)
        L = n // segs
        lengths.append((L, L * (segs - 1)))
        firsts.append(d.draw() if octs > 1 else f32(0))
    row = noise_row(n, octs, amp, d, lengths, firsts, lambda i, s: d.draw())
    out[:n] = row
    if closed:
        out[n] = out[0]
    return out


def noise2(octs, amp, seed, closed, width, height):
    amp = f32(amp)
    full_w, full_h = width, height
    if closed:
        width, height = width - 1, height - 1
    out = [[None] * full_w for _ in range(full_h)]
    if width < 1 or height < 1:
        return out
    d = Draws(seed)
    octs = octaves_for(octs, max(width, height))
    table = [f32(f32(v) / f32(255)) for v in PERM]
    for k in range(256):
        o = d.step() & 0xFF
        table[k], table[o] = table[o], table[k]
    cells = []
    for i in range(octs):
        cx, cy = max(width >> (octs - 1 - i), 1), max(height >> (octs - 1 - i), 1)
        cells.append((cx, cy, width // cx, height // cy))
    lattice = lambda i, c, r: table[(r + ROWHASH[(PERM[i] + c) & 0xFF]) & 0xFF]
    for y in range(height):
        rows = []
        for i in range(octs - 1):
            cx, cy, LX, LY = cells[i]
            if y < LY * (cy - 1):
                r0, r1, ch = y // LY, y // LY + 1, LY
            else:
                r0, r1, ch = cy - 1, 0, height - (cy - 1) * LY
            fy = f32(f32(y - r0 * LY) / f32(ch))
            rows.append((r0, r1, fy))

        def between(i, c):
            r0, r1, fy = rows[i]
            a = lattice(i, c, r0)
            return f32(a + f32(f32(lattice(i, c, r1) - a) * fy))

        lengths = [(cells[i][2], cells[i][2] * (cells[i][0] - 1)) for i in range(octs)]
        firsts = [between(i, 0) for i in range(octs - 1)] + [f32(0)]
        row = noise_row(width, octs, amp, d, lengths, firsts, between)
        out[y][:width] = row
        if closed:
            out[y][width] = row[0]
    if closed:
        out[height] = list(out[0])
    return out


# ---- random operands ----

def rnd_float(rng):
    return rng.choice([f32(rng.uniform(-4, 4)), f32(rng.randint(-3, 6)), f32(rng.uniform(0, 1))])


def random_value(rng, shape, ch="f", allow_ramp=True, lo=-4.0, hi=4.0):
    cols, rows = shape
    if allow_ramp and (cols == 1 or rows == 1) and rng.random() < 0.3:
        scale = float(f32(rng.choice([0.25, 1.0, -0.5, 1.0 / 3])))
        return V(ch, "ramp", cols, rows, scale, float(f32(rng.choice([0.0, 0.5, -1.0]))), True)
    raw = [[float(f32(rng.uniform(lo, hi))) if ch == "f" else rng.randint(-9, 9) for _ in range(cols)]
           for _ in range(rows)]
    scaled = ch == "f" and (cols, rows) != (1, 1) and rng.random() < 0.4
    scale = float(f32(rng.choice([0.5, 2.0, -1.5]))) if scaled else 1.0
    offset = float(f32(rng.choice([0.25, -1.0, 3.0]))) if scaled else 0.0
    layout = rng.choice(["d", "r", "t"])
    return V(ch, "stored", cols, rows, scale, offset, scaled, layout, raw)


def positions(rng, shape):
    v = random_value(rng, shape, lo=-1.5, hi=2.5)
    if v.kind == "stored" and rng.random() < 0.3:
        # Exact and near end positions, NaN and infinities.
        pick = [1.0, 0.0, 0.5, float("nan"), float("inf"), -float("inf"), 0.9999999, 1.0000001, 2.0, -1.0]
        for row in v.raw:
            for j in range(len(row)):
                if rng.random() < 0.4:
                    row[j] = float(f32(rng.choice(pick)))
    return v


def main():
    exe = sys.argv[1]
    rng = random.Random(3105)
    queries, expected = [], []

    def add(query, want):
        queries.append(query)
        expected.append(want)

    shapes = [(5, 1), (1, 4), (4, 3), (7, 2), (2, 2), (1, 1), (9, 1)]
    for _ in range(300):
        t = random_value(rng, rng.choice([(5, 1), (9, 1), (4, 3), (2, 1), (1, 3), (17, 1), (1, 1)]))
        p = positions(rng, rng.choice(shapes))
        if rng.random() < 0.2:
            p = V("f", "ramp", t.cols, 1, 1.0 / (t.cols - 1) if t.cols > 1 else 0.0, 0.0, True)
        mode = rng.choice([0, 1])
        add(f"map1 {mode} {t.text()} {p.text()}", map1(mode, t, p))
    for _ in range(200):
        t = random_value(rng, rng.choice([(3, 3), (4, 2), (2, 5), (5, 1), (1, 4), (1, 1), (6, 4)]))
        x = positions(rng, rng.choice(shapes))
        y = positions(rng, rng.choice(shapes))
        mode = rng.choice([0, 1])
        add(f"map2 {mode} {t.text()} {x.text()} {y.text()}", map2(mode, t, x, y))
    for _ in range(200):
        ch = rng.choice(["f", "f", "i"])
        s = random_value(rng, rng.choice([(10, 1), (1, 9), (7, 5), (100, 1), (3, 40), (6, 6), (1, 1), (2, 1)]), ch,
                         allow_ramp=ch == "f")
        cols, rows = rng.choice([(4, 1), (1, 3), (10, 1), (3, 7), (1, 1), (13, 2), (0, -2), (30, 4)])
        mode = rng.choice([0, 1])
        add(f"resample {cols} {rows} {mode} {s.text()}", resample(cols, rows, mode, s))
    for _ in range(100):
        n = rng.choice([1, 2, 3, 4])
        a = random_value(rng, (n, rng.choice([1, 2, 3])))
        b = random_value(rng, (rng.choice([1, 2, 4]), n if rng.random() < 0.9 else n + 1))
        add(f"matmul {a.text()} {b.text()}", matmul(a, b))

    # Noise: bit for bit, on open and closed rows and grids of every size class.
    for _ in range(60):
        octs, seed, closed = rng.choice([0, 1, 2, 3, 5, 20]), rng.getrandbits(32), rng.choice([0, 1])
        count = rng.choice([0, 1, 2, 3, 5, 16, 33, 129, 200])
        amp = float(f32(rng.choice([1.0, 0.5, 3.0])))
        add(f"noise1 {octs} {amp!r} {seed} {closed} {count}",
            result(count, 1, "f", [x if x is not None else f32(0) for x in noise1(octs, amp, seed, closed, count)]))
    for _ in range(40):
        octs, seed, closed = rng.choice([1, 2, 3, 4, 9]), rng.getrandbits(32), rng.choice([0, 1])
        w, h = rng.choice([(2, 2), (5, 3), (9, 9), (17, 6), (33, 12), (3, 20)])
        grid = noise2(octs, 1.0, seed, closed, w, h)
        add(f"noise2 {octs} 1.0 {seed} {closed} {w} {h}",
            result(w, h, "f", [x if x is not None else f32(0) for row in grid for x in row]))
    # FillNoise: the tempered seed, then closed noise along the value's long side.
    for cols, rows in [(9, 1), (1, 7), (6, 5), (1, 1)]:
        state = rng.getrandbits(32)
        t = (state * 1103515245 + 12345) & 0xFFFFFFFF
        seed = ((t * 663608941) & 0xFFFFFFFF) ^ (t >> 14)
        if cols == 1 and rows == 1:
            want = f"{t} " + result(1, 1, "f", [f32((t >> 16) * (65537.0 / 4294967296.0))])
        elif rows == 1 or cols == 1:
            want = f"{seed} " + result(cols, rows, "f", noise1(3, 1.0, seed, True, max(cols, rows)))
        else:
            want = f"{seed} " + result(cols, rows, "f", [x for row in noise2(3, 1.0, seed, True, cols, rows)
                                                         for x in row])
        add(f"fill {cols} {rows} 3 {state}", want)

    answers = pwtest.ask(exe, queries)
    pwtest.check_answers(queries, [canonical(a) for a in answers], [canonical(e) for e in expected])

    # smooth: within float rounding of a float64 convolution.
    squeries, models = [], []
    for _ in range(40):
        s = random_value(rng, rng.choice([(12, 1), (1, 9), (6, 5), (30, 1), (8, 8)]), allow_ramp=False)
        sigma = rng.choice([0.1, 0.7, 1.5, 3.0, -1.0, -2.5])
        squeries.append(f"smooth {sigma!r} {s.text()}")
        models.append(smooth(sigma, s))
    sanswers = pwtest.ask(exe, squeries)
    for q, a, m in zip(squeries, sanswers, models):
        got = np.array([np.uint32(int(x, 16)) for x in a.split()[3:]], dtype=np.uint32).view(np.float32)
        pwtest.check(len(got) == len(m) and np.allclose(got, m, rtol=2e-5, atol=2e-5), f"{q[:120]}\n  {got}\n  {m}")
    pwtest.finish()


main()
