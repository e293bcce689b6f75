// Images through PWPath: a BMP inside an archive, decoded on a plain load
// and by the prefetch workers, handed out by reference; renderer textures
// loaded from files through the same paths.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWTome.h"
#include "graphics/PWFileImages.h"
#include "graphics/PWImage.h"
#include "graphics/PWSoftwareRenderer.h"
#include "tests/tools/pwlogtext.h"
#include "tests/tools/pwhang.h"

namespace {

// Appends v as four bytes, lowest first, which is the little-endian order the BMP header fields
// use; for example, 70 gives the bytes 70, 0, 0, 0.
void Put32(std::string *s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s->push_back((char)(v >> (8 * i)));
}

// A bottom-up 24-bit BMP, 2 x 2: pixel (x, y) has blue 10x+1, green 20y+2, red 77.
std::string SmallBMP()
{
    std::string s = "BM";
    // Each row holds 2 pixels of 3 bytes, which is 6 bytes, padded up to a multiple of four to
    // make 8; the two rows make 16 pixel bytes.
    const uint32_t rowBytes = 8, pixels = rowBytes * 2;
    // File size: the 14-byte file header plus the 40-byte info header (54), plus 16 pixel bytes,
    // gives 70.
    Put32(&s, 54 + pixels);
    Put32(&s, 0);
    // Offset of the pixel data, which starts right after both headers; the next fields are the
    // info header size 40, the width 2 and the height 2.
    Put32(&s, 54);
    Put32(&s, 40);
    Put32(&s, 2);
    Put32(&s, 2);
    // One plane and 24 bits per pixel, each as a 16-bit little-endian value.
    s += std::string("\x01\x00\x18\x00", 4);
    // No compression, followed by the size of the pixel data.
    Put32(&s, 0);
    Put32(&s, pixels);
    // The two resolutions and the two colour counts stay zero.
    for (int i = 0; i < 4; ++i)
        Put32(&s, 0);
    // A positive height means the file's first row is the image's bottom one, so row 1 is written
    // first; putting the row into green lets ExpectPixels check that the decoder flipped the rows.
    for (int row = 1; row >= 0; --row) {
        for (int x = 0; x < 2; ++x) {
            // Pixel bytes go blue, green, red; for example, pixel (1, 0) is 11, 2, 77.
            s.push_back((char)(10 * x + 1));
            s.push_back((char)(20 * row + 2));
            s.push_back((char)77);
        }
        // Two pad bytes bring the 6-byte row up to 8.
        s.append(2, '\0');
    }
    return s;
}

// Expects the first three bytes at each pixel to be SmallBMP's blue, green and red, with y = 0 as
// the top row, which is the file's last row.
void ExpectPixels(PWImage *image)
{
    // In a void helper, a failed ASSERT returns only from this helper; the calling test goes on.
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t *p = image->PixelAddress(x, y);
            EXPECT_EQ(p[0], 10 * x + 1);
            EXPECT_EQ(p[1], 20 * y + 2);
            EXPECT_EQ(p[2], 77);
        }
    }
}

