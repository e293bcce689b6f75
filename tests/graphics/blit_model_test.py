#!/usr/bin/python3
"""BlitPixMap over every mode, depth pair and the named opacities, on small
odd-width maps with padded rows and guard bytes, checked byte for byte against
a pixel-by-pixel model of the raster rules written independently of the code."""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pwtest
from raster_rules import grey_palette, scale_of

DEPTHS = [1, 8, 16, 24, 32]
MODES = [0, 1, 2, 3, 4, 5, 20, 21, 6, 19, 22, 255]
OPACITIES = ["0", "0.003", "0.004", "0.5", "0.999", "1", "0.25", "1.5", "-0.5", "nan"]


def expand5(v):
    return (v * 2114) >> 8


def luma(r, g, b):
    return 54 * r + 183 * g + 19 * b


def entry_rgba(e):
    return (e >> 16 & 255, e >> 8 & 255, e & 255, e >> 24)


class Map:
    def __init__(self, depth, width, height, row_bytes, data, palette=None):
        self.depth, self.width, self.height, self.row_bytes = depth, width, height, row_bytes
        self.data, self.palette = bytearray(data), palette

    def raw(self, x, y):
        """The pixel's bytes (a bit for depth 1)."""
        row = y * self.row_bytes
        if self.depth == 1:
            return self.data[row + x // 8] >> (7 - x % 8) & 1
        n = self.depth // 8
        at = row + x * n
        return bytes(self.data[at:at + n])

    def put(self, x, y, value):
        n = self.depth // 8
        at = y * self.row_bytes + x * n
        self.data[at:at + n] = value


def colour(depth, raw, palette):
    """(r, g, b, a) of a source pixel; a is None where the depth has none."""
    if depth == 8:
        return entry_rgba((palette or grey_palette())[raw[0]])
    if depth == 16:
        w = raw[0] | raw[1] << 8
        return (expand5(w >> 10 & 31), expand5(w >> 5 & 31), expand5(w & 31), None)
    if depth == 24:
        return (raw[2], raw[1], raw[0], None)
    return (raw[2], raw[1], raw[0], raw[3])


def rgb555(r5, g5, b5):
    return struct.pack("<H", r5 << 10 | g5 << 5 | b5)


def bgra(r, g, b, a):
    return bytes([b, g, r, a])


def blend(sd, dd, s, sraw, draw):
    r, g, b, a = colour(32, sraw, None)
    if a == 0:
        return None
    m = s * (a + 1)
    n = 65536 - m
    if dd == 32:
        dr, dg, db, _ = colour(32, draw, None)
        return bgra((m * r + n * dr) >> 16, (m * g + n * dg) >> 16, (m * b + n * db) >> 16, 255)
    if dd == 24:
        return bytes([(m * sraw[i] + n * draw[i]) >> 16 for i in range(3)])
    if dd == 16:
        dr, dg, db, _ = colour(16, draw, None)
        return rgb555(((m * r + n * dr) >> 16) >> 3, ((m * g + n * dg) >> 16) >> 3, ((m * b + n * db) >> 16) >> 3)
    if dd == 8:
        return bytes([(m * luma(r, g, b) + n * draw[0] * 256) >> 24])
    raise AssertionError


def pixel(mode, sd, dd, s, sraw, draw, palette):
    """New destination bytes, None to leave the pixel, or "none" when the
    whole combination draws nothing."""
    if mode in (0, 2):
        if dd == 8:
            if sd == 1:
                return bytes([255 if sraw else 0])
            if sd == 8:
                return bytes(sraw) if s == 256 else bytes([(s * sraw[0]) >> 8])
            r, g, b, _ = colour(sd, sraw, palette)
            return bytes([(s * (luma(r, g, b) + 127)) >> 16])
        if dd == 16:
            if sd == 8:
                r, g, b, _ = colour(8, sraw, palette)
                return rgb555(r >> 3, g >> 3, b >> 3)
            if sd == 16:
                return bytes(sraw)
            if sd in (24, 32):
                r, g, b, _ = colour(sd, sraw, palette)
                return rgb555((s * r) >> 11, (s * g) >> 11, (s * b) >> 11)
            return "none"
        if dd == 24:
            if sd == 24:
                return bytes(sraw)
            if sd == 32:
                return bytes([(s * sraw[i]) >> 8 for i in range(3)])
            return "none"
        if dd == 32:
            if sd == 8:
                return struct.pack("<I", (palette or grey_palette())[sraw[0]])
            if sd == 16:
                r, g, b, _ = colour(16, sraw, palette)
                return bgra(r, g, b, s - 1)
            if sd == 24:
                r, g, b, _ = colour(24, sraw, palette)
                return bgra(r, g, b, 255) if s == 256 else bgra((s * r) >> 8, (s * g) >> 8, (s * b) >> 8, 255)
            if sd == 32:
                if s == 256:
                    return bytes(sraw)
                r, g, b, a = colour(32, sraw, palette)
                return bgra((s * r) >> 8, (s * g) >> 8, (s * b) >> 8, a)
        return "none"
    if mode == 1:
        return blend(sd, dd, s, sraw, draw) if (dd == 32 and sd == 32) else "none"
    if mode in (3, 4, 5):
        if dd == 8:
            if sd == 8:
                return bytes([min(255, draw[0] + ((s * sraw[0]) >> 8))])
            if sd in (16, 24, 32):
                r, g, b, _ = colour(sd, sraw, palette)
                return bytes([min(255, draw[0] + ((s * (luma(r, g, b) + 127)) >> 16))])
        if dd == 32:
            if sd == 8:
                add = (s * sraw[0]) >> 8
                return bytes([min(255, draw[i] + add) for i in range(3)] + [draw[3]])
            if sd in (24, 32):
                return bytes([min(255, draw[i] + ((s * sraw[i]) >> 8)) for i in range(3)] + [draw[3]])
        return "none"
    if mode == 20:
        if sd != 32 or dd == 1:
            return "none"
        if dd == 32:
            r, g, b, a = colour(32, sraw, palette)
            t = s * a
            return bgra(r, g, b, t >> 8) if t >= 256 else None
        return blend(sd, dd, s, sraw, draw)
    if mode == 21:
        if dd == 8:
            if sd == 8:
                return bytes([max(draw[0], (s * sraw[0]) >> 8)])
            if sd in (16, 24, 32):
                r, g, b, _ = colour(sd, sraw, palette)
                return bytes([max(draw[0], (s * (luma(r, g, b) + 127)) >> 16)])
        if dd == 32 and sd != 1:
            r, g, b, a = colour(sd, sraw, palette)
            dr, dg, db, _ = colour(32, draw, None)
            if (s * luma(r, g, b)) >> 8 <= luma(dr, dg, db):
                return None
            if sd == 8:
                return struct.pack("<I", (palette or grey_palette())[sraw[0]])
            return bgra(r, g, b, a if sd == 32 else 0)
        return "none"
    return "none"


def model_blit(src, dst, rect, dx, dy, mode, opacity):
    s = scale_of(opacity)
    left, top, right, bottom = 0, 0, src.width, src.height
    ox, oy = dx, dy
    if rect:
        left, top = max(left, rect[0]), max(top, rect[1])
        right, bottom = min(right, rect[2]), min(bottom, rect[3])
        ox, oy = dx - rect[0], dy - rect[1]
    dl, dt = max(left + ox, 0), max(top + oy, 0)
    dr, db = min(right + ox, dst.width), min(bottom + oy, dst.height)
    if dl >= dr or dt >= db or s == 0:
        return
    for y in range(dt, db):
        for x in range(dl, dr):
            new = pixel(mode, src.depth, dst.depth, s, src.raw(x - ox, y - oy), dst.raw(x, y) if dst.depth > 1 else None,
                        src.palette)
            if new == "none":
                return
            if new is not None:
                dst.put(x, y, new)


rng = random.Random(20261215)
BYTE_CHOICES = [0, 1, 2, 127, 128, 129, 253, 254, 255]


def some_byte():
    return rng.choice(BYTE_CHOICES) if rng.random() < 0.5 else rng.randrange(256)


def make_map(depth, width, height, palette=None):
    row_bytes = (depth * width + 7) // 8 + rng.choice([0, 1, 3])
    return Map(depth, width, height, row_bytes, bytes(some_byte() for _ in range(row_bytes * height)), palette)


def hexs(b):
    return b.hex() if b else "-"


cases, expected = [], []


def add_case(mode, opacity, src, dst, rect, dx, dy):
    pal = "-" if src.palette is None else b"".join(struct.pack("<I", e) for e in src.palette).hex()
    rtext = "-" if rect is None else ",".join(map(str, rect))
    cases.append(f"{mode} {opacity} {src.depth} {src.width} {src.height} {src.row_bytes} {hexs(src.data)} {pal} "
                 f"{dst.depth} {dst.width} {dst.height} {dst.row_bytes} {hexs(dst.data)} {rtext} {dx} {dy}")
    model_blit(src, dst, rect, dx, dy, mode, opacity)
    expected.append(hexs(dst.data))


def random_palette():
    return [rng.randrange(1 << 32) for _ in range(256)] if rng.random() < 0.6 else None


# The full table: every mode, depth pair and opacity, source inside the destination.
for mode in MODES:
    for sd in DEPTHS:
        for dd in DEPTHS:
            for opacity in OPACITIES:
                src = make_map(sd, 7, 3, random_palette() if sd == 8 else None)
                dst = make_map(dd, 9, 4)
                add_case(mode, opacity, src, dst, None, 1, 1)

# Clipping: source rectangles partly outside the source, positions partly or
# wholly outside the destination.
for _ in range(600):
    sd, dd = rng.choice(DEPTHS), rng.choice([8, 16, 24, 32])
    src = make_map(sd, rng.choice([1, 5, 7, 9]), rng.choice([1, 2, 5]), random_palette() if sd == 8 else None)
    dst = make_map(dd, rng.choice([3, 5, 11]), rng.choice([1, 3, 6]))
    rect = None
    if rng.random() < 0.7:
        l, t = rng.randrange(-4, 8), rng.randrange(-4, 6)
        rect = (l, t, l + rng.randrange(-1, 10), t + rng.randrange(-1, 8))
    add_case(rng.choice([0, 1, 2, 3, 20, 21]), rng.choice(["1", "0.5", "0.999"]), src, dst, rect,
             rng.randrange(-12, 14), rng.randrange(-8, 9))

# The 32-bit rows run four pixels at a time: rows of odd lengths past a few
# vectors, at every opacity that turns the rules, into misaligned rows.
for mode, sd in ((1, 32), (20, 32), (3, 32), (0, 8), (2, 32)):
    for width in (13, 21, 38):
        for opacity in ("1", "0.999", "0.5", "0.004", "0.003", "0"):
            src = make_map(sd, width, 2, random_palette() if sd == 8 else None)
            dst = make_map(32, width + 3, 3)
            add_case(mode, opacity, src, dst, None, rng.randrange(0, 4), 1)

pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), expected, shown=8)
