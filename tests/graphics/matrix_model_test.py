#!/usr/bin/python3
"""The vector and matrix operations, the look-at camera, strip normals and the
disc generator against numpy models written from the textbook definitions."""
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

rng = random.Random(23)


def rnd(n, lo=-3.0, hi=3.0):
    return [round(rng.uniform(lo, hi), 4) for _ in range(n)]


def col(m):
    """16 column-major floats of a 4 x 4 numpy matrix."""
    return list(np.asarray(m, dtype=np.float64).T.reshape(16))


def mat(v):
    return np.array(v, dtype=np.float64).reshape(4, 4).T


def rot3(angle, axis):
    a = np.array(axis, dtype=np.float64)
    n = np.dot(a, a)
    if n == 0:
        a = np.array([0.0, 0.0, 1.0])
    else:
        a = a / math.sqrt(n)
    c, s = math.cos(angle), math.sin(angle)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return c * np.eye(3) + (1 - c) * np.outer(a, a) + s * k


def rot4(angle, axis):
    m = np.eye(4)
    m[:3, :3] = rot3(angle, axis)
    return m


def ortho(l, r, b, t, n, f):
    return np.array([[2 / (r - l), 0, 0, -(r + l) / (r - l)], [0, 2 / (t - b), 0, -(t + b) / (t - b)],
                     [0, 0, -2 / (f - n), -(f + n) / (f - n)], [0, 0, 0, 1]])


def frustum(l, r, b, t, n, f):
    return np.array([[2 * n / (r - l), 0, (r + l) / (r - l), 0], [0, 2 * n / (t - b), (t + b) / (t - b), 0],
                     [0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)], [0, 0, -1, 0]])


def translation(x, y, z):
    m = np.eye(4)
    m[:3, 3] = [x, y, z]
    return m


def near(tol):
    def check(want):
        def f(answer):
            try:
                got = [float(x) for x in answer.split()]
            except ValueError:
                return False, want
            ok = len(got) == len(want) and all(abs(g - w) <= tol * max(1.0, abs(w)) for g, w in zip(got, want))
            return ok, " ".join("%.6g" % w for w in want)
        return f
    return check


def fmt(v):
    return " ".join("%.9g" % x for x in v)


def disc_model(n, x):
    c = (n - 1) / 2
    x = min(x, 1.0)
    out = []
    for i in range(n):
        for j in range(n):
            d2 = (i - c) ** 2 + (j - c) ** 2
            if x >= 1:
                a = 255 if c - math.sqrt(d2) > 0.5 else 0
            else:
                r = d2 / (c * c) if c > 0 else 1.0  # a one-pixel disc has no soft centre
                if r >= 1:
                    a = 0
                elif r <= x * x:
                    a = 255
                else:
                    t = (math.sqrt(r) - x) ** 2
                    f = 1 - 22 / 9 * t + 17 / 9 * t * t - 4 / 9 * t ** 3
                    a = min(255, max(0, int(math.floor(f * 255 + 0.5))))
            out.append("%02x" % a)
    return "".join(out)


