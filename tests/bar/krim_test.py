"""Quorvane K-Rim as a person meets it, under Wine: docked at each edge,
moved by corner clicks, menu commands changing the layout and the
preferences file at once, the file kept through WM_ENDSESSION and a kill, a
second start bringing the first forward (also when both start at the same
moment), the welcome dialog answered both ways, a missing engine giving one
warning and a black bar, and a settings file that cannot be read (held open,
over the size cap) left as it was while the bar runs on the defaults without
its welcome; a thickness kept from a larger screen bounded by half the screen
across the edge and kept in the file, and the bar docking again on the new
screen at each display mode change (Wine's virtual desktop takes listed
modes); and against a probe engine that misbehaves one way at a time:
closing the bar from inside a frame, faulting or throwing in its teardown
calls, one instance throwing from any call or faulting in Detach at a
layout or in RunScript at the first one, a resize let through inside
CreateInstance, Attach or Detach, answering an out-of-range delay, asking
for more sound than the bar has;
and a system library whose teardown holds the process's exit, which must
not turn a closed bar's end into a kill.

Arguments: the bar program, the driver program, the stand-in engine's
package folder, the probe engine library."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest  # noqa: E402

PROGRAM, DRIVER, STAND_IN, PROBE = sys.argv[1:5]
DRIVE_C = os.path.join(pwtest.wine_prefix(), "drive_c")
WELCOME = ("Welcome to the K-Rim, a unique way to experience music visuals while you work!\r\r"
           "The patent-pending K-Rim is a narrow window that occupies an edge of your screen and displays "
           "Quorvane.  To change which part of the screen the K-Rim occupies, either drag it to another part "
           "or click in its corners.  To resize the K-Rim, click and drag its edge.\r\r"
           "For more options, right-click on the K-Rim.")
WARNING = ("The Quorvane visual engine either failed to load or could not be found in the "
           "Pellucidworks support folder.  Try reinstalling Quorvane in order to fix the problem.")
check = pwtest.check


def drive(*args):
    """Runs the driver; its key=value lines. A driver that ended without a
    line did nothing (it writes each line at once) and is run again; one
    killed by the wineserver while ending (137) has done its part."""
    for _ in range(3):
        r = pwtest.run(DRIVER, *args)
        text = r.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
        out = {}
        for line in text.split("\n"):
            if "=" in line:
                key, _, value = line.partition("=")
                out[key] = value
        if r.returncode == 0 or out:
            break
    check(r.returncode == 0 or (r.returncode in (137, -9) and out), "the driver's %s ran" % " ".join(map(str, args)))
    return out


def prefs_file():
    path = drive("prefs-path")["path"]
    return os.path.join(DRIVE_C, *path[3:].split("\\"))


def write_prefs(items):
    path = prefs_file()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        for key, value in items.items():
            f.write('%s=%s\r\n' % (key, '"%s"' % value if isinstance(value, str) else value))


def read_prefs():
    try:
        with open(prefs_file(), encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return {}
    out = {}
    for line in lines:
        key, _, value = line.partition("=")
        out[key] = value.strip('"')
    return out


def start(env=None, stderr=subprocess.DEVNULL):
    return subprocess.Popen([os.environ["PW_WINE_RUN"], PROGRAM], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=stderr, env=dict(os.environ, **env) if env else None)


def finish(program, what):
    try:
        code = program.wait(timeout=pwtest.HANG_GUARD)
    except subprocess.TimeoutExpired:
        program.kill()
        code = None
    check(code == 0, "%s: the program ends with 0, not %s" % (
        what, "still running at the hang guard" if code is None else code))


def rect(seen, key="rect"):
    return tuple(int(v) for v in seen.get(key, "0,0,0,0").split(","))


def screen(seen, key="screen"):
    return tuple(int(v) for v in seen.get(key, "0,0").split(","))


def drawing(what):
    """Waits until the instances light a quarter of the bar (the hang guard
    only ends a wait for frames that never come)."""
    seen = {}

    def lit():
        seen.update(drive("pixels"))
        return int(seen.get("lit", 0)) > int(seen.get("area", 1)) // 4
    check(pwtest.poll_until(lit, interval=0.2), "%s: the instances never drew the bar: %s" % (what, seen))


def edge_rect(edge, w, h, t):
    return [(0, 0, t, h), (0, 0, w, t), (w - t, 0, w, h), (0, h - t, w, h)][edge]


BASE = {"Vers": 120, "NoTM": 1, "VEge": 3, "VWth": 40, "VMod": 4, "ASrc": "Sound Generator (Fluid)"}


def docking_menus_and_keeping(packages):
    packages.install(STAND_IN)
    write_prefs(BASE)
    program = start()
    seen = drive("wait", pwtest.HANG_GUARD // 2)
    check(seen.get("found") == "1", "the bar opens: %s" % seen)
    w, h = screen(seen)
    check(rect(seen) == edge_rect(3, w, h, 40), "docked at the bottom, 40 thick: %s" % seen.get("rect"))
    drawing("docked at the bottom")

    # A second start only brings the first forward.
    second = start()
    finish(second, "second start")
    check(drive("count").get("count") == "1", "one bar after a second start")

    for edge in (0, 1, 2, 3):
        seen = drive("command", 110 + edge)
        check(rect(seen) == edge_rect(edge, w, h, 40), "Position %d docks there: %s" % (edge, seen.get("rect")))
        check(read_prefs().get("VEge") == str(edge), "Position %d is in the file at once" % edge)
    # At the bottom, a click in the left corner moves the bar to the left.
    seen = drive("click", 10, h - 10)
    check(rect(seen) == edge_rect(0, w, h, 40), "a corner click moves the bar left: %s" % seen.get("rect"))
    check(read_prefs().get("VEge") == "0", "the new edge is in the file")
    # At the left, a click near the top tests the other edges: it goes to the top.
    seen = drive("click", 10, 10)
    check(rect(seen) == edge_rect(1, w, h, 40), "then a click at the top moves it up: %s" % seen.get("rect"))

    drive("command", 122)
    drive("command", 136)
    drive("command", 202)
    prefs = read_prefs()
    check((prefs.get("VMod"), prefs.get("ASen"), prefs.get("ASrc")) == ("2", "6", "Sound Generator (Chill)"),
          "menu choices are in the file at once: %s" % prefs)
    drive("endsession")
    check(read_prefs().get("VMod") == "2", "the file holds after WM_ENDSESSION")
    check(drive("kill").get("killed") == "1", "the bar is killed")
    program.wait(timeout=pwtest.HANG_GUARD)
    prefs = read_prefs()
    check((prefs.get("VEge"), prefs.get("VMod"), prefs.get("ASen")) == ("1", "2", "6"),
          "a kill loses nothing: %s" % prefs)

    # The next start comes back where the last one was; Close ends it.
    program = start()
    seen = drive("wait", pwtest.HANG_GUARD // 2)
    # Wine's shell keeps the killed bar's space reserved, so the new one may
    # sit below it: the edge and the thickness are what came back.
    left, top, right, bottom = rect(seen)
    check((left, right, bottom - top) == (0, w, 40) and top < h // 2,
          "the bar comes back at the top: %s" % seen.get("rect"))
    drive("command", 101)
    finish(program, "Close")
    check(drive("count").get("count") == "0", "Close leaves no bar")


def welcome_dialog(packages):
    packages.install(STAND_IN)
    for checked, answer in ((1, "ok"), (0, "ok"), (1, "cancel")):
        what = "welcome %s with the box %s" % (answer, "checked" if checked else "clear")
        write_prefs(dict(BASE, NoTM=0))
        program = start()
        seen = drive("dialog", "Quorvane K-Rim", checked, answer, pwtest.HANG_GUARD // 2)
        check(seen.get("found") == "1", "%s: the dialog appears" % what)
        check(seen.get("text") == WELCOME, "%s: the text: %r" % (what, seen.get("text")))
        check(seen.get("check") == "&Don't show this message again" and seen.get("checked") == "0",
              "%s: the box starts clear: %s" % (what, seen))
        if answer == "ok":
            check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "%s: the bar opens" % what)
            check(read_prefs().get("NoTM") == str(checked), "%s: NoTM is %d" % (what, checked))
            drive("command", 101)
        finish(program, what)
        if answer == "cancel":
            check(drive("count").get("count") == "0", "%s: no bar opens" % what)
            check(read_prefs().get("NoTM") == "0", "%s: NoTM stays 0" % what)


def missing_engine(packages):
    packages.clear()
    write_prefs(BASE)
    program = start()
    seen = drive("dialog", "Failed to load Quorvane.", 0, "ok", pwtest.HANG_GUARD // 2)
    check(seen.get("found") == "1" and seen.get("text", "").strip() == WARNING,
          "a missing engine gives the warning: %s" % seen)
    check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "the bar opens all the same")
    time.sleep(1)
    check(drive("dialog", "Failed to load Quorvane.", 0, "ok", 2).get("found") == "0", "the warning comes once")
    lit = drive("pixels")
    check(lit.get("lit") == "0", "the bar is black: %s" % lit)
    drive("command", 101)
    finish(program, "no engine")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run_on_defaults(what, while_running=lambda: None):
    """Starts the bar on a settings file it cannot read: that is no first
    start, so the bar opens without the welcome dialog (which would keep it
    closed until answered); it runs on the defaults (the left edge, 120
    thick), and a later menu choice is not written."""
    program = start()
    seen = drive("wait", pwtest.HANG_GUARD // 2)
    check(seen.get("found") == "1", "%s: the bar opens without a welcome" % what)
    if seen.get("found") != "1":
        drive("dialog", "Quorvane K-Rim", 0, "cancel", 5)  # so that the program ends
    w, h = screen(seen)
    # Space that Wine's shell still keeps for a bar killed earlier may push
    # it down: the edge and the thickness are the defaults'.
    left, top, right, bottom = rect(seen) if seen.get("found") == "1" else (-1, -1, -1, -1)
    check((left, right, bottom) == (0, 120, h) and top < h // 2,
          "%s: the bar runs on the defaults: %s" % (what, seen.get("rect")))
    while_running()
    drive("command", 121)
    drive("command", 101)
    finish(program, what)


def unreadable_prefs(packages):
    packages.install(STAND_IN)
    path = prefs_file()
    held, release = path + ".held", path + ".release"
    users = dict(BASE, VWth=77, ASen=6, VMod=2, VEge=1, ASrc="My Line")

    # Another program holds the file open without sharing.
    write_prefs(users)
    before = read_bytes(path)
    for flag in (held, release):
        if os.path.exists(flag):
            os.remove(flag)
    holder = subprocess.Popen([os.environ["PW_WINE_RUN"], DRIVER, "hold", "120"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def let_go():
        open(release, "wb").close()
        holder.wait(timeout=pwtest.HANG_GUARD)

    try:
        deadline = time.monotonic() + pwtest.HANG_GUARD
        while not os.path.exists(held) and holder.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        check(os.path.exists(held), "the driver holds the file")
        # Held at the start only: the bar's menu choice comes once the file
        # could be written again.
        run_on_defaults("a held file", let_go)
    finally:
        let_go()
        os.remove(release)
        if os.path.exists(held):
            os.remove(held)
    check(read_bytes(path) == before, "a held file keeps the user's settings: %s" % read_prefs())

    # A file over the size cap (500,001 bytes: the items, then a comment).
    write_prefs(users)
    with open(path, "ab") as f:
        f.write(b"//" + b" " * (500001 - os.path.getsize(path) - 2))
    before = read_bytes(path)
    check(len(before) == 500001, "the file is one byte over the cap")
    run_on_defaults("a file over the cap")
    check(read_bytes(path) == before, "a file over the cap is left as it was")
    check(not [n for n in os.listdir(os.path.dirname(path)) if n.endswith(".pwsave")], "no temporary file stays")


def simultaneous_starts(packages):
    """Two starts at the same moment: one bar runs, the other hands over."""
    packages.install(STAND_IN)
    write_prefs(BASE)
    for n in range(3):
        programs = [start(), start()]
        try:
            check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "round %d: a bar opens" % n)
            deadline = time.monotonic() + pwtest.HANG_GUARD
            while all(p.poll() is None for p in programs) and time.monotonic() < deadline:
                time.sleep(0.1)
            ended = [p.returncode for p in programs if p.poll() is not None]
            check(ended == [0], "round %d: one start hands over and ends with 0: %r" % (n, ended))
            check(drive("count").get("count") == "1", "round %d: one bar" % n)
        finally:
            drive("command", 101)
            for p in programs:
                finish(p, "round %d" % n)
        check(drive("count").get("count") == "0", "round %d: Close leaves no bar" % n)


def run_probe(switches, while_running=None):
    """Runs the bar on the probe engine with the switches set (while_running
    gets the probe's log file and the program); returns how it ended (None: it was still
    running at the hang guard and was killed), the probe's calls and Wine's
    report of exceptions it swallowed in callbacks ("ignoring exception"),
    which here would hide a fault of the bar."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "calls.txt")
        trace_path = os.path.join(tmp, "trace.txt")
        with open(trace_path, "wb") as trace:
            program = start(dict(switches, PW_PROBE_LOG=pwtest.native_path(log), WINEDEBUG="-all,err+seh"), trace)
            if while_running:
                while_running(log, program)
            try:
                code = program.wait(timeout=pwtest.HANG_GUARD)
            except subprocess.TimeoutExpired:
                # The bar's process, not only the wine-run above it.
                drive("kill")
                program.kill()
                code = None
        calls = open(log, encoding="utf-8").read().splitlines() if os.path.exists(log) else []
        with open(trace_path, errors="replace") as trace:
            swallowed = [line.strip() for line in trace if "ignoring exception" in line]
    return code, calls, swallowed


