#!/usr/bin/python3
"""The command interpreter against a Python interpreter written from the
command language's rules: random expressions (operator classes and left
grouping, integer and double rules, texts and their joining, unary
operators, math functions, calls) evaluated to typed values, and random
statement lists with if/else blocks and printf formats run to their
output."""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "framework", "core"))
import pwtest
from dictionary_model_test import float_text  # the framework's number text
from pwnumber import nearest_double, text_to_int

INF, NAN = float("inf"), float("nan")
INT, TEXT, BORROWED, DOUBLE, NONE = "i", "t", "b", "d", "n"


def int32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


def is_blank(c):
    return c <= 32


def trim(t):
    a, b = 0, len(t)
    while a < b and is_blank(t[a]):
        a += 1
    while b > a and is_blank(t[b - 1]):
        b -= 1
    return t[a:b]


# ---- the framework's number text, as the interpreter writes it

def float_to_text(value, decimals):
    return float_text(value, decimals).encode()


# ---- C's floating-point functions

def c_pow(x, y):
    try:
        return math.pow(x, y)
    except OverflowError:
        odd = y == math.floor(y) and int(y) % 2 == 1
        return -INF if x < 0 and odd else INF
    except ValueError:
        if x == 0:
            odd = y == math.floor(y) and int(y) % 2 == 1
            return math.copysign(INF, x) if odd else INF
        return NAN


def c_div(a, b):
    if b != 0:
        return a / b
    if a == 0 or math.isnan(a) or math.isnan(b):
        return NAN
    return math.copysign(INF, a) * math.copysign(1.0, b)


def c_floor(x):
    return x if math.isinf(x) or math.isnan(x) else float(math.floor(x))


def guard(f, x, on_error):
    try:
        return f(x)
    except (ValueError, OverflowError):
        return on_error(x)


def c_log(x):
    return guard(math.log, x, lambda v: -INF if v == 0 else NAN)


MATH = {
    "atn": math.atan, "atan": math.atan,
    "cos": lambda x: guard(math.cos, x, lambda v: NAN), "sin": lambda x: guard(math.sin, x, lambda v: NAN),
    "tan": lambda x: guard(math.tan, x, lambda v: NAN), "exp": lambda x: guard(math.exp, x, lambda v: INF),
    "log": c_log, "sqrt": lambda x: guard(math.sqrt, x, lambda v: NAN),
    "sqr": lambda x: x * x, "sgn": lambda x: -1.0 if x < 0 else 1.0,
    "clip": lambda x: 0.0 if x < 0 else 1.0 if x > 1 else x,
    "wrap": lambda x: x - c_floor(x),
    "floo": c_floor, "flor": c_floor, "trnc": c_floor, "trun": c_floor,
    "roun": lambda x: c_floor(x + 0.5),
    "sqwv": lambda x: 1.0 if -1 <= x <= 1 else 0.0,
}


def trwv(x):
    g = abs(x * 0.5)
    t = (g - c_floor(g)) * 2
    return 2 - t if t > 1 else t


MATH["trwv"] = trwv
MATH_NAMES = set(MATH) | {"abs", "pos", "rnd", "seed", "len", "str", "val"}


# ---- values: (kind, payload)

def as_int(v):
    k, x = v
    if k == INT:
        return x
    if k != DOUBLE or math.isnan(x):
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    return int(x)


def as_double(v):
    k, x = v
    return float(x) if k == INT else x if k == DOUBLE else 0.0


def is_text(v):
    return v[0] in (TEXT, BORROWED)


def to_text(v):
    k, x = v
    if k == INT:
        return str(x).encode()
    if k == DOUBLE:
        return float_to_text(x, 4)
    return x if k in (TEXT, BORROWED) else b""


def read_number(t, negate):
    if b"." in t:
        d = nearest_double(t)
        return (DOUBLE, -d if negate else d)
    v = text_to_int(t)
    return (INT, int32(-v) if negate else v)


def skip_quoted(t, i):
    q = t[i]
    i += 1
    while i < len(t):
        if t[i] == 92:
            i += 2
            continue
        if t[i] == q:
            return i + 1
        i += 1
    return len(t)


CLASS = {b"!=": 2, b"%": 4, b"/": 4, b"&": 1, b"&&": 1, b"*": 4, b"**": 4, b"+": 3, b"-": 3, b"<": 2,
         b"<=": 2, b"<<": 4, b"==": 2, b">": 2, b">=": 2, b">>": 4, b"^": 5, b"|": 1, b"||": 1}


