"""Quorvane Standalone as a person meets it, under Wine: with the stand-in
engine installed it shows the visual in its window; with the probe engine the
calls it makes, from the descriptor to the teardown, are read back, an
engine name of a megabyte titles the window cut to the package's field, and
an engine that throws from Attach leaves a program that still ends, and
one that throws from Message (a key press, a click) or from Idle (the frame
timer) is called no more and the program ends with 0 when closed; without an
engine it warns once and exits with 0.

The packages go where the program looks, <Program Files> and <Common Files>
\\Pellucidworks\\Quorvane of the prefix; packages already there are moved aside
for the test and put back afterwards."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest  # noqa: E402

BINARY = os.environ["PW_BINARY_DIR"]
PROGRAM = os.path.join(BINARY, "bin", "Quorvane Standalone.exe")
WINDOW_PROBE = os.path.join(BINARY, "tests", "window_probe.exe")
PROBE_ENGINE = os.path.join(BINARY, "tests", "pw_probe_engine.dll")
STAND_IN = os.path.join(BINARY, "package", "Quorvane")
DRIVE_C = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c")
PROGRAM_FILES = os.path.join(DRIVE_C, "Program Files", "Pellucidworks")
COMMON_FILES = os.path.join(DRIVE_C, "Program Files", "Common Files", "Pellucidworks")

CLASS_NAME = "Pellucidworks Quorvane Standalone"
DESCRIPTOR = ('TARG="STANDALONE" Name="Standalone"    '
              "Real=1 FS=5 Kybd=1 Mous=1 HAud=0" + " " * 26)
WARNING = ("The Quorvane visual engine either failed to load or could not be found in the "
           "Pellucidworks support folder.  Try reinstalling Quorvane in order to fix the problem.")
WARNING_CAPTION = "Failed to load Quorvane."

failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


Packages = pwtest.EnginePackages


def start_program(env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.Popen([os.environ["PW_WINE_RUN"], PROGRAM], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env)


def look(probe_mode, probe_name, seconds=pwtest.HANG_GUARD // 2):
    """What the window probe saw in its mode (it closes, answers or presses
    what it finds)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "seen.txt")
        pwtest.run(WINDOW_PROBE, probe_mode, probe_name, seconds, pwtest.native_path(out))
        if not os.path.exists(out):
            return {}
        with open(out, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def finish(program, timeout=pwtest.HANG_GUARD):
    """Waits for the program to end; its exit code (None: killed at the
    guard) and standard error."""
    try:
        _, err = program.communicate(timeout=timeout)
        return program.returncode, err.decode(errors="replace")
    except subprocess.TimeoutExpired:
        program.kill()
        program.communicate()
        return None, ""


def run_program(probe_mode, probe_name, env=None, timeout=pwtest.HANG_GUARD):
    """Starts the program, looks at it with the window probe and waits for
    the program to end."""
    program = start_program(env)
    try:
        seen = look(probe_mode, probe_name) if probe_mode else {}
    finally:
        code, _ = finish(program, timeout)
    return code, seen


def read_calls(log):
    return open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []


def run_with_log(env):
    """Runs the program with the probe's switches; returns how it ended and
    the probe's calls."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.txt")
        code, _ = run_program(None, None, env=dict(env, PW_PROBE_LOG=pwtest.native_path(log)))
        return code, read_calls(log)


def install_stand_in(support):
    shutil.copytree(STAND_IN, os.path.join(support, "Quorvane"))


def install_probe(support, fallback_name="Probe Visual"):
    package = os.path.join(support, "Quorvane")
    os.makedirs(os.path.join(package, "Resources"))
    shutil.copy(PROBE_ENGINE, package)
    with open(os.path.join(package, "Resources", "info.txt"), "w") as f:
        f.write("*\n\npw_probe_engine.dll\n1.0\nPellucidworks\n%s\n" % fallback_name)


def stand_in_engine_draws(packages):
    install_stand_in(PROGRAM_FILES)
    code, seen = run_program("window", CLASS_NAME)
    check(seen.get("found") == "1" and seen.get("visible") == "1", "the engine shows the window: %s" % seen)
    check(seen.get("title") == "Quorvane", "the title is the engine's display name: %r" % seen.get("title"))
    width, _, height = seen.get("client", "0x0").partition("x")
    area = int(width) * int(height)
    check(area >= 320 * 240, "the engine opens the window at a usable size: %s" % seen.get("client"))
    check(int(seen.get("nonblack", 0)) > area // 4, "the visual fills the window: %s of %d pixels lit"
          % (seen.get("nonblack"), area))
    check(int(seen.get("changed", 0)) > 0, "the visual moves: %s pixels changed" % seen.get("changed"))
    check(code == 0, "closing the window ends the program with 0: %r" % code)


def probe_engine_calls(packages):
    # Only under Common Files: the second place looked at.
    install_probe(COMMON_FILES)
    code, calls = run_with_log({"PW_PROBE_CLOSE_AFTER": "5"})
    check(code == 0, "the program ends with 0 after the window closes: %r" % code)
    check(calls[:3] == ["GetPWVisualAPI 14 0", "CreateInstance 0 [%s]" % DESCRIPTOR, "Attach 0x204 target"],
          "binds, opens with the descriptor and attaches the window with 0x204: %s" % calls[:3])
    check(len(DESCRIPTOR) == 97, "the descriptor is 97 characters")
    idles = [c for c in calls if c.startswith("Idle")]
    check(len(idles) >= 5 and set(idles) == {"Idle 0 1"}, "the timer keeps windowed frames coming: %s" % idles[:8])
    marks = [c for c in calls if c.startswith("Window")]
    check(marks == ["Window visible=0 title=Probe Visual"],
          "the window is created hidden and titled from line 5 when line 1 is '*': %s" % marks)
    tail = [c for c in calls[calls.index(marks[0]) + 1:] if not c.startswith(("Idle", "Message"))] if marks else []
    check(tail == ["Detach", "Detach", "ReleaseInstance", "ReleasePWVisualAPI", "FreeLibrary"],
          "closing detaches before the window goes, then the instance, the table and the library: %s" % tail)


def engine_name_of_a_megabyte(packages):
    # No name in the package: the engine's own, a megabyte long, titles the
    # window, cut to the package's name field (127 bytes).
    install_probe(PROGRAM_FILES, "*")
    code, calls = run_with_log({"PW_PROBE_CLOSE_AFTER": "5", "PW_PROBE_NAME_BYTES": "1048576"})
    check(code == 0, "the program ends with 0 after the window closes: %r" % code)
    marks = [c for c in calls if c.startswith("Window")]
    check(marks == ["Window visible=0 title=" + "N" * 127], "the title is the name's first 127 bytes: %s"
          % [m[:60] for m in marks])


def engine_throws_from_attach(packages):
    # The engine closes the window it is given and throws from Attach: the
    # program shows nothing of the instance, calls it no more and ends with 0.
    install_probe(PROGRAM_FILES)
    code, calls = run_with_log({"PW_PROBE_CLOSE_AFTER": "0", "PW_PROBE_THROW": "Attach"})
    check(code == 0, "a throw from Attach: the program ends with 0 when closed: %r" % code)
    check("Attach throws" in calls, "the probe threw: %s" % calls)
    after = calls[calls.index("Attach throws") + 1:] if "Attach throws" in calls else []
    check(after == ["ReleasePWVisualAPI", "FreeLibrary"], "nothing more reaches the instance: %s" % after)


# How a user reaches the engine call that throws: the window probe's mode (none:
# the program's own frame timer), and the call's line just before the throw.
THROW_CASES = (
    ("a key press", "Message", "key", "Message Key  "),
    ("a click", "Message", "click", "Message Mous "),
    ("the frame timer", "Idle", None, "Idle 0 1"),
)


def engine_throws_while_running(packages):
    # The engine throws from the call a user's action or the timer reaches:
    # the program keeps its window, calls the instance no more (the frames
    # stop) and, closed, ends with 0, releasing the table and the library.
    install_probe(PROGRAM_FILES)
    for what, call, probe_mode, reached in THROW_CASES:
        thrown = call + " throws"
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "calls.txt")
            program = start_program({"PW_PROBE_THROW": call, "PW_PROBE_LOG": pwtest.native_path(log)})
            try:
                # The probe engine leaves the window hidden: found by class.
                if probe_mode:
                    check(look(probe_mode, CLASS_NAME).get("found") == "1", "%s: the window is there" % what)
                deadline = time.monotonic() + pwtest.HANG_GUARD
                while thrown not in read_calls(log) and program.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.05)
                # Frames enough for a host that calls the instance again.
                time.sleep(0.5)
                running = program.poll() is None
                check(running, "%s: the program keeps running after the throw" % what)
                if running:
                    # The window was found before; it is there at once.
                    check(look("close", CLASS_NAME).get("found") == "1", "%s: the window is still there" % what)
            finally:
                code, err = finish(program)
            calls = read_calls(log)
        check(code == 0, "%s: closed, the program ends with 0: %r %s" % (what, code, err.strip()[-200:]))
        check(calls.count(thrown) == 1, "%s: the probe threw once: %d times" % (what, calls.count(thrown)))
        at = calls.index(thrown) if thrown in calls else 0
        check(at > 0 and calls[at - 1].startswith(reached), "%s: the throw came from %r: %s"
              % (what, reached, calls[max(at - 1, 0):at + 1]))
        after = calls[at + 1:]
        check(after == ["ReleasePWVisualAPI", "FreeLibrary"], "%s: after the throw nothing reaches the instance: %s"
              % (what, after if len(after) < 12 else after[:4] + ["..."] + after[-6:]))


def wait_for_line(log, line, program):
    deadline = time.monotonic() + pwtest.HANG_GUARD
    while line not in read_calls(log) and program.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)


def run_pressing_a_key(env, then_close):
    """Starts the program, presses a key in its window once the engine has
    it, closes the window when asked and waits for the end; how it ended
    and the probe's calls."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.txt")
        program = start_program(dict(env, PW_PROBE_LOG=pwtest.native_path(log)))
        try:
            wait_for_line(log, "Idle 0 1", program)
            check(look("key", CLASS_NAME).get("found") == "1", "the window is there for the key")
            wait_for_line(log, "Message resized", program)
            if then_close:
                look("close", CLASS_NAME)
        finally:
            code, _ = finish(program)
        return code, read_calls(log)


def engine_resizes_or_closes_its_window(packages):
    # The engine shrinks its own window, or closes it, inside a frame and
    # inside the key press it is given: once the call is back the engine is
    # attached at the window's new size, or detached while its window still
    # exists, and then the window goes and the program ends with 0.
    install_probe(PROGRAM_FILES)
    resize = {"PW_PROBE_INSTANCE": "1", "PW_PROBE_RESIZE_TO": "600x150"}
    for what, call, run in (
            ("a frame", "Idle", lambda env: run_with_log(dict(env, PW_PROBE_CLOSE_AFTER="5"))),
            ("a key", "Message", lambda env: run_pressing_a_key(env, True))):
        code, calls = run(dict(resize, PW_PROBE_RESIZE=call))
        check(code == 0, "resized in %s: the program ends with 0: %r" % (what, code))
        resized = call + " resized"
        after = [c for c in calls[calls.index(resized) + 1:] if c.startswith("Attach")] if resized in calls else []
        check(after[:1] == ["Attach 0x204 target 600x150"],
              "resized in %s: the engine is attached at the new size once the call is back: %s" % (what, after))
    # A close asked inside each of the engine's calls, from the first Attach
    # to the Detach of the program's own close: the engine is detached while
    # its window exists, the window goes once, the program ends with 0 and
    # nothing reaches the instance after its release.
    for what, call, env, run in (
            ("the first Attach", "Attach", {"PW_PROBE_CLOSE": "Attach", "PW_PROBE_INSTANCE": "1"}, run_with_log),
            ("a later Attach (a user's resize)", "Attach", {"PW_PROBE_CLOSE": "Attach", "PW_PROBE_INSTANCE": "1"},
             run_resized),
            ("a frame", "Idle", {"PW_PROBE_CLOSE": "Idle", "PW_PROBE_INSTANCE": "1"}, run_with_log),
            ("a key", "Message", {"PW_PROBE_CLOSE": "Message", "PW_PROBE_INSTANCE": "1"},
             lambda env: run_pressing_a_key(env, False)),
            ("the Detach of its own close", "Detach",
             {"PW_PROBE_CLOSE": "Detach", "PW_PROBE_INSTANCE": "1", "PW_PROBE_CLOSE_AFTER": "5"},
             run_with_log)):
        code, calls = run(env)
        check(code == 0, "closed in %s: the program ends with 0: %r" % (what, code))
        closes = [c for c in calls if c.startswith(call + " closed")]
        check(closes == [call + " closed"], "closed in %s: the window is there all through the call: %s"
              % (what, closes))
        at = calls.index(closes[0]) if closes else len(calls)
        after = [c for c in calls[at + 1:] if not c.startswith("Message")]
        if call != "Detach":
            check(after[:1] == ["Detach"], "closed in %s: then the engine is detached: %s" % (what, after[:3]))
        detaches = [c for c in calls if c.startswith("Detach")]
        check("Detach (window gone)" not in detaches,
              "closed in %s: the engine is detached before its window goes: %s" % (what, detaches))
        released = calls.index("ReleaseInstance") if "ReleaseInstance" in calls else len(calls)
        check(calls[released:] == ["ReleaseInstance", "ReleasePWVisualAPI", "FreeLibrary"],
              "closed in %s: nothing reaches the instance after its release: %s" % (what, calls[released:]))


def run_resized(env):
    """As run_with_log, the probe's misbehaviour armed once frames come; then
    the window is resized as a user would, outside any engine call."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.txt")
        armed = os.path.join(tmp, "armed")
        program = start_program(dict(env, PW_PROBE_LOG=pwtest.native_path(log),
                                     PW_PROBE_ARMED_BY=pwtest.native_path(armed)))
        try:
            wait_for_line(log, "Idle 0 1", program)
            open(armed, "w").close()
            look("size", CLASS_NAME)
        finally:
            code, _ = finish(program)
        return code, read_calls(log)


def no_engine_warns(packages):
    code, seen = run_program("dialog", WARNING_CAPTION)
    check(seen.get("found") == "1", "a warning box appears: %s" % seen)
    check(seen.get("text", "").strip() == WARNING, "the warning text: %r" % seen.get("text"))
    check(code == 0, "after the warning the program exits with 0 (no second box): %r" % code)


def main():
    if not os.path.isdir(DRIVE_C):
        pwtest.fail("WINEPREFIX is not set to the test prefix")
    for folder in (PROGRAM_FILES, COMMON_FILES):
        os.makedirs(folder, exist_ok=True)
    with Packages() as packages:
        for case in (stand_in_engine_draws, probe_engine_calls, engine_name_of_a_megabyte, engine_throws_from_attach,
                     engine_throws_while_running, engine_resizes_or_closes_its_window, no_engine_warns):
            print("--", case.__name__)
            packages.clear()
            case(packages)
    if failures:
        pwtest.fail("%d checks failed" % len(failures))
    print("ok: 7 cases")


if __name__ == "__main__":
    main()
