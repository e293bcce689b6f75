// PWFileStream's modes and the whole-file helpers, natively and under Wine;
// files are made and read back with the standard library, not our code.
#include <string.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/PWDateTime.h"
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
    // A read-only file is refused, and keeps its contents and its flag.
    Make("prefs", "old settings");
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(Path("prefs"), writable, fs::perm_options::remove);
    EXPECT_EQ(WriteWholeFile(Spec("prefs"), "new", 3), kPWErrAccessDenied);
    EXPECT_EQ(Contents("prefs"), "old settings");
    EXPECT_EQ(fs::status(Path("prefs")).permissions() & writable, fs::perms::none);
    fs::permissions(Path("prefs"), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(WriteWholeFile(Spec("prefs"), "new", 3), kPWNoErr);
    EXPECT_EQ(Contents("prefs"), "new");

    // A folder is never replaced by a file.
    fs::create_directories(fFolder / "dir" / "inner");
    EXPECT_NE(WriteWholeFile(Spec("dir"), "new", 3), kPWNoErr);
    EXPECT_TRUE(fs::is_directory(fFolder / "dir" / "inner"));
    EXPECT_FALSE(fs::exists(fFolder / (std::string("dir") + kPWSaveSuffix)));

    // A missing folder on the way.
    EXPECT_NE(WriteWholeFile(Spec("no/such/folder"), "x", 1), kPWNoErr);
    for (const auto &entry : fs::directory_iterator(fFolder))
        EXPECT_EQ(entry.path().u8string().find(kPWSaveSuffix), std::string::npos) << entry.path();
}

// A link is followed: the file it names gets the bytes and the links stay
// links, through a chain of them and to a file not yet made.
TEST_F(FileStreamTest, WholeWriteThroughALink)
{
    fs::create_directories(Path("real"));
    Make("real/prefs", "old");
    std::error_code error;
    fs::create_symlink(fs::path("real") / "prefs", Path("link"), error);
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    fs::create_symlink(Path("link"), Path("link to link"));
    fs::create_symlink(fs::path("real") / "later", Path("dangling"));

    EXPECT_EQ(WriteWholeFile(Spec("link to link"), "new", 3), kPWNoErr);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link to link"))));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link"))));
    EXPECT_EQ(Contents("real/prefs"), "new");
    EXPECT_EQ(WriteWholeFile(Spec("dangling"), "made", 4), kPWNoErr);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("dangling"))));
    EXPECT_EQ(Contents("real/later"), "made");
    for (const char *folder : {"", "real"})
        for (const auto &entry : fs::directory_iterator(fFolder / folder))
            EXPECT_EQ(entry.path().u8string().find(kPWSaveSuffix), std::string::npos) << entry.path();
}

// Saves racing from several threads while another reads: every read sees one
// save whole, never an empty or mixed file. Where the system refuses to
// replace a file that is open (Windows), a save waits for the others and the
// reader, and fails only with the clear error of a file in use. The reader
// reads again once another save has landed, so it never keeps the file from
// every save however the machine is loaded.
TEST_F(FileStreamTest, RacingWholeWritesNeverTear)
{
    // Writer w saves 1000 * (w + 1) bytes of the letter 'a' + w.
    const int kWriters = 4, kSaves = 60;
    auto sizeOf = [](char letter) { return (size_t)(1000 * (letter - 'a' + 1)); };
    Make("shared", std::string(sizeOf('a'), 'a'));
    std::atomic<int> running{kWriters}, saved{0}, otherError{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.emplace_back([&, w] {
            const std::string bytes(sizeOf((char)('a' + w)), (char)('a' + w));
            for (int i = 0; i < kSaves; i++) {
                const PWErrorCode err = WriteWholeFile(Spec("shared"), bytes.data(), (int32_t)bytes.size());
                if (err == kPWNoErr)
                    saved++;
                else if (err != kPWErrFileInUse)
                    otherError = err;
            }
            running--;
        });
    }
    int reads = 0, torn = 0, refused = 0, seen = -1;
    std::string example;
    while (running > 0 || reads == 0) {
        if (saved == seen && running > 0) {
            std::this_thread::yield();
            continue;
        }
        std::ifstream in(Path("shared"), std::ios::binary);
        if (!in) {
            refused++;  // Windows refuses to open a file while it is replaced
            continue;
        }
        seen = saved;
        const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        reads++;
        if (got.empty() || got.size() != sizeOf(got[0]) || got.find_first_not_of(got[0]) != std::string::npos) {
            torn++;
            example = got.substr(0, 40);
        }
    }
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads (" << refused << " opens refused), e.g. " << example.size()
                       << " bytes: " << example;
    EXPECT_EQ(otherError, kPWNoErr) << saved << " of " << kWriters * kSaves << " saves went through";
    EXPECT_GT(saved, 0);
    for (const auto &entry : fs::directory_iterator(fFolder))
        EXPECT_EQ(entry.path().u8string().find(kPWSaveSuffix), std::string::npos) << entry.path();
}

