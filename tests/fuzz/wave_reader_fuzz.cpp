// The WAV reader on any bytes: it succeeds only with a 16-bit PCM format and
// a data chunk that lies wholly inside the input, whose samples it copies.
#include "platform/sound/PWWaveReader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint32_t Le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzText input(data, size);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(input.Data());
    PWWaveSound sound;
    const PWErrorCode rc = PWReadWave(bytes, (int64_t)size, &sound);
    FUZZ_CHECK(rc == kPWNoErr || rc == kPWErrBadData || rc == kPWErrUnsupportedVariant ||
               rc == kPWErrAllocationFailed);
    if (rc != kPWNoErr) {
        FUZZ_CHECK(sound.frames == 0 || rc == kPWErrAllocationFailed);
        return 0;
    }
    FUZZ_CHECK(size >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WAVE", 4) == 0);
    FUZZ_CHECK(sound.channels > 0 && sound.rate > 0 && sound.frames >= 0);
    // The samples are the first bytes of some "data" chunk that fits.
    const size_t length = (size_t)sound.frames * sound.channels * 2;
    bool found = false;
    for (size_t at = 12; at + 8 <= size && !found; ++at)
        found = memcmp(bytes + at, "data", 4) == 0 && at + 8 + Le32(bytes + at + 4) <= size &&
                Le32(bytes + at + 4) >= length && memcmp(bytes + at + 8, sound.Samples(), length) == 0;
    FUZZ_CHECK(found);
    return 0;
}
