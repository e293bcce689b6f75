#!/usr/bin/python3
"""One table of drawing cases through the output ports, each checked against a
numpy model: a clear, a frame image placed point for point in the middle, a
palettised frame image looked up through its palette, an opaque quad over the
left half, a texture drawn into and then drawn point for point, and (on the
device back ends; the software renderer defines its modes and viewports
differently) every blend mode of a half-transparent colour over the
background, from the blend factors of each mode, and a viewport over the
middle. Lines and points, which each back end rasterises in its own way, are
compared between the OpenGL ports and the software port: every pixel one of
them lights must be lit within one pixel in the other."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

W, H = 32, 16
BACKGROUND = np.array([0x20, 0x40, 0x60], float)


def rgb(word):
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255], float)


def background():
    return np.tile(BACKGROUND, (H, W, 1))


def image_model():
    out = background()
    for y in range(8):
        for x in range(16):
            out[4 + y, 8 + x] = [x * 16, y * 32, 0x80]
    return out


def palette_model():
    out = background()
    for y in range(8):
        for x in range(16):
            i = (x * 16 + y * 2) & 255
            out[4 + y, 8 + x] = [255 - i, (i * 7) & 255, i]
    return out


def quad_model():
    out = background()
    out[:, :W // 2] = rgb(0xC08010)
    return out


def texture_model():
    out = background()
    out[4:12, 8:24] = rgb(0xE02020)
    out[4:8, 8:24] = rgb(0x20E020)
    out[4:8, 8:16] = rgb(0x2020E0)
    return out


def viewport_model():
    out = background()
    out[4:12, 8:24] = rgb(0xC08010)
    return out


def blend_model(mode):
    src = rgb(0xF0A030) / 255.0
    a = 0x60 / 255.0
    dst = BACKGROUND / 255.0
    if mode == 0:
        out = src
    elif mode in (1, 2):
        out = src * a + dst * (1 - a)
    elif mode == 3:
        out = src + dst * (1 - src)
    elif mode == 4:
        out = src * src + dst * (1 - src)
    elif mode == 5:
        out = src * a + dst
    else:
        out = dst * (1 - a)
    return np.tile(np.clip(out, 0, 1) * 255.0, (H, W, 1))


def parse(output):
    cases = {}
    for line in output.splitlines():
        fields = line.split()
        if not fields:
            continue
        words = [int(f, 16) for f in fields[1:]]
        cases[fields[0]] = np.array([rgb(w) for w in words]).reshape(H, W, 3) if len(words) == W * H else None
    return cases


def report(port, name, got, model, tolerance, failures):
    if got is None:
        failures.append("%s %s: nothing read back" % (port, name))
        return
    worst = np.abs(got - model).max()
    if worst > tolerance:
        y, x = np.unravel_index(np.abs(got - model).max(axis=2).argmax(), (H, W))
        failures.append("%s %s: off by %d at (%d, %d): %s, expected %s"
                        % (port, name, worst, x, y, got[y, x], np.round(model[y, x])))


def lit_nearby(a, b):
    """Pixels of a that differ from the background and have no pixel of the
    same colour within one pixel in b."""
    misses = []
    lit = np.abs(a - BACKGROUND).max(axis=2) > 0
    for y, x in zip(*np.nonzero(lit)):
        near = b[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2]
        if not (np.abs(near - a[y, x]).max(axis=2) <= 8).any():
            misses.append((x, y))
    return misses


def check(port, cases, software, failures):
    device = port != "software"
    expected = {"clear": (background(), 0), "image": (image_model(), 0), "palette": (palette_model(), 0),
                "quad": (quad_model(), 0),
                # Rectangle textures end 0.1 texel short of their edges: linear
                # filtering then takes a little of the neighbouring texel.
                "texture": (texture_model(), 16 if port.startswith("gl") else 0)}
    if device:
        expected["viewport"] = (viewport_model(), 0)
        for mode in range(7):
            # Blending is done in 8 bits: a step of rounding either way.
            expected["blend%d" % mode] = (blend_model(mode), 2)
    for name, (model, tolerance) in expected.items():
        report(port, name, cases.get(name), model, tolerance, failures)
    if port.startswith("gl"):
        for name in ("lines", "points"):
            ours, theirs = cases.get(name), software.get(name)
            if ours is None or theirs is None:
                failures.append("%s %s: nothing read back" % (port, name))
                continue
            for a, b, which in ((ours, theirs, "only here"), (theirs, ours, "only in software")):
                misses = lit_nearby(a, b)
                if misses:
                    failures.append("%s %s: %d pixels lit %s, first at %s" % (port, name, len(misses), which,
                                                                               misses[0]))


def main():
    failures = []
    outputs = {}
    for port in ("software", "d3d9", "gl", "glpixmap"):
        result = pwtest.run(sys.argv[1], port)
        if result.returncode != 0:
            failures.append("%s: probe failed: %s" % (port, result.stderr.decode(errors="replace")))
            continue
        outputs[port] = parse(result.stdout.decode())
    for port, cases in outputs.items():
        check(port, cases, outputs.get("software", {}), failures)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
