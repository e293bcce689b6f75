#!/usr/bin/python3
"""The bin folder of each Windows build holds nothing but the deliverables,
each without a symbol table, as binutils' objdump reads them. The 32-bit
build lies beside this one (build/win32) and is checked when it exists.

usage: bin_test.py OBJDUMP BIN_DIR stripped|symbols BUILT_DELIVERABLE...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import pwtest  # noqa: E402

OBJDUMP, BIN, SYMBOLS, *BUILT = sys.argv[1:]

# Every deliverable there is; the screen-edge bar joins bin when it is built.
DELIVERABLES = {
    "Quorvane K-Rim.exe",
    "Quorvane Standalone.exe",
    "QuorvaneGD.dll",
    "Quorvane_iTunes.dll",
    "Quorvane Screen Saver.exe",
    "Quorvane Saver Launcher.exe",
}

failures = []


def symbol_count(path):
    """The entries of the file's symbol table ("[  0](sec ..." lines)."""
    r = subprocess.run([OBJDUMP, "-t", path], capture_output=True, text=True)
    if r.returncode != 0:
        failures.append(f"objdump -t {path}: {r.stderr.strip()}")
        return 0
    return sum(1 for line in r.stdout.splitlines() if line.startswith("["))


def keeps_symbols(build):
    """Whether that build was configured to keep the deliverables' symbols."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
            return any(line.strip() in ("PW_KEEP_SYMBOLS:BOOL=ON", "PW_KEEP_SYMBOLS:BOOL=TRUE") for line in f)
    except OSError:
        return False


def check_bin(bin_dir, built, stripped):
    names = sorted(os.listdir(bin_dir))
    for name in names:
        if name not in DELIVERABLES:
            failures.append(f"{bin_dir}: {name!r} is not a deliverable")
    for name in built:
        if name not in names:
            failures.append(f"{bin_dir}: {name!r} is missing")
    if stripped:
        for name in names:
            path = os.path.join(bin_dir, name)
            if name in DELIVERABLES and os.path.isfile(path):
                count = symbol_count(path)
                if count:
                    failures.append(f"{bin_dir}: {name!r} has a symbol table of {count} entries")
    return names


for name in BUILT:
    if name not in DELIVERABLES:
        failures.append(f"the build makes {name!r}, which is not a deliverable")
names = check_bin(BIN, BUILT, SYMBOLS == "stripped")
print(f"{BIN}: {names}")

win32 = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(BIN))), "win32")
if os.path.isdir(os.path.join(win32, "bin")):
    names = check_bin(os.path.join(win32, "bin"), BUILT, not keeps_symbols(win32))
    print(f"{win32}/bin: {names}")
else:
    print(f"no 32-bit build at {win32}: only this one checked")

if failures:
    pwtest.fail("\n".join(failures))
print("ok")