// A killed save leaves its temporary file; a later save of the same file
// removes those not written to for an hour, and nothing else: not a fresh
// one (a save in progress, here held open too), not another file's, not a
// name the saves never make.
TEST_F(FileStreamTest, SavesRemoveStaleLeftoversOfEarlierSaves)
{
    namespace fs = std::filesystem;
    const auto age = [this](const char *name, int64_t seconds) {
        fs::last_write_time(Path(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };
    const int64_t stale = kPWSaveLeftoverAge + 60, fresh = kPWSaveLeftoverAge - 600;
    const struct {
        const char *name;
        int64_t age;
        bool removed;
    } kFiles[] = {
        {"t.pwtome.0123abcd.pwsave", stale, true},
        {"t.pwtome.ffffffff.pwsave", 30 * 24 * 3600, true},
        {"t.pwtome.89abcdef.pwsave", fresh, false},
        {"t.pwtome.0123abc.pwsave", stale, false},
        {"t.pwtome.0123abcg.pwsave", stale, false},
        {"t.pwtome.0123abcd.pwsave.bak", stale, false},
        {"t.pwtome.0123abcd.pwsav", stale, false},
        {"xt.pwtome.0123abcd.pwsave", stale, false},
        {"t.pwtom.0123abcd.pwsave", stale, false},
        {"t.pwtome", stale, false},
    };
    for (const auto &f : kFiles) {
        Make(f.name, f.name);
        age(f.name, f.age);
    }
    Make("t.pwtome.00000000.pwsave", "in progress");
    PWFileStream inProgress;
    ASSERT_EQ(inProgress.Open(Spec("t.pwtome.00000000.pwsave"), kPWFileReadWrite), kPWNoErr);

    ASSERT_EQ(WriteWholeFile(Spec("t.pwtome"), "new", 3), kPWNoErr);
    EXPECT_EQ(Contents("t.pwtome"), "new");
    for (const auto &f : kFiles) {
        if (strcmp(f.name, "t.pwtome") != 0) {
            EXPECT_EQ(fs::exists(Path(f.name)), !f.removed) << f.name;
        }
    }
    EXPECT_EQ(inProgress.Write("!", 1, nullptr), kPWNoErr);
    EXPECT_EQ(inProgress.Close(), kPWNoErr);
    EXPECT_EQ(Contents("t.pwtome.00000000.pwsave"), "!n progress");
    // Only leftovers: the save's own temporary file is gone.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(fFolder))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 9);
}

// The platform's file times and NowSeconds are one clock in any zone (CTest
// runs this east and west of UTC): the leftover clean-up compares them. The
// file system stamps in whole ticks of a coarser clock, so a file written
// just after a second began may show the second before.
TEST_F(FileStreamTest, FileTimesAndNowAreOneClock)
{
    const int64_t before = NowSeconds();
    ASSERT_EQ(WriteWholeFile(Spec("now"), "now", 3), kPWNoErr);
    PWFileInfo info;
    info.Reset();
    ASSERT_EQ(Spec("now").GetInfo(&info), kPWNoErr);
    const int64_t after = NowSeconds();
    EXPECT_LE(before - 1, info.modified);
    EXPECT_LE(info.modified, after);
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