def operator_at(t, i):
    two = t[i:i + 2]
    if len(two) == 2 and two in CLASS:
        return two
    one = t[i:i + 1]
    return one if one in CLASS else None


class Model:
    def __init__(self):
        self.rand = 1
        self.out = bytearray()

    # -- expressions
    def expression(self, t):
        if not t:
            return (BORROWED, b"")
        t = trim(t)
        stack = []  # [value, operator]
        p = 0
        while True:
            start = p
            while p < len(t) and is_blank(t[p]):
                p += 1
            if p < len(t) and t[p] == 45:
                p += 1
                while p < len(t) and is_blank(t[p]):
                    p += 1
            depth, op = 0, None
            while p < len(t):
                c = t[p]
                if c in b"\"'":
                    p = skip_quoted(t, p)
                    continue
                if c == 40:
                    depth += 1
                elif c == 41:
                    depth = max(depth - 1, 0)
                elif depth == 0:
                    op = operator_at(t, p)
                    if op:
                        break
                p += 1
            stack.append([self.operand(t[start:p], start == 0 and p == len(t)), op])
            k = 0
            while k < len(stack) - 1:
                cls = CLASS[stack[k][1]]
                below = CLASS[stack[k - 1][1]] if k > 0 else -1
                above = CLASS.get(stack[k + 1][1], 0)
                if below < cls and above <= cls:
                    stack[k][0] = self.binary(stack[k][0], stack[k + 1][0], stack[k][1])
                    stack[k][1] = stack[k + 1][1]
                    del stack[k + 1]
                    k = max(k - 1, 0)
                else:
                    k += 1
            if op is None:
                break
            p += len(op)
        return stack[0][0]

    def operand(self, t, whole):
        s = trim(t)
        negate = False
        if s[:1] == b"-":
            r = trim(s[1:])
            if r[:1] == b"(":
                negate, s = True, r
        if s[:1] != b"(":
            return self.primary(t, (NONE, None))
        # One level of parentheses comes off a closed group; an unclosed one
        # that is the whole text is no group.
        if s[-1:] == b")":
            v = self.expression(s[1:-1])
        elif whole and not negate:
            v = self.primary(s, (NONE, None))
        else:
            v = self.expression(s)
        return self.math(v, "-") if negate else v

    def primary(self, t, v):
        t = trim(t)
        if not t:
            return v
        c = t[0]
        if c in b"-!":
            r = trim(t[1:])
            if c == 45 and r[:1] and (48 <= r[0] <= 57 or r[0] == 46):
                return read_number(r, True)
            return self.math(self.primary(t[1:], v), chr(c))
        if 48 <= c <= 57 or c == 46:
            return read_number(t, False)
        if t[-1] != 41:
            if c == 34:
                body = t[1:]
                if body[-1:] == b'"':
                    body = body[:-1]
                if b"\\" not in body and b'"' not in body:
                    return (BORROWED, body)
                out, i = bytearray(), 0
                esc = {34: 34, 39: 39, 92: 92, 48: 0, 102: 12, 110: 10, 114: 13, 116: 9}
                while i < len(body):
                    b = body[i]
                    if b == 34:
                        j = body.find(b'"', i + 1)
                        i = len(body) if j < 0 else j + 1
                        continue
                    if b == 92 and i + 1 < len(body):
                        e = body[i + 1]
                        if e in esc:
                            out.append(esc[e])
                        else:
                            out += bytes([92, e])
                        i += 2
                        continue
                    out.append(b)
                    i += 1
                return (TEXT, bytes(out))
            if c == 39:
                body = t[1:]
                if body[-1:] == b"'":
                    body = body[:-1]
                return (INT, int32(fourcc(body)))
            return v
        open_ = t.find(b"(")
        if open_ < 0:
            return v
        n = 0
        while n < open_ and not is_blank(t[n]):
            n += 1
        name, inside = t[:n], t[open_ + 1:-1]
        if not name:
            return self.expression(inside)
        if 3 <= len(name) <= 5:
            code = name[:3] if len(name) == 3 else name[:4]
            if code.decode("latin-1") in MATH_NAMES:
                return self.math(self.expression(inside), code.decode("latin-1"))
        args = self.split(inside)
        return self.call(name, args, v)

    def split(self, t):
        if not trim(t):
            return []
        args, start, depth, i = [], 0, 0, 0
        while True:
            if i >= len(t) or (depth == 0 and t[i] == 44):
                args.append(self.expression(t[start:i]))
                if i >= len(t):
                    return args
                i += 1
                start = i
                continue
            c = t[i]
            if c in b"\"'":
                i = skip_quoted(t, i)
                continue
            if c == 40:
                depth += 1
            elif c == 41:
                depth = max(depth - 1, 0)
            i += 1

    def binary(self, a, b, op):
        li, ri, ld, rd = as_int(a), as_int(b), as_double(a), as_double(b)
        if op == b"+":
            if a[0] == NONE:
                return a
            if not is_text(a):
                return (DOUBLE, ld + rd)
            return (TEXT, a[1] + (b[1] if is_text(b) else b""))
        if op == b"-":
            return (DOUBLE, ld - rd)
        if op in (b"*", b"**"):
            return (DOUBLE, ld * rd)
        if op == b"/":
            return (DOUBLE, c_div(ld, rd))
        if op == b"^":
            return (DOUBLE, c_pow(ld, rd))
        if op == b"%":
            if ri == 0:
                return (INT, 0)
            return (INT, int32(int(math.fmod(li, ri))))
        if op == b"&":
            return (INT, int32(li & ri))
        if op == b"|":
            return (INT, int32(li | ri))
        if op == b"<<":
            return (INT, int32(li << (ri & 31)))
        if op == b">>":
            return (INT, li >> (ri & 31))
        compare = {b"<": ld < rd, b">": ld > rd, b"<=": ld <= rd, b">=": ld >= rd, b"==": ld == rd,
                   b"!=": ld != rd}
        if op in compare:
            return (INT, int(compare[op]))
        if op == b"&&":
            return (INT, int(li != 0 and ri != 0))
        if op == b"||":
            return (INT, int(li != 0 or ri != 0))
        return (NONE, None)

    def math(self, v, code):
        if code not in ("!", "-", "len", "str") and is_text(v):
            v = read_number(v[1], False)
        k, x = v
        d = as_double(v)
        if code == "!":
            return (INT, int(as_int(v) == 0))
        if code == "-":
            return (INT, int32(-x)) if k == INT else (DOUBLE, -x) if k == DOUBLE else v
        if code in ("abs", "pos"):
            if k == INT:
                return (INT, x if x >= 0 else 0 if code == "pos" else int32(-x))
            return (DOUBLE, (0.0 if d < 0 else d) if code == "pos" else abs(d))
        if code in MATH:
            return (DOUBLE, MATH[code](d))
        if code == "rnd":
            self.rand = (self.rand * 1103515245 + 12345) & 0xFFFFFFFF
            return (DOUBLE, c_div(((self.rand >> 16) & 0x7FFF) * d, 32767.0))
        if code == "seed":
            if k == INT:
                self.rand = x & 0xFFFFFFFF
            elif k == DOUBLE:
                w = int32(struct.unpack("<Q", struct.pack("<d", x))[0])
                kk = int(math.fmod(w, 31))
                self.rand = ((w >> ((32 - kk) & 31)) | (w << (kk & 31))) & 0xFFFFFFFF
            return v
        if code == "len":
            return (INT, len(x) if is_text(v) else 0)
        if code == "str":
            return (TEXT, to_text(v))
        return v  # val

    # -- calls and output
    def call(self, name, args, v):
        def arg(i):
            return args[i - 1] if i <= len(args) else (NONE, None)
        if name == b"print":
            if is_text(arg(1)):
                self.out += arg(1)[1]
        elif name == b"printf":
            self.out += self.format(args)
        elif name == b"sprintf":
            return (TEXT, self.format(args))
        elif name == b"strlen":
            return (INT, len(arg(1)[1]) if is_text(arg(1)) else 0)
        elif name in (b"max", b"min"):
            a, b = as_double(arg(1)), as_double(arg(2))
            return (DOUBLE, (a if a > b else b) if name == b"max" else (a if a < b else b))
        return v

    def format(self, args):
        if not args or not is_text(args[0]):
            return b""
        f, out, nxt, i = args[0][1], bytearray(), 1, 0

        def take():
            nonlocal nxt
            nxt += 1
            return args[nxt - 1] if nxt - 1 < len(args) else (NONE, None)
        while i < len(f):
            if f[i] != 37 or i == len(f) - 1:
                out.append(f[i])
                i += 1
                continue
            c = chr(f[i + 1])
            if c == "%":
                out += b"%"
            elif c in "diu":
                out += str(as_int(take())).encode()
            elif c == "c":
                out.append(as_int(take()) & 255)
            elif c in "eEfgG":
                out += float_to_text(as_double(take()), 6)
            elif c == "s":
                out += to_text(take())
            elif c in "xXo":
                out += b"%" + c.encode()
            i += 2
        return bytes(out)

    # -- statements
    def statements(self, t):
        start, i = 0, 0
        while i < len(t):
            c = t[i]
            if c in b"\"'":
                i = skip_quoted(t, i)
            elif c == 59:
                self.expression(t[start:i])
                i += 1
                start = i
            elif t[i:i + 2] == b"if":
                i += 2
                i += self.if_statement(t[i:])
                start = i
            else:
                i += 1

    def if_statement(self, t):
        open_ = find_outside(t, 0, 40)
        close = closing(t, open_) if open_ < len(t) else len(t)
        if close >= len(t):
            return len(t)
        condition = as_int(self.expression(t[open_ + 1:close]))

        def block(start, run):
            brace = find_outside(t, start, 123)
            if brace >= len(t):
                return len(t)
            end = closing(t, brace)
            if run:
                self.statements(t[brace + 1:end])
            p = min(end + 1, len(t))
            while p < len(t) and is_blank(t[p]):
                p += 1
            if p < len(t) and t[p] == 59:
                p += 1
            while p < len(t) and is_blank(t[p]):
                p += 1
            return p
        p = block(close + 1, condition != 0)
        if t[p:p + 4] == b"else":
            p = block(p + 4, condition == 0)
        return p


