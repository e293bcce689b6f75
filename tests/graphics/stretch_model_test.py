#!/usr/bin/python3
"""The scaling blits, the 2 x 2 halving and the vertical flip on small
odd-sized maps with padded rows and guard bytes, checked byte for byte against
a numpy model of the sample grid, the scalers and the proportional clipping,
written from the raster rules independently of the code."""
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pwtest
from raster_rules import f32, grey_palette, scale_of


GREY = grey_palette()


class Map:
    def __init__(self, depth, width, height, row_bytes, data, palette=None):
        self.depth, self.width, self.height, self.row_bytes = depth, width, height, row_bytes
        self.data, self.palette = bytearray(data), palette

    def pixels(self):
        """The pixel bytes as an int64 array (height, width, bytes per pixel)."""
        n = self.depth // 8
        rows = np.frombuffer(bytes(self.data), np.uint8).reshape(self.height, self.row_bytes)
        return rows[:, :self.width * n].reshape(self.height, self.width, n).astype(np.int64)

    def store(self, left, top, block):
        n = self.depth // 8
        for y in range(block.shape[0]):
            at = (top + y) * self.row_bytes + left * n
            self.data[at:at + block.shape[1] * n] = block[y].astype(np.uint8).tobytes()


def grid(n, w, start):
    """First and second source index and fraction of each of n samples over w."""
    g = 2048 - n * 2048 // w if n < w else 0
    step = (w * 2048 - 2 * g - 2048) // (n - 1)
    pos = g + np.arange(n, dtype=np.int64) * step
    assert pos[-1] <= (w - 1) * 2048 - g
    index = pos >> 11
    return start + index, start + np.where(index + 1 < w, index + 1, index), pos & 0x7FF


def sample(px, rows, cols, s):
    """The unshifted bilinear sums per channel, opacity s in the row weights."""
    r0, r1, fy = rows
    c0, c1, fx = cols
    upper, lower = ((2048 - fy) * s) >> 8, (s * fy) >> 8
    fx = fx[None, :, None]
    top = (2048 - fx) * px[r0][:, c0] + fx * px[r0][:, c1]
    bottom = (2048 - fx) * px[r1][:, c0] + fx * px[r1][:, c1]
    return upper[:, None, None] * top + lower[:, None, None] * bottom


def luma(bgr):
    return 54 * bgr[..., 2] + 183 * bgr[..., 1] + 19 * bgr[..., 0]


def expand5(v):
    return (v * 2114) >> 8


def unpack555(block):
    w = block[..., 0] | block[..., 1] << 8
    return np.stack([expand5(w & 31), expand5(w >> 5 & 31), expand5(w >> 10 & 31)], axis=-1)


def pack555(bgr):
    w = (bgr[..., 2] >> 3) << 10 | (bgr[..., 1] >> 3) << 5 | (bgr[..., 0] >> 3)
    return np.stack([w & 255, w >> 8], axis=-1)


