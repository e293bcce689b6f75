#!/usr/bin/python3
"""The JPEG and PNG decoders against Pillow (and, for grey PNGs from colour,
libpng's documented conversion weights): PngSuite and libjpeg-turbo's test
images pixel for pixel, the grey flag, and truncated, oversized and foreign
inputs refused with their codes. Arithmetic-coded JPEGs of many kinds made by
libjpeg-turbo's cjpeg against its djpeg. GetJPEGSize against Pillow's
sizes."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

IMAGES = os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "graphics", "images")
# The grey palette of 8-bit results, as little-endian ARGB words.
RAMP = ((np.arange(256, dtype=np.uint32) * 0x010101) | 0xFF000000).astype("<u4").tobytes()
NOT_THIS_FORMAT, BAD_DATA, UNSUPPORTED, TOO_LARGE, INTERNAL = -55101, -55102, -55103, -55105, -55010


def png_chunks(data):
    """(kind, body) of each chunk."""
    at, out = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def words(rgba):
    """ARGB words of an RGBA array, as the decoder stores depth 32."""
    a = rgba.astype(np.uint32)
    return (a[..., 3] << 24) | (a[..., 0] << 16) | (a[..., 1] << 8) | a[..., 2]


def png_expected(path, grey):
    """(depth, pixel bytes) that DecodePNG must produce."""
    data = open(path, "rb").read()
    chunks = png_chunks(data)
    colour_type = chunks[0][1][9]
    has_trns = any(kind == b"tRNS" for kind, _ in chunks)
    im = Image.open(path)
    im.load()
    # Palette images keep their palette under the grey flag.
    if grey and colour_type in (2, 6):
        rgb = np.asarray(im.convert("RGBA") if colour_type == 6 else im.convert("RGB")).astype(np.uint32)
        y = (6968 * rgb[..., 0] + 23434 * rgb[..., 1] + 2366 * rgb[..., 2] + 16384) >> 15
        if colour_type == 2:
            return 8, y.astype(np.uint8).tobytes() + RAMP, True
        return 32, ((rgb[..., 3] << 24) | (y * 0x010101)).astype("<u4").tobytes(), True
    if colour_type == 0:
        if im.mode == "I":
            g = (np.asarray(im).astype(np.uint32) >> 8).astype(np.uint8)
        else:
            g = np.asarray(im.convert("L"))
        return 8, g.tobytes() + RAMP, False
    if colour_type == 2:
        return 24, np.asarray(im.convert("RGB"))[..., ::-1].tobytes(), False
    if colour_type == 3 and not has_trns:
        palette = np.array(im.getpalette(), dtype=np.uint32).reshape(-1, 3)
        table = np.zeros(256, dtype=np.uint32)
        n = len(next(body for kind, body in chunks if kind == b"PLTE")) // 3
        table[:n] = 0xFF000000 | (palette[:n, 0] << 16) | (palette[:n, 1] << 8) | palette[:n, 2]
        return 8, np.asarray(im).astype(np.uint8).tobytes() + table.astype("<u4").tobytes(), False
    return 32, words(np.asarray(im.convert("RGBA"))).astype("<u4").tobytes(), False


def jpeg_expected(path, grey):
    im = Image.open(path)
    if grey:
        im.draft("L", im.size)
        return 8, np.asarray(im).tobytes() + RAMP
    return 24, np.asarray(im.convert("RGB"))[..., ::-1].tobytes()


def arithmetic_jpegs(tmp):
    """(path, (depth, pixels), size) of arithmetic-coded JPEGs made by cjpeg,
    with djpeg's pixels: photo content, photo content ending in plain colour
    (where the encoder leaves out the zero bytes that end a scan's data, and
    the decoder must take zeros for them) and plain colour alone; sequential,
    progressive, with restart markers, grey and full-size chroma."""
    for tool in ("cjpeg", "djpeg"):
        if not shutil.which(tool):
            pwtest.fail(f"{tool} is missing (libjpeg-turbo-progs; scripts/setup installs it)")
    photo = np.asarray(Image.open(os.path.join(IMAGES, "testorig.jpg")).convert("RGB"))
    out = []
    for width, height in ((227, 149), (640, 480), (16, 1000)):
        tiled = np.tile(photo, (height // photo.shape[0] + 1, width // photo.shape[1] + 1, 1))[:height, :width]
        white_end, black_end = tiled.copy(), tiled.copy()
        white_end[height // 2:] = 255
        black_end[height // 4:] = 0
        plain = np.full_like(tiled, 255)
        for kind, pixels in (("photo", tiled), ("white_end", white_end), ("black_end", black_end),
                             ("plain", plain)):
            source = os.path.join(tmp, "source.ppm")
            Image.fromarray(pixels).save(source)
            for n, options in enumerate(([], ["-progressive"], ["-restart", "1"], ["-grayscale"],
                                         ["-progressive", "-sample", "1x1", "-restart", "2"],
                                         ["-progressive", "-quality", "5"])):
                path = os.path.join(tmp, f"ari-{width}x{height}-{kind}-{n}.jpg")
                subprocess.run(["cjpeg", "-arithmetic", *options, "-outfile", path, source], check=True)
                made = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
                with open(path + ".pnm", "wb") as f:
                    f.write(made)
                rgb = np.asarray(Image.open(path + ".pnm").convert("RGB"))
                out.append((path, (24, rgb[..., ::-1].tobytes()), (width, height)))
    return out


def compare(name, grey, answer, out, depth, want, size, tolerance=0):
    rc, got_depth, width, height = map(int, answer.split())
    pwtest.check(rc == 0, f"{name} grey={grey}: rc {rc}")
    if rc != 0:
        return
    pwtest.check((got_depth, width, height) == (depth, *size),
                 f"{name} grey={grey}: got {got_depth}x{width}x{height}, want {depth}x{size}")
    got = open(out, "rb").read()
    if len(got) != len(want):
        pwtest.check(False, f"{name} grey={grey}: {len(got)} bytes, want {len(want)}")
        return
    diff = np.abs(np.frombuffer(got, np.uint8).astype(int) - np.frombuffer(want, np.uint8).astype(int))
    pwtest.check(diff.max() <= tolerance, f"{name} grey={grey}: {np.count_nonzero(diff > tolerance)} bytes differ")


def main():
    exe = sys.argv[1]
    tmp = tempfile.mkdtemp(prefix="pwcodecs-")
    queries, checks = [], []

    def add(decoder, grey, path, on_answer):
        out = os.path.join(tmp, "out%d.bin" % len(queries))
        queries.append(f"{decoder} {grey} {pwtest.native_path(path)} {pwtest.native_path(out)}")
        checks.append((on_answer, out))

    def expect_code(name, code):
        def on_answer(answer, out):
            pwtest.check(int(answer.split()[0]) == code, f"{name}: answer {answer}, want code {code}")
        return on_answer

    def fixture(name, body):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(body)
        return path

    for name in sorted(os.listdir(IMAGES)):
        path = os.path.join(IMAGES, name)
        if name.endswith(".png"):
            for grey in (0, 1):
                depth, want, converted = png_expected(path, grey)
                size = Image.open(path).size
                add("png", grey, path, lambda a, o, n=name, g=grey, d=depth, w=want, s=size, t=converted:
                    compare(n, g, a, o, d, w, s, 1 if t else 0))
            add("jpeg", 0, path, expect_code(name + " as JPEG", NOT_THIS_FORMAT))
        elif name == "testorig12.jpg":
            # 12-bit samples: the 8-bit library refuses them in an error exit.
            add("jpeg", 0, path, expect_code(name, INTERNAL))
        else:
            for grey in (0, 1):
                depth, want = jpeg_expected(path, grey)
                size = Image.open(path).size
                add("jpeg", grey, path, lambda a, o, n=name, g=grey, d=depth, w=want, s=size: compare(n, g, a, o, d, w, s))
            add("png", 0, path, expect_code(name + " as PNG", BAD_DATA))
            add("size", 0, path, lambda a, o, n=name, s=size: pwtest.check(a == f"0 {s[0]} {s[1]}",
                                                                           f"{n}: size answer {a}, want {s}"))

    jpeg = open(os.path.join(IMAGES, "testorig.jpg"), "rb").read()
    png = open(os.path.join(IMAGES, "basn2c08.png"), "rb").read()
    # Cut short anywhere after the header: refused, never padded into an image.
    for cut in (len(jpeg) // 3, len(jpeg) // 2, len(jpeg) - 200, len(jpeg) - 2):
        add("jpeg", 0, fixture(f"cut{cut}.jpg", jpeg[:cut]), expect_code(f"JPEG cut at {cut}", BAD_DATA))
    # Arithmetic coding takes zeros for missing data without a word: cut short
    # all the same, with or without the end-of-image marker behind the cut,
    # in the only scan or the first of a progressive stream.
    for name, cuts in (("testimgari.jpg", (1000, 2600, 4800)), ("testprogari.jpg", (300, 500))):
        ari = open(os.path.join(IMAGES, name), "rb").read()
        for cut in cuts:
            body = ari[:cut - 1] + (b"\0" if ari[cut - 1] == 0xFF else ari[cut - 1:cut])
            for tail in (b"", b"\xff\xd9"):
                add("jpeg", 0, fixture(f"cut{cut}-{len(tail)}-{name}", body + tail),
                    expect_code(f"{name} cut at {cut}, {len(tail)} bytes of marker", BAD_DATA))
    for path, (depth, want), size in arithmetic_jpegs(tmp):
        add("jpeg", 0, path, lambda a, o, n=path, d=depth, w=want, s=size: compare(n, 0, a, o, d, w, s))
    for cut in (7, 8, 30, len(png) // 2, len(png) - 12):
        add("png", 0, fixture(f"cut{cut}.png", png[:cut]), expect_code(f"PNG cut at {cut}", BAD_DATA))
    # Large enough that the stream is checked whole before the pixels are
    # allocated: still Pillow's pixels, baseline and progressive.
    ramp = np.add.outer(np.arange(4800) % 256, np.arange(5000) // 20).astype(np.uint8)
    pixels = np.stack([ramp, ramp[::-1], ramp ^ 0x55], axis=-1)
    for progressive in (False, True):
        path = os.path.join(tmp, f"large{int(progressive)}.jpg")
        Image.fromarray(pixels).save(path, quality=80, progressive=progressive)
        depth, want = jpeg_expected(path, 0)
        add("jpeg", 0, path, lambda a, o, n=path, d=depth, w=want: compare(n, 0, a, o, d, w, (5000, 4800)))
    # A bad CRC is a libpng error.
    broken = bytearray(png)
    broken[40] ^= 0xFF
    add("png", 0, fixture("crc.png", bytes(broken)), expect_code("PNG with a bad IDAT", BAD_DATA))
    # Oversized: refused from the header, before any pixel is decoded.
    junk = png_chunk(b"IDAT", zlib.compress(b"\0" * 64)) + png_chunk(b"IEND", b"")
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 10001, 10000, 8, 2, 0, 0, 0))
    add("png", 0, fixture("big.png", png[:8] + ihdr + junk),
        expect_code("PNG of 10001 x 10000", TOO_LARGE))
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 10000, 10000, 8, 0, 0, 0, 0))
    add("png", 0, fixture("edge.png", png[:8] + ihdr + junk),
        expect_code("PNG of 10000 x 10000 with too few pixels", BAD_DATA))
    sof = jpeg.index(b"\xff\xc0")
    big = bytearray(jpeg)
    big[sof + 5:sof + 9] = struct.pack(">HH", 10001, 10000)
    add("jpeg", 0, fixture("big.jpg", bytes(big)), expect_code("JPEG of 10000 x 10001", TOO_LARGE))
    add("size", 0, fixture("big2.jpg", bytes(big)), lambda a, o: pwtest.check(a == "0 10000 10001",
                                                                              f"size of the big JPEG: {a}"))
    add("size", 0, fixture("nosof.jpg", jpeg[:sof]), expect_code("JPEG without a frame header", BAD_DATA))
    add("size", 0, fixture("png.jpg", png), expect_code("PNG for the JPEG size", NOT_THIS_FORMAT))
    add("jpeg", 0, fixture("empty.jpg", b""), expect_code("no bytes as JPEG", NOT_THIS_FORMAT))

    answers = pwtest.ask(exe, queries)
    for (on_answer, out), answer in zip(checks, answers):
        on_answer(answer, out)
    pwtest.finish()


if __name__ == "__main__":
    main()
