#!/usr/bin/python3
"""The tokenizer against a Python tokenizer written from the language's
token rules, over random token soup; #if expressions against random
expression trees printed with the preprocessor's precedence."""
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwnumber
import pwtest

KEYWORDS = {b"if": 6, b"do": 7, b"else": 9, b"case": 10, b"default": 11, b"goto": 12, b"while": 13,
            b"break": 14, b"switch": 15, b"return": 16, b"continue": 17, b"extern": 18, b"inline": 19,
            b"asm": 20, b"true": 21, b"false": 22, b"void": 113, b"int": 114, b"string": 115, b"float": 116}
TWO = {b"!=": 70, b"&&": 71, b"::": 8, b"<=": 67, b"<<": 81, b"==": 69, b">=": 68, b">>": 82, b"^^": 73,
       b"||": 72}
ONE = dict(zip(b"+-*/\\%=!", range(32, 40)))
ONE.update(zip(b"^&|~", range(48, 52)))
ONE.update({ord("<"): 65, ord(">"): 66})
ONE.update(zip(b"(){}[];:,", range(96, 105)))


def is_alpha(c):
    return 65 <= c <= 90 or 97 <= c <= 122


def is_digit(c):
    return 48 <= c <= 57


def int32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


def text_to_int(t):
    """Decimal digits (a fraction is cut off), or "0x" hexadecimal."""
    t = t.decode()
    if t[:2] in ("0x", "0X"):
        return int32(int(t[2:] or "0", 16))
    m = re.match(r"\d*", t)
    return int32(int(m.group(0) or "0"))


def closing(data, start):
    q = data[start]
    i = start + 1
    while i < len(data):
        if data[i] == 92:
            i += 2
            continue
        if data[i] == q:
            return i
        i += 1
    return len(data)


ESC = {ord('"'): 34, ord("'"): 39, 92: 92, ord("f"): 12, ord("n"): 10, ord("r"): 13, ord("t"): 9}


def fourcc(content):
    code, i, count = 0, 0, 0
    while count < 4 and i < len(content):
        c = content[i]
        i += 1
        if c == 92 and i < len(content):
            c = ESC.get(content[i], 0)
            i += 1
        code = ((code << 8) | c) & 0xFFFFFFFF
        count += 1
    return int32(code)


