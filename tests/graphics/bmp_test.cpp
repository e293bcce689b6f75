/*
 * Checks the BMP reader and writer against files built by hand or by the encoder itself. MakeBMP
 * lays out the 14-byte file header and 40-byte info header with the little-endian helpers Put16
 * and Put32. Decode hands DecodeBMP an exact-size heap copy, so any read past the end shows up
 * under the sanitizer, and Row takes raw row bytes back out for comparison. Encoder tests decode
 * their own output for round trips, and the data-block tests patch an encoded file's length field
 * to find where a block may end.
 */
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWErrorCode.h"
#include "framework/files/PWFileSpec.h"
#include "graphics/PWBMP.h"
#include "graphics/PWImage.h"
#include "tests/framework/files/scratch_folder.h"
#include "tests/graphics/image_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of v low byte first; higher bits are dropped by the uint8_t casts.
void Put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void Put32(Bytes &b, size_t at, uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
// The top byte is widened to uint32_t before the shift by 24, because a byte of 0x80 or more
// shifted that far would not fit the int it is promoted to.
uint32_t Get32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

// A file written by hand: 40-byte header, optional 256-entry table, the
// given pixel bytes right after it.
Bytes MakeBMP(int32_t width, int32_t height, int bitCount, uint32_t compression, const Bytes &pixels,
              uint32_t coloursUsed = 0)
{
    // Only 8-bit files carry a colour table: 256 four-byte entries, 1024 bytes.
    const size_t table = bitCount == 8 ? 1024 : 0;
    Bytes b(54 + table);
    b[0] = 'B';
    b[1] = 'M';
    // The pixel offset points just past the headers and table; tests that insert bytes there move
    // it again.
    Put32(b, 10, (uint32_t)(54 + table));
    Put32(b, 14, 40);
    Put32(b, 18, (uint32_t)width);
    // A positive height is stored as given, which BMP reads as bottom-up rows.
    Put32(b, 22, (uint32_t)height);
    Put16(b, 26, 1);
    Put16(b, 28, (uint32_t)bitCount);
    Put32(b, 30, compression);
    Put32(b, 46, coloursUsed);
    // Entry i holds blue i, green 0, red 255 - i and i in the reserved byte; entry 7 is
    // 0x07F80007.
    for (size_t i = 0; i < table / 4; i++)
        Put32(b, 54 + 4 * i, 0x01000000u * (uint32_t)i | (uint32_t)(255 - i) << 16 | (uint32_t)i);
    b.insert(b.end(), pixels.begin(), pixels.end());
    // The file size goes in last, once the pixel bytes have been appended.
    Put32(b, 2, (uint32_t)b.size());
    return b;
}

int Decode(const Bytes &b, PWImage *target, bool grey = false, PWString *block = nullptr)
{
    // An exact-size heap copy, so that a read past the end trips ASan.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size() ? b.size() : 1]);
    memcpy(copy.get(), b.data(), b.size());
    return DecodeBMP(copy.get(), (int32_t)b.size(), grey, target, block);
}

std::string Row(const PWImage *img, int32_t y, int32_t bytes)
{
    return std::string((const char *)img->RowAddress(y), (size_t)bytes);
}

}  // namespace

