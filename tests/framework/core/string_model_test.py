#!/usr/bin/python3
"""PWString against Python: random edit sequences over four strings that share
buffers, checked against a byte model from the rules; escaping and
unescaping of every byte value; and long AppendFormat runs against Python's %
formatting (the run time's vsnprintf must behave as on the native build)."""
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

ILLEGAL_SEEK, UNEXPECTED_EOF = -55046, -55072


def fold(b):
    return b - 32 if 0x61 <= b <= 0x7A else b


def is_word(b):
    return (0x41 <= b <= 0x5A) or (0x61 <= b <= 0x7A) or (0x30 <= b <= 0x39) or b == 0x5F


def find_text(pat, start, cs, text, whole):
    """PWFindText: 1-based, 0 for none."""
    if not pat:
        return 0
    start = max(start, 0)
    n = len(pat)
    for i in range(start, len(text) - n + 1):
        seg = text[i:i + n]
        if cs:
            if seg != pat:
                continue
        elif bytes(map(fold, seg)) != bytes(map(fold, pat)):
            continue
        if whole:
            if i > start and is_word(text[i - 1]):
                continue
            if i + n < len(text) and is_word(text[i + n]):
                continue
        return i + 1
    return 0


def escape(data, flags):
    out = bytearray()
    for c in data:
        if flags & 0x18 and c in b"\t\n\f\r":
            out += b"\\" + {9: b"t", 10: b"n", 12: b"f", 13: b"r"}[c]
        elif flags & 0x04 and c in b'"\\':
            out += bytes([0x5C, c])
        elif flags & 0x10 and c == 0:
            out += b"\\0"
        elif flags & 0x10 and (c < 0x20 or c >= 0x80):
            out += b"\\x%02X" % c
        else:
            out.append(c)
    return bytes(out)


HEX = b"0123456789abcdefABCDEF"