def find_outside(t, i, c):
    while i < len(t):
        if t[i] == c:
            return i
        if t[i] in b"\"'":
            i = skip_quoted(t, i)
        else:
            i += 1
    return len(t)


def closing(t, open_):
    o = t[open_]
    cl = 41 if o == 40 else 125
    depth, i = 0, open_
    while i < len(t):
        c = t[i]
        if c in b"\"'":
            i = skip_quoted(t, i)
            continue
        if c == o:
            depth += 1
        elif c == cl:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return len(t)


ESC = {34: 34, 39: 39, 92: 92, ord("f"): 12, ord("n"): 10, ord("r"): 13, ord("t"): 9}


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
    return code


# ---- random programs

OPERATORS = [o.decode() for o in CLASS]
FUNCTIONS = ["abs", "atn", "atan", "clip", "cos", "exp", "floor", "flor", "len", "log", "pos", "rnd", "round",
             "seed", "sgn", "sin", "sqr", "sqrt", "sqwv", "str", "tan", "trnc", "trunc", "trwv", "val", "wrap",
             "absolute", "cosine"]


def sp(r):
    return r.choice(["", "", " ", "  ", "\t"])


def number(r):
    kind = r.randrange(7)
    if kind == 0:
        return str(r.randrange(10))
    if kind == 1:
        return str(r.randrange(-5, 100000))
    if kind == 2:
        return "0x%X" % r.randrange(1 << 32)
    if kind == 3:
        return "%d.%d" % (r.randrange(100), r.randrange(1000))
    if kind == 4:
        return r.choice([".5", "3.", "2147483648", "4294967297", "1.5e3", "-" + sp(r) + "7", "- 2.5"])
    if kind == 5:
        return str(r.randrange(-3, 40))
    return "%d.%02d" % (r.randrange(-10, 10), r.randrange(100))


