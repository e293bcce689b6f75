#!/usr/bin/python3
"""One table of drawing cases through both output ports, each checked against
a numpy model: a clear, a frame image placed point for point in the middle, an
opaque quad over the left half, and (Direct3D 9 only, the software renderer
defines its modes differently) every blend mode of a half-transparent colour
over the background, from the blend factors of each mode."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

W, H = 32, 16
BACKGROUND = np.array([0x20, 0x40, 0x60], float)


def rgb(word):
    return np.array([(word >> 16) & 255, (word >> 8) & 255, word & 255], float)


def image_model():
    out = np.tile(BACKGROUND, (H, W, 1))
    for y in range(8):
        for x in range(16):
            out[4 + y, 8 + x] = [x * 16, y * 32, 0x80]
    return out


def quad_model():
    out = np.tile(BACKGROUND, (H, W, 1))
    out[:, :W // 2] = rgb(0xC08010)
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
        cases[fields[0]] = np.array([rgb(w) for w in words]).reshape(H, W, 3) if words else None
    return cases


def check(port, output, failures):
    cases = parse(output)
    expected = {"clear": np.tile(BACKGROUND, (H, W, 1)), "image": image_model(), "quad": quad_model()}
    if port == "d3d9":
        for mode in range(7):
            expected["blend%d" % mode] = blend_model(mode)
    for name, model in expected.items():
        got = cases.get(name)
        if got is None:
            failures.append("%s %s: nothing read back" % (port, name))
            continue
        worst = np.abs(got - model).max()
        # Blending is done in 8 bits: a step of rounding either way.
        if worst > (2 if name.startswith("blend") else 0):
            y, x = np.unravel_index(np.abs(got - model).max(axis=2).argmax(), (H, W))
            failures.append("%s %s: off by %d at (%d, %d): %s, expected %s"
                            % (port, name, worst, x, y, got[y, x], np.round(model[y, x])))


def main():
    failures = []
    for port in ("software", "d3d9"):
        result = pwtest.run(sys.argv[1], port, timeout=120)
        if result.returncode != 0:
            failures.append("%s: probe failed: %s" % (port, result.stderr.decode(errors="replace")))
            continue
        check(port, result.stdout.decode(), failures)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
