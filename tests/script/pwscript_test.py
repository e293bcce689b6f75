#!/usr/bin/python3
"""The pwscript driver on small files, as a newcomer meets it: a program
that runs prints its status by name and number, its exit value and every
variable it set with type and shape (computed names too, arrays cut with a
note of what is left, nan and infinities the same on every build, floats in
the fewest digits that read back, plain where a person would write them);
--show prints the named values whole, row by row; compile
messages point at the file's own line and column although comments,
directives and blank lines are gone from the compiled text; #include finds
files beside the file that includes them; --steps takes only a positive whole
number, and the default budget ends an endless loop; --disasm lists the
linked code."""
import math
import os
import random
import struct
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwnumber
import pwtest

GOOD = """// sums
#define LIMIT 10

int total = 0;

/* a block
   comment */
void main() {
    int i = 0;
    while (i < LIMIT) {
        i = i + 1;
        total = total + i;
    }
    setenv("total", total);
    setenv("name", "sum");
    exit(total / 5);
}
"""

BAD = """// an undefined name

#if 1
#define UNUSED 1
#endif
void main() {
    int x = 1;

      y = x;
}
"""

LOOP = "void main() { while (1) { } }\n"

VALUES = """void main() {
    float big = 1e30;
    string name = "computed";
    setenv("three", 3);
    setenv("threef", 3.0);
    setenv("quarter", 0.25);
    setenv("inf", big * big);
    setenv("minf", -big * big);
    setenv("nan", 0.0 / 0.0);
    setenv("column", transpose(vector(3, 1.5)));
    setenv("long", vector(1000, 2));
    setenv(name, 1);
}
"""

VALUES_OUT = [
    "status exited (-1)",
    "exit 0",
    "three: int = 3",
    "threef: float = 3.0",
    "quarter: float = 0.25",
    "inf: float = inf",
    "minf: float = -inf",
    "nan: float = nan",
    "column: float 1 x 3 = 1.5; 1.5; 1.5",
    "long: int 1000 x 1 = 2 2 2 2 2 2 2 2 ... 1000 x 1, 992 more",
    "computed: int = 1",
]

# A 4 x 3 grid, element (c, r) = c + 10 r, and a row too long for the list.
WHOLE = """void main() {
    setenv("grid", vectorLR(4, 0.0, 3.0) + transpose(vectorLR(3, 0.0, 20.0)));
    setenv("long", vectorLR(12, 1, 12));
    setenv("one", 0.5);
}
"""


def float_text(f):
    """How pwscript prints the float f: the fewest digits that read back as f,
    plainly below 1e16 and with an unsigned exponent from there up, since a
    script takes no signed exponent."""
    for n in range(1, 10):
        text = "%.*e" % (n - 1, f)
        if pwnumber.nearest_float32(text.encode()) == f:
            break
    mantissa, exponent = text.split("e")
    exponent = int(exponent)
    sign = "-" if mantissa.startswith("-") else ""
    digits = mantissa.lstrip("-").replace(".", "").rstrip("0") or "0"
    if exponent >= 16:
        return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + str(exponent)
    if exponent < 0:
        return sign + "0." + "0" * (-exponent - 1) + digits
    if exponent + 1 >= len(digits):
        return sign + digits + "0" * (exponent + 1 - len(digits)) + ".0"
    return sign + digits[:exponent + 1] + "." + digits[exponent + 1:]


def exact_decimal(f):
    """Every digit of the float f, without exponent."""
    q = Fraction(f)
    k = q.denominator.bit_length() - 1
    digits = str(abs(q.numerator) * 5 ** k).rjust(k + 1, "0")
    return ("-" if f < 0 else "") + digits[:len(digits) - k] + "." + (digits[len(digits) - k:] or "0")


def float_literals(rng):
    """(script expression, its float value): decimal literals without and with
    an exponent, every digit of random floats from the smallest up, and
    products and quotients of powers of two out to the ends of the range."""
    cases = [(t, pwnumber.nearest_float32(t.encode())) for t in [
        "10.0", "20.0", "100.0", "0.001", "0.0001", "0.00001", "0.1", "0.0", "123456.789", "16777217.0",
        "1000000000000000.0", "10000000000000000.0", "99999999999999999.0", "0.000099999", "1e16", "1.5e17",
        "3.4028235e38", "667.2e8", "0.000015"]]
    for _ in range(300):
        m = rng.randrange(1, 10 ** rng.randrange(1, 10))
        if rng.random() < 0.5:
            k = rng.randrange(0, 23)
            text = str(m).rjust(k + 1, "0")
            text = text[:len(text) - k] + "." + (text[len(text) - k:] if k else "0")
        elif rng.random() < 0.5:
            text = str(m) + "0" * rng.randrange(0, 8) + ".0"
        else:
            text = str(m) + "e" + str(rng.randrange(0, 30))
        if rng.random() < 0.3:
            text = "-" + text
        cases.append((text, pwnumber.nearest_float32(text.encode())))
    for _ in range(150):
        f = struct.unpack("<f", struct.pack("<I", rng.randrange(0, 0x7F800000)))[0]
        cases.append((exact_decimal(f), f))
    for _ in range(100):
        m = rng.randrange(1, 1 << 24)
        j = rng.randrange(-12, 10)
        factors = (" * 1024.0" if j > 0 else " / 1024.0") * abs(j)
        cases.append((str(m) + ".0" + factors, m * 1024.0 ** j))
    return cases


