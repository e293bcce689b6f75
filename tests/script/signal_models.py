"""Models of the integer convolutions and Gaussian blurs written from their
rules, shared by the model tests of the byte, pixel and 32-bit integer forms:
integer kernels scaled by 256, float32 weights as the blur makes them, sums
as Python integers."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import pwgauss  # noqa: E402

f32 = np.float32


def clamp_byte(v):
    return 255 if v < 0 or v > 255 else v


def cdiv(a, b):
    """Division truncating toward zero, as C's."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def to_int64(v):
    return ((v + (1 << 63)) % (1 << 64)) - (1 << 63)


# How each sample kind turns the used taps [(weight, sample)] into sums, and
# the sums into an output: inner in the middle and for wrapped edges, edge
# (divided by the used weights w, never 0 here) at the unwrapped ends.
class Bytes:
    @staticmethod
    def sums(taps):
        return sum(w * x for w, x in taps)

    @staticmethod
    def inner(s):
        return clamp_byte(s >> 8)

    @staticmethod
    def edge(s, w):
        return 255 if s < 0 else clamp_byte(cdiv(s, w))


class Pixels:
    @staticmethod
    def sums(taps):
        return [Bytes.sums([(w, (x >> (8 * c)) & 255) for w, x in taps]) for c in range(4)]

    @staticmethod
    def inner(s):
        return sum(Bytes.inner(v) << (8 * c) for c, v in enumerate(s))

    @staticmethod
    def edge(s, w):
        return sum(Bytes.edge(v, w) << (8 * c) for c, v in enumerate(s))


class Ints:
    """Sums modulo 2^64; edges keep the low 24 bits of the quotient."""

    @staticmethod
    def sums(taps):
        return to_int64(sum(w * x for w, x in taps))

    @staticmethod
    def inner(s):
        return (s >> 8) & 0xFFFFFFFF

    @staticmethod
    def edge(s, w):
        return (to_int64(-s) if w == -1 else cdiv(s, w)) & 0xFFFFFF


def convolve(kind, kernel, flags, x):
    """Output list of len(x) (None where nothing is written)."""
    count, m = len(x), len(kernel)
    out = [None] * count
    if count < 1:
        return out
    if m < 2:
        return [kind.inner(kind.sums([(kernel[0], s)])) if m == 1 else s for s in x]
    closed, wrap = flags & 2, flags & 1
    n = count - 1 if closed else count
    if n < 1:
        out[0] = x[0]
        return out
    h = m // 2
    taps = range(-h, h + 1) if m % 2 else range(-h, h)
    for i in range(n):
        inside = all(0 <= i + k < n for k in taps)
        used = []
        for k in taps:
            j = i + k
            if not inside and wrap:
                j %= n
            elif not 0 <= j < n:
                continue
            used.append((kernel[k + h], x[j]))
        w = sum(k for k, _ in used)
        s = kind.sums(used)
        if inside or wrap:
            out[i] = kind.inner(s)
        elif w == 0:
            out[i] = 0
        else:
            out[i] = kind.edge(s, w)
    if closed:
        out[n] = out[0]
    return out


def int_kernel(sigma, gain, width, height):
    """The blur's kernel: float32 weights, truncated x 256 and held to 24 bits."""
    k = pwgauss.gauss_weights(sigma, gain, width, height)
    return [max(-(1 << 23), min(1 << 23, int(f32(v * f32(256))))) for v in k]


def blur(kind, sigma, gain, width, height, flags, buf, sx, srow, dx, drow, soff, doff):
    """The buffer (a list of samples) after a blur from soff into doff."""
    out = list(buf)
    src = lambda x, y: buf[soff + x * sx + y * srow]

    def put(x, y, v):
        if v is not None:
            out[doff + x * dx + y * drow] = v

    k = int_kernel(sigma, gain, width, height)
    if width >= 2 and height >= 2:
        w, h, pf = width, height, flags
        if flags & 2:
            w, h, pf = w - 1, h - 1, flags & ~2
        rows = [convolve(kind, k, pf, [src(x, y) for x in range(w)]) for y in range(h)]
        for x in range(w):
            col = convolve(kind, k, pf, [rows[y][x] for y in range(h)])
            for y in range(h):
                put(x, y, col[y])
        if flags & 2:
            for x in range(w):
                out[doff + x * dx + h * drow] = out[doff + x * dx]
            for y in range(h + 1):
                out[doff + y * drow + w * dx] = out[doff + y * drow]
        return out
    if width >= height:
        for x, v in enumerate(convolve(kind, k, flags, [src(x, 0) for x in range(width)])):
            put(x, 0, v)
    else:
        for y, v in enumerate(convolve(kind, k, flags, [src(0, y) for y in range(height)])):
            put(0, y, v)
    return out


def blur_geometry(rng, largest=14):
    """A random shape and placement: (width, height, flags, sx, srow, dx, drow,
    soff, doff, size), with source and destination apart, the same, or
    overlapping in one buffer of size samples."""
    width, height = rng.choice([1, 2, 3, rng.randint(1, largest)]), rng.choice([1, 2, 3, rng.randint(1, largest)])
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
    return width, height, flags, sx, srow, dx, drow, soff, doff, size