TEST(DecodeBMP, PlainRowsBottomUp)
{
    // 3 x 2 at 24 bits: rows of 9 bytes padded to 12; the file's first row is the image's last.
    Bytes px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    ImageRef img;
    // The second file row, bytes 11 to 19, becomes image row 0.
    ASSERT_EQ(Decode(MakeBMP(3, 2, 24, 0, px), img.image), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 24);
    EXPECT_EQ(Row(img.image, 0, 9), std::string("\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"));
    EXPECT_EQ(Row(img.image, 1, 9), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"));

    // 8 bits: the table becomes the palette as it is, the reserved byte as alpha.
    ImageRef pal;
    // Two index bytes padded to a four-byte row: indices 7 and 200.
    ASSERT_EQ(Decode(MakeBMP(2, 1, 8, 0, {7, 200, 0, 0}), pal.image), 0);
    EXPECT_EQ(Row(pal.image, 0, 2), std::string("\x07\xc8"));
    // The reserved byte 7 of entry 7 appears as the top (alpha) byte.
    EXPECT_EQ(pal->GetPalette()->entries[7], 0x07F80007u);
    EXPECT_TRUE(HasCustomPalette(pal->GetPixMap()));
}

TEST(DecodeBMP, GreyFlag)
{
    // 24-bit pixels become luma in an 8-bit image under the grey ramp.
    Bytes px = {0, 0, 255, 0, 255, 0, 255, 0, 0, 30, 60, 90, 0, 0};  // red, green, blue, (90,60,30); pad 2
    ImageRef img;
    ASSERT_EQ(Decode(MakeBMP(4, 1, 24, 0, px), img.image, true), 0);
    ASSERT_EQ(img->GetPixMap()->depth, 8);
    const uint8_t *p = img->RowAddress(0);
    // Luma weights 54, 183 and 19 sum to 256; red 255 gives (13770 + 127) >> 8 = 54.
    EXPECT_EQ(p[0], (54 * 255 + 127) >> 8);
    EXPECT_EQ(p[1], (183 * 255 + 127) >> 8);
    EXPECT_EQ(p[2], (19 * 255 + 127) >> 8);
    // Red 90, green 60, blue 30: (4860 + 10980 + 570 + 127) >> 8 = 64.
    EXPECT_EQ(p[3], (54 * 90 + 183 * 60 + 19 * 30 + 127) >> 8);
    EXPECT_FALSE(HasCustomPalette(img->GetPixMap()));

    // 8 bits: each index becomes the luma of its colour.
    ImageRef pal;
    ASSERT_EQ(Decode(MakeBMP(2, 1, 8, 0, {7, 200, 0, 0}), pal.image, true), 0);
    // Index 7 is red 248, blue 7: (13392 + 133 + 127) >> 8 = 53; index 200 is red 55, blue 200:
    // (2970 + 3800 + 127) >> 8 = 26.
    EXPECT_EQ(pal->RowAddress(0)[0], (54 * 248 + 19 * 7 + 127) >> 8);
    EXPECT_EQ(pal->RowAddress(0)[1], (54 * 55 + 19 * 200 + 127) >> 8);
    EXPECT_FALSE(HasCustomPalette(pal->GetPixMap()));
}

TEST(DecodeBMP, BitFieldMasks)
{
    // Compression 3 means bit-field masks; the three 12-byte masks sit right after the 40-byte
    // info header.
    auto withMasks = [](int bitCount, uint32_t r, uint32_t g, uint32_t b) {
        Bytes masks(12);
        Put32(masks, 0, r);
        Put32(masks, 4, g);
        Put32(masks, 8, b);
        Bytes file = MakeBMP(2, 1, bitCount, 3, masks);
        // The masks push the pixels 12 bytes further out, so the offset is rewritten.
        Put32(file, 10, 54 + 12);
        // Two pixels give a 4-byte row at 16 bits and an 8-byte row at 32.
        const Bytes row(bitCount == 16 ? 4 : 8, 0x21);
        file.insert(file.end(), row.begin(), row.end());
        Put32(file, 2, (uint32_t)file.size());
        return file;
    };
    ImageRef img;
    // The masks 0x7C00, 0x03E0 and 0x001F give five bits each for red, green and blue.
    EXPECT_EQ(Decode(withMasks(16, 0x7C00, 0x03E0, 0x001F), img.image), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 16);
    EXPECT_EQ(Decode(withMasks(32, 0xFF0000, 0xFF00, 0xFF), img.image), 0);
    EXPECT_EQ(img->GetPixMap()->depth, 32);
    // Layouts the plain row copy cannot take are left to the system decoder.
    EXPECT_EQ(Decode(withMasks(16, 0xF800, 0x07E0, 0x001F), img.image), kPWErrUnsupportedVariant);
    EXPECT_EQ(Decode(withMasks(32, 0xFF, 0xFF00, 0xFF0000), img.image), kPWErrUnsupportedVariant);
}

TEST(DecodeBMP, HostileHeadersAreRefused)
{
    // A 4 x 2 8-bit file with four-byte rows that need no padding.
    const Bytes good = MakeBMP(4, 2, 8, 0, Bytes(8, 1));
    struct Case {
        const char *what;
        size_t at;  // 0: no field change
        int size;   // 2 or 4
        uint32_t value;
        int64_t cut;  // bytes to drop from the end
        int rc;
    };
    // Each case changes at most one field, or cuts bytes off the end. The 43-byte case leaves less
    // than the 54 bytes of headers. A width of 0x40000000 over 2 rows makes 2^31 pixels, which
    // does not fit a signed 32-bit count.
    const Case kCases[] = {
        {"43 bytes", 0, 0, 0, (int64_t)good.size() - 43, kPWErrNotThisFormat},
        {"no BM", 0, 2, 0x4D43, 0, kPWErrNotThisFormat},
        {"pixel offset at the end", 10, 4, (uint32_t)good.size(), 0, kPWErrBadData},
        {"negative pixel offset", 10, 4, 0xFFFFFFF0, 0, kPWErrBadData},
        {"negative width", 18, 4, 0xFFFFFFFF, 0, kPWErrBadData},
        {"top-down", 22, 4, (uint32_t)-2, 0, kPWErrBadData},
        {"no columns", 18, 4, 0, 0, kPWErrBadData},
        {"no rows", 22, 4, 0, 0, kPWErrBadData},
        {"two planes", 26, 2, 2, 0, kPWErrBadData},
        {"short info header", 14, 4, 12, 0, kPWErrBadData},
        {"info header past the end", 14, 4, 0xFFFFFFF0, 0, kPWErrBadData},
        {"rows past the end", 0, 0, 0, 1, kPWErrBadData},
        {"too large", 18, 4, 50000001, 0, kPWErrImageTooLarge},
        {"product wraps in 32 bits", 18, 4, 0x80000000u / 2, 0, kPWErrImageTooLarge},
        {"16 colours", 46, 4, 16, 0, kPWErrUnsupportedVariant},
        {"4 bits", 28, 2, 4, 0, kPWErrUnsupportedVariant},
        {"12 bits", 28, 2, 12, 0, kPWErrUnsupportedVariant},
        {"64 bits", 28, 2, 64, 0, kPWErrUnsupportedVariant},
        {"RLE4", 30, 4, 2, 0, kPWErrUnsupportedVariant},
        {"JPEG inside", 30, 4, 4, 0, kPWErrUnsupportedVariant},
        {"RLE8 with 300 colours", 46, 4, 300, 0, kPWErrUnsupportedVariant},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (c.size == 2)
            Put16(b, c.at, c.value);
        else if (c.size == 4)
            Put32(b, c.at, c.value);
        // A case holds only one field change, so this one also sets compression to 1 (RLE8) next
        // to its count of 300 colours.
        if (!strcmp(c.what, "RLE8 with 300 colours"))
            Put32(b, 30, 1);
        // The cut is worked out in 64 bits; the 43-byte case leaves exactly 43 bytes.
        b.resize((size_t)((int64_t)b.size() - c.cut));
        ImageRef img;
        EXPECT_EQ(Decode(b, img.image), c.rc);
        // Every refusal has to come before the pixel buffer is allocated.
        EXPECT_EQ(img->GetPixels(), nullptr);  // refused before anything was allocated
    }
    // No columns but two billion rows: refused at once, not walked row by row.
    Bytes tall = good;
    Put32(tall, 18, 0);
    Put32(tall, 22, 2000000000);
    ImageRef none;
    EXPECT_EQ(Decode(tall, none.image), kPWErrBadData);
    // RLE8 needs 8 bits; an 8-bit file whose table runs past the data is refused.
    Bytes rle24 = MakeBMP(1, 1, 24, 1, {1, 2, 3, 0});
    ImageRef img;
    EXPECT_EQ(Decode(rle24, img.image), kPWErrUnsupportedVariant);
    // An info-header size of 1040 starts the table at 14 + 1040 = 1054, and its 1024 bytes would
    // end at 2078 in a 1082-byte file.
    Bytes shortTable = MakeBMP(4, 1, 8, 0, Bytes(4, 1));
    Put32(shortTable, 14, 40 + 1000);
    EXPECT_EQ(Decode(shortTable, img.image), kPWErrBadData);
}

TEST(DecodeRLE8, Streams)
{
    struct Case {
        const char *what;
        Bytes stream;
        int rc;
        // Rows are given top first, while the stream fills the bottom row first. In the first case
        // the run of three 5s and the end of line fill the bottom row as "5550", then two 6s begin
        // the middle row and the end of bitmap leaves the rest untouched.
        const char *rows;  // 4 x 3 image, top row first; '.' untouched (0xEE)
    };
    const Case kCases[] = {
        {"runs and end of line", {3, 5, 0, 0, 2, 6, 0, 1}, 0, "....66..5550"},
        {"run past the row end is dropped", {9, 5, 0, 0, 4, 6, 0, 1}, 0, "....66665555"},
        {"absolute run with pad byte", {0, 3, 1, 2, 3, 0xAA, 1, 4, 0, 1}, 0, "........1234"},
        {"absolute run past the row end", {0, 5, 1, 2, 3, 4, 9, 0xAA, 1, 5, 0, 1}, 0, "........1234"},
        {"delta", {1, 7, 0, 2, 2, 1, 1, 8, 0, 1}, 0, ".....0087000"},
        {"delta to just above the top, then the end", {0, 2, 0, 3, 0, 1}, 0, "000000000000"},
        {"a full row stays full until its end of line", {4, 1, 4, 2, 0, 0, 4, 3, 0, 1}, 0, "....33331111"},
        {"ends at the last column of the top row", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}, 0, "333322221111"},
        {"what follows the top row is not read", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 9}, 0, "333322221111"},
        {"stream ends early", {4, 1, 0, 0}, kPWErrBadData, nullptr},
        {"command cut in half", {4, 1, 0}, kPWErrBadData, nullptr},
        {"absolute run cut short", {0, 4, 1, 2}, kPWErrBadData, nullptr},
        {"delta cut short", {0, 2, 1}, kPWErrBadData, nullptr},
        {"run above the top row", {0, 0, 0, 0, 0, 0, 1, 9}, kPWErrBadData, nullptr},
        {"end of line above the top row", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kPWErrBadData, nullptr},
        {"delta above the top row", {0, 2, 0, 4}, kPWErrBadData, nullptr},
        {"delta onto the row above the top, then pixels", {0, 2, 1, 3}, kPWErrBadData, nullptr},
        {"absolute run above the top row", {0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0}, kPWErrBadData, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        ImageRef img;
        ASSERT_EQ(img->Allocate(4, 3, 8), 0);
        for (int y = 0; y < 3; y++)
            memset(img->RowAddress(y), 0xEE, 4);
        // An exact-size copy of the stream, so that a read past its end is caught.
        std::unique_ptr<uint8_t[]> s(new uint8_t[c.stream.size()]);
        memcpy(s.get(), c.stream.data(), c.stream.size());
        EXPECT_EQ(DecodeRLE8(img.image, s.get(), (int32_t)c.stream.size()), c.rc);
        if (!c.rows)
            continue;
        std::string got;
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 4; x++) {
                const uint8_t v = img->RowAddress(y)[x];
                // Pixel values print as digits, and the 0xEE fill prints as '.'.
                got += v == 0xEE ? '.' : (char)('0' + v);
            }
        EXPECT_EQ(got, c.rows);
    }
    ImageRef deep;
    ASSERT_EQ(deep->Allocate(2, 2, 32), 0);
    // RLE8 is refused on a 32-bit image even for a stream that is only an end of line.
    EXPECT_EQ(DecodeRLE8(deep.image, (const uint8_t *)"\x00\x01", 2), kPWErrParameter);
}