def closed_inside_a_frame(packages):
    """An engine that lets a message through during Idle (a nested message
    loop) gets the bar closed inside a frame: the frame stops there, and the
    bar ends with 0."""
    packages.install_library(PROBE, "Probe Visual")
    # The ticker, whose instance count divides; symmetric tiles, closed in
    # the middle of the copies' pass.
    for mode in (4, 2):
        write_prefs(dict(BASE, VMod=mode))
        code, calls, swallowed = run_probe({"PW_PROBE_SEND_CLOSE": "5"})
        check(code == 0, "mode %d: closed inside a frame, the bar ends with 0, not %r" % (mode, code))
        check(not swallowed, "mode %d: the bar raises no exception: %s" % (mode, swallowed))
        check("Idle sends WM_CLOSE" in calls, "mode %d: the probe closed the bar: %s" % (mode, calls[-8:]))
        after = calls[calls.index("Idle returns") + 1:] if "Idle returns" in calls else []
        check(not [c for c in after if c.startswith(("Idle", "Message", "Attach"))],
              "mode %d: the frame stops at the engine call the bar went in: %s" % (mode, after[:6]))
        check(drive("count").get("count") == "0", "mode %d: no bar is left" % mode)


def faults_at_close(packages):
    """An engine that faults or throws in a teardown call: the bar told to
    close ends all the same, and a new start opens a bar again."""
    packages.install_library(PROBE, "Probe Visual")
    write_prefs(BASE)
    for how, call in (("FAULT", "ReleaseInstance"), ("THROW", "ReleaseInstance"), ("FAULT", "Detach"),
                      ("THROW", "Detach"), ("THROW", "CreateInstance")):
        what = "%s in %s" % (how.lower(), call)

        def close_it(_log, _program):
            check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "%s: the bar opens" % what)
            check(drive("command", 101).get("found") == "1", "%s: the bar is told to close" % what)
        code, calls, _ = run_probe({"PW_PROBE_" + how: call}, close_it)
        check(code is not None, "%s: the bar ends when closed (still running at the hang guard): %s"
              % (what, calls[-8:]))
        check(drive("count").get("count") == "0", "%s: no bar is left" % what)
    # The next start runs as ever.
    packages.install(STAND_IN)
    program = start()
    check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "after the faults a bar opens")
    drive("command", 101)
    finish(program, "the start after the faults")


