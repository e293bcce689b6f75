/*
 * Normalises and crosses vectors, builds column-major 4 x 4 matrices (identity, rotation,
 * orthographic, frustum) and appends translations, scales and rotations on the right of an
 * existing matrix. It also maps strided point arrays through a matrix into 3-D or viewport pixels,
 * and rotates packed 2-D and 3-D point arrays. RotationRows computes one set of rotation rows.
 * PWMatrix3Rotation writes those rows row-major, and PWMatrix4Rotation writes them transposed into
 * column-major order. PWCamera starts from the orthographic defaults, then sets a perspective lens
 * and a view from (0, 0, 1) towards the origin.
 */
#include "graphics/PWMatrix.h"

#include <math.h>
#include <string.h>

float PWInvSqrt(float x) { return 1.0f / sqrtf(x); }

bool PWNormalize2(PWVector2 *v)
{
    float s = v->x * v->x + v->y * v->y;
    // The negated test also rejects a NaN squared length, not only zero.
    if (!(s > 0.0f))
        return false;
    float k = PWInvSqrt(s);
    v->x *= k;
    v->y *= k;
    return true;
}

bool PWNormalize3(PWVector3 *v)
{
    float s = v->x * v->x + v->y * v->y + v->z * v->z;
    if (!(s > 0.0f))
        return false;
    float k = PWInvSqrt(s);
    v->x *= k;
    v->y *= k;
    v->z *= k;
    return true;
}

void PWCross3(PWVector3 *out, const PWVector3 *a, const PWVector3 *b)
{
    // Building the result in a temporary first lets out alias a or b.
    PWVector3 r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}

void PWMatrix3Identity(PWMatrix3 *m)
{
    memset(m, 0, sizeof *m);
    m->m[0] = m->m[4] = m->m[8] = 1.0f;
}