TEST(ReadBMPDataBlock, Blocks)
{
    // The layout is lead filler bytes, eight zero bytes, the 12-byte marker, a four-byte length
    // and then the data.
    auto block = [](int32_t length, const char *data, int lead) {
        std::string s(lead, 'x');
        s += std::string(8, '\0') + "#pw aux buf#";
        s += std::string((const char *)&length, 4);  // little-endian hosts only build here
        s += data;
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
        int cut;
        bool found;
        const char *data;
    };
    // "length past the count" claims 6 bytes while only 5 follow. The 0x7FFFFFFF length would
    // overflow when added to the data's position. The last case has non-zero digits where the
    // eight zero bytes should be.
    const Case kCases[] = {
        {"found after other bytes", block(5, "hello", 7), 0, true, "hello"},
        {"zero length", block(0, "", 3), 0, false, ""},
        {"negative length", block(-4, "abcd", 0), 0, false, ""},
        {"length past the count", block(6, "hello", 0), 0, false, ""},
        {"length that overflows the sum", block(0x7FFFFFFF, "hi", 0), 0, false, ""},
        {"length field cut off", block(5, "", 0), 2, false, ""},
        {"marker without its zero bytes", "1234567#pw aux buf#\x01\0\0\0Z", 0, false, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // The cut of 2 in "length field cut off" leaves only half of the four-byte length.
        const int count = (int)c.bytes.size() - c.cut;
        std::unique_ptr<char[]> copy(new char[(size_t)count]);
        memcpy(copy.get(), c.bytes.data(), (size_t)count);
        // The output starts as "old", so each case also checks that it is overwritten, even with
        // an empty string when nothing is found.
        PWString out("old");
        EXPECT_EQ(ReadBMPDataBlock(copy.get(), count, &out), c.found);
        EXPECT_TRUE(out.Equals(c.data));
        // A null output is accepted and gives the same answer.
        EXPECT_EQ(ReadBMPDataBlock(copy.get(), count, nullptr), c.found);
    }
}

TEST(EncodeBMP, WidthsAndCompression)
{
    PWString out;
    ImageRef img;
    // An image with nothing allocated is refused.
    EXPECT_EQ(EncodeBMP(img.image, nullptr, true, &out), kPWErrBadState);

    // 5 pixels at 24 bits: the file is 4 wide and its rows need no padding.
    ASSERT_EQ(img->Allocate(5, 2, 24), 0);
    memset(img->GetPixels(), 9, (size_t)img->GetRowBytes() * 2);
    ASSERT_EQ(EncodeBMP(img.image, nullptr, true, &out), 0);
    Bytes b(out.Text(), out.Text() + out.Length());
    EXPECT_EQ(Get32(b, 18), 4u);
    // The pixel offset is padded to a multiple of 16.
    EXPECT_EQ(Get32(b, 10) % 16, 0u);
    // Four 24-bit pixels make a 12-byte row, so two rows add exactly 24 bytes.
    EXPECT_EQ(b.size(), Get32(b, 10) + 2 * 12);
    EXPECT_EQ(Get32(b, 2), b.size());
    // Byte 38 is the horizontal-resolution field.
    EXPECT_EQ(Get32(b, 38), 3780u);

    // A long run of one colour in 8 bits: RLE8, which decodes back.
    ASSERT_EQ(img->Allocate(64, 8, 8), 0);
    memset(img->GetPixels(), 42, (size_t)img->GetRowBytes() * 8);
    ASSERT_EQ(EncodeBMP(img.image, nullptr, true, &out), 0);
    b.assign(out.Text(), out.Text() + out.Length());
    EXPECT_EQ(Get32(b, 30), 1u);
    // Byte 34, the image size, holds 32: each of the 8 rows is a run of 64 (two bytes) plus a
    // two-byte end of line.
    EXPECT_EQ(Get32(b, 34), 8u * 4);  // a run of 64 and the row's end, per row
    ImageRef back;
    ASSERT_EQ(Decode(b, back.image), 0);
    EXPECT_EQ(back->RowAddress(7)[63], 42);
    // Without permission, or when it saves too little, the rows are raw.
    ASSERT_EQ(EncodeBMP(img.image, nullptr, false, &out), 0);
    EXPECT_EQ(Get32(Bytes(out.Text(), out.Text() + 54), 30), 0u);
    // The pattern i * 7 changes on every pixel, so it has no runs for RLE8 to shorten.
    for (int i = 0; i < 64 * 8; i++)
        img->GetPixels()[i / 64 * img->GetRowBytes() + i % 64] = (uint8_t)(i * 7);
    ASSERT_EQ(EncodeBMP(img.image, nullptr, true, &out), 0);
    EXPECT_EQ(Get32(Bytes(out.Text(), out.Text() + 54), 30), 0u);

    // Too narrow to drop columns: the whole width goes out with padded rows.
    ASSERT_EQ(img->Allocate(3, 2, 8), 0);
    memset(img->GetPixels(), 5, (size_t)img->GetRowBytes() * 2);
    img->RowAddress(0)[2] = 6;
    ASSERT_EQ(EncodeBMP(img.image, nullptr, false, &out), 0);
    b.assign(out.Text(), out.Text() + out.Length());
    EXPECT_EQ(Get32(b, 18), 3u);
    ASSERT_EQ(Decode(b, back.image), 0);
    // The 6 written at row 0, column 2 comes back in the same place, so the row order survives the
    // round trip.
    EXPECT_EQ(Row(back.image, 0, 3), std::string("\x05\x05\x06"));

    // Depths the format has no plain form for.
    struct Odd : PWImage {
        uint8_t px[16] = {};
        Odd() { fPixMap = {1, 16, 8, 1, px, nullptr}; fBounds = {0, 0, 8, 1}; }
    };
    Odd *odd = new Odd;
    EXPECT_EQ(EncodeBMP(odd, nullptr, false, &out), kPWErrUnsupportedMode);
    odd->Release();
}

TEST(EncodeBMP, RoundTripsWithDataBlock)
{
    const PWString block("aux \x01\x02 data");
    // Each depth is encoded with and without RLE permission, and must come back with the same
    // pixels and the same data block.
    for (int depth : {8, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        ImageRef img;
        ASSERT_EQ(img->Allocate(8, 5, depth), 0);
        for (int y = 0; y < 5; y++)
            for (int i = 0; i < img->GetRowBytes(); i++)
                img->RowAddress(y)[i] = (uint8_t)(y * 31 + i * 7);
        if (depth == 8) {
            uint32_t colours[256];
            for (int i = 0; i < 256; i++)
                colours[i] = 0xFF000000u | (uint32_t)i * 0x00010203u;
            PWSetPalette(img->GetPixMap(), colours);
        }
        for (bool rle : {false, true}) {
            PWString out;
            ASSERT_EQ(EncodeBMP(img.image, &block, rle, &out), 0);
            ImageRef back;
            PWString gotBlock;
            ASSERT_EQ(Decode(Bytes(out.Text(), out.Text() + out.Length()), back.image, false, &gotBlock), 0);
            EXPECT_TRUE(gotBlock.Equals(block.Text(), block.Length()));
            // A width of 8 times depth / 8 gives the bytes to compare per row; 32-bit images come
            // back as 24-bit, so they are compared per pixel over the first three bytes.
            const int bytes = depth == 32 ? 0 : 8 * depth / 8;
            EXPECT_EQ(back->GetPixMap()->depth, depth == 32 ? 24 : depth);
            for (int y = 0; y < 5; y++) {
                if (depth == 32) {
                    for (int x = 0; x < 8; x++)
                        EXPECT_EQ(memcmp(back->PixelAddress(x, y), img->PixelAddress(x, y), 3), 0) << x << "," << y;
                } else {
                    EXPECT_EQ(Row(back.image, y, bytes), Row(img.image, y, bytes)) << y;
                }
            }
            if (depth == 8) {
                EXPECT_EQ(memcmp(back->GetPalette()->entries, img->GetPalette()->entries, 1024), 0);
            }
        }
    }
}

// Gives each test a scratch folder whose name starts with "pwbmp-".
class SaveBMPFileTest : public PWScratchFolderTest {
protected:
    SaveBMPFileTest() : PWScratchFolderTest("pwbmp-") {}
};

TEST_F(SaveBMPFileTest, ReplacesTheOldFile)
{
    // A file already sits at the path, so the save must replace it.
    Make("out.bmp", "old contents");
    const PWFileSpec spec = Spec("out.bmp");

    ImageRef img;
    ASSERT_EQ(img->Allocate(4, 4, 24), 0);
    memset(img->GetPixels(), 0x33, (size_t)img->GetRowBytes() * 4);
    const PWString block("kept");
    ASSERT_EQ(SaveBMPFile(img.image, &block, spec), 0);
    const std::string file = Contents("out.bmp");
    const PWString bytes(file.data(), (int)file.size());
    ImageRef back;
    PWString gotBlock;
    ASSERT_EQ(DecodeBMP(bytes.Text(), bytes.Length(), false, back.image, &gotBlock), 0);
    EXPECT_TRUE(gotBlock.Equals("kept"));
    // Byte 11 of row 3 is the last byte of the bottom row of a 4 x 24-bit image.
    EXPECT_EQ(back->RowAddress(3)[11], 0x33);

    ImageRef empty;
    // An empty image is refused, and the earlier file stays byte for byte as it was.
    EXPECT_EQ(SaveBMPFile(empty.image, nullptr, spec), kPWErrBadState);
    EXPECT_EQ(Contents("out.bmp"), file);
}

TEST(DecodeBMP, DataBlockStopsAtThePixels)
{
    ImageRef img;
    ASSERT_EQ(img->Allocate(4, 2, 24), 0);
    memset(img->GetPixels(), 0x44, (size_t)img->GetRowBytes() * 2);
    const PWString block("0123456789");
    PWString out;
    ASSERT_EQ(EncodeBMP(img.image, &block, false, &out), 0);
    Bytes b(out.Text(), out.Text() + out.Length());
    // The length field follows the 54 bytes of headers, the eight zero bytes and the 12-byte
    // marker: 54 + 20.
    const size_t lengthAt = 54 + 20;
    ASSERT_EQ(Get32(b, lengthAt), 10u);

    PWString got("old");
    ImageRef back;
    ASSERT_EQ(Decode(b, back.image, false, &got), 0);
    EXPECT_TRUE(got.Equals("0123456789"));
    // A length reaching exactly to the pixel offset takes the padding too; one
    // byte more (though inside the file) takes nothing.
    const uint32_t room = Get32(b, 10) - (uint32_t)lengthAt - 4;
    Put32(b, lengthAt, room);
    ASSERT_EQ(Decode(b, back.image, false, &got), 0);
    EXPECT_EQ(got.Length(), (int)room);
    Put32(b, lengthAt, room + 1);
    ASSERT_EQ(Decode(b, back.image, false, &got), 0);
    EXPECT_TRUE(got.IsEmpty());
    // Length 0: nothing either.
    Put32(b, lengthAt, 0);
    got = "old";
    ASSERT_EQ(Decode(b, back.image, false, &got), 0);
    EXPECT_TRUE(got.IsEmpty());
    // An empty block is not written at all.
    ASSERT_EQ(EncodeBMP(img.image, nullptr, false, &out), 0);
    EXPECT_EQ(Get32(Bytes(out.Text(), out.Text() + 14), 10), 64u);  // 54 bytes of headers, padded to 16
}
