/*
 * Parses an in-memory RIFF WAVE image into a PWWaveSound. After the 12-byte header it walks the
 * chunks in order, takes channels and rate from the "fmt " chunk, and copies samples from the
 * first "data" chunk that follows it. Every value is assembled byte by byte as little-endian, so
 * the input needs no alignment. Out is reset first, but on failure it may still hold a parsed
 * format.
 */
#include "platform/sound/PWWaveReader.h"

#include <string.h>

namespace {

uint32_t Le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

const uint16_t kFormatPCM = 1;

}  // namespace

PWErrorCode PWReadWave(const void *bytes, int64_t size, PWWaveSound *out)
{
    // Null bytes pass this check only with size 0, which then fails the 12-byte test below as bad
    // data.
    if (!out || (!bytes && size > 0) || size < 0)
        return kPWErrParameter;
    *out = PWWaveSound();
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    if (size < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0)
        return kPWErrBadData;

    bool haveFormat = false;
    int64_t at = 12;
    while (at + 8 <= size) {
        const uint8_t *chunk = p + at;
        // Positions are int64, so body + length cannot overflow even for a chunk length near the
        // 32-bit maximum.
        const int64_t length = Le32(chunk + 4);
        const int64_t body = at + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size)
                return kPWErrBadData;
            const uint16_t tag = Le16(p + body);
            const uint16_t channels = Le16(p + body + 2);
            const uint32_t rate = Le32(p + body + 4);
            const uint16_t align = Le16(p + body + 12);
            const uint16_t bits = Le16(p + body + 14);
            if (tag != kFormatPCM || bits != 16)
                return kPWErrUnsupportedVariant;
            // The block align must match 16-bit frames, for example 4 for stereo.
            if (channels == 0 || rate == 0 || rate > 0x7FFFFFFF || align != channels * 2)
                return kPWErrBadData;
            out->channels = channels;
            out->rate = (int32_t)rate;
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            // A data chunk that comes before any fmt chunk is rejected, not skipped.
            if (!haveFormat)
                return kPWErrBadData;
            if (body + length > size)
                return kPWErrBadData;  // cut short
            const int64_t frameBytes = (int64_t)out->channels * 2;
            // A trailing partial frame is dropped: 10 bytes of stereo give frameBytes 4 and 2
            // frames, so 8 bytes are copied.
            const int64_t frames = length / frameBytes;
            if (frames * frameBytes > 0x7FFFFFF0)
                return kPWErrBadData;
            char *room = out->samples.GetBuffer((int)(frames * frameBytes));
            if (frames > 0 && !room)
                return kPWErrAllocationFailed;
            int16_t *samples = reinterpret_cast<int16_t *>(room);
            for (int64_t i = 0; i < frames * out->channels; ++i)
                samples[i] = (int16_t)Le16(p + body + 2 * i);
            out->frames = (int32_t)frames;
            return kPWNoErr;
        }
        at = body + length + (length & 1);  // chunks are padded to even sizes
    }
    return kPWErrBadData;
}