def string(r):
    pieces = ["ab", "x", "", "12", "3.5", "q\\\"q", "t\\tab", "n\\n", "z\\0z", "back\\\\", "odd\\q", "it's"]
    s = '"' + r.choice(pieces) + '"'
    if r.random() < 0.2:
        s += sp(r) + '"' + r.choice(pieces) + '"'
    return s


def primary(r, depth):
    k = r.randrange(12 if depth < 4 else 5)
    if k <= 2:
        return number(r)
    if k == 3:
        return string(r)
    if k == 4:
        return r.choice(["'ab'", "'A'", "'\\n'", "'abcd'", "unknown", "x = 1"])
    if k in (5, 6):
        return "(" + sp(r) + expression(r, depth + 1) + sp(r) + ")"
    if k == 7:
        return r.choice(["-", "!", "- ", "!!", "-("]) + primary(r, depth + 1) + ("" if True else "")
    if k in (8, 9):
        return r.choice(FUNCTIONS) + "(" + expression(r, depth + 1) + ")"
    if k == 10:
        name = r.choice(["max", "min", "strlen", "sprintf", "nosuch"])
        if name == "sprintf":
            return 'sprintf("%s|%d|%f|%c|%%|%x%5i", ' + ", ".join(
                expression(r, depth + 1) for _ in range(r.randrange(5))) + ")"
        return name + "(" + ", ".join(expression(r, depth + 1) for _ in range(r.randrange(4))) + ")"
    return "-(" + expression(r, depth + 1) + ")"


