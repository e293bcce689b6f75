#include "framework/files/PWTomeCodec.h"

#include <limits.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "framework/core/PWRandom.h"
#include "framework/core/PWTextHelpers.h"
#include "framework/files/PWTomeCodecTables.h"

namespace {

// The longest text a PWString can hold.
constexpr int64_t kMaxStringBytes = INT32_MAX - 65;

// Deflate never expands more than 1032 to 1; room reserved beyond that (from a
// size hint that a crafted archive may overstate) would never be used.
constexpr int64_t kMaxInflateRatio = 1032;

// The output of a zlib loop, in one string block that grows where it lies.
// Each step asks for the room the codec's rules give it and gets at most
// that: without a trusted size, a first block of moderate size shows the ratio
// of output to input, which foretells the whole, and the block then grows to
// that (by half of itself at least). So the block holds little more than it
// will keep, and a long run copies no more than its first block.
class GrowingOutput
{
public:
    explicit GrowingOutput(int64_t most) : fMost(most) {}

    // Room for the next step: at least one byte and at most `wanted` (used +
    // wanted is at most the `most` given); 0 when memory runs out. exact: the
    // wanted room is a size the caller trusts, reserved whole.
    int64_t Reserve(int64_t wanted, const z_stream &zs, int64_t inputLength, bool exact)
    {
        if (fCapacity > fUsed)
            return std::min(wanted, fCapacity - fUsed);
        const int64_t need = fUsed + 1;
        int64_t capacity;
        if (exact) {
            capacity = fUsed + wanted;
        } else if (fUsed == 0) {
            capacity = std::min(wanted, kFirstBlock);
        } else {
            const int64_t consumed = inputLength - zs.avail_in;
            const int64_t expected =
                consumed > 0 ? fUsed + (int64_t)((double)fUsed / (double)consumed * zs.avail_in * 1.0625) + 4000 : 0;
            capacity = std::max(fCapacity + fCapacity / 2, expected);
        }
        capacity = std::max(need, std::min(capacity, fMost));
        // Under memory pressure the block grows by less: halfway towards the
        // size last refused, so that a few steps come near what the heap
        // grants, and by kLeastStep at the least; when even that is refused,
        // memory has run out.
        const int64_t least = std::min(fMost, std::max(need, fCapacity + kLeastStep));
        if (fRefused > 0 && capacity >= fRefused)
            capacity = std::max(least, fCapacity + (fRefused - fCapacity) / 2);
        char *bytes;
        while (!(bytes = fString.ResizeBuffer((int)capacity))) {
            fRefused = capacity;
            if (capacity <= least)
                return 0;
            capacity = std::max(least, fCapacity + (capacity - fCapacity) / 2);
        }
        if (capacity >= fRefused)
            fRefused = 0;  // the heap grants more again
        fBytes = bytes;
        fCapacity = capacity;
        return std::min(wanted, fCapacity - fUsed);
    }
    Bytef *End() { return reinterpret_cast<Bytef *>(fBytes + fUsed); }
    void Commit(int64_t n) { fUsed += n; }
    int64_t Used() const { return fUsed; }

    // Ends a zlib loop: on Z_STREAM_END out receives the bytes, otherwise it
    // is emptied. Returns the mapped result.
    PWErrorCode Finish(int zlibResult, PWString *out)
    {
        if (zlibResult != Z_STREAM_END) {
            out->Clear();
            return ZlibErrorToPWError(zlibResult);
        }
        // Much unused room goes back to the heap, since decoded entries may
        // stay cached for long; a little stays, so that a block of the same
        // size serves the next run. A shrink that fails keeps the larger block.
        const bool tighten = fCapacity - fUsed > fUsed / 8 + 4096;
        if (!tighten || !fString.ResizeBuffer((int)fUsed))
            fString.Chop((int)(fCapacity - fUsed));
        *out = fString;
        return kPWNoErr;
    }

private:
    // Enough to show the ratio; small enough that moving it costs nothing.
    static constexpr int64_t kFirstBlock = 256 << 10;
    // The least growth under memory pressure.
    static constexpr int64_t kLeastStep = 4096;

    PWString fString;
    char *fBytes = nullptr;
    int64_t fCapacity = 0;
    int64_t fUsed = 0;
    int64_t fMost;
    int64_t fRefused = 0;  // the last capacity the heap refused, 0: none
};

void SetInput(z_stream *zs, const PWString &input)
{
    zs->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.Text()));
    zs->avail_in = (uInt)input.Length();
}

}  // namespace

