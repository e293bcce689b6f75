"""The Sidebar control in the stand-in Sidebar: registration with regsvr32 and
its removal (read back from Wine's registry), the plug-in registrar's record,
creation by ProgID, the OLE interfaces, the title and icon given to the
display site (compared with the bitmap file in the sources), the window in
the container, persistence, unloading after the last release, and the engine
the control hosts: what it is told (through a recording engine package that
hands every call on to the stand-in engine) and what it draws, and an
engine that throws from a key press, a click or a frame.

usage: sidebar_control_test.py CONTAINER SERVER REGISTRAR ICON_BMP
           ENGINE_PACKAGE RECORDER_PACKAGE
"""
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import pwtest  # noqa: E402

CONTAINER, SERVER, REGISTRAR, ICON_BMP, ENGINE_PACKAGE, RECORDER_PACKAGE = sys.argv[1:7]
ENGINE_LIBRARY = os.path.join(ENGINE_PACKAGE, "Quorvane.dll")

# Fixed for good: the registry, the Sidebar's list and saved panels name them.
CLSID = "{053C14FF-0443-4E81-B03F-618B3806CED6}"
APPID = "{213BEC24-3FA5-4EB3-9125-0D9BFC45114C}"
LIBID = "{488B4225-D26B-4D5D-AF1A-6C86CC0446E5}"
IID = "{E4826F25-15EE-43E5-95A7-B108DF72A859}"
PROGID = "PWGDPlugin.PWGDPluginObj"

SCRIPT_KEYS = [PROGID + ".1", PROGID, "CLSID\\" + CLSID, "AppID\\" + APPID, "AppID\\QuorvaneGD.DLL"]
TYPELIB_KEYS = ["TypeLib\\" + LIBID, "Interface\\" + IID]
SHARED_KEYS = ["AppID", "CLSID"]  # never removed

S_OK, E_FAIL, E_NOINTERFACE = 0, 0x80004005, 0x80004002

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def expected_registration(module):
    """The registry lines the registration must write below SCRIPT_KEYS."""
    c = "CLSID\\" + CLSID
    items = [
        (PROGID + ".1", "@", "Quorvane"), (PROGID + ".1\\CLSID", "@", CLSID),
        (PROGID, "@", "Quorvane"), (PROGID + "\\CLSID", "@", CLSID),
        (PROGID + "\\CurVer", "@", PROGID + ".1"),
        (c, "@", "Quorvane"), (c, "AppID", APPID),
        (c + "\\ProgID", "@", PROGID + ".1"), (c + "\\VersionIndependentProgID", "@", PROGID),
        (c + "\\Programmable", None, None),
        (c + "\\InprocServer32", "@", module), (c + "\\InprocServer32", "ThreadingModel", "Apartment"),
        (c + "\\Control", None, None),
        (c + "\\ToolboxBitmap32", "@", module + ", 202"),
        (c + "\\MiscStatus", "@", "0"), (c + "\\MiscStatus\\1", "@", "131473"),
        (c + "\\TypeLib", "@", LIBID),
        (c + "\\Description", "@", "Displays Quorvane music visuals"),
        (c + "\\Version", "@", "1.0"),
        ("AppID\\" + APPID, "@", "Quorvane"),
        ("AppID\\QuorvaneGD.DLL", "AppID", APPID),
    ]
    lines = set()
    for key, name, data in items:
        lines.add(f"reg registered {key}")
        if name:
            lines.add(f"reg registered {key} | {name} = {data}")
    return lines


def under(line, keys):
    """Whether a registry line of the report is about one of keys or below."""
    path = line.split(" ", 2)[2].split(" | ")[0]
    return any(path == k or path.startswith(k + "\\") for k in keys)


