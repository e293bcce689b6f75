/*
 * Unit tests for the tome codec, driven by gtest and checked against zlib itself. Deterministic
 * helpers build the test data: seeded pseudo-random bytes, compressible word text, and zlib
 * streams of zeros made in pieces. The tests cover zlib result mapping, compression classes chosen
 * by file extension, deflate and inflate with size hints, limits and corrupt input, the block and
 * entry ciphers and their check values, and radix-64 encoding and decoding. Pinned numbers in
 * CipherResultsAreStable lock the exact cipher output.
 */
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/files/PWTomeCodec.h"
#include "framework/files/PWTomeCodecTables.h"

namespace {

std::string Bytes(const PWString &s) { return std::string(s.Text(), s.Length()); }

PWString Random(int n, uint32_t seed)
{
    PWString s;
    char *p = s.GetBuffer(n);
    for (int i = 0; i < n; ++i) {
        // A linear congruential step, so each seed always yields the same bytes. For seed 1 the
        // state becomes 1103527590; shifted right by 16 that is 16838, and its low byte, 198, is
        // stored.
        seed = seed * 1103515245u + 12345u;
        p[i] = (char)(seed >> 16);
    }
    return s;
}

// Text that compresses well but not trivially.
PWString Words(int n)
{
    static const char *const kWords[] = {"tome ", "entry ", "index ", "folder\n", "0 ", "1520 ", "archive\t"};
    PWString s;
    // The multiply wraps modulo 2^32, which scatters the word order. For i = 1 the product shifted
    // by 13 is 324027, and 324027 % 7 = 4 picks "0 ".
    for (uint32_t i = 0; s.Length() < n; ++i)
        s.Append(kWords[(i * 2654435761u >> 13) % 7]);
    // The last word can overshoot n, so the excess is trimmed and exactly n bytes remain. The
    // length tests near 262144 rely on this.
    s.Chop(s.Length() - n);
    return s;
}

// zlib data made by zlib itself, streamed so that a large expansion needs no
// large input buffer: `zeros` zero bytes.
PWString DeflatedZeros(int64_t zeros)
{
    z_stream zs = {};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    // The chunk vector is value-initialised, so it is all zeros and is fed again and again without
    // being refilled.
    std::vector<unsigned char> chunk(1 << 20), out(1 << 16);
    PWString result;
    for (;;) {
        // Feeds at most 1 MiB per pass. When zeros starts at 0, the first pass feeds nothing and
        // finishes at once, which gives an empty stream.
        const int64_t n = zeros < (int64_t)chunk.size() ? zeros : (int64_t)chunk.size();
        zeros -= n;
        zs.next_in = chunk.data();
        zs.avail_in = (uInt)n;
        const int flush = zeros ? Z_NO_FLUSH : Z_FINISH;
        int rc;
        do {
            zs.next_out = out.data();
            zs.avail_out = (uInt)out.size();
            rc = deflate(&zs, flush);
            result.Append((const char *)out.data(), (int)(out.size() - zs.avail_out));
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH) {
            // Only with Z_FINISH must deflate report the end of the stream. Earlier passes return
            // Z_OK.
            EXPECT_EQ(rc, Z_STREAM_END);
            break;
        }
    }
    deflateEnd(&zs);
    return result;
}

}  // namespace