def expression(r, depth=0):
    parts = [primary(r, depth)]
    for _ in range(r.randrange(5 if depth < 3 else 2)):
        parts.append(sp(r) + r.choice(OPERATORS) + sp(r))
        parts.append(primary(r, depth))
    return "".join(parts)


def balanced(t):
    # The generator's "-(" prefix leaves an open parenthesis now and then;
    # close them so that most texts stay well formed.
    return t + ")" * max(t.count("(") - t.count(")"), 0)


def statement(r, depth=0):
    k = r.randrange(6 if depth < 2 else 4)
    if k == 0:
        return 'print(%s);' % r.choice([string(r), "str(%s)" % expression(r, 2), expression(r, 3)])
    if k == 1:
        fmt = r.choice(['"%d items, %5.1f\\n"', '"[%s][%s]"', '"%c%c%%"', '"%f %e %g|"', '"%x %o %q %"',
                        '"plain\\t"'])
        args = ", ".join(expression(r, 2) for _ in range(r.randrange(4)))
        return "printf(%s%s);" % (fmt, ", " + args if args else "")
    if k in (2, 3):
        return expression(r, 2) + ";"
    body = " ".join(statement(r, depth + 1) for _ in range(r.randrange(3)))
    s = "if (%s) { %s }" % (expression(r, 2), body)
    if r.random() < 0.5:
        s += r.choice([" ", ";", " ; "]) + "else { %s }" % " ".join(statement(r, depth + 1)
                                                                   for _ in range(r.randrange(3)))
    return s


def same(answer, want):
    kind, _, value = answer.partition(" ")
    if kind != want[0]:
        return False
    if kind == DOUBLE:
        got, w = float(value), want[1]
        if math.isnan(w) or math.isnan(got):
            return math.isnan(w) and math.isnan(got)
        # C libraries differ in the last bits of sin, exp and the like (the
        # Windows run time reduces large sine arguments less exactly).
        return got == w or abs(got - w) <= 1e-9 * max(abs(w), 1e-300)
    if kind == INT:
        return int(value) == want[1]
    if kind in (TEXT, BORROWED):
        return value == (want[1].hex() or "-")
    return True


def shown(want):
    return "%s %s" % (want[0], want[1].hex() if isinstance(want[1], bytes) else want[1])


def main():
    probe = sys.argv[1]
    r = random.Random(150)
    fixed = ["2 + 3 * 4 ^ 2", "10 - 4 - 3", "7 % 3", "1 << 35", "(1 + 2) * 3", "5 == 5.0", '"ab" + "cd"',
             '"ab" == "cd"', "floor(2.7)", "flor(2.7)", "trunc(2.7)", "round(-2.5)", "trwv(3)", "sqwv(1)",
             "sqwv(1.5)", 'strlen("abc")', "max(2, 7)", "x = 1 + 2", "-(1 + 2)", "!(1 == 1)", "- 3",
             "-2147483648 % -1", "1 >> 33", "-8 >> 1", "2147483648.0 & 3", "-1e300 | 0", "1 +", "(1 + 2",
             "(1+2)x", "-(1)(2)", "val(\"12\") + val(\"1.5\")", "len(12)", "str(2.5) + str(7)",
             "seed(3) + rnd(100)", "seed(2.5) + rnd(100)"]
    texts = fixed + [balanced(expression(r, r.choice([0, 3]))) for _ in range(4000)]
    queries = ["eval " + (t.encode().hex() or "-") for t in texts]
    wants = [Model().expression(t.encode()) for t in texts]
    answers = pwtest.ask(probe, queries)
    pwtest.check_answers(texts, answers, [lambda a, w=w: (same(a, w), shown(w)) for w in wants])

    scripts = ['if (1) { print("a"); } else { print("b"); }', 'if (0) { print("a"); } else { print("b"); }',
               'printf("%d items, %5.1f", 3, 2.5);', 'print("x"); print("not run")',
               'notify(1); print("y"); { print("z"); }', 'if (1) { if (0) { print("a"); } print("b"); }',
               'printf("%s %s %s %s %s %f", 0.0/0.0, 1.0/0.0, -1.0/0.0, 2^40, -3000000000.5, 2.0^100);']
    scripts += [" ".join(statement(r) for _ in range(r.randrange(1, 6))) for _ in range(1500)]
    queries = ["run " + (s.encode().hex() or "-") for s in scripts]
    wants = []
    for s in scripts:
        m = Model()
        m.statements(s.encode())
        wants.append(bytes(m.out).hex() or "-")
    answers = pwtest.ask(probe, queries)
    pwtest.check_answers(scripts, answers, wants)


if __name__ == "__main__":
    main()
