"""Rules shared by the raster model tests: single-precision floats, the
opacity scale and the grey palette."""
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def scale_of(text):
    """The 0..256 scale of an opacity given as text."""
    x = f32(float(text))
    if x != x or x <= 0:
        return 0
    if x >= 1:
        return 256
    return int(f32(x * f32(256.49)))


def grey_palette():
    return [0xFF000000 | i * 0x010101 for i in range(256)]
