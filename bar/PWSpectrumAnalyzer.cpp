#include "bar/PWSpectrumAnalyzer.h"

#include <math.h>
#include <string.h>

namespace {

float gSine[kPWSineTableSize];
float gWindow[kPWWindowSize];
float gWindowDerivative[kPWWindowSize];

// The tables never change once built, so they are built once rather than on
// every Prepare: concurrent analysers never write them under each other.
void BuildTables()
{
    static const bool built = [] {
        for (int j = 0; j < kPWSineTableSize; ++j)
            gSine[j] = (float)sin(6.283185307179586 * j / kPWSineTableSize);
        for (int j = 0; j < kPWWindowSize; ++j) {
            // u runs from -1 at j = 0 to +1 at j = kPWWindowSize - 1, so the window peaks at 1 in
            // the middle and is symmetric.
            const double u = 2.0 * j / (kPWWindowSize - 1) - 1.0;
            gWindow[j] = (float)exp(-5.29 * u * u);
            // This is d/du of the window above: the factor 2 * 5.29 comes down as -10.58 * u, so
            // the derivative is zero at the centre and odd about it.
            gWindowDerivative[j] = (float)(gWindow[j] * (-10.58 * u));
        }
        return true;
    }();
    (void)built;
}

// Saturating, NaN-safe conversion for values taken from an engine's spec.
int64_t ClampToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483647 - 1;
    // Truncates toward zero; the range checks above keep the result inside int32, so the later
    // casts to int32_t cannot overflow.
    return (int64_t)v;
}

// The plain correlation, the bar's hot loop: two interleaved sums per part
// keep the additions from waiting on each other.
template <class Sample> void Sum(const Sample *x, int32_t count, uint16_t step, float *sine, float *cosine)
{
    float s0 = 0.0f, s1 = 0.0f, c0 = 0.0f, c1 = 0.0f;
    uint32_t phase = 0;
    int32_t i = 0;
    // Pairs of samples: the odd sample's index is taken from phase + step before phase advances by
    // two steps. Masking with 255 keeps only 8 bits of the 16-bit fraction, so the 32-bit phase
    // may grow without changing the result.
    for (; i + 1 < count; i += 2) {
        const int j0 = (phase >> 8) & 255;
        const int j1 = ((phase + step) >> 8) & 255;
        phase += 2u * step;
        const float v0 = (float)x[i], v1 = (float)x[i + 1];
        s0 += v0 * gSine[j0];
        c0 += v0 * gSine[(j0 + 64) & 255];
        s1 += v1 * gSine[j1];
        c1 += v1 * gSine[(j1 + 64) & 255];
    }
    // An odd count leaves one sample, which uses the phase already advanced past the last pair.
    if (i < count) {
        const int j = (phase >> 8) & 255;
        s0 += (float)x[i] * gSine[j];
        c0 += (float)x[i] * gSine[(j + 64) & 255];
    }
    *sine = s0 + s1;
    *cosine = c0 + c1;
}

bool SpecUsable(const PWSpectrumSpec *spec)
{
    // lowFrequency must be positive because geometric spacing divides by it and takes a logarithm;
    // a NaN from a non-positive highFrequency is caught later when BandSetup tests f.
    return spec && spec->lowFrequency > 0.0f && isfinite(spec->lowFrequency) && isfinite(spec->highFrequency);
}

}  // namespace

const float *PWSineTable() { BuildTables(); return gSine; }
const float *PWAnalysisWindow() { BuildTables(); return gWindow; }
const float *PWAnalysisWindowDerivative() { BuildTables(); return gWindowDerivative; }

PWSpectrumAnalyzer::PWSpectrumAnalyzer()
    : fMinSamplesPerPeriod(16), fPreparedRate(0), fPreparedBands(0), fSpacingLow(0), fSpacingHigh(0), fSpacingLog(0)
{
}

PWSpectrumAnalyzer::~PWSpectrumAnalyzer() = default;

void PWSpectrumAnalyzer::Prepare(int32_t rate, int32_t bands)
{
    BuildTables();
    fPreparedRate = rate;
    fPreparedBands = bands;
}

void PWSpectrumAnalyzer::Process(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *out)
{
    if (!out || bands <= 0)
        return;
    const int32_t rate = block ? block->Rate() : 0;
    // Prepare only records the pair, so skipping it when nothing changed costs nothing; a null
    // block gives rate 0.
    if (rate != fPreparedRate || bands != fPreparedBands)
        Prepare(rate, bands);
    memset(out, 0, sizeof(float) * (size_t)bands);
    Analyze(block, spec, bands, out);
}

