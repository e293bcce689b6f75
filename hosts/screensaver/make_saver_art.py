#!/usr/bin/python3
"""Draws the saver's and the launcher's pictures and icons: 24-bit BMP files
and 32-bit icons, computed here so that no image file has to be kept.

usage: make_saver_art.py saver|launcher OUTPUT_FOLDER
"""
import math
import os
import struct
import sys

# A 5 x 7 face for the few capitals the pictures use.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]  # r, g, b, a

    def put(self, x, y, colour, alpha=1.0):
        if 0 <= x < self.width and 0 <= y < self.height:
            r0, g0, b0, a0 = self.pixels[y][x]
            r, g, b = colour
            a = alpha + a0 / 255 * (1 - alpha)
            mix = lambda new, old: int(round(new * alpha + old * (1 - alpha)))
            self.pixels[y][x] = (mix(r, r0), mix(g, g0), mix(b, b0), int(round(a * 255)))

    def text(self, x, y, text, scale, colour):
        for ch in text:
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.put(x + col * scale + dx, y + row * scale + dy, colour)
            x += 6 * scale


def spectrum_colour(t):
    """Teal through blue to violet, t in 0..1."""
    stops = [(0.0, (40, 230, 200)), (0.5, (60, 120, 255)), (1.0, (200, 80, 255))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(int(c0[i] + (c1[i] - c0[i]) * f) for i in range(3))
    return stops[-1][1]


def backdrop(canvas):
    for y in range(canvas.height):
        f = y / max(1, canvas.height - 1)
        colour = (int(8 + 10 * f), int(10 + 14 * f), int(30 + 40 * f))
        for x in range(canvas.width):
            canvas.put(x, y, colour)


def bars(canvas, left, right, base, top, count):
    span = (right - left) / count
    for i in range(count):
        level = 0.35 + 0.65 * abs(math.sin(i * 0.9 + 0.4) * math.cos(i * 0.23))
        height = int((base - top) * level)
        x0, x1 = int(left + i * span + 1), int(left + (i + 1) * span - 1)
        colour = spectrum_colour(i / max(1, count - 1))
        for y in range(base - height, base):
            fade = 0.45 + 0.55 * (base - y) / max(1, height)
            for x in range(x0, x1):
                canvas.put(x, y, colour, fade)


def ribbon(canvas, left, right, middle, amplitude, colour, phase):
    for x in range(left, right):
        t = (x - left) / max(1, right - left)
        y = middle + amplitude * math.sin(t * 2 * math.pi * 2 + phase) * math.sin(t * math.pi)
        for dy in (-1, 0, 1):
            canvas.put(x, int(round(y)) + dy, colour, 0.9 if dy == 0 else 0.4)


def picture():
    canvas = Canvas(400, 119)
    backdrop(canvas)
    bars(canvas, 0, 400, 119, 72, 40)
    ribbon(canvas, 0, 400, 92, 16, (255, 255, 255), 0.3)
    canvas.text(14, 14, "QUORVANE", 4, (255, 255, 255))
    canvas.text(16, 50, "SCREEN SAVER", 2, (150, 230, 255))
    return canvas


def preview():
    canvas = Canvas(152, 112)
    backdrop(canvas)
    bars(canvas, 0, 152, 112, 50, 19)
    ribbon(canvas, 0, 152, 78, 16, (255, 255, 255), 1.1)
    canvas.text(28, 10, "QUORVANE", 2, (255, 255, 255))
    return canvas


def icon(size, accent):
    canvas = Canvas(size, size)
    c = (size - 1) / 2
    radius = size / 2 - 0.5
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if d <= radius:
                f = y / (size - 1)
                edge = min(1.0, radius - d + 0.5)
                canvas.put(x, y, (int(10 + 20 * f), int(14 + 30 * f), int(40 + 60 * f)), edge)
    count = 5
    for i in range(count):
        level = (0.45, 0.8, 0.6, 0.95, 0.5)[i]
        x0 = int(size * (0.22 + i * 0.12))
        x1 = max(x0 + 1, int(size * (0.22 + i * 0.12 + 0.08)))
        top = int(size * (0.78 - 0.5 * level))
        for y in range(top, int(size * 0.78)):
            for x in range(x0, x1):
                canvas.put(x, y, spectrum_colour(i / (count - 1)))
    ribbon(canvas, int(size * 0.12), int(size * 0.88), int(size * 0.42), size * 0.12, accent, 0.0)
    return canvas


def bmp24(canvas):
    row = (canvas.width * 3 + 3) & ~3
    data = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        line = bytearray()
        for r, g, b, _ in canvas.pixels[y]:
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(data), 0, 0, 14 + len(header)) + header + data


def ico(canvases):
    images = []
    for canvas in canvases:
        colour = bytearray()
        for y in range(canvas.height - 1, -1, -1):
            for r, g, b, a in canvas.pixels[y]:
                colour += bytes((b, g, r, a))
        mask_row = ((canvas.width + 31) // 32) * 4
        mask = b"\0" * (mask_row * canvas.height)
        header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height * 2, 1, 32, 0,
                             len(colour) + len(mask), 0, 0, 0, 0)
        images.append(header + bytes(colour) + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.width % 256, canvas.height % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def write(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    which, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    if which == "saver":
        write(os.path.join(folder, "SaverPicture.bmp"), bmp24(picture()))
        write(os.path.join(folder, "SaverPreview.bmp"), bmp24(preview()))
        write(os.path.join(folder, "Saver.ico"), ico([icon(s, (255, 255, 255)) for s in (48, 32, 16)]))
    elif which == "launcher":
        write(os.path.join(folder, "Launcher.ico"), ico([icon(s, (255, 210, 90)) for s in (48, 32, 16)]))
    else:
        sys.exit(f"unknown art set {which}")


if __name__ == "__main__":
    main()
