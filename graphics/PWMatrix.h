// Single-precision 2-D and 3-D vectors, 4 x 4 matrices in column-major order
// (element (r, c) at c * 4 + r, points as column vectors on the right), the
// matrix stacks the renderers keep, and a look-at camera record.
#pragma once

#include <stdint.h>

#include "framework/core/PWRect.h"

struct PWVector2 {
    float x, y;
};

struct PWVector3 {
    float x, y, z;
};

struct PWMatrix4 {
    float m[16];
};

// Row-major (element (r, c) at r * 3 + c); rotates point arrays only.
struct PWMatrix3 {
    float m[9];
};

struct PWMatrixStack {
    enum { kDepth = 16 };
    PWMatrix4 matrices[kDepth];
    int32_t depth;  // levels in use, 1 after PWMatrixStackInit
    int32_t flags;
};

float PWInvSqrt(float x);
// False, with the vector unchanged, when its squared length is not positive.
bool PWNormalize2(PWVector2 *v);
bool PWNormalize3(PWVector3 *v);
// out = a x b; out may be a or b.
void PWCross3(PWVector3 *out, const PWVector3 *a, const PWVector3 *b);

void PWMatrix3Identity(PWMatrix3 *m);
void PWMatrix4Identity(PWMatrix4 *m);
void PWMatrixStackInit(PWMatrixStack *stack);
void PWMatrix4Copy(PWMatrix4 *out, const PWMatrix4 *in);

// Rotation by angle (radians) about the axis, normalised unless its squared
// length is exactly 1; a zero axis is the z axis.
void PWMatrix3Rotation(PWMatrix3 *out, float angle, const PWVector3 *axis);
void PWMatrix4Rotation(PWMatrix4 *out, float angle, const PWVector3 *axis);
void PWMatrix4Ortho(PWMatrix4 *out, float left, float right, float bottom, float top, float nearZ, float farZ);
void PWMatrix4Frustum(PWMatrix4 *out, float left, float right, float bottom, float top, float nearZ, float farZ);
// out = a x b; out may be a or b. Returns out.
PWMatrix4 *PWMatrix4Multiply(const PWMatrix4 *a, const PWMatrix4 *b, PWMatrix4 *out);
// m = m x translation / scale / rotation (angle in radians).
void PWMatrix4Translate(PWMatrix4 *m, float x, float y, float z);
void PWMatrix4Scale(PWMatrix4 *m, float x, float y, float z);
void PWMatrix4Rotate(PWMatrix4 *m, float angle, float x, float y, float z);

// Points are x, y, z floats strideBytes apart; out is packed.
void PWTransformPoints(const PWMatrix4 *m, const float *first, int32_t strideBytes, PWVector3 *out, int32_t count);
// Window coordinates in the viewport, y growing downward.
void PWProjectPoints(const PWMatrix4 *m, const float *first, int32_t strideBytes, const PWRect *viewport,
                     PWVector2 *out, int32_t count);
// Pixels per unit along x at the point.
float PWProjectedScale(const PWMatrix4 *m, const PWVector3 *point, const PWRect *viewport);
// out may be in.
void PWRotatePoints3(PWVector3 *out, const PWVector3 *in, int32_t count, float angle, const PWVector3 *axis);
void PWRotatePoints2(PWVector2 *out, const PWVector2 *in, int32_t count, float angle, const PWVector2 *centre);

struct PWCamera {
    PWVector3 right, up, forward;  // unit axes; the camera looks along -forward
    PWVector3 position;
    float scaleX, scaleY;
    float offsetX, offsetY;  // reserved, 0
    float nearZ, farZ;
    float fieldOfView;  // degrees; 0 or less: no projection

    PWCamera();
    void SetOrthoDefault();
    // The result is that of the last normalisation.
    bool LookAt(const PWVector3 &eye, const PWVector3 &target, const PWVector3 &up);
    void SetLens(float fieldOfView, float nearZ, float farZ);
    void Assign(const PWCamera &other) { *this = other; }
};

static_assert(sizeof(PWMatrixStack) == 16 * 64 + 8, "sixteen matrices, a depth and a flag word");
static_assert(sizeof(PWCamera) == 19 * 4, "camera record of floats");