def run(name, *options, env=None, fatal=True):
    """Runs the container; returns its report as a list of lines and a dict
    of first words to the rest, and the registrar's record lines. A container
    that fails or stops short ends the test, or (fatal false) is a failure
    and gives None."""
    tmp = tempfile.mkdtemp(prefix=name.replace(" ", "-") + "-", dir=tmp_root)
    report = os.path.join(tmp, "report.txt")
    record = os.path.join(tmp, "registrar.txt")
    args = ["--report", pwtest.native_path(report), "--server", pwtest.native_path(SERVER),
            "--progid", PROGID, *options]
    for key in SCRIPT_KEYS + TYPELIB_KEYS:
        args += ["--watch", key]
    for key in SHARED_KEYS:
        args += ["--exists", key]
    full_env = {"PW_SIDEBAR_RECORD": pwtest.native_path(record)}
    full_env.update(env or {})
    try:
        result = pwtest.run(CONTAINER, *args, env=full_env, cwd=tmp)
    except subprocess.TimeoutExpired:
        result = None
    lines = []
    if os.path.exists(report):
        with open(report, encoding="utf-8") as f:
            lines = f.read().splitlines()
    problem = None
    if result is None:
        problem = f"{name}: container hung; its report ends {lines[-3:]}"
    elif result.returncode != 0 or not os.path.exists(report):
        problem = f"{name}: container exit {result.returncode}: {result.stderr.decode(errors='replace')[-2000:]}"
    elif not lines or lines[-1] != "done":
        problem = f"{name}: report ends early: {lines[-5:]}"
    if problem and fatal:
        pwtest.fail(problem)
    if problem:
        # Its own package may be left installed: the next run would keep it.
        packages.clear()
        failures.append(problem)
        return None
    fields = {}
    for line in lines:
        head, _, rest = line.partition(" ")
        fields.setdefault(head, rest)
    records = []
    if os.path.exists(record):
        with open(record, encoding="utf-8") as f:
            records = f.read().splitlines()
    return lines, fields, records, tmp


def hexcode(fields, name):
    return int(fields[name].split()[0], 16)


def check_registry(name, lines):
    module = pwtest.native_path(SERVER)
    want = expected_registration(module)
    got = {l for l in lines if l.startswith("reg registered ") and under(l, SCRIPT_KEYS)}
    check(got == want, f"{name}: registration: missing {sorted(want - got)}, extra {sorted(got - want)}")
    # The type library as Wine's RegisterTypeLib writes it; only what we gave it.
    for line in [f"reg registered TypeLib\\{LIBID}\\1.0 | @ = Quorvane for Google Desktop",
                 f"reg registered Interface\\{IID} | @ = IPWGDPluginObj"]:
        check(line in lines, f"{name}: missing {line}")
    check(any(l.startswith(f"reg registered TypeLib\\{LIBID}\\1.0\\0\\win") and l.endswith("= " + module)
              for l in lines), f"{name}: type library path")
    for key in SCRIPT_KEYS + TYPELIB_KEYS:
        check(f"reg unregistered {key} missing" in lines, f"{name}: {key} left after unregistration")
    for key in SHARED_KEYS:
        for phase in ("registered", "unregistered"):
            check(f"key {phase} {key} present" in lines, f"{name}: {key} {phase}")


def icon_rows():
    """The panel icon's pixels from the bitmap file, top row first, as
    blue-green-red hex."""
    with open(ICON_BMP, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert (width, height, bits) == (16, 16, 24), "the icon is 16 x 16, 24 bits"
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + y * stride: offset + y * stride + width * 3] for y in range(height)]
    return "".join(r.hex() for r in reversed(rows))


def read_capture(path):
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (width * 3 + 3) & ~3
    pixels = []
    for y in range(abs(height)):
        row = data[offset + y * stride: offset + y * stride + width * 3]
        pixels += [tuple(row[i:i + 3]) for i in range(0, len(row), 3)]
    return width, abs(height), pixels


