#!/usr/bin/python3
"""The dictionary text form against an independent reader and writer written
here from the rules: random and hand-made texts (comments, quotes, every
escape, numbers, malformed input) parsed by both sides; the program's writer
read back by the Python reader and compared item by item with the Python
writer; Python-written texts read by the program; FindInText on the same
texts."""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwnumber
import pwtest


def hexs(b):
    return b.hex() if b else "-"


def u32(x):
    return x & 0xFFFFFFFF


def s32(x):
    x &= 0xFFFFFFFF
    return x - (1 << 32) if x >= 1 << 31 else x


# ---- number text (the helpers the dictionary reads and writes with) ----

text_to_int = pwnumber.text_to_int
to_float32 = pwnumber.narrow_float32
f32_bits = pwnumber.f32_bits


def float_text(x, decimals=6):
    """AppendFloat: nan, inf and -inf as words, every digit of the integer
    part, the fraction cut to the decimals (at most 9), not rounded."""
    if not math.isfinite(x):
        return repr(x)
    ip = math.trunc(x)
    out = ("-" if x < 0 and ip == 0 else "") + str(ip)
    decimals = min(decimals, 9)
    if decimals <= 0:
        return out
    c = math.trunc(float(10 ** decimals) * abs(x - ip))  # 10^decimals is exact in single precision
    if c <= 0:
        return out
    s = str(c)
    return out + "." + "0" * (decimals - len(s)) + s.rstrip("0")


# ---- escapes ----

SIMPLE = {0x22: 0x22, 0x5C: 0x5C, 0x30: 0, 0x66: 12, 0x6E: 10, 0x72: 13, 0x74: 9}
HEXCH = b"0123456789abcdefABCDEF"


