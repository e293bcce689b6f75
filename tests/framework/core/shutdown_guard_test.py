#!/usr/bin/python3
"""The exit guard prints its one line on standard output, exactly once, only
when singletons were registered and the shutdown never ran."""
import os
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

MESSAGE = b"******  PWObject::DeleteShutdownObjects() WAS NOT CALLED  ******"
child = sys.argv[1]

cases = {"forget": MESSAGE + b"\n", "clean": b"", "none": b""}
for mode, expected in cases.items():
    r = pwtest.run(child, mode)
    out = r.stdout.replace(b"\r\n", b"\n")
    if r.returncode != 0:
        pwtest.fail(f"{mode}: exit code {r.returncode}")
    if out != expected:
        pwtest.fail(f"{mode}: stdout {out!r}, expected {expected!r}")
    if r.stderr.strip():
        pwtest.fail(f"{mode}: unexpected stderr {r.stderr!r}")
print("ok")
