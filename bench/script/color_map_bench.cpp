// Times formula colour maps per frame: the update of a time-dependent HSV
// definition with B and C temporaries against a plain C loop computing
// the same 256 entries, and a fader frame (transition formula and blend)
// against PWBlendPalettes alone. Both sides must give the same palettes.
//   color_map_bench [frames]
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/bench_support.h"
#include "framework/core/PWColor.h"
#include "framework/core/PWTimer.h"
#include "script/PWExprColorMap.h"
#include "script/PWScriptBuiltins.h"

namespace {

// B0 is t / 4, B1 is twice B0, and C0 is B1 + 0.125. Hue adds C0 to i * 0.5, so the whole map
// shifts with time.
const char kSpec[] =
    "Vers=100 B0=\"t*0.25\" B1=\"b0*2\" C0=\"b1+0.125\" H=\"i*0.5+c0\" S=\"1-i*0.5\" V=\"0.25+i*0.75\"";

// The same formulas written out.
void PlainLoop(double t, PWPalette *out)
{
    const double b0 = t * 0.25, b1 = b0 * 2, c0 = b1 + 0.125;
    for (int k = 0; k < 256; ++k) {
        // i runs from 0 at k = 0 to 1 at k = 255, and each entry gets a full alpha byte.
        const float i = (float)(k * (1.0 / 255));
        const float h = (float)(i * 0.5f + c0), s = 1.0f - i * 0.5f, v = 0.25f + i * 0.75f;
        out->entries[k] = 0xFF000000u | PWHSVToRGB24(h, s, v);
    }
}

// Each line holds three numbers: (k + shift) & 255, 255 - k and k / 2. With shift 100, entry 200's
// first number is 300 & 255 = 44, so the two lists differ only in that column.
std::string ColourList(int shift)
{
    std::string text;
    for (int k = 0; k < 256; ++k)
        text += std::to_string((k + shift) & 255) + " " + std::to_string(255 - k) + " " + std::to_string(k / 2) + "\n";
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    // The script built-ins are set up before any formula map is loaded.
    PWScriptInit();
    const int frames = argc > 1 ? atoi(argv[1]) : 2000;
    {
        PWExprColorMap map;
        map.Load(kSpec, 0, nullptr);
        PWPalette plain;
        bool same = true;
        const double ours = BestMilliseconds(5, [&] {
            for (int f = 1; f <= frames; ++f)
                map.Update(f / 60.0);
        });
        const double reference = BestMilliseconds(5, [&] {
            for (int f = 1; f <= frames; ++f)
                PlainLoop(f / 60.0, &plain);
        });
        for (int f : {1, 7, 600}) {
            // The check frames are moved 1000 seconds on from the timed ones, and each palette is
            // compared whole with memcmp.
            const PWPalette *p = map.Update(f / 60.0 + 1000);
            PlainLoop(f / 60.0 + 1000, &plain);
            same = same && !memcmp(p->entries, plain.entries, sizeof plain.entries);
        }
        BenchRow("colour map: HSV update with B and C per frame vs plain C loop", ours / frames, reference / frames,
                 same, "ms per frame");
    }
    {
        PWExprColorMapFader fader;
        PWTimer clock;
        clock.Tick(0);
        fader.SetTransitionFunction("i*i");
        fader.Load(clock, ColourList(0).c_str(), 0, nullptr);
        fader.Load(clock, ColourList(100).c_str(), 1e6f, nullptr);
        PWExprColorMap a, b;
        a.Load(ColourList(0).c_str(), 0, nullptr);
        b.Load(ColourList(100).c_str(), 0, nullptr);
        PWPalette blended;
        int32_t ms = 0;
        const double ours = BestMilliseconds(5, [&] {
            for (int f = 0; f < frames; ++f) {
                // ms is never reset, so the clock keeps moving forward across all the timed runs.
                clock.Tick(ms += 16);
                fader.Palette(clock);
            }
        });
        const double reference = BestMilliseconds(5, [&] {
            for (int f = 0; f < frames; ++f)
                PWBlendPalettes(&a.Palette(), 0.5f, &b.Palette(), 0.5f, &blended);
        });
        // x is the share of the 1e6 span still to run, just under 1 here. The expected palette
        // weights the first list by x * x and the second by the rest, matching the "i*i"
        // transition set on the fader.
        const double x = (1e6 - clock.Seconds()) / 1e6;
        PWBlendPalettes(&a.Palette(), (float)(x * x), &b.Palette(), 1.0f - (float)(x * x), &blended);
        const bool same = !memcmp(fader.Palette(clock)->entries, blended.entries, sizeof blended.entries);
        BenchRow("colour map fader frame vs PWBlendPalettes alone", ours / frames, reference / frames, same,
                 "ms per frame");
    }
    PWObject::DeleteShutdownObjects();
    return BenchExitCode();
}