def misuse(calls):
    """The probe's numbered calls that reach an instance not attached (Idle,
    Message, a second Attach) or one that misbehaved or was released."""
    state, bad = {}, []
    for line in calls:
        if " #" not in line:
            continue
        number = line.rsplit(" #", 1)[1]
        word = line.split(" ", 1)[0]
        now = state.get(number, "detached")
        if line.endswith((" resizes #" + number, " resized #" + number, " closes #" + number, " closed #" + number,
                          " closed (window gone) #" + number)):
            continue
        if now in ("gone", "released"):
            bad.append(line)
        elif line.endswith((" faults #" + number, " throws #" + number)):
            state[number] = "gone"
        elif word == "Attach":
            if now == "attached":
                bad.append(line)
            state[number] = "attached"
        elif word == "Detach":
            state[number] = "detached"
        elif word == "ReleaseInstance":
            state[number] = "released"
        elif word in ("Idle", "Message") and now != "attached":
            bad.append(line)
    return bad


def probe_calls(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


def numbered(calls, prefix=""):
    """The instance numbers of the probe's calls that start with prefix."""
    return {line.rsplit(" #", 1)[1] for line in calls if " #" in line and line.startswith(prefix)}


def drawn_after(calls, sign, thrower):
    """The instances, but the thrower, that got an Idle after the line sign."""
    after = calls[calls.index(sign) + 1:] if sign in calls else []
    return numbered(after, "Idle ") - thrower


def run_armed(what, switches, change, enough, waiting):
    """Runs the bar on the probe with the switches, armed (PW_PROBE_ARMED_BY)
    once the bar is open; change() then lays it out again, and the bar is
    closed once enough(calls) holds (waited for: what never came is named,
    waiting, in the message). The bar must end with 0 and leave no bar, and
    no call may reach an instance not attached or dropped. Returns the
    probe's calls."""
    armed = os.path.join(DRIVE_C, "krim-probe-armed")
    if os.path.exists(armed):
        os.remove(armed)

    def change_and_close(log, program):
        check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "%s: the bar opens" % what)
        open(armed, "w").close()
        change()
        check(pwtest.poll_until(lambda: enough(probe_calls(log)) or program.poll() is not None, interval=0.1)
              and enough(probe_calls(log)), "%s: %s never came: %s" % (what, waiting, probe_calls(log)[-8:]))
        drive("command", 101)
    code, calls, _ = run_probe(dict(switches, PW_PROBE_NUMBERED="1", PW_PROBE_ARMED_BY=pwtest.native_path(armed)),
                               change_and_close)
    os.remove(armed)
    check(code == 0, "%s: the bar ends with 0, not %r" % (what, code))
    bad = misuse(calls)
    check(not bad, "%s: %d calls to instances not attached or dropped: %s" % (what, len(bad), bad[:6]))
    check(drive("count").get("count") == "0", "%s: no bar is left" % what)
    return calls


