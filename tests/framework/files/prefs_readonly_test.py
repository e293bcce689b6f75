#!/usr/bin/python3
"""A preferences save that the system refuses (made immutable, which holds even
for root): with the folder and the old file immutable no temporary file can be
made; with only the old file immutable it cannot be replaced, and the save
answers access denied (-55049), not "File in use", as no other program holds
it. Either way the save fails, the store stays dirty, the old file is left
byte for byte and nothing else is left beside it; once they can be written
again the next save goes through and writes the store."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

OLD = b"Vers=110\r\nASrc=\"old\"\r\n"
ACCESS_DENIED = -55049

# What is made immutable, and the first save's error (None: any error).
CASES = [("folder and file", True, None), ("file only", False, ACCESS_DENIED)]


def chattr(flag, *paths):
    return subprocess.run(["chattr", flag, *paths], capture_output=True).returncode == 0


def run(exe, what, lock_folder, expected):
    top = tempfile.mkdtemp(prefix="pwprefs-ro-")
    folder = os.path.join(top, "prefs")
    signals = os.path.join(top, "signals")
    os.makedirs(folder)
    os.makedirs(signals)
    path = os.path.join(folder, "K-Rim Preferences.txt")
    with open(path, "wb") as f:
        f.write(OLD)
    locked = [path, folder] if lock_folder else [path]
    try:
        if not chattr("+i", *locked):
            print(f"skipped ({what}): this file system cannot make it immutable")
            return
        cmd = [exe, pwtest.native_path(path), pwtest.native_path(os.path.join(signals, "saved")),
               pwtest.native_path(os.path.join(signals, "go"))]
        if pwtest.is_windows():
            cmd = [pwtest.WINE_RUN, *cmd]
        probe = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + pwtest.HANG_GUARD
        while not os.path.exists(os.path.join(signals, "saved")) and probe.poll() is None:
            if time.monotonic() > deadline:
                probe.kill()
                pwtest.fail("the probe never reported its first save")
            time.sleep(0.05)
        with open(path, "rb") as f:
            kept = f.read()
        left = sorted(os.listdir(folder))
        chattr("-i", *locked)
        locked = []
        open(os.path.join(signals, "go"), "wb").close()
        out, err = probe.communicate(timeout=pwtest.HANG_GUARD)
        if probe.returncode != 0:
            pwtest.fail(f"probe exit {probe.returncode}: {err.decode(errors='replace')[-2000:]}")
        lines = out.decode().split()
        first = lines[0:3]
        second = lines[3:6]
        if first[0] != "first" or int(first[1]) >= 0 or first[2] != "1":
            pwtest.fail(f"{what}: the refused save should fail and stay dirty: {first}")
        if expected is not None and int(first[1]) != expected:
            pwtest.fail(f"{what}: the refused save answered {first[1]}, not {expected}")
        if kept != OLD:
            pwtest.fail(f"{what}: the old file changed: {kept!r}")
        if left != ["K-Rim Preferences.txt"]:
            pwtest.fail(f"{what}: the failed save left {left}")
        if second != ["second", "0", "0"]:
            pwtest.fail(f"{what}: the retried save should succeed and leave the store clean: {second}")
        with open(path, "rb") as f:
            text = f.read()
        got = sorted(text.split(b"\r\n"))
        if got != sorted([b"", b"Vers=120", b'ASrc="Line In"', b"Gain=0.5"]):
            pwtest.fail(f"{what}: the retried save wrote {text!r}")
        print(f"ok ({what}): failed save kept the old file (error {first[1]}), retry wrote the store")
    finally:
        if locked:
            chattr("-i", *locked)
        shutil.rmtree(top, ignore_errors=True)


def main():
    for what, lock_folder, expected in CASES:
        run(sys.argv[1], what, lock_folder, expected)


if __name__ == "__main__":
    main()
