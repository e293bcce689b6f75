#!/usr/bin/python3
"""Stand-alone expressions against a Python model of the expression trees:
operator splitting by precedence (with '>' and '>=' swapping their
operands), overload binding with int constants that may stand for floats,
implicit conversions, the algebraic rewrites (x - c, x / c, merged constant
chains) and constant folding, then scalar evaluation as the evaluators do it:
float scalars by the one-element formulas in double, float literals and
int-to-float conversions in single precision, comparisons on
single-precision operands, (int) with its bias, 32-bit wrapping ints. Each
expression is evaluated twice on one tree, with the variables changed in
between. A table then takes every two-operand float operation over operands
at the single-precision limits (and -0, infinities, NaN) through a script
context: from variables and from constants, on the tree and on the machine."""
import math
import os
import random
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

np.seterr(all="ignore")
INT_MAX, INT_MIN = 2147483647, -2147483648


class Error(Exception):
    def __init__(self, code):
        self.code = code


def wrap(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


def f32(x):
    return float(np.float32(x))


def sat(x):
    if x != x:
        return 0
    if x >= 2147483647.0:
        return INT_MAX
    if x <= -2147483648.0:
        return INT_MIN
    return int(x)


def float_to_int(x):
    d = f32(x)
    if d != d:
        return 0
    m = (abs(d) + 0.5) - 0.49998998641967773
    if d >= 0:
        return sat(m)
    return INT_MIN if m >= 2147483648.0 else -int(m)


def cpow(a, b):
    """C's pow, by way of math.pow and its exceptions."""
    try:
        return math.pow(a, b)
    except OverflowError:
        odd = b == int(b) and int(b) % 2 == 1
        return -math.inf if a < 0 and odd else math.inf
    except ValueError:
        if a == 0 and b < 0:
            odd = b == int(b) and int(b) % 2 == 1
            return -math.inf if math.copysign(1, a) < 0 and odd else math.inf
        return math.nan


def fdiv(a, b):
    return float(np.float64(a) / np.float64(b))


def int_div(a, b):
    if b == 0:
        return 0
    if b == -1:
        return wrap(-a)
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def int_rem(a, b):
    if b in (0, -1):
        return 0
    return a - int_div(a, b) * b


# ---- the built-ins the expressions use: overloads in table order ----
OVERLOADS = {
    "+": ["i(ii)", "f(ff)"], "*": ["i(ii)", "f(ff)"], "-": ["i(ii)", "f(ff)", "i(i)", "f(f)"],
    "/": ["i(ii)", "f(ff)"], "%": ["i(ii)", "f(ff)"], "min": ["i(ii)", "f(ff)"], "max": ["i(ii)", "f(ff)"],
    "dim": ["i(ii)", "f(ff)"], "atan2": ["f(ff)"], "hypot": ["f(ff)"], "hypot2": ["f(ff)"], "leg": ["f(ff)"],
    "!=": ["i(ii)", "i(ff)"], "==": ["i(ii)", "i(ff)"], "<": ["i(ii)", "i(ff)"], "<=": ["i(ii)", "i(ff)"],
    "&": ["i(ii)"], "|": ["i(ii)"], "^|": ["i(ii)"], "&&": ["i(ii)"], "||": ["i(ii)"], "<<": ["i(ii)"],
    ">>": ["i(ii)"], "pow": ["f(ff)"], "!": ["i(i)"], "~": ["i(i)"], "(int)": ["i(i)", "i(f)"],
    "(float)": ["f(i)", "f(f)"],
}
OPCODE = {"+": 80, "*": 81, "min": 83, "max": 84, "dim": 85, "-": 86, "/": 87, "%": 88, "!=": 89, "==": 90, "<": 91,
          "<=": 92, "&": 96, "|": 97, "^|": 98, "&&": 99, "||": 100, "<<": 101, ">>": 102, "atan2": 112,
          "pow": 113, "hypot": 114, "hypot2": 115, "leg": 116,
          "neg": 131, "!": 69, "~": 70, "(int)": 65, "(float)": 64}
NAME = {v: k for k, v in OPCODE.items()}
NAME[131] = "-"
PROMOTE = {80, 81, 85, 86, 87, 88, 89, 90, 91, 92, 113}
ASSOCIATIVE = {80, 81, 83, 84, 96, 97, 98, 99, 100}
BINARY = {"=": (1, 192, False), "&": (2, 96, False), "|": (2, 97, False), "&&": (2, 99, False),
          "||": (2, 100, False), "^^": (2, 98, False), "<": (3, 91, False), ">": (3, 91, True),
          "<=": (3, 92, False), ">=": (3, 92, True), "==": (3, 90, False), "!=": (3, 89, False),
          "+": (4, 80, False), "-": (4, 86, False), "*": (5, 81, False), "/": (5, 87, False),
          "%": (5, 88, False), "<<": (5, 101, False), ">>": (5, 102, False), "^": (6, 113, False)}


def find(name, params):
    """Overload search: the first exact match; a second convertible one before
    it is ambiguous (37); none gives 38."""
    remembered = None
    for proto in OVERLOADS[name]:
        p = proto[2:-1]
        if len(p) != len(params):
            continue
        if p == params:
            return proto
        if all(x == y or {x, y} == {"i", "f"} for x, y in zip(p, params)):
            if remembered:
                raise Error(37)
            remembered = proto
    if remembered:
        return remembered
    raise Error(38)


class Node:
    def __init__(self, kind, children=(), type_="v", value=None, name=None):
        self.kind, self.children, self.type, self.value, self.name = kind, list(children), type_, value, name
        self.merged = False

    def constant(self):
        return self.kind == 245 and self.name is None


def convert(node, t):
    if node.type == t:
        return node
    if node.type == "f" and t == "i":
        return Node(65, [node], "i")
    if node.type == "i" and t == "f":
        return Node(64, [node], "f")
    raise Error(41)


def bind(node, op):
    name = NAME[op]
    kids = node.children
    if op in PROMOTE:
        anyf = any(k.type == "f" for k in kids)
        cands = ["".join("f" if (k.type == "i" and anyf) else k.type for k in kids)]
    else:
        cands = [""]
        for k in kids:
            if k.constant() and k.type == "i":
                cands = [c + "i" for c in cands] + [c + "f" for c in cands]
            else:
                cands = [c + k.type for c in cands]
    code = None
    for c in cands:
        try:
            proto = find(name, c)
            break
        except Error as e:
            code = e.code
    else:
        raise Error(code)
    node.kind, node.type = op, proto[0]
    node.children = [convert(k, p) for k, p in zip(kids, proto[2:-1])]
    return node


def matching(toks, i, hi):
    depth = 0
    for j in range(i, hi + 1):
        if toks[j] == "(":
            depth += 1
        elif toks[j] == ")":
            depth -= 1
            if depth == 0:
                return j
    return -1


def is_cast(toks, i, hi):
    return toks[i] == "(" and i + 2 <= hi and toks[i + 1] in ("int", "float") and toks[i + 2] == ")"


def parse(toks, lo, hi, kinds):
    if lo > hi:
        return Node(245)
    chosen, cp, after, i = None, 10, True, lo
    while i <= hi:
        t = toks[i]
        end, swapped = i, False
        if after and is_cast(toks, i, hi):
            prec, op, unary, end = 9, 65 if toks[i + 1] == "int" else 64, True, i + 2
        elif t == "(":
            j = matching(toks, i, hi)
            if j < 0:
                raise Error(25)
            i, after = j + 1, False
            continue
        elif t == "-" and after:
            prec, op, unary = 9, 131, True
        elif t in ("!", "~") and kinds[i] == "op":
            prec, op, unary = 9, 69 if t == "!" else 70, True
        elif t in BINARY and kinds[i] == "op":
            prec, op, swapped = BINARY[t]
            unary = False
        else:
            after, i = False, i + 1
            continue
        if prec < cp or (prec == cp and prec != 9):
            chosen, cp, cop, cun, csw, cend = i, prec, op, unary, swapped, end
        i, after = end + 1, True
    if chosen is None:
        return atom(toks, lo, hi, kinds)
    if cun:
        if chosen != lo or cend >= hi:
            raise Error(39)
        kids = [parse(toks, cend + 1, hi, kinds)]
    else:
        if chosen in (lo, hi):
            raise Error(40)
        left, right = (lo, chosen - 1), (chosen + 1, hi)
        if csw:
            left, right = right, left
        kids = [parse(toks, *left, kinds), parse(toks, *right, kinds)]
    return bind(Node(cop, kids), cop)


def atom(toks, lo, hi, kinds):
    if lo == hi:
        k = kinds[lo]
        if k == "var":
            return Node(245, type_="f" if toks[lo] in ("a", "b") else "i", name=toks[lo])
        if k == "int":
            return Node(245, type_="i", value=wrap(int(toks[lo].rstrip("L"))))
        if k == "float":
            return Node(245, type_="f", value=(0.0, f32(float(toks[lo]))))
        raise Error(18)
    if toks[lo] == "(" and matching(toks, lo, hi) == hi:
        return parse(toks, lo + 1, hi - 1, kinds)
    if kinds[lo] == "func" and toks[lo + 1] == "(":
        close = matching(toks, lo + 1, hi)
        if close < 0:
            raise Error(25)
        if close != hi:
            raise Error(16)
        args, start, depth = [], lo + 2, 0
        for j in range(lo + 2, close):
            depth += toks[j] == "("
            depth -= toks[j] == ")"
            if toks[j] == "," and depth == 0:
                args.append(parse(toks, start, j - 1, kinds))
                start = j + 1
        args.append(parse(toks, start, close - 1, kinds))
        return bind(Node(0, args), OPCODE[toks[lo]])
    raise Error(18)


# ---- the evaluators on scalars ----
# An int is ("i", n); a float is ("f", (scale, offset)) and reads as
# 0 * scale + offset, as a one-element ramp does: the affine shortcuts of
# + - * / move the operation into the transform. A scalar's zero scale
# carries the sign of a zero offset, so that -0 reads as -0.
def read(v):
    t, x = v
    if t == "i":
        return x
    s, o = x
    return 0.0 * s + o


def single_scale(o):
    return o if o == 0 else 0.0


def fscalar(x):
    return ("f", (single_scale(x), x))


def ffold(v, factor, addend):
    """x -> x * factor + addend folded into a scalar's transform; its zero
    scale stays zero for an infinite or NaN factor."""
    s, o = v[1]
    if math.isfinite(factor):
        s = s * factor
    o = o * factor + addend
    return ("f", (single_scale(o) if s == 0 else s, o))


def compute(op, args):
    if len(args) == 1:
        v, = args
        t, x = v
        if op == 131:
            return ("f", (-x[0], -x[1])) if t == "f" else ("i", sat(-x))
        if op == 69:
            return ("i", 1 if read(v) == 0 else 0)
        if op == 70:
            return ("i", wrap(~read(v)))
        if op == 65:
            return v if t == "i" else ("i", float_to_int(read(v)))
        if op == 64:
            return v if t == "f" else fscalar(f32(sat(read(v))))
        raise AssertionError(op)
    first, second = args
    fam = "f" if first[0] == "f" else "i"
    a, b = read(first), read(second)
    if op in (89, 90, 91, 92):
        if fam == "f":
            a, b = f32(a), f32(b)
        r = {89: a != b, 90: a == b, 91: a < b, 92: a <= b}[op]
        return ("i", 1 if r else 0)
    if op in (96, 97, 98, 99, 100, 101, 102):
        r = {96: a & b, 97: a | b, 98: a ^ b, 99: int(a != 0 and b != 0), 100: int(a != 0 or b != 0),
             101: (a << (b & 31)), 102: a >> (b & 31)}[op]
        return ("i", wrap(r))
    if fam == "f":
        if op == 80:
            return ffold(second, 1.0, a)
        if op == 86:
            return ffold(second, -1.0, a)
        if op == 81:
            return ffold(second, a, -0.0)
        if op == 87:
            return ffold(first, fdiv(1.0, b), -0.0)
        # Both operands one element: the formulas in double, on the
        # operands as they read (no rounding to single precision).
        if op == 88:
            return fscalar(float(np.floor(np.fmod(np.float64(a), np.float64(b)))))
        if op == 83:
            return fscalar(a if a < b else b)
        if op == 84:
            return fscalar(a if a > b else b)
        if op == 85:
            return fscalar(0.0 if a - b <= 0 else a - b)
        if op == 112:
            return fscalar(math.atan2(a, b))
        if op == 113:
            return fscalar(cpow(a, b))
        if op == 114:
            return fscalar(math.sqrt(a * a + b * b))
        if op == 115:
            return fscalar(a * a + b * b)
        if op == 116:
            d = a * a - b * b
            return fscalar(math.sqrt(d if d > 0 else 0.0))  # max as the max row: NaN gives 0
    else:
        r = {80: a + b, 86: a - b, 81: a * b, 87: int_div(a, b), 88: int_rem(a, b),
             83: min(a, b), 84: max(a, b), 85: max(wrap(a - b), 0)}[op]
        return ("i", wrap(r))
    raise AssertionError(op)


# ---- the optimiser ----
def normalise(n):
    for k in n.children:
        if not k.constant():
            normalise(k)
    if len(n.children) == 2 and n.children[1].constant():
        c = n.children[1]
        if n.kind == 86:
            c.value = (-c.value[0], -c.value[1]) if c.type == "f" else sat(-c.value)
            n.kind = 80
        elif n.kind == 87 and c.type == "f":
            c.value = compute(87, [fscalar(1.0), ("f", c.value)])[1]
            n.kind = 81


def merge(n, slot):
    count = 0
    if n.kind in ASSOCIATIVE:
        merged_kids = 0
        for k in n.children:
            if k.constant():
                if slot[0] is None:
                    slot[0] = k
                    continue
                s = slot[0]
                s.type, s.value = compute(n.kind, [(s.type, s.value), (k.type, k.value)])
                k.merged = True
                count += 1
            elif k.kind == n.kind:
                count += merge(k, slot)
            else:
                count += merge(k, [None])
            merged_kids += k.merged
        if n.children and merged_kids == len(n.children):
            n.merged = True
    else:
        for k in n.children:
            count += merge(k, [None])
    return count


def collapse(n):
    for k in n.children:
        collapse(k)
    if len(n.children) == 2 and n.children[0].merged != n.children[1].merged:
        other = n.children[1] if n.children[0].merged else n.children[0]
        n.kind, n.type, n.value, n.name, n.children = other.kind, other.type, other.value, other.name, other.children
        n.merged = other.merged


def fold(n):
    folds = sum(fold(k) for k in n.children)
    if n.kind != 245 and n.children and all(k.constant() for k in n.children):
        n.type, n.value = compute(n.kind, [(k.type, k.value) for k in n.children])
        n.kind, n.children = 245, []
        folds += 1
    return folds


def clear(n):
    n.merged = False
    for k in n.children:
        clear(k)


def optimise(n):
    while True:
        normalise(n)
        clear(n)
        merged = merge(n, [None])
        collapse(n)
        folded = fold(n)
        if merged == 0 and folded == 0:
            return


def evaluate(n, env):
    if n.kind == 245:
        if n.name:
            return fscalar(env[n.name]) if n.type == "f" else ("i", env[n.name])
        return (n.type, n.value)
    return compute(n.kind, [evaluate(k, env) for k in n.children])


def single_constants(n):
    """A program's code holds float constants in single precision."""
    if n.constant() and n.type == "f":
        n.value = (0.0, f32(read(("f", n.value))))
    for k in n.children:
        single_constants(k)


def model(result_type, tokens, kinds, env1, env2, program=False):
    """The answer for the expression converted to result_type (None: as it
    comes, as an assignment stores it)."""
    try:
        root = parse(tokens, 0, len(tokens) - 1, kinds)
        if result_type:
            root = convert(root, result_type)
    except Error as e:
        return "err %d" % e.code
    optimise(root)
    if program:
        single_constants(root)
    shown = []
    for env in (env1, env2):
        v = evaluate(root, env)
        shown.append(show(v[0], read(v)))
    return "ok %s %s %s" % (root.type, shown[0], shown[1])


def show(t, v):
    if t == "i":
        return str(v)
    if v == 0:
        return "0"
    if v != v:
        return "nan"
    if v in (float("inf"), float("-inf")):
        return "inf" if v > 0 else "-inf"
    return format(v, ".17g")


# ---- random expressions ----
FLOATS = ["0.5", "2.5", "0.1", "3.75", "1e3", "0.0", "7.0", "0.0015", "100.25"]
OPS = ["+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&", "|", "&&", "||", "^^", "<<", ">>"]
FUNCTIONS = ["min", "max", "dim", "hypot", "hypot2", "leg"]
if not pwtest.is_windows():
    OPS.append("^")  # pow's and atan2's last bits differ between C libraries
    FUNCTIONS.append("atan2")


def gen(rng, depth, mode, toks, kinds):
    def emit(t, k):
        toks.append(t)
        kinds.append(k)

    terms = rng.randint(1, 3 if depth < 3 else 1)
    for n in range(terms):
        if n:
            emit(rng.choice(OPS), "op")
        r = rng.random()
        if r < 0.15:
            t = rng.choice(["-", "!", "~"])
            emit(t, "unary" if t == "-" else "op")
        elif r < 0.25:
            emit("(", "("), emit(rng.choice(["int", "float"]), "type"), emit(")", ")")
        r = rng.random()
        if depth < 4 and r < 0.15:
            emit("(", "(")
            gen(rng, depth + 1, mode, toks, kinds)
            emit(")", ")")
        elif depth < 4 and r < 0.25:
            emit(rng.choice(FUNCTIONS), "func"), emit("(", "(")
            gen(rng, depth + 1, mode, toks, kinds)
            emit(",", ",")
            gen(rng, depth + 1, mode, toks, kinds)
            emit(")", ")")
        elif r < 0.6:
            emit(rng.choice("abij"), "var")
        elif r < 0.8:
            v = str(rng.choice([0, 1, 2, 3, 5, 7, 31, 100, 65535, 123456]))
            if mode == "f" and rng.random() < 0.5:
                emit(v + "L", "int")
            elif mode == "f":
                emit(v, "float")
            else:
                emit(v, "int")
        else:
            emit(rng.choice(FLOATS), "float")


def program_text(toks, kinds, mode):
    """The expression as a program writes it: there plain numbers are ints,
    so the float mode's plain numbers get a decimal point."""
    out = []
    for t, k in zip(toks, kinds):
        if mode == "f" and k == "float" and not any(c in t for c in ".eE"):
            t += ".0"
        out.append(t)
    return " ".join(out)


def env_text(env):
    return "%r %r %d %d" % (env["a"], env["b"], env["i"], env["j"])


def random_env(rng):
    return {"a": rng.choice([0.0, 1.0, -2.5, 0.30000001192092896, 1e10, -7.25, 3.0]),
            "b": rng.choice([0.0, 0.5, -1.0, 2.0, 1e-3, 123.5]),
            "i": rng.choice([0, 1, -1, 3, 7, 100000, INT_MAX, INT_MIN]),
            "j": rng.choice([0, 2, -5, 31, 33, 65536])}


# ---- every two-operand float operation at the single-precision limits ----
LIMITS = [1e30, 1e38, 3e38, -3e38, -0.0, 0.0, math.inf, -math.inf, math.nan, 2.0, 0.1]
TABLE_OPERATORS = ["+", "-", "*", "/", "%", "<", "<=", "==", "!="]
TABLE_FUNCTIONS = ["min", "max", "dim", "atan2", "pow", "hypot", "hypot2", "leg"]


def constant_text(x):
    """A constant operand as a program writes it: a literal (1e39 reads as
    the single-precision infinity), or a constant expression folding to it."""
    if x != x:
        return "( 1e39 - 1e39 )"
    if x == 0 and math.copysign(1.0, x) < 0:
        return "( 0.0 * ( 0.0 - 1.0 ) )"
    text = {1e30: "1e30", 1e38: "1e38", 3e38: "3e38", 0.0: "0.0", math.inf: "1e39", 2.0: "2.0",
            0.1: "0.1"}.get(abs(x))
    return text if x >= 0 else "( 0.0 - %s )" % text


def token_kinds(toks):
    names = {"(": "(", ")": ")", ",": ",", "a": "var", "b": "var"}
    return [names.get(t, "func" if t in TABLE_FUNCTIONS else "op" if t in TABLE_OPERATORS + ["*", "-"] else "float")
            for t in toks]


def within_rounding(want):
    """The answer, numbers allowed the last bits a C library may differ in."""
    def check(answer):
        w, g = want.split(), answer.split()
        ok = len(w) == len(g) and w[0] == g[0]
        for x, y in zip(w[1:], g[1:]) if ok else ():
            try:
                ok = ok and (x == y or abs(float(x) - float(y)) <= 4.5e-16 * abs(float(x)))
            except ValueError:
                ok = False
        return ok, want
    return check


def one_element_table():
    """Queries through a script context, each as a formula on its tree and
    as an assignment on the machine: the operation on the variables a and b
    and on constants in their place (folded when compiled)."""
    queries, expected = [], []
    for name in TABLE_OPERATORS + TABLE_FUNCTIONS:
        for x in LIMITS:
            for y in LIMITS:
                env = {"a": f32(x), "b": f32(y), "i": 0, "j": 0}
                for left, right in (("a", "b"), (constant_text(x), constant_text(y))):
                    if name in TABLE_OPERATORS:
                        text = "%s %s %s" % (left, name, right)
                    else:
                        text = "%s ( %s , %s )" % (name, left, right)
                    toks = text.split()
                    kinds = token_kinds(toks)
                    tree = model("f", toks, kinds, env, env).split()
                    machine = model(None, toks, kinds, env, env, program=True).split()
                    want = "ok %s %s" % (tree[2], machine[2])
                    queries.append("c %s %s %s" % (struct.pack("<d", env["a"]).hex(), struct.pack("<d", env["b"]).hex(),
                                                   text.encode().hex()))
                    inexact = pwtest.is_windows() and name in ("atan2", "pow")
                    expected.append(within_rounding(want) if inexact else want)
    return queries, expected


def main():
    rng = random.Random(int(os.environ.get("PW_SEED", "3201")))
    queries, expected, all_kinds, all_envs = [], [], [], []
    for _ in range(3000):
        mode = rng.choice("fi")
        toks, kinds = [], []
        gen(rng, 0, mode, toks, kinds)
        e1, e2 = random_env(rng), random_env(rng)
        for env in (e1, e2):
            env["a"], env["b"] = f32(env["a"]), f32(env["b"])
        # float literals as the tokenizer reads them in this mode
        text = " ".join(toks)
        queries.append("%s %s %s %s" % (mode, env_text(e1), env_text(e2), text.encode().hex()))
        expected.append(model(mode, toks, kinds, e1, e2))
        all_kinds.append((toks, kinds))
        all_envs.append((e1, e2))
    # The same expressions as programs on the machine. Negation has no
    # evaluator on the machine yet, so expressions that negate are left out.
    programs = 0
    for q, e, k, envs in list(zip(queries, expected, all_kinds, all_envs)):
        if e.startswith("ok") and "unary" not in k[1] and programs < 600:
            programs += 1
            mode, rest = q.split(" ", 1)
            toks = k[0]
            queries.append("p %s %s %s" % (mode, rest.rsplit(" ", 1)[0],
                                          program_text(toks, k[1], mode).encode().hex()))
            expected.append(model(mode, toks, k[1], envs[0], envs[1], program=True))
    table = one_element_table()
    queries += table[0]
    expected += table[1]
    answers = pwtest.ask(sys.argv[1], queries)
    shown = []
    for q in queries:
        head, text = q.rsplit(" ", 1)
        if head.startswith("c "):
            head = "c a=%r b=%r" % tuple(struct.unpack("<d", bytes.fromhex(h))[0] for h in head.split()[1:])
        shown.append(head + " " + bytes.fromhex(text).decode())
    pwtest.check_answers(shown, answers, expected)
    kinds = {a.split(" ")[0] + (" " + a.split(" ")[1] if a.startswith("err") else "")
             for a in expected if isinstance(a, str)}
    print("answer kinds:", sorted(kinds), "programs:", sum(q.startswith("p ") for q in queries),
          "through a context:", len(table[0]))


main()
