#!/usr/bin/python3
"""The launcher under Wine against a package holding a fake saver that records
its command line and stays until the test releases it.

usage: launcher_test.py LAUNCHER FAKE_SAVER INFO_TXT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ.get("PW_SOURCE_DIR", ""), "tests", "tools"))
import pwtest  # noqa: E402

SAVER_NAME = "Quorvane Screen Saver.exe"


def wine_prefix():
    prefix = os.environ.get("WINEPREFIX")
    if prefix:
        return prefix
    common = os.path.join(pwtest.SOURCE_DIR, "scripts", "lib", "common.sh")
    return subprocess.run(["bash", "-c", f'. "{common}"; echo "$WINEPREFIX"'], check=True,
                          capture_output=True, text=True).stdout.strip()


DRIVE_C = os.path.join(wine_prefix(), "drive_c")
SUPPORT = os.path.join(DRIVE_C, "Program Files", "Pellucidworks")
COMMON_SUPPORT = os.path.join(DRIVE_C, "Program Files", "Common Files", "Pellucidworks")
PACKAGE = os.path.join(SUPPORT, "Quorvane")
PACKAGE_WINDOWS = "C:\\Program Files\\Pellucidworks\\Quorvane"


def wait_for(predicate, what, limit=pwtest.HANG_GUARD):
    """Polls until predicate() holds; bounded so that a broken run fails."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    pwtest.fail(f"gave up waiting for {what}")


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


class Run:
    """One launcher run with its own log and release files."""

    def __init__(self, launcher, args, tmp):
        self.log = os.path.join(tmp, f"log-{len(os.listdir(tmp))}.txt")
        self.release = self.log + ".release"
        env = dict(os.environ, PW_FAKE_SAVER_LOG=pwtest.native_path(self.log),
                   PW_FAKE_SAVER_RELEASE=pwtest.native_path(self.release))
        # Output to nothing: a saver that outlives the launcher would keep
        # pipes open.
        self.process = subprocess.Popen([pwtest.WINE_RUN, launcher, *args], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def lines(self):
        return read_lines(self.log)

    def release_saver(self):
        open(self.release, "w").close()

    def ended(self, what):
        """The launcher's exit code, once it ended without the saver being
        released."""
        try:
            return self.process.wait(timeout=pwtest.HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.finish()
            pwtest.fail(f"{what}: the launcher did not end while its saver ran")

    def finish(self):
        self.release_saver()
        try:
            return self.process.wait(timeout=pwtest.HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.process.kill()
            pwtest.fail("the launcher did not end after its saver ended")


def install_package(fake_saver, info_txt, with_saver=True):
    shutil.rmtree(PACKAGE, ignore_errors=True)
    os.makedirs(os.path.join(PACKAGE, "Resources"))
    shutil.copy(info_txt, os.path.join(PACKAGE, "Resources", "info.txt"))
    if with_saver:
        shutil.copy(fake_saver, os.path.join(PACKAGE, SAVER_NAME))


def check_command_line(run, args):
    """The saver was started with the launcher's own command line."""
    wait_for(lambda: run.lines(), "the saver to start")
    expected = f'"{PACKAGE_WINDOWS}\\{SAVER_NAME}" {" ".join(args)}'
    if run.lines()[0] != expected:
        pwtest.fail(f"saver command line {run.lines()[0]!r}, expected {expected!r}")


def check_waits(launcher, args, tmp):
    run = Run(launcher, args, tmp)
    check_command_line(run, args)
    # The saver stays until released, so a launcher that waits is still there.
    try:
        run.process.wait(timeout=3)
        pwtest.fail(f"{args}: the launcher ended while the saver ran")
    except subprocess.TimeoutExpired:
        pass
    if run.finish() != 0:
        pwtest.fail(f"{args}: launcher exit code {run.process.returncode}")
    if run.lines()[-1] != "done":
        pwtest.fail(f"{args}: the launcher ended before its saver")


def check_returns_at_once(launcher, args, tmp):
    run = Run(launcher, args, tmp)
    code = run.ended(args)
    # The saver was started and is still held: the launcher did not wait.
    check_command_line(run, args)
    if run.lines()[-1] == "done" or code != 0:
        pwtest.fail(f"{args}: exit code {code}, saver log {run.lines()}")
    run.release_saver()
    wait_for(lambda: run.lines()[-1] == "done", "the saver to end")


def check_nothing_started(launcher, args, tmp, what):
    run = Run(launcher, args, tmp)
    code = run.ended(what)
    if code != 0 or run.lines():
        pwtest.fail(f"{what}: exit code {code}, saver log {run.lines()}")


def main():
    launcher, fake_saver, info_txt = sys.argv[1:4]
    if os.path.exists(os.path.join(COMMON_SUPPORT, "Quorvane")):
        pwtest.fail(f"a package in {COMMON_SUPPORT} would hide the test's own")
    created_support = not os.path.exists(SUPPORT)
    tmp = tempfile.mkdtemp()
    try:
        install_package(fake_saver, info_txt)
        for args in (["/s"], ["/S"], ["-c", "/s"]):
            check_waits(launcher, args, tmp)
        for args in (["/p", "1234"], ["-P:1234"], ["/c"], []):
            check_returns_at_once(launcher, args, tmp)
        install_package(fake_saver, info_txt, with_saver=False)
        check_nothing_started(launcher, ["/s"], tmp, "package without the saver")
        shutil.rmtree(PACKAGE)
        check_nothing_started(launcher, ["/s"], tmp, "no package")
    finally:
        shutil.rmtree(PACKAGE, ignore_errors=True)
        if created_support:
            shutil.rmtree(SUPPORT, ignore_errors=True)
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok: launcher waits for /s only, passes its command line on, and ends without a package")


if __name__ == "__main__":
    main()
