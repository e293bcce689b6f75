"""Helpers for tests driven from Linux: run a program of the build (natively or
under Wine, as the flavour says) and hand it paths it understands."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

FLAVOUR = os.environ.get("PW_FLAVOUR", "native")
WINE_RUN = os.environ.get("PW_WINE_RUN", "")
SOURCE_DIR = os.environ.get("PW_SOURCE_DIR", "")
BINARY_DIR = os.environ.get("PW_BINARY_DIR", "")


def is_windows():
    return FLAVOUR != "native"


def native_path(path):
    """A Linux path as the program under test sees it (Wine maps / to Z:)."""
    path = os.path.abspath(path)
    if not is_windows():
        return path
    return "Z:" + path.replace("/", "\\")


def tiny_png(size=4, rgb=(200, 40, 40)):
    """A valid RGB PNG file of one colour, made with zlib alone."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wine_prefix():
    """The Wine prefix the build's programs run in (as the scripts set it)."""
    script = os.path.join(SOURCE_DIR, "scripts", "lib", "common.sh")
    return subprocess.run(["bash", "-c", f'. "{script}"; echo "$WINEPREFIX"'], capture_output=True, text=True,
                          check=True).stdout.strip()


class EnginePackages:
    """The engine packages of the prefix's support folders (<Program Files>
    and <Common Files>, each \\Pellucidworks\\<product>): those installed are
    moved aside on entry and put back on exit; tests install their own in
    between."""

    def __init__(self, product="Quorvane"):
        drive_c = os.path.join(wine_prefix(), "drive_c")
        self.support = [os.path.join(drive_c, "Program Files", "Pellucidworks"),
                        os.path.join(drive_c, "Program Files", "Common Files", "Pellucidworks")]
        self.product = product

    def __enter__(self):
        self.saved = []
        for support in self.support:
            package = os.path.join(support, self.product)
            if os.path.exists(package):
                aside = package + ".saved-by-test-%d" % os.getpid()
                os.rename(package, aside)
                self.saved.append((aside, package))
        return self

    def clear(self):
        for support in self.support:
            shutil.rmtree(os.path.join(support, self.product), ignore_errors=True)

    def install(self, folder, where=0):
        """A copy of a package folder, in support folder where (0 Program Files)."""
        self.clear()
        shutil.copytree(folder, os.path.join(self.support[where], self.product))

    def install_library(self, library, name, where=0):
        """A package of one library, whose info.txt gives the name."""
        self.clear()
        package = os.path.join(self.support[where], self.product)
        os.makedirs(os.path.join(package, "Resources"))
        shutil.copy(library, package)
        with open(os.path.join(package, "Resources", "info.txt"), "w") as f:
            f.write("%s\n%s\n1.0\nPellucidworks\n%s\n" % (name, os.path.basename(library), name))

    def __exit__(self, *exc):
        self.clear()
        for aside, package in self.saved:
            os.rename(aside, package)


def run(exe, *args, timeout=60, check=False, env=None, cwd=None, preexec=None):
    """Runs a program of the build (in cwd, when given; preexec runs in the
    child before it starts); returns the CompletedProcess (bytes)."""
    cmd = [exe, *map(str, args)]
    if is_windows():
        cmd = [WINE_RUN, *cmd]
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                          check=check, env=full_env, cwd=cwd, preexec_fn=preexec)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def ask(exe, queries, timeout=60, env=None, preexec=None):
    """Runs a probe program (tests/tools/pwprobe.h) on query lines; returns its
    answer lines, one per query. env adds to the program's environment."""
    with tempfile.TemporaryDirectory() as tmp:
        inp, outp = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(inp, "w") as f:
            f.write("\n".join(queries) + "\n")
        r = run(exe, native_path(inp), native_path(outp), timeout=timeout, env=env, preexec=preexec)
        if r.returncode != 0:
            fail(f"probe exit {r.returncode}: {r.stderr.decode(errors='replace')[-3000:]}")
        with open(outp) as f:
            answers = f.read().split("\n")[:-1]
    if len(answers) != len(queries):
        fail(f"{len(answers)} answers for {len(queries)} queries")
    return answers


def check_answers(queries, answers, expected, shown=10):
    """Each expected item is the exact answer, or a function of the answer
    that returns (ok, what was wanted). Fails listing the first differences."""
    bad = []
    for query, answer, want in zip(queries, answers, expected):
        ok, wanted = want(answer) if callable(want) else (answer == want, want)
        if not ok:
            bad.append((query, wanted, answer))
    for query, wanted, answer in bad[:shown]:
        print(f"{query[:200]}\n  expected {wanted}\n  got      {answer}")
    if bad:
        fail(f"{len(bad)} of {len(queries)} differ")
    print(f"ok: {len(queries)} cases")


_problems = []


def check(ok, what):
    """Notes a problem unless ok; the test goes on, and finish() reports."""
    if not ok:
        _problems.append(what)


def finish(shown=30):
    """Prints the problems noted by check() and fails when there are any."""
    for p in _problems[:shown]:
        print(p)
    if _problems:
        fail(f"{len(_problems)} problems")
    print("ok")