def check_control(name, lines, fields):
    check(fields["clsid_from_progid"] == f"0x00000000 {CLSID}", f"{name}: ProgID lookup {fields['clsid_from_progid']}")
    check(hexcode(fields, "create") == S_OK, f"{name}: create {fields['create']}")
    # S_FALSE while the control lives, S_OK after the last release.
    check(fields["can_unload_alive"] == "1", f"{name}: DllCanUnloadNow alive {fields['can_unload_alive']}")
    check(fields["release"] == "0", f"{name}: references left {fields['release']}")
    check(fields["can_unload_released"] == "0", f"{name}: DllCanUnloadNow released {fields['can_unload_released']}")
    qi = {l.split()[1]: l.split()[2:] for l in lines if l.startswith("qi ")}
    for interface in ["IDispatch", "IViewObjectEx", "IViewObject2", "IViewObject", "IOleInPlaceObjectWindowless",
                      "IOleInPlaceObject", "IOleWindow", "IOleInPlaceActiveObject", "IOleControl", "IOleObject",
                      "IPersistStreamInit", "IPersist"]:
        check(qi.get(interface) == ["0x00000000", "same"], f"{name}: {interface} {qi.get(interface)}")
    for interface in ["IPersistPropertyBag", "IConnectionPointContainer"]:
        check(qi.get(interface) == [f"0x{E_NOINTERFACE:08x}", "-"], f"{name}: {interface} {qi.get(interface)}")
    expected = {
        "typeinfo_count": "1", "typeinfo_name": "IPWGDPluginObj", "typeinfo_help": "IPWGDPluginObj Interface",
        "typelib_name": "PWGDPluginLib", "typelib_help": "Quorvane for Google Desktop",
        "typeinfo_index1": "0x8002000b",  # DISP_E_BADINDEX
        "ids_of_names": "0x80020006",     # DISP_E_UNKNOWNNAME: no members
        "invoke": "0x80020003",           # DISP_E_MEMBERNOTFOUND
        "misc_status": "0x00000000 131473", "extent": "5080x5080", "user_type": "Quorvane",
        "size_max": "12",
        # version word, then the extent: 5080 x 5080 HIMETRIC
        "saved": "00080000d8130000d8130000",
        "load_later_format": f"0x{E_FAIL:08x} 5080x5080",
        "load_short": "0x8003001e 5080x5080",  # STG_E_READFAULT
        "load_negative": f"0x{E_FAIL:08x} 5080x5080",
        "load": "0x00000000 2540x1270",
        "activate": "0x00000000",
        "control_window_style": "0x56000000", "control_window_parent": "frame", "control_window_size": "200x150",
        "close": "0x00000000", "window_after_close": "gone",
    }
    for key, value in expected.items():
        check(fields.get(key) == value, f"{name}: {key}: expected {value!r}, got {fields.get(key)!r}")


def check_display_site(name, fields, lines):
    check(hexcode(fields, "set_client_site") == S_OK, f"{name}: SetClientSite {fields['set_client_site']}")
    check(fields["title"] == "given Quorvane", f"{name}: title {fields['title']}")
    check(fields.get("icon_type") == "1", f"{name}: icon is a bitmap picture: {fields.get('icon_type')}")
    check(fields.get("icon_pixels_size") == "16x16", f"{name}: icon size {fields.get('icon_pixels_size')}")
    # 16 pixels at 96 dots per inch, in HIMETRIC
    check(fields.get("icon_himetric") == "423x423", f"{name}: icon extent {fields.get('icon_himetric')}")
    check(fields.get("icon_pixels") == icon_rows(), f"{name}: icon pixels differ from the bitmap file")
    events = [l.split(" ", 1)[1] for l in lines if l.startswith("site_event ")]
    check(events[:2] == ["SetTitle", "SetIcon"], f"{name}: site events {events}")