RECURSE = "int f(int n) { return f(n + 1); }\nvoid main() { f(1); }\n"

# main.pws includes lib/one.pws, which includes two.pws from its own folder.
INCLUDES = {
    "main.pws": '#include "lib/one.pws"\nvoid main() { setenv("n", twice(LIMIT)); exit(0); }\n',
    "lib/one.pws": '// helpers\n#include "two.pws"\nint twice(int x) { return x * 2; }\n',
    "lib/two.pws": "#define LIMIT 21\n",
    "missing.pws": 'void main() { }\n#include "lib/none.pws"\n',
    "usesbad.pws": '#include "lib/two.pws"\n#include "lib/bad.pws"\nvoid main() { exit(0); }\n',
    "lib/bad.pws": "// fails\nint g() {\n    return qq; }\n",
}

# Each level includes the one below twice: 2^30 copies of the leaf.
BOMB = {"bomb0.pws": "int leaf = 1; // leaf\n"}
for level in range(1, 31):
    BOMB[f"bomb{level}.pws"] = f'#include "bomb{level - 1}.pws"\n' * 2
BOMB["lib/directive.pws"] = "int a = 1;\n// note\n#pragma once\n"

# Files whose preprocessing stops, and what the first line of the output
# holds: the file and line of the directive, and what to act on.
STOPS = [
    ("selfish.pws", '// me\n#include "selfish.pws"\n',
     ["selfish.pws:2:2: ", "selfish.pws includes itself; includes nest at most 64 deep"]),
    ("usesbomb.pws", 'void main() { }\n#include "bomb30.pws"\n',
     ["bomb1.pws:1:2: Error: Source size exceeds limit (a text with its includes and macros holds at most 16777216"
      " bytes, from at most 1024 included files)"]),
    ("usesdirective.pws", 'void main() { }\n#include "lib/directive.pws"\n',
     ["directive.pws:3:2: Error: unknown directive"]),
    ("opened.pws", "void main() {\n}\n/* one\n/* two\n",
     ["opened.pws:1:1: Error: unterminated comment (the /* at line 3 is never closed)"]),
]

# Programs that do not compile or link as a newcomer writes them, with what
# the first line of the output holds; a byte-order mark is no error.
CHAIN = " + ".join("a" for _ in range(20000))
NESTED = "(" * 401 + "a" + ")" * 401
NEGATED = "- " * 401 + "a"
# The body and 401 blocks in it.
BLOCKS = "{ " * 402 + "}" * 402
# 253 variables all in use at the end: one more than a function's slots.
CROWDED = "".join(f"    int v{i} = {i};\n" for i in range(253)) + "    exit(" + " + ".join(
    f"v{i}" for i in range(253)) + ");\n"
PROGRAMS = [
    ("empty.pws", b"", 1, ["empty.pws: Link Error: function 'main@v(v)' is undefined (no main function: a program"
                           " starts at void main())"]),
    ("intmain.pws", b"int main() { return 1; }\n", 1, ["(no main function: a program starts at void main())"]),
    ("chain.pws", b"void main() {\n    int a = 1;\n    int s = " + CHAIN.encode() + b";\n    exit(s);\n}\n", 0,
     ["status exited (-1)"]),
    ("nested.pws", b"void main() {\n    int a = 1;\n    int s = " + NESTED.encode() + b";\n}\n", 1,
     ["nested.pws:3:", ": Error: expression syntax error (expressions nest at most 400 deep: each bracket, call and"
      " prefix operator opens a level)"]),
    ("negated.pws", b"void main() {\n    int a = 1;\n    a = " + NEGATED.encode() + b";\n}\n", 1,
     ["negated.pws:3:", ": Error: expression syntax error (expressions nest at most 400 deep"]),
    ("blocks.pws", b"void main() " + BLOCKS.encode() + b"\n", 1,
     ["blocks.pws:1:", ": Error: use of unimplemented feature (blocks and statements nest at most 400 deep)"]),
    ("crowded.pws", b"void main() {\n" + CROWDED.encode() + b"}\n", 1,
     ["crowded.pws:254:", ": Error: stack pointer offset out of bounds (a function holds at most 252 values at once:"]),
    ("bom.pws", b"\xef\xbb\xbfvoid main() { exit(3); }\n", 0, ["status exited (-1)"]),
]


