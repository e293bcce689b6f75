#!/usr/bin/python3
"""Tome archives against a reader and a writer written here from the format
alone: tomes the probe writes are taken apart field by field (the ciphers go
through the probe), and tomes written here, nested ones included, are
mounted and read by the probe. A byte changed in each region gives its
error."""
import os
import random
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

probe = sys.argv[1]
rng = random.Random(1137)
FORMAT, BAD_VERSION, FAILED_CHECK = -55024, -55015, -55016
HEADER = 1520


def words(n):
    vocab = [b"tome ", b"entry ", b"index\n", b"folder/", b"1520 ", b"archive\t"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(vocab)
    return bytes(out[:n])


def noise(n):
    return bytes(rng.randrange(256) for _ in range(n))


def hexarg(b):
    return b.hex() if b else "-"


def cipher(ops):
    """ops: (kind 'idx'|'ent', 'enc'|'dec', key, data) -> [(check, bytes)]."""
    answers = pwtest.ask(probe, [f"{k} {d} {hexarg(key)} {hexarg(data)}" for k, d, key, data in ops])
    out = []
    for a in answers:
        check, data = a.split(" ")
        out.append((int(check), b"" if data == "-" else bytes.fromhex(data)))
    return out


def field(header, at, width):
    return header[at:at + width].split(b"\0")[0]


def checksum(header):
    return sum(header[:24]) + sum(header[29:HEADER]) & 0xFFFFFFFF


def compression_class(name):
    ext = name.rsplit(".", 1)[1].lower() if "." in name else ""
    lists = {1: "z zip sit gzip bzip bz2 mpeg qt rm ram wma wmv mov moov avi divx aac mp1 mp2 mp3 mp4 mpv m2p m4v "
                "m4p ogg ogm jpg jpeg jfif png pwtome", 2: "gif tiff tif", 4: "exe xml dll dylib lib bmp doc",
             5: "txt text plist html htm c cpp cp h hpp py pl php sh rtf bat ini java css js"}
    for cls, names in lists.items():
        if ext in names.split():
            return cls
    return 3


def read_tome(data):
    """Takes apart a tome written by the probe; returns {path: contents or None}."""
    header = data[:HEADER]
    pwtest.check(header[:8] == b"PWTome\0\0", "magic")
    pwtest.check(field(header, 8, 8) == b"200" and field(header, 16, 8) == b"1520", "version and header size")
    pwtest.check(struct.unpack_from("<I", header, 24)[0] == checksum(header), "header checksum")
    pwtest.check(header[28:32] == b"\0" * 4, "bytes 28-31")
    pwtest.check(int(field(header, 32, 16)) == len(data), "total size")
    pwtest.check(header[704:HEADER] == bytes(i & 0xFF for i in range(816)), "owner block")
    slots = [header[64 + 80 * i:144 + 80 * i] for i in range(8)]
    pwtest.check(all(s[32:64] != b"\0" * 32 for s in slots), "eight entry keys")
    pwtest.check(all(field(s, 0, 16) in (b"", b"0") for s in slots[1:]), "slots 1-7 unused")
    pwtest.check(all(s[68:80] == b"\0" * 12 for s in slots), "slot padding")
    offset, length = int(field(slots[0], 0, 16)), int(field(slots[0], 16, 16))
    pwtest.check(offset % 16 == 0 and offset + length + 2 == len(data), "index placement")
    pwtest.check(data[offset + length:] == b"\0\0", "index trailer")
    [(check, packed)] = cipher([("idx", "dec", header[48:64], data[offset:offset + length])])
    pwtest.check(check == struct.unpack_from("<I", slots[0], 64)[0], "index check value")
    lines = zlib.decompress(packed).decode().split("\n")
    records = []
    while len(lines) >= 9 and lines[0]:
        records.append(lines[:8])
        pwtest.check(lines[8] == "", f"record end after {lines[0]}")
        lines = lines[9:]
    pwtest.check(lines in ([""], []), f"index tail {lines[:3]}")
    key = slots[0][32:64]
    ops, pending = [], []
    tree = {}
    for path, kind, off, size, stored, created, modified, enc in records:
        off, size, stored = int(off), int(size), int(stored)
        name = path.rstrip("/").rsplit("/", 1)[-1]
        if kind == "5":
            pwtest.check(path.endswith("/") and size == 0 and off == 0 and enc == "0", f"folder record {path}")
            tree[path.rstrip("/")] = None
            continue
        if size == 0:
            pwtest.check(off == 0 and stored == 0 and enc == "0", f"empty record {path}")
            tree[path] = b""
            continue
        small = compression_class(name) < 3 or size < 128
        want = ("0" if name.lower().endswith(".pwtome") else "1") if small else "2"
        pwtest.check(enc == want, f"{path}: encoding {enc}, want {want}")
        pwtest.check(off % 16 == 0 and off >= HEADER and data[off + stored:off + stored + 2] == b"\0\0",
                     f"{path}: placement")
        body = data[off:off + stored]
        if enc == "0":
            tree[path] = body
        else:
            ops.append(("ent", "dec", key, body[:-4]))
            pending.append((path, enc, size, struct.unpack("<I", body[-4:])[0]))
    for (path, enc, size, check), (got, plain) in zip(pending, cipher(ops) if ops else []):
        pwtest.check(got == check, f"{path}: entry check value")
        tree[path] = zlib.decompress(plain) if enc == "2" else plain
        pwtest.check(len(tree[path]) == size, f"{path}: size")
    return tree


def write_tome(files, encodings):
    """A tome written from the format: files is [(path, contents or None)],
    encodings {path: code}. Returns the bytes."""
    entry_keys = [noise(32) for _ in range(8)]
    index_key = noise(16)
    body = bytearray(HEADER)
    ops, plan = [], []
    for path, contents in files:
        if contents is None:
            plan.append((path + "/", "5", 0, b"", "0"))
            continue
        enc = encodings.get(path, "0") if contents else "0"
        data = zlib.compress(contents, 9) if enc in "2z" else contents
        if enc in "12":
            ops.append(("ent", "enc", entry_keys[0], data))
        plan.append((path, "0", len(contents), data, enc))
    enciphered = iter(cipher(ops) if ops else [])
    index = ""
    for path, kind, size, data, enc in plan:
        if enc in "12":
            check, data = next(enciphered)
            data += struct.pack("<I", check)
        off = 0
        if data:
            body += bytes(-len(body) % 16)
            off = len(body)
            body += data + b"\0\0"
        index += f"{path}\n{kind}\n{off}\n{size}\n{len(data)}\n0\n{rng.randrange(1 << 30)}\n{enc}\n\n"
    [(check, stored)] = cipher([("idx", "enc", index_key, zlib.compress(index.encode(), 9))])
    body += bytes(-len(body) % 16)
    index_offset = len(body)
    body += stored + b"\0\0"
    header = bytearray(HEADER)
    header[0:6] = b"PWTome"
    header[8:11] = b"200"
    header[16:20] = b"1520"
    header[32:32 + len(str(len(body)))] = str(len(body)).encode()
    header[48:64] = index_key
    for i in range(8):
        header[64 + 80 * i + 32:64 + 80 * i + 64] = entry_keys[i]
    slot = 64
    header[slot:slot + len(str(index_offset))] = str(index_offset).encode()
    header[slot + 16:slot + 16 + len(str(len(stored)))] = str(len(stored)).encode()
    struct.pack_into("<I", header, slot + 64, check)
    struct.pack_into("<I", header, 24, checksum(header))
    body[:HEADER] = header
    return bytes(body)


def parse_listing(text):
    out = {}
    if text == "-":
        return out
    for item in text.split(";"):
        path_hex, kind, size, err, crc = item.split(",")
        out[bytes.fromhex(path_hex).decode()] = (kind, int(size), int(err), int(crc))
    return out


def expected_listing(files):
    out = {}
    for path, contents in files:
        if contents is None:
            out[path] = ("3", 0, 0, 0)
        else:
            out[path] = ("1", len(contents), 0, zlib.crc32(contents))
    return out


def mount(scratch, tomes):
    """Mounts each (bytes, inner path or None) in one probe run; returns
    [(code, listing)]."""
    queries = []
    for i, (data, inner) in enumerate(tomes):
        path = os.path.join(scratch, f"t{i}.pwtome")
        with open(path, "wb") as f:
            f.write(data)
        queries.append("tomeread " + pwtest.native_path(path).encode().hex()
                       + (" " + inner.encode().hex() if inner else ""))
    out = []
    for answer in pwtest.ask(probe, queries):
        code, listing = answer.split(" ")
        out.append((int(code), parse_listing(listing)))
    return out


def main():
    with tempfile.TemporaryDirectory() as scratch:
        # Written by the probe, read here.
        files = {"docs": None, "docs/small.txt": words(100), "docs/long.txt": words(5000),
                 "docs/song.mp3": noise(1000), "docs/empty.dat": b"", "docs/inner.PWTOME": noise(3000),
                 "photo.jpg": noise(200), "raw.bin": noise(700), "deep": None, "deep/er": None,
                 "deep/er/leaf.c": words(129)}
        spec = "".join(f"{p}/\n" if c is None else f"{p}\t{hexarg(c)}\n" for p, c in files.items())
        spec_path, tome_path = os.path.join(scratch, "spec.txt"), os.path.join(scratch, "ours.pwtome")
        with open(spec_path, "w") as f:
            f.write(spec)
        [code] = pwtest.ask(probe, [f"tomewrite {pwtest.native_path(spec_path).encode().hex()} "
                                    f"{pwtest.native_path(tome_path).encode().hex()}"])
        pwtest.check(code == "0", f"tomewrite {code}")
        with open(tome_path, "rb") as f:
            ours = f.read()
        got = read_tome(ours)
        pwtest.check(got == files, f"read back {sorted(got)} want {sorted(files)}")

        # Written here, mounted by the probe: every encoding, and a tome in a tome.
        inner_files = [("in", None), ("in/a.txt", words(300)), ("in/b.bin", noise(50))]
        inner = write_tome(inner_files, {"in/a.txt": "2", "in/b.bin": "1"})
        outer_files = [("f", None), ("f/plain.bin", noise(333)), ("f/ciphered.txt", words(77)),
                       ("f/packed.txt", words(4000)), ("f/zipped.txt", words(2500)), ("f/none", b""),
                       ("nested.pwtome", inner)]
        outer = write_tome(outer_files, {"f/ciphered.txt": "1", "f/packed.txt": "2", "f/zipped.txt": "z"})
        [(code, listing), (nested_code, nested)] = mount(scratch, [(outer, None), (outer, "nested.pwtome")])
        pwtest.check(code == 0 and listing == expected_listing(outer_files), f"mount ours: {code} {listing}")
        pwtest.check(nested_code == 0 and nested == expected_listing(inner_files), f"nested: {nested_code} {nested}")

        # One byte changed per region.
        def changed(at, value, fix=True):
            data = bytearray(outer)
            data[at:at + len(value)] = value
            if fix:
                struct.pack_into("<I", data, 24, checksum(data[:HEADER]))
            return bytes(data)
        index_at = int(field(outer, 64, 16))
        cases = [
            ("magic", changed(0, b"X"), FORMAT),
            ("version", changed(8, b"3"), BAD_VERSION),
            ("version 209", changed(8, b"209"), 0),
            ("checksum", changed(24, b"\x01", fix=False), FAILED_CHECK),
            ("header byte", changed(1000, b"\x01", fix=False), FAILED_CHECK),
            ("total size", changed(32, b"9"), FAILED_CHECK),
            ("index key", changed(50, b"\x55"), FAILED_CHECK),
            ("index bytes", changed(index_at + 3, bytes([outer[index_at + 3] ^ 1])), FAILED_CHECK),
            ("huge index", changed(80, b"2000000000"), FAILED_CHECK),
            ("appended byte", outer + b"\0", FAILED_CHECK),
        ]
        # An entry's check value: the entry reads with an error, the rest read.
        ciphered = next(l for l in zlib.decompress(cipher([("idx", "dec", outer[48:64],
                                                            outer[index_at:-2])])[0][1]).decode().split("\n\n")
                        if l.startswith("f/ciphered.txt"))
        off, stored = int(ciphered.split("\n")[2]), int(ciphered.split("\n")[4])
        entry = changed(off + stored - 1, bytes([outer[off + stored - 1] ^ 1]), fix=False)
        results = mount(scratch, [(data, None) for _, data, _ in cases] + [(entry, None)])
        code, listing = results.pop()
        pwtest.check(code == 0 and listing["f/ciphered.txt"][2] == FAILED_CHECK, f"entry check: {listing}")
        pwtest.check(listing["f/packed.txt"][2] == 0, "the other entries read")
        for (name, data, want), (code, listing) in zip(cases, results):
            pwtest.check(code == want, f"{name}: mount {code}, want {want}")
            if want:
                pwtest.check(listing == {}, f"{name}: tree left {listing}")
    pwtest.finish()


main()
