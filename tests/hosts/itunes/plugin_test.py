#!/usr/bin/python3
"""Quorvane_iTunes played by the iTunes harness under Wine.

With the probe engine installed as the Quorvane package, the engine's calls
and requests are read back and checked against what the harness sent: the
sound handed to 'GetS' is computed here from the render bytes the harness
reports; track information with its throttling; events; cover art through
QuickTime handles; full screen; the settings block kept by iTunes; the window
procedure put back on the right window; an instance that throws from a call
the player's events or pacing reach is never called again, and the player
goes on. With the stand-in engine the visual is read back from the harness
window's pixels; without an engine 'init' fails.

Packages go where the plug-in looks, <Program Files>\\Pellucidworks\\Quorvane
of the prefix; a package already there is moved aside and put back.

usage: plugin_test.py HARNESS PLUGIN PROBE_ENGINE STAND_IN_PACKAGE OBJDUMP
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest  # noqa: E402
from pwtest import check  # noqa: E402
import pwitunes  # noqa: E402

HARNESS, PLUGIN, PROBE_ENGINE, STAND_IN, OBJDUMP = sys.argv[1:6]
DESCRIPTOR = 'TARG="ITUNES" Name="iTunes"' + " " * 12 + "Real=1 FS=2 Kybd=1 Mous=0 HAud=1" + " " * 26
AREA = "20,20,340,260"
# A settings block as the plug-in keeps it: size, width, height, depth (two
# 16-bit halves), zero, twelve reserved bytes.
KEPT_SETTINGS = struct.pack("<iiihhi12x", 32, 800, 600, 16, 0, 0).hex()
SETTINGS_HEIGHT_90 = struct.pack("<iiihhi12x", 32, 800, 90, 16, 0, 0).hex()

# The probe engine's sound requests: samples, gain, bands, bins per band, first bin.
CASES = [(512, 1.0, 32, 4, 1), (100, 2.0, 600, 0, 0), (256, 0.5, 10, -3, -20),
         (40, 1.0, 5, 8, 600), (300, 1.0, 2, 6, 500), (256, 1.5, 513, 1, 0)]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def expected_sound(case, data):
    """What 'GetS' must hold, from the render bytes; none without data."""
    wanted, gain, bands_wanted, per_band, first = CASES[case]
    if data is None:
        return [], []
    w0, w1, s0, s1 = data[1:513], data[513:1025], data[1026:1538], data[1538:2050]
    scale = f32(f32(gain) * f32(0.0021))
    samples = [f32(scale * (w0[2 * i] + w0[2 * i + 1] + w1[2 * i] + w1[2 * i + 1] - 512))
               for i in range(max(0, min(wanted, 256)))]
    per_band = max(per_band, 1)
    position = min(max(first, 0), 512)
    bands = []
    while len(bands) < bands_wanted and position < 512:
        bins = range(position, min(position + per_band, 512))
        bands.append(f32(f32(0.5 / per_band) * sum(s0[k] + s1[k] for k in bins)))
        position = bins.stop
    return samples, bands


def parse_sound(line):
    """A 'GetS' line of the engine log: case, samples, bands, guard."""
    m = re.match(r"GetS case=(\d+) -> (-?\d+) samples=(-?\d+)(.*) bands=(-?\d+)(.*) guard=(\w+)$", line)
    return (int(m.group(1)), int(m.group(2)), [float(v) for v in m.group(4).split()],
            [float(v) for v in m.group(6).split()], m.group(7))


def close(a, b):
    return len(a) == len(b) and all(abs(x - y) <= 1e-6 * max(1.0, abs(y)) for x, y in zip(a, b))


def check_sound(gets, renders, expected_data, where):
    check(len(gets) >= len(expected_data), f"{where}: {len(gets)} sound requests, want {len(expected_data)}")
    for n, (line, data_number) in enumerate(zip(gets, expected_data)):
        case, result, samples, bands, guard = parse_sound(line)
        want_samples, want_bands = expected_sound(case, renders[data_number] if data_number else None)
        check(result == 0 and guard == "ok", f"{where}: request {n}: {line[:80]}")
        check(close(samples, want_samples), f"{where}: request {n} (case {case}, render {data_number}): samples "
              f"{samples[:4]}... ({len(samples)}) != {want_samples[:4]}... ({len(want_samples)})")
        check(close(bands, want_bands), f"{where}: request {n} (case {case}, render {data_number}): bands "
              f"{bands[:4]}... ({len(bands)}) != {want_bands[:4]}... ({len(want_bands)})")


def run(tmp, name, script, env=None):
    """Runs the harness on the plug-in; returns (exit code, report, engine log)."""
    return pwitunes.run_harness(HARNESS, PLUGIN, tmp, name, script, "PW_ITUNES_ENGINE_LOG", env=env)


def renders_of(report):
    out = {}
    for line in report:
        if line.startswith("render ") and not line.startswith("render none"):
            _, n, data = line.split(" ")
            out[int(n)] = bytes.fromhex(data)
    return out


def results_of(report, code):
    prefix = f"send {code} -> "
    return [int(line[len(prefix):]) for line in report if line.startswith(prefix)]


def in_order(lines, wanted):
    """True when the wanted lines appear in this order (others between)."""
    it = iter(lines)
    return all(any(line == w for line in it) for w in wanted)


def exports_and_imports():
    out = subprocess.run([OBJDUMP, "-p", PLUGIN], capture_output=True, text=True, check=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0] if "[Ordinal/Name Pointer]" in out else ""
    names = re.findall(r"\]\s+(\S+)", table)
    check(names == ["iTunesPluginMain"], f"the plug-in exports {names}")
    dlls = sorted(set(d.lower() for d in re.findall(r"DLL Name:\s*(\S+)", out)))
    check(not [d for d in dlls if "qtml" in d or "quorvane" in d or "probe" in d],
          f"QuickTime and the engine are loaded at run time, not imported: {dlls}")


def session_with_probe(tmp, packages):
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    cover = pwtest.tiny_png(8, (30, 200, 90))
    cover_path = os.path.join(tmp, "cover.png")
    with open(cover_path, "wb") as f:
        f.write(cover)
    long_title = "L" * 300
    script = "\n".join([
        f'artwork "{pwtest.native_path(cover_path)}" PNGf',
        "main init",
        "init",
        "show",
        "play",
        "render 8",
        "stop",
        "idle 1",
        "play",
        'track "First" "Band" "Album"',
        'track "Second" "Band" "Album"',
        'settrack "Third Caf\u00e9 \u2615 \U0001d11e" "Band" "Album"',
        "play",
        'track "Fourth" "Band" "Album"',
        'settrack "" "Artist X" "Album X" "file.mp3"',
        "play",
        'stream "Radio One" "http://radio.example/one" "On air"',
        "play",
        "notrack",
        'stream "Radio Two" "" "Late show"',
        "play",
        "notrack",
        f'settrack "{long_title}" "" ""',
        "play",
        "key s",
        "mouse 30 40 when=100",
        "mouse 31 41 when=120",
        "mouse 32 42 control when=1000",
        "key x",
        "key x code=7 option",
        "key x code=7 control shift",
        "key x command",
        "key 28", "key 29", "key 30", "key 31",
        "updateevent",
        "key a",
        "handles",
        "artwork none",
        "key a",
        "key n",
        "key f",
        "key g",
        "answer sful -7",
        "key f",
        "answer sful normal",
        "pause",
        "key s",
        "unpause",
        "key p",
        "window 2", "show", "wndproc", "reach 2", "destroy 2",
        "window 3", "show", "reach 3", "wndproc",
        "window 1", "show", "wndproc", "reach 1", "reach 3",
        "click 50 60",
        "click 50 60 right",
        "timers",
        "hide",
        "stop",
        "key s",
        "clear",
        "wndproc",
        "init",
        "clear",
        "settings " + SETTINGS_HEIGHT_90,
        "init",
        "clear",
        "main clear",
        "handles",
    ]) + "\n"
    code, report, log = run(tmp, "probe", script)
    check(code == 0, f"probe session exit {code}: {report[-3:]}")

    # Registration and start.
    check('call rvis -> 0 name="Quorvane" options=8 creator=hook version=00800001 handler=set ref=null interval=-1 '
          'channels=2,2 sizes=200,100,32767,32767 depths=8,32 align=0' in report, "registration record")
    check(in_order(report, ["main init -> 0", "call gprf -> -43 room=32 none",
                            "call sfop -> 0 depths=0,32,0 size=1024,768", "send init -> 0", "init options=2 ref=set"]),
          "init reads the settings, tells the full-screen mode and answers its reference")
    check(log[:3] == ["GetPWVisualAPI 14", f"CreateInstance 0 [{DESCRIPTOR}]", f"Attach kind=0x4 rect={AREA} target=iTunes"],
          f"binding, descriptor and attach: {log[:3]}")

    # Sound: show renders without data; renders 1-8 with theirs; idle while stopped without.
    renders = renders_of(report)
    gets = [line for line in log if line.startswith("GetS ")]
    check_sound(gets, renders, [None] + list(range(1, 9)) + [None], "probe")
    check(all(line.endswith("guard=ok") for line in gets), "a sound request written past its buffers")

    # Track information: throttled changes, forced plays, streams.
    tracks = [line for line in log if line.startswith("Message Trck")]
    want = [("First", "Band", "Album"), ("Third Caf\u00e9 \u2615 \U0001d11e", "Band", "Album"),
            ("file.mp3", "Artist X", "Album X"), ("Radio One", "", "http://radio.example/one"),
            ("Radio Two", "", "Late show"), ("L" * 255, "", "")]
    got = [re.match(r"Message Trck size=3100 mask=0xe0 title=\[(.*)\] artist=\[(.*)\] album=\[(.*)\] b=0$", t)
           for t in tracks]
    check(all(got) and [g.groups() for g in got] == want,
          "track changes within 2 s send once, plays always send: " + repr([t[13:90] for t in tracks]))

    # Events and play state.
    messages = [line for line in log if line.startswith("Message ") and not line.startswith("Message Trck")]
    check(in_order(messages, [
        "Message Key  a=0x73 b=0x0",
        "Message Mous a=0x28001e b=0x10", "Message Mous a=0x29001f b=0x40", "Message Mous a=0x2a0020 b=0x20",
        "Message Key  a=0x78 b=0x0", "Message Key  a=0x7 b=0x2", "Message Key  a=0x7 b=0x5",
        "Message Key  a=0x78 b=0x8",
        "Message Joys a=0x810000 b=0xb4", "Message Joys a=0x810000 b=0x0", "Message Joys a=0x810000 b=0x5a",
        "Message Joys a=0x810000 b=0x10e", "Message Refr a=0x0 b=0x0"]), "events as the engine got them")
    vevt = results_of(report, "vevt")
    check(vevt[:13] == [0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 0, 0, -4], f"event answers {vevt[:13]}")
    check([line for line in log if line.startswith("PSta")] == ["PSta -> 0 state=11", "PSta -> 0 state=12",
                                                                  "PSta -> 0 state=10"], "play states")

    # Cover art through QuickTime handles, given and taken back.
    check(in_order(log, [f"GArt -> 0 kind=IBuf handle=set size={len(cover)} head={cover[:8].hex()}",
                         "RArt -> 0 zeroed=1", "GArt -> -55027",
                         "GArt null -> -55011", "RArt null -> -55011", "RArt empty -> -55011"]), "cover art requests")
    check(in_order(report, [f"call covr -> 0 handle=set size={len(cover)}", "handles live=0 locked=0",
                            "call covr -> -43 none"]), "the handle is disposed of")
    check(report[-2:] == ["handles live=0 locked=0", "end"], f"handles at the end: {report[-2:]}")

    # Full screen asked for, left, and refused.
    check(in_order(log, ["FSHt 1 -> 0", "FSHt 0 -> 0", "FSHt 1 -> -55010"]), "full-screen answers")
    check(in_order(report, ["call sful -> 0 on=1", "call sful -> 0 on=0", "call sful -> -7 forced"]),
          "full screen through 'sful'")

    # The settings block: filled by 'FSPr', stored at 'clr ', read at the next 'init'; one of height 90 is not.
    kept = KEPT_SETTINGS
    check(in_order(report, [f"call sprf -> 0 size=32 data={kept}", "send clr  -> 0", "call gprf -> 0 room=32 size=32",
                            "call sfop -> 0 depths=16,32,16 size=800,600", "send init -> 0",
                            "call sprf -> 0 size=32 data=" + kept, "call gprf -> 0 room=32 size=32",
                            "call sfop -> 0 depths=0,32,0 size=1024,768"]), "settings round trip")
    check(log.count("FSPr -> 0") == 1, "FSPr")

    # The window procedure goes back to the right window.
    check(in_order(report, ["wndproc 1=own 2=other", "reach 2=yes", "reach 3=yes", "wndproc 1=own 3=other",
                            "wndproc 1=other 3=own", "reach 1=yes", "reach 3=yes"]), "subclassing follows the window")
    check(in_order(report, ["send clr  -> 0", "wndproc 1=own 3=own"]), "the procedure is put back when the host goes")
    attaches = [line for line in log if line.startswith("Attach")]
    check(attaches[1:4] == [f"Attach kind=0x4 rect={AREA} target=iTunesHarnessWindow2",
                            f"Attach kind=0x4 rect={AREA} target=iTunesHarnessWindow3",
                            f"Attach kind=0x4 rect={AREA} target=iTunes"], f"attached windows {attaches}")
    check(in_order(messages, ["Message Mous a=0x3c0032 b=0x10", "Message Mous a=0x3c0032 b=0x20"]),
          "clicks in the window reach the engine on release")
    timers = [line for line in report if line.startswith("timers ")]
    check(timers and int(timers[0].split("timer55=")[1]) >= 0, "timer report")
    check(in_order(log, ["Detach", "ReleaseInstance", "ReleasePWVisualAPI"]), "hide detaches, clear releases")


def kept_render_data(tmp, packages):
    """Render data that arrive before the engine's delay has passed are kept
    whole and used by a render without data."""
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    script = "main init\ninit\nshow\nplay\nrender 1\nrender 1\npump 900\nrender none\nclear\nmain clear\n"
    code, report, log = run(tmp, "kept", script, env={"PW_ITUNES_ENGINE_DELAY": "800",
                                                       "PW_ITUNES_ENGINE_CASES": "0,0,4"})
    check(code == 0, f"kept-data run exit {code}")
    gets = [line for line in log if line.startswith("GetS ")]
    check(len(gets) == 3, f"{len(gets)} renders: the second data must wait for the delay")
    check_sound(gets, renders_of(report), [None, 1, 2], "kept")


def release_after_twenty_seconds(tmp, packages):
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    script = "main init\ninit\nshow\nhide\nidle 1\npump 21000\nidle 1\nidle 1\nshow\nclear\nmain clear\n"
    code, _, log = run(tmp, "release", script)
    check(code == 0, f"release run exit {code}")
    tail = [line for line in log if not line.startswith(("Idle", "GetS"))]
    check(tail[2:] == ["Attach kind=0x4 rect=%s target=iTunes" % AREA, "Detach", "Detach", "ReleaseInstance",
                       f"CreateInstance 0 [{DESCRIPTOR}]", f"Attach kind=0x4 rect={AREA} target=iTunes",
                       "Detach", "ReleaseInstance", "ReleasePWVisualAPI"],
          f"twenty seconds without a window release the instance; 'show' opens a new one: {tail}")


# The engine's call that throws, and how the player reaches it after the
# show (whose own frame is the first Idle): an event it hands the plug-in, a
# click in the window the plug-in watches, its render and idle messages.
THROW_CASES = [
    ("key event", "Message:1", ["key s"], "Message Key  a=0x73 b=0x0 #1"),
    ("mouse-down event", "Message:1", ["mouse 30 40"], "Message Mous a=0x28001e b=0x10 #1"),
    ("click in the window", "Message:1", ["click 50 60"], "Message Mous a=0x3c0032 b=0x10 #1"),
    ("render", "Idle:2", ["play", "render 1"], "Idle 1 #1"),
    ("idle", "Idle:2", ["idle 1"], "Idle 1 #1"),
]
# Everything that would reach an instance, short of a new show.
AFTER_THROW = ["render 2", "idle 2", "key s", "mouse 30 40", "click 50 60", "update", "updateevent",
               'track "Title" "Artist" "Album"', "play", "pause", "stop", "hide", "idle 1"]


def thrown_instance_is_let_go(tmp, packages):
    """An instance that throws gets no further call; the player goes on, and
    its next show opens a new instance that gets the calls."""
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    for name, call, trigger, thrown_in in THROW_CASES:
        script = ["main init", "init", "show"] + trigger + AFTER_THROW + [
            "show", "key s", "render 1", "idle 1", "hide", "clear", "wndproc", "main clear"]
        code, report, log = run(tmp, "throw-" + name.replace(" ", "-"), "\n".join(script) + "\n",
                                env={"PW_ITUNES_ENGINE_NUMBERED": "1", "PW_ITUNES_ENGINE_THROW": call})
        check(code == 0 and report[-1:] == ["end"],
              f"{name}: the player ends normally: exit {code}, {[line[:80] for line in report[-2:]]}")
        throws = [n for n, line in enumerate(log) if line.startswith("Throw ")]
        check(len(throws) == 1, f"{name}: {len(throws)} throws")
        if not throws:
            continue
        at = throws[0]
        check(log[at - 1:at + 1] == [thrown_in, f"Throw {call.split(':')[0]} #1"],
              f"{name}: thrown from {log[at - 1:at + 1]}")
        after = log[at + 1:]
        again = [line[:80] for line in after if line.endswith(" #1")]
        check(not again, f"{name}: the thrown instance is called again: {again}")
        check(in_order(after, [f"CreateInstance 0 [{DESCRIPTOR}]", f"Attach kind=0x4 rect={AREA} target=iTunes #2",
                               "Idle 1 #2", "Message Key  a=0x73 b=0x0 #2", "PSta -> 0 state=10", "Idle 1 #2",
                               "Detach #2", "ReleaseInstance #2"]) and after[-1:] == ["ReleasePWVisualAPI"],
              f"{name}: the next show's instance gets the calls, the engine is let go: {[line[:80] for line in after]}")
        check("wndproc 1=own" in report, f"{name}: the window's procedure is put back")


def close_inside_a_call(tmp, packages):
    """An engine that asks iTunes' window to close inside each of its calls:
    the window is iTunes' to close or keep (the player keeps it), the plug-in
    goes on calling the instance, and at its end detaches it before the
    release, with nothing after."""
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    script = ["main init", "init", "show", "key s", "render 1", "idle 1", "hide", "show", "idle 1", "hide", "clear",
              "wndproc", "main clear"]
    for call in ("Attach", "Idle", "Message", "Detach"):
        code, report, log = run(tmp, "close-in-" + call, "\n".join(script) + "\n",
                                env={"PW_ITUNES_ENGINE_CLOSE": call})
        check(code == 0 and report[-1:] == ["end"],
              f"close in {call}: the player ends normally: exit {code}, {[line[:80] for line in report[-2:]]}")
        check(log.count(f"Close {call}") == 1, f"close in {call}: the engine asked once")
        after = log[log.index(f"Close {call}") + 1:] if f"Close {call}" in log else []
        check(in_order(after, ["Idle 1", "Detach", "ReleaseInstance"]) and after[-1:] == ["ReleasePWVisualAPI"],
              f"close in {call}: the instance goes on to its release: {[line[:60] for line in after]}")
        released = log.index("ReleaseInstance") if "ReleaseInstance" in log else len(log)
        check(log[released:] == ["ReleaseInstance", "ReleasePWVisualAPI"],
              f"close in {call}: nothing after the release: {log[released:]}")


# What the player's window does inside one of the engine's calls: closed by
# the engine (a player whose close destroys the window), or resized (a player
# that follows with 'swin', the area 2/3 of the client: 420 x 330 after the
# probe's resize); and the player destroying the window itself.
END_CASES = [
    ("close in Attach", "closable", {"PW_ITUNES_ENGINE_CLOSE": "Attach"}, "Closed Attach"),
    ("close in Idle", "closable", {"PW_ITUNES_ENGINE_CLOSE": "Idle"}, "Closed Idle"),
    ("close in Message", "closable", {"PW_ITUNES_ENGINE_CLOSE": "Message"}, "Closed Message"),
    ("close in Detach", "closable", {"PW_ITUNES_ENGINE_CLOSE": "Detach"}, "Closed Detach"),
    ("resize in Attach", "follow", {"PW_ITUNES_ENGINE_RESIZE": "Attach"}, "Resized Attach"),
    ("resize in Idle", "follow", {"PW_ITUNES_ENGINE_RESIZE": "Idle"}, "Resized Idle"),
    ("resize in Message", "follow", {"PW_ITUNES_ENGINE_RESIZE": "Message"}, "Resized Message"),
    ("resize in Detach", "follow", {"PW_ITUNES_ENGINE_RESIZE": "Detach"}, "Resized Detach"),
    ("the player destroys it", "destroy 1", {}, "Message Key  a=0x73 b=0x0"),
]
ENGINE_CALLS = ("Attach", "Detach", "Idle", "Message")


def window_ends_inside_a_call(tmp, packages):
    """A close asked inside a call waits for it; the engine is detached while
    its window exists (on the window's WM_DESTROY, also where the player
    destroys it) and gets nothing on it after, and a new show gets a new
    window. A resize inside a call reaches the engine as an Attach at the new
    area once the call is back (none after 'hide'). No call is made inside
    another, and every instance is released."""
    packages.install_library(PROBE_ENGINE, "Probe Visual")
    for name, how, env, anchor in END_CASES:
        setup, trigger = (["destroy 1"], []) if how.startswith("destroy") else ([], [how])
        script = ["main init"] + trigger + ["init", "show", "key s"] + setup + [
            "render 1", "idle 1", "hide", "wndproc", "show", "key s", "idle 1", "hide", "clear", "main clear"]
        code, report, log = run(tmp, "end-" + name.replace(" ", "-"), "\n".join(script) + "\n", env=env)
        check(code == 0 and report[-1:] == ["end"],
              f"{name}: the player ends normally: exit {code}, {[line[:80] for line in report[-2:]]}")
        bad = [line for line in log if line.endswith((" gone", " nested"))]
        check(not bad, f"{name}: calls on a window that is gone or inside another call: {bad[:4]}")
        check(anchor in log, f"{name}: {anchor!r} in {[line[:60] for line in log]}")
        if anchor not in log:
            continue
        after = log[log.index(anchor) + 1:]
        calls = [line for line in after if line.startswith(ENGINE_CALLS)]
        attaches = [line for line in log if line.startswith("Attach")]
        if name.startswith("resize in Detach"):
            check(len(attaches) == 2, f"{name}: a resize after 'hide' attaches nothing: {attaches}")
        elif name.startswith("resize"):
            check(calls[:1] == ["Attach kind=0x4 rect=20,20,440,350 target=iTunes"],
                  f"{name}: attached at the new area once the call is back: {calls[:2]}")
        else:
            # Up to the next show's Attach: a Detach first, and no frame.
            until = calls[:next((n for n, line in enumerate(calls) if line.startswith("Attach")), len(calls))]
            first = until[0] if until else ""
            check(first == "Detach" or (name == "close in Detach" and "Detach" not in until),
                  f"{name}: detached while the window exists, first: {until[:3]}")
            check(not [line for line in until if line.startswith("Idle")], f"{name}: frames after: {until[:6]}")
            check("wndproc" in report, f"{name}: the player's window is gone: {[r for r in report if r.startswith('wndproc')]}")
            check(in_order(after, [f"Attach kind=0x4 rect={AREA} target=iTunes", "Idle 1"]),
                  f"{name}: the next show draws in a new window: {[line[:60] for line in after]}")
        check(log[-2:] == ["ReleaseInstance", "ReleasePWVisualAPI"] and log.count("ReleaseInstance") == 1,
              f"{name}: the instance is released, nothing after: {log[-3:]}")


def stand_in_draws(tmp, packages):
    packages.install(STAND_IN)
    code, report, _ = run(tmp, "stand-in", None)
    check(code == 0, f"stand-in run exit {code}: {report[-3:]}")
    pixels = [line for line in report if line.startswith("pixels ")]
    m = re.match(r"pixels window=1 nonblack=(\d+) total=(\d+)", pixels[0]) if pixels else None
    check(m and int(m.group(1)) > int(m.group(2)) // 4,
          f"the stand-in engine draws in the harness window: {pixels}")
    check(results_of(report, "init") == [0] and set(results_of(report, "vrnd")) == {0}, "messages answered")


def without_engine(tmp, packages):
    packages.clear()
    code, report, _ = run(tmp, "none", "main init\ninit\nshow\nmain clear\n")
    check(code == 0 and results_of(report, "init") == [-43] and "init options=0 ref=null" in report,
          f"no engine: 'init' answers -43: {report}")


def main():
    exports_and_imports()
    with tempfile.TemporaryDirectory() as tmp, pwtest.EnginePackages() as packages:
        session_with_probe(tmp, packages)
        kept_render_data(tmp, packages)
        stand_in_draws(tmp, packages)
        without_engine(tmp, packages)
        thrown_instance_is_let_go(tmp, packages)
        close_inside_a_call(tmp, packages)
        window_ends_inside_a_call(tmp, packages)
        release_after_twenty_seconds(tmp, packages)
    pwtest.finish()


if __name__ == "__main__":
    main()
