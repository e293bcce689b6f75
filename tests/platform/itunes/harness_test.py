#!/usr/bin/python3
"""The iTunes harness plays iTunes for a probe plug-in: every call of the
application procedure is answered and reported, every message arrives with the
blocks and records the harness reports, and what the probe received matches
what the harness says it sent.

usage: harness_test.py HARNESS PROBE_PLUGIN QUICKTIME_LIBRARY
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import pwtest  # noqa: E402
from pwtest import check  # noqa: E402
import pwitunes  # noqa: E402

HARNESS, PROBE, QUICKTIME = sys.argv[1:4]
def run(tmp, script, plugin=PROBE, name="run"):
    """Runs the harness; returns (exit code, report lines, probe log lines)."""
    return pwitunes.run_harness(HARNESS, plugin, tmp, name, script, "PW_ITUNES_PROBE_LOG")


def expect_in(lines, line, where):
    check(line in lines, f"{where}: missing {line!r}")


def session(tmp):
    art = pwtest.tiny_png()
    art_path = os.path.join(tmp, "cover.png")
    with open(art_path, "wb") as f:
        f.write(art)
    script = "\n".join([
        "main init",
        "init",
        "settings 00112233445566778899aabbccddeeff0102",
        "init                 # now the stored settings are there, and larger than the room",
        "show",
        "pixels",
        "render 3",
        "render none",
        "window 2",
        "wndproc",
        "reach 2",
        "window 1",
        "track \"Caf\u00e9 \u2615\" \"Artist \U0001d11e\" \"Album\" \"file.mp3\"",
        "stream \"Radio\" \"http://radio.example/\" \"message\"",
        f"artwork \"{pwtest.native_path(art_path)}\" JPEG",
        "play",
        "artwork none",
        "play",
        "artwork empty",
        "play",
        "settrack \"Quiet\" \"\" \"\"",
        "play",
        "send vply",
        "mouse 30 40 control when=100",
        "key a code=12 option",
        "pause",
        "unpause",
        "stop",
        "send cnfg",
        "answer sful -7",
        "unpause",
        "answer sful normal",
        "handles",
        "clear",
        "main clear",
    ]) + "\n"
    code, report, probe = run(tmp, script, name="session")
    check(code == 0, f"session exit {code}")
    where = "report"
    expect_in(report, 'call rvis -> 0 name="Probe" options=8 creator=prob version=03801202 handler=set ref=null '
              'interval=-1 channels=2,2 sizes=64,48,1000,900 depths=16,32 align=4', where)
    expect_in(report, "main init -> 0", where)
    expect_in(report, "call gprf -> -43 room=16 none", where)
    expect_in(report, "call gprf -> 0 room=16 size=18", where)
    expect_in(report, "init options=2 ref=set", where)
    expect_in(report, f"call covr -> 0 handle=set size={len(art)}", where)
    expect_in(report, "call covr -> -43 none", where)
    expect_in(report, "call covr -> 0 handle=null size=0", where)
    expect_in(report, "call sfop -> 0 depths=16,32,32 size=800,600", where)
    expect_in(report, "call sful -> 0 on=1", where)
    expect_in(report, "call sful -> 0 on=0", where)
    expect_in(report, "call zzzz -> -4 unknown", where)
    expect_in(report, "call sful bad-header 10,5,12", where)
    expect_in(report, "call sful -> -7 forced", where)
    expect_in(report, "handles live=0 locked=0", where)
    expect_in(report, "wndproc 1=own 2=own", where)
    expect_in(report, "reach 2=yes", where)
    expect_in(report, "call sprf -> 0 size=16 data=" + bytes(range(0xA0, 0xB0)).hex(), where)
    expect_in(report, "main clr  -> 0", where)
    check(report[-1:] == ["end"], "report does not end with 'end'")
    pixels = [l for l in report if l.startswith("pixels ")]
    check(pixels == ["pixels window=1 nonblack=76800 total=76800"], f"probe's fill not read back: {pixels}")

    where = "probe"
    expect_in(probe, "main init", where)
    expect_in(probe, "gprf -43 size=16 data=" + "00" * 16, where)
    expect_in(probe, "gprf 0 size=18 data=00112233445566778899aabbccddeeff", where)
    expect_in(probe, "show class=iTunes rect=20,20,340,260 options=0", where)
    expect_in(probe, 'track title="Caf\u00e9 \u2615" artist="Artist \U0001d11e" album="Album" file="file.mp3" '
              'stream="-"', where)
    expect_in(probe, 'track title="Caf\u00e9 \u2615" artist="Artist \U0001d11e" album="Album" file="file.mp3" '
              'stream="Radio"', where)
    expect_in(probe, f"covr 0 size={len(art)} format=JPEG head={art[:8].hex()}", where)
    expect_in(probe, "render none", where)
    # A plain 'vply' carries no records; 'play' carries the one settrack set.
    expect_in(probe, 'track title="Quiet" artist="" album="" file="" stream="Radio"', where)
    expect_in(probe, 'track title="-" artist="-" album="-" file="-" stream="-"', where)
    expect_in(probe, "covr -43 handle=null", where)
    expect_in(probe, "covr 0 handle=null", where)
    # The point went to the screen and back through the window's port.
    expect_in(probe, "event what=1 message=00000000 when=100 modifiers=1000 local=30,40", where)
    check(any(l.startswith("event what=3 message=00000c61 ") and l.endswith("modifiers=0800 local=0,0")
              for l in probe), "key event not as sent")
    for line in ["sfop 0", "sful 0", "unknown -4", "bad-header -50", "sful -7", "sprf 0", "main clr "]:
        expect_in(probe, line, where)
    bad_refs = [l for l in probe if l.startswith("msg ") and not l.endswith("ref=ok")]
    check(not bad_refs, f"messages with the wrong reference: {bad_refs}")

    # The render data arrive as reported.
    sent = {}
    for l in report:
        if l.startswith("render "):
            _, n, data = l.split(" ")
            sent[int(n)] = bytes.fromhex(data)
    check(sorted(sent) == [1, 2, 3], f"render numbers {sorted(sent)}")
    for n, data in sent.items():
        check(len(data) == 2050 and data[0] == 2 and data[1025] == 2, f"render {n} layout")
        expect_in(probe, f"render {n} channels=2,2 sum={sum(data)}", where)


def default_sequence(tmp):
    code, report, probe = run(tmp, None, name="default")
    check(code == 0, f"default sequence exit {code}")
    sent = [l.split(" ")[1] for l in report if l.startswith("send ") or l.startswith("main ")]
    order = ["init", "show", "vply", "ctrk", "vrnd", "null", "ctrk", "vrnd", "vpau", "null", "vunp", "vrnd",
             "vstp", "null", "hide", "clr"]
    compact = [s for i, s in enumerate(sent) if i == 0 or s != sent[i - 1]]
    check(compact == order, f"default sequence {compact}")
    check(sent.count("vrnd") == 55 and sent.count("null") == 15, "default sequence counts")
    received = [l.split(" ")[1] for l in probe if l.startswith("msg ")]
    check(len(received) == len(sent) - 2, "the probe did not receive every message")


def failures(tmp):
    code, report, _ = run(tmp, "main init\nfrobnicate 3\nshow\n", name="bad-script")
    check(code == 4 and "error line 2: unknown command frobnicate" in report and "send show -> 0" not in report,
          f"unknown command: exit {code}, {report[-3:]}")
    code, report, _ = run(tmp, "main init\n", plugin=QUICKTIME, name="not-a-plugin")
    check(code == 3 and report == ["error the plug-in has no iTunesPluginMain"], f"not a plug-in: {code} {report}")
    code, report, _ = run(tmp, "show\n", name="unregistered")
    check(code == 0 and "send show skipped no-handler" in report, f"unregistered: {report}")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        session(tmp)
        default_sequence(tmp)
        failures(tmp)
    pwtest.finish()


if __name__ == "__main__":
    main()
