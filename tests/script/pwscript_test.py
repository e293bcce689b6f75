#!/usr/bin/python3
"""The pwscript driver on small files: a program that runs prints its
status, exit value and the variables it set; compile messages point at the
file's own line and column although comments, directives and blank lines
are gone from the compiled text; --disasm lists the linked code."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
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


def run(exe, tmp, name, text, *options):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    r = pwtest.run(exe, *options, pwtest.native_path(path), timeout=60)
    return r.returncode, r.stdout.decode(errors="replace").replace("\r\n", "\n")


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        code, out = run(exe, tmp, "good.pws", GOOD)
        pwtest.check(code == 0, f"good: exit code {code}\n{out}")
        pwtest.check(out.splitlines() == ["status -1", "exit 11", "total = 55", 'name = "sum"'], f"good:\n{out}")

        code, out = run(exe, tmp, "bad.pws", BAD)
        pwtest.check(code == 1, f"bad: exit code {code}\n{out}")
        lines = out.splitlines()
        pwtest.check(len(lines) == 2 and lines[0].endswith("bad.pws:9:7: Error: undefined identifier"),
                     f"bad:\n{out}")
        pwtest.check(len(lines) == 2 and lines[1].strip().endswith("y = x;"), f"bad excerpt:\n{out}")

        code, out = run(exe, tmp, "loop.pws", LOOP, "--steps", "5000")
        pwtest.check(code == 2 and out.startswith("status 21\nexit -1"), f"loop: {code}\n{out}")

        code, out = run(exe, tmp, "good.pws", GOOD, "--disasm")
        pwtest.check(code == 0 and "Return" in out and "Call" in out and "Branch" in out, f"disasm:\n{out}")

        code, out = run(exe, tmp, "none.pws", GOOD, "--bogus")
        pwtest.check(code == 3, f"bad option: {code}")
    pwtest.finish()


main()
