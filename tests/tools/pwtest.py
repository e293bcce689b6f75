"""Helpers for tests driven from Linux: run a program of the build (natively or
under Wine, as the flavour says) and hand it paths it understands."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

FLAVOUR = os.environ.get("PW_FLAVOUR", "native")
WINE_RUN = os.environ.get("PW_WINE_RUN", "")
SOURCE_DIR = os.environ.get("PW_SOURCE_DIR", "")
BINARY_DIR = os.environ.get("PW_BINARY_DIR", "")

# How long a program of the build may run before a test takes it for hung: a
# guard sized for a loaded 2-core machine under Wine, never a speed check
# (below the whole test's limit, PW_TEST_TIMEOUT in cmake/PWBuild.cmake).
HANG_GUARD = 600


def poll_until(condition, guard=HANG_GUARD, interval=0.05):
    """Polls condition() until it holds (True) or the hang guard runs out
    (False): a wait for an event, never for a time."""
    deadline = time.monotonic() + guard
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)
    return True


def is_windows():
    return FLAVOUR.startswith("win")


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


# The last program run() ran, shown beside every failure noted after it.
_last_run = None


def run(exe, *args, timeout=HANG_GUARD, check=False, env=None, cwd=None, preexec=None, stdin=None):
    """Runs a program of the build (in cwd, when given; preexec runs in the
    child before it starts; stdin: bytes for its standard input, else it has
    none; check: fail the test unless it exits with 0); returns the
    CompletedProcess (bytes)."""
    global _last_run
    cmd = [exe, *map(str, args)]
    if is_windows():
        if stdin is None:
            cmd = [WINE_RUN, *cmd]
        else:
            # wine-run closes standard input; the loader itself passes it on.
            cmd = ["bash", "-c", '. "$1/scripts/lib/common.sh"; shift; exec "$WINELOADER" "$@"', "wine", SOURCE_DIR,
                   *cmd]
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    _last_run = None
    r = subprocess.run(cmd, input=stdin if stdin is not None else None,
                       stdin=subprocess.DEVNULL if stdin is None else None, capture_output=True, timeout=timeout,
                       env=full_env, cwd=cwd, preexec_fn=preexec)
    _last_run = r
    if check and r.returncode != 0:
        fail(f"{os.path.basename(exe)} failed")
    return r


def outcome(r=None, shown=3000):
    """How a run (by default the last one) ended: its program, exit code and
    the end of its standard error."""
    r = r if r is not None else _last_run
    if r is None:
        return ""
    err = r.stderr.decode(errors="replace") if isinstance(r.stderr, bytes) else (r.stderr or "")
    err = err.replace("\r\n", "\n").rstrip("\n")
    if len(err) > shown:
        err = "..." + err[-shown:]
    text = "\n".join("  | " + line for line in err.split("\n")) if err else "  (standard error empty)"
    return f"  last program run: {' '.join(map(str, r.args))[-300:]}\n  exit code {r.returncode}\n{text}"


def fail(message, show_run=True):
    """Ends the test; the last program run is shown with its exit code and
    standard error, unless the message says them already."""
    print("FAIL:", message)
    if show_run and _last_run is not None:
        print(outcome())
    sys.exit(1)


def ask(exe, queries, timeout=HANG_GUARD, env=None, preexec=None):
    """Runs a probe program (tests/tools/pwprobe.h) on query lines; returns its
    answer lines, one per query. env adds to the program's environment."""
    with tempfile.TemporaryDirectory() as tmp:
        inp, outp = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(inp, "w") as f:
            f.write("\n".join(queries) + "\n")
        r = run(exe, native_path(inp), native_path(outp), timeout=timeout, env=env, preexec=preexec)
        answers = []
        if os.path.exists(outp):
            with open(outp) as f:
                answers = f.read().split("\n")[:-1]
        # On a busy machine the wineserver may kill a process whose Unix side
        # is slow to go once it has ended (seen after DirectDraw enumerations):
        # with every answer written the probe got to its end.
        ended = is_windows() and r.returncode in (137, -9) and len(answers) == len(queries)
        if r.returncode != 0 and not ended:
            fail(f"probe exit {r.returncode}:\n{outcome(r)}", show_run=False)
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
    """Notes a problem unless ok, with the exit code and standard error of the
    last program run; the test goes on, and finish() reports."""
    if not ok:
        _problems.append(what + ("\n" + outcome() if _last_run is not None else ""))


def finish(shown=30):
    """Prints the problems noted by check() and fails when there are any."""
    for p in _problems[:shown]:
        print(p)
    if _problems:
        fail(f"{len(_problems)} problems", show_run=False)
    print("ok")