def faults_in_a_redock(packages):
    """The ticker's seven instances, one of them misbehaving once the bar
    runs, and the bar resized (the layout is made from a message the system
    sends, as at a display change's redock, where Wine swallows a fault) or
    switched from Single Tile to the ticker: it throws from a call, faults in
    Detach, or lets a resize through inside CreateInstance, Attach or Detach
    (a layout inside that call). No call reaches an instance not attached or
    one that misbehaved, and the bar ends with 0 when closed. A throw drops
    that instance alone and a resize inside a call drops none: the others go
    on being drawn, and every one but the thrower is released at close."""
    packages.install_library(PROBE, "Probe Visual")
    rows = [("FAULT", "Detach", "resize"), ("THROW", "Attach", "resize"), ("THROW", "Detach", "resize"),
            ("THROW", "Message", "resize"), ("THROW", "Idle", "resize"), ("THROW", "RunScript", "resize"),
            ("THROW", "CreateInstance", "ticker"), ("RESIZE", "CreateInstance", "ticker"),
            ("RESIZE", "Attach", "resize"), ("RESIZE", "Detach", "resize")]
    for how, call, change in rows:
        what = "%s in %s" % (how.lower(), call)
        write_prefs(dict(BASE, VMod=4 if change == "resize" else 0))
        sign = "%s %s%s" % (call, {"FAULT": "faults", "THROW": "throws", "RESIZE": "resizes"}[how],
                            "" if call == "CreateInstance" else " #2")
        thrower = {"2"} if how == "THROW" and call != "CreateInstance" else set()

        def resize_or_switch():
            if change == "resize":
                check(rect(drive("resize", 100))[1] > 0, "%s: the bar is resized" % what)
            else:
                check(drive("command", 124).get("found") == "1", "%s: the bar is switched to the ticker" % what)
        # Frames after it, unless it never came back. CreateInstance: the
        # second one made once armed (the instance it makes is the third).
        calls = run_armed(what, {"PW_PROBE_" + how: call, "PW_PROBE_INSTANCE": "2"}, resize_or_switch,
                          lambda calls: sign in calls and (how == "FAULT" or
                                                           len(drawn_after(calls, sign, thrower)) >= 3),
                          "the misbehaviour (%s)%s" % (sign, "" if how == "FAULT" else ", then three instances drawn"))
        check(sign in calls, "%s: the probe misbehaved: %s" % (what, calls[-6:]))
        # A fault never came back: the engine is asked for no lifetime call
        # again.
        if how == "FAULT" or sign not in calls:
            continue
        numbers, released = numbered(calls), numbered(calls, "ReleaseInstance #")
        check(released == numbers - thrower, "%s: released at close: %s of %s" % (what, sorted(released),
                                                                                   sorted(numbers)))
        # The ticker shows four or five tiles of instances along the bar.
        drawn = drawn_after(calls, sign, thrower)
        check(len(drawn) >= 3, "%s: instances drawn after it: %s" % (what, sorted(drawn)))