void PWSpectrumAnalyzer::Analyze(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *out)
{
    if (!block || !out || !SpecUsable(spec))
        return;
    BuildTables();
    // Highest band first, so the block is only ever halved further as frequencies fall and each
    // band finds the block at or above the rate it needs.
    for (int32_t n = bands - 1; n >= 0; --n) {
        float f = 0.0f;
        const int32_t count = BandSetup(block, spec, n, bands, &f);
        if (count > 0)
            out[n] = Correlate(block, f, count, nullptr, 0);
    }
}

int32_t PWSpectrumAnalyzer::BandSetup(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t n, int32_t bands,
                                      float *frequency)
{
    if (frequency)
        *frequency = 0.0f;
    if (!block || !SpecUsable(spec) || bands <= 0)
        return 0;
    // c runs from 0 up to (bands-1)/bands, so band 0 is exactly low and no band reaches high. With
    // 4 bands from 100 to 1600 Hz, band 3 gets 1225 Hz linear or 100 * 2^(0.75*4) = 800 Hz
    // geometric.
    const float c = (float)n / (float)bands;
    const float low = spec->lowFrequency, high = spec->highFrequency;
    float f;
    if (spec->linear) {
        f = low + c * (high - low);
    } else {
        // The same spacing for every band of a spec: its logarithm is kept.
        if (low != fSpacingLow || high != fSpacingHigh) {
            fSpacingLow = low;
            fSpacingHigh = high;
            fSpacingLog = log2f(high / low);
        }
        f = low * exp2f(c * fSpacingLog);
    }
    if (frequency)
        *frequency = f;
    // A frequency that rounds to 0 Hz (or is not a number) has no period to measure.
    if (!(f >= 0.5f) || f > 1.0e9f)
        return 0;
    const int64_t r = (int64_t)((double)f + 0.5);  // f >= 0.5: truncation is floor

    // Comparisons in place of divisions: this runs for every band of every frame.
    while (block->Rate() >= fMinSamplesPerPeriod * r)
        block->Halve();
    const int64_t rate = block->Rate();
    if (rate < 4 * r)
        return 0;
    // maxTime caps the periods and minTime then raises them, so minTime wins when the two
    // conflict. At 440 Hz with maxTime 0.05, minTime 0.01 and 30 periods: most 22, least 5,
    // periods 22.
    const int64_t most = ClampToInt(floor((double)f * spec->maxTime));
    int64_t periods = ClampToInt(spec->periods);
    if (most < periods)
        periods = most;
    const int64_t least = ClampToInt(ceil((double)f * spec->minTime));
    if (least > periods)
        periods = least;
    // Whole periods come off until the samples fit the block: the most
    // periods p with p * rate / r <= count.
    int64_t count = periods * rate / r;
    if (count > block->Count()) {
        // The largest p with floor(p * rate / r) <= Count. With rate 6000, r 440 and 1000 samples,
        // fitting is 440439 / 6000 = 73, giving 995 samples, while 74 periods would need 1009.
        const int64_t fitting = (((int64_t)block->Count() + 1) * r - 1) / rate;
        count = (periods > fitting ? fitting : periods) * rate / r;
    }
    return count > 0 ? (int32_t)count : 0;
}

float PWSpectrumAnalyzer::Correlate(const PWSampleBlock *block, float frequency, int32_t count, const float *window,
                                    int32_t windowLength, float *re, float *im)
{
    if (re)
        *re = 0.0f;
    if (im)
        *im = 0.0f;
    if (!block || block->Rate() <= 0 || count <= 0)
        return 0.0f;
    if (count > block->Count())
        count = block->Count();
    if (count <= 0)
        return 0.0f;
    BuildTables();
    // A 16.16 phase step per sample whose top 8 bits index the table: 440 Hz at 6000 gives 4806.
    // For bands from BandSetup, rate >= 4 * r keeps this near a quarter turn or less, well inside
    // 16 bits.
    const uint16_t step = (uint16_t)ClampToInt((double)frequency * 65536.0 / block->Rate() + 0.5);
    // The correlation uses the last count samples, the newest part of the block.
    const int32_t first = block->Count() - count;
    const int16_t *int16 = block->Int16Samples();
    const float *floats = block->FloatSamples();
    const bool windowed = window && windowLength > 1;
    // Maps sample i to window index (i * stretch) >> 16, spreading the window over count samples:
    // with 64 entries and 128 samples, stretch is 32768 and sample 127 reads entry 63.
    const int64_t stretch = windowed ? (int64_t)windowLength * 65536 / count : 0;

    float s = 0.0f, c = 0.0f;
    if (windowed) {
        uint16_t phase = 0;
        for (int32_t i = 0; i < count; ++i, phase = (uint16_t)(phase + step)) {
            const float v = (int16 ? (float)int16[first + i] : floats ? floats[first + i] : 0.0f) *
                            window[(i * stretch) >> 16];
            const int j = phase >> 8;
            s += v * gSine[j];
            c += v * gSine[(j + 64) & 255];
        }
    } else if (int16) {
        Sum(int16 + first, count, step, &s, &c);
    } else if (floats) {
        Sum(floats + first, count, step, &s, &c);
    }
    // Dividing by count keeps the magnitude independent of how many periods were summed; the
    // block's scale applies its own gain on top.
    const float scale = block->Scale() / (float)count;
    if (re)
        *re = c * scale;
    if (im)
        *im = s * scale;
    return sqrtf(s * s + c * c) * scale;
}