def unescape(b):
    out, i, n = bytearray(), 0, len(b)
    while i < n:
        c = b[i]
        if c == 0x22:
            q = b.find(b'"', i + 1)
            i = n if q < 0 else q + 1
        elif c >= 0x80:
            i += 1
        elif c == 0x5C and i + 1 < n and b[i + 1] in SIMPLE:
            out.append(SIMPLE[b[i + 1]])
            i += 2
        elif c == 0x5C and i + 3 < n and b[i + 1] in b"xX" and b[i + 2] in HEXCH and b[i + 3] in HEXCH:
            out.append(int(b[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(c)
            i += 1
    return bytes(out)


def escape(b):
    out = bytearray()
    for c in b:
        if c in (9, 10, 12, 13):
            out += b"\\" + {9: b"t", 10: b"n", 12: b"f", 13: b"r"}[c]
        elif c in (0x22, 0x5C):
            out += bytes([0x5C, c])
        elif c == 0:
            out += b"\\0"
        elif c < 0x20 or c >= 0x80:
            out += b"\\x%02X" % c
        else:
            out.append(c)
    return bytes(out)


# ---- the dictionary text form ----

def items(t):
    """Yields (key, value bytes, quoted) for each item; stops where the rules
    end the parse (no '=' left, an unterminated comment or quote)."""
    i, n = 0, len(t)
    while True:
        while True:
            while i < n and (t[i] <= 0x20 or t[i] == 0x2C):
                i += 1
            if i >= n:
                return
            if t[i] != 0x2F:
                break
            nxt = t[i + 1] if i + 1 < n else None
            if nxt == 0x2F:
                j = i + 2
                while j < n and t[j] not in (10, 13):
                    j += 1
                i = j
            elif nxt == 0x2A:
                # The opening star may also close: search a '/' whose
                # previous byte is a star, from just after the star.
                j = i + 2
                while j < n and not (t[j] == 0x2F and t[j - 1] == 0x2A):
                    j += 1
                if j >= n:
                    return
                i = j + 1
            else:
                i += 1
        eq = t.find(b"=", i)
        if eq < 0:
            return
        key = 0
        for c in t[i:eq]:
            if c > 0x20:
                key = (key * 256 + c) & 0xFFFFFFFF
        i = eq + 1
        while i < n and t[i] <= 0x20:
            i += 1
        if i < n and t[i] == 0x22:
            j = i + 1
            while j < n and t[j] != 0x22:
                j += 2 if t[j] == 0x5C else 1
            if j >= n:
                return
            yield key, t[i + 1:j], True
            i = j + 1
        else:
            j = i
            while j < n and t[j] > 0x20 and t[j] not in (0x2C, 0x2F):
                j += 1
            yield key, t[i:j], False
            i = j
        if i < n and t[i] == 0x2C:
            i += 1


def parse(t):
    d = {}
    for key, raw, quoted in items(t):
        if quoted:
            d[key] = ("s", unescape(raw))
        elif not raw:
            pass
        elif b"." in raw:
            d[key] = ("f", pwnumber.nearest_float32(raw))
        else:
            d[key] = ("i", text_to_int(raw))
    return d


def find(t, key):
    for k, raw, quoted in items(t):
        if k == key:
            return unescape(raw) if quoted else raw
    return None


def stored_float_text(x):
    """The text form of a float entry: its integer part kept within 32 bits."""
    if x != x:
        x = 0.0
    return float_text(min(max(x, -2147483648.0), 2147483647.0))


def write_item(key, kind, value):
    if s32(key) < 32:
        return None
    out = bytes(b for b in key.to_bytes(4, "big") if 0x20 <= b <= 0x7F) + b"="
    if kind == "i":
        out += str(value).encode()
    elif kind == "f":
        out += stored_float_text(value).encode()
    else:
        out += b'"' + escape(value) + b'"'
    return out


def dump(d):
    if not d:
        return "-"
    parts = []
    for key in sorted(d):
        kind, v = d[key]
        if kind == "s":
            parts.append(f"{key:08x}:s:{hexs(v)}")
        elif kind == "f":
            parts.append(f"{key:08x}:f:{f32_bits(v):08x}")
        else:
            parts.append(f"{key:08x}:i:{v}")
    return " ".join(parts)


# ---- cases ----

def fcc(s):
    return int.from_bytes(s.encode("latin-1").rjust(4, b"\0")[-4:], "big")


HAND = [
    b'A0="rnd(1)" H="A0" S="(1-i)^1.5" V="i^.4" Vers=100',
    b'K="\\x41\\x4a\\X7e"',
    b'K e y=1 Longk=2',
    b'K=/5 L=3',
    b'a=1 // comment K=2\r\nb=2 /* c=3 */ d=4 /*/ e=5 // x\nf=6',
    b'a=1 /*/ b=2',
    b'a=1 /** b=2 **/ c=3 /*** unterminated',
    b'x=1 / y=2 // end',
    b'K="unterminated L=2',
    b'K="ends in backslash\\',
    b'K="esc \\" quote" L="\\\\" M="\\t\\n\\f\\r\\0\\q\\x4\\xZZ"',
    b'K="caf\xc3\xa9 \x80\xff"',
    b'A=1.5 B=2. C=.5 D=-0.25 E=1.5e3 F=1e2 G=0x1F H=-12abc I=0x H2=4294967297 J=1.2.3',
    b'A=,B=2,,C=3 D= ,E="",F="x",',
    b'no equals at all',
    b'K=1 K=2.5 K="three" L="x" L=4',
    b'\x00\x01K\x7f=\x05\x06 9',
    b'=5 ==6',
    b'K\t=\t\t"tab"',
    b'',
    b'KEY="a"junk=3',
    b'K="x\\\\"y=1"',
    # The float maximum as it prints, its negative, past it, and a text just
    # below the first infinite value whose nearest double is that value.
    b'V=3.4028235e38 W=-3.4028235e38 X=3.40282357e38 Y=3.4028235677973366163e38 Z=1.5e-3 P=667.2e8',
]


def random_text(rng):
    tokens = [b" ", b",", b"\r\n", b"\t", b"//c\n", b"/*x*/", b"/*/", b"/", b"=", b'"', b"\\", b"\\x41",
              b"\\n", b"\\\"", b".", b"-", b"x", b"0x1f", b"12", b"3.25", b"e5", b"3.4028235e38", b"8.5e-5",
              b"ABCD", b"Key", b"Vers",
              b"\x80", b"\xe9", b"\x00", b"*", b"/*", b"'"]
    out = bytearray()
    for _ in range(rng.randrange(1, 40)):
        if rng.random() < 0.3:
            out += random_item(rng)
        else:
            out += rng.choice(tokens)
    return bytes(out)


def random_key(rng):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_#!?"
    return fcc("".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 5))))


def random_value(rng):
    r = rng.random()
    if r < 0.35:
        return "i", rng.choice([0, 1, -1, 7, 100, 2147483647, -2147483648, rng.randrange(-10**6, 10**6)])
    if r < 0.7:
        x = rng.choice([0.5, -0.25, 2.0, 1e-7, 123.456, 1e10, -3e9, 3.4028235e38, -3.4028235677973366e38,
                        rng.uniform(-1000, 1000),
                        rng.uniform(-1, 1)])
        return "f", to_float32(x)
    n = rng.choice([0, 1, 5, 30])
    return "s", bytes(rng.choice(b"ab \t\n\r\f\"\\\x00\x01\x1f\x7f\x80\xe9\xff=,/*'") for _ in range(n))


def random_item(rng):
    key = random_key(rng)
    kind, v = random_value(rng)
    return write_item(key, kind, v) or b""