def every_instance_misbehaving(packages):
    """The ticker's seven instances, every one of which misbehaves in every
    call of one kind once the bar runs, and the bar resized: it lets a resize
    of the size the bar has through in every Attach (a layout that changes
    nothing: each instance is attached once for the new size, and all are
    drawn), or throws from every Idle (each instance dropped at its first
    frame; the bar goes on, black, and ends with 0 when closed). No call
    reaches an instance not attached or dropped."""
    packages.install_library(PROBE, "Probe Visual")
    write_prefs(dict(BASE, VMod=4))
    for how, call in (("RESIZE", "Attach"), ("THROW", "Idle")):
        what = "%s in every %s" % (how.lower(), call)
        sign = "%s %s #" % (call, "resizes" if how == "RESIZE" else "throws")

        def signs(calls):
            return numbered(calls, sign)

        def resize():
            check(rect(drive("resize", 100))[1] > 0, "%s: the bar is resized" % what)
        # The six instances in sight drawn after it, or thrown.
        calls = run_armed(what, {"PW_PROBE_" + how: call, "PW_PROBE_INSTANCE": "0"}, resize,
                          lambda calls: len(signs(calls) if how == "THROW" else drawn_after(calls, sign + "1", set()))
                          >= 6, "six instances thrown" if how == "THROW" else "six instances drawn after %s1" % sign)
        numbers, released = numbered(calls), numbered(calls, "ReleaseInstance #")
        if how == "THROW":
            check(len(signs(calls)) >= 6, "%s: the instances in sight threw: %s" % (what, sorted(signs(calls))))
            check(released == numbers - signs(calls), "%s: released at close: %s of %s" % (
                what, sorted(released), sorted(numbers)))
            continue
        after = calls[calls.index(sign + "1") + 1:] if sign + "1" in calls else []
        attaches = [line for line in after if line.startswith("Attach 0x")]
        check(len(attaches) <= 7, "%s: each instance attached once for the new size: %d" % (what, len(attaches)))
        drawn = drawn_after(calls, sign + "1", set())
        check(len(drawn) >= 6, "%s: instances drawn after it: %s" % (what, sorted(drawn)))
        check(released == numbers, "%s: released at close: %s of %s" % (what, sorted(released), sorted(numbers)))