def unescape(data, skip):
    out = bytearray()
    i, n = 0, len(data)
    if skip:
        q = data.find(b'"')
        i = q + 1 if q >= 0 else n
    simple = {ord('"'): 34, ord("\\"): 92, ord("0"): 0, ord("f"): 12, ord("n"): 10, ord("r"): 13, ord("t"): 9}
    while i < n:
        c = data[i]
        if c == 0x22:
            q = data.find(b'"', i + 1)
            i = q + 1 if q >= 0 else n
        elif c >= 0x80:
            i += 1
        elif c != 0x5C or i + 1 >= n:
            out.append(c)
            i += 1
        elif data[i + 1] in simple:
            out.append(simple[data[i + 1]])
            i += 2
        elif data[i + 1] in b"xX" and i + 3 < n and data[i + 2] in HEX and data[i + 3] in HEX:
            out.append(int(data[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(c)
            i += 1
    return bytes(out)


def signed(b):
    return b - 256 if b >= 128 else b


def hexs(b):
    return b.hex() if b else "-"


class Model:
    def __init__(self):
        self.slot = [b""] * 4

    def replace(self, i, start, count, new):
        s = self.slot[i]
        start = min(max(start, 0), len(s))
        count = min(max(count, 0), len(s) - start)
        if not new and not count:
            return 0
        self.slot[i] = s[:start] + new + s[start + count:]
        return len(self.slot[i]) - len(s)


def random_bytes(rng, n, alphabet):
    return bytes(rng.choice(alphabet) if rng.random() < 0.8 else rng.randrange(256) for _ in range(n))


def edit_cases(rng, count):
    alphabet = b"aAbB xX_\t\r\n\x00\x01\x7f\x80\xe9\xff\"\\"
    m = Model()
    cases, expected = [], []
    for _ in range(count):
        i = rng.randrange(4)
        j = rng.randrange(4)
        s = m.slot[i]
        r = 0
        shown = i
        if len(s) > 3000:
            op = "clear"  # keeps the answers short
        else:
                op = rng.choice(["set", "copy", "copy", "append", "appendchar", "prepend", "insertat", "replace",
                             "replaceall", "chop", "trim", "lower", "upper", "removechars", "replacechar",
                             "insertfill", "dropprefix", "substring", "setat", "clear", "escape",
                             "unescape"])
        if op == "set" or (op == "append" and rng.random() < 0.2):
            t = random_bytes(rng, rng.choice([0, 1, 3, 10, 40, 300]), alphabet)
            line = f"{op} {i} {hexs(t)}"
            m.slot[i] = t if op == "set" else s + t
        elif op == "append":
            t = random_bytes(rng, rng.randrange(0, 12), alphabet)
            line = f"append {i} {hexs(t)}"
            m.slot[i] = s + t
        elif op == "copy":
            line = f"copy {i} {j}"
            m.slot[i] = m.slot[j]
        elif op == "appendchar":
            c = rng.randrange(256)
            line = f"appendchar {i} {c}"
            m.slot[i] = s + bytes([c])
        elif op == "prepend":
            line = f"prepend {i} {j}"
            m.slot[i] = m.slot[j] + s
        elif op == "insertat":
            pos = rng.randrange(-3, len(s) + 4)
            line = f"insertat {i} {pos} {j}"
            m.replace(i, pos, 0, m.slot[j])
        elif op == "replace":
            start, cnt = rng.randrange(-3, len(s) + 4), rng.randrange(-3, len(s) + 4)
            t = random_bytes(rng, rng.choice([0, 0, 1, 2, 5, 50]), alphabet)
            line = f"replace {i} {start} {cnt} {hexs(t)}"
            r = m.replace(i, start, cnt, t)
        elif op == "replaceall":
            p = random_bytes(rng, rng.choice([1, 1, 2, 3]), b"aAbB x_")
            rep = random_bytes(rng, rng.randrange(0, 4), b"aAbB x_\xe9")
            cs, ww = rng.randrange(2), rng.randrange(2)
            line = f"replaceall {i} {hexs(p)} {hexs(rep)} {cs} {ww}"
            pos = find_text(p, 0, cs, s, ww)
            out, start = b"", 0
            while pos:
                out += s[start:pos - 1] + rep
                start = pos - 1 + len(p)
                r += 1
                pos = find_text(p, start, cs, s, ww)
            if r:
                m.slot[i] = out + s[start:]
        elif op == "chop":
            n = rng.randrange(-2, len(s) + 5)
            line = f"chop {i} {n}"
            if n > 0:
                if n >= len(s):
                    r = n - len(s) if s and n > len(s) else 0
                    m.slot[i] = b""
                else:
                    m.slot[i] = s[:-n]
        elif op == "trim":
            line = f"trim {i}"
            a, b = 0, len(s)
            while a < b and s[a] <= 32:
                a += 1
            while b > a and s[b - 1] <= 32:
                b -= 1
            m.slot[i] = s[a:b]
        elif op in ("lower", "upper"):
            line = f"{op} {i}"
            m.slot[i] = bytes((c + 32 if 0x41 <= c <= 0x5A else c) if op == "lower"
                              else (c - 32 if 0x61 <= c <= 0x7A else c) for c in s)
        elif op == "removechars":
            lo = rng.randrange(-130, 130)
            hi = lo + rng.randrange(0, 100)
            line = f"removechars {i} {lo} {hi}"
            m.slot[i] = bytes(c for c in s if not lo <= signed(c) <= hi)
            r = len(s) - len(m.slot[i])
        elif op == "replacechar":
            a, b = rng.choice(alphabet), rng.choice(alphabet)
            line = f"replacechar {i} {signed(a)} {signed(b)}"
            r = s.count(bytes([a]))
            m.slot[i] = s.replace(bytes([a]), bytes([b]))
        elif op == "insertfill":
            pos, c, n = rng.randrange(-3, len(s) + 4), rng.randrange(256), rng.randrange(-2, 30)
            line = f"insertfill {i} {pos} {signed(c)} {n}"
            if n > 0:
                m.replace(i, pos, 0, bytes([c]) * n)
        elif op == "dropprefix":
            n = rng.randrange(-2, len(s) + 3)
            line = f"dropprefix {i} {n}"
            m.replace(i, 0, n, b"")
        elif op == "substring":
            start, cnt = rng.randrange(-2, len(s) + 3), rng.randrange(-2, len(s) + 3)
            line = f"substring {i} {start} {cnt} {j}"
            shown = j
            if start < 0 or start > len(s):
                r = ILLEGAL_SEEK
            else:
                if cnt < 0:
                    cnt = len(s) - start
                if start + cnt > len(s):
                    cnt = len(s) - start
                    r = UNEXPECTED_EOF
                m.slot[j] = s[start:start + cnt]
        elif op == "setat":
            pos, c = rng.randrange(-1, len(s) + 2), rng.randrange(256)
            line = f"setat {i} {pos} {signed(c)}"
            if 1 <= pos <= len(s):
                m.slot[i] = s[:pos - 1] + bytes([c]) + s[pos:]
        elif op == "clear":
            room = rng.choice([0, 5, 100, 1000])
            line = f"clear {i} {room}"
            m.slot[i] = b""
        elif op == "escape":
            flags = rng.choice([0, 4, 8, 0x10, 0x18, 0x1C, 0x0C, 0x14])
            t = random_bytes(rng, rng.randrange(0, 80), alphabet)
            line = f"escape {i} {flags} {hexs(t)}"
            m.slot[i] = s + escape(t, flags)
        else:
            skip = rng.randrange(2)
            t = random_bytes(rng, rng.randrange(0, 60), alphabet + b'"\\xX0fnrt4aF')
            line = f"unescape {i} {skip} {hexs(t)}"
            m.slot[i] = s + unescape(t, skip)
        cases.append(line)
        expected.append(f"{r} {hexs(m.slot[shown])}")
    return cases, expected


def escape_cases():
    """Every byte value, alone and in one text, through escape then unescape."""
    cases, expected = [], []
    every = bytes(range(256))
    for flags in (0x1C, 0x10, 0x18, 0x14):
        cases.append("clear 0 0")
        expected.append("0 -")
        cases.append(f"escape 0 {flags} {every.hex()}")
        expected.append(f"0 {escape(every, flags).hex()}")
    for b in range(256):
        e = escape(bytes([b]), 0x1C)
        cases += ["clear 1 0", f"escape 1 28 {bytes([b]).hex()}"]
        expected += ["0 -", f"0 {e.hex()}"]
        quoted = b'"' + e + b'"'
        cases += ["clear 2 0", f"unescape 2 1 {quoted.hex()}"]
        expected += ["0 -", f"0 {bytes([b]).hex()}"]
    quoted = b'"' + escape(every, 0x1C) + b'"'
    cases += ["clear 3 0", f"unescape 3 1 {quoted.hex()}"]
    expected += ["0 -", f"0 {every.hex()}"]
    return cases, expected


def c_to_python(spec):
    return spec.replace("ll", "").replace("z", "")


def random_spec(rng):
    kind = rng.choice("iiLzudddddsscp")
    if kind == "p":
        return "%%", None, None
    flags = "".join(sorted(set(rng.choice(["", "-", "+", " ", "0", "-+", " 0", "#"]))))
    width = rng.choice(["", "", "1", "5", "12", "40"])
    if kind in "iLzu":
        conv = rng.choice("di") if kind in "iL" else rng.choice("uxXo")
        if kind == "i" and conv in "di" and rng.random() < 0.1:
            conv = "c"
        prec = rng.choice(["", "", ".0", ".3", ".12"])
        flags = flags.replace("#", "")
        if conv in "uxXo":
            flags = flags.replace("+", "").replace(" ", "")
        if prec or "-" in flags:
            flags = flags.replace("0", "")
        if conv == "c":
            flags, prec = flags.replace("0", "").replace("+", "").replace(" ", ""), ""
            value = rng.randrange(1, 256)
        elif kind == "i":
            value = rng.randrange(-2**31, 2**31)
        elif kind == "L":
            value = rng.randrange(-2**63, 2**63)
        elif kind == "z":
            value = rng.randrange(0, 2**63)
        else:
            value = rng.randrange(0, 2**32)
        if prec == ".0" and value == 0:
            value = 1  # C prints nothing for zero with precision 0, Python "0"
        length = {"i": "", "L": "ll", "z": "z", "u": ""}[kind]
        return f"%{flags}{width}{prec}{length}{conv}", kind, value
    if kind == "d":
        conv = rng.choice("feEgG")
        prec = rng.choice(["", ".0", ".1", ".3", ".6", ".10", ".17"])
        if "-" in flags:
            flags = flags.replace("0", "")
        value = rng.choice([
            rng.uniform(-1, 1), rng.uniform(-1e6, 1e6), float(rng.randrange(-1000, 1000)),
            rng.uniform(-1, 1) * 10.0 ** rng.randrange(-300, 300), 0.5, 2.5, -0.0, 1e22, 123456789.0,
            rng.randrange(-10**6, 10**6) / 1024])
        return f"%{flags}{width}{prec}{conv}", "d", value
    flags = flags.replace("0", "").replace("#", "").replace("+", "").replace(" ", "")
    prec = rng.choice(["", "", ".0", ".2", ".20"])
    value = bytes(rng.randrange(1, 256) for _ in range(rng.choice([0, 1, 5, 30, 300])))
    return f"%{flags}{width}{prec}s", "s", value


def arg_text(kind, value):
    if kind == "d":
        return repr(value)
    if kind == "s":
        return hexs(value)
    return str(value)


def format_cases(rng, count):
    """Many appends into slot 0, each with up to three conversions and literal
    text; some with wide fields so that one call grows the block repeatedly."""
    cases, expected = ["clear 0 0"], ["0 -"]
    acc = b""
    literal = b"abc XYZ\t=[]\xe9;"
    for k in range(count):
        if k % 40 == 39:
            # A fresh string now and then keeps the answers short; some keep a block.
            room = rng.choice([0, 0, 200, 5000])
            cases.append(f"clear 0 {room}")
            expected.append("0 -")
            acc = b""
        fmt_c, fmt_py, types, args, values = b"", b"", "", [], []
        for _ in range(rng.randrange(0, 4)):
            pre = bytes(rng.choice(literal) for _ in range(rng.randrange(0, 4)))
            spec, kind, value = random_spec(rng)
            fmt_c += pre + spec.encode()
            fmt_py += pre + c_to_python(spec).encode()
            if kind is not None:
                types += {"i": "i", "L": "L", "z": "z", "u": "u", "d": "d", "s": "s"}[kind]
                args.append(arg_text(kind, value))
                values.append(value)
        if rng.random() < 0.05:
            fmt_c += b"%-3000s|%2500d"
            fmt_py += b"%-3000s|%2500d"
            types += "si"
            v = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 4000)))
            args += [hexs(v), "-17"]
            values += [v, -17]
        if not fmt_c:
            fmt_c = fmt_py = b"plain"
        if len(types) > 3:
            # The probe passes at most three arguments.
            continue
        piece = fmt_py % tuple(values)
        acc += piece
        cases.append(f"fmt 0 {fmt_c.hex()} {types or '-'} {' '.join(args)}".rstrip())
        expected.append(f"{len(acc)} {hexs(acc)}")
    return cases, expected