// ---------------------------------------------------------------------------
// zlib

PWErrorCode ZlibErrorToPWError(int zlibResult)
{
    switch (zlibResult) {
    case Z_OK:
    case Z_STREAM_END:
        return kPWNoErr;
    case Z_VERSION_ERROR:
        return kPWErrBadVersion;
    case Z_MEM_ERROR:
        return kPWErrAllocationFailed;
    case Z_DATA_ERROR:
        return kPWErrBadData;
    case Z_STREAM_ERROR:
        return kPWErrParameter;
    default:
        return kPWErrFailed;
    }
}

PWErrorCode DeflateString(const PWString &input, PWString *output, int level)
{
    if (level == 0)
        level = Z_DEFAULT_COMPRESSION;
    else if (level < 0)
        level = 1;
    else if (level > 8)
        level = 9;
    // A second reference keeps the bytes alive when output is the input.
    const PWString in(input);
    GrowingOutput out(kMaxStringBytes);
    z_stream zs = {};
    int rc = deflateInit(&zs, level);
    if (rc != Z_OK)
        return out.Finish(rc, output);
    SetInput(&zs, in);
    for (;;) {
        const int64_t quarter = zs.avail_in / 4;
        int64_t room = std::min(quarter >= 4000 ? quarter : 1000, kMaxStringBytes - out.Used());
        room = room > 0 ? out.Reserve(room, zs, in.Length(), false) : 0;
        if (room <= 0) {
            rc = Z_MEM_ERROR;
            break;
        }
        zs.next_out = out.End();
        zs.avail_out = (uInt)room;
        rc = deflate(&zs, Z_FINISH);
        out.Commit(room - zs.avail_out);
        // Z_OK: more room wanted. Z_BUF_ERROR (no progress) cannot be mended
        // by more room, since every step adds some.
        if (rc != Z_OK)
            break;
    }
    deflateEnd(&zs);
    return out.Finish(rc, output);
}

PWErrorCode InflateString(const PWString &input, PWString *output, int sizeHint, int limit)
{
    const int64_t most = (limit > 0 ? std::min<int64_t>(limit, kMaxStringBytes - 1) : kPWInflateDefaultLimit) + 1;
    const PWString in(input);
    GrowingOutput out(most);
    z_stream zs = {};
    int rc = inflateInit(&zs);
    if (rc != Z_OK)
        return out.Finish(rc, output);
    SetInput(&zs, in);
    bool first = true;
    for (;;) {
        int64_t room;
        const bool hinted = first && sizeHint > 0;
        if (hinted)
            room = std::min<int64_t>(sizeHint, (int64_t)in.Length() * kMaxInflateRatio + 1024);
        else
            room = std::max<int64_t>((int64_t)zs.avail_in * 2, 4000);
        first = false;
        // One byte past the limit is room enough to see the data go past it.
        room = out.Reserve(std::min(room, most - out.Used()), zs, in.Length(), hinted);
        if (room <= 0) {
            rc = Z_MEM_ERROR;
            break;
        }
        zs.next_out = out.End();
        zs.avail_out = (uInt)room;
        rc = inflate(&zs, Z_FINISH);
        const int64_t produced = room - zs.avail_out;
        out.Commit(produced);
        if (out.Used() == most) {
            rc = Z_DATA_ERROR;
            break;
        }
        // With Z_FINISH, Z_BUF_ERROR means the room ran out (go on while
        // output grows) or the input ended early (no output: give up).
        if (!((rc == Z_BUF_ERROR || rc == Z_OK) && produced > 0))
            break;
    }
    inflateEnd(&zs);
    return out.Finish(rc, output);
}

// ---------------------------------------------------------------------------
// compression class

int CompressionClassOfName(const PWString &name)
{
    const int dot = name.FindLastChar('.');
    if (dot == 0)
        return 3;
    const char *extension = name.Text() + dot;
    const int extensionLength = name.Length() - dot;
    for (const PWCompressionClassWords &list : kPWCompressionClassWords) {
        for (const char *word = list.words; *word;) {
            const char *end = strchr(word, ' ');
            const int wordLength = end ? (int)(end - word) : (int)strlen(word);
            if (PWCompareText(word, wordLength, extension, extensionLength, false) == 0)
                return list.compressionClass;
            word += wordLength + (end ? 1 : 0);
        }
    }
    return 3;
}

