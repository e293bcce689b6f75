// The file-reading visitor over a memory volume: found items are read whole,
// anything else leaves the out string empty, and the visit always ends.
#include <gtest/gtest.h>

#include <string>

#include "framework/files/PWMemoryVolume.h"
#include "framework/files/PWVolumeVisitor.h"

namespace {

TEST(PWVolumeFileReader, ReadsTheItemAtThePath)
{
    PWMemoryVolume volume(0);
    int32_t id = 0;
    ASSERT_EQ(volume.WalkPath(kPWRootItem, "a/b/c.txt", -1, true, '/', &id), kPWNoErr);
    ASSERT_EQ(volume.WriteAll(id, PWString("contents")), kPWNoErr);
    ASSERT_EQ(volume.WalkPath(kPWRootItem, "a/empty", -1, true, '/', &id), kPWNoErr);

    static const struct {
        const char *path;
        int length;
        PWErrorCode err;
        const char *out;
    } kCases[] = {
        {"a/b/c.txt", -1, kPWNoErr, "contents"},
        {"/a/b/c.txt", -1, kPWNoErr, "contents"},    // one leading '/' is the root
        {"a/b/c.txt.bak", 9, kPWNoErr, "contents"},  // the length counts
        {"a/empty", -1, kPWNoErr, ""},
        {"a/b/missing", -1, kPWErrFileNotFound, ""},
        {"a/b/c.txt/x", -1, kPWErrNotAFolder, ""},
        {"A/B/C.TXT", -1, kPWNoErr, "contents"},  // the volume folds case
    };
    PWVolumeFileReader reader(&volume);
    PWVolumeVisitor *visitor = &reader;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        PWString out("stale");
        bool done = false;
        EXPECT_EQ(visitor->Visit(c.path, c.length, &out, &done), c.err);
        EXPECT_TRUE(done);
        EXPECT_EQ(std::string(out.Text(), out.Length()), c.out);
    }
    bool done = false;
    EXPECT_EQ(visitor->Visit("a/b/c.txt", -1, nullptr, &done), kPWErrParameter);
    EXPECT_TRUE(done);
}

}  // namespace
