#!/usr/bin/python3
"""Monitors and display modes under Wine against independent sources: the
screen's size from the X server (or from Wine's virtual desktop, which then
stands for the screen), the mode lists against a model applied to the
platform's own display settings, and the pseudo-monitor of a system without
multi-monitor calls."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest  # noqa: E402
from pwtest import check  # noqa: E402

PROBE = sys.argv[1]
PSEUDO = "12340042"
def ask(queries):
    return dict(zip(queries, pwtest.ask(PROBE, queries)))


def screen_size():
    """Wine's virtual desktop when the prefix has one, else the X screen."""
    prefix = pwtest.wine_prefix()
    try:
        user = open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace").read()
    except OSError:
        user = ""
    uses = re.search(r'\[Software\\\\Wine\\\\Explorer\][^\[]*"Desktop"="([^"]+)"', user)
    if uses:
        size = re.search(r'\[Software\\\\Wine\\\\Explorer\\\\Desktops\][^\[]*"%s"="(\d+)x(\d+)"'
                         % re.escape(uses.group(1)), user)
        if size:
            return int(size.group(1)), int(size.group(2))
    return x_screen_size()


def x_screen_size():
    out = subprocess.run(["xdpyinfo"], capture_output=True, text=True, check=True).stdout
    m = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", out)
    return int(m.group(1)), int(m.group(2))


def expected_modes(raw, depth):
    """The model: 24 counts as 32 on both sides; each size once; sorted by
    (width << 16) | height."""
    want = 32 if depth == 24 else depth
    sizes = set()
    for w, h, bits, _ in raw:
        if (32 if bits == 24 else bits) == want:
            sizes.add((w, h))
    return sorted(sizes, key=lambda s: (s[0] << 16) | s[1])


def parse_raw(answer):
    return [tuple(map(int, item.split()[1:])) for item in answer.split(";") if item.strip()]