// ---------------------------------------------------------------------------
// ciphers

uint32_t TomeKeyHash(const void *key, int length)
{
    const uint8_t *p = static_cast<const uint8_t *>(key);
    uint32_t hash = kPWTomeKeyHashStart, sum = 0;
    for (int i = 0; i < length; ++i) {
        sum += p[i] + kPWTomeSubstitution1[(sum + p[i]) & 0xFF];
        hash = hash * kPWTomeKeyHashMultiplier + sum;
    }
    return hash;
}

namespace {

inline uint32_t RotateLeft(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// The key schedule: the key repeated to the expanded length, then two passes
// that exchange each byte with one the generator picks and pass both through
// the substitution tables with a running sum.
void ExpandKey(const PWString &key, uint8_t *expanded, int length, uint32_t *state)
{
    const uint8_t *k = reinterpret_cast<const uint8_t *>(key.Text());
    const int keyLength = key.Length();
    for (int i = 0; i < length; ++i)
        expanded[i] = keyLength ? k[i % keyLength] : 0;
    uint32_t sum = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < length; ++i) {
            const int j = (int)(PWRandomNext(state) % (uint32_t)length);
            const uint8_t a = expanded[j], b = expanded[i];
            sum += a + b;
            expanded[i] = kPWTomeSubstitution1[(a + sum) & 0xFF];
            expanded[j] = kPWTomeSubstitution2[(b ^ sum) & 0xFF];
        }
    }
}

// 0..n-1 shuffled by generator-chosen exchanges, each choice also taking in a
// table entry.
void BuildSteps(uint32_t *state, int n, uint16_t *steps)
{
    for (int i = 0; i < n; ++i)
        steps[i] = (uint16_t)i;
    for (int i = 0; i < n; ++i) {
        const uint32_t x = PWRandomNext(state);
        const int j = (int)(((x >> 8) + kPWTomeSubstitution1[x & 0xFF]) % (uint32_t)n);
        std::swap(steps[i], steps[j]);
    }
}

// Both directions of the block cipher walk the plain bytes in order; plain
// byte i sits at position blockStart + steps[k] of the cipher bytes, where a
// short last block skips the step entries that fall outside it.
//
// The running value r is a bijection of its previous value for fixed data at
// every byte (the data enters only above the low byte that selects the table
// entry), so one changed plain or cipher byte always changes the result.
uint32_t RunBlockCipher(bool encipher, PWTomeCipherVariant variant, const void *input, int length,
                        const PWString &key, PWString *output)
{
    const PWTomeCipherParams &params = kPWTomeCipherParams[variant];
    if (length < 0)
        length = 0;
    const int n = std::min(length, params.largestBlock);
    std::unique_ptr<uint8_t[]> expanded(new (std::nothrow) uint8_t[params.keyLength]);
    std::unique_ptr<uint16_t[]> steps(n ? new (std::nothrow) uint16_t[n] : nullptr);
    PWString result;
    uint8_t *out = reinterpret_cast<uint8_t *>(result.GetBuffer(length));
    if (!expanded || (n && !steps) || !out) {
        output->Clear();
        return 0;
    }
    const uint32_t keyHash = TomeKeyHash(key.Text(), key.Length());
    uint32_t state = keyHash;
    ExpandKey(key, expanded.get(), params.keyLength, &state);
    BuildSteps(&state, n, steps.get());

    const uint8_t *in = static_cast<const uint8_t *>(input);
    uint32_t r = keyHash + TomeKeyHash(expanded.get(), params.keyLength);
    int keyIndex = 0;
    for (int blockStart = 0; blockStart < length; blockStart += n) {
        const int m = std::min(n, length - blockStart);
        int k = 0;
        for (int i = blockStart; i < blockStart + m; ++i) {
            while (steps[k] >= m)
                ++k;
            const int position = blockStart + steps[k++];
            const uint8_t keyByte = expanded[keyIndex];
            if (++keyIndex == params.keyLength)
                keyIndex = 0;
            const uint32_t a = RotateLeft(r, 5) + keyByte + ((uint32_t)kPWTomeSubstitution1[keyByte] << 16);
            const uint8_t select = (uint8_t)a, table = kPWTomeSubstitution2[select];
            uint8_t plain, cipher;
            if (encipher) {
                plain = in[i];
                cipher = (uint8_t)((plain ^ select) + table);
                out[position] = cipher;
            } else {
                cipher = in[position];
                plain = (uint8_t)((uint8_t)(cipher - table) ^ select);
                out[i] = plain;
            }
            r = RotateLeft(a + ((table + plain * params.plainWeight + cipher * params.cipherWeight) << 8), 11);
        }
    }
    *output = result;
    return r;
}