def resample(src, px, dst, s_box, d_box, mode, s):
    """Writes the scaled area into dst; False when the pair draws nothing."""
    sl, st, sr, sb = s_box
    dl, dt, dr, db = d_box
    rows = grid(db - dt, sb - st, st)
    cols = grid(dr - dl, sr - sl, sl)
    old = dst.pixels()[dt:db, dl:dr]
    sd, dd = src.depth, dst.depth
    if mode not in (0, 1, 2) or sd not in (8, 24, 32):
        return False
    if sd == 32 and mode == 1:
        v = sample(px, rows, cols, s)
        draw = v[..., 3] > 0x3FFFFF
        e = (v[..., 3] >> 22) + 1
        c = v[..., :3] >> 22
        n = 256 - e
        if dd == 8:
            out = (e * luma(c) + n * old[..., 0] * 256) >> 16
            out = out[..., None]
        elif dd == 16:
            out = pack555((e[..., None] * c + n[..., None] * unpack555(old)) >> 8)
        elif dd in (24, 32):
            out = (e[..., None] * c + n[..., None] * old[..., :3]) >> 8
            if dd == 32:
                out = np.concatenate([out, np.full(out.shape[:2] + (1,), 255)], axis=-1)
        else:
            return False
        dst.store(dl, dt, np.where(draw[..., None], out, old))
        return True
    if sd == 8:
        palette = np.array(src.palette or GREY, dtype=np.int64)
        if dd == 8:
            out = sample(px, rows, cols, s) >> 22
        elif dd == 32:
            words = palette[(sample(px, rows, cols, 256) >> 22)[..., 0]]
            out = np.stack([words & 255, words >> 8 & 255, words >> 16 & 255, words >> 24 & 255], axis=-1)
        else:
            return False
    else:
        c = sample(px, rows, cols, s) >> 22
        if dd == 8:
            out = ((luma(c) + 127) >> 8)[..., None]
        elif dd == 16 and sd == 32:
            out = pack555(c)
        elif dd == 24:
            out = c[..., :3]
        elif dd == 32 and sd == 24:
            out = np.concatenate([c, np.full(c.shape[:2] + (1,), 255)], axis=-1)
        elif dd == 32:
            full = sample(px, rows, cols, 256) >> 22
            out = np.concatenate([(s * full[..., :3]) >> 8, full[..., 3:]], axis=-1)
        else:
            return False
    dst.store(dl, dt, out)
    return True


def halve(px, depth):
    a, b, c, d = px[0::2, 0::2], px[0::2, 1::2], px[1::2, 0::2], px[1::2, 1::2]
    if depth != 16:
        return (a + b + c + d) >> 2
    out = None
    for shift in (0, 5, 10):
        ch = [((p[..., 0] | p[..., 1] << 8) >> shift) & 31 for p in (a, b, c, d)]
        part = ((ch[0] + ch[1] + ch[2] + ch[3]) >> 2) << shift
        out = part if out is None else out | part
    return np.stack([out & 255, out >> 8], axis=-1)


def clip_box(box, width, height):
    l, t, r, b = box
    return max(l, 0), max(t, 0), min(r, width), min(b, height)


def empty(box):
    return box[0] >= box[2] or box[1] >= box[3]