def fault_in_the_first_layout(packages):
    """The ticker's seven instances, the second of which faults in RunScript
    inside the first layout (Wine swallows it where the message that made
    the layout was sent, and the rest of the layout is skipped): the next
    frame lays the bar out again. The other six are attached and drawn, no
    call reaches the faulty one, and the six are released at close; the bar
    ends with 0."""
    packages.install_library(PROBE, "Probe Visual")
    write_prefs(dict(BASE, VMod=4))
    what = "a fault in RunScript at the first layout"
    sign = "RunScript faults #2"

    def close_once_drawn(log, program):
        check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "%s: the bar opens" % what)
        check(pwtest.poll_until(lambda: len(drawn_after(probe_calls(log), sign, set())) >= 5
                                or program.poll() is not None, interval=0.1)
              and len(drawn_after(probe_calls(log), sign, set())) >= 5,
              "%s: five instances drawn after the fault never came: %s" % (what, probe_calls(log)[-8:]))
        drive("command", 101)
    code, calls, _ = run_probe({"PW_PROBE_FAULT": "RunScript", "PW_PROBE_INSTANCE": "2", "PW_PROBE_NUMBERED": "1"},
                               close_once_drawn)
    check(code == 0, "%s: the bar ends with 0, not %r" % (what, code))
    check(sign in calls, "%s: the probe faulted: %s" % (what, calls[:12]))
    bad = misuse(calls)
    check(not bad, "%s: %d calls to instances not attached or dropped: %s" % (what, len(bad), bad[:6]))
    # The ticker shows six of the seven at a time.
    drawn = drawn_after(calls, sign, set())
    check(len(drawn) >= 5 and "2" not in drawn, "%s: instances drawn after it: %s" % (what, sorted(drawn)))
    numbers, released = numbered(calls), numbered(calls, "ReleaseInstance #")
    check(released == numbers - {"2"}, "%s: released at close: %s of %s" % (what, sorted(released), sorted(numbers)))


