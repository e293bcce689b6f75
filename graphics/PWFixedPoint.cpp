/*
 * Implements 20.12 fixed-point scalar math, table-driven trigonometry, roots, exponentials and
 * logarithms, and a small 3D camera pipeline. Most operations widen to 64 bits, then wrap to 32
 * with Wrap or clamp with Saturate. PWFixExp and PWFixPow split a value into an integer part,
 * raised by repeated squaring in PWFixPowInt, and a fraction summed as a series in
 * PWFixExpFraction. PWFixLookAt fills a camera's position and perpendicular axes, which
 * PWFixProject then uses to map points to 16-bit screen coordinates. Both random helpers share one
 * generator built on first use.
 */
#include "graphics/PWFixedPoint.h"

#include "framework/core/PWRandom.h"

namespace {

const int64_t kInt32Max = 0x7FFFFFFF, kInt32Min = -kInt32Max - 1;

// Two's-complement wrap to 32 bits, as the 32-bit arithmetic of old did.
inline int32_t Wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t Saturate(int64_t v) { return (int32_t)Clamp(v, kInt32Min, kInt32Max); }
inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Table index of an angle: wrapped into the turn, then times 2/pi as a
// multiply-high (16384 to the turn) and down to 2048 steps.
inline int32_t AngleIndex(int32_t angle)
{
    // The remainder keeps the sign of angle, so a negative result is moved up into 0..kPWFixTurn-1
    // before the multiply.
    int32_t a = angle % kPWFixTurn;
    if (a < 0)
        a += kPWFixTurn;
    const uint32_t quadrants = (uint32_t)(((uint64_t)(uint32_t)a * 0xA2F96525u) >> 32);
    // Shifting the 16384 units of a turn right by 3 leaves 2048 steps, one per table entry; the
    // mask keeps the index in 0..2047.
    return (int32_t)(quadrants >> 3) & 2047;
}

PWRandom &FixRandom()
{
    // A function-local static, so PWFixSeedRandom and PWFixRandomScale act on the same generator.
    static PWRandom generator;
    return generator;
}

}  // namespace

// Negation runs in 64 bits, so INT32_MIN negates without overflow and Wrap turns it back into
// INT32_MIN.
int32_t PWFixAbs(int32_t a) { return a < 0 ? Wrap(-(int64_t)a) : a; }
int32_t PWFixSign(int32_t a) { return a <= 0 ? -kPWFixOne : kPWFixOne; }
int32_t PWFixRamp(int32_t a) { return a > 0 ? a : 0; }
int32_t PWFixClampUnit(int32_t a) { return a < 0 ? 0 : a > kPWFixOne ? kPWFixOne : a; }
int32_t PWFixStep(int32_t a) { return Abs64(a) < kPWFixOne ? kPWFixOne : 0; }

int32_t PWFixSquare(int32_t a)
{
    // Each factor is pre-shifted by 2, so only 8 more bits of shift bring the product back to
    // 20.12: a = 8192 (2.0) gives q = 2048, and 2048 * 2048 >> 8 = 16384 (4.0).
    const int64_t q = a >> 2;
    return Wrap((q * q) >> 8);
}

int32_t PWFixTruncate(int32_t a) { return a > 0 ? (a & ~0xFFF) : (a | 0xFFF); }
int32_t PWFixFloor(int32_t a) { return a > 0 ? (a & ~0xFFF) : Wrap((int64_t)(a | 0xFFF) - kPWFixOne); }
int32_t PWFixFraction(int32_t a) { return a > 0 ? (a & 0xFFF) : a - (a | 0xFFF) + kPWFixOne; }

int32_t PWFixCeilTolerant(int32_t a)
{
    const int32_t floor = PWFixFloor(a);
    return (int64_t)a - floor > 256 ? Wrap((int64_t)floor + kPWFixOne) : floor;
}

int32_t PWFixTriangle(int32_t a)
{
    const int32_t folded = a & 0x1FFF;  // period 2.0, for negative a too
    // For a = 6144 (1.5), folded is 6144, above one, so the result is 8192 - 6144 = 2048 (0.5).
    return folded > kPWFixOne ? 2 * kPWFixOne - folded : folded;
}

int32_t PWFixSin(int32_t angle) { return PWFixSinTable[AngleIndex(angle)]; }
int32_t PWFixCos(int32_t angle) { return PWFixCosTable[AngleIndex(angle)]; }
int32_t PWFixTan(int32_t angle) { return PWFixTanTable[AngleIndex(angle)]; }

int32_t PWFixAtan(int32_t a)
{
    const int64_t m = Abs64(a);
    // Above 0x27FFF (163839) m / 80 would reach 2048 and leave the table, so larger magnitudes
    // take the quarter turn; 163839 / 80 is still 2047.
    const int32_t r = m > 0x27FFF ? kPWFixQuarterTurn : PWFixAtanTable[m / 80];
    return a < 0 ? -r : r;
}