TEST(TomeCodec, ZlibResultsMapToErrorCodes)
{
    const struct { int zlib; PWErrorCode pw; } kCases[] = {
        {Z_OK, 0}, {Z_STREAM_END, 0}, {Z_VERSION_ERROR, kPWErrBadVersion}, {Z_MEM_ERROR, kPWErrAllocationFailed},
        {Z_DATA_ERROR, kPWErrBadData}, {Z_STREAM_ERROR, kPWErrParameter}, {Z_BUF_ERROR, kPWErrFailed},
        {Z_NEED_DICT, kPWErrFailed}, {Z_ERRNO, kPWErrFailed},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(ZlibErrorToPWError(c.zlib), c.pw) << c.zlib;
}

TEST(TomeCodec, CompressionClassByExtension)
{
    // Matching ignores case ("Cover.JPG", "page.HTM") and uses only the text after the last dot
    // ("notes.txt.zip" gives 1). No extension, a trailing dot, an unknown extension or one with a
    // space all fall back to class 3.
    const struct { const char *name; int cls; } kCases[] = {
        {"Cover.JPG", 1}, {"a.tif", 2}, {"x.dll", 4}, {"main.c", 5}, {"README", 3}, {"a.mp3x", 3},
        {"", 3}, {"trailing.", 3}, {"inner.PwTome", 1}, {"a.b.gif", 2}, {"notes.txt.zip", 1},
        {"page.HTM", 5}, {".z", 1}, {"x.mp3 mp4", 3}, {"x.c p", 3}, {"x.xmlz", 3},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(CompressionClassOfName(PWString(c.name)), c.cls) << c.name;
}

TEST(TomeCodec, DeflateMatchesZlibAtTheMappedLevel)
{
    const PWString data = Words(50000);
    // Level 0 selects zlib's default, negative levels clamp to 1, and levels above 9 clamp to 9.
    // Each level must match compress2 byte for byte.
    const struct { int level, zlibLevel; } kCases[] = {
        {0, Z_DEFAULT_COMPRESSION}, {-7, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 9}, {40, 9},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.level);
        std::vector<Bytef> expected(compressBound(data.Length()));
        uLongf n = (uLongf)expected.size();
        ASSERT_EQ(compress2(expected.data(), &n, (const Bytef *)data.Text(), data.Length(), c.zlibLevel), Z_OK);
        PWString out;
        ASSERT_EQ(DeflateString(data, &out, c.level), 0);
        EXPECT_EQ(Bytes(out), std::string((const char *)expected.data(), n));
    }
}

TEST(TomeCodec, RoundTripsInPlaceWithAndWithoutHints)
{
    const PWString inputs[] = {PWString(), PWString("x"), Words(3999), Words(300000), Random(70000, 1)};
    for (const PWString &data : inputs) {
        SCOPED_TRACE(data.Length());
        for (int level : {1, 9}) {
            PWString packed(data);
            // Input and output are the same string, so packing must not read bytes it has already
            // overwritten. Even empty input packs to a non-empty stream.
            ASSERT_EQ(DeflateString(packed, &packed, level), 0);
            EXPECT_GT(packed.Length(), 0);
            // No hint, the exact size, too small and too large a hint.
            for (int hint : {0, data.Length(), data.Length() / 3 + 1, data.Length() * 2 + 10}) {
                PWString out(packed);
                ASSERT_EQ(InflateString(out, &out, hint), 0) << hint;
                EXPECT_TRUE(out.Equals(data.Text(), data.Length()));
            }
        }
    }
}

TEST(TomeCodec, InflatingWithoutAHintFollowsAChangingRatio)
{
    // zlib's own stream (compress2) of data whose ratio changes on the way,
    // around the size of the first block the output takes; the result keeps
    // at most an eighth of slack.
    auto join = [](const PWString &a, const PWString &b) {
        PWString s(a);
        s.Append(b);
        return s;
    };
    // The explicit length keeps all 300000 NUL bytes. Without it, the string would stop at the
    // first zero.
    const PWString zeros(std::string(300000, '\0').c_str(), 300000);
    const PWString inputs[] = {join(zeros, Random(300000, 2)), join(Random(200000, 3), zeros),
                               join(Words(262143), Random(2, 4)), Words(262144), Words(262145),
                               join(Random(1000, 5), Words(3 << 20))};
    for (const PWString &data : inputs) {
        SCOPED_TRACE(data.Length());
        uLongf packedLength = compressBound((uLong)data.Length());
        std::vector<Bytef> packed(packedLength);
        ASSERT_EQ(compress2(packed.data(), &packedLength, (const Bytef *)data.Text(), (uLong)data.Length(), 6), Z_OK);
        PWString out;
        ASSERT_EQ(InflateString(PWString((const char *)packed.data(), (int)packedLength), &out), 0);
        EXPECT_TRUE(out.Equals(data.Text(), data.Length()));
        // Bounds the growth slack. For an output of 600000 bytes, capacity may reach at most
        // 600000 + 75000 + 4160 = 679160.
        EXPECT_LE(out.Capacity(), out.Length() + out.Length() / 8 + 4096 + 64);
    }
}

TEST(TomeCodec, ExpandingBadDataFailsWithEmptyOutput)
{
    PWString packed;
    ASSERT_EQ(DeflateString(Words(20000), &packed, 9), 0);
    PWString corrupt(packed);
    corrupt.SetAt(corrupt.Length() - 1, (char)(corrupt[corrupt.Length() - 1] ^ 1));  // the checksum
    PWString truncated(packed.Text(), packed.Length() / 2);
    const struct { PWString in; PWErrorCode rc; } kCases[] = {
        {PWString("these bytes are not zlib data"), kPWErrBadData},
        {corrupt, kPWErrBadData},
        {truncated, kPWErrFailed},  // zlib's Z_BUF_ERROR: input ended early
        {PWString(), kPWErrFailed},
    };
    for (const auto &c : kCases) {
        // The output starts non-empty to show that a failure clears it rather than leaving old or
        // partial bytes behind.
        PWString out("old contents");
        EXPECT_EQ(InflateString(c.in, &out, 0), c.rc) << c.in.Length();
        EXPECT_EQ(out.Length(), 0);
    }
}

TEST(TomeCodec, ExpansionStopsAtTheLimit)
{
    const int size = 1 << 20;
    // One mebibyte of zeros, so a limit of size - 1 is exceeded by exactly one byte.
    const PWString bomb = DeflatedZeros(size);  // about 1 KB
    const struct { int hint, limit; PWErrorCode rc; } kCases[] = {
        {0, size, 0},
        {size, size, 0},
        {0, size - 1, kPWErrBadData},
        {size, size - 1, kPWErrBadData},
        {0, 4000, kPWErrBadData},
        {INT32_MAX, 1, kPWErrBadData},
        {INT32_MAX, 0, 0},  // the default cap is far above 1 MB
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.hint << " " << c.limit);
        PWString out;
        EXPECT_EQ(InflateString(bomb, &out, c.hint, c.limit), c.rc);
        EXPECT_EQ(out.Length(), c.rc ? 0 : size);
    }
}

