// PWFileStream's modes and the whole-file helpers, natively and under Wine;
// files are made and read back with the standard library, not our code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/files/PWFileStream.h"
#include "tests/framework/files/scratch_folder.h"

namespace fs = std::filesystem;

class FileStreamTest : public PWScratchFolderTest {
protected:
    FileStreamTest() : PWScratchFolderTest("pwstream-") {}

    static std::string Digits(int n)
    {
        std::string s;
        for (int i = 0; i < n; i++)
            s += (char)('0' + i % 10);
        return s;
    }
};

TEST_F(FileStreamTest, ReadWholeFileCaps)
{
    Make("ten", Digits(10));
    Make("eleven", Digits(11));
    Make("empty", "");
    struct Case { const char *name; int cap; PWErrorCode err; std::string bytes; };
    const Case kCases[] = {
        {"ten", 10, kPWNoErr, Digits(10)},
        {"eleven", 10, kPWErrTruncated, Digits(10)},
        {"empty", 10, kPWNoErr, ""},
        {"ten", 0, kPWErrTruncated, ""},
        {"empty", 0, kPWNoErr, ""},
        {"eleven", -1, kPWNoErr, Digits(11)},
        {"missing", -1, kPWErrFileNotFound, ""},
        {"missing", 5, kPWErrFileNotFound, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(c.cap));
        PWString out("junk");
        EXPECT_EQ(ReadWholeFile(Spec(c.name), &out, c.cap), c.err);
        EXPECT_EQ(std::string(out.Text(), out.Length()), c.bytes);
    }
}

TEST_F(FileStreamTest, ReadFileRange)
{
    Make("f", Digits(20));
    struct Case { int64_t offset, length; PWErrorCode err; std::string bytes; };
    const Case kCases[] = {
        {0, 5, kPWNoErr, "01234"},
        {7, 3, kPWNoErr, "789"},
        {15, -1, kPWNoErr, "56789"},
        {15, 10, kPWErrUnexpectedEOF, "56789"},
        {20, 5, kPWErrUnexpectedEOF, ""},
        {20, -1, kPWNoErr, ""},
        {21, 5, kPWErrIllegalSeek, ""},
        {21, -1, kPWErrIllegalSeek, ""},
        {-1, 2, kPWErrIllegalSeek, ""},
        {0, 0, kPWNoErr, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.length));
        PWString out("junk");
        EXPECT_EQ(ReadFileRange(Spec("f"), c.offset, c.length, &out), c.err);
        EXPECT_EQ(std::string(out.Text(), out.Length()), c.bytes);
    }
}

TEST_F(FileStreamTest, Writes)
{
    Make("f", Digits(100));
    EXPECT_EQ(WriteFileAt(Spec("f"), 10, "abc", 3), kPWNoErr);
    std::string want = Digits(100);
    want.replace(10, 3, "abc");
    EXPECT_EQ(Contents("f"), want);

    EXPECT_EQ(WriteWholeFile(Spec("f"), "xyz", 3), kPWNoErr);
    EXPECT_EQ(Contents("f"), "xyz");
    EXPECT_EQ(WriteWholeFile(Spec("f"), nullptr, 0), kPWNoErr);
    EXPECT_EQ(Contents("f"), "");

    EXPECT_EQ(AppendToFile(Spec("new"), "12", 2), kPWNoErr);
    EXPECT_EQ(AppendToFile(Spec("new"), "34", 2), kPWNoErr);
    EXPECT_EQ(Contents("new"), "1234");
    EXPECT_EQ(WriteWholeFile(Spec("whole"), "fresh", 5), kPWNoErr);
    EXPECT_EQ(Contents("whole"), "fresh");
    EXPECT_EQ(WriteFileAt(Spec("gap"), 3, "z", 1), kPWNoErr);
    EXPECT_EQ(Contents("gap"), std::string("\0\0\0z", 4));
    EXPECT_EQ(WriteWholeFile(Spec("whole"), "x", -1), kPWErrParameter);
    EXPECT_EQ(WriteWholeFile(PWFileSpec(), "x", 1), kPWErrFileNotFound);

    // No temporary file stays behind.
    for (const auto &entry : fs::directory_iterator(fFolder))
        EXPECT_EQ(entry.path().u8string().find(kPWSaveSuffix), std::string::npos) << entry.path();
}

