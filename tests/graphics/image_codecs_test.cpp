// The decoding entry: the file cap, the decoder chain on memory, data blocks,
// the checks before GDI, small files that claim huge chunks or frames and,
// under Wine, GDI's own decoding of the BMP files
// our reader refuses and URLs given as file names. Files are the PngSuite and
// libjpeg-turbo fixtures and BMPs written here byte by byte.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/files/PWFileSpec.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"
#include "tests/framework/files/scratch_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ImageRef {
    PWMemoryImage *image = new PWMemoryImage;
    ~ImageRef() { image->Release(); }
    PWMemoryImage *operator->() const { return image; }
};

Bytes Fixture(const char *name)
{
    const char *root = getenv("PW_SOURCE_DIR");
    std::ifstream f(std::string(root ? root : ".") + "/tests/graphics/images/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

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

// The colour of pixel (x, y) in the test BMPs.
uint32_t TestColour(int x, int y) { return (uint32_t)(x * 40 + 7) << 16 | (uint32_t)(y * 50 + 3) << 8 | (uint32_t)(x * y * 9); }

// A 24-bit BMP of width x |height| TestColour pixels, bottom-up for a
// positive height; with a data block between the headers and the pixels.
Bytes MakeBMP24(int32_t width, int32_t height, const std::string &block = "")
{
    Bytes b(54);
    if (!block.empty()) {
        const char kMarker[] = "#pw aux buf#";
        b.insert(b.end(), 8, 0);
        b.insert(b.end(), kMarker, kMarker + 12);
        b.insert(b.end(), 4, 0);
        Put32(b, b.size() - 4, (uint32_t)block.size());
        b.insert(b.end(), block.begin(), block.end());
    }
    const size_t offset = b.size();
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, (uint32_t)offset);
    Put32(b, 14, 40);
    Put32(b, 18, (uint32_t)width);
    Put32(b, 22, (uint32_t)height);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    const int32_t rows = height < 0 ? -height : height;
    const size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
    b.resize(offset + stride * rows);
    for (int32_t row = 0; row < rows; row++) {
        const int32_t y = height < 0 ? row : rows - 1 - row;
        for (int32_t x = 0; x < width; x++) {
            const uint32_t c = TestColour(x, y);
            uint8_t *p = &b[offset + row * stride + x * 3];
            p[0] = (uint8_t)c;
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)(c >> 16);
        }
    }
    Put32(b, 2, (uint32_t)b.size());
    return b;
}