def model_stretch(src, dst, s_rect, d_rect, mode, opacity):
    """Draws into dst; None when the case falls outside the model."""
    S = s_rect or (0, 0, src.width, src.height)
    D = d_rect or (0, 0, dst.width, dst.height)
    sw, sh, dw, dh = S[2] - S[0], S[3] - S[1], D[2] - D[0], D[3] - D[1]
    if min(sw, sh, dw, dh) <= 0:
        return True
    s1 = clip_box(S, src.width, src.height)
    if empty(s1):
        return True
    d1l = D[0] + (s1[0] - S[0]) * dw // sw
    d1t = D[1] + (s1[1] - S[1]) * dh // sh
    d1 = (d1l, d1t, d1l + (s1[2] - s1[0]) * dw // sw, d1t + (s1[3] - s1[1]) * dh // sh)
    d2 = clip_box(d1, dst.width, dst.height)
    if empty(d2):
        return True
    s2l = s1[0] + (d2[0] - d1[0]) * sw // dw
    s2t = s1[1] + (d2[1] - d1[1]) * sh // dh
    s2 = clip_box((s2l, s2t, s2l + (d2[2] - d2[0]) * sw // dw, s2t + (d2[3] - d2[1]) * sh // dh),
                  src.width, src.height)
    if empty(s2) or d2[2] - d2[0] < 2 or d2[3] - d2[1] < 2 or not f32(float(opacity)) > f32(0.001):
        return True
    px = src.pixels()
    box = s2
    tw, th = d2[2] - d2[0], d2[3] - d2[1]
    while box[2] - box[0] >= 2 * tw and box[3] - box[1] >= 2 * th:
        w, h = (box[2] - box[0]) // 2, (box[3] - box[1]) // 2
        px = halve(px[box[1]:box[1] + 2 * h, box[0]:box[0] + 2 * w], src.depth)
        box = (0, 0, w, h)
    s = scale_of(opacity)
    if (box[2] - box[0], box[3] - box[1]) == (tw, th):
        # Handed to BlitPixMap: only its plain copy is modelled here.
        if mode not in (0, 2) or s != 256 or src.depth != dst.depth:
            return None
        dst.store(d2[0], d2[1], px[box[1]:box[3], box[0]:box[2]])
        return True
    resample(src, px, dst, box, d2, mode, s)
    return True


rng = random.Random(20261216)


def some_byte():
    return rng.choice([0, 1, 2, 127, 128, 254, 255]) if rng.random() < 0.4 else rng.randrange(256)


def make_map(depth, width, height, palette=None):
    row_bytes = (depth * width + 7) // 8 + rng.choice([0, 1, 3])
    return Map(depth, width, height, row_bytes, bytes(some_byte() for _ in range(row_bytes * height)), palette)


def hexs(b):
    return b.hex() if b else "-"


def rect_text(r):
    return "-" if r is None else ",".join(map(str, r))


cases, expected = [], []


def add_case(op, mode, opacity, src, dst, s_rect, d_rect, result=0):
    pal = "-" if src.palette is None else b"".join(struct.pack("<I", e) for e in src.palette).hex()
    cases.append(f"{op} {mode} {opacity} {src.depth} {src.width} {src.height} {src.row_bytes} {hexs(src.data)} {pal} "
                 f"{dst.depth} {dst.width} {dst.height} {dst.row_bytes} {hexs(dst.data)} {rect_text(s_rect)} "
                 f"{rect_text(d_rect)}")
    expected.append(f"{result} {hexs(dst.data)}")


def stretch_case(mode, opacity, src, dst, s_rect, d_rect):
    before = bytes(dst.data)
    if model_stretch(src, dst, s_rect, d_rect, mode, opacity) is None:
        return
    after = bytes(dst.data)
    dst.data = bytearray(before)
    add_case("stretch", mode, opacity, src, dst, s_rect, d_rect)
    expected[-1] = f"0 {hexs(after)}"


def palette():
    return [rng.randrange(1 << 32) for _ in range(256)] if rng.random() < 0.6 else None


# Every depth pair and mode over up- and down-scales without pre-halving,
# whole maps and sub-rectangles, at the named opacities.
for mode in (0, 1, 2, 3, 20, 21):
    for sd in (8, 16, 24, 32):
        for dd in (8, 16, 24, 32):
            for opacity in ("1", "0.5", "0.999", "0.002", "0.001"):
                for sw, sh, dw, dh in ((5, 3, 9, 7), (9, 7, 6, 5), (7, 2, 3, 11), (1, 1, 4, 3), (3, 5, 2, 2)):
                    src = make_map(sd, sw, sh, palette() if sd == 8 else None)
                    dst = make_map(dd, dw + 2, dh + 1)
                    stretch_case(mode, opacity, src, dst, None, (1, 1, 1 + dw, 1 + dh))

# Proportional clipping: rectangles reaching past either map on any side.
for _ in range(500):
    sd, dd = rng.choice((8, 24, 32)), rng.choice((8, 16, 24, 32))
    src = make_map(sd, rng.randrange(1, 12), rng.randrange(1, 10), palette() if sd == 8 else None)
    dst = make_map(dd, rng.randrange(1, 14), rng.randrange(1, 12))
    l, t = rng.randrange(-6, 8), rng.randrange(-6, 8)
    s_rect = None if rng.random() < 0.2 else (l, t, l + rng.randrange(-1, 14), t + rng.randrange(-1, 12))
    l, t = rng.randrange(-9, 10), rng.randrange(-9, 10)
    d_rect = None if rng.random() < 0.2 else (l, t, l + rng.randrange(-1, 20), t + rng.randrange(-1, 20))
    stretch_case(rng.choice((0, 1, 2)), rng.choice(("1", "0.75")), src, dst, s_rect, d_rect)

# Pre-halving: into a smaller target, then resampled or copied at the size.
for sd in (8, 16, 24, 32):
    for sw, sh, dw, dh in ((40, 40, 10, 10), (50, 50, 10, 10), (37, 23, 7, 5), (23, 17, 5, 4), (64, 9, 15, 4)):
        for mode in (0, 1, 2):
            src = make_map(sd, sw, sh, palette() if sd == 8 else None)
            stretch_case(mode, "1", src, make_map(rng.choice((8, 24, 32)) if sd != 16 else 16, dw, dh), None, None)
            stretch_case(mode, "1", src, make_map(sd, dw, dh), None, None)

# The float corners round to the nearest pixel.
for corners, rect in (("0.4,0.6,6.4,5.5", (0, 1, 6, 6)), ("1.5,-0.5,4.49,3.51", (2, 0, 5, 4)),
                      ("-2.5,2.2,5.0,4.7", (-2, 2, 6, 4))):
    src = make_map(32, 4, 3)
    dst = make_map(32, 8, 7)
    before = bytes(dst.data)
    model_stretch(src, dst, None, rect, 0, "1")
    after = bytes(dst.data)
    dst.data = bytearray(before)
    add_case("stretchf", 0, "1", src, dst, None, None)
    cases[-1] = cases[-1].rsplit(" ", 1)[0] + " " + corners
    expected[-1] = f"0 {hexs(after)}"

# HalvePixMap alone, all four pixels of each square counted.
for depth in (8, 16, 24, 32):
    # Rows long enough for whole vectors and their tails (14 and 13 pixels).
    for sw, sh, rect, dw in ((7, 5, None, 3), (6, 6, (1, 1, 6, 5), 3), (9, 4, (-3, 0, 5, 9), 3), (2, 2, None, 3),
                             (1, 5, None, 3), (29, 5, None, 16), (29, 5, (3, 1, 29, 5), 16)):
        src = make_map(depth, sw, sh)
        dst = make_map(depth, dw, 2)
        box = clip_box(rect or (0, 0, sw, sh), sw, sh)
        w, h = min((box[2] - box[0]) // 2, dst.width), min((box[3] - box[1]) // 2, dst.height)
        before = bytes(dst.data)
        if w > 0 and h > 0:
            px = src.pixels()[box[1]:box[1] + 2 * h, box[0]:box[0] + 2 * w]
            dst.store(0, 0, halve(px, depth))
        after = bytes(dst.data)
        dst.data = bytearray(before)
        add_case("halve", 0, "1", src, dst, rect, None)
        expected[-1] = f"0 {hexs(after)}"

# FlipPixMapVertically over whole rows, inner areas and areas off the map.
for depth, width, rect, ok in ((32, 5, None, True), (8, 7, (2, 1, 5, 6), True), (24, 3, (1, -2, 3, 9), True),
                               (16, 4, (0, 0, 4, 1), True), (1, 16, (8, 0, 16, 5), True), (1, 16, (3, 0, 16, 5), False),
                               (1, 16, (0, 0, 12, 5), False), (8, 4, (5, 0, 9, 3), True)):
    dst = make_map(depth, width, 6)
    before = bytes(dst.data)
    if ok:
        l, t, r, b = clip_box(rect or (0, 0, width, 6), width, 6)
        if not empty((l, t, r, b)):
            start = l * depth // 8
            end = dst.row_bytes if r == width else r * depth // 8
            rows = [bytes(dst.data[y * dst.row_bytes + start:y * dst.row_bytes + end]) for y in range(t, b)]
            for k, y in enumerate(range(t, b)):
                dst.data[y * dst.row_bytes + start:y * dst.row_bytes + end] = rows[-1 - k]
    after = bytes(dst.data)
    dst.data = bytearray(before)
    add_case("flip", 0, "1", make_map(8, 1, 1), dst, None, rect, 0 if ok else -55011)
    expected[-1] = f"{0 if ok else -55011} {hexs(after)}"

pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), expected, shown=8)
