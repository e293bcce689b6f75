#!/usr/bin/python3
"""pwcmd as a user runs it: command scripts from a file and from standard
input, with what they print on standard output, #include found beside the
including file (standard input: the current folder), and the exit codes and
messages of scripts that are cut short or cannot be read."""
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

CASES = [
    # precedence, grouping, integers and doubles, texts
    ('printf("%s|%s|%s|%s\\n", 2 + 3 * 4 ^ 2, 10 - 4 - 3, 7 % 3, 1 << 35);', b"50|3|1|8\n"),
    ('printf("%s|%s|%s|%s", (1 + 2) * 3, 5 == 5.0, "ab" + "cd", "ab" == "cd");', b"9|1|abcd|1"),
    ('printf("%s|%s|%s|%s|%s|%s|%s", floor(2.7), flor(2.7), trunc(2.7), round(-2.5), trwv(3), sqwv(1),'
     ' sqwv(1.5));', b"2|2|2|-2|1|1|0"),
    ('printf("%s|%s", strlen("abc"), max(2, 7)); print("|a"); print("|b")', b"3|7|a"),
    ('printf("%d items, %5.1f", 3, 2.5);', b"3 items, .1f"),
    # numbers beyond 32-bit integer parts print their true value
    ('printf("%s|%s|%s|%s|%s|%f|%s", 0.0/0.0, 1.0/0.0, -1.0/0.0, 3000000000.0, 2^40, -(2.0^100), 2^31 + 0.25);',
     "|".join([repr(math.nan), repr(math.inf), repr(-math.inf), str(int(3e9)), str(2 ** 40), str(-2 ** 100),
               "2147483648.25"]).encode()),
    # no assignment; an "if" inside a name
    ('printf("[%s]", x = 1 + 2); notify("x"); print("after");', b"[]"),
    ('if (1) { print("a"); } else { print("b"); }\nif (0) { print("a"); } else { print("b"); }', b"ab"),
    # mended: remainder trap, negated groups, blanks after '-', shift counts
    ('printf("%d|%s|%s|%s|%d", -2147483648 % -1, -(1 + 2), !(1 == 1), - 3, 1 << 33);', b"0|-3|0|-3|2"),
    ('seed(11); printf("%s", rnd(100) <= 100 && rnd(100) >= 0);', b"1"),
    # directives, comments and Windows line ends
    ('#define N 4\r\n// the count\r\nprintf("%d\\n", N * 2); /* gone */\r\nprint(true + "");', b"8\n"),
    ('print("b"); stdout("a");', b"ab"),
    ("print(" * 20000 + '"deep"' + ")" * 20000 + '; print("done");', b"done"),
]

SELF = '#include "self.cmd"\n'
STOPS = [
    (b'print("ran"); /* never closed',
     ["standard input:1:1: Error: unterminated comment (the /* at line 1 is never closed)",
      '   standard input: print("ran"); /* never closed']),
    (b'print("ran");\n// next\n#pragma once\nprint("no");',
     ["standard input:3:2: Error: unknown directive", "   standard input: #pragma once"]),
    (b'print("ran");\n\n#include "none.cmd"\n',
     ['standard input:3:2: cannot include "none.cmd" (looked for none.cmd): file not found (-55027)',
      '   standard input: #include "none.cmd"']),
    (b'print("ran");\n#include "self.cmd"\n', ["self.cmd:1:2: self.cmd includes itself; includes nest at most 64 deep",
                     '   self.cmd: #include "self.cmd"']),
    (b'print("ran");\n\x00\x01\xff"\x02', ["standard input:2:4: Error: unterminated string",
                                             '   standard input: ']),
]


def run(exe, args, stdin=b"", cwd=None):
    """stdout, stderr, exit code; standard input reaches the program."""
    r = pwtest.run(exe, *args, stdin=stdin, cwd=cwd)
    return r.stdout, r.stderr, r.returncode


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "self.cmd"), "w") as f:
            f.write(SELF)
        path = os.path.join(tmp, "script.cmd")
        for script, want in CASES:
            with open(path, "wb") as f:
                f.write(script.encode())
            runs = [("file", run(exe, [pwtest.native_path(path)])), ("stdin", run(exe, [], script.encode()))]
            if script is CASES[0][0]:
                runs.append(("-", run(exe, ["-"], script.encode())))
            for how, (out, err, rc) in runs:
                pwtest.check(rc == 0 and out == want,
                             f"{script[:80]!r} from {how}: exit {rc}, {out[:80]!r} (want {want!r}) {err[:200]!r}")

        # Preprocessing messages say where, as file:line:column with the line,
        # and the script runs up to there.
        for script, want in STOPS:
            out, err, rc = run(exe, [], script, cwd=tmp)
            lines = err.decode(errors="replace").splitlines()
            pwtest.check(rc == 1 and out == b"ran" and lines[:2] == want
                         and lines[-1] == "pwcmd: the script ran up to the first error",
                         f"{script[:60]!r}: exit {rc}, {out!r}, {err!r}")
        out, err, rc = run(exe, [pwtest.native_path(os.path.join(tmp, "missing.cmd"))])
        pwtest.check(rc == 2 and out == b"" and b"cannot read" in err and b"file not found (-55027)" in err,
                     f"missing file: exit {rc}, {err!r}")

        # Includes: main.cmd takes lib/words.cmd, which takes its neighbour end.cmd.
        os.makedirs(os.path.join(tmp, "lib"))
        files = {"main.cmd": '#include "lib/words.cmd"\nprint(WORD + "|");\n#include "lib/none.cmd"\nprint("no");',
                 "lib/words.cmd": '#define WORD "one"\n#include "end.cmd"\n',
                 "lib/end.cmd": 'print("end|"); // last\n'}
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        out, err, rc = run(exe, [pwtest.native_path(os.path.join(tmp, "main.cmd"))])
        first = err.decode(errors="replace").splitlines()[0]
        pwtest.check(rc == 1 and out == b"end|one|" and 'main.cmd:3:2: cannot include "lib/none.cmd"' in first
                     and first.endswith("file not found (-55027)"), f"includes: exit {rc}, {out!r}, {err!r}")
        out, err, rc = run(exe, [], b'#include "lib/words.cmd"\nprint(WORD);', cwd=tmp)
        pwtest.check(rc == 0 and out == b"end|one", f"include from standard input: exit {rc}, {out!r}, {err!r}")
        out, err, rc = run(exe, ["a", "b"])
        pwtest.check(rc == 2 and b"usage" in err, f"two arguments: exit {rc}, {err!r}")
    pwtest.finish()


if __name__ == "__main__":
    main()