void PWMatrix4Identity(PWMatrix4 *m)
{
    memset(m, 0, sizeof *m);
    m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void PWMatrixStackInit(PWMatrixStack *stack)
{
    // Only level 0 is set; the other fifteen matrices keep whatever they held.
    PWMatrix4Identity(&stack->matrices[0]);
    stack->depth = 1;
    stack->flags = 0;
}

void PWMatrix4Copy(PWMatrix4 *out, const PWMatrix4 *in) { memcpy(out, in, sizeof *out); }

// R = c I + (1 - c) a a^T + s [a]x, as r[row][col].
static void RotationRows(float angle, const PWVector3 *axis, float r[3][3])
{
    PWVector3 a = *axis;
    float s2 = a.x * a.x + a.y * a.y + a.z * a.z;
    // An exactly zero axis becomes the z axis; an axis whose squared length is exactly 1 skips
    // normalisation. Example: angle pi/2 about z gives c = 0, s = 1, t = 1, so row 0 is (0, -1, 0)
    // and row 1 is (1, 0, 0), taking (1, 0, 0) to (0, 1, 0).
    if (s2 == 0.0f)
        a = PWVector3{0.0f, 0.0f, 1.0f};
    else if (s2 != 1.0f)
        PWNormalize3(&a);
    float c = cosf(angle), s = sinf(angle), t = 1.0f - c;
    r[0][0] = c + t * a.x * a.x;
    r[0][1] = t * a.x * a.y - s * a.z;
    r[0][2] = t * a.x * a.z + s * a.y;
    r[1][0] = t * a.y * a.x + s * a.z;
    r[1][1] = c + t * a.y * a.y;
    r[1][2] = t * a.y * a.z - s * a.x;
    r[2][0] = t * a.z * a.x - s * a.y;
    r[2][1] = t * a.z * a.y + s * a.x;
    r[2][2] = c + t * a.z * a.z;
}

void PWMatrix3Rotation(PWMatrix3 *out, float angle, const PWVector3 *axis)
{
    float r[3][3];
    RotationRows(angle, axis, r);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out->m[i * 3 + j] = r[i][j];
}

void PWMatrix4Rotation(PWMatrix4 *out, float angle, const PWVector3 *axis)
{
    float r[3][3];
    RotationRows(angle, axis, r);
    PWMatrix4Identity(out);
    // Row i, column j of the rotation goes to element j * 4 + i, the column-major slot for (i, j).
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out->m[j * 4 + i] = r[i][j];
}

void PWMatrix4Ortho(PWMatrix4 *out, float left, float right, float bottom, float top, float nearZ, float farZ)
{
    memset(out, 0, sizeof *out);
    out->m[0] = 2.0f / (right - left);
    out->m[5] = 2.0f / (top - bottom);
    out->m[10] = -2.0f / (farZ - nearZ);
    out->m[12] = -(right + left) / (right - left);
    out->m[13] = -(top + bottom) / (top - bottom);
    out->m[14] = -(farZ + nearZ) / (farZ - nearZ);
    out->m[15] = 1.0f;
}

void PWMatrix4Frustum(PWMatrix4 *out, float left, float right, float bottom, float top, float nearZ, float farZ)
{
    memset(out, 0, sizeof *out);
    out->m[0] = 2.0f * nearZ / (right - left);
    out->m[5] = 2.0f * nearZ / (top - bottom);
    out->m[8] = (right + left) / (right - left);
    out->m[9] = (top + bottom) / (top - bottom);
    out->m[10] = -(farZ + nearZ) / (farZ - nearZ);
    // Putting -1 at (3, 2) makes w the negated eye-space z, so the later divide by w gives
    // perspective.
    out->m[11] = -1.0f;
    out->m[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
    out->m[15] = 0.0f;
}

PWMatrix4 *PWMatrix4Multiply(const PWMatrix4 *a, const PWMatrix4 *b, PWMatrix4 *out)
{
    PWMatrix4 t;
    // Element (r, c) is the sum over k of a(r, k) times b(k, c). Accumulating into t before
    // copying lets out be a or b.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++)
                s += a->m[k * 4 + r] * b->m[c * 4 + k];
            t.m[c * 4 + r] = s;
        }
    *out = t;
    return out;
}

void PWMatrix4Translate(PWMatrix4 *m, float x, float y, float z)
{
    // Appending a translation adds x, y and z times columns 0 to 2 into column 3. Example: the
    // identity translated by (2, 3, 4) gets m[12..14] = 2, 3, 4.
    for (int r = 0; r < 4; r++)
        m->m[12 + r] += x * m->m[r] + y * m->m[4 + r] + z * m->m[8 + r];
}

void PWMatrix4Scale(PWMatrix4 *m, float x, float y, float z)
{
    // Scaling columns 0 to 2 equals m times diag(x, y, z, 1).
    for (int r = 0; r < 4; r++) {
        m->m[r] *= x;
        m->m[4 + r] *= y;
        m->m[8 + r] *= z;
    }
}

void PWMatrix4Rotate(PWMatrix4 *m, float angle, float x, float y, float z)
{
    PWMatrix4 r;
    PWVector3 axis = {x, y, z};
    PWMatrix4Rotation(&r, angle, &axis);
    PWMatrix4Multiply(m, &r, m);
}

static inline const float *PointAt(const float *first, int32_t strideBytes, int32_t i)
{
    // The index is widened to pointer width before it is multiplied by the stride.
    return reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(first) + (intptr_t)i * strideBytes);
}

static inline void Apply(const float *m, const float *p, float out[4])
{
    // Reads only three floats from p and takes w as 1.
    for (int r = 0; r < 4; r++)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

void PWTransformPoints(const PWMatrix4 *m, const float *first, int32_t strideBytes, PWVector3 *out, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        float v[4];
        Apply(m->m, PointAt(first, strideBytes, i), v);
        float q = 1.0f / v[3];
        out[i] = PWVector3{v[0] * q, v[1] * q, v[2] * q};
    }
}

void PWProjectPoints(const PWMatrix4 *m, const float *first, int32_t strideBytes, const PWRect *viewport,
                     PWVector2 *out, int32_t count)
{
    float left = (float)viewport->left, top = (float)viewport->top;
    float width = (float)(viewport->right - viewport->left), height = (float)(viewport->bottom - viewport->top);
    for (int32_t i = 0; i < count; i++) {
        float v[4];
        Apply(m->m, PointAt(first, strideBytes, i), v);
        // Halving the inverse w maps normalised -1..1 to 0..1. Example: viewport 0, 0, 640, 480
        // sends normalised (0, 0) to (320, 240) and (1, 1) to (640, 0), because y is flipped to
        // grow downward.
        float q = 0.5f / v[3];
        out[i].x = left + width * (v[0] * q + 0.5f);
        out[i].y = top + height * (0.5f - v[1] * q);
    }
}