def unescape(content):
    """The string reader's escapes; an unknown escape keeps its backslash and
    bytes of 0x80 and above are dropped."""
    known = {ord('"'): 34, 92: 92, ord("0"): 0, ord("f"): 12, ord("n"): 10, ord("r"): 13, ord("t"): 9}
    hexdigits = b"0123456789abcdefABCDEF"
    out, i, n = bytearray(), 0, len(content)
    while i < n:
        c = content[i]
        if c == 92 and i + 1 < n:
            e = content[i + 1]
            if e in known:
                out.append(known[e])
                i += 2
                continue
            if e in b"xX" and i + 3 < n and content[i + 2] in hexdigits and content[i + 3] in hexdigits:
                out.append(int(content[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(92)
            i += 1
            continue
        if c < 0x80:
            out.append(c)
        i += 1
    return bytes(out)


def tokenize(data, plain):
    out, i, n = [], 0, len(data)
    while i < n:
        c = data[i]
        if c <= 32:
            i += 1
            continue
        at = i
        if is_alpha(c) or c == 95:
            while i < n and (is_alpha(data[i]) or is_digit(data[i]) or data[i] == 95):
                i += 1
            word = data[at:i]
            kind = KEYWORDS.get(word, 5)
            out.append(f"{kind}@{at}" + (f"={word.hex()}" if kind == 5 else ""))
            continue
        if is_digit(c) or c == 46:
            kind, end = plain, None
            while i < n:
                d = data[i]
                if is_digit(d):
                    i += 1
                elif d == 46 or d in b"eE":
                    kind = 3
                    i += 1
                elif not is_alpha(d):
                    break
                elif d in b"fFdD":
                    kind, end = 3, i
                    i += 1
                    break
                elif d in b"lLuU":
                    kind, end = 1, i
                    i += 1
                    if i < n and data[i] in b"lL":
                        i += 1
                    break
                elif d in b"xX" and i == at + 1 and c == 48:
                    i += 1
                    while i < n and chr(data[i]) in "0123456789abcdefABCDEF":
                        i += 1
                    kind = 1
                    break
                else:
                    return f"m10@{i}", out
            t = data[at:end if end is not None else i]
            out.append(f"3@{at}={pwnumber.nearest_float32(t):.9g}" if kind == 3 else f"1@{at}={text_to_int(t)}")
            continue
        if c in b"'\"":
            close = closing(data, at)
            content = data[at + 1:close]
            out.append(f"1@{at}={fourcc(content)}" if c == 39 else f"4@{at}={unescape(content).hex()}")
            i = min(close + 1, n)
            continue
        if data[i:i + 2] in TWO:
            out.append(f"{TWO[data[i:i + 2]]}@{at}")
            i += 2
            continue
        out.append(f"{ONE.get(c, 255)}@{at}")
        i += 1
    return "ok", out


def soup(rng):
    pieces = []
    for _ in range(rng.randrange(1, 25)):
        r = rng.random()
        if r < 0.2:
            pieces.append(rng.choice(list(KEYWORDS)) if rng.random() < 0.4 else
                          bytes(rng.choice(b"abcXYZ_") for _ in range(rng.randrange(1, 6))) +
                          bytes(rng.choice(b"abc019_") for _ in range(rng.randrange(0, 4))))
        elif r < 0.45:
            digits = str(rng.randrange(0, 100000)).encode()
            form = rng.randrange(9)
            pieces.append([digits, digits + b"." + digits[:2], b"." + digits, digits + b"e" + digits[:1],
                           digits + b"e-3", b"0x" + b"%X" % rng.randrange(1 << 20), b"0X1f",
                           digits + rng.choice([b"f", b"F", b"d", b"L", b"u", b"UL", b"LL", b"lll"]),
                           digits + rng.choice([b"q", b"x", b"Z"])][form])
            # Separated, so that two numbers never run together into one malformed one.
            pieces.append(b" ")
        elif r < 0.55:
            body = bytes(rng.choice(b"ab \\nx4F\t\xc3") if rng.random() < 0.85 else 0 for _ in range(rng.randrange(0, 6)))
            body = body.replace(b"\0", rng.choice([b'\\"', b"\\\\", b"\\n", b"\\t"]))
            pieces.append(b'"' + body + (b'"' if rng.random() < 0.95 else b""))
        elif r < 0.62:
            body = rng.choice([b"a", b"ab", b"abcd", b"abcde", b"\\n", b"\\'", b"\\q", b"\\\\", b""])
            pieces.append(b"'" + body + b"'")
        elif r < 0.9:
            pieces.append(rng.choice(list(TWO) + [bytes([c]) for c in ONE]))
        else:
            pieces.append(bytes([rng.choice([0, 7, 31, 64, 35, 36, 127, 128, 200, 255])]))
        pieces.append(rng.choice([b"", b" ", b"  ", b"\n", b"\t\r\n"]))
    return b"".join(pieces)


# ---- #if expressions: trees printed with the preprocessor's precedence ----

LEVEL = {"&&": 1, "||": 1, "&": 1, "|": 1, "==": 2, "!=": 2, "<": 2, "<=": 2, ">": 2, ">=": 2,
         "+": 3, "-": 3, "*": 4, "/": 4, "%": 4}


def apply(op, a, b):
    if op in ("/", "%"):
        if b == 0 or (a == -2**31 and b == -1):
            return 0
        q = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
        return int32(q if op == "/" else a - q * b)
    return int32({"&&": lambda: int(a != 0 and b != 0), "||": lambda: int(a != 0 or b != 0),
                  "&": lambda: a & b, "|": lambda: a | b, "==": lambda: int(a == b), "!=": lambda: int(a != b),
                  "<": lambda: int(a < b), "<=": lambda: int(a <= b), ">": lambda: int(a > b),
                  ">=": lambda: int(a >= b), "+": lambda: a + b, "-": lambda: a - b, "*": lambda: a * b}[op]())


def expression(rng, depth):
    """(text, value, level); level 5 for operands."""
    sp = rng.choice(["", " ", "  "])
    if depth <= 0 or rng.random() < 0.25:
        r = rng.random()
        if r < 0.5:
            v = rng.choice([0, 1, 2, 3, 7, 10, 255, 65536, 2147483647, rng.randrange(-50, 50)])
            return (str(v), v, 5) if v >= 0 or rng.random() < 0.5 else (f"-{sp}{-v}", v, 5)
        if r < 0.65:
            v = rng.randrange(0, 1 << 16)
            return f"0x{v:x}", v, 5
        if r < 0.8:
            return rng.choice(["FOO", "x1", "_bar"]), 0, 5
        if r < 0.9:
            return "-2147483648", -2**31, 5
        t, v, _ = expression(rng, depth - 1)
        return f"({sp}{t}{sp})", v, 5
    if rng.random() < 0.2:
        t, v, lv = expression(rng, depth - 1)
        if lv < 5 or t.startswith("-") or t.startswith("!"):
            t = f"({t})"
        if rng.random() < 0.5:
            return f"!{sp}{t}", int(v == 0), 5
        return f"-{sp}{t}" if not t[0].isdigit() else f"-({t})", int32(-v), 5
    op = rng.choice(list(LEVEL))
    lt, lv, ll = expression(rng, depth - 1)
    rt, rv, rl = expression(rng, depth - 1)
    if ll < LEVEL[op]:
        lt = f"({lt})"
    if rl <= LEVEL[op]:
        rt = f"({rt})"
    return f"{lt}{sp}{op}{sp}{rt}", apply(op, lv, rv), LEVEL[op]


rng = random.Random(20261215)
cases, expected = [], []
for _ in range(4000):
    data = soup(rng)
    plain = rng.choice([1, 1, 3])
    status, toks = tokenize(data, plain)
    cases.append(f"tok {data.hex() or '-'} {plain}")
    expected.append(" ".join([status] + toks))
for _ in range(4000):
    text, value, _ = expression(rng, rng.randrange(0, 6))
    cases.append(f"if {text.encode().hex()}")
    expected.append(str(value))
pwtest.check_answers(cases, pwtest.ask(sys.argv[1], cases), expected)