// The colour of a decoded pixel as 0xRRGGBB, at depth 24 or 32.
uint32_t PixelRGB(const PWImage *image, int x, int y)
{
    const uint8_t *p = image->PixelAddress(x, y);
    return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

// A PNG chunk whose length field says claimed, with body behind it and a CRC
// unless the body is short of the claim.
void AppendChunk(Bytes &b, const char *kind, const Bytes &body, uint32_t claimed)
{
    const uint8_t length[4] = {(uint8_t)(claimed >> 24), (uint8_t)(claimed >> 16), (uint8_t)(claimed >> 8),
                               (uint8_t)claimed};
    b.insert(b.end(), length, length + 4);
    const size_t start = b.size();
    b.insert(b.end(), kind, kind + 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() < claimed)
        return;
    const uint32_t crc = (uint32_t)crc32(0, &b[start], (uInt)(b.size() - start));
    const uint8_t bytes[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    b.insert(b.end(), bytes, bytes + 4);
}

// A PNG fixture with a tEXt chunk of the given size (claiming extra bytes
// more than it has) right after its header.
Bytes PNGWithText(const char *fixture, size_t size, uint32_t extra)
{
    const Bytes plain = Fixture(fixture);
    Bytes b(plain.begin(), plain.begin() + 33);  // signature and IHDR
    Bytes text(size, 'a');
    if (size > 0)
        text[0] = 'k', text[1] = 0;
    AppendChunk(b, "tEXt", text, (uint32_t)(size + extra));
    if (extra == 0)
        b.insert(b.end(), plain.begin() + 33, plain.end());
    return b;
}

// A JPEG fixture claiming a frame of width x height, its first scan cut so
// that the file, ended by an end-of-image marker, has the given size.
Bytes JPEGCutShort(const char *fixture, uint16_t width, uint16_t height, size_t size)
{
    Bytes b = Fixture(fixture);
    size_t sof = 0, sos = 0;
    for (size_t i = 2; i + 4 < b.size() && !sos; i++) {
        if (b[i] != 0xFF)
            continue;
        const uint8_t marker = b[i + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            sof = i;
        else if (marker == 0xDA)
            sos = i;
    }
    EXPECT_TRUE(sof && sos);
    b[sof + 5] = (uint8_t)(height >> 8), b[sof + 6] = (uint8_t)height;
    b[sof + 7] = (uint8_t)(width >> 8), b[sof + 8] = (uint8_t)width;
    const size_t scan = sos + 2 + (b[sos + 2] << 8 | b[sos + 3]);
    EXPECT_LT(scan + 16, size);
    b.resize(size - 2);
    if (b.back() == 0xFF)
        b.back() = 0;
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// A progressive JPEG whose first scan says it refines the DC coefficients
// (successive approximation from bit 1 to bit 0) rather than starting them.
Bytes OpeningWithRefinement(Bytes b)
{
    for (size_t i = 2; i + 4 < b.size(); i++) {
        if (b[i] == 0xFF && b[i + 1] == 0xDA) {
            b[i + 1 + (b[i + 2] << 8 | b[i + 3])] = 0x10;
            break;
        }
    }
    return b;
}

// The largest block and all the blocks a decode asked for since the watch
// began.
std::atomic<uint64_t> gLargestBlock(0);
std::atomic<uint64_t> gAllBlocks(0);

void NoteBlock(uint64_t bytes)
{
    gAllBlocks += bytes;
    uint64_t seen = gLargestBlock;
    while (bytes > seen && !gLargestBlock.compare_exchange_weak(seen, bytes)) {
    }
}

struct BlockWatch {
    BlockWatch()
    {
        gLargestBlock = 0;
        gAllBlocks = 0;
        PWWatchDecodeAllocations(NoteBlock);
    }
    ~BlockWatch() { PWWatchDecodeAllocations(nullptr); }
    uint64_t Largest() const { return gLargestBlock; }
    uint64_t All() const { return gAllBlocks; }
};

class ImageCodecsFileTest : public PWScratchFolderTest {
protected:
    ImageCodecsFileTest() : PWScratchFolderTest("pwcodecs-") {}
};

}  // namespace

TEST_F(ImageCodecsFileTest, FileCapAtItsBoundary)
{
    // A PNG with junk after its end decodes; one byte over the cap is never read.
    Bytes png = Fixture("basn2c08.png");
    ASSERT_FALSE(png.empty());
    png.resize(kPWMaxImageFileBytes, 0x5A);
    Make("exact.png", std::string(png.begin(), png.end()));
    png.push_back(0x5A);
    Make("over.png", std::string(png.begin(), png.end()));
    ImageRef image;
    PWString block("stale");
    EXPECT_EQ(LoadImageFromFile(Spec("exact.png"), false, image.image, &block), kPWNoErr);
    EXPECT_EQ(image->GetPixMap()->depth, 24);
    EXPECT_EQ(image->GetPixMap()->width, 32);
    EXPECT_TRUE(block.IsEmpty());
    block = "stale";
    EXPECT_EQ(LoadImageFromFile(Spec("over.png"), false, image.image, &block), kPWErrNotThisFormat);
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(LoadImageFromFile(Spec("missing.png"), false, image.image, nullptr), kPWErrNotThisFormat);
}

TEST(ImageCodecsTest, ChainOnMemory)
{
    struct Case { const char *fixture; bool grey; int depth; int width; };
    const Case kCases[] = {
        {"testorig.jpg", false, 24, 227},
        {"testorig.jpg", true, 8, 227},
        {"basn6a08.png", false, 32, 32},
        {"basn3p08.png", false, 8, 32},
        {"basn2c08.png", true, 8, 32},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " grey " << c.grey);
        const Bytes bytes = Fixture(c.fixture);
        ImageRef image;
        EXPECT_EQ(LoadImageFromMemory(bytes.data(), (int32_t)bytes.size(), c.grey, image.image, nullptr), kPWNoErr);
        EXPECT_EQ(image->GetPixMap()->depth, c.depth);
        EXPECT_EQ(image->GetPixMap()->width, c.width);
        ImageRef direct;
        EXPECT_EQ(DecodeImageChain(bytes.data(), (int32_t)bytes.size(), c.grey, direct.image, nullptr), kPWNoErr);
        for (int y = 0; y < image->GetPixMap()->height; y++)
            ASSERT_EQ(memcmp(direct->RowAddress(y), image->RowAddress(y), (size_t)c.width * c.depth / 8), 0) << y;
    }

    // A bottom-up BMP goes to our reader, with its data block.
    const Bytes bmp = MakeBMP24(5, 3, "hello block");
    PWString buffer((const char *)bmp.data(), (int)bmp.size());
    ImageRef image;
    PWString block;
    ASSERT_EQ(LoadImageFromBuffer(buffer, false, image.image, &block), kPWNoErr);
    EXPECT_TRUE(block.Equals("hello block"));
    ASSERT_EQ(image->GetPixMap()->depth, 24);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(PixelRGB(image.image, x, y), TestColour(x, y)) << x << "," << y;
}

TEST(ImageCodecsTest, FailuresEmptyTheDataBlock)
{
    ImageRef image;
    PWString block("stale");
    EXPECT_EQ(DecodeImage(nullptr, nullptr, 0, false, image.image, &block), kPWErrUnimplemented);
    EXPECT_TRUE(block.IsEmpty());
    // A JPEG that libjpeg gives up on still goes down the chain and to GDI,
    // which knows no "BM" in it.
    Bytes jpeg = Fixture("testorig.jpg");
    jpeg.resize(jpeg.size() / 2);
    block = "stale";
    EXPECT_EQ(DecodeJPEG(jpeg.data(), (int32_t)jpeg.size(), false, image.image), kPWErrBadData);
    EXPECT_EQ(LoadImageFromMemory(jpeg.data(), (int32_t)jpeg.size(), false, image.image, &block),
              kPWErrNotThisFormat);
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_EQ(DecodeGIF(jpeg.data(), (int32_t)jpeg.size(), false, image.image), kPWErrNotThisFormat);
    EXPECT_EQ(DecodeTIFF(jpeg.data(), (int32_t)jpeg.size(), false, image.image), kPWErrNotThisFormat);
}

// A file that claims more than its bytes hold is refused at once: no block
// of the decode, the target's pixels and the library's own included, comes
// near what the claim would cost, nor do all of them together. The JPEG
// bombs are frames of 10000 x 10000 in 1 KB or, arithmetic coded, in 457
// bytes (where the decoder takes zeros for the missing data without a word);
// the PNG bomb an 89-byte file whose text chunk says 2 GB. testprogari.jpg is
// testorig.jpg made progressive and arithmetic coded by libjpeg-turbo's own
// tools: djpeg -ppm testorig.jpg | cjpeg -arithmetic -progressive.
TEST(ImageCodecsTest, ClaimsBeyondTheBytesAreRefusedUnallocated)
{
    const uint64_t kMost = 64u << 20;
    struct Case { const char *what; Bytes bytes; int (*decode)(const void *, int32_t, bool, PWImage *); };
    const Case kCases[] = {
        {"PNG text chunk of 2 GB in 89 bytes", PNGWithText("basn0g08.png", 48, 0x7FFFFFFF - 48), DecodePNG},
        {"PNG text chunk one byte past the data", PNGWithText("basn0g08.png", 48, 1), DecodePNG},
        {"JPEG of 10000 x 10000 in 1 KB", JPEGCutShort("testorig.jpg", 10000, 10000, 1024), DecodeJPEG},
        {"JPEG of 4000 x 3000 in 1 KB", JPEGCutShort("testorig.jpg", 4000, 3000, 1024), DecodeJPEG},
        {"arithmetic JPEG of 10000 x 10000 in 457 bytes", JPEGCutShort("testimgari.jpg", 10000, 10000, 457),
         DecodeJPEG},
        {"progressive arithmetic JPEG of 10000 x 10000 in 457 bytes",
         JPEGCutShort("testprogari.jpg", 10000, 10000, 457), DecodeJPEG},
        {"the same opening with a DC refinement scan",
         OpeningWithRefinement(JPEGCutShort("testprogari.jpg", 10000, 10000, 457)), DecodeJPEG},
        // Small enough to be allocated first: refused all the same.
        {"JPEG whose scan ends halfway", JPEGCutShort("testorig.jpg", 227, 149, 3000), DecodeJPEG},
        {"arithmetic JPEG whose scan ends halfway", JPEGCutShort("testimgari.jpg", 227, 149, 2600), DecodeJPEG},
        {"progressive arithmetic JPEG whose first scan ends halfway",
         JPEGCutShort("testprogari.jpg", 227, 149, 500), DecodeJPEG},
    };
    ASSERT_EQ(kCases[0].bytes.size(), 89u);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        for (bool grey : {false, true}) {
            BlockWatch watch;
            ImageRef image;
            EXPECT_EQ(c.decode(c.bytes.data(), (int32_t)c.bytes.size(), grey, image.image), kPWErrBadData);
            EXPECT_NE(DecodeImageChain(c.bytes.data(), (int32_t)c.bytes.size(), grey, image.image, nullptr),
                      kPWNoErr);
            EXPECT_NE(LoadImageFromMemory(c.bytes.data(), (int32_t)c.bytes.size(), grey, image.image, nullptr),
                      kPWNoErr);
            EXPECT_LE(watch.Largest(), kMost) << "grey " << grey;
            // Three decodes, none of which asks for more than kMost in all.
            EXPECT_LE(watch.All(), 3 * kMost) << "grey " << grey;
        }
    }
}

// Ancillary chunks as long as the file holds keep decoding, past libpng's own
// chunk limit of 8,000,000 bytes too, and the pixels are those of the file
// without them.
TEST(ImageCodecsTest, LongChunksWithinTheFileDecode)
{
    const Bytes plain = Fixture("basn2c08.png");
    ImageRef expected;
    ASSERT_EQ(DecodePNG(plain.data(), (int32_t)plain.size(), false, expected.image), kPWNoErr);
    for (size_t size : {(size_t)2, (size_t)70000, (size_t)9000000}) {
        SCOPED_TRACE(size);
        const Bytes png = PNGWithText("basn2c08.png", size, 0);
        ImageRef image;
        ASSERT_EQ(DecodePNG(png.data(), (int32_t)png.size(), false, image.image), kPWNoErr);
        ASSERT_EQ(image->GetPixMap()->depth, 24);
        for (int y = 0; y < 32; y++)
            ASSERT_EQ(memcmp(image->RowAddress(y), expected->RowAddress(y), 32 * 3), 0) << y;
    }
}

TEST(ImageCodecsTest, HeadersRefusedBeforeGDI)
{
    const Bytes good = MakeBMP24(4, -3);
    int32_t offset = 0;
    ASSERT_EQ(CheckBMPForGDI(good.data(), (int32_t)good.size(), &offset), kPWNoErr);
    EXPECT_EQ(offset, 54);
    struct Case { const char *what; size_t at; int bytes; uint32_t value; int32_t cut; PWErrorCode err; };
    const Case kCases[] = {
        {"no BM", 0, 1, 'X', 0, kPWErrNotThisFormat},
        {"44 bytes", 0, 0, 0, 44, kPWErrNotThisFormat},
        {"info header of 13 bytes", 14, 4, 13, 0, kPWErrBadData},
        {"info header past the data", 14, 4, 124, 60, kPWErrBadData},
        {"two planes", 26, 2, 2, 0, kPWErrBadData},
        {"7 bits", 28, 2, 7, 0, kPWErrBadData},
        {"zero width", 18, 4, 0, 0, kPWErrBadData},
        {"negative width", 18, 4, 0xFFFFFFFFu, 0, kPWErrBadData},
        {"zero height", 22, 4, 0, 0, kPWErrBadData},
        {"50,000,001 pixels", 18, 4, 50000001, 0, kPWErrBadData},
        {"rows past the data", 22, 4, (uint32_t)-4, 0, kPWErrBadData},
        {"last row cut", 0, 0, 0, -1, kPWErrBadData},
        {"pixel offset past the data", 10, 4, 4000, 0, kPWErrBadData},
        {"pixel offset inside the header", 10, 4, 20, 0, kPWErrBadData},
        {"JPEG compression", 30, 4, 4, 0, kPWErrBadData},
        {"8 bits with 300 colours", 28, 2, 8, 0, kPWErrBadData},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (c.bytes == 2)
            Put16(b, c.at, c.value);
        else if (c.bytes == 4)
            Put32(b, c.at, c.value);
        else if (c.bytes == 1)
            b[c.at] = (uint8_t)c.value;
        if (!strcmp(c.what, "8 bits with 300 colours"))
            Put32(b, 46, 300);
        if (c.cut > 0)
            b.resize((size_t)c.cut);
        else if (c.cut < 0)
            b.resize(b.size() - 1);
        // The bytes exactly: a read past them trips the sanitizers.
        Bytes exact(b);
        EXPECT_EQ(CheckBMPForGDI(exact.data(), (int32_t)exact.size(), nullptr), c.err);
        ImageRef image;
        PWString block("stale");
        EXPECT_EQ(DecodeViaGDI(exact.data(), (int32_t)exact.size(), image.image, &block), c.err);
    }
    // An 8-bit table and an 8-bit single row: the table must lie in the data.
    Bytes eight(54 + 1024 + 4, 0);
    eight[0] = 'B';
    eight[1] = 'M';
    Put32(eight, 10, 54 + 1024);
    Put32(eight, 14, 40);
    Put32(eight, 18, 4);
    Put32(eight, 22, 1);
    Put16(eight, 26, 1);
    Put16(eight, 28, 8);
    EXPECT_EQ(CheckBMPForGDI(eight.data(), (int32_t)eight.size(), nullptr), kPWNoErr);
    Put32(eight, 10, 54 + 100);
    eight.resize(54 + 512);
    EXPECT_EQ(CheckBMPForGDI(eight.data(), (int32_t)eight.size(), nullptr), kPWErrBadData);
    Put32(eight, 46, 100);  // 100 colours fit
    EXPECT_EQ(CheckBMPForGDI(eight.data(), (int32_t)eight.size(), nullptr), kPWNoErr);
}

TEST(ImageCodecsTest, ImageExtensions)
{
    struct Case { const char *path; bool image; };
    const Case kCases[] = {
        {"C:\\a\\b.bmp", true}, {"C:\\a\\b.GIF", true}, {"C:\\b.jpg", true}, {"C:\\b.png", true},
        {"C:\\b.tga", true},    {"C:\\b.tif", true},    {"C:\\b.JPEG", true}, {"C:\\b.tiff", true},
        {"C:\\b.txt", false},   {"C:\\b.jpe", false},   {"C:\\b.pngx", false}, {"C:\\b.png\\c", false},
        {"C:\\b", false},       {"C:\\b.", false},
    };
    for (const Case &c : kCases) {
        PWFileSpec spec;
        spec.SetPathText(c.path);
        EXPECT_EQ(IsImageFile(spec), c.image) << c.path;
    }
    EXPECT_FALSE(IsImageExtension(0));
}

TEST(ImageCodecsTest, SettingsAreReadByDecodes)
{
    InstallImageCodecSettings();
    PWImageCodecSettings *settings = PWImageCodecSettings::Get();
    ASSERT_NE(settings, nullptr);
    InstallImageCodecSettings();
    EXPECT_EQ(PWImageCodecSettings::Get(), settings);
    EXPECT_FALSE(settings->IsLoaded());
    const Bytes png = Fixture("basn0g08.png");
    ImageRef image;
    EXPECT_EQ(LoadImageFromMemory(png.data(), (int32_t)png.size(), false, image.image, nullptr), kPWNoErr);
    EXPECT_TRUE(settings->IsLoaded());
    PWObject::DeleteShutdownObjects();
    EXPECT_EQ(PWImageCodecSettings::Get(), nullptr);
}

#if defined(_WIN32)
TEST(ImageCodecsGDITest, TopDownBMPReachesGDI)
{
    const Bytes bmp = MakeBMP24(7, -5, "top block");
    ImageRef own;
    EXPECT_NE(DecodeImageChain(bmp.data(), (int32_t)bmp.size(), false, own.image, nullptr), kPWNoErr);

    ImageRef image;
    PWString block;
    ASSERT_EQ(LoadImageFromMemory(bmp.data(), (int32_t)bmp.size(), false, image.image, &block), kPWNoErr);
    EXPECT_TRUE(block.Equals("top block"));
    ASSERT_EQ(image->GetPixMap()->depth, 32);
    ASSERT_EQ(image->GetPixMap()->width, 7);
    ASSERT_EQ(image->GetPixMap()->height, 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(PixelRGB(image.image, x, y), TestColour(x, y)) << x << "," << y;

    // Grey: 8 bits of luma under the grey ramp.
    ImageRef grey;
    ASSERT_EQ(LoadImageFromMemory(bmp.data(), (int32_t)bmp.size(), true, grey.image, &block), kPWNoErr);
    ASSERT_EQ(grey->GetPixMap()->depth, 8);
    EXPECT_FALSE(HasCustomPalette(grey->GetPixMap()));
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 7; x++) {
            const uint32_t c = TestColour(x, y);
            const int luma = (int)((54 * (c >> 16) + 183 * ((c >> 8) & 255) + 19 * (c & 255)) >> 8);
            EXPECT_NEAR(*grey->PixelAddress(x, y), luma, 1) << x << "," << y;
        }
    }
}

TEST_F(ImageCodecsFileTest, URLAsFileName)
{
    const Bytes png = Fixture("basn2c08.png");
    Make("url.png", std::string(png.begin(), png.end()));
    PWString url("file:///");
    const std::string path = Path("url.png").string();
    for (char ch : path)
        url.AppendChar(ch == '\\' ? '/' : ch);
    PWFileSpec spec;
    spec.SetFromString(url);
    ImageRef image;
    ASSERT_EQ(LoadImageFromFile(spec, false, image.image, nullptr), kPWNoErr);
    EXPECT_EQ(image->GetPixMap()->depth, 24);
    EXPECT_EQ(image->GetPixMap()->width, 32);
}
#endif
