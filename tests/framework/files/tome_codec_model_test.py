#!/usr/bin/python3
"""The tome codec against independent peers: zlib round trips with Python's
zlib in both directions, radix-64 against Python's base64 (same alphabet, no
padding), and the entry stream cipher against a model written from its rules."""
import base64
import os
import random
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

BAD_DATA, FAILED, PROTOCOL = -55102, -55013, -55025
ENTRY_SEED_MASK = 0xA5C3961E
M32 = 0xFFFFFFFF

rng = random.Random(1138)


def words(n):
    vocab = [b"tome ", b"entry ", b"index\n", b"folder/", b"1520 ", b"\x00\x01", b"archive\t"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(vocab)
    return bytes(out[:n])


def step(state):
    return (state * 1103515245 + 12345) & M32


def model_entry(data, seed, encipher):
    state = (seed ^ ENTRY_SEED_MASK) & M32
    out = bytearray()
    whole = len(data) // 4 * 4
    for i in range(0, whole, 4):
        word = int.from_bytes(data[i:i + 4], "little")
        result = word ^ state
        out += result.to_bytes(4, "little")
        state = (word if encipher else result) ^ step(state)
    for b in data[whole:]:
        result = b ^ (state & 0xFF)
        out.append(result)
        state = (b if encipher else result) ^ step(state)
    return bytes(out), state


class Cases:
    """Queries for one probe run, each with its input file and a check of the
    answer and the output bytes."""

    def __init__(self, folder):
        self.folder = folder
        self.queries, self.checks = [], []

    def add(self, command, data, check, args=""):
        n = len(self.queries)
        inp, outp = os.path.join(self.folder, f"{n}.in"), os.path.join(self.folder, f"{n}.out")
        with open(inp, "wb") as f:
            f.write(data)
        self.queries.append(f"{command} {args} {pwtest.native_path(inp)} {pwtest.native_path(outp)}".replace("  ", " "))
        self.checks.append((f"{command} {args} on {len(data)} bytes", outp, check))

    def run(self, exe):
        answers = pwtest.ask(exe, self.queries)
        bad = []
        for (what, outp, check), answer in zip(self.checks, answers):
            with open(outp, "rb") as f:
                out = f.read()
            problem = check(int(answer), out)
            if problem:
                bad.append(f"{what}: {problem}")
        for line in bad[:10]:
            print(line)
        if bad:
            pwtest.fail(f"{len(bad)} of {len(self.queries)} cases differ")
        print(f"ok: {len(self.queries)} cases")


def expect(rc, out_bytes):
    def check(answer, out):
        if answer != rc:
            return f"result {answer}, expected {rc}"
        if out != out_bytes:
            return f"{len(out)} bytes differ from the expected {len(out_bytes)}"
        return None
    return check


def inflates_to(data):
    def check(answer, out):
        if answer != 0:
            return f"result {answer}"
        try:
            back = zlib.decompress(out)
        except zlib.error as e:
            return f"Python's zlib cannot read it: {e}"
        return None if back == data else "Python's zlib expands it to other bytes"
    return check


def main():
    exe = sys.argv[1]
    samples = [b"", b"a", words(3999), words(100000), rng.randbytes(1000), rng.randbytes(300000),
               bytes(2 << 20), words(50) * 20000]
    with tempfile.TemporaryDirectory() as tmp:
        cases = Cases(tmp)
        for data in samples:
            for level in (-3, 0, 1, 6, 9, 12):
                cases.add("deflate", data, inflates_to(data), str(level))
            for level in (1, 6, 9):
                packed = zlib.compress(data, level)
                cases.add("inflate", packed, expect(0, data), "0 0")
                cases.add("inflate", packed, expect(0, data), f"{len(data)} {len(data)}")
                cases.add("inflate", packed, expect(0, data), f"{len(data) // 7 + 1} {len(data) + 1}")
                if len(data) > 1:  # a limit of 0 means the default cap
                    cases.add("inflate", packed, expect(BAD_DATA, b""), f"{len(data)} {len(data) - 1}")
        text = words(5000)
        raw = zlib.compressobj(9, zlib.DEFLATED, -15)
        cases.add("inflate", raw.compress(text) + raw.flush(), expect(BAD_DATA, b""), "0 0")
        gz = zlib.compressobj(9, zlib.DEFLATED, 31)
        cases.add("inflate", gz.compress(text) + gz.flush(), expect(BAD_DATA, b""), "0 0")
        withdict = zlib.compressobj(9, zdict=b"tome entry index")
        cases.add("inflate", withdict.compress(text) + withdict.flush(), expect(FAILED, b""), "0 0")
        packed = zlib.compress(text)
        cases.add("inflate", packed[:len(packed) // 2], expect(FAILED, b""), "0 0")
        cases.add("inflate", packed[:-1] + bytes([packed[-1] ^ 0x10]), expect(BAD_DATA, b""), "0 0")

        for n in list(range(0, 40)) + [1000, 100001]:
            data = rng.randbytes(n)
            std = base64.b64encode(data)
            cases.add("r64enc", data, expect(0, std.rstrip(b"=")))
            cases.add("r64dec", std.rstrip(b"="), expect(0, data))
            if std.endswith(b"="):
                cases.add("r64dec", std, expect(PROTOCOL, b""))
            # Blanks and control bytes anywhere are skipped.
            spaced = bytearray(std.rstrip(b"="))
            for _ in range(n // 10 + 1):
                spaced.insert(rng.randrange(len(spaced) + 1), rng.choice(b" \t\r\n\x00\x01\x1f"))
            cases.add("r64dec", bytes(spaced), expect(0, data))
        url = base64.urlsafe_b64encode(b"\xfb\xff\xbf" * 4)
        cases.add("r64dec", url, expect(PROTOCOL, b""))

        for n in list(range(0, 13)) + [1000, 4099]:
            data = rng.randbytes(n)
            seed = rng.getrandbits(32)
            sealed, check = model_entry(data, seed, True)
            cases.add("entry", data, expect(check, sealed), f"enc {seed}")
            opened, check2 = model_entry(sealed, seed, False)
            assert opened == data and check2 == check
            cases.add("entry", sealed, expect(check, data), f"dec {seed}")
        cases.run(exe)


main()
