#!/usr/bin/python3
"""The folder volume under Wine against the Linux side: a fixture tree with
Unicode names listed recursively through the volume and compared with
os.walk (names, sizes and bytes); files created and written through the
volume read back from Linux; names that would leave the root refused by
Create; tar streams made by Python's tarfile whose names climb out of the
folder imported without touching anything outside it; archives that GNU tar
made of a folder (gnu and ustar formats, nested and long names) imported
twice into an empty folder, the tree on disk compared with tarfile's
reading of the archive."""
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

PARAMETER, ALREADY_EXISTS, ILLEGAL_NAME, BAD_STATE = -55011, -55045, -55051, -55021

FILES = {
    "top.txt": b"top",
    "\u00e9t\u00e9.txt": b"summer",
    "empty.bin": b"",
    "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.bin": bytes(range(256)),
    "with space/a b.txt": b"spaced",
    "emoji \U0001F600/deep/er/x": b"\x00\x01\x02",
    "\u0416\u0443\u043a/\u00fcber.txt": b"cyrillic and umlaut",
    ".hidden": b"Wine shows dot names as hidden",
}
FOLDERS = ["nothing here", "\u65e5\u672c\u8a9e/\u7a7a"]


def make_tree(root):
    for folder in FOLDERS:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name, data in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def walk(root):
    """The expected walk answer from os.walk: names without a leading dot."""
    entries = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        below = os.path.relpath(folder, root).replace(os.sep, "/")
        prefix = "" if below == "." else below + "/"
        for d in dirs:
            entries.append(prefix + d + "/")
        for name in files:
            if name.startswith("."):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            entries.append(f"{prefix}{name} {len(data)} {data.hex() or '-'}")
    return "|".join(["0"] + sorted(entries, key=lambda e: e.encode()))


def tar_of(entries):
    """Tar bytes (ustar) of (name, bytes) entries in order."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


# A folder for GNU tar: nested folders, an empty one, a path over 100 bytes
# (a long-name entry in gnu format, the prefix field in ustar) and contents
# that cross a 512-byte block.
TAR_FILES = {
    "a.txt": b"first",
    "zero": b"",
    "sub/b.txt": b"inside",
    "sub/deeper/c.bin": bytes(range(256)) * 3,
    "ünïcode/ñ.txt": b"n tilde",
    "long-" + "x" * 40 + "/" + "y" * 40 + "/" + "z" * 30 + ".txt": b"far down",
}
TAR_FOLDERS = ["empty", "sub/deeper/emptier"]


def gnu_tar(src, path, fmt):
    subprocess.run(["tar", f"--format={fmt}", "-C", src, "-cf", path, "."], check=True, timeout=pwtest.HANG_GUARD)


def archive_tree(path):
    """What the archive holds, as disk_tree spells it: tarfile's reading."""
    entries = set()
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            name = member.name[2:] if member.name.startswith("./") else member.name
            if name in ("", "."):
                continue
            if member.isdir():
                entries.add(name.rstrip("/") + "/")
            else:
                entries.add(f"{name} {tar.extractfile(member).read().hex()}")
    return entries


def disk_tree(root):
    entries = set()
    for folder, dirs, files in os.walk(root):
        below = os.path.relpath(folder, root).replace(os.sep, "/")
        prefix = "" if below == "." else below + "/"
        entries.update(prefix + d + "/" for d in dirs)
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                entries.add(f"{prefix}{name} {f.read().hex()}")
    return entries


def main():
    exe = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="pwfolder-")
    try:
        run(exe, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(exe, tmp):
    outside = os.path.join(tmp, "outside")
    root = os.path.join(outside, "root")
    os.makedirs(root)
    make_tree(root)
    native = pwtest.native_path(root)
    queries, expected = [], []

    def ask(fields, answer):
        queries.append("\t".join(fields))
        expected.append(answer)

    ask(["walk", native], walk(root))
    new_name = "nouveau-\u00e9\u6f22.txt"
    ask(["create", native, "\u65e5\u672c\u8a9e", new_name, b"from the volume".hex()], "0 0")
    ask(["create", native, "", "\u00e9t\u00e9.txt", "-"], f"{ALREADY_EXISTS} {BAD_STATE}")
    # The existing-file test must work in a folder nobody listed yet.
    ask(["create", native, "with space", "a b.txt", "-"], f"{ALREADY_EXISTS} {BAD_STATE}")
    for name in ["..", ".", "../escape.txt", "..\\escape.txt", "C:escape.txt", ""]:
        ask(["create", native, "", name, "41"], f"{PARAMETER} {BAD_STATE}")

    tars = {
        "parent.tar": [("ok.txt", b"fine"), ("../victim.txt", b"x")],
        "inner.tar": [("sub/../../victim.txt", b"x")],
        "backslash.tar": [("..\\victim.txt", b"x")],
        "absolute.tar": [("/victim.txt", b"x")],
        "drive.tar": [("C:victim.txt", b"x")],
    }
    for name, entries in tars.items():
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(tar_of(entries))
        ask(["tar", native, pwtest.native_path(path)], str(ILLEGAL_NAME))

    src = os.path.join(tmp, "tar-src")
    for folder in TAR_FOLDERS:
        os.makedirs(os.path.join(src, folder))
    for name, data in TAR_FILES.items():
        os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    imports = {}
    for fmt in ["gnu", "ustar"]:
        path = os.path.join(tmp, f"folder-{fmt}.tar")
        gnu_tar(src, path, fmt)
        into = os.path.join(tmp, f"into-{fmt}")
        os.makedirs(into)
        imports[fmt] = (path, into)
        # The second import finds everything there already.
        for _ in range(2):
            ask(["tar", pwtest.native_path(into), pwtest.native_path(path)], "0")

    answers = pwtest.ask(exe, queries)
    pwtest.check_answers(queries, answers, expected)

    with open(os.path.join(root, "\u65e5\u672c\u8a9e", new_name), "rb") as f:
        pwtest.check(f.read() == b"from the volume", "a created file holds what the volume wrote")
    for name in ["\u00e9t\u00e9.txt", "with space/a b.txt"]:
        with open(os.path.join(root, name), "rb") as f:
            pwtest.check(f.read() == FILES[name], f"{name} is left as it was")
    with open(os.path.join(root, "ok.txt"), "rb") as f:
        pwtest.check(f.read() == b"fine", "the tar's plain entry is imported")
    pwtest.check(sorted(os.listdir(outside)) == ["root"], f"nothing beside the root: {os.listdir(outside)}")
    pwtest.check(not os.path.exists(os.path.join(tmp, "victim.txt")), "nothing above the root")
    stray = [n for n in os.listdir(root) if "escape" in n or "victim" in n or n in ("C", "..\\escape.txt")]
    pwtest.check(not stray, f"no stray names in the root: {stray}")
    for fmt, (path, into) in imports.items():
        expected_tree = archive_tree(path)
        pwtest.check(len(expected_tree) == len(TAR_FILES) + 7, f"{fmt}: tarfile reads every entry")
        got = disk_tree(into)
        pwtest.check(got == expected_tree, f"{fmt}: the folder on disk is the archive: "
                     f"missing {sorted(expected_tree - got)}, extra {sorted(got - expected_tree)}")
    pwtest.finish()


if __name__ == "__main__":
    main()
