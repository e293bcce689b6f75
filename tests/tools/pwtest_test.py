#!/usr/bin/python3
"""The test helper's own failures: a check or a failed run that ends a test
shows the exit code and the standard error of the program it last ran, also
when that program had standard input, and says so when standard error was
empty. A probe under Wine that wrote every answer and was then killed while
ending still answers; one killed before it got there, or one that failed,
does not. Each case runs as a child test, as CTest would run it."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

GOOD = 'void main() { setenv("n", 1); }\n'


def child(case, exe, folder):
    absent = pwtest.native_path(os.path.join(folder, "absent.pws"))
    good = os.path.join(folder, "good.pws")
    with open(good, "w") as f:
        f.write(GOOD)
    if case == "check":
        r = pwtest.run(exe, absent)
        pwtest.check(r.returncode == 0, "absent: wanted exit 0")
        pwtest.finish()
    elif case == "stdin":
        pwtest.run(exe, absent, stdin=b"ignored\n", check=True)
    elif case == "quiet":
        pwtest.run(exe, pwtest.native_path(good))
        pwtest.check(False, "good: wanted a failure")
        pwtest.finish()
    elif case.startswith("probe"):
        # A stand-in for a probe under Wine: writes its answers, ends with the code.
        _, written, code = case.split()
        pwtest.FLAVOUR = "win64"

        def probe(exe, inp, outp, **_):
            with open(outp[2:].replace("\\", "/"), "w") as f:
                f.write("yes\n" * int(written))
            return subprocess.CompletedProcess([exe], int(code), b"", b"Killed\n")
        pwtest.run = probe
        print("answers", pwtest.ask(exe, ["a", "b", "c"]))


def main():
    if sys.argv[1] == "child":
        child(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for case, code, wanted in [
                ("check", 1, ["absent: wanted exit 0", "exit code 3", "cannot read the file"]),
                ("stdin", 1, ["failed", "exit code 3", "cannot read the file"]),
                ("quiet", 1, ["good: wanted a failure", "exit code 0", "(standard error empty)"]),
                ("probe 3 137", 0, ["answers ['yes', 'yes', 'yes']"]),
                ("probe 3 -9", 0, ["answers ['yes', 'yes', 'yes']"]),
                ("probe 2 137", 1, ["probe exit 137", "Killed"]),
                ("probe 3 3", 1, ["probe exit 3"]),
                ("probe 0 0", 1, ["0 answers for 3 queries"])]:
            r = subprocess.run([sys.executable, __file__, "child", case, exe, tmp], capture_output=True, text=True,
                               timeout=pwtest.HANG_GUARD)
            missing = [w for w in wanted if w not in r.stdout]
            pwtest.check(r.returncode == code and not missing,
                         f"{case}: exit {r.returncode}, missing {missing}\n{r.stdout}{r.stderr}")
    pwtest.finish()


main()
