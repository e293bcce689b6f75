#!/usr/bin/python3
"""GetOSName under Wine's Windows-version settings: the probe runs once for
each version, set for this program alone in the test's prefix (Wine's
per-program defaults) and removed afterwards."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

probe = sys.argv[1]
KEY = "HKCU\\Software\\Wine\\AppDefaults\\" + os.path.basename(probe)
# Without a manifest Windows 8 and later report 6.2, as Windows does.
CASES = [
    ("win98", "Windows 98 (4A0)|4A0"),
    ("win2k", "Windows 2000 (500)|500"),
    ("winxp", "Windows XP (510)|510"),
    ("win2003", "Windows 2003 (520)|520"),
    ("vista", "Windows Vista (600)|600"),
    ("win7", "Windows ?? (610)|610"),
    ("win10", "Windows ?? (620)|620"),
]


def reg(*args):
    # Wine's reg.exe has been seen failing once on a heavily loaded machine:
    # a setting that will not take after three tries fails the test.
    for attempt in range(3):
        r = pwtest.run("reg", *args)
        if r.returncode == 0:
            return
        time.sleep(1 + attempt)
    pwtest.fail(f"reg {' '.join(args)}: {r.returncode}: {r.stderr.decode(errors='replace').strip()}")


def main():
    bad = []
    try:
        for version, expected in CASES:
            reg("add", KEY, "/v", "Version", "/d", version, "/f")
            r = pwtest.run(probe)
            got = r.stdout.decode().strip()
            if r.returncode != 0 or got != expected:
                bad.append(f"{version}: expected {expected}, got {got!r} (exit {r.returncode})")
    finally:
        pwtest.run("reg", "delete", KEY, "/f")
    if bad:
        pwtest.fail("\n".join(bad))
    print(f"ok: {len(CASES)} versions")


main()