TEST(VFSImageTest, LoadsAndPrefetchesImagesInArchives)
{
    PWInstallFileSystemImages();
    ASSERT_EQ(PWFileSystem::Create(), kPWNoErr);

    const std::string bmp = SmallBMP();
    PWMemoryVolume volume(0);
    int32_t id = 0;
    // Resolves 'pics/p.bmp' under the root with '/' as separator and gives back the item's id,
    // which WriteAll then fills with the BMP bytes.
    volume.WalkPath(kPWRootItem, "pics/p.bmp", -1, true, '/', &id);
    ASSERT_EQ(volume.WriteAll(id, PWString(bmp.data(), (int)bmp.size())), kPWNoErr);
    PWTomeMemorySource target(PWString(""));
    // Serialises the volume from its root into target's in-memory bytes, which are then written as
    // the archive file.
    ASSERT_EQ(WriteTome(nullptr, &volume, kPWRootItem, false, &target), kPWNoErr);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    PWFileSpec file;
    file.SetFromWide(temp);
    file.SetChild("vfs_image.pwtome", file);
    ASSERT_EQ(WriteWholeFile(file, target.Bytes().Text(), target.Bytes().Length()), kPWNoErr);
    PWPath tome;
    ASSERT_EQ(tome.SetFromFileSpec(file), kPWNoErr);
    PWPath path;
    // Set relative to tome, so the path names the item inside the archive rather than a native
    // file.
    path.Set("pics/p.bmp", -1, &tome);

    PWImage *image = nullptr;
    PWString extra;
    // The caller holds a reference to the returned image, hence the Release that follows.
    ASSERT_EQ(path.LoadImage(false, &image, &extra), kPWNoErr);
    ExpectPixels(image);
    image->Release();

    // LoadImageInto decodes into an image the caller made, instead of returning a new one.
    PWMemoryImage *into = new PWMemoryImage;
    ASSERT_EQ(path.LoadImageInto(false, into, nullptr), kPWNoErr);
    ExpectPixels(into);
    into->Release();

    // A prefetched image is decoded once and shared by reference.
    PWPath other;
    // other is a separate PWPath with the same text, so the equal pointers at 111 cannot come from
    // state kept in one PWPath object.
    other.Set(path.Text());
    // The first prefetch answers pending, since decoding runs on the workers; the loads that
    // follow still succeed.
    EXPECT_EQ(path.Prefetch(kPWPrefetchImage), kPWErrPending);
    PWImage *first = nullptr, *second = nullptr;
    ASSERT_EQ(path.LoadImage(false, &first, nullptr), kPWNoErr);
    ASSERT_EQ(other.LoadImage(false, &second, nullptr), kPWNoErr);
    EXPECT_EQ(first, second);
    ExpectPixels(first);
    // Three references: the cache entry's, plus first and second, which are the same object.
    EXPECT_EQ(first->RefCount(), 3);  // the entry's and ours
    first->Release();
    second->Release();

    // A different kind decodes the cached bytes afresh.
    PWImage *grey = nullptr;
    // With true, the cached bytes are decoded again into a distinct image of depth 8.
    ASSERT_EQ(path.LoadImage(true, &grey, nullptr), kPWNoErr);
    EXPECT_NE(grey, first);
    EXPECT_EQ(grey->GetPixMap()->depth, 8);
    grey->Release();

    PWPath missing;
    missing.Set("pics/none.bmp", -1, &tome);
    // image still holds the released pointer from above; the failing load must reset it to null.
    EXPECT_EQ(missing.LoadImage(false, &image, nullptr), kPWErrFileNotFound);
    EXPECT_EQ(image, nullptr);
    file.Delete();
    // The file system is among the shutdown objects, as Get returning null afterwards shows.
    PWObject::DeleteShutdownObjects();
    EXPECT_EQ(PWFileSystem::Get(), nullptr);
}

