#!/usr/bin/python3
"""Element reads and kernel preparation of script values against a Python
model written from the rules: scalars, ramps with transforms, stored,
strided, reversed and transposed views, destinations that are operands."""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest


class V:
    def __init__(self, ch, kind, cols, rows, cs, rs, scaled, scale, offset, start, count):
        self.ch, self.kind, self.cols, self.rows = ch, kind, cols, rows
        self.cs, self.rs, self.scaled, self.scale, self.offset = cs, rs, scaled, scale, offset
        self.start, self.count = start, count

    def text(self):
        return (f"{self.ch} {self.kind} {self.cols} {self.rows} {self.cs} {self.rs} {int(self.scaled)} "
                f"{self.scale!r} {self.offset!r} {self.start} {self.count}")


def element(v, c, r):
    if v.cols == 1:
        c = 0
    if v.rows == 1:
        r = 0
    if c < 0 or c >= v.cols or r < 0 or r >= v.rows:
        return 0.0
    if v.kind == "ramp":
        x = float(c if v.rows == 1 else r)
    else:
        x = float(v.start + c * v.cs + r * v.rs)  # element i of the area holds i
    if not v.scaled:
        return x
    # An int value reads whole ints: a fractional transform truncates.
    y = x * v.scale + v.offset
    return float(math.trunc(y)) if v.ch == "i" else y


def random_value(rng, dense=False):
    ch = rng.choice("fi")
    scaled = rng.random() < 0.5
    scale = rng.choice([0.0, 0.5, 2.0, -3.0]) if scaled else 1.0
    offset = rng.choice([0.0, 1.0, 3.5, -2.25]) if scaled else 0.0
    cols, rows = rng.choice([1, 1, 2, 3, 5, 7]), rng.choice([1, 1, 2, 3, 4, 9])
    if rng.random() < 0.25 and not dense:
        # A ramp: one row, or transposed into one column.
        n = max(cols, rows)
        if rng.random() < 0.5:
            return V(ch, "ramp", n, 1, 0, 0, True, rng.choice([0.0, 1.0, 0.5]), offset, 0, 0)
        return V(ch, "ramp", 1, n, 0, 0, True, rng.choice([0.0, 1.0, 0.5]), offset, 0, 0)
    layout = "dense" if dense else rng.choice(["dense", "dense", "strided", "reversed", "transposed"])
    if layout == "dense":
        cs, rs = (1 if cols > 1 else 0), (cols if rows > 1 else 0)
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, cols * rows)
    if layout == "strided":
        cs, rs = (2 if cols > 1 else 0), (2 * cols + 1 if rows > 1 else 0)
        count = 1 + (cols - 1) * cs + (rows - 1) * rs
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, count)
    if layout == "reversed":
        cs, rs = (-1 if cols > 1 else 0), (cols if rows > 1 else 0)
        return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, cols - 1, cols * rows)
    # A transposed dense block: column stride is the row length.
    cs, rs = (rows if cols > 1 else 0), (1 if rows > 1 else 0)
    return V(ch, "stored", cols, rows, cs, rs, scaled, scale, offset, 0, cols * rows)


def broadcast(a, b):
    if a == b or b == 1:
        return a
    if a == 1:
        return b
    return min(a, b)


def plan(dest, a, b):
    """The plan fields and the destination's shape after the kernel, with
    results of type 'f'."""
    first, second = a, (b if b is not None else a)
    va = [first.cols, first.rows, first.cs, first.rs]
    vb = [second.cols, second.rows, second.cs, second.rs]

    def tall(v):
        return v[3] <= 4 and v[1] > v[0]

    transposed = tall(va) and tall(vb)
    if transposed:
        va = [va[1], va[0], va[3], va[2]]
        vb = [vb[1], vb[0], vb[3], vb[2]]
    rc, rr = broadcast(va[0], vb[0]), broadcast(va[1], vb[1])
    d = {"a": a, "b": b}.get(dest)
    in_place = False
    if d is not None:
        want_c, want_r = (rr, rc) if transposed else (rc, rr)
        in_place = (d.kind == "stored" and d.ch == "f" and d.cols == want_c and d.rows == want_r
                    and d.cs == (1 if d.cols > 1 else 0) and d.rs == (d.cols if d.rows > 1 else 0))
    dshape = [d.cols, d.rows, d.cs, d.rs] if in_place else None
    if in_place and transposed:
        dshape = [dshape[1], dshape[0], dshape[3], dshape[2]]
    folded = 0
    dest_dense = not in_place or (dshape[2] == 1 and dshape[3] == rc)

    def dense(v):
        return v[0] == rc and v[1] == rr and v[2] == 1 and v[3] == rc

    if rr > 1 and dest_dense and dense(va) and dense(vb):
        folded = rr
        rc, rr = rc * rr, 1
        va[0], va[1] = rc, 1
        vb[0], vb[1] = rc, 1
    if in_place:
        final = [d.cols, d.rows, d.cs, d.rs]
    else:
        final = [rc, rr, 1 if rc > 1 else 0, rc if rr > 1 else 0]
        if folded:
            final = [rc // folded, folded, 1, rc // folded]
        if transposed:
            final = [final[1], final[0], final[3], final[2]]
    fields = [0, rc, rr, int(transposed), folded, int(in_place), va[0], vb[0]] + final
    return " ".join(str(x) for x in fields)


def fmt(x):
    s = "%.9g" % x
    return "0" if s == "-0" else s


rng = random.Random(20261215)
cases, expected = [], []
for _ in range(1500):
    v = random_value(rng)
    cases.append("elem " + v.text())
    expected.append(" ".join(fmt(element(v, c, r)) for r in range(-1, v.rows + 1) for c in range(-1, v.cols + 1)))
for _ in range(1500):
    two = rng.random() < 0.8
    dest = rng.choice(["new", "a", "b"] if two else ["new", "a"])
    a = random_value(rng, dense=rng.random() < 0.5)
    b = random_value(rng, dense=rng.random() < 0.5) if two else None
    if dest == "b" and b.kind != "stored" or dest == "a" and a.kind != "stored":
        dest = "new"
    cases.append(("plan2 " if two else "plan1 ") + dest + " " + a.text() + (" " + b.text() if two else ""))
    expected.append(plan(dest, a, b))

answers = pwtest.ask(sys.argv[1], cases)
answers = [" ".join("0" if w == "-0" else w for w in line.split(" ")) for line in answers]
pwtest.check_answers(cases, answers, expected)