def ended_or_resized_inside_a_call(packages):
    """The bar closed or resized by the second of its instances inside each of
    its calls (an engine's nested message loop), from Random Tiles switched to
    the ticker (five instances, then seven) once the bar runs. A close waits
    for the call: the bar is still there when the call is back, nothing
    reaches the engine inside the call, no frame is drawn after it, every
    instance is released and the bar ends with 0. A resize is laid out and
    the frames go on until the bar is closed."""
    packages.install_library(PROBE, "Probe Visual")
    armed = os.path.join(DRIVE_C, "krim-probe-armed")
    layout_calls = ("CreateInstance", "Attach", "Detach", "RunScript")
    rows = [("CLOSE", call) for call in layout_calls + ("Idle", "Message")] + [
        ("RESIZE", call) for call in ("Idle", "Message", "RunScript")]
    for how, call in rows:
        what = "%s in %s" % (how.lower(), call)
        tag = "" if call == "CreateInstance" else " #2"
        asked = "%s %s%s" % (call, "closes" if how == "CLOSE" else "resizes", tag)
        back = "%s %s%s" % (call, "closed" if how == "CLOSE" else "resized", tag)
        write_prefs(dict(BASE, VMod=1))
        if os.path.exists(armed):
            os.remove(armed)

        def drive_it(log, program):
            check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "%s: the bar opens" % what)
            open(armed, "w").close()
            if call in layout_calls:
                drive("command", 124)
            if how == "RESIZE":
                def drawn_after():
                    calls = probe_calls(log)
                    return back in calls and any(c.startswith("Idle") for c in calls[calls.index(back):])
                came = pwtest.poll_until(lambda: drawn_after() or program.poll() is not None)
                check(came, "%s: the resize and a frame after it, or the bar's end" % what)
                drive("command", 101)
        switches = {"PW_PROBE_" + how: call, "PW_PROBE_INSTANCE": "2", "PW_PROBE_NUMBERED": "1",
                    "PW_PROBE_ARMED_BY": pwtest.native_path(armed)}
        if how == "RESIZE":
            switches["PW_PROBE_RESIZE_TO"] = "400x60"
        code, calls, swallowed = run_probe(switches, drive_it)
        os.remove(armed)
        check(code == 0, "%s: the bar ends with 0, not %r" % (what, code))
        check(not swallowed, "%s: the bar raises no exception: %s" % (what, swallowed))
        check(asked in calls and back in calls, "%s: the probe asked it inside the call: %s" % (what, calls[-8:]))
        if asked in calls and back in calls:
            inside = calls[calls.index(asked) + 1:calls.index(back)]
            after = calls[calls.index(back) + 1:]
            if how == "CLOSE":
                check(not inside, "%s: calls inside the call: %s" % (what, inside[:6]))
                drawn = [c for c in after if c.startswith(("Idle", "Message"))]
                check(not drawn, "%s: frames after the close was asked: %s" % (what, drawn[:4]))
            else:
                # Laid out once the call is back: no instance is made,
                # attached, detached or released inside another's call.
                lifetime = [c for c in inside if c.startswith(("CreateInstance", "ReleaseInstance", "Attach", "Detach"))]
                check(not lifetime, "%s: lifetime calls inside the call: %s" % (what, lifetime[:6]))
                check(any(c.startswith("Attach") for c in after), "%s: attached again after the call: %s" % (what, after[:8]))
        bad = misuse(calls)
        check(not bad, "%s: %d calls to instances not attached or dropped: %s" % (what, len(bad), bad[:6]))
        made = len([c for c in calls if c.startswith("CreateInstance 0 [")])
        released = numbered(calls, "ReleaseInstance #")
        check(len(released) == made and released == numbered(calls),
              "%s: released: %s of %d made" % (what, sorted(released), made))
        check(drive("count").get("count") == "0", "%s: no bar is left" % what)