void PWSpectrumAnalyzer::AnalyzeInt16(const int16_t *samples, int32_t count, int32_t rate,
                                      const PWSpectrumSpec *spec, int32_t bands, float *out)
{
    fBlock.SetInt16(samples, 1.0f, count, rate);
    Process(&fBlock, spec, bands, out);
}

void PWSpectrumAnalyzer::AnalyzeFloat(const float *samples, int32_t count, int32_t rate, const PWSpectrumSpec *spec,
                                      int32_t bands, float *out)
{
    fBlock.SetFloat(samples, 1.0f, count, rate);
    Process(&fBlock, spec, bands, out);
}

void PWSpectrumAnalyzer::AnalyzeOctaves(PWSampleBlock *block, float base, int32_t octaves, float periods,
                                        float minTime, float maxTime, int32_t bands, float *out)
{
    if (!out || bands <= 0)
        return;
    Prepare(block ? block->Rate() : 0, bands);
    memset(out, 0, sizeof(float) * (size_t)bands);
    // Each octave writes out[n] wherever its band has samples, so lower octaves, analysed later,
    // overwrite higher ones and out keeps the lowest octave able to measure each band.
    for (int32_t k = octaves - 1; k >= 0; --k) {
        const float low = base * ldexpf(1.0f, k);
        const PWSpectrumSpec spec = {low, low * 2.0f, periods, minTime, maxTime, 0};
        Analyze(block, &spec, bands, out);
    }
}

void PWSpectrumAnalyzer::AnalyzeOctavesInt16(const int16_t *samples, int32_t count, int32_t rate, float base,
                                             int32_t octaves, float periods, float minTime, float maxTime,
                                             int32_t bands, float *out)
{
    // The block's gain is 1 / octaves here, against 1 for the single-spec entry points.
    fBlock.SetInt16(samples, octaves > 0 ? 1.0f / (float)octaves : 1.0f, count, rate);
    AnalyzeOctaves(&fBlock, base, octaves, periods, minTime, maxTime, bands, out);
}

void PWSpectrumAnalyzer::AnalyzeOctavesFloat(const float *samples, int32_t count, int32_t rate, float base,
                                             int32_t octaves, float periods, float minTime, float maxTime,
                                             int32_t bands, float *out)
{
    fBlock.SetFloat(samples, octaves > 0 ? 1.0f / (float)octaves : 1.0f, count, rate);
    AnalyzeOctaves(&fBlock, base, octaves, periods, minTime, maxTime, bands, out);
}

void PWSpectrumAnalyzer::Reassign(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *re,
                                  float *im)
{
    if (!block || !re || !im || !SpecUsable(spec))
        return;
    BuildTables();
    for (int32_t n = bands - 1; n >= 0; --n) {
        float f = 0.0f;
        const int32_t count = BandSetup(block, spec, n, bands, &f);
        if (count <= 0)
            continue;
        float cw, sw, cd, sd;
        // Both correlations use the same frequency and count, so their parts are taken over the
        // same samples and can be divided.
        Correlate(block, f, count, gWindow, kPWWindowSize, &cw, &sw);
        Correlate(block, f, count, gWindowDerivative, kPWWindowSize, &cd, &sd);
        const float power = cw * cw + sw * sw;
        if (power > 0.0f) {
            // Complex division (cd + i sd) / (cw + i sw): conjugate multiply over |cw + i sw|^2.
            // Bands with zero power keep the zeros written by ReassignBlock.
            re[n] = (cw * cd + sw * sd) / power;
            im[n] = (cw * sd - sw * cd) / power;
        }
    }
}

void PWSpectrumAnalyzer::ReassignBlock(PWSampleBlock *block, const PWSpectrumSpec *spec, int32_t bands, float *re,
                                       float *im)
{
    if (!re || !im || bands <= 0)
        return;
    Prepare(block ? block->Rate() : 0, bands);
    memset(re, 0, sizeof(float) * (size_t)bands);
    memset(im, 0, sizeof(float) * (size_t)bands);
    Reassign(block, spec, bands, re, im);
}

void PWSpectrumAnalyzer::ReassignFloat(const float *samples, int32_t count, int32_t rate, const PWSpectrumSpec *spec,
                                       int32_t bands, float *re, float *im)
{
    fBlock.SetFloat(samples, 1.0f, count, rate);
    ReassignBlock(&fBlock, spec, bands, re, im);
}
