// Answers fixed-point calls for the Python model test, one per line:
// "<name> <int32>..." -> the result(s) separated by spaces. Vector calls:
// "norm x y z", "cross a0 a1 a2 b0 b1 b2", "lookat eye target up distance"
// (answers position, forward, right, up), "project <camera: 4 x 3 axes in
// record order, distance, fov, scale, half width, half height> x y z".
#include <string.h>

#include "graphics/PWFixedPoint.h"
#include "tests/tools/pwprobe.h"

namespace {

// Pairs a call name with a two-word function; calls that take one argument ignore the second word,
// so every scalar call fits the same table.
struct Scalar {
    const char *name;
    int32_t (*call)(int32_t a, int32_t b);
};

// Searched in order by exact name before any vector call is tried, so a name found here always
// answers one number.
const Scalar kScalars[] = {
    {"abs", [](int32_t a, int32_t) { return PWFixAbs(a); }},
    {"sign", [](int32_t a, int32_t) { return PWFixSign(a); }},
    {"ramp", [](int32_t a, int32_t) { return PWFixRamp(a); }},
    {"clampunit", [](int32_t a, int32_t) { return PWFixClampUnit(a); }},
    {"step", [](int32_t a, int32_t) { return PWFixStep(a); }},
    {"square", [](int32_t a, int32_t) { return PWFixSquare(a); }},
    {"truncate", [](int32_t a, int32_t) { return PWFixTruncate(a); }},
    {"floor", [](int32_t a, int32_t) { return PWFixFloor(a); }},
    {"fraction", [](int32_t a, int32_t) { return PWFixFraction(a); }},
    {"ceil", [](int32_t a, int32_t) { return PWFixCeilTolerant(a); }},
    {"triangle", [](int32_t a, int32_t) { return PWFixTriangle(a); }},
    {"sin", [](int32_t a, int32_t) { return PWFixSin(a); }},
    {"cos", [](int32_t a, int32_t) { return PWFixCos(a); }},
    {"tan", [](int32_t a, int32_t) { return PWFixTan(a); }},
    {"atan", [](int32_t a, int32_t) { return PWFixAtan(a); }},
    {"sqrt", [](int32_t a, int32_t) { return PWFixSqrt(a); }},
    {"isqrt", [](int32_t a, int32_t) { return (int32_t)PWISqrt((uint32_t)a); }},
    {"hypot", [](int32_t a, int32_t b) { return PWHypot16((int16_t)a, (int16_t)b); }},
    {"expfrac", [](int32_t a, int32_t) { return PWFixExpFraction(a); }},
    {"powint", [](int32_t a, int32_t b) { return PWFixPowInt(a, b); }},
    {"exp", [](int32_t a, int32_t) { return PWFixExp(a); }},
    {"logseries", [](int32_t a, int32_t) { return PWFixLogSeries(a); }},
    {"log", [](int32_t a, int32_t) { return PWFixLog(a); }},
    {"pow", [](int32_t a, int32_t b) { return PWFixPow(a, b); }},
};

// Each component gets a leading space, so a lookat answer reads "C x y z x y z ..." with the
// position first.
void PrintVector(FILE *out, const int32_t *v) { fprintf(out, " %d %d %d", v[0], v[1], v[2]); }

}  // namespace

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        char name[32];
        int n = 0;
        // An empty line makes sscanf fail and answers BAD; n records where the name ends so the
        // numbers are read from there on.
        if (sscanf(line, "%31s%n", name, &n) != 1) {
            fprintf(out, "BAD");
            return;
        }
        // Words may be written signed or unsigned; strtoll reads both alike everywhere.
        int32_t v[24] = {};
        const char *p = line + n;
        // Stops at the first text strtoll cannot read as a number, so junk after the numbers is
        // ignored.
        for (int count = 0; count < 24; ++count) {
            char *end;
            const long long value = strtoll(p, &end, 10);
            if (end == p)
                break;
            // Keeps the low 32 bits: "4294967295" and "-1" both become the word 0xFFFFFFFF, which
            // is answered as -1.
            v[count] = (int32_t)(uint32_t)(unsigned long long)value;
            p = end;
        }
        for (const Scalar &s : kScalars)
            if (!strcmp(name, s.name)) {
                fprintf(out, "%d", s.call(v[0], v[1]));
                return;
            }
        if (!strcmp(name, "norm")) {
            // The three words are normalised in place and answered from the same array.
            PWFixNormalize3(v);
            fprintf(out, "%d %d %d", v[0], v[1], v[2]);
        } else if (!strcmp(name, "cross")) {
            int32_t r[3];
            // The first vector is words 0 to 2 and the second words 3 to 5.
            PWFixCross3(v, v + 3, r);
            fprintf(out, "%d %d %d", r[0], r[1], r[2]);
        } else if (!strcmp(name, "lookat")) {
            PWFixCamera camera = {};
            // Eye, target and up are words 0-2, 3-5 and 6-8; the distance, word 9, has to be in
            // the camera before PWFixLookAt runs.
            camera.distance = v[9];
            PWFixLookAt(v, v + 3, v + 6, &camera);
            fprintf(out, "C");
            PrintVector(out, camera.position);
            PrintVector(out, camera.forward);
            PrintVector(out, camera.right);
            PrintVector(out, camera.up);
        } else if (!strcmp(name, "project")) {
            PWFixCamera camera;
            // The camera is copied byte for byte from the leading words in the order the header
            // lists; the point follows at words 17 to 19, after the 12 axis words and five
            // scalars.
            memcpy(&camera, v, sizeof camera);
            PWFixPoint point = {v[17], v[18], v[19], 0, 0};
            // The output fields start at 0 and are filled by projecting this single point.
            PWFixProject(1, &camera, &point);
            fprintf(out, "%d %d", point.outX, point.outY);
        } else {
            fprintf(out, "BAD");
        }
    });
}
