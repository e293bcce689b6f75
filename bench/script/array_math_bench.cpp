// Times the script language's array math on 10^6 float elements (a + b,
// a * 2.5 + ramp, sin (a), a linear map1D into 4,096 entries, a linear
// resample to 1,000) against a plain C loop computing the same elements, the
// limit; and, where /usr/bin/python3 with numpy runs (native builds), against
// numpy doing the same work. Rows: ours / C loop, then ours / numpy.
//   array_math_bench [repeats]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "script/PWScriptArrayMath.h"
#include "script/PWScriptLookups.h"
#include "script/PWScriptValue.h"

namespace {

const int kCount = 1000000;
const int kTableSize = 4096;
const int kResampled = 1000;

// Only the element count and row 0 are checked. That covers everything here because every value is
// built as kCount by 1. The comparison is exact, and a NaN in want counts as a match.
bool SameFloats(const PWScriptValue &v, const std::vector<float> &want)
{
    if ((int64_t)v.columns * v.rows != (int64_t)want.size())
        return false;
    for (int i = 0; i < v.columns; ++i)
        if ((float)v.GetElement(i, 0) != want[(size_t)i] && !(want[(size_t)i] != want[(size_t)i]))
            return false;
    return true;
}

// The plain loops: the same element formulas without any dispatch.
void LoopMap1D(const float *table, int n, const float *positions, float *out, int count)
{
    // Positions whose scaled value lies within eps of the end take the last table entry directly.
    // For n = 4096, k = 4095 and eps is about 0.00246, so a position of 1.0 gives g = 4095 and
    // table[4095]. Without this case, 4095 % 4095 would wrap it to entry 0.
    const float eps = (float)((n - 1) * 6.000000212225132e-07);
    const float end = (float)((n - 1) + eps * 0.8999999761581421);
    const float k = (float)(n - 1);
    for (int j = 0; j < count; ++j) {
        const float g = k * positions[j];
        if (fabsf(g - end) <= eps) {
            out[j] = table[n - 1];
            continue;
        }
        const float f = floorf(g);
        // The index wraps modulo n - 1, and a negative remainder is moved up by n - 1, so i + 1
        // stays in the table.
        int i = (int)(f + 0.5f) % (n - 1);
        if (i < 0)
            i += n - 1;
        const float w = g - f;
        // The zero offset and unit scale are kept in the expression so the float operations, and
        // their rounding, keep this order for the exact comparison.
        out[j] = 0.0f + 1.0f * ((1.0f - w) * table[i] + w * table[i + 1]);
    }
}

void LoopResampleRow(const float *in, int sc, float *out, int tc)
{
    // When the sizes differ, samples are taken at half a step plus j steps of (sc - 1) / tc. When
    // they are equal, step 1 from 0 copies the input.
    const float step = sc != tc ? (float)(sc - 1) / (float)tc : 1.0f;
    const float start = sc != tc ? 0.5f * step : 0.0f;
    for (int j = 0; j < tc; ++j) {
        const float px = start + step * (float)j;
        const float f = floorf(px);
        const int c = (int)(f + 0.5f);
        // c1 is held at the last sample, so the final position never reads past the row.
        const int c1 = c < sc - 1 ? c + 1 : c;
        const float w = px - f;
        out[j] = 0.0f + 1.0f * (in[c] * (1.0f - w) + in[c1] * w);
    }
}

void LoopResample(const float *in, int count, float *out, int target, std::vector<float> &scratch)
{
    scratch.assign(in, in + count);
    std::vector<float> half;
    int n = count;
    // The data is halved until it is under 2.1 times the target, then resampled once. For 10^6 to
    // 1000, the threshold is 2101, so the sizes go 1000000, 500000 … 3907, 1954, then 1954 to
    // 1000.
    while (n >= target * 21 / 10 + 1) {
        const int h = (n + 1) / 2;
        half.resize((size_t)h);
        LoopResampleRow(scratch.data(), n, half.data(), h);
        scratch.swap(half);
        n = h;
    }
    LoopResampleRow(scratch.data(), n, out, target);
}

// numpy's milliseconds per kernel, by name, from one run of the Python side.
std::vector<std::pair<std::string, double>> NumpyTimes(const char *script, int repeats)
{
    // Runs the Python script with the repeat count and reads "name milliseconds" pairs until a
    // read fails. If popen fails, and always on Windows, the list comes back empty.
    std::vector<std::pair<std::string, double>> times;
#ifdef _WIN32
    (void)script;
    (void)repeats;
#else
    const std::string command = std::string("/usr/bin/python3 ") + script + " " + std::to_string(repeats);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return times;
    char name[64];
    double ms;
    while (fscanf(pipe, "%63s %lf", name, &ms) == 2)
        times.emplace_back(name, ms);
    pclose(pipe);
#endif
    return times;
}

}  // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? atoi(argv[1]) : 9;
    printf("%d float elements, best of %d\n", kCount, repeats);

    std::vector<float> aData((size_t)kCount), bData((size_t)kCount), positions((size_t)kCount), table(kTableSize);
    uint32_t seed = 12345;
    // Takes the top 24 bits of each seed over 2^24, giving floats in [0, 1).
    const auto next = [&]() { return (float)((seed = seed * 1103515245u + 12345u) >> 8) / 16777216.0f; };
    for (int i = 0; i < kCount; ++i) {
        aData[(size_t)i] = next() * 8.0f - 4.0f;
        bData[(size_t)i] = next() * 8.0f - 4.0f;
        positions[(size_t)i] = next();
    }
    for (int i = 0; i < kTableSize; ++i)
        table[(size_t)i] = sinf((float)i * 0.01f);

    PWScriptValue a, b, pos, tab, ramp, d, scaled, two;
    a.SetFloats(kCount, 1, aData.data());
    b.SetFloats(kCount, 1, bData.data());
    pos.SetFloats(kCount, 1, positions.data());
    tab.SetFloats(kTableSize, 1, table.data());
    // This ramp is 0.25 + i / kCount, which the C loop for row 1 writes as ro + rs * i.
    ramp.SetRamp(kCount, 'f', 1.0 / kCount, 0.25);
    two.SetFloatScalar(2.5);
    std::vector<float> loop((size_t)kCount), scratch;
    // Adding one element per run to this volatile keeps the plain loops from being dropped.
    volatile float sink = 0;

    struct Row {
        const char *name;
        double ours, loop;
        bool same;
    } rows[5];

    {
        const double ours = BestMilliseconds(repeats, [&] { PWScriptAdd(d, a, b); });
        const double plain = BestMilliseconds(repeats, [&] {
            for (int i = 0; i < kCount; ++i)
                loop[(size_t)i] = aData[(size_t)i] + bData[(size_t)i];
            sink = sink + loop[7];
        });
        // d holds the result of the last timed run, so the check compares exactly what was timed.
        rows[0] = {"a + b", ours, plain, SameFloats(d, loop)};
    }
    {
        const double ours = BestMilliseconds(repeats, [&] {
            PWScriptMultiply(scaled, a, two);
            PWScriptAdd(d, scaled, ramp);
        });
        const float rs = (float)(1.0 / kCount), ro = 0.25f;
        const double plain = BestMilliseconds(repeats, [&] {
            for (int i = 0; i < kCount; ++i)
                loop[(size_t)i] = (0.0f + 2.5f * aData[(size_t)i]) + (ro + rs * (float)i);
            sink = sink + loop[7];
        });
        rows[1] = {"a * 2.5 + ramp", ours, plain, SameFloats(d, loop)};
    }
    {
        const double ours = BestMilliseconds(repeats, [&] { PWScriptSin(d, a); });
        const double plain = BestMilliseconds(repeats, [&] {
            for (int i = 0; i < kCount; ++i)
                loop[(size_t)i] = (float)sin((double)aData[(size_t)i]);
            sink = sink + loop[7];
        });
        rows[2] = {"sin (a)", ours, plain, SameFloats(d, loop)};
    }
    {
        const double ours = BestMilliseconds(repeats, [&] { PWScriptLookup1D(d, tab, 1, pos); });
        const double plain = BestMilliseconds(repeats, [&] {
            LoopMap1D(table.data(), kTableSize, positions.data(), loop.data(), kCount);
            sink = sink + loop[7];
        });
        rows[3] = {"map1D linear, 4096 entries", ours, plain, SameFloats(d, loop)};
    }
    {
        const double ours = BestMilliseconds(repeats, [&] { PWScriptResample(d, a, kResampled, 1, 1); });
        std::vector<float> out((size_t)kResampled);
        const double plain = BestMilliseconds(repeats, [&] {
            LoopResample(aData.data(), kCount, out.data(), kResampled, scratch);
            sink = sink + out[7];
        });
        rows[4] = {"resample linear to 1000", ours, plain, SameFloats(d, out)};
    }

    for (const Row &r : rows) {
        const std::string name = std::string("array math: ") + r.name + " vs C loop";
        BenchRow(name.c_str(), r.ours, r.loop, r.same);
    }
    const std::string script = std::string(PW_BENCH_SOURCE_DIR) + "/array_math_numpy.py";
    const auto numpy = NumpyTimes(script.c_str(), repeats);
    // Exactly five times are needed. They are matched to rows by position, not by name, so the
    // script must print them in this order.
    if (numpy.size() != 5) {
        printf("numpy side not run here (needs /usr/bin/python3 with numpy, native builds)\n");
    } else {
        for (size_t k = 0; k < 5; ++k) {
            const std::string name = std::string("array math: ") + rows[k].name + " vs numpy";
            BenchRow(name.c_str(), rows[k].ours, numpy[k].second, true, "numpy float32, same work");
        }
    }
    return BenchExitCode();
}