def check_drawn(name, capture):
    """The stand-in engine's bars and colours, not the blank panel."""
    width, height, pixels = read_capture(capture)
    check((width, height) == (200, 150), f"{name}: capture size {width}x{height}")
    lit = sum(1 for p in pixels if max(p) > 40)
    check(lit > len(pixels) // 20, f"{name}: {lit} of {len(pixels)} pixels drawn")
    check(len(set(pixels)) > 20, f"{name}: {len(set(pixels))} colours")


def check_blank(name, capture):
    width, height, pixels = read_capture(capture)
    check((width, height) == (200, 150), f"{name}: capture size {width}x{height}")
    check(all(p == (0, 0, 0) for p in pixels), f"{name}: the panel without an engine is not blank")


def test_registered_control_with_display_site():
    name = "display site"
    lines, fields, records, tmp = run(name, "--registrar", pwtest.native_path(REGISTRAR), "--input", "--capture",
                                      pwtest.native_path(os.path.join(tmp_root, "blank.bmp")))
    check(fields["register_exit"] == "0" and fields["unregister_exit"] == "0",
          f"{name}: regsvr32 {fields['register_exit']} / {fields['unregister_exit']}")
    check_registry(name, lines)
    check_control(name, lines, fields)
    check_display_site(name, fields, lines)
    check(fields.get("ui_activate") == "0x00000000" and fields.get("focus") == "control",
          f"{name}: UI activation {fields.get('ui_activate')} {fields.get('focus')}")
    check(fields.get("deactivate") == "0x00000000" and fields.get("reactivate") == "0x00000000",
          f"{name}: deactivation {fields.get('deactivate')} {fields.get('reactivate')}")
    activation = ["CanInPlaceActivate", "OnInPlaceActivate", "ShowObject"]
    events = [l.split(" ", 1)[1] for l in lines if l.startswith("site_event ")]
    check(events == ["SetTitle", "SetIcon"] + activation + ["OnInPlaceDeactivate"] + activation +
          ["OnUIActivate", "OnFocus(1)", "SetActiveObject", "ShowObject", "SetActiveObject(null)",
           "OnUIDeactivate", "OnFocus(0)", "OnInPlaceDeactivate"], f"{name}: site events {events}")
    check_blank(name, os.path.join(tmp_root, "blank.bmp"))
    # The Sidebar's list: one entry made with the title, description and an
    # empty icon name, withdrawn at unregistration.
    check(records == [
        f"start {CLSID} vt=0x200c lbound=0 items=8:Title|8:Quorvane|8:Description|"
        "8:Displays Quorvane music visuals|8:Icon|8:",
        "get GoogleDesktop.DisplayPluginRegistration",
        f"register {CLSID} 0",
        "finish",
        f"withdraw {CLSID}",
    ], f"{name}: registrar record {records}")


# 97 characters: host kind and name, the fixed items, the optional flags.
DESCRIPTOR = ('TARG="GOOGLE" Name="Google Sidebar"'.ljust(39) + "Real=1 FS=0 Kybd=1 Mous=1 HAud=0" +
              " NoAd=1".ljust(26))


def between(record, start, end):
    """The record lines after the marker start and before the marker end."""
    first = record.index("# " + start) + 1
    return record[first:record.index("# " + end, first)]


def run_recorded(name, *options, env=None, fatal=True):
    """Runs the container on the recording engine package, shown and then
    given keys and clicks; returns its report lines and fields and the
    engine's record, or None as run does."""
    engine_record = os.path.join(tmp_root, name.replace(" ", "-") + ".txt")
    ran = run(name, "--registrar", pwtest.native_path(REGISTRAR), "--package", pwtest.native_path(RECORDER_PACKAGE),
              "--input", *options, fatal=fatal,
              env={"PW_ENGINE_RECORD": pwtest.native_path(engine_record),
                   "PW_RECORDED_ENGINE": pwtest.native_path(ENGINE_LIBRARY), **(env or {})})
    if ran is None:
        return None
    if not os.path.exists(engine_record):
        problem = f"{name}: the engine recorded nothing; the container's report: {ran[0]}"
        if fatal:
            pwtest.fail(problem)
        failures.append(problem)
        return None
    with open(engine_record, encoding="utf-8") as f:
        return ran[0], ran[1], f.read().splitlines()


def test_engine_in_the_control():
    name = "engine"
    capture = os.path.join(tmp_root, "engine.bmp")
    lines, fields, record = run_recorded(name, "--capture", pwtest.native_path(capture))
    check(fields.get("package") == "installed", f"{name}: package {fields.get('package')}")
    check_control(name, lines, fields)
    check_display_site(name, fields, lines)
    check_drawn(name, capture)
    # Loaded, bound and opened with the descriptor when the control is made;
    # no window until the first draw, which attaches the control's window.
    shown = between(record, "activated", "shown")
    check(shown[:1] == ["attach 0 kind=0x4 rect=null target=QuorvaneGDControl"] and "idle flags=1" in shown,
          f"{name}: first draw: {shown[:3]}")
    before = record[:record.index("# activated")]
    check(before == ["get-api 0", f"create 0 {DESCRIPTOR}|", "# created", "# site given"],
          f"{name}: before the first draw: {before}")
    # A new window after the panel is hidden and shown: the old one takes the
    # engine's target with it, the next draw attaches the new one.
    check(between(record, "shown", "deactivated") == ["detach"] and between(record, "deactivated", "reactivated") == [],
          f"{name}: deactivation {between(record, 'shown', 'reactivated')}")
    again = between(record, "reactivated", "shown again")
    check(again[:1] == ["attach 0 kind=0x4 rect=null target=QuorvaneGDControl"], f"{name}: reactivation {again[:2]}")
    # Keys as UTF-16 units, Control with the key's letter, arrows as the pad,
    # clicks with their point; each taken by the engine.
    inputs = [
        ("key a", "message 'Key ' a=0x61 b=0x0 taken=1"),
        ("key zhe", "message 'Key ' a=0x416 b=0x0 taken=1"),
        ("key euro", "message 'Key ' a=0x20ac b=0x0 taken=1"),
        ("key left", "message 'Joys' a=0x810000 b=0xb4 taken=1"),
        ("key ctrl-a", "message 'Key ' a=0x41 b=0x4 taken=1"),
        ("click left", "message 'Mous' a=0x60005 b=0x10 taken=1"),
        ("click right", "message 'Mous' a=0x80007 b=0x20 taken=0"),
    ]
    for (marker, want), (following, _) in zip(inputs, inputs[1:] + [("input done", None)]):
        got = [l for l in between(record, marker, following) if l.startswith("message")]
        check(got == [want], f"{name}: {marker}: {got}")
    check(not any("'Refr'" in l for l in record), f"{name}: paint messages reached the engine")
    # The window goes at close and takes the engine's target with it; the
    # last release hands everything back.
    released = [l for l in between(record, "closed", "released") if l != "detach"]
    check(released == ["release-instance", "release-api"] and
          between(record, "input done", "closed")[-1:] == ["detach"],
          f"{name}: teardown {record[record.index('# input done'):]}")


# An engine that throws from a call a user reaches: the switch, and the
# marker of the record the throw must follow first.
THROWING_CALLS = [
    ("key press", "Message:Key", "key a"),
    ("click", "Message:Mous", "click left"),
    ("frame timer", "Idle", "activated"),
]


def test_engine_throws():
    """The container goes on to its end; the throwing instance gets no call
    of any kind after the throw, and the engine is still let go."""
    for case, switch, marker in THROWING_CALLS:
        name = f"throw from {case}"
        ran = run_recorded(name, fatal=False, env={"PW_ENGINE_THROW": switch})
        if ran is None:
            continue
        lines, fields, record = ran
        throws = [i for i, l in enumerate(record) if l.startswith("throws ")]
        check(len(throws) == 1, f"{name}: {len(throws)} throws")
        if not throws:
            continue
        markers = [l for l in record[:throws[0]] if l.startswith("# ")]
        check(markers[-1:] == ["# " + marker], f"{name}: thrown after {markers[-1:]}")
        after = [l for l in record[throws[0] + 1:] if not l.startswith("# ")]
        check(after == ["release-api"], f"{name}: after the throw {after}")
        for key, value in {"close": "0x00000000", "window_after_close": "gone", "release": "0",
                           "can_unload_released": "0"}.items():
            check(fields.get(key) == value, f"{name}: {key}: expected {value!r}, got {fields.get(key)!r}")


def test_engine_lays_out_inside_a_frame():
    """The engine resizes the control's window inside a frame: once the frame
    is back the engine is attached again at the new size. It closes the
    window inside each of its calls, from the first Attach to the Detach of
    the window's end: the close waits for the call, the engine is detached
    while its window still exists, the next panel is attached again and the
    container goes on to its end, with no call after the release."""
    ran = run_recorded("resize in a frame", fatal=False, env={"PW_ENGINE_LAYOUT": "300x100"})
    if ran is not None:
        record = ran[2]
        after = record[record.index("resized") + 1:] if "resized" in record else []
        firsts = [l for l in after if not l.startswith("idle")][:1]
        check(firsts == ["attach 0 kind=0x4 rect=null target=QuorvaneGDControl"],
              f"resize in a frame: attached again once the frame is back: {after[:3]}")
    for what, env in (("the first Attach", {"PW_ENGINE_CLOSE": "Attach"}),
                      ("a later Attach (a resize outside any call)",
                       {"PW_ENGINE_LAYOUT": "300x100 later", "PW_ENGINE_CLOSE": "Attach:2"}),
                      ("a frame", {"PW_ENGINE_CLOSE": "Idle"}),
                      ("a message", {"PW_ENGINE_CLOSE": "Message"}),
                      ("the Detach of the window's end", {"PW_ENGINE_CLOSE": "Detach"})):
        name = "close in " + what
        ran = run_recorded(name, fatal=False, env=env)
        if ran is None:
            continue
        record = ran[2]
        closes = [l for l in record if l.startswith("closed")]
        check(closes == ["closed"], f"{name}: the window is there all through the call: {closes}")
        after = record[record.index("closed") + 1:] if "closed" in record else []
        detaches = [l for l in after if l.startswith("detach")]
        if "Detach" not in env["PW_ENGINE_CLOSE"]:
            check(detaches[:1] == ["detach"], f"{name}: detached once the call is back: {detaches}")
        check("detach (window gone)" not in record, f"{name}: detached before the window goes: {record}")
        again = between(record, "reactivated", "shown again")
        check("attach 0 kind=0x4 rect=null target=QuorvaneGDControl" in again,
              f"{name}: the next panel is attached: {again[:4]}")
        released = record.index("release-instance") if "release-instance" in record else len(record)
        check([l for l in record[released:] if not l.startswith("#")] == ["release-instance", "release-api"],
              f"{name}: nothing reaches the instance after its release: {record[released:]}")


def test_stand_in_engine_package():
    """The engine package as it is installed, drawn in the panel."""
    name = "stand-in engine"
    capture = os.path.join(tmp_root, "stand-in.bmp")
    lines, fields, records, tmp = run(name, "--registrar", pwtest.native_path(REGISTRAR),
                                      "--package", pwtest.native_path(ENGINE_PACKAGE),
                                      "--capture", pwtest.native_path(capture))
    check(fields.get("package") == "installed", f"{name}: package {fields.get('package')}")
    check(fields["release"] == "0" and fields["can_unload_released"] == "0", f"{name}: release")
    check_drawn(name, capture)


def test_site_without_display_site():
    name = "plain site"
    lines, fields, records, tmp = run(name, "--registrar", pwtest.native_path(REGISTRAR), "--plain-site")
    check(hexcode(fields, "set_client_site") == S_OK, f"{name}: SetClientSite {fields['set_client_site']}")
    check(fields["title"] == "none" and fields["icon"] == "none", f"{name}: {fields['title']!r} {fields['icon']!r}")
    check_control(name, lines, fields)


def test_sidebar_refuses_registration():
    """A failing step after the start withdraws the entry, and regsvr32 hears
    of the failure; unregistration still removes everything."""
    for step, calls in [("register", ["start", "get", "register", "withdraw"]),
                        ("finish", ["start", "get", "register", "finish", "withdraw"]),
                        ("start", ["start"])]:
        name = f"failing {step}"
        lines, fields, records, tmp = run(name, "--registrar", pwtest.native_path(REGISTRAR), "--register-only",
                                          env={"PW_SIDEBAR_FAIL": step})
        check(fields["register_exit"] != "0", f"{name}: regsvr32 reported success")
        # The last withdrawal is unregistration's.
        check([r.split()[0] for r in records] == calls + ["withdraw"], f"{name}: registrar record {records}")
        check_registry(name, lines)


def test_without_sidebar():
    """Without the Sidebar the COM registration is made but the server says
    it failed; unregistration works regardless."""
    name = "no sidebar"
    lines, fields, records, tmp = run(name, "--register-only")
    check(fields["register_exit"] != "0", f"{name}: regsvr32 reported success")
    check(fields["unregister_exit"] == "0", f"{name}: unregistration {fields['unregister_exit']}")
    check_registry(name, lines)


# The packages are put back as they were, also after a container that died
# with one of its own installed.
with tempfile.TemporaryDirectory(prefix="sidebar-") as tmp_root, pwtest.EnginePackages() as packages:
    # Throws last: a container that dies there leaves its registration behind.
    for test in [test_registered_control_with_display_site, test_engine_in_the_control,
                 test_stand_in_engine_package, test_site_without_display_site,
                 test_sidebar_refuses_registration, test_without_sidebar, test_engine_lays_out_inside_a_frame,
                 test_engine_throws]:
        test()
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("ok")