float PWProjectedScale(const PWMatrix4 *m, const PWVector3 *point, const PWRect *viewport)
{
    float v[4];
    Apply(m->m, &point->x, v);
    // m[0], m[4] and m[8] form row 0 of the upper 3 x 3, so their length is how far output x moves
    // per unit. Example: the identity, w = 1 and a width of 640 give 320 pixels per unit.
    float row = sqrtf(m->m[0] * m->m[0] + m->m[4] * m->m[4] + m->m[8] * m->m[8]);
    return row * (float)(viewport->right - viewport->left) * 0.5f / v[3];
}

void PWRotatePoints3(PWVector3 *out, const PWVector3 *in, int32_t count, float angle, const PWVector3 *axis)
{
    if (angle == 0.0f) {
        // A zero angle is only a copy; memmove tolerates overlapping arrays, and a negative count
        // copies nothing.
        if (out != in)
            memmove(out, in, sizeof(PWVector3) * (size_t)(count > 0 ? count : 0));
        return;
    }
    PWMatrix3 r;
    PWMatrix3Rotation(&r, angle, axis);
    const float *k = r.m;
    for (int32_t i = 0; i < count; i++) {
        // p is copied before out[i] is written, which is what allows out to be in.
        PWVector3 p = in[i];
        out[i] = PWVector3{k[0] * p.x + k[1] * p.y + k[2] * p.z, k[3] * p.x + k[4] * p.y + k[5] * p.z,
                           k[6] * p.x + k[7] * p.y + k[8] * p.z};
    }
}

void PWRotatePoints2(PWVector2 *out, const PWVector2 *in, int32_t count, float angle, const PWVector2 *centre)
{
    if (angle == 0.0f) {
        if (out != in)
            memmove(out, in, sizeof(PWVector2) * (size_t)(count > 0 ? count : 0));
        return;
    }
    float c = cosf(angle), s = sinf(angle);
    // A null centre rotates about the origin. Example: angle pi/2 takes (1, 0) to (0, 1).
    float cx = centre ? centre->x : 0.0f, cy = centre ? centre->y : 0.0f;
    for (int32_t i = 0; i < count; i++) {
        float x = in[i].x - cx, y = in[i].y - cy;
        out[i] = PWVector2{cx + c * x - s * y, cy + s * x + c * y};
    }
}

PWCamera::PWCamera()
{
    // The orthographic defaults are set first, then the lens fields are overwritten. The LookAt
    // call yields forward (0, 0, 1), right (1, 0, 0) and up (0, 1, 0).
    SetOrthoDefault();
    fieldOfView = 45.0f;
    nearZ = 1.4142f;
    farZ = 1000.0f;
    LookAt(PWVector3{0.0f, 0.0f, 1.0f}, PWVector3{0.0f, 0.0f, 0.0f}, PWVector3{0.0f, 1.0f, 0.0f});
}

void PWCamera::SetOrthoDefault()
{
    right = PWVector3{1.0f, 0.0f, 0.0f};
    up = PWVector3{0.0f, 1.0f, 0.0f};
    forward = PWVector3{0.0f, 0.0f, 1.0f};
    position = PWVector3{0.0f, 0.0f, 0.0f};
    scaleX = scaleY = 1.0f;
    offsetX = offsetY = 0.0f;
    nearZ = -1.0f;
    farZ = 1.0f;
    fieldOfView = 0.0f;
}

bool PWCamera::LookAt(const PWVector3 &eye, const PWVector3 &target, const PWVector3 &upHint)
{
    position = eye;
    // forward points from the target back to the eye.
    forward = PWVector3{eye.x - target.x, eye.y - target.y, eye.z - target.z};
    PWNormalize3(&forward);
    // right = upHint x forward, and up is rebuilt from forward x right so that the three axes are
    // orthogonal. If eye equals target, or upHint is parallel to forward, right and up become zero
    // and the result is false.
    PWCross3(&right, &upHint, &forward);
    PWNormalize3(&right);
    PWCross3(&up, &forward, &right);
    offsetX = offsetY = 0.0f;
    return PWNormalize3(&up);
}

void PWCamera::SetLens(float fov, float n, float f)
{
    fieldOfView = fov;
    nearZ = n;
    farZ = f;
}