TEST(VFSImageTest, TexturesLoadThroughPaths)
{
    PWInstallFileSystemImages();
    ASSERT_EQ(PWFileSystem::Create(), kPWNoErr);
    // Captures log output so the "Error loading" lines can be counted below.
    PWLogText sink;
    PWSetLogSink(&sink);

    // One BMP as a native file and as an item of an archive.
    const std::string bmp = SmallBMP();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    PWFileSpec folder, plain, archive;
    folder.SetFromWide(temp);
    plain.SetChild("texture_plain.bmp", folder);
    archive.SetChild("textures.pwtome", folder);
    ASSERT_EQ(WriteWholeFile(plain, bmp.data(), (int)bmp.size()), kPWNoErr);
    PWMemoryVolume volume(0);
    int32_t item = 0;
    volume.WalkPath(kPWRootItem, "t/p.bmp", -1, true, '/', &item);
    ASSERT_EQ(volume.WriteAll(item, PWString(bmp.data(), (int)bmp.size())), kPWNoErr);
    PWTomeMemorySource target(PWString(""));
    ASSERT_EQ(WriteTome(nullptr, &volume, kPWRootItem, false, &target), kPWNoErr);
    ASSERT_EQ(WriteWholeFile(archive, target.Bytes().Text(), target.Bytes().Length()), kPWNoErr);

    PWPath plainPath, tome, inTome, missing;
    ASSERT_EQ(plainPath.SetFromFileSpec(plain), kPWNoErr);
    ASSERT_EQ(tome.SetFromFileSpec(archive), kPWNoErr);
    inTome.Set("t/p.bmp", -1, &tome);
    missing.Set("t/none.bmp", -1, &tome);

    {
        PWSoftwareRenderer r;
        // The texture keeps its own copy of the path.
        PWPath scratch(plainPath);
        const int32_t fromFile = r.CreateTextureFromFile(scratch, 0);
        // Clearing scratch right after creation shows, through the check at 180, that the texture
        // kept the plain path itself.
        scratch.Clear();
        const int32_t fromTome = r.CreateTextureFromFile(inTome, 0);
        for (int32_t id : {fromFile, fromTome}) {
            PWRenderTexture *t = r.GetTexture(id);
            ASSERT_NE(t, nullptr) << id;
            EXPECT_EQ(t->fWidth, 2);
            EXPECT_EQ(t->fHeight, 2);
            ExpectPixels(t->fSourceImage);
            // Binding to slot 10 uploads the image: fSourceImage is then gone, and the pixels live
            // in the software texture's fImage.
            ASSERT_NE(r.BindTexture(id, 10), nullptr);
            EXPECT_EQ(t->fSourceImage, nullptr);  // dropped after the upload
            ExpectPixels(static_cast<PWSoftwareTexture *>(t)->fImage);
        }
        const PWString &kept = r.GetTextureResource(fromFile)->fSourcePath->Text();
        EXPECT_TRUE(kept.Equals(plainPath.Text().Text(), plainPath.Text().Length()));

        // In the background: not ready while the prefetch is pending, then
        // loaded from the prefetched image.
        const int32_t later = r.CreateTextureFromFile(inTome, 0x800);
        EXPECT_EQ(r.GetTexture(later), nullptr);
        EXPECT_EQ(r.GetTextureResource(later)->fSourceImage, nullptr);
        // Polls the prefetch every 5 ms until it is no longer pending, bounded by kPWHangGuardMs
        // so that a stuck worker fails the test instead of hanging it.
        for (unsigned long i = 0; i < kPWHangGuardMs / 5 && inTome.Prefetch(kPWPrefetchImage) == kPWErrPending; ++i)
            Sleep(5);
        PWRenderTexture *t = r.GetTexture(later);
        ASSERT_NE(t, nullptr);
        ExpectPixels(t->fSourceImage);

        // A missing item fails once, in the background as in the foreground,
        // and then binds the default texture.
        const int32_t gone = r.CreateTextureFromFile(missing, 0);
        EXPECT_EQ(r.GetTexture(gone), nullptr);
        // A second query still gives null, and the log check at 203 shows that it does not log the
        // failure again.
        EXPECT_EQ(r.GetTexture(gone), nullptr);
        const int32_t def = r.GetDefaultTexture();
        // After GetDefaultTexture, the failed id resolves to the default texture's resource.
        EXPECT_EQ(r.GetTexture(gone), r.GetTextureResource(def));
        const std::string want = std::string("Error loading '") + missing.Text().Text() + "' (" +
                                 std::to_string(kPWErrFileNotFound) + ")";
        EXPECT_EQ(sink.Occurrences(want), 1u) << sink.text;

        PWPath otherMissing;
        otherMissing.Set("t/also-none.bmp", -1, &tome);
        const int32_t goneLater = r.CreateTextureFromFile(otherMissing, 0x800);
        // After GetDefaultTexture, even a still-pending background load gives the default
        // resource.
        EXPECT_EQ(r.GetTexture(goneLater), r.GetTextureResource(def));  // pending
        for (unsigned long i = 0; i < kPWHangGuardMs / 5 && otherMissing.Prefetch(kPWPrefetchImage) == kPWErrPending; ++i)
            Sleep(5);
        EXPECT_EQ(r.GetTexture(goneLater), r.GetTextureResource(def));
        EXPECT_EQ(r.GetTexture(goneLater), r.GetTextureResource(def));
        // Only the prefix is matched here; the background error code is not checked.
        EXPECT_EQ(sink.Occurrences(std::string("Error loading '") + otherMissing.Text().Text() + "'"), 1u)
            << sink.text;
    }

    // The sink is unset before it goes out of scope.
    PWSetLogSink(nullptr);
    plain.Delete();
    archive.Delete();
    PWObject::DeleteShutdownObjects();
    EXPECT_EQ(PWFileSystem::Get(), nullptr);
}

}  // namespace
