#!/usr/bin/python3
"""The error codes against the fixture as data: it holds the
three tables as they stand; the header's constants, GetErrorText,
AppendErrorText, PWErrorName and PWErrorFromPlatform are compared with it. Every code
from -55400 to -54990 is asked, so a message given to a code that has none
shows up too. The Win32 and multimedia kinds are mapped only on Windows."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

SRC = os.environ["PW_SOURCE_DIR"]
FIXTURE = os.path.join(SRC, "tests", "framework", "core", "data", "error_codes.md")
HEADER = os.path.join(SRC, "framework", "core", "PWErrorCode.h")


def tables(path):
    """Markdown tables of the fixture, in order: lists of rows of cells."""
    out, cur = [], None
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line.startswith("|"):
            cur = None
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if set("".join(cells)) <= set("-: "):
            continue  # the separator row
        if cur is None:
            cur = []
            out.append(cur)
            continue  # the header row
        cur.append(cells)
    return out


def words(name):
    """A constant's name as PWErrorName gives it: kPWErrFileNotFound is
    "file not found"; acronyms and the two graphics interfaces keep their case."""
    rest = name[len("kPWErr"):]
    if rest in ("OpenGL", "Direct3D"):
        return rest
    parts = re.findall(r"[A-Z]+(?![a-z])|[A-Z][a-z0-9]*", rest)
    return " ".join(p if len(p) > 1 and p.isupper() else p.lower() for p in parts)


errors = []
messages, silent, mapping = tables(FIXTURE)
name_code, code_text = {}, {}
for code, name, text in messages:
    assert text.startswith('"') and text.endswith('"'), text
    name_code[name.strip("`")] = int(code)
    code_text[int(code)] = text[1:-1]
for code, name, _meaning in silent:
    name_code[name.strip("`")] = int(code)
if len(set(name_code.values())) != len(name_code):
    errors.append("the fixture gives one code two names")

# The header: every kPWErr constant, exactly those of the fixture.
header = {m.group(1): int(m.group(2)) for m in
          re.finditer(r"constexpr PWErrorCode (kPW\w+) = (-?\d+);", open(HEADER).read())}
header.pop("kPWNoErr", None)
for name in sorted(set(name_code) | set(header)):
    if name_code.get(name) != header.get(name):
        errors.append(f"{name}: fixture {name_code.get(name)}, header {header.get(name)}")

# The platform table: kind, numbers such as "2 (file not found), 12 (...)", code.
expected_map = {}
for kind, numbers, name in mapping:
    kind = re.sub(r"\([^)]*\)", "", kind)  # "0 (Win32 last error)"
    for n in re.findall(r"-?\d+", re.sub(r"\([^)]*\)", "", numbers)):
        expected_map[(int(kind), int(n))] = name_code[name.strip("`")]
kinds = {k for k, _ in expected_map}
windows_only = {0, 4}
if not pwtest.is_windows():
    kinds -= windows_only

with tempfile.TemporaryDirectory() as tmp:
    outp = os.path.join(tmp, "out.txt")
    r = pwtest.run(sys.argv[1], pwtest.native_path(outp))
    if r.returncode != 0:
        pwtest.fail(f"probe exit {r.returncode}: {r.stderr!r}")
    lines = open(outp).read().split("\n")[:-1]

texts = maps = 0
for line in lines:
    w = line.split()
    if w[0] == "text":
        code = int(w[1])
        want = code_text.get(code)
        got = None if w[2] == "NULL" else bytes.fromhex(w[2]).decode("ascii")
        if got != want:
            errors.append(f"GetErrorText({code}): {got!r}, fixture {want!r}")
        appended = bytes.fromhex(w[3]).decode("ascii")
        want_app = "x:" + (want if want is not None else f"Error {code}")
        if appended != want_app:
            errors.append(f"AppendErrorText({code}): {appended!r}, expected {want_app!r}")
        want_name = next((words(n) for n, c in name_code.items() if c == code), None)
        got_name = None if w[4] == "NULL" else bytes.fromhex(w[4]).decode("ascii")
        if got_name != want_name:
            errors.append(f"PWErrorName({code}): {got_name!r}, expected {want_name!r}")
        texts += 1
    elif w[0] == "map":
        kind, n, got = int(w[1]), int(w[2]), int(w[3])
        if kind in kinds:
            want = expected_map.get((kind, n), 0 if n == 0 else -55013)
        else:
            want = -55013
        if got != want:
            errors.append(f"PWErrorFromPlatform({n}, {kind}): {got}, expected {want}")
        maps += 1

if texts < 400 or maps < 3000:
    errors.append(f"too few answers: {texts} texts, {maps} mappings")
for e in errors[:20]:
    print(e)
if errors:
    pwtest.fail(f"{len(errors)} differences")
print(f"ok: {len(name_code)} codes, {texts} texts, {maps} mappings")
