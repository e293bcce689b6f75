/*
 * Maps source numbers onto the three built-in generators and the recording lines, opens the chosen
 * source and answers each sound request from it. SelectSource closes whatever was open before
 * opening another: a generator gets a fresh synth patch, and a line is opened at the first rate
 * that works. FillSoundRequest then renders the patch, or reads samples from the line and runs a
 * block of them through the analyzer for the bands. fSource holds kBarSourceNone until a selection
 * succeeds, and CloseSource puts it back there.
 */
#include "bar/BarAudioSource.h"

#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextHelpers.h"

namespace {

const char *const kGeneratorNames[3] = {
    "Sound Generator (Fluid)",
    "Sound Generator (High Energy)",
    "Sound Generator (Chill)",
};

// Tried in order when a recording line opens; 0 is the device's 44100.
const int32_t kLineRates[3] = {22050, 11025, 0};
const int32_t kLineBufferMs = 500;

// The default source prefers what is playing, then a microphone.
const int32_t kDefaultKinds[4] = {kPWSoundLineWaveOut, kPWSoundLineMicrophone, kPWSoundLineCompactDisc,
                                  kPWSoundLineAuxiliary};

}  // namespace

BarAudioSource::BarAudioSource()
    : fSource(kBarSourceNone), fOscillatorCount(0), fVoiceCount(0), fNow(nullptr), fNowContext(nullptr)
{
    // Seeded once here; every MakeSynthPatch draws its random values from it.
    fRandom.Seed();
    memset(fOscillators, 0, sizeof(fOscillators));
    memset(fVoices, 0, sizeof(fVoices));
    BuildCosineTable();
}

BarAudioSource::~BarAudioSource() { CloseSource(); }

bool BarAudioSource::GetSourceName(int32_t source, PWString *out)
{
    if (!out)
        return false;
    if (source >= 0 && source < kBarFirstLineSource) {
        *out = kGeneratorNames[source];
        return true;
    }
    PWSoundLineInfo info;
    // A negative source also ends here: it is below kBarFirstLineSource but was not taken as a
    // generator.
    if (source < kBarFirstLineSource || fInput.GetLineName(source - kBarFirstLineSource, &info) < 0) {
        out->Clear();
        return false;
    }
    *out = info.name;
    return true;
}

int BarAudioSource::FindSourceByName(const char *name)
{
    if (!name)
        return -1;
    const int length = (int)strlen(name);
    for (int32_t i = 0; i < kBarFirstLineSource; ++i)
        if (PWCompareText(kGeneratorNames[i], (int)strlen(kGeneratorNames[i]), name, length, false) == 0)
            return i;
    const int line = fInput.FindLineByName(name, length);
    return line >= 0 ? kBarFirstLineSource + line : -1;
}

int BarAudioSource::FindSourceByKind(int32_t kind)
{
    if (kind == kBarSourceKindGenerator)
        return kBarSourceFluid;
    return fInput.FindLineByKind(kind);
}

int BarAudioSource::DefaultSource()
{
    for (int32_t kind : kDefaultKinds) {
        const int line = fInput.FindLineByKind(kind);
        if (line >= 0)
            return kBarFirstLineSource + line;
    }
    return kBarFirstLineSource;
}

int BarAudioSource::SelectSource(int32_t source)
{
    if (fSource >= 0) {
        // Selecting the source that is already open keeps it as it is, with its line or patch
        // untouched.
        if (source == fSource)
            return 0;
        CloseSource();
    }
    // Negative numbers count as lines, none of which exists.
    if ((uint32_t)source >= (uint32_t)kBarFirstLineSource) {
        if (source < 0)
            return kPWErrIndexOutOfBounds;
        const int32_t line = source - kBarFirstLineSource;
        PWSoundLineInfo info;
        int rc = fInput.GetLineName(line, &info);
        if (rc < 0)
            return rc;
        // Each rate is tried until Open returns 0. rc keeps the last failure, so a line that opens
        // at no rate returns that error and fSource stays kBarSourceNone, because the previous
        // source is already closed.
        for (int32_t rate : kLineRates) {
            rc = fInput.Open(line, rate, 1, kLineBufferMs);
            if (rc == 0)
                break;
        }
        if (rc < 0)
            return rc;
    } else {
        MakeSynthPatch(source);
    }
    fSource = source;
    return 0;
}

void BarAudioSource::CloseSource()
{
    fInput.Close();
    fSource = kBarSourceNone;
}

int BarAudioSource::FillSoundRequest(PWSoundRequest *request)
{
    if (!request)
        return kPWErrParameter;
    if (fSource >= 0 && fSource < kBarFirstLineSource) {
        RenderSynth(request);
        return 0;
    }
    // Any source that is not a generator, including none being open, is read from the line input.
    request->samplesWritten =
        request->samples ? fInput.ReadSamples(request->samplesWanted, request->gain, request->samples) : 0;
    const int32_t bands = BarBoundSoundCount(request->bandsWanted);
    if (bands > 0 && request->bands) {
        const int32_t rate = fInput.GetRate();
        // The block defaults to a quarter second: 5512 samples at 22050.
        int64_t n = (int64_t)(rate * 0.25);
        const PWSpectrumSpec *spec = request->spectrum;
        if (spec && spec->lowFrequency > 0.0f) {
            // Enough samples for the asked number of periods of the lowest frequency, used only
            // when shorter: 4 periods of 50 Hz at 22050 give 1764 samples instead of 5512. The
            // self-comparison drops a NaN, and a negative count becomes 0.
            const double cover = (double)spec->periods * rate / spec->lowFrequency;
            if (cover == cover && cover < (double)n)
                n = cover > 0.0 ? (int64_t)cover : 0;
        }
        fInput.ReadBlock((int32_t)n, &fBlock);
        fAnalyzer.Process(&fBlock, spec, bands, request->bands);
        request->bandsWritten = bands;
    } else {
        request->bandsWritten = 0;
    }
    return 0;
}
