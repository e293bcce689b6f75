#!/usr/bin/python3
"""Text encodings against independent oracles: Python's cp1252 and mac_roman
codecs for all 256 bytes (cp1252's five undefined bytes decode to the code
points of the same value, as the rules have it), Python's UTF-8 for random
valid text and, with errors='ignore', for random bytes (over-long forms,
encoded surrogates and values past U+10FFFF are invalid input), unicodedata
NFC for every pair of the composition table, and the rules for
lone surrogates, rooms and byte-order marks."""
import os
import random
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

# The composition table, written out independently of the code.
PART_TABLE = """
U+0300 grave | A a E e I i O o U u N n
U+0301 acute | A a E e I i O o U u Y y C c S s N n
U+0302 circumflex | A a E e I i O o U u Y y C c S s
U+0303 tilde | A a I i O o U u N n
U+0304 macron | A a E e I i O o U u Y y
U+0306 breve | A a E e I i O o U u
U+0307 dot above | A a E e I O o C c
U+0308 diaeresis | A a E e I i O o U u Y y
U+030A ring above | A a U u
U+030C caron | A a E e I i O o U u C c S s N n
U+0327 cedilla | E e C c S s N n
"""
COMPOSE = {}
MARKS = set()
for row in PART_TABLE.strip().splitlines():
    mark_text, bases = row.split("|")
    mark = int(mark_text.split()[0][2:], 16)
    MARKS.add(mark)
    for base in bases.split():
        composed = unicodedata.normalize("NFC", base + chr(mark))
        assert len(composed) == 1, (base, hex(mark))
        COMPOSE[(ord(base), mark)] = ord(composed)


def hexs(b):
    return b.hex() if b else "-"


def units_hex(units):
    return "".join("%04x" % u for u in units) if units else "-"


def utf16(cp):
    if cp > 0xFFFF:
        v = cp - 0x10000
        return [0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)]
    return [cp]


def model_decode(data, enc, compose, room, nul):
    if nul:
        data = data.split(b"\0")[0]
    if room < 0:
        return 0, []
    if enc == 10:
        cps = [ord(c) for c in data.decode("utf-8", "ignore") if c != "\ufeff"]
    elif enc == 11:
        cps = [ord(c) for c in data.decode("mac_roman")]
    elif enc == 12:
        cps = [b if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else ord(bytes([b]).decode("cp1252")) for b in data]
    else:
        return 0, []
    out = []
    for cp in cps:
        if compose and enc == 10 and 0x300 <= cp <= 0x36F and out and (out[-1], cp) in COMPOSE:
            out[-1] = COMPOSE[(out[-1], cp)]
            continue
        u = utf16(cp)
        if room > 0 and len(out) + len(u) > room:
            break
        out += u
    return len(out), (out if room > 0 else [])


def model_encode(units, room, mark, nul):
    if nul and 0 in units:
        units = units[:units.index(0)]
    if room < 0:
        return 0, b""
    out = bytearray(b"\xef\xbb\xbf" if mark else b"")
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF:
            if i + 1 >= len(units):
                break
            lo = units[i + 1]
            if not 0xDC00 <= lo <= 0xDFFF:
                i += 1
                continue
            cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)
            out += chr(cp).encode("utf-8")
            i += 2
            continue
        # A lone low surrogate too takes the plain three-byte form.
        out += chr(u).encode("utf-8", "surrogatepass")
        i += 1
    if room > 0 and len(out) > room:
        return room, bytes(out[:room])
    return len(out), (bytes(out) if room > 0 else b"")


