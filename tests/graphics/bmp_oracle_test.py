#!/usr/bin/python3
"""BMP files written by Pillow and ImageMagick are decoded by our reader and
compared with Pillow's decode of the same file; files our writer makes are
read back by Pillow (plain and RLE8, with a data block)."""
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest
from PIL import Image

NOT_THIS_FORMAT, BAD_DATA, UNSUPPORTED_VARIANT = -55101, -55102, -55103
SIZES = [(1, 1), (7, 5), (13, 3), (33, 17), (64, 2)]
rng = random.Random(19)


def luma(r, g, b):
    return (54 * r + 183 * g + 19 * b + 127) >> 8


def pixel_rgb(px, depth, palette=b""):
    """A pixel of ours (bytes) as red, green, blue."""
    if depth == 8:
        e = struct.unpack_from("<I", palette, 4 * px[0])[0]
        return bytes((e >> 16 & 255, e >> 8 & 255, e & 255))
    if depth == 16:
        v = px[0] | px[1] << 8
        return bytes(((v >> s & 31) * 255 + 15) // 31 for s in (10, 5, 0))
    return bytes((px[2], px[1], px[0]))


def check_colours(name, depth, got, want):
    if depth == 16:
        # Expansions of 5 bits to 8 differ by a step at most.
        diff = max((abs(a - b) for a, b in zip(got, want)), default=0)
        pwtest.check(diff <= 4, f"{name}: 16-bit colours differ by {diff}")
    else:
        pwtest.check(bytes(got) == bytes(want), f"{name}: colours differ")


def rgb_image(w, h, mode="RGB", runs=False):
    """Random pixels; with runs, stretches of one colour as well."""
    n = len(mode)
    out = bytearray()
    while len(out) < w * h * n:
        px = bytes(rng.randrange(256) for _ in range(n))
        out += px * (rng.randrange(1, 9) if runs else 1)
    return Image.frombytes(mode, (w, h), bytes(out[:w * h * n]))


def palette_image(w, h, colours=256):
    """A P image using exactly `colours` colours (when it has room), in runs."""
    pal = [rng.randrange(256) for _ in range(colours * 3)]
    idx = list(range(colours)) if w * h >= colours else []
    while len(idx) < w * h:
        idx += [rng.randrange(colours)] * rng.randrange(1, 12)
    idx = idx[:w * h]
    if w * h < 300:
        rng.shuffle(idx)
    img = Image.new("P", (w, h))
    img.putpalette(pal + [0] * (768 - len(pal)))
    img.putdata(idx)
    return img


class Probe:
    """Collects queries, runs the probe once and answers them in order."""

    def __init__(self, tmp):
        self.tmp, self.queries, self.checks = tmp, [], []

    def decode(self, path, grey, check):
        out = path + (".grey" if grey else "") + ".out"
        self.queries.append(f"decode {pwtest.native_path(path)} {int(grey)} {pwtest.native_path(out)}")
        self.checks.append((path, out, check))

    def encode(self, source, raw, rle, path, check):
        with open(source, "wb") as f:
            f.write(raw)
        self.queries.append(f"encode {pwtest.native_path(source)} {int(rle)} {pwtest.native_path(path)}")
        self.checks.append((path, None, check))

    def run(self, exe):
        answers = pwtest.ask(exe, self.queries)
        for (path, out, check), answer in zip(self.checks, answers):
            data = b""
            if out and os.path.exists(out):
                with open(out, "rb") as f:
                    data = f.read()
            check(path, answer, data)


def decoded(answer, data):
    rc, w, h, depth, block = map(int, answer.split())
    return rc, w, h, depth, data, block


def expect_refusal(code):
    def check(path, answer, data):
        rc = int(answer.split()[0])
        pwtest.check(rc == code, f"{os.path.basename(path)}: rc {rc}, wanted {code}")
    return check


def compare_with_pillow(path, answer, data):
    """Our decode against Pillow's, pixel for pixel."""
    name = os.path.basename(path)
    rc, w, h, depth, data, _ = decoded(answer, data)
    if rc != 0:
        pwtest.check(False, f"{name}: rc {rc}")
        return
    ref = Image.open(path)
    ref.load()
    pwtest.check((w, h) == ref.size, f"{name}: size {w}x{h}, Pillow {ref.size}")
    if depth == 8:
        ours = data[:w * h]
        pal = struct.unpack("<256I", data[w * h:w * h + 1024])
        if ref.mode != "P":
            got = b"".join(pixel_rgb(bytes([v]), 8, data[w * h:w * h + 1024]) for v in ours)
            pwtest.check(got == ref.convert("RGB").tobytes(), f"{name}: 8-bit colours differ")
        else:
            pwtest.check(ours == ref.tobytes(), f"{name}: indices differ")
            rp = ref.getpalette()
            used = set(ours)
            bad = [i for i in used if ((pal[i] >> 16) & 255, (pal[i] >> 8) & 255, pal[i] & 255) != tuple(rp[3 * i:3 * i + 3])]
            pwtest.check(not bad, f"{name}: palette entries {bad[:5]} differ")
        return
    n = depth // 8
    got = b"".join(pixel_rgb(data[i * n:i * n + n], depth) for i in range(w * h))
    check_colours(name, depth, got, ref.convert("RGB").tobytes())
    if depth == 32 and ref.mode == "RGBA":
        alpha = bytes(data[i * 4 + 3] for i in range(w * h))
        pwtest.check(alpha == ref.getchannel("A").tobytes(), f"{name}: alpha differs")


def compare_grey(path, answer, data):
    name = os.path.basename(path)
    rc, w, h, depth, data, _ = decoded(answer, data)
    if rc != 0 or depth != 8:
        pwtest.check(False, f"{name} grey: rc {rc} depth {depth}")
        return
    rgb = Image.open(path).convert("RGB").tobytes()
    want = bytes(luma(*rgb[i * 3:i * 3 + 3]) for i in range(w * h))
    pwtest.check(data[:w * h] == want, f"{name} grey: luma differs")
    pal = struct.unpack("<256I", data[w * h:w * h + 1024])
    pwtest.check(all(pal[i] & 0xFFFFFF == i * 0x010101 for i in range(256)), f"{name} grey: not the grey ramp")


def magick(src, dst, *options):
    subprocess.run(["convert", src, *options, dst], check=True, capture_output=True)


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        probe = Probe(tmp)

        def path(name):
            return os.path.join(tmp, name)

        # Files written by Pillow.
        for w, h in SIZES:
            for mode in ("P", "L", "RGB", "RGBA"):
                img = palette_image(w, h) if mode == "P" else rgb_image(w, h, mode, runs=True)
                p = path(f"pil-{mode}-{w}x{h}.bmp")
                img.save(p)
                probe.decode(p, False, compare_with_pillow)
                if mode in ("RGB", "P"):
                    probe.decode(p, True, compare_grey)
            p = path(f"pil-1-{w}x{h}.bmp")
            rgb_image(w, h, "L").convert("1").save(p)
            probe.decode(p, False, expect_refusal(UNSUPPORTED_VARIANT))

        # Files written by ImageMagick: BMP3 and the longer headers, RLE8,
        # 16-bit and 32-bit bit fields.
        for w, h in [(7, 5), (37, 23), (64, 9)]:
            png = path(f"src-{w}x{h}.png")
            rgb_image(w, h, runs=True).save(png)
            for name, options, check in [
                ("bmp3-24", ["-type", "truecolor"], compare_with_pillow),
                ("bmp4-24", ["-type", "truecolor"], compare_with_pillow),
                ("bmp-555", ["-define", "bmp:subtype=RGB555"], compare_with_pillow),
                ("bmp-565", ["-define", "bmp:subtype=RGB565"], expect_refusal(UNSUPPORTED_VARIANT)),
            ]:
                fmt = "bmp3:" if name.startswith("bmp3") else "bmp:"
                p = path(f"im-{name}-{w}x{h}.bmp")
                magick(png, fmt + p, *options)
                probe.decode(p, False, check)
            rgba = path(f"src-rgba-{w}x{h}.png")
            rgb_image(w, h, "RGBA", runs=True).save(rgba)
            p = path(f"im-32-{w}x{h}.bmp")
            magick(rgba, "bmp:" + p)
            probe.decode(p, False, compare_with_pillow)
            # RLE8 files; one declaring fewer than 256 colours is refused.
            if w * h >= 256:
                pal = path(f"src-pal-{w}x{h}.png")
                palette_image(w, h).save(pal)
                for comp in (["-compress", "RLE"], ["-compress", "None"]):
                    p = path(f"im-rle8-{comp[1]}-{w}x{h}.bmp")
                    magick(pal, "bmp3:" + p, "-type", "palette", *comp)
                    probe.decode(p, False, compare_with_pillow)
            few = path(f"src-few-{w}x{h}.png")
            palette_image(w, h, 16).save(few)
            p = path(f"im-rle8-few-{w}x{h}.bmp")
            magick(few, "bmp3:" + p, "-type", "palette", "-compress", "RLE")
            probe.decode(p, False, compare_with_pillow)
            with open(p, "rb") as f:
                short = bytearray(f.read())
            struct.pack_into("<I", short, 46, 16)
            p = path(f"im-rle8-16-colours-{w}x{h}.bmp")
            with open(p, "wb") as f:
                f.write(short)
            probe.decode(p, False, expect_refusal(UNSUPPORTED_VARIANT))

        # Our files, read back by Pillow and by ourselves.
        for depth in (8, 16, 24, 32):
            for w, h in [(9, 4), (5, 7), (16, 3), (40, 6)]:
                for rle in (False, True):
                    n = depth // 8
                    if depth == 8:
                        src = palette_image(w, h)
                        rows = src.tobytes()
                        rp = src.getpalette()
                        words = [0xFF000000 | rp[3 * i] << 16 | rp[3 * i + 1] << 8 | rp[3 * i + 2] for i in range(256)]
                        tail = struct.pack("<256I", *words)
                    else:
                        rows = bytes(rng.randrange(256) for _ in range(w * h * n))
                        if depth == 16:
                            rows = b"".join(struct.pack("<H", struct.unpack("<H", rows[i:i + 2])[0] & 0x7FFF)
                                            for i in range(0, len(rows), 2))
                        tail = b""
                    block = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 13, 300])))
                    raw = f"{w} {h} {depth} {len(block)}\n".encode() + rows + tail + block
                    p = path(f"ours-{depth}-{w}x{h}-{int(rle)}.bmp")

                    def check(p, answer, _, rows=rows, tail=tail, w=w, h=h, depth=depth, n=n, block=block, rle=rle):
                        name = os.path.basename(p)
                        if answer != "0":
                            pwtest.check(False, f"{name}: encode rc {answer}")
                            return
                        img = Image.open(p)
                        img.load()
                        kept = w
                        while kept * (3 if depth == 32 else n) % 4:
                            kept -= 1
                        pwtest.check(img.size == (kept, h), f"{name}: Pillow size {img.size}, wanted {(kept, h)}")
                        with open(p, "rb") as f:
                            head = f.read(54)
                        compression = struct.unpack_from("<I", head, 30)[0]
                        pwtest.check(compression in ((0, 1) if rle and depth == 8 else (0,)),
                                     f"{name}: compression {compression}")
                        got = img.convert("RGB").tobytes()
                        want = b"".join(pixel_rgb(rows[(y * w + x) * n:(y * w + x) * n + n], depth, tail)
                                        for y in range(h) for x in range(kept))
                        check_colours(name + " in Pillow", depth, got, want)
                        with open(p, "rb") as f:
                            whole = f.read()
                        at = whole.find(b"\0" * 8 + b"#pw aux buf#")
                        if block:
                            pwtest.check(at > 0 and whole[at + 24:at + 24 + len(block)] == block,
                                         f"{name}: data block missing")
                        else:
                            pwtest.check(at < 0, f"{name}: empty data block written")

                    probe.encode(path(f"raw-{depth}-{w}x{h}-{int(rle)}"), raw, rle, p, check)

        # A long run of one colour is worth compressing.
        raw = b"64 8 8 0\n" + bytes([7]) * 512 + struct.pack("<256I", *range(256))
        p = path("ours-run.bmp")

        def check_run(p, answer, _):
            with open(p, "rb") as f:
                head = f.read(54)
            pwtest.check(struct.unpack_from("<I", head, 30)[0] == 1, "a long run is not RLE8")
            pwtest.check(set(Image.open(p).tobytes()) == {7}, "RLE8 run reads back wrong in Pillow")

        probe.encode(path("raw-run"), raw, True, p, check_run)
        probe.run(exe)
    pwtest.finish()


main()
