"""Number text as the framework reads it, modelled exactly: the grammar of
PWTextToInt and PWTextToDouble, and the nearest double (Python's float) or
float32 (rounded here from the exact rational value) to what it took."""
import math
import struct
from fractions import Fraction

FLT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]


def _hex_digit(c):
    for lo, base in ((0x30, 0), (0x61, 10), (0x41, 10)):
        top = 9 if base == 0 else 5
        if lo <= c <= lo + top:
            return c - lo + base
    return 0


def _start(b):
    """Blanks skipped, then an optional sign: (index, negative)."""
    i, n = 0, len(b)
    while i < n and b[i] <= 0x20:
        i += 1
    if i < n and b[i] in b"-+":
        return i + 1, b[i] == 0x2D
    return i, False


def text_to_int(b):
    """PWTextToInt: decimal digits, or after an 'x' the rest as hexadecimal
    (other bytes count as 0), 32-bit wrapping."""
    (i, negative), n, v = _start(b), len(b), 0
    while i < n:
        c = b[i]
        if 0x30 <= c <= 0x39:
            v = v * 10 + c - 0x30
            i += 1
        elif c == 0x78:
            for c2 in b[i + 1:]:
                v = v * 16 + _hex_digit(c2)
            break
        else:
            break
    v = (-v if negative else v) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def number_value(b):
    """What PWTextToDouble's grammar takes: (negative, digits, exponent),
    the value being int(digits or 0) x 10^exponent."""
    (i, negative), n = _start(b), len(b)
    digits, exponent, fraction = "", 0, False
    while i < n:
        c = b[i]
        if 0x30 <= c <= 0x39:
            digits += chr(c)
            exponent -= fraction
        elif c == 0x2E:
            fraction = True
        elif c in b"eE":
            exponent += text_to_int(b[i + 1:])
            break
        else:
            break
        i += 1
    return negative, digits.lstrip("0"), exponent


def nearest_double(b):
    negative, digits, exponent = number_value(b)
    x = float(f"{digits or 0}e{exponent}")  # Python's reading is correctly rounded
    return -x if negative else x


def round_float32(q):
    """The float32 nearest to the rational q, ties to even; infinite past
    the range."""
    if q == 0:
        return 0.0
    sign, q = (-1.0 if q < 0 else 1.0), abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if q < Fraction(2) ** e:
        e -= 1
    step = max(e, -126) - 23  # the power of two of one unit in the last place
    m = round(q / Fraction(2) ** step)  # Fraction rounds halves to even
    if m * Fraction(2) ** step >= 2 ** 128:
        return sign * math.inf
    return sign * math.ldexp(m, step)


def nearest_float32(b):
    negative, digits, exponent = number_value(b)
    if not digits:
        x = 0.0
    elif len(digits) + exponent > 400:  # far past the range, as the exact value would give
        x = math.inf
    elif len(digits) + exponent < -400:
        x = 0.0
    else:
        x = round_float32(Fraction(int(digits)) * Fraction(10) ** exponent)
    return -x if negative else x


def narrow_float32(x):
    """A double narrowed to the nearest float32 (nan stays nan)."""
    if x != x or math.isinf(x):
        return x
    return round_float32(Fraction(x))


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def f64_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]