ODD_KEYS = [5, 31, 0x80414243, 0x41004243, 0x41E94243, 0x20202041, 0x7F414243]


def random_entries(rng, odd=False):
    d = {}
    for _ in range(rng.randrange(0, 30)):
        d[random_key(rng)] = random_value(rng)
    if odd and rng.random() < 0.3:
        d[rng.choice(ODD_KEYS)] = random_value(rng)
    return d


def round_trips(key):
    """Whether a written key reads back as itself: every byte after the
    leading zeros lies in 0x21..0x7F."""
    b = key.to_bytes(4, "big").lstrip(b"\0")
    return bool(b) and all(0x21 <= c <= 0x7F for c in b) and b[0] not in b"/,"


def entry_arg(key, kind, v):
    if kind == "i":
        return f"{key:08x}:i:{v}"
    if kind == "f":
        return f"{key:08x}:f:{f32_bits(v):08x}"
    return f"{key:08x}:s:{hexs(v)}"


def main():
    exe = sys.argv[1]
    rng = random.Random(1105)
    queries, expected = [], []

    # 1. The same texts through both readers, and FindInText.
    texts = HAND + [random_text(rng) for _ in range(1500)]
    for t in texts:
        queries.append(f"parse {hexs(t)}")
        expected.append(dump(parse(t)))
        keys = [k for k, _, _ in items(t)][:3] + [fcc("Zz9")]
        for key in keys:
            v = find(t, key)
            queries.append(f"find {hexs(t)} {key:08x}")
            expected.append("0" if v is None else "1 " + hexs(v))

    # 2. Hand checks of the rules, written from the description.
    first = parse(HAND[0])
    assert first[0x4130] == ("s", b"rnd(1)") and first[0x56657273] == ("i", 100), first
    assert parse(HAND[1])[fcc("K")] == ("s", b"AJ~")
    assert set(parse(HAND[2])) == {fcc("Key"), fcc("ongk")}
    assert parse(HAND[3]) == {fcc("5L"): ("i", 3)}  # "/5" is a lone slash, then "5 L"
    assert sorted(parse(HAND[4])) == sorted(map(fcc, "abdef"))
    assert parse(HAND[8]) == {}
    assert parse(HAND[11])[fcc("K")] == ("s", b"caf ")

    # 3. The program's writer: read back here, and item for item the same as
    # the writer here. Whole floats come back as integers.
    writes = []
    for _ in range(300):
        d = random_entries(rng, odd=True)
        sep = rng.choice([None, b"\r\n", b"\n"])
        args = " ".join(entry_arg(k, *d[k]) for k in d)
        queries.append(f"write {'null' if sep is None else hexs(sep)} {args}")
        want_items = sorted(filter(None, (write_item(k, *d[k]) for k in d)))
        writes.append((d, sep or b"\r\n", want_items))
        expected.append(None)

    # 4. Texts written here, read by the program (with comments and extra
    # separators between the items).
    for _ in range(300):
        d = random_entries(rng)
        parts = []
        for k in d:
            item = write_item(k, *d[k])
            if item:
                parts.append(item)
                parts.append(rng.choice([b"\r\n", b" ", b",", b", ", b"\t// note\n", b" /* a, b=c */ "]))
        t = b"".join(parts)
        queries.append(f"parse {hexs(t)}")
        expected.append(dump(parse(t)))

    answers = pwtest.ask(exe, queries)
    wi = 0
    for i, want in enumerate(expected):
        if want is not None:
            continue
        d, sep, want_items = writes[wi]
        wi += 1
        text = bytes.fromhex(answers[i]) if answers[i] != "-" else b""
        got_items = sorted(x for x in text.split(sep) if x) if sep else []
        if not text.endswith(sep) and text:
            pwtest.fail(f"text does not end with its separator: {text[:100]!r}")
        if got_items != want_items:
            pwtest.fail(f"write items differ\n  want {want_items[:5]}\n  got  {got_items[:5]}")
        # An odd key may be written as another one: read back only the rest.
        back = parse(text) if all(map(round_trips, d)) else {}
        for k, (kind, v) in d.items():
            if not back:
                break
            bk = back.get(k)
            if kind == "f" and b"." not in stored_float_text(v).encode():
                ok = bk == ("i", int(stored_float_text(v)))
            elif kind == "f":
                ok = bk is not None and bk[0] == "f" and abs(bk[1] - v) <= 2e-6 * max(1.0, abs(v))
            else:
                ok = bk == (kind, v)
            if not ok:
                pwtest.fail(f"key {k:08x}: wrote {(kind, v)!r}, read back {bk!r} from {text!r}")
        expected[i] = answers[i]
    pwtest.check_answers(queries, answers, expected)


if __name__ == "__main__":
    main()
