#!/usr/bin/python3
"""Tar streams against real peers: archives made by GNU tar (--format=gnu
with the entries listed one by one; a whole folder with "-C dir ." in the
gnu and ustar formats, whose names all start with "./") and by Python's
tarfile (GNU and USTAR formats) are imported by the probe, and what the
probe exports is listed by GNU tar and read by tarfile with the same names,
sizes and contents. A name given twice imports as GNU tar extracts it: the
later entry, also into a volume that allows duplicate names."""
import io
import os
import random
import subprocess
import sys
import tarfile
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

probe = sys.argv[1]
rng = random.Random(1136)


def tree():
    """Folders (ending in '/') and files with their bytes, parents first."""
    long_folder = "long-" + "x" * 70 + "/"
    items = {
        "docs/": None,
        "docs/readme.txt": b"hello tar\n",
        "docs/empty.bin": b"",
        "docs/deep/": None,
        "docs/deep/data.bin": bytes(rng.randrange(256) for _ in range(1500)),
        "docs/deep/exact.bin": b"\x00\xff" * 256,
        long_folder: None,
        long_folder + "name-" + "y" * 60 + ".txt": b"a long path\n" * 3,
        "top.txt": b"top",
    }
    return items


def edge_tree():
    """Names at the edge of what a tar may hold: blanks leading, inside and
    at the end, dots, non-ASCII bytes, names around the 100-byte field."""
    return {
        "trailing blank ": b"t",
        " lead.txt": b"l",
        "a/": None,
        "a/ inner lead": b"i",
        "a/...": b"dots",
        "a/.hidden": b"h",
        "\u00fcml\u00e4ut.txt": b"u",
        "n" * 99: b"99",
        "m" * 100: b"100",
        "deep-" + "d" * 150 + "/": None,
        "deep-" + "d" * 150 + "/" + "f" * 200: b"long",
    }


def expected_listing(items):
    out = {}
    for path, data in items.items():
        if data is None:
            out[path.rstrip("/")] = ("3", "0", "0")
        else:
            out[path] = ("1", str(len(data)), str(zlib.crc32(data)))
    return out


def parse_listing(text):
    if text == "-":
        return {}
    out = {}
    for item in text.split(";"):
        path_hex, kind, size, err, crc = item.split(",")
        path = bytes.fromhex(path_hex).decode() if path_hex != "-" else ""
        pwtest.check(err == "0", f"{path}: read error {err}")
        out[path] = (kind, size, crc)
    return out


def make_tarfile(path, items, fmt):
    with tarfile.open(path, "w", format=fmt) as tar:
        for name, data in items.items():
            info = tarfile.TarInfo(name.rstrip("/"))
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))


def make_gnu_tar(path, items, scratch, fmt="gnu", whole_folder=False):
    root = os.path.join(scratch, "src")
    if not os.path.isdir(root):
        for name, data in items.items():
            target = os.path.join(root, name)
            if data is None:
                os.makedirs(target, exist_ok=True)
            else:
                with open(target, "wb") as f:
                    f.write(data)
    if whole_folder:
        # The usual way: every entry "./...", the folder itself "./" first.
        subprocess.run(["tar", "--format=" + fmt, "-C", root, "-cf", path, "."], check=True)
        with tarfile.open(path) as tar:
            names = tar.getnames()
        pwtest.check(names[0] in (".", "./") and all(n.startswith("./") for n in names[1:]),
                     f"GNU tar {fmt} names {names}")
        return
    # Listed explicitly so that no "./" entry comes first.
    names = sorted(items, key=lambda n: (n.count("/") - n.endswith("/"), n))
    subprocess.run(["tar", "--format=" + fmt, "--no-recursion", "-cf", path, "-C", root, *names], check=True)


TWINS = [("twin.txt", b"t" * 148), ("twin.txt", b"second")]


def make_twins(path):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in TWINS:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


def twins_extracted(scratch):
    """What GNU tar extracts from the twins' archive."""
    out = os.path.join(scratch, "twins-out")
    os.makedirs(out)
    subprocess.run(["tar", "-C", out, "-xf", os.path.join(scratch, "tarfile-twins.tar")], check=True)
    got = {}
    for name in os.listdir(out):
        with open(os.path.join(out, name), "rb") as f:
            got[name] = f.read()
    pwtest.check(got == {"twin.txt": b"second"}, f"GNU tar extracts the twins as {got}")
    return got


def check_export(exported, items, label):
    want = {n.rstrip("/"): d for n, d in items.items()}
    with tarfile.open(exported) as tar:
        got = {}
        for member in tar.getmembers():
            data = tar.extractfile(member).read() if member.isfile() else None
            pwtest.check(member.isfile() or member.isdir(), f"{label}: {member.name} type {member.type}")
            got[member.name] = data
    pwtest.check(got == want, f"{label}: tarfile read {sorted(got)} want {sorted(want)}")
    listed = subprocess.run(["tar", "-tf", exported], capture_output=True, text=True, check=True).stdout.split("\n")
    pwtest.check(sorted(n.rstrip("/") for n in listed if n) == sorted(want), f"{label}: GNU tar lists {listed}")
    # GNU tar's own check of every header and size.
    r = subprocess.run(["tar", "-xOf", exported], capture_output=True)
    pwtest.check(r.returncode == 0, f"{label}: GNU tar extract: {r.stderr[-300:]}")


def main():
    items = tree()
    with tempfile.TemporaryDirectory() as scratch:
        queries, outputs, labels = [], [], []
        sources = {
            "gnu-tar": lambda p: make_gnu_tar(p, items, scratch),
            "gnu-tar-folder-gnu": lambda p: make_gnu_tar(p, items, scratch, "gnu", True),
            "gnu-tar-folder-ustar": lambda p: make_gnu_tar(p, items, scratch, "ustar", True),
            "tarfile-gnu": lambda p: make_tarfile(p, items, tarfile.GNU_FORMAT),
            "tarfile-ustar": lambda p: make_tarfile(p, items, tarfile.USTAR_FORMAT),
        }
        edges = edge_tree()
        sources["tarfile-edge-names"] = lambda p: make_tarfile(p, edges, tarfile.GNU_FORMAT)
        # One name twice, as tar -r appends a newer copy: the later entry is
        # the file, even in a volume that allows duplicate names.
        sources["tarfile-twins"] = make_twins
        for label, make in sources.items():
            source = os.path.join(scratch, label + ".tar")
            make(source)
            exported = os.path.join(scratch, label + ".out.tar")
            flags = " 1" if label == "tarfile-twins" else ""
            queries.append(f"tar {pwtest.native_path(source).encode().hex()} "
                           f"{pwtest.native_path(exported).encode().hex()}{flags}")
            outputs.append(exported)
            labels.append(label)
        wants = {"tarfile-edge-names": edges, "tarfile-twins": twins_extracted(scratch)}
        answers = pwtest.ask(probe, queries)
        for label, answer, exported in zip(labels, answers, outputs):
            imported, exported_err, listing = answer.split(" ")
            pwtest.check(imported == "0" and exported_err == "0", f"{label}: import {imported} export {exported_err}")
            want = wants.get(label, items)
            got = parse_listing(listing)
            pwtest.check(got == expected_listing(want), f"{label}: imported {got}")
            check_export(exported, want, label)
    pwtest.finish()


main()