TEST(TomeCodec, AnOverstatedHintReservesNoMoreThanTheInputCanExpandTo)
{
    PWString packed;
    ASSERT_EQ(DeflateString(PWString("small"), &packed, 9), 0);
    PWString out;
    ASSERT_EQ(InflateString(packed, &out, INT32_MAX, INT32_MAX), 0);
    EXPECT_TRUE(out.Equals("small"));
    // A hint of INT32_MAX is not reserved as requested. The reservation stays near what five bytes
    // of input can expand to.
    EXPECT_LT(out.Capacity(), 100);
}

TEST(TomeCodec, TheDefaultCapHoldsWithoutACallerLimit)
{
    PWString out;
    // The default cap is inclusive: one byte past it fails and empties the output, and exactly at
    // it succeeds. The second call needs a buffer of the full cap.
    EXPECT_EQ(InflateString(DeflatedZeros((int64_t)kPWInflateDefaultLimit + 1), &out), kPWErrBadData);
    EXPECT_EQ(out.Length(), 0);
    ASSERT_EQ(InflateString(DeflatedZeros(kPWInflateDefaultLimit), &out), 0);
    EXPECT_EQ(out.Length(), kPWInflateDefaultLimit);
}

// ---------------------------------------------------------------------------
// ciphers

TEST(TomeCodec, BlockCipherRoundTripsEveryVariantAcrossBlockEdges)
{
    const PWString key = Random(16, 77);
    for (PWTomeCipherVariant v : {kPWTomeCipherA, kPWTomeCipherB, kPWTomeCipherC}) {
        const int block = kPWTomeCipherParams[v].largestBlock;
        // The lengths straddle each variant's largest block, from empty up to two blocks plus a
        // partial one.
        for (int n : {0, 1, 2, 3, 200, block - 1, block, block + 1, 2 * block + 17}) {
            SCOPED_TRACE(testing::Message() << "variant " << v << " length " << n);
            const PWString data = Random(n, (uint32_t)n);
            PWString sealed;
            // The check returned when enciphering must equal the one returned when deciphering the
            // result with the same key.
            const uint32_t check = TomeCipherEncipher(v, data.Text(), n, key, &sealed);
            ASSERT_EQ(sealed.Length(), n);
            // Short inputs are not required to differ. Only lengths of 16 and more are compared.
            if (n >= 16) {
                EXPECT_NE(Bytes(sealed), Bytes(data));
            }
            // Deciphering in place: the input lies in the output string.
            EXPECT_EQ(TomeCipherDecipher(v, sealed.Text(), n, key, &sealed), check);
            EXPECT_EQ(Bytes(sealed), Bytes(data));
        }
    }
}