def run(exe, tmp, name, text, *options, stderr=False):
    path = os.path.join(tmp, name)
    if text is not None:
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
    r = pwtest.run(exe, *options, pwtest.native_path(path))
    out = r.stdout.decode(errors="replace").replace("\r\n", "\n")
    if stderr:
        return r.returncode, out, r.stderr.decode(errors="replace")
    return r.returncode, out


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        code, out = run(exe, tmp, "good.pws", GOOD)
        pwtest.check(code == 0, f"good: exit code {code}\n{out}")
        pwtest.check(out.splitlines() == ["status exited (-1)", "exit 11", "total: int = 55", 'name: string = "sum"'],
                     f"good:\n{out}")

        code, out = run(exe, tmp, "values.pws", VALUES)
        pwtest.check(code == 0 and out.splitlines() == VALUES_OUT, f"values: {code}\n{out}")
        # --show narrows the list, and says which names are not set.
        code, out = run(exe, tmp, "values.pws", VALUES, "--show", "threef", "--show", "nothing")
        pwtest.check(out.splitlines()[2:] == ["threef: float = 3.0", "nothing is not set"], f"show:\n{out}")

        # Floats: literals read to the nearest float, printed in the fewest
        # digits that read back; the printed texts, compiled as literals in
        # their turn, give the same floats again and no warning.
        cases = float_literals(random.Random(48))
        program = "void main() {\n" + "".join(f'    setenv("v{i}", {text});\n' for i, (text, _) in
                                                enumerate(cases)) + "}\n"
        code, out = run(exe, tmp, "floats.pws", program)
        want = [f"v{i}: float = {float_text(value)}" for i, (_, value) in enumerate(cases)]
        got = out.splitlines()[2:]
        wrong = [(text, g, w) for (text, _), g, w in zip(cases, got, want) if g != w]
        pwtest.check(code == 0 and len(got) == len(want) and not wrong, f"floats: {code} {len(got)} {wrong[:10]}")
        printed = [line.split(" = ", 1)[1] for line in got]
        program = "void main() {\n" + "".join(f'    setenv("v{i}", {text});\n' for i, text in
                                                enumerate(printed)) + "}\n"
        code, again = run(exe, tmp, "printed.pws", program)
        wrong = [(a, b) for a, b in zip(out.splitlines(), again.splitlines()) if a != b]
        pwtest.check(code == 0 and again == out, f"floats read back: {code} {wrong[:10]} {again[:300]!r}")

        # --show prints whole values, row by row; the full list stays cut.
        code, out = run(exe, tmp, "whole.pws", WHOLE, "--show", "grid", "--show", "long", "--show", "one")
        pwtest.check(code == 0 and out.splitlines()[2:] == [
            "grid: float 4 x 3 =", "  0.0 1.0 2.0 3.0", "  10.0 11.0 12.0 13.0", "  20.0 21.0 22.0 23.0",
            "long: int 12 x 1 =", "  " + " ".join(str(n) for n in range(1, 13)), "one: float = 0.5"],
            f"--show whole:\n{out}")
        code, out = run(exe, tmp, "whole.pws", WHOLE)
        pwtest.check(out.splitlines()[2:] == [
            "grid: float 4 x 3 = 0.0 1.0 2.0 3.0; 10.0 11.0 12.0 13.0 ... 4 x 3, 4 more",
            "long: int 12 x 1 = 1 2 3 4 5 6 7 8 ... 12 x 1, 4 more", "one: float = 0.5"], f"list cut:\n{out}")

        code, out = run(exe, tmp, "bad.pws", BAD)
        pwtest.check(code == 1, f"bad: exit code {code}\n{out}")
        lines = out.splitlines()
        pwtest.check(len(lines) == 2 and lines[0].endswith("bad.pws:9:7: Error: undefined identifier"),
                     f"bad:\n{out}")
        pwtest.check(len(lines) == 2 and lines[1].strip().endswith("y = x;"), f"bad excerpt:\n{out}")

        # Many messages in one text, its lines ended by LF, CRLF and CR in
        # turn: each is placed at its own line and column, found once for
        # the whole text rather than by a scan from its start per message.
        ends, lines = ["\n", "\r\n", "\r"], ["void main() {", "float f = 0.0;"]
        lines += [" " * (i % 5) + f"f = {i};" for i in range(20000)]
        lines.append("exit(0); }")
        text = "".join(line + ends[i % 3] for i, line in enumerate(lines))
        code, out = run(exe, tmp, "warnings.pws", text)
        got = [line for line in out.splitlines() if "Warning" in line]
        want = [f"warnings.pws:{i + 3}:{i % 5 + 5}: Warning: converting int to float" for i in range(20000)]
        wrong = [(g, w) for g, w in zip(got, want) if not g.endswith(w)]
        pwtest.check(code == 0 and len(got) == len(want) and not wrong, f"many warnings: {code} {len(got)} {wrong[:5]}")

        code, out = run(exe, tmp, "loop.pws", LOOP, "--steps", "5000")
        pwtest.check(code == 2 and out.startswith("status step limit (21)\nstopped after 5000 instructions")
                     and "--steps" in out and "exit -1" in out, f"loop: {code}\n{out}")
        # The default budget ends an endless loop too.
        code, out = run(exe, tmp, "loop.pws", LOOP)
        pwtest.check(code == 2 and out.startswith("status step limit (21)\nstopped after 10000000 instructions"),
                     f"loop, default budget: {code}\n{out}")
        for steps in ["abc", "0", "-5", "5x", "", "1e3", "99999999999999999999"]:
            code, out, err = run(exe, tmp, "loop.pws", LOOP, "--steps", steps, stderr=True)
            pwtest.check(code == 3 and out == "" and f'positive whole number of instructions, not "{steps}"' in err,
                         f"--steps {steps!r}: {code} {out!r} {err!r}")

        code, out = run(exe, tmp, "recurse.pws", RECURSE)
        pwtest.check(code == 2 and out.startswith("status stack overflow (20)\n"), f"recursion: {code}\n{out}")

        for name, text in INCLUDES.items():
            os.makedirs(os.path.dirname(os.path.join(tmp, name)), exist_ok=True)
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        code, out = run(exe, tmp, "main.pws", None)
        pwtest.check(code == 0 and out.splitlines()[2:] == ["n: int = 42"], f"includes: {code}\n{out}")
        code, out = run(exe, tmp, "missing.pws", None)
        lines = out.splitlines()
        pwtest.check(code == 1 and len(lines) == 2 and "missing.pws:2:2: cannot include \"lib/none.pws\" (looked for "
                     in lines[0] and lines[0].endswith("): file not found (-55027)")
                     and lines[1].endswith('missing.pws: #include "lib/none.pws"'), f"missing include: {code}\n{out}")
        # Messages of preprocessing name the file and line that hold the
        # directive, and say what a newcomer needs to act on them.
        for name, text in BOMB.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        for name, text, want in STOPS:
            code, out = run(exe, tmp, name, text)
            first = out.splitlines()[0] if out else ""
            pwtest.check(code == 1 and all(w in first for w in want), f"{name}: {code}\n{out}")

        # A message from an included file names that file and its own line.
        code, out = run(exe, tmp, "usesbad.pws", None)
        lines = out.splitlines()
        pwtest.check(code == 1 and len(lines) == 2 and lines[0].endswith("bad.pws:3:12: Error: undefined identifier")
                     and lines[1].endswith("bad.pws:     return qq; }"), f"error in an include: {code}\n{out}")

        for name, text, exit_code, want in PROGRAMS:
            code, out = run(exe, tmp, name, text)
            first = out.splitlines()[0] if out else ""
            pwtest.check(code == exit_code and all(w in first for w in want), f"{name}: {code}\n{out}")

        code, out, err = run(exe, tmp, "big.pws", " " * 500001, stderr=True)
        pwtest.check(code == 3 and "cannot read the file: truncated (-55070); a script holds at most 500000 bytes"
                     in err, f"big: {code} {err!r}")

        code, out, err = run(exe, tmp, "absent.pws", None, stderr=True)
        pwtest.check(code == 3 and "cannot read the file: file not found (-55027)" in err, f"absent: {code} {err!r}")

        code, out = run(exe, tmp, "good.pws", GOOD, "--disasm")
        pwtest.check(code == 0 and "Return" in out and "Call" in out and "Branch" in out, f"disasm:\n{out}")

        code, out = run(exe, tmp, "none.pws", GOOD, "--bogus")
        pwtest.check(code == 3, f"bad option: {code}")
    pwtest.finish()


main()
