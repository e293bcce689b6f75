// Integer math: scalars in 20.12 fixed point (4096 = 1.0; angles in 4096ths
// of a radian, 25736 to the turn) and direction vectors in 16.16. Every
// function takes any int32 input without undefined behaviour; intermediates
// run in 64 bits and results that cannot fit saturate or wrap as noted.
#pragma once

#include <stdint.h>

// 4096 x sin, cos, tan of 2 pi i / 2048; 4096 x atan(i x 80 / 4096);
// 2^20 x sqrt(2 / i) with entry 0 = 0.
extern const int32_t PWFixSinTable[2048];
extern const int32_t PWFixCosTable[2048];
extern const int32_t PWFixTanTable[2048];
extern const int32_t PWFixAtanTable[2048];
extern const int32_t PWFixInvSqrtTable[2050];

enum : int32_t {
    kPWFixOne = 4096,
    kPWFixTurn = 25736,
    kPWFixQuarterTurn = 6434,
    kPWFixE = 11134,
    kPWFixBehind = 0x8000,  // PWFixProject's out x for a point behind the camera
};

int32_t PWFixAbs(int32_t a);            // wraps for INT32_MIN
int32_t PWFixSign(int32_t a);           // -4096 for a <= 0, else 4096
int32_t PWFixRamp(int32_t a);           // max(a, 0)
int32_t PWFixClampUnit(int32_t a);      // 0..4096
int32_t PWFixStep(int32_t a);           // 4096 when |a| < 4096, else 0
int32_t PWFixSquare(int32_t a);         // (a >> 2)^2 >> 8, low 32 bits
int32_t PWFixTruncate(int32_t a);       // a > 0: fraction cleared; else all fraction bits set
int32_t PWFixFloor(int32_t a);
int32_t PWFixFraction(int32_t a);       // a > 0: 0..4095; a <= 0: 1..4096
int32_t PWFixCeilTolerant(int32_t a);   // the floor, plus 1.0 when a is more than 1/16 above it
int32_t PWFixTriangle(int32_t a);       // 0 -> 1 -> 0 over each 2.0

// Table lookups, 2048 steps to the turn; any angle is first wrapped into the turn.
int32_t PWFixSin(int32_t angle);
int32_t PWFixCos(int32_t angle);
int32_t PWFixTan(int32_t angle);
int32_t PWFixAtan(int32_t a);

int32_t PWFixSqrt(int32_t a);                // 0 for a < 0
uint32_t PWISqrt(uint32_t a);                // rounded to nearest
int32_t PWHypot16(int16_t a, int16_t b);     // least h with h^2 >= a^2 + b^2
int32_t PWFixExpFraction(int32_t a);         // e^a for 0 <= a < 4096; other a use a & 0xFFF
int32_t PWFixPowInt(int32_t a, int32_t n);   // a^n; 0xFFFFF for a >= 46340 and |n| >= 2
int32_t PWFixExp(int32_t a);
int32_t PWFixLogSeries(int32_t a);           // ln a near 1.0; 0 where the series diverges
int32_t PWFixLog(int32_t a);                 // 0 for a <= 0
int32_t PWFixPow(int32_t a, int32_t b);      // 0 for a = 0

// A number 0..4095 of the fixed-point generator, times a.
int32_t PWFixRandomScale(int32_t a);
void PWFixSeedRandom(uint32_t seed);

// To length 65536; a zero vector stays zero.
void PWFixNormalize3(int32_t v[3]);
void PWFixCross3(const int32_t a[3], const int32_t b[3], int32_t out[3]);

// The look-at basis and projection record. Position in the points' units
// >> 6; axes 16.16; distance in 20.12; field of view scaled by 17/1024 gives
// the tangent table's index; scale in 4096ths; half width and height of the
// viewport in pixels.
struct PWFixCamera {
    int32_t position[3];
    int32_t forward[3];
    int32_t right[3];
    int32_t up[3];
    int32_t distance;
    int32_t fieldOfView;
    int32_t scale;
    int32_t halfWidth;
    int32_t halfHeight;
};

struct PWFixPoint {
    int32_t x, y, z;
    int16_t outX, outY;
};

void PWFixLookAt(const int32_t eye[3], const int32_t target[3], const int32_t up[3], PWFixCamera *camera);
// Out coordinates clamp to +-32767; a point at or behind the camera gets
// out x = kPWFixBehind.
void PWFixProject(int32_t count, const PWFixCamera *camera, PWFixPoint *points);

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PWFixCamera) == 68, "camera record: four vectors, then five words");
static_assert(sizeof(PWFixPoint) == 16, "projected point: three words, two halves");
#endif