TEST(TomeCodec, BlockCipherTransposesInsideBlocks)
{
    // Changing one plain byte changes its own cipher byte, wherever the
    // transposition put it inside its block, and those of later plain bytes.
    const PWString key("transposition key");
    // n = block + 50 gives one full block followed by a partial one. The cases probe the last byte
    // of each.
    const int block = kPWTomeCipherParams[kPWTomeIndexCipher].largestBlock, n = block + 50;
    const PWString data(std::string(n, 'a').c_str(), n);
    PWString base;
    TomeCipherEncipher(kPWTomeIndexCipher, data.Text(), n, key, &base);
    for (int at : {block - 1, n - 1}) {
        SCOPED_TRACE(at);
        PWString other(data), changed;
        other.SetAt(at + 1, 'b');
        TomeCipherEncipher(kPWTomeIndexCipher, other.Text(), n, key, &changed);
        std::vector<int> inBlock;
        // The block that contains the changed byte: the first block when at < block, otherwise the
        // partial tail from block to n.
        const int blockStart = at < block ? 0 : block, blockEnd = at < block ? block : n;
        for (int i = 0; i < n; ++i) {
            if (base[i] == changed[i])
                continue;
            ASSERT_GE(i, blockStart);  // earlier blocks hold earlier plain bytes only
            if (i < blockEnd)
                inBlock.push_back(i);
        }
        // The last plain byte of a block moved, alone, to another place in it.
        ASSERT_EQ(inBlock.size(), 1u);
        EXPECT_NE(inBlock[0], at);
    }
}

TEST(TomeCodec, BlockCipherCheckSeesEveryDataAndKeyByte)
{
    const PWString key = Random(16, 5), data = Words(300);
    for (PWTomeCipherVariant v : {kPWTomeCipherA, kPWTomeCipherB, kPWTomeCipherC}) {
        PWString sealed, out;
        const uint32_t check = TomeCipherEncipher(v, data.Text(), data.Length(), key, &sealed);
        for (int i = 0; i < data.Length(); ++i) {
            PWString d(data);
            // Each data byte, and then each cipher byte, is altered alone. Every single-byte
            // change must change the check.
            d.SetAt(i + 1, (char)(d[i] ^ (1 << (i % 8))));
            EXPECT_NE(TomeCipherEncipher(v, d.Text(), d.Length(), key, &out), check) << "data byte " << i;
            PWString s(sealed);
            s.SetAt(i + 1, (char)(s[i] + 1));
            EXPECT_NE(TomeCipherDecipher(v, s.Text(), s.Length(), key, &out), check) << "cipher byte " << i;
        }
        for (int i = 0; i < key.Length(); ++i) {
            PWString k(key);
            // Flipping bit 6 of any one key byte must change the check in both directions.
            k.SetAt(i + 1, (char)(k[i] ^ 0x40));
            EXPECT_NE(TomeCipherEncipher(v, data.Text(), data.Length(), k, &out), check) << "key byte " << i;
            EXPECT_NE(TomeCipherDecipher(v, sealed.Text(), sealed.Length(), k, &out), check) << "key byte " << i;
        }
    }
}

TEST(TomeCodec, EntryCipherRoundTripsInPlaceAndChecksEveryByte)
{
    // The entry cipher takes a 32-bit seed hashed from key bytes rather than the key itself.
    const uint32_t seed = TomeKeyHash(Random(32, 9).Text(), 32);
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const PWString data = Random(n, 100 + n);
        PWString buffer(data);
        char *p = buffer.GetWritableText();
        const uint32_t check = TomeEntryEncipher(p, p, n, seed);
        // Lengths below 4 are not required to change.
        if (n >= 4) {
            EXPECT_NE(Bytes(buffer), Bytes(data));
        }
        EXPECT_EQ(TomeEntryDecipher(p, p, n, seed), check);
        EXPECT_EQ(Bytes(buffer), Bytes(data));
        for (int i = 0; i < n; ++i) {
            PWString d(data);
            d.SetAt(i + 1, (char)(d[i] ^ 0x80));
            // A separate output buffer checks the non-in-place path as well.
            std::vector<char> out(n);
            EXPECT_NE(TomeEntryEncipher(d.Text(), out.data(), n, seed), check) << i;
        }
    }
}