def main():
    width, height = screen_size()

    # Every program start under Wine costs seconds and so does every DirectDraw
    # enumeration, which most monitor helpers make: one start finds the names
    # the queries need, one more asks everything.
    platform_monitors, raw_current = pwtest.ask(PROBE, ["enummonitors", "raw -"])
    platform_monitors = [m.split() for m in platform_monitors.split(";") if m.strip()]
    check(len(platform_monitors) >= 1, "no monitor at all")
    handles = [m[0] for m in platform_monitors]
    primary = platform_monitors[0]
    check([int(v) for v in primary[1:5]] == [0, 0, width, height],
          f"the platform's primary {primary[1:5]} is not the screen {width}x{height}")
    raw = parse_raw(raw_current)
    check(bool(raw), "the platform lists no display settings")
    if not raw:
        pwtest.finish()
    sizes32 = expected_modes(raw, 32)

    # Without DirectDraw loaded there is the primary alone.
    alone = ["monitors", "byindex 0", "index -", "guid -"]
    q = alone + ["ddraw", "monitors", "raw " + primary[5]]
    q += [f"rect {h}" for h in ["-", "0"] + handles] + [f"size {h}" for h in ["-"] + handles]
    q += ["rect 777", "size 777", "desktop", "name -", f"name {handles[0]}", "name 777"]
    q += [f"index {h}" for h in handles] + ["index 777", "byindex 1", "byindex 99"]
    q += [f"guid {h}" for h in ["-"] + handles] + ["guid 777"]
    q += [f"point {width // 2} {height // 2}", "point -5000 -5000"]
    q += ["window 100 80 200 150"]
    q += [f"modes - {d}" for d in (32, 24, 16, 8, 4)] + [f"modes {handles[0]} 32", "modes 777 32"]
    q += ["records - 32 3", "records - 32 null", "records - 32 0", "records - 32 999"]
    q += ["dcbits screen", "dcbits none", "rowbytes 13 24", "rowbytes 13 1", "rowbytes 7 32", "rowbytes none"]

    # FindDisplayModeIndex against the first matching raw setting.
    finds = []
    for w, h, bits, rate in raw[:: max(1, len(raw) // 12)] + [(w, h, 32, 0) for w, h in sizes32[:2]]:
        first_index = next((i for i, (rw, rh, rb, rr) in enumerate(raw)
                            if (rw, rh, rb) == (w, h, bits) and rate in (0, rr)), -1)
        finds.append((f"find - {w} {h} {bits} {rate}", str(first_index)))
    finds += [(f"find - {raw[0][0]} {raw[0][1]} {raw[0][2]} 7", "-1"), ("find - 12345 678 32 0", "-1"),
              (f"find nosuchdevice {raw[0][0]} {raw[0][1]} {raw[0][2]} 0", "-1")]
    q += [f for f, _ in finds]

    # A system without multi-monitor calls: one pseudo-monitor, the whole screen.
    single = ["single on", "point 10 10", f"rect {PSEUDO}", "rect -", f"rect {handles[0]}", "name -",
              "window 10 10 50 50", "desktop", "single off", "point 10 10"]
    # The screen-saver switch, flipped and flipped back.
    saver = ["saver", "flipsaver", "saver", "flipsaver", "saver"]

    answers = pwtest.ask(PROBE, q + single + saver)
    a = dict(zip(q, answers))
    first = answers[:len(alone)]
    check(first[0] == "0", f"monitors without DirectDraw: {first[0]}")
    check(first[1] == "0" and first[2] == "0", "GetMonitorByIndex(0) and GetMonitorIndex without DirectDraw")
    check(first[3].startswith("0 ") and first[3].endswith(" []"), f"guid without DirectDraw: {first[3]}")

    # With DirectDraw: its primary driver (monitor 0) first, then one device per monitor.
    devices = answers[len(alone) + 1].split()
    check(devices[0] == "0" and sorted(devices[1:]) == sorted(handles), f"DirectDraw devices {devices} for {handles}")
    check(parse_raw(a["raw " + primary[5]]) == raw, "the monitor's device lists other settings")

    screen = f"1 0 0 {width} {height}"
    check(a["rect -"] == screen, f"primary rect {a['rect -']} != {screen}")
    check(a["rect 0"] == screen, "null handle is the primary")
    check(a[f"rect {handles[0]}"] == screen, f"rect of {handles[0]}: {a[f'rect {handles[0]}']}")
    check(a["size -"] == f"1 {width} {height}", f"size {a['size -']}")
    check(a["rect 777"] == "0 0 0 0 0" and a["size 777"] == "0 0 0", f"unknown monitor: {a['rect 777']}")
    union = [min(int(m[1]) for m in platform_monitors), min(int(m[2]) for m in platform_monitors),
             max(int(m[3]) for m in platform_monitors), max(int(m[4]) for m in platform_monitors)]
    check(a["desktop"] == " ".join(map(str, union)), f"desktop {a['desktop']} != {union}")
    check(a["name -"] == "0 " + primary[5] and a[f"name {handles[0]}"] == "0 " + primary[5],
          f"device name {a['name -']}")
    check(a["name 777"].startswith("-55013 "), f"unknown monitor's name: {a['name 777']}")
    for h in handles:
        check(a[f"index {h}"] == str(devices.index(h)), f"index of {h}")
    check(a["index 777"] == "0", "index of an unknown monitor")
    check(a["byindex 1"] == devices[1] and a["byindex 99"] == "0", "GetMonitorByIndex")
    check(a["guid -"].startswith("1 zero [") and len(a["guid -"]) > len("1 zero []"),
          f"primary driver: {a['guid -']}")
    for h in handles:
        check(a[f"guid {h}"].startswith("1 guid [") and a[f"guid {h}"] != "1 guid []", f"guid of {h}")
    check(a["guid 777"].startswith("0 ") and a["guid 777"].endswith(" []"), f"unknown monitor's guid: {a['guid 777']}")
    check(a[f"point {width // 2} {height // 2}"] == handles[0], "monitor at the screen's centre")
    check(a["point -5000 -5000"] == handles[0], "nearest monitor to a far point")
    check(a["window 100 80 200 150"] == f"{handles[0]} {handles[0]} 0", f"window: {a['window 100 80 200 150']}")

    for depth in (32, 24, 16, 8, 4):
        got = a[f"modes - {depth}"].split()
        check(got[0] == "3", "mode list not sorted")
        want = [f"{w}x{h}" for w, h in expected_modes(raw, depth)]
        check(got[1:] == want, f"modes at {depth}: {got[1:]} != {want}")
        check(len(set(got[1:])) == len(got[1:]), f"duplicate modes at {depth}")
    check(a["modes - 24"] == a["modes - 32"], "24 bits lists other sizes than 32")
    check(a[f"modes {handles[0]} 32"] == a["modes - 32"] == a["modes 777 32"], "per-monitor mode list")
    x_size = "%dx%d" % x_screen_size()
    check(x_size in a["modes - 32"].split(), f"the X screen's size {x_size} is not among the modes")

    n = len(sizes32)
    shown = [f"[{w}x{h}x32]" for w, h in sizes32]
    check(a["records - 32 3"] == f"{n} 3 " + " ".join(shown[:3] + ["[untouched]"]), a["records - 32 3"])
    check(a["records - 32 null"] == f"{n} {n}", a["records - 32 null"])
    check(a["records - 32 0"] == f"{n} 0 [untouched]", a["records - 32 0"])
    check(a["records - 32 999"] == f"{n} {n} " + " ".join(shown + ["[untouched]"]), a["records - 32 999"])

    check(a["dcbits screen"] == "32" and a["dcbits none"] == "-2", "DC depth")
    check(a["rowbytes 13 24"] == "40" and a["rowbytes 13 1"] == "4" and a["rowbytes 7 32"] == "28",
          f"row bytes {a['rowbytes 13 24']} {a['rowbytes 13 1']} {a['rowbytes 7 32']}")
    check(a["rowbytes none"] == "0", "row bytes without a DC")

    for query, want in finds:
        check(a[query] == want, f"{query}: {a[query]} != {want}")

    got = answers[len(q):len(q) + len(single)]
    check(got[1] == PSEUDO, f"pseudo-monitor {got[1]}")
    check(got[2] == screen and got[3] == screen, f"pseudo-monitor rect {got[2]} {got[3]}")
    check(got[4] == "0 0 0 0 0", "a real handle without multi-monitor calls")
    check(got[5].startswith("-55013"), "device name without multi-monitor calls")
    check(got[6] == f"{PSEUDO} {PSEUDO} 0", f"window in single-screen mode: {got[6]}")
    check(got[7] == f"0 0 {width} {height}", f"desktop in single-screen mode: {got[7]}")
    check(got[9] == handles[0], "single-screen mode not switched off")

    got = answers[len(q) + len(single):]
    before = got[0]
    flip = "0" if before == "1" else "1"
    check(got[1:] == [f"0 {flip}", flip, f"0 {before}", before], f"screen saver switch: {before} -> {got[1:]}")

    pwtest.finish()


if __name__ == "__main__":
    main()