def main():
    probe = sys.argv[1]
    queries, expected = [], []
    tight, loose = near(2e-5), near(2e-4)

    def add(q, want):
        queries.append(q)
        expected.append(want)

    for _ in range(20):
        a, b = rnd(16), rnd(16)
        add("mul " + fmt(a + b), tight(col(mat(a) @ mat(b))))
        l, r, bo, t = rnd(1, -5, -1) + rnd(1, 1, 5) + rnd(1, -5, -1) + rnd(1, 1, 5)
        n, f = rng.uniform(0.1, 2), rng.uniform(10, 100)
        add("ortho " + fmt([l, r, bo, t, n, f]), tight(col(ortho(l, r, bo, t, n, f))))
        add("frustum " + fmt([l, r, bo, t, n, f]), tight(col(frustum(l, r, bo, t, n, f))))
        ang, axis = rng.uniform(-7, 7), rnd(3)
        add("rotation " + fmt([ang] + axis), tight(col(rot4(ang, axis))))
        add("rotation3 " + fmt([ang] + axis), tight(list(rot3(ang, axis).reshape(9))))
        m, v = rnd(16), rnd(3)
        add("translate " + fmt(m + v), tight(col(mat(m) @ translation(*v))))
        add("scale " + fmt(m + v), tight(col(mat(m) @ np.diag(v + [1.0]))))
        add("rotate " + fmt(m + [ang] + axis), tight(col(mat(m) @ rot4(ang, axis))))
        h = mat(m) @ np.array(v + [1.0])
        add("transform " + fmt(m + v), loose(list(h[:3] / h[3])))
        # A camera-like projection into a viewport, and the scale there.
        proj = frustum(-1, 1, -0.75, 0.75, 1, 100) @ translation(0, 0, -10)
        pt = rnd(3)
        vp = [10, 20, 330, 260]
        h = proj @ np.array(pt + [1.0])
        x = vp[0] + (vp[2] - vp[0]) * (h[0] / h[3] * 0.5 + 0.5)
        y = vp[1] + (vp[3] - vp[1]) * (0.5 - h[1] / h[3] * 0.5)
        s = np.linalg.norm(proj[0, :3]) * (vp[2] - vp[0]) * 0.5 / h[3]
        add("project " + fmt(col(proj) + vp + pt), loose([x, y, s]))
        p2, c2 = rnd(2), rnd(2)
        r2 = np.array([[math.cos(ang), -math.sin(ang)], [math.sin(ang), math.cos(ang)]])
        add("rotate2 " + fmt(p2 + [ang] + c2), loose(list(np.array(c2) + r2 @ (np.array(p2) - np.array(c2)))))
    pts = [[0.5, -1, 2], [1, 2, 3], [-1, 0, 2], [0, 0, 1], [4, 5, 6]]
    rr = rot3(0.7, [1, 1, 0])
    add("rotate3 0.5 -1 2 0.7 1 1 0", loose([c for p in pts for c in rr @ np.array(p)]))
    add("rotate3 0.5 -1 2 0 1 1 0", loose([c for p in pts for c in p]))
    add("rotation 1 0 0 0", tight(col(rot4(1, [0, 0, 1]))))
    # Look-at: the camera axes of the textbook construction.
    for eye, target, up in [([0, 0, 1], [0, 0, 0], [0, 1, 0]), ([3, 4, 5], [1, -2, 0.5], [0, 1, 0]),
                            ([1, 1, 1], [-2, 0, 3], [0.3, 0.2, 1])]:
        e, t, u = map(np.array, (eye, target, up))
        fwd = (e - t) / np.linalg.norm(e - t)
        right = np.cross(u, fwd)
        right /= np.linalg.norm(right)
        upv = np.cross(fwd, right)
        add("lookat " + fmt(eye + target + up), loose([1] + list(right) + list(upv) + list(fwd) + list(e)))
    # Degenerate look-at: the up vector along the view gives no axes.
    add("lookat 0 0 1 0 0 0 0 0 1", lambda a: (a.split()[0] == "0", "0 ..."))
    # Strip normals: cross products of neighbouring edges, alternating.
    strip = [rnd(3) for _ in range(6)]
    p = [np.array(v) for v in strip]
    want = [np.cross(p[0] - p[1], p[1] - p[2])] * 2
    for k in range(2, 6):
        a, b = p[k - 2] - p[k - 1], p[k - 1] - p[k]
        want.append(np.cross(b, a) if k % 2 else np.cross(a, b))
    add("normals 6 " + fmt([c for v in strip for c in v]), loose([c for v in want for c in v]))
    for n, soft in [(8, 1.0), (9, 2.0), (16, 0.0), (16, 0.5), (7, 0.25), (1, 0.5), (2, 0.3)]:
        add("disc %d %g" % (n, soft), disc_model(n, soft))
    answers = pwtest.ask(probe, queries)
    pwtest.check_answers(queries, answers, expected)


main()