def run_probe(cases):
    with tempfile.TemporaryDirectory() as tmp:
        inp, outp = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(inp, "w") as f:
            f.write("\n".join(cases) + "\n")
        r = pwtest.run(sys.argv[1], pwtest.native_path(inp), pwtest.native_path(outp))
        if r.returncode != 0:
            pwtest.fail(f"probe exit {r.returncode}: {r.stderr[-2000:]!r}")
        with open(outp) as f:
            return f.read().split("\n")[:-1]


def main():
    rng = random.Random(20261215)
    failed = 0
    total = 0
    for name, (cases, expected) in (("edits", edit_cases(rng, 6000)),
                                   ("escapes", escape_cases()),
                                   ("formats", format_cases(rng, 3000))):
        got = run_probe(cases)
        if len(got) != len(cases):
            pwtest.fail(f"{name}: {len(got)} answers for {len(cases)} queries")
        bad = [(c, e, g) for c, e, g in zip(cases, expected, got) if e != g]
        for c, e, g in bad[:8]:
            print(f"{name}: {c[:300]}\n  expected {e[:300]}\n  got      {g[:300]}")
        total += len(cases)
        failed += len(bad)
        # Later answers repeat an early difference: report the first only.
    if failed:
        pwtest.fail(f"{failed} of {total} differ")
    print(f"ok: {total} cases")


main()