uint32_t RunEntryCipher(bool encipher, const void *input, void *output, int length, uint32_t seed)
{
    const uint8_t *in = static_cast<const uint8_t *>(input);
    uint8_t *out = static_cast<uint8_t *>(output);
    uint32_t state = seed ^ kPWTomeEntrySeedMask;
    int i = 0;
    // Whole words, little-endian; in and out may be the same bytes, so each
    // word is read before it is written.
    for (; i + 4 <= length; i += 4) {
        const uint32_t word = (uint32_t)in[i] | (uint32_t)in[i + 1] << 8 | (uint32_t)in[i + 2] << 16 |
                              (uint32_t)in[i + 3] << 24;
        const uint32_t result = word ^ state;
        out[i] = (uint8_t)result;
        out[i + 1] = (uint8_t)(result >> 8);
        out[i + 2] = (uint8_t)(result >> 16);
        out[i + 3] = (uint8_t)(result >> 24);
        state = (encipher ? word : result) ^ PWRandomStep(state);
    }
    for (; i < length; ++i) {
        const uint8_t byte = in[i], result = (uint8_t)(byte ^ state);
        out[i] = result;
        state = (encipher ? byte : result) ^ PWRandomStep(state);
    }
    return state;
}

}  // namespace

uint32_t TomeCipherEncipher(PWTomeCipherVariant variant, const void *input, int length, const PWString &key,
                            PWString *output)
{
    return RunBlockCipher(true, variant, input, length, key, output);
}

uint32_t TomeCipherDecipher(PWTomeCipherVariant variant, const void *input, int length, const PWString &key,
                            PWString *output)
{
    return RunBlockCipher(false, variant, input, length, key, output);
}

uint32_t TomeEntryEncipher(const void *input, void *output, int length, uint32_t seed)
{
    return RunEntryCipher(true, input, output, length, seed);
}

uint32_t TomeEntryDecipher(const void *input, void *output, int length, uint32_t seed)
{
    return RunEntryCipher(false, input, output, length, seed);
}

// ---------------------------------------------------------------------------
// radix-64

PWErrorCode Radix64Encode(const void *bytes, int length, PWString *out)
{
    if (length < 0)
        length = 0;
    const int64_t characters = ((int64_t)length * 8 + 5) / 6;
    if (characters > kMaxStringBytes) {
        out->Clear();
        return kPWErrTooBig;
    }
    PWString result;
    char *p = result.GetBuffer((int)characters);
    if (!p) {
        out->Clear();
        return kPWErrAllocationFailed;
    }
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    uint32_t bits = 0;
    int count = 0;
    for (int i = 0; i < length; ++i) {
        bits = (bits << 8) | in[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            *p++ = kPWRadix64Alphabet[(bits >> count) & 63];
        }
    }
    if (count > 0)
        *p++ = kPWRadix64Alphabet[(bits << (6 - count)) & 63];
    *out = result;
    return kPWNoErr;
}

PWErrorCode Radix64Decode(const char *text, int length, PWString *out)
{
    if (!text)
        length = 0;
    else if (length < 0)
        length = (int)strlen(text);
    PWString result;
    char *p = result.GetBuffer((int)((int64_t)length * 3 / 4));
    if (!p && length >= 2) {
        out->Clear();
        return kPWErrAllocationFailed;
    }
    const uint8_t *in = reinterpret_cast<const uint8_t *>(text);
    uint32_t bits = 0;
    int count = 0, used = 0;
    for (int i = 0; i < length; ++i) {
        if (in[i] <= 32)
            continue;
        const uint8_t value = kPWRadix64Inverse[in[i] < 123 ? in[i] : 0];
        if (value > 63) {
            out->Clear();
            return kPWErrProtocol;
        }
        bits = (bits << 6) | value;
        count += 6;
        if (count >= 8) {
            count -= 8;
            p[used++] = (char)(bits >> count);
        }
    }
    // Only an encoder's zero padding may be left: 2 or 4 zero bits.
    if (count > 5 || (bits & ((1u << count) - 1)) != 0) {
        out->Clear();
        return kPWErrFailedCheck;
    }
    result.Chop(result.Length() - used);
    *out = result;
    return kPWNoErr;
}
