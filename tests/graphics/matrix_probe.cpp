// Runs the vector and matrix operations for the numpy model test. One query
// per line: an operation name and its float arguments; the answer is the
// resulting floats (matrices as 16 column-major values), %.9g each.
#include <string.h>

#include <vector>

#include "graphics/PWMatrix.h"
#include "graphics/PWRenderResource.h"
#include "graphics/PWRenderer.h"
#include "graphics/PWImage.h"
#include "tests/tools/pwprobe.h"

static void Put(FILE *out, const float *v, int n)
{
    for (int i = 0; i < n; i++)
        fprintf(out, i ? " %.9g" : "%.9g", v[i]);
}

static PWMatrix4 M(const float *a)
{
    PWMatrix4 m;
    memcpy(m.m, a, sizeof m.m);
    return m;
}

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        char op[32];
        int used = 0;
        // An empty line, with no operation name, answers BAD. used records where the name ends so
        // the floats are read from there.
        if (sscanf(line, "%31s%n", op, &used) != 1) {
            fprintf(out, "BAD");
            return;
        }
        std::vector<float> a;
        const char *p = line + used;
        float f;
        int n;
        // Floats are read until the first token that is not a number, and the rest of the line is
        // ignored.
        while (sscanf(p, "%f%n", &f, &n) == 1) {
            a.push_back(f);
            p += n;
        }
        // Forty zeros are appended, so any operand a query omits reads as 0 and the fixed indices
        // below (up to a[31] for mul) stay inside the vector.
        a.resize(a.size() + 40, 0.0f);
        PWMatrix4 r;
        if (!strcmp(op, "mul")) {
            // The first 16 floats are the left operand and the next 16 the right; z is a copy of
            // x, used to test multiplying in place.
            PWMatrix4 x = M(&a[0]), y = M(&a[16]), z = x;
            PWMatrix4Multiply(&x, &y, &r);
            PWMatrix4Multiply(&z, &y, &z);  // in place must agree
            // The product is printed only when the separate-output and in-place results match bit
            // for bit; otherwise the answer is empty.
            Put(out, memcmp(&r, &z, sizeof r) ? nullptr : r.m, memcmp(&r, &z, sizeof r) ? 0 : 16);
        } else if (!strcmp(op, "ortho") || !strcmp(op, "frustum")) {
            (op[0] == 'o' ? PWMatrix4Ortho : PWMatrix4Frustum)(&r, a[0], a[1], a[2], a[3], a[4], a[5]);
            Put(out, r.m, 16);
        } else if (!strcmp(op, "rotation")) {
            // a[0] is the angle and a[1..3] the axis.
            PWVector3 axis = {a[1], a[2], a[3]};
            PWMatrix4Rotation(&r, a[0], &axis);
            Put(out, r.m, 16);
        } else if (!strcmp(op, "rotation3")) {
            PWVector3 axis = {a[1], a[2], a[3]};
            PWMatrix3 m3;
            PWMatrix3Rotation(&m3, a[0], &axis);
            Put(out, m3.m, 9);
        } else if (!strcmp(op, "translate") || !strcmp(op, "scale")) {
            // The matrix comes from a[0..15] and the three operands from a[16..18].
            r = M(&a[0]);
            (op[0] == 't' ? PWMatrix4Translate : PWMatrix4Scale)(&r, a[16], a[17], a[18]);
            Put(out, r.m, 16);
        } else if (!strcmp(op, "rotate")) {
            r = M(&a[0]);
            PWMatrix4Rotate(&r, a[16], a[17], a[18], a[19]);
            Put(out, r.m, 16);
        } else if (!strcmp(op, "transform")) {
            r = M(&a[0]);
            PWVector3 o;
            // A single point from a[16..18], read with a 12-byte stride.
            PWTransformPoints(&r, &a[16], 12, &o, 1);
            Put(out, &o.x, 3);
        } else if (!strcmp(op, "project")) {
            r = M(&a[0]);
            // The viewport from a[16..19] is truncated to whole numbers. The point is a[20..22],
            // used both for projection and for the projected scale.
            PWRect v = {(int32_t)a[16], (int32_t)a[17], (int32_t)a[18], (int32_t)a[19]};
            PWVector2 o;
            PWProjectPoints(&r, &a[20], 12, &v, &o, 1);
            PWVector3 pt = {a[20], a[21], a[22]};
            float s = PWProjectedScale(&r, &pt, &v);
            float res[3] = {o.x, o.y, s};
            Put(out, res, 3);
        } else if (!strcmp(op, "rotate2")) {
            // The point is a[0], a[1], the angle is a[2], and the centre is a[3], a[4]. The point
            // is rotated in place.
            PWVector2 pt = {a[0], a[1]}, c = {a[3], a[4]};
            PWRotatePoints2(&pt, &pt, 1, a[2], &c);
            Put(out, &pt.x, 2);
        } else if (!strcmp(op, "rotate3")) {
            // Only the first point comes from the query; the other four are fixed, and all five
            // are rotated in place and printed as 15 floats.
            PWVector3 pts[5] = {{a[0], a[1], a[2]}, {1, 2, 3}, {-1, 0, 2}, {0, 0, 1}, {4, 5, 6}};
            PWVector3 axis = {a[4], a[5], a[6]};
            PWRotatePoints3(pts, pts, 5, a[3], &axis);
            Put(out, &pts[0].x, 15);
        } else if (!strcmp(op, "lookat")) {
            PWCamera cam;
            bool ok = cam.LookAt(PWVector3{a[0], a[1], a[2]}, PWVector3{a[3], a[4], a[5]}, PWVector3{a[6], a[7], a[8]});
            fprintf(out, "%d ", ok);
            // LookAt's result is printed as 0 or 1, followed by the 12 floats starting at
            // cam.right.
            Put(out, &cam.right.x, 12);
        } else if (!strcmp(op, "normals")) {
            // a[0] points as x y z, as a triangle strip of floats.
            int count = (int)a[0];
            // Interleaved vertices, each 6 floats (24 bytes) long: the position, then a normal
            // that starts at zero and is filled in by PWGenerateNormals.
            std::vector<float> mem(count * 6, 0.0f);
            for (int k = 0; k < count; k++)
                memcpy(&mem[k * 6], &a[1 + k * 3], 12);
            PWVertexAccess acc = {};
            acc.position = &mem[0];
            acc.normal = &mem[3];
            acc.stride = 24;
            PWGenerateNormals(acc, count, false);
            for (int k = 0; k < count; k++)
                Put(out, &mem[k * 6 + 3], 3), fputc(k + 1 < count ? ' ' : ' ', out);
        } else if (!strcmp(op, "disc")) {
            PWMemoryImage *img = new PWMemoryImage();
            int size = (int)a[0];
            // A size x size image at 32 bits. After PWDrawDisc, byte 3 of each pixel is printed as
            // two hex digits, row by row.
            img->Allocate(size, size, 32);
            PWDrawDisc(img, a[1]);
            for (int y = 0; y < size; y++)
                for (int x = 0; x < size; x++)
                    fprintf(out, "%02x", img->PixelAddress(x, y)[3]);
            img->Release();
        } else {
            fprintf(out, "BAD");
        }
    });
}