def model_append(data, enc):
    if enc in (1, 2):
        if enc == 1 and data[:3] == b"\xef\xbb\xbf":
            enc = 10
        elif data[:2] == b"\xff\xfe":
            enc = 22
        elif data[:2] == b"\xfe\xff":
            enc = 21
        else:
            enc = 20
    if enc == 10:
        return data[3:] if data[:3] == b"\xef\xbb\xbf" else data
    if enc in (11, 12):
        return "".join(chr(u) for u in model_decode(data, enc, False, len(data) + 1, False)[1]).encode("utf-8")
    if enc in (20, 21, 22):
        mark = b"\xfe\xff" if enc == 21 else b"\xff\xfe"
        if data[:2] == mark:
            data = data[2:]
        order = "big" if enc == 21 else "little"
        units = [int.from_bytes(data[k:k + 2], order) for k in range(0, len(data) // 2 * 2, 2)]
        return model_encode(units, 0x7FFFFFFF, False, False)[1]
    return b""


def random_text(rng, n):
    cps = []
    for _ in range(n):
        kind = rng.random()
        if kind < 0.4:
            cps.append(rng.randrange(0x20, 0x80))
        elif kind < 0.55:
            cps.append(rng.randrange(0x80, 0x800))
        elif kind < 0.65:
            cps.append(rng.choice([0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x30A, 0x30C,
                                   0x327, 0x36F, 0x305]))
        elif kind < 0.8:
            cp = rng.randrange(0x800, 0x10000)
            cps.append(cp if not 0xD800 <= cp <= 0xDFFF else 0xFEFF)
        else:
            cps.append(rng.randrange(0x10000, 0x110000))
    return "".join(map(chr, cps))


def random_bytes(rng, n):
    pool = [b"\xc0\xaf", b"\xc1\x9c", b"\xe0\x80\xaf", b"\xf0\x80\x80\xaf", b"\xed\xa0\x80", b"\xed\xbf\xbf",
            b"\xf4\x90\x80\x80", b"\xf4\x8f\xbf\xbf", b"\xef\xbb\xbf", b"\xe2\x82", b"\xf0\x9f\x98",
            b"\x80", b"\xbf", b"\xfe", b"\xff", b"\xf8\x88\x80\x80\x80", b"e\xcc\x81", b"A\xcc\x8a",
            b"\xc2\xa9", b"/", b"\\", b"\x00"]
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.3:
            out += rng.choice(pool)
        elif r < 0.6:
            out.append(rng.randrange(256))
        else:
            out += random_text(rng, 1).encode("utf-8")
    return bytes(out)


cases, expected = [], []


def decode_case(data, enc, compose, room, nul=False):
    cases.append(f"decode {enc} {int(compose)} {room} {hexs(data)} {'nul' if nul else 'len'}")
    r, units = model_decode(data, enc, compose, room, nul)
    shown = units[:room] if room > 0 else []
    expected.append(f"{r} {units_hex(shown)}")


def encode_case(units, room, mark, nul=False):
    cases.append(f"encode {int(mark)} {room} {units_hex(units)} {'nul' if nul else 'len'}")
    r, out = model_encode(units, room, mark, nul)
    expected.append(f"{r} {hexs(out)}")


rng = random.Random(20261216)

# Code pages: every byte alone, all 256 at once, and appended as UTF-8.
every = bytes(range(256))
for enc, name in ((11, "mac_roman"), (12, "cp1252")):
    for b in range(256):
        decode_case(bytes([b]), enc, False, 4)
    decode_case(every, enc, False, 256)
    decode_case(every, enc, False, 0)
    decode_case(every, enc, False, 100)
    decode_case(every[1:], enc, False, 300, nul=True)
    for n in (1, 255, 256, 257, 600):
        data = bytes(rng.randrange(256) for _ in range(n))
        cases.append(f"append {enc} {hexs(data)}")
        expected.append(hexs(model_append(data, enc)))
# The oracle itself, spelled out for the bytes the rules name.
assert every[0x80:0x81].decode("cp1252") == "\u20ac"
assert every[0x80:0x81].decode("mac_roman") == "\u00c4"
assert every[0xDB:0xDC].decode("mac_roman") == "\u20ac" and every[0xF0:0xF1].decode("mac_roman") == "\uf8ff"

# Composition: every pair of the table against NFC, and nothing else composes.
for base in range(0, 0x180):
    for mark in range(0x300, 0x370):
        if base < 0x80 and (chr(base).isalpha() or base in (0, 0x20)) or mark in MARKS:
            cases.append(f"compose {base} {mark}")
            expected.append(str(COMPOSE.get((base, mark), 0)))
for (base, mark), composed in COMPOSE.items():
    data = (chr(base) + chr(mark)).encode("utf-8")
    decode_case(data, 10, True, 4)
    decode_case(data, 10, False, 4)

# UTF-8: random valid text (Python's encoder), with and without composition.
for _ in range(1500):
    text = random_text(rng, rng.choice([0, 1, 2, 5, 20, 100]))
    data = text.encode("utf-8")
    compose = rng.random() < 0.5
    units = model_decode(data, 10, compose, 0, False)[0]
    if not compose:
        assert units == len(text.replace("\ufeff", "").encode("utf-16-le")) // 2
    decode_case(data, 10, compose, rng.choice([0, units, units + 1, max(1, units - 1), rng.randrange(1, 30)]))
# UTF-8: random bytes full of invalid forms (Python's decoder with 'ignore').
for _ in range(2500):
    data = random_bytes(rng, rng.choice([1, 2, 3, 4, 8, 30, 120]))
    decode_case(data, 10, rng.random() < 0.5, rng.choice([0, 0, 1, 2, 3, 5, 64, 500]), nul=rng.random() < 0.2)
# The mended fault, spelled out: over-long forms of '/' and '\' give nothing.
for data in (b"a\xc0\xafb", b"a\xc1\x9cb", b"\xe0\x80\xaf", b"\xf0\x80\x80\xaf", b"\xed\xa0\x80\xed\xb0\x80"):
    assert data.decode("utf-8", "ignore") in ("ab", "")
    decode_case(data, 10, True, 16)
# Rooms, counts and encodings outside the rules.
for room in (-1, -100):
    decode_case(b"abc", 10, False, room)
decode_case(b"abc", 13, False, 8)
decode_case(b"abc", 20, False, 8)

# UTF-16 to UTF-8: valid text (Python's encoder) and units with lone surrogates.
for _ in range(1500):
    text = random_text(rng, rng.choice([0, 1, 3, 10, 60]))
    units = [int.from_bytes(text.encode("utf-16-le")[k:k + 2], "little") for k in range(0, len(text.encode("utf-16-le")), 2)]
    if rng.random() < 0.5:
        for _ in range(rng.randrange(1, 4)):
            units.insert(rng.randrange(len(units) + 1), rng.choice([0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0]))
    else:
        assert model_encode(units, 0, False, False)[0] == len(text.encode("utf-8"))
    full = model_encode(units, 0, False, False)[0]
    encode_case(units, rng.choice([0, full, full + 3, max(1, full - 1), rng.randrange(1, 12), -1]),
                rng.random() < 0.3, nul=rng.random() < 0.3)
    cases.append(f"utf16 {units_hex(units)}")
    r, out = model_encode(units, 0x7FFFFFFF, False, False)
    expected.append(f"{r} {hexs(out)}")
encode_case([0x41], 2, True)  # the mark alone, cut at the room

# AppendEncoded: marks, detection, byte order, odd counts.
for _ in range(800):
    text = random_text(rng, rng.choice([0, 1, 4, 40, 200]))
    enc = rng.choice([1, 2, 10, 11, 12, 20, 21, 22, 13, 19, 0])
    form = rng.choice(["utf-8", "utf-8-sig", "utf-16-le", "utf-16-be", "le-mark", "be-mark", "bytes"])
    if form == "le-mark":
        data = b"\xff\xfe" + text.encode("utf-16-le")
    elif form == "be-mark":
        data = b"\xfe\xff" + text.encode("utf-16-be")
    elif form == "bytes":
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40)))
    else:
        data = text.encode(form)
    if rng.random() < 0.2:
        data += bytes([rng.randrange(256)])  # an odd last byte
    cases.append(f"append {enc} {hexs(data)}")
    expected.append(hexs(model_append(data, enc)))

with tempfile.TemporaryDirectory() as tmp:
    inp, outp = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
    with open(inp, "w") as f:
        f.write("\n".join(cases) + "\n")
    r = pwtest.run(sys.argv[1], pwtest.native_path(inp), pwtest.native_path(outp))
    if r.returncode != 0:
        pwtest.fail(f"probe exit {r.returncode}: {r.stderr[-2000:]!r}")
    got = open(outp).read().split("\n")[:-1]

if len(got) != len(cases):
    pwtest.fail(f"{len(got)} answers for {len(cases)} queries")
bad = [(c, e, g) for c, e, g in zip(cases, expected, got) if e != g]
for c, e, g in bad[:10]:
    print(f"{c[:200]}\n  expected {e[:200]}\n  got      {g[:200]}")
if bad:
    pwtest.fail(f"{len(bad)} of {len(cases)} differ")
print(f"ok: {len(cases)} cases, {len(COMPOSE)} composition pairs")