int32_t PWFixSqrt(int32_t a)
{
    if (a <= 0)
        return 0;
    // Multiplying by one before the root keeps the result in 20.12: a = 16384 (4.0) gives x =
    // 67108864, whose root is 8192 (2.0).
    const int64_t x = (int64_t)a * kPWFixOne;
    // A first guess of the right magnitude: 64, doubled once per two bits of a.
    int64_t guess = 64;
    for (uint32_t bits = (uint32_t)a; bits > 3; bits >>= 2)
        guess <<= 1;
    for (;;) {
        const int64_t next = (guess + x / guess) / 2;
        const int64_t step = Abs64(next - guess);
        guess = next;
        // Newton's iteration stops once a step moves the guess by at most 1; the zero test keeps
        // the next x / guess from dividing by zero.
        if (step <= 1 || guess == 0)
            break;
    }
    return (int32_t)guess;
}

uint32_t PWISqrt(uint32_t a)
{
    // Digit-by-digit root: bit starts at the highest power of four not above a, and each pass
    // settles one bit of root. For a = 13, bit falls to 4, then root becomes 4 and 3 with rest 4;
    // rest 4 > root 3 rounds up to 4.
    uint32_t rest = a, root = 0, bit = 1u << 30;
    while (bit > rest)
        bit >>= 2;
    while (bit) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // rest = a - root^2; (root + 1/2)^2 = root^2 + root + 1/4.
    return rest > root ? root + 1 : root;
}

