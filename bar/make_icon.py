#!/usr/bin/python3
"""Draws the program icon, Quorvane.ico: a ring of spectrum bars in cool to
warm colours on a dark disc, at 16, 32 and 48 pixels, 32-bit with an AND mask.
Run it again to redraw the committed file: make_icon.py Quorvane.ico"""
import colorsys
import math
import struct
import sys


def pixel(size, x, y):
    """BGRA of one pixel; coordinates at the pixel's centre."""
    c = (size - 1) / 2
    dx, dy = x - c, c - y
    r = math.hypot(dx, dy) / (size / 2)
    if r > 0.98:
        return (0, 0, 0, 0)
    angle = math.atan2(dy, dx) % (2 * math.pi)
    bars = 12
    bar = int(angle / (2 * math.pi) * bars)
    centre = (bar + 0.5) * 2 * math.pi / bars
    # Each bar reaches out to a length of its own, as a spectrum would.
    reach = 0.55 + 0.4 * abs(math.sin(bar * 1.7 + 0.4))
    gap = abs((angle - centre + math.pi) % (2 * math.pi) - math.pi) * r
    if 0.3 < r < reach and gap < 0.11:
        red, green, blue = colorsys.hsv_to_rgb(0.55 - 0.55 * bar / bars, 0.85, 1.0)
        shade = 0.65 + 0.35 * (r - 0.3) / (reach - 0.3)
        return (int(blue * 255 * shade), int(green * 255 * shade), int(red * 255 * shade), 255)
    if r < 0.22:
        return (255, 240, 220, 255)
    edge = max(0.0, min(1.0, (0.98 - r) * size / 2))
    return (40, 18, 14, int(255 * edge))


def image(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up
        row = b""
        mask = bytearray(mask_stride)
        for x in range(size):
            b, g, r, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(row)
        mask_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask_rows)


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Quorvane.ico")