// Archives are read only by a codec with the same tables and arithmetic:
// these fixed results catch any change that would orphan stored archives.
TEST(TomeCodec, CipherResultsAreStable)
{
    const PWString key("0123456789abcdef"), data = Words(1000);
    const struct { PWTomeCipherVariant v; uint32_t check, crc; } kBlock[] = {
        {kPWTomeCipherA, 2934402009u, 1583337320u},
        {kPWTomeCipherB, 1022112864u, 1662594456u},
        {kPWTomeCipherC, 3667298732u, 2497340136u},
    };
    for (const auto &c : kBlock) {
        PWString sealed;
        const uint32_t check = TomeCipherEncipher(c.v, data.Text(), data.Length(), key, &sealed);
        // crc32 of the sealed bytes pins the whole cipher output, not just its check value.
        const uint32_t crc = (uint32_t)crc32(0, (const Bytef *)sealed.Text(), sealed.Length());
        EXPECT_EQ(check, c.check) << c.v;
        EXPECT_EQ(crc, c.crc) << c.v;
    }
    std::vector<char> out(data.Length());
    const uint32_t seed = TomeKeyHash(key.Text(), key.Length());
    EXPECT_EQ(seed, 646638265u);
    EXPECT_EQ(TomeEntryEncipher(data.Text(), out.data(), data.Length(), seed), 4284825126u);
    EXPECT_EQ((uint32_t)crc32(0, (const Bytef *)out.data(), (uInt)out.size()), 4107129234u);
}

// ---------------------------------------------------------------------------
// radix-64

TEST(TomeCodec, Radix64InverseTableMatchesTheAlphabet)
{
    int digits = 0;
    for (int b = 0; b < 123; ++b) {
        // strchr with 0 would find the alphabet's terminating NUL, so byte 0 is excluded and must
        // map to kPWRadix64None.
        const char *at = b ? strchr(kPWRadix64Alphabet, b) : nullptr;
        if (at)
            EXPECT_EQ(kPWRadix64Inverse[b], at - kPWRadix64Alphabet) << b;
        else
            EXPECT_EQ(kPWRadix64Inverse[b], kPWRadix64None) << b;
        digits += at != nullptr;
    }
    EXPECT_EQ(digits, 64);
    // Sixty-four distinct digits plus a length of 64 mean the alphabet has no repeats.
    EXPECT_EQ(strlen(kPWRadix64Alphabet), 64u);
}

TEST(TomeCodec, Radix64EncodesSixBitsACharacter)
{
    const struct { const char *bytes; const char *text; } kCases[] = {
        {"", ""}, {"M", "TQ"}, {"Ma", "TWE"}, {"Man", "TWFu"}, {"\xFF\xFF\xFF\xFF", "/////w"},
    };
    for (const auto &c : kCases) {
        PWString out("old");
        EXPECT_EQ(Radix64Encode(c.bytes, (int)strlen(c.bytes), &out), 0);
        EXPECT_TRUE(out.Equals(c.text)) << c.text << " got " << out.Text();
        PWString back("old");
        EXPECT_EQ(Radix64Decode(c.text, -1, &back), 0);
        EXPECT_TRUE(back.Equals(c.bytes, (int)strlen(c.bytes)));
    }
}

TEST(TomeCodec, Radix64DecodeSkipsBlanksAndRejectsWhatNoEncoderWrites)
{
    const struct { const char *text; int length; PWErrorCode rc; const char *bytes; } kCases[] = {
        {"TW Fu\n\tTQ\r", -1, 0, "ManM"},
        {"\x01TWFu \x20", -1, 0, "Man"},
        {"TQFu", 2, 0, "M"},
        {"TWFu=", -1, kPWErrProtocol, ""},  // no padding characters
        {"TW-u", -1, kPWErrProtocol, ""},
        {"TW\x7Bu", -1, kPWErrProtocol, ""},  // 123 and up count as byte 0
        {"TW\xC3\xA9u", -1, kPWErrProtocol, ""},
        {"T", -1, kPWErrFailedCheck, ""},  // 6 bits left over
        {"TWFuT", -1, kPWErrFailedCheck, ""},
        {"TR", -1, kPWErrFailedCheck, ""},  // leftover bits not zero
        {"TWF", -1, kPWErrFailedCheck, ""},
        {"", -1, 0, ""},
        {nullptr, 5, 0, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        PWString out("old");
        EXPECT_EQ(Radix64Decode(c.text, c.length, &out), c.rc);
        // Every case replaces "old". Failures and a null text with length 5 all leave the output
        // empty.
        EXPECT_TRUE(out.Equals(c.bytes));
    }
}
