#!/usr/bin/python3
"""The log as a real process writes it: the file with its header line (once
per process, with the local date and time under the TZ given), source
prefixes and LF line ends; standard output; the registered sink; a file that
cannot be opened; the exit guard's line, which skips the file; and 8 threads
logging at once, whose entries never merge."""
import datetime
import os
import re
import sys
import tempfile
import zoneinfo

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

child = sys.argv[1]
LOG = "Pellucidworks Log.txt"
ZONE = "Asia/Kolkata"
MONTHS = "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split()
HEADER = re.compile(rb"===== (\d\d)-([A-Z]{3})-(\d{4}), (\d\d):(\d\d):(\d\d) \(UTC([+-]\d+)\) =====")

FILE_LINES = [
    b"first line",
    b"[PWThing.cpp:42] 100% sure %d %s",
    b"[framework/core/PWOther.cpp:7] 5-x",
    b"[assert.cpp:99] *** assertion failed ***",
    b"L" * 511,
]
STDOUT = (b"[PWThing.cpp:42] 100% sure %d %s\n[assert.cpp:99] *** assertion failed ***\n"
          b"standard output only\n")
THREADS, ENTRIES = 8, 500  # as log_child.cpp logs them
SINK = (b"[PWThing.cpp:42] 100% sure %d %s\n[framework/core/PWOther.cpp:7] 5-x\n"
        b"[assert.cpp:99] *** assertion failed ***\nsink only\n")


def unix_lines(data):
    return data.replace(b"\r\n", b"\n")


def run_child(mode, cwd):
    r = pwtest.run(child, mode, env={"TZ": ZONE}, cwd=cwd)
    if r.returncode != 0:
        pwtest.fail(f"{mode}: exit code {r.returncode}: {r.stderr[-2000:]!r}")
    return unix_lines(r.stdout), unix_lines(r.stderr)


def check_header(line, before, after):
    m = HEADER.fullmatch(line)
    if not m:
        pwtest.fail(f"header {line!r}")
    day, month, year, hh, mm, ss, off = m.groups()
    when = datetime.datetime(int(year), MONTHS.index(month.decode()) + 1, int(day), int(hh), int(mm), int(ss),
                             tzinfo=zoneinfo.ZoneInfo(ZONE))
    if int(off) != 5:
        pwtest.fail(f"header offset {off!r} under {ZONE}")
    if not before.replace(microsecond=0) <= when <= after:
        pwtest.fail(f"header time {when} outside the run {before} .. {after}")


with tempfile.TemporaryDirectory() as tmp:
    runs = []
    for _ in range(2):
        before = datetime.datetime.now(datetime.timezone.utc)
        out, err = run_child("lines", tmp)
        runs.append((before, datetime.datetime.now(datetime.timezone.utc)))
        if out != STDOUT:
            pwtest.fail(f"standard output {out!r}")
        if err != SINK:
            pwtest.fail(f"sink {err!r}")
    with open(os.path.join(tmp, LOG), "rb") as f:
        data = f.read()
    if b"\r" in data:
        pwtest.fail("CR in the log file")
    lines = data.split(b"\n")
    if lines[-1] != b"" or len(lines) != 2 * (1 + len(FILE_LINES)) + 1:
        pwtest.fail(f"log file lines {lines!r}")
    # Each process starts with one header, then its lines.
    for i, (before, after) in enumerate(runs):
        block = lines[i * (1 + len(FILE_LINES)):(i + 1) * (1 + len(FILE_LINES))]
        check_header(block[0], before, after)
        if block[1:] != FILE_LINES:
            pwtest.fail(f"run {i + 1} lines {block[1:]!r}")

    # Threads logging at once: every entry whole on its own line everywhere.
    os.remove(os.path.join(tmp, LOG))
    out, err = run_child("threads", tmp)
    with open(os.path.join(tmp, LOG), "rb") as f:
        data = unix_lines(f.read())
    expected = sorted(b"[threads.cpp:%d] entry %d %s" % (t, i, bytes([ord("a") + t]) * (100 + 10 * t))
                      for t in range(THREADS) for i in range(ENTRIES))
    for what, text, extra in (("standard output", out, 0), ("sink", err, 0), ("log file", data, 1)):
        lines = text.split(b"\n")
        if lines[-1] != b"":
            pwtest.fail(f"threads: {what} ends without a line end")
        got = sorted(line for line in lines[:-1] if not (extra and HEADER.fullmatch(line)))
        if len(got) != len(lines) - 1 - extra or got != expected:
            wrong = [line for line in got if line not in set(expected)]
            pwtest.fail(f"threads: {what}: {len(got)} entries, {len(wrong)} not whole, first {wrong[:2]!r}")

    # The exit guard: standard output and the sink, never the file.
    os.remove(os.path.join(tmp, LOG))
    out, err = run_child("guard", tmp)
    message = b"******  PWObject::DeleteShutdownObjects() WAS NOT CALLED  ******\n"
    if out != message or err != message:
        pwtest.fail(f"guard: stdout {out!r}, sink {err!r}")
    if os.path.exists(os.path.join(tmp, LOG)):
        pwtest.fail("the guard wrote the log file")

    # A log file that cannot be opened (a folder of that name) is skipped.
    os.mkdir(os.path.join(tmp, LOG))
    out, err = run_child("lines", tmp)
    if out != STDOUT or err != SINK:
        pwtest.fail(f"unopenable log: stdout {out!r}, sink {err!r}")
print("ok")