// A whole-file write that cannot finish leaves the old file as it was.
TEST_F(FileStreamTest, FailedWholeWriteKeepsTheOldFile)
{
    Make("prefs", "old settings");
    // The temporary file's name is taken by a folder: nothing can be written.
    fs::create_directories(fFolder / (std::string("prefs") + kPWSaveSuffix));
    EXPECT_NE(WriteWholeFile(Spec("prefs"), "new", 3), kPWNoErr);
    EXPECT_EQ(Contents("prefs"), "old settings");

    // A folder is never replaced by a file.
    fs::create_directories(fFolder / "dir" / "inner");
    EXPECT_NE(WriteWholeFile(Spec("dir"), "new", 3), kPWNoErr);
    EXPECT_TRUE(fs::is_directory(fFolder / "dir" / "inner"));
    EXPECT_FALSE(fs::exists(fFolder / (std::string("dir") + kPWSaveSuffix)));

    // A missing folder on the way.
    EXPECT_NE(WriteWholeFile(Spec("no/such/folder"), "x", 1), kPWNoErr);
}

TEST_F(FileStreamTest, ModeRules)
{
    Make("f", Digits(10));
    PWFileStream stream;
    char buffer[16];
    int32_t count = -5;
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Close(), kPWErrBadState);
    EXPECT_EQ(stream.Read(buffer, 1, &count), kPWErrBadState);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream.SeekTo(0), kPWErrBadState);
    EXPECT_EQ(stream.SeekTo(-1), kPWErrIllegalSeek);  // checked before the state
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPosition(), PWFileStream::kNoPosition);

    ASSERT_EQ(stream.Open(Spec("f"), kPWFileRead), kPWNoErr);
    EXPECT_EQ(stream.SeekTo(3), kPWErrIllegalSeek);
    EXPECT_EQ(stream.SeekTo(0), kPWNoErr);
    EXPECT_EQ(stream.SeekToEnd(), kPWErrBadState);
    EXPECT_EQ(stream.Write("x", 1, nullptr), kPWErrBadState);
    EXPECT_EQ(stream.Read(buffer, -1, nullptr), kPWErrParameter);
    EXPECT_EQ(stream.Read(nullptr, 2, &count), kPWErrIllegalSeek);  // a skip is a seek
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream.Read(buffer, 4, &count), kPWNoErr);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(stream.Read(buffer, 10, &count), kPWErrIO);  // short
    EXPECT_EQ(count, 6);
    EXPECT_EQ(stream.Close(), kPWNoErr);
    EXPECT_EQ(stream.Close(), kPWErrBadState);

    ASSERT_EQ(stream.Open(Spec("f"), kPWFileReadSeek), kPWNoErr);
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.Write("x", 1, nullptr), kPWErrBadState);
    EXPECT_EQ(stream.Read(nullptr, 3, &count), kPWNoErr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_EQ(stream.SeekToEnd(), kPWNoErr);
    EXPECT_EQ(stream.GetPosition(), 10);
    // Opening again closes the old handle first.
    ASSERT_EQ(stream.Open(Spec("f"), kPWFileWrite), kPWNoErr);
    EXPECT_EQ(stream.Read(buffer, 1, nullptr), kPWErrBadState);
    EXPECT_EQ(stream.SeekToEnd(), kPWErrBadState);
    EXPECT_EQ(stream.SeekTo(2), kPWErrIllegalSeek);
    EXPECT_EQ(stream.Write("ab12", 4, &count), kPWNoErr);
    EXPECT_EQ(stream.Write(nullptr, 2, &count), kPWErrIllegalSeek);  // a skip is a seek
    EXPECT_EQ(stream.BytesWritten(), 4);
    EXPECT_EQ(stream.Close(), kPWNoErr);
    EXPECT_EQ(Contents("f"), std::string("ab12"));  // cut at the position

    ASSERT_EQ(stream.Open(Spec("f"), kPWFileReadWrite), kPWNoErr);
    EXPECT_EQ(stream.Write(nullptr, 1, &count), kPWNoErr);
    EXPECT_EQ(stream.BytesWritten(), 1);
    EXPECT_EQ(stream.Write("Z", 1, nullptr), kPWNoErr);
    EXPECT_EQ(stream.SeekTo(0), kPWNoErr);
    EXPECT_EQ(stream.Read(buffer, 4, nullptr), kPWNoErr);
    EXPECT_EQ(std::string(buffer, 4), "aZ12");
    EXPECT_EQ(stream.Close(), kPWNoErr);

    EXPECT_EQ(stream.Open(Spec("missing"), kPWFileRead), kPWErrFileNotFound);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.Open(PWFileSpec(), kPWFileRead), kPWErrFileNotFound);
    // The destructor closes a stream left open.
    {
        PWFileStream open;
        ASSERT_EQ(open.Open(Spec("created"), kPWFileReadWrite), kPWNoErr);
        EXPECT_EQ(open.Write("q", 1, nullptr), kPWNoErr);
    }
    EXPECT_EQ(Contents("created"), "q");
}