int32_t PWHypot16(int16_t a, int16_t b)
{
    int32_t m = a < 0 ? -a : a, n = b < 0 ? -b : b;
    if (n > m) {
        const int32_t t = m;
        m = n;
        n = t;
    }
    // With n = 0 the result is exactly m; with n = 1 and m >= 1, m + 1 is the least h whose square
    // reaches m^2 + 1.
    if (n == 0)
        return m;
    if (n == 1)
        return m + 1;
    const int64_t target = (int64_t)m * m + (int64_t)n * n;
    // sqrt(2) < 363/256; the + 1 covers the truncation for small m.
    int64_t lo = m, hi = (int64_t)m * 363 / 256 + 1;
    // Binary search for the least value whose square reaches target. For 3 and 4: target 25, lo 4,
    // hi 4 * 363 / 256 + 1 = 6; mid 5 gives hi 5, mid 4 gives lo 5, result 5.
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (mid * mid >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return (int32_t)lo;
}

int32_t PWFixExpFraction(int32_t a)
{
    const int64_t x = a & 0xFFF;
    int64_t sum = kPWFixOne, term = kPWFixOne;
    // Taylor series of e^x, each term the previous times x / n, with both factors pre-shifted by 2
    // and the product shifted back by 8 to stay in 20.12. The loop ends when a term truncates to
    // 0; a fraction of 0 returns 4096 at once.
    for (int64_t n = 1; term != 0; ++n) {
        term = (((x * kPWFixOne / (n * kPWFixOne)) >> 2) * (term >> 2)) >> 8;
        sum += term;
    }
    return (int32_t)sum;
}

int32_t PWFixPowInt(int32_t a, int32_t n)
{
    const int64_t count = Abs64(n);
    if (a >= 46340 && count >= 2)
        return 0xFFFFF;
    int64_t result = kPWFixOne, base = a;
    // Square-and-multiply over the bits of |n|, each 20.12 product clamped to 32 bits. For a =
    // 8192 (2.0), n = 3: result 8192, base 16384, then result 32768 (8.0).
    for (int64_t k = count; k; k >>= 1) {
        if (k & 1)
            result = Clamp((result * base) >> 12, kInt32Min, kInt32Max);
        if (k > 1)
            base = Clamp((base * base) >> 12, kInt32Min, kInt32Max);
    }
    // 0x1000000 is 4096 squared, so dividing it by result inverts in 20.12: result 8192 (2.0)
    // becomes 2048 (0.5). A zero result stays 0.
    if (n < 0 && result != 0)
        result = 0x1000000 / result;
    return (int32_t)result;
}

int32_t PWFixExp(int32_t a)
{
    // The fraction of a goes through the series, the integer part a >> 12 becomes a power of
    // kPWFixE, and their 20.12 product is shifted back by 12 and saturated.
    return Saturate(((int64_t)PWFixExpFraction(a & 0xFFF) * PWFixPowInt(kPWFixE, a >> 12)) >> 12);
}

int32_t PWFixLogSeries(int32_t a)
{
    // a = -1.0 would make the divisor a + 1.0 below zero.
    if (a == -kPWFixOne)
        return 0;
    // b = (a - 1) / (a + 1) in 20.12, and ln a = 2 (b + b^3/3 + b^5/5 + ...). For a = 4096 (1.0),
    // b = 0, the first term is 0 and the result is 0.
    const int64_t b = ((int64_t)a - kPWFixOne) * kPWFixOne / ((int64_t)a + kPWFixOne);
    if (Abs64(b) > kPWFixOne)  // b^2 above 1.0: the series diverges
        return 0;
    const int64_t b2 = (b * b) >> 12;
    int64_t power = b, sum = 0;
    for (int64_t k = 1;; k += 2) {
        const int64_t term = power / k;
        if (term == 0)
            break;
        sum += term;
        power = (power * b2) >> 12;
    }
    return (int32_t)(2 * sum);
}

int32_t PWFixLog(int32_t a)
{
    if (a <= 0)
        return 0;
    int64_t exponent = 0;
    // Halving or doubling a into 0.5..2.0 keeps b small for the series; each halving adds one to
    // exponent and each doubling subtracts one, to be added back as multiples of ln 2. For a =
    // 16384 (4.0), a becomes 8192 with exponent 4096.
    while (a > 2 * kPWFixOne) {
        a >>= 1;
        exponent += kPWFixOne;
    }
    while (a < kPWFixOne / 2) {
        a <<= 1;
        exponent -= kPWFixOne;
    }
    // 709 / 1024 is ln 2.
    return Saturate(PWFixLogSeries(a) + (((exponent >> 2) * 709) >> 8));
}

int32_t PWFixPow(int32_t a, int32_t b)
{
    if (a == 0)
        return 0;
    // c is ln a times only the fraction of b (its low 12 bits, kept as 10). e^c is rebuilt from
    // c's fraction by the series and its integer part by powers of kPWFixE, while f raises a to
    // b's integer part.
    const int64_t c = ((int64_t)(PWFixLog(a) >> 2) * ((b >> 2) & 0x3FF)) >> 8;
    const int64_t d = PWFixExpFraction((int32_t)(c & 0xFFF));
    const int64_t e = PWFixPowInt(kPWFixE, (int32_t)(c >> 12));
    const int64_t f = PWFixPowInt(a, b >> 12);
    const int64_t de = Clamp(((d >> 2) * (e >> 2)) >> 10, kInt32Min, kInt32Max);
    return Saturate((de * (f >> 2)) >> 8);
}

int32_t PWFixRandomScale(int32_t a)
{
    // r is 12 random bits, so the result is a times r / 4096, with the same pre-shift by 2 and
    // shift by 8 as PWFixSquare.
    const int64_t r = FixRandom().Next() & 0xFFF;
    return Wrap(((r >> 2) * (a >> 2)) >> 8);
}

void PWFixSeedRandom(uint32_t seed) { FixRandom().SetSeed(seed); }

void PWFixNormalize3(int32_t v[3])
{
    int64_t m[3];
    for (int i = 0; i < 3; ++i)
        m[i] = Abs64(v[i]);
    if (m[0] == 0 && m[1] == 0 && m[2] == 0)
        return;
    // Scaling all three magnitudes by the same powers of two keeps their ratios and puts the
    // largest in 0x4000..0x8000. The squared sum >> 16 is then 4096..49152, so the table index s
    // >> 7 stays in 32..384.
    while (m[0] > 0x8000 || m[1] > 0x8000 || m[2] > 0x8000)
        for (int i = 0; i < 3; ++i)
            m[i] >>= 1;
    while (m[0] < 0x4000 && m[1] < 0x4000 && m[2] < 0x4000)
        for (int i = 0; i < 3; ++i)
            m[i] <<= 1;
    const int64_t s = (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) >> 16;
    const int64_t g = PWFixInvSqrtTable[s >> 7] >> 4;
    for (int i = 0; i < 3; ++i) {
        const int32_t c = (int32_t)((m[i] * g) >> 12);
        // Signs come from the original components, since the scaling worked on magnitudes.
        v[i] = v[i] < 0 ? -c : c;
    }
}

void PWFixCross3(const int32_t a[3], const int32_t b[3], int32_t out[3])
{
    const int64_t ax = a[0] >> 2, ay = a[1] >> 2, az = a[2] >> 2;
    const int64_t bx = b[0] >> 2, by = b[1] >> 2, bz = b[2] >> 2;
    const int32_t x = Wrap((ay * bz - az * by) >> 14);
    const int32_t y = Wrap((az * bx - ax * bz) >> 14);
    const int32_t z = Wrap((ax * by - ay * bx) >> 14);
    // All three results are computed before any is stored, so out may be the same array as a or b.
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void PWFixLookAt(const int32_t eye[3], const int32_t target[3], const int32_t up[3], PWFixCamera *camera)
{
    int32_t forward[3], upAxis[3], right[3];
    for (int i = 0; i < 3; ++i) {
        forward[i] = Wrap(((int64_t)target[i] - eye[i]) * 16);
        upAxis[i] = Wrap((int64_t)up[i] * 16);
    }
    PWFixNormalize3(forward);
    PWFixNormalize3(upAxis);
    // The camera is pulled back from eye along forward by camera->distance, so distance must be
    // set before the call.
    const int64_t back = camera->distance >> 4;
    for (int i = 0; i < 3; ++i)
        camera->position[i] = Wrap((int64_t)(eye[i] >> 6) - ((forward[i] * back) >> 18));
    // right is up x forward and up is then rebuilt as forward x right, so the axes are
    // perpendicular even when the given up was not. If up is parallel to forward, right is zero
    // and stays zero.
    PWFixCross3(upAxis, forward, right);
    PWFixNormalize3(right);
    PWFixCross3(forward, right, upAxis);
    PWFixNormalize3(upAxis);
    for (int i = 0; i < 3; ++i) {
        camera->forward[i] = forward[i];
        camera->right[i] = right[i];
        camera->up[i] = upAxis[i];
    }
}

namespace {

// d . axis with a 16.16 axis, in d's units, kept to 32 bits. The clamps
// only bite on records no look-at makes.
int64_t Dot(const int64_t d[3], const int32_t axis[3])
{
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += Clamp(d[i], kInt32Min, kInt32Max) * Clamp(axis[i], -(1 << 17), 1 << 17);
    return Clamp(sum >> 16, kInt32Min, kInt32Max);
}

int16_t ProjectAxis(int64_t along, int64_t scale, int64_t factor, int64_t f, int64_t half)
{
    int64_t q = Clamp((along * scale) >> 14, -((int64_t)1 << 38), (int64_t)1 << 38);
    q = q * ((int64_t)1 << 24) / (2 * factor);
    q = Clamp(q * 2 / f, kInt32Min, kInt32Max);
    // q of +-256 reaches the viewport edge: half + (256 * half >> 8) is 2 * half, and -256 gives
    // 0.
    return (int16_t)Clamp(half + ((q * half) >> 8), -32767, 32767);
}

}  // namespace

void PWFixProject(int32_t count, const PWFixCamera *camera, PWFixPoint *points)
{
    if (count <= 0 || !camera || !points)
        return;
    // fieldOfView * 17 / 1024 gives the tangent table index; a negative remainder is moved into
    // 0..2047.
    int64_t index = (int64_t)camera->fieldOfView * 17 / 1024 % 2048;
    if (index < 0)
        index += 2048;
    const int64_t t = PWFixTanTable[index];
    // A half height of zero or less counts as 1, so the aspect below never divides by zero.
    const int64_t halfWidth = camera->halfWidth, halfHeight = camera->halfHeight > 0 ? camera->halfHeight : 1;
    const int64_t v = halfWidth * kPWFixOne / halfHeight;
    int64_t horizontal, vertical;
    // v is width over height in 20.12. When v is at most one, t goes to the vertical axis and the
    // horizontal factor is t divided by v; otherwise t goes horizontally and vertical is t times
    // v. The v >> 6 test avoids dividing by zero for very narrow viewports.
    if (v <= kPWFixOne) {
        vertical = t;
        horizontal = (v >> 6) > 0 ? t * 64 / (v >> 6) : t * 64;
    } else {
        horizontal = t;
        vertical = (t >> 6) * (v >> 6);
    }
    for (int32_t i = 0; i < count; ++i) {
        PWFixPoint &p = points[i];
        const int64_t d[3] = {(int64_t)p.x - camera->position[0], (int64_t)p.y - camera->position[1],
                              (int64_t)p.z - camera->position[2]};
        const int64_t e = (Dot(d, camera->forward) * camera->scale) >> 6;
        const int64_t f = -e >> 4;
        // e is the depth along forward and f = -e >> 4 the divisor; a zero f or zero factor gives
        // out 0, 0 instead of a division by zero.
        if (f == 0 || horizontal == 0 || vertical == 0) {
            p.outX = p.outY = 0;
        } else {
            p.outX = ProjectAxis(Dot(d, camera->right), camera->scale, horizontal, f, halfWidth);
            p.outY = ProjectAxis(Dot(d, camera->up), camera->scale, vertical, f, halfHeight);
        }
        // Points at or behind the camera are flagged after projection, overriding whatever out x
        // it produced.
        if (e <= 0)
            p.outX = (int16_t)kPWFixBehind;
    }
}
