// Every fixed-point function on arbitrary 32-bit inputs: no undefined
// behaviour (the sanitizers watch), no endless loop, and the few promises
// the results make.
#include <string.h>

#include "graphics/PWFixedPoint.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Builds a word big-endian from the next four bytes, and bytes past the end of the input read as
// 0. For example, the input 0x12 0x34 followed by the end gives 0x12340000. Short inputs therefore
// still reach every call below.
int32_t Word(FuzzInput *in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | in->Byte();
    return (int32_t)v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    // a and b come from the first eight bytes. Calls whose results are not checked run only so
    // that the sanitizers and the time limit watch them.
    const int32_t a = Word(&in), b = Word(&in);
    PWFixAbs(a);
    // Every input, zero included, must give exactly one of the two signed values. No third result
    // is allowed.
    FUZZ_CHECK(PWFixSign(a) == 4096 || PWFixSign(a) == -4096);
    FUZZ_CHECK(PWFixRamp(a) >= 0);
    FUZZ_CHECK(PWFixClampUnit(a) >= 0 && PWFixClampUnit(a) <= 4096);
    PWFixStep(a);
    PWFixSquare(a);
    PWFixTruncate(a);
    PWFixFloor(a);
    FUZZ_CHECK(PWFixFraction(a) >= 0 && PWFixFraction(a) <= 4096);
    PWFixCeilTolerant(a);
    FUZZ_CHECK(PWFixTriangle(a) >= 0 && PWFixTriangle(a) <= 4096);
    FUZZ_CHECK(PWFixSin(a) >= -4096 && PWFixSin(a) <= 4096);
    FUZZ_CHECK(PWFixCos(a) >= -4096 && PWFixCos(a) <= 4096);
    PWFixTan(a);
    FUZZ_CHECK(PWFixAtan(a) >= -6434 && PWFixAtan(a) <= 6434);
    FUZZ_CHECK(PWFixSqrt(a) >= 0);
    PWISqrt((uint32_t)a);
    // The casts keep only the low 16 bits of a and b.
    FUZZ_CHECK(PWHypot16((int16_t)a, (int16_t)b) >= 0);
    FUZZ_CHECK(PWFixExpFraction(a) >= 4096);
    PWFixPowInt(a, b);
    PWFixExp(a);
    PWFixLogSeries(a);
    PWFixLog(a);
    PWFixPow(a, b);
    PWFixRandomScale(a);

    int32_t v[3] = {a, b, Word(&in)}, w[3] = {Word(&in), Word(&in), Word(&in)}, out[3];
    // This is taken before the call because PWFixNormalize3 rewrites v in place. The check below
    // needs an all-zero vector to stay all zero.
    const bool zero = !v[0] && !v[1] && !v[2];
    PWFixNormalize3(v);
    FUZZ_CHECK(!zero || (!v[0] && !v[1] && !v[2]));
    PWFixCross3(v, w, out);
    int32_t eye[3] = {Word(&in), Word(&in), Word(&in)};
    PWFixCamera camera;
    // The camera is zeroed so that every field not set from the input is 0. Only distance is set
    // before PWFixLookAt; the other fields get their input values after it.
    memset(&camera, 0, sizeof camera);
    camera.distance = Word(&in);
    PWFixLookAt(eye, w, out, &camera);
    camera.fieldOfView = Word(&in);
    camera.scale = Word(&in);
    camera.halfWidth = Word(&in);
    camera.halfHeight = Word(&in);
    // The second point reuses a and b, so projection sees the same words the scalar functions saw.
    PWFixPoint points[2] = {{Word(&in), Word(&in), Word(&in), 0, 0}, {a, b, 0, 0, 0}};
    PWFixProject(2, &camera, points);
    return 0;
}