def bounded(edge, w, h, t):
    """The thickness a bar docks with: at most half the screen across its edge."""
    return min(t, (w if edge in (0, 2) else h) // 2)


def docked(edge, w, h, t, got):
    """Whether a bar lies at its edge of a w x h screen, t thick. Space that
    Wine's shell still keeps for a bar killed earlier may shorten it or push
    it inwards: it lies inside the screen, t thick, each side less than a
    quarter of the screen from where it would be without that space."""
    left, top, right, bottom = got
    want = edge_rect(edge, w, h, t)
    across = right - left if edge in (0, 2) else bottom - top
    near = all(abs(a - b) < (w if i % 2 == 0 else h) // 4 for i, (a, b) in enumerate(zip(got, want)))
    return across == t and near and left >= 0 and top >= 0 and right <= w and bottom <= h


def thickness_bound(packages):
    """A thickness saved on a larger screen: the bar docks at most half the
    screen thick, and the file keeps the thickness for a larger screen; a
    frame drag stops at the bound too."""
    packages.install(STAND_IN)
    for edge, t in ((3, 1100), (2, 1100), (1, 500)):
        write_prefs(dict(BASE, VEge=edge, VWth=t))
        program = start()
        seen = drive("wait", pwtest.HANG_GUARD // 2)
        w, h = screen(seen)
        check(docked(edge, w, h, bounded(edge, w, h, t), rect(seen)),
              "edge %d, %d thick on %dx%d: %s" % (edge, t, w, h, seen.get("rect")))
        if edge == 3:
            seen = drive("resize", 700)
            sizing = tuple(int(v) for v in seen.get("sizing", "0,0,0,0").split(","))
            check(sizing == edge_rect(3, w, h, h // 2), "a drag to 700 stops at half the screen: %s" % (sizing,))
            check(docked(3, w, h, h // 2, rect(seen)), "and docks there: %s" % seen.get("rect"))
            check(read_prefs().get("VWth") == str(t), "the bar at the bound keeps %d: %s" % (t, read_prefs()))
            seen = drive("resize", 100)
            check(docked(3, w, h, 100, rect(seen)), "a drag to 100 docks 100 thick: %s" % seen.get("rect"))
            check(read_prefs().get("VWth") == "100", "a thinner bar is kept: %s" % read_prefs())
        drive("command", 101)
        finish(program, "edge %d, %d thick" % (edge, t))
        if edge != 3:
            check(read_prefs().get("VWth") == str(t), "edge %d keeps %d in the file: %s" % (edge, t, read_prefs()))


def display_changes(packages):
    """The display mode changes under the running bar: it docks on each new
    screen with the thickness it keeps (bounded there), comes back where it
    was when the mode is put back, and goes on drawing."""
    packages.install(STAND_IN)
    sizes = [(800, 600), (1280, 1024), (640, 480)]
    for edge, t in ((3, 400), (2, 40), (0, 300)):
        write_prefs(dict(BASE, VEge=edge, VWth=t))
        program = start()
        seen = drive("wait", pwtest.HANG_GUARD // 2)
        before = rect(seen)
        # The driver puts the mode back at the end, and so does Wine when the
        # program that changed it ends.
        seen = drive("modes", edge, t, *[v for size in sizes for v in size])
        for n in range(1, len(sizes) + 2):
            w, h = screen(seen, "screen.%d" % n)
            what = "edge %d, %d thick, mode %d (%dx%d)" % (edge, t, n, w, h)
            check(seen.get("result.%d" % n) == "0", "%s: the mode is taken: %s" % (what, seen))
            if n <= len(sizes):
                check((w, h) == sizes[n - 1], "%s: the screen is the mode's" % what)
            got = rect(seen, "rect.%d" % n)
            check(docked(edge, w, h, bounded(edge, w, h, t), got), "%s: docked at %s" % (what, got))
        check(rect(seen, "rect.%d" % (len(sizes) + 1)) == before, "edge %d: back where it was: %s" % (edge, before))
        drawing("edge %d, after the mode changes" % edge)
        drive("command", 101)
        finish(program, "display changes at edge %d" % edge)
        check(read_prefs().get("VWth") == str(t), "edge %d: the file keeps %d: %s" % (edge, t, read_prefs()))


def lingering_library_teardown(packages):
    """A library of the layer beneath whose teardown at the process's exit
    takes two seconds (a graphics driver's starved low-priority thread did
    so on a busy machine): Wine kills a process whose exit lingers past half
    a second, so the closed bar must end before that teardown, with 0."""
    compiler = shutil.which("gcc") or shutil.which("cc")
    check(compiler is not None, "a C compiler builds the lingering library")
    if not compiler:
        return
    packages.install(STAND_IN)
    write_prefs(BASE)
    with tempfile.TemporaryDirectory() as tmp:
        library = os.path.join(tmp, "linger_at_exit.so")
        subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library,
                        os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools", "linger_at_exit.c")], check=True)
        for i in range(2):
            program = start({"LD_PRELOAD": library, "PW_LINGER_MS": "2000",
                             "PW_LINGER_IN": os.path.basename(PROGRAM)})
            check(drive("wait", pwtest.HANG_GUARD // 2).get("found") == "1", "lingering teardown %d: the bar opens" % i)
            drive("command", 101)
            finish(program, "lingering teardown %d: the bar closed" % i)


def main():
    with pwtest.EnginePackages() as packages:
        for case in (docking_menus_and_keeping, welcome_dialog, missing_engine, unreadable_prefs,
                     simultaneous_starts, closed_inside_a_frame, faults_at_close, faults_in_a_redock,
                     every_instance_misbehaving, fault_in_the_first_layout, ended_or_resized_inside_a_call,
                     thickness_bound, display_changes, lingering_library_teardown):
            print("--", case.__name__)
            case(packages)
    pwtest.finish()


if __name__ == "__main__":
    main()
