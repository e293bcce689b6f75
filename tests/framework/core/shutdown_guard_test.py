#!/usr/bin/python3
"""The exit guard prints its one line on standard output, exactly once, only
when singletons were registered and the shutdown never ran. On Windows a
program that leaves through PWEndProcess still runs its atexit functions,
what they leave in a stream's buffer reaches the pipe, and the code given is
the exit code."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

MESSAGE = b"******  PWObject::DeleteShutdownObjects() WAS NOT CALLED  ******"
child = sys.argv[1]

cases = {"forget": (MESSAGE + b"\n", 0), "clean": (b"", 0), "none": (b"", 0)}
if pwtest.is_windows():
    cases["end"] = (b"at exit\n", 7)
for mode, (expected, code) in cases.items():
    r = pwtest.run(child, mode)
    out = r.stdout.replace(b"\r\n", b"\n")
    if r.returncode != code:
        pwtest.fail(f"{mode}: exit code {r.returncode}, expected {code}")
    if out != expected:
        pwtest.fail(f"{mode}: stdout {out!r}, expected {expected!r}")
    if r.stderr.strip():
        pwtest.fail(f"{mode}: unexpected stderr {r.stderr!r}")
print("ok")
