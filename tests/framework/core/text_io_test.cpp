/*
 * Tests the text output and input classes. Sinks are checked through RecordingSink, which logs
 * each Write call, including the process-wide log sink that threads may swap or delete while
 * others write through it. PWStringWriter is checked for appending and quoting. PWTextReader is
 * checked for tokens, numbers, lines and raw bytes, both over one whole text and through
 * ChunkReader, which feeds the same text in small refills. The refill tests compare the two
 * readings, so any token split across a refill boundary shows up as a difference.
 */
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWStringWriter.h"
#include "framework/core/PWTextReader.h"
#include "framework/core/PWMutex.h"
#include "framework/core/PWTextSink.h"
#include "tests/tools/pwhang.h"
#include "tests/tools/pwwatchdog.h"

namespace {

// Records every Write call.
class RecordingSink : public PWTextSink {
public:
    // isNull tells a null write, which the sink helpers use for a bare flush, apart from a write
    // of empty text.
    struct Call {
        std::string text;
        bool isNull;
        bool flush;
    };
    std::vector<Call> calls;
    // A length of -1 on non-null text means "up to the NUL". Every call is recorded and reports
    // success.
    int Write(const char *text, int length, bool flush) override
    {
        if (text && length < 0)
            length = (int)strlen(text);
        calls.push_back({text ? std::string(text, (size_t)length) : std::string(), text == nullptr, flush});
        return 0;
    }
    using PWTextSink::Write;
    // Changed is protected. It advances ChangeStamp, which starts at 1.
    void Touch() { Changed(); }
    std::string All() const
    {
        std::string s;
        for (const Call &c : calls)
            s += c.text;
        return s;
    }
};

// Hands the text out in pieces of a fixed size, as a file or socket reader
// would, so every token can cross a refill.
class ChunkReader : public PWTextReader {
public:
    // The base reader starts with kPWErrBadState, so the status is set to 0 to make this reader
    // readable before its first refill.
    ChunkReader(const std::string &text, int chunk) : fText(text), fChunk(chunk)
    {
        fStatus = 0;
    }
    // Each call hands out the next piece of at most fChunk bytes, counts it, and returns the
    // current status.
    int Refill() override
    {
        // Once the text is used up, the base Refill runs, which these tests expect to end with
        // kPWErrEndOfInput.
        if (fNext >= fText.size())
            return PWTextReader::Refill();
        const size_t n = std::min(fText.size() - fNext, (size_t)fChunk);
        // A private copy per piece: the previous one must not be read again.
        fPiece.assign(fText, fNext, n);
        fNext += n;
        SetBuffer(fPiece.data(), (int)n);
        ++refills;
        return fStatus;
    }
    int refills = 0;

private:
    std::string fText, fPiece;
    size_t fNext = 0;
    int fChunk;
};

// Collects tokens until NextToken returns 0 or less, which happens at the end or on an error.
std::vector<std::string> Tokens(PWTextReader &reader, bool tokenMode)
{
    std::vector<std::string> out;
    const char *p;
    for (int n; (n = reader.NextToken(&p, tokenMode)) > 0;)
        out.emplace_back(p, (size_t)n);
    return out;
}

// Pass an explicit length to keep embedded NULs; -1 measures with strlen.
PWString Str(const char *text, int length = -1) { return PWString(text, length < 0 ? (int)strlen(text) : length); }

}  // namespace

// A fresh sink has stamp 1, and Touch moves it to 2. Drawing and measuring are not implemented by
// the base sink.
TEST(TextSink, WritingForms)
{
    RecordingSink sink;
    EXPECT_EQ(sink.ChangeStamp(), 1);
    sink.Touch();
    EXPECT_EQ(sink.ChangeStamp(), 2);
    EXPECT_EQ(sink.Draw(nullptr, nullptr), kPWErrUnimplemented);
    EXPECT_EQ(sink.GetExtent(nullptr), kPWErrUnimplemented);
    EXPECT_FALSE(sink.IsInteractive());

    const PWString s = Str("ab\0c", 4);
    sink.WriteText("one");
    sink.Write(&s);
    sink.Write((const PWString *)nullptr);  // nothing
    sink.WriteAndFlush(&s);
    sink.WriteAndFlush(nullptr);  // a flush only
    sink.Flush();
    // The calls are "one", s, s with flush, then two null flushes from WriteAndFlush(nullptr) and
    // Flush. The null Write adds no call.
    ASSERT_EQ(sink.calls.size(), 5u);
    EXPECT_EQ(sink.calls[0].text, "one");
    EXPECT_FALSE(sink.calls[0].flush);
    EXPECT_EQ(sink.calls[1].text, std::string("ab\0c", 4));
    EXPECT_FALSE(sink.calls[1].flush);
    EXPECT_EQ(sink.calls[2].text, std::string("ab\0c", 4));
    EXPECT_TRUE(sink.calls[2].flush);
    for (int i : {3, 4})
        EXPECT_TRUE(sink.calls[i].isNull && sink.calls[i].flush);
}

TEST(TextSink, PrintfOfAnyLength)
{
    RecordingSink sink;
    sink.Printf("%d%%-%s", 42, "x");
    const std::string big(2000, 'q');
    // A 2000-byte argument and a 4001-byte result must reach Write whole, with no limit on the
    // formatted length.
    sink.Printf("%s", big.c_str());
    sink.Printf("%s|%s", big.c_str(), big.c_str());
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].text, "42%-x");
    EXPECT_EQ(sink.calls[1].text, big);
    EXPECT_EQ(sink.calls[2].text, big + "|" + big);
    for (const auto &c : sink.calls)
        EXPECT_FALSE(c.flush);
}

TEST(TextSink, RegisteredLogSink)
{
    // With no sink registered, the text is dropped.
    PWWriteToLogSink("nobody listens");
    {
        RecordingSink sink;
        PWSetLogSink(&sink);
        EXPECT_EQ(PWGetLogSink(), &sink);
        PWWriteToLogSink("hello ");
        // The text is passed through as it is: "%d" is not expanded.
        PWWriteToLogSink("100%d");
        EXPECT_EQ(sink.All(), "hello 100%d");
        // A second sink replaces the first; the first one's end leaves it.
        auto *other = new RecordingSink;
        PWSetLogSink(other);
        // Deleting the registered sink clears the registration, so the getter then returns null.
        delete other;
        EXPECT_EQ(PWGetLogSink(), nullptr);
        PWSetLogSink(&sink);
    }
    // Destroyed while registered: the registration is gone with it.
    EXPECT_EQ(PWGetLogSink(), nullptr);
    PWWriteToLogSink("still nobody");
}

// A sink with parts of its own that its destructor frees, as the script
// console has; it counts writes that found it already on its way out.
class OwnPartsSink : public PWTextSink {
public:
    // fWrites lives on the heap so that a Write running after the destructor would touch freed
    // memory, not a member that is still valid.
    explicit OwnPartsSink(std::atomic<int> *late) : fLate(late), fWrites(new std::atomic<int>(0)) {}
    ~OwnPartsSink() override
    {
        // Removal comes before fGone is set and before fWrites is freed. A write that still
        // entered after this point would be counted in fLate.
        PWRemoveLogSink(this);
        fGone = true;
        delete fWrites;
    }
    // fGone is checked before and after the yield to catch a write that overlaps the destructor at
    // either end.
    int Write(const char *text, int length, bool flush) override
    {
        if (fGone)
            ++*fLate;
        ++*fWrites;
        std::this_thread::yield();
        if (fGone)
            ++*fLate;
        return 0;
    }

private:
    std::atomic<int> *fLate;
    std::atomic<int> *fWrites;
    std::atomic<bool> fGone{false};
};

TEST(TextSink, ALogSinkReplacedOrDeletedWhileThreadsWriteIsNeverUsedAfterwards)
{
    std::atomic<int> late{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i) {
        writers.emplace_back([&] {
            while (!done)
                PWWriteToLogSink("entry\n");
        });
    }
    // Each round registers, replaces and deletes two sinks while three threads keep writing to
    // whatever sink is registered.
    for (int round = 0; round < 2000; ++round) {
        auto *first = new OwnPartsSink(&late), *second = new OwnPartsSink(&late);
        PWSetLogSink(first);
        std::this_thread::yield();
        // Replaced: no writer is inside the first once this returns.
        PWSetLogSink(second);
        // Deleting the first sink right after the replacement relies on PWSetLogSink returning
        // only when no writer is left inside it.
        delete first;
        std::this_thread::yield();
        // The second sink is deleted while still registered, so its own PWRemoveLogSink must
        // likewise wait for writers inside it.
        delete second;
    }
    done = true;
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(late.load(), 0);
    EXPECT_EQ(PWGetLogSink(), nullptr);
}

// Until done holds, or false once the hang guard has passed.
bool Within(const std::function<bool()> &done)
{
    // Polls without sleeping until kPWHangGuardMs has passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPWHangGuardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A sink that, once two threads are inside its Write, is replaced or removed
// there by both at once, or by one holding a lock of the sink's own that the
// other waits for (as the script console's Write holds one).
class SelfReplacingSink : public PWTextSink {
public:
    bool holdLock = false;
    PWTextSink *replacement = nullptr;
    std::atomic<int> inside{0}, done{0};
    std::atomic<bool> timedOut{false}, locked{false};
    int Write(const char *text, int length, bool flush) override
    {
        // order is 0 for the first thread in and 1 for the second. Each then waits until both are
        // inside, so the replacement happens while the other is still in Write.
        const int order = inside++;
        if (!Within([this] { return inside.load() == 2; }))
            timedOut = true;
        if (!holdLock) {
            if (order == 0)
                PWSetLogSink(replacement);
            else
                PWRemoveLogSink(this);
        } else if (order == 0) {
            // The first thread replaces the sink while holding fLock. The second thread is blocked
            // on fLock inside this same Write, so PWSetLogSink must return without waiting for it,
            // or neither thread could finish.
            fLock.Lock(kPWWaitForever);
            locked = true;
            PWSetLogSink(replacement);
            fLock.Unlock();
        } else {
            // The second thread waits until the first holds the lock, so that it then blocks on
            // fLock.
            if (!Within([this] { return locked.load(); }))
                timedOut = true;
            fLock.Lock(kPWWaitForever);
            fLock.Unlock();
        }
        done++;
        return 0;
    }

private:
    PWMutex fLock;
};

TEST(TextSink, ALogSinkReplacedFromInsideItsWriteWhileAnotherThreadIsInsideItToo)
{
    for (const bool holdLock : {false, true}) {
        SCOPED_TRACE(holdLock);
        RecordingSink next;
        SelfReplacingSink sink;
        sink.holdLock = holdLock;
        sink.replacement = holdLock ? &next : nullptr;
        PWSetLogSink(&sink);
        // EndsOrFails turns a hang in the two writes into a failure instead of a stuck run.
        pwtest::EndsOrFails("a sink replaced from inside its own Write", [] {
            std::thread other([] { PWWriteToLogSink("a"); });
            PWWriteToLogSink("b");
            other.join();
        });
        EXPECT_EQ(sink.done.load(), 2);
        EXPECT_FALSE(sink.timedOut.load());
        // Without the lock, one thread replaces the sink with null and the other removes it, so
        // null remains. With the lock, the replacement sink remains.
        EXPECT_EQ(PWGetLogSink(), holdLock ? &next : nullptr);
        PWSetLogSink(nullptr);
    }
}

TEST(StringWriter, WritesAndExtends)
{
    PWStringWriter w;
    EXPECT_EQ(w.Write("ab", 2), 0);
    EXPECT_EQ(w.Write(nullptr, 5), 0);
    EXPECT_EQ(w.Write("zz", 0), 0);
    // Write with a null pointer and a zero length add nothing. Extend(4, true) adds four zero
    // bytes, and Extend(0) adds none.
    EXPECT_EQ(w.Extend(4, true), 0);
    EXPECT_EQ(w.Extend(0, true), 0);
    w.AppendChar('c');
    w.AppendInt(-9223372036854775807LL - 1);
    w.AppendChar(' ');
    w.AppendFloat(2.5, 3);
    PWString out;
    w.GetString(&out);
    // 2 + 4 + 1 + 20 + 1 + 3 = 31 bytes. INT64_MIN is written with all its digits, and 2.5 at 3
    // decimals drops the trailing zeros.
    EXPECT_EQ(std::string(out.Text(), (size_t)out.Length()),
              std::string("ab\0\0\0\0c-9223372036854775808 2.5", 31));
    // GetString hands out a string on the writer's own buffer.
    EXPECT_TRUE(out.SharesBufferWith(w.String()));

    // Room without the zero flag has the asked length.
    EXPECT_EQ(w.Extend(3, false), 0);
    // 31 + 3: the length grows by the amount asked for.
    EXPECT_EQ(w.String().Length(), 34);
}

TEST(StringWriter, WriteQuoted)
{
    PWStringWriter w;
    // Each call wraps its text in quotes. Quote, backslash, tab and newline get backslash escapes,
    // other control bytes and bytes 0x80 and above become uppercase \x hex, and NUL becomes \0.
    w.WriteQuoted("say \"hi\"\\\t\n\x01\xc3", -1);
    w.WriteQuoted(Str("a\0b", 3));
    EXPECT_STREQ(w.String().Text(), "\"say \\\"hi\\\"\\\\\\t\\n\\x01\\xC3\"\"a\\0b\"");
}

TEST(TextReader, TokensNumbersAndStatus)
{
    PWTextReader r;
    // Before any text is set, the status is kPWErrBadState and no token is returned.
    EXPECT_EQ(r.Status(), kPWErrBadState);
    const char *p;
    EXPECT_EQ(r.NextToken(&p, true), 0);

    r.SetText(Str("12\n\n3.5"));
    EXPECT_EQ(r.ReadInt(), 12);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.ReadFloat(), 3.5);
    PWString word = Str("old");
    // At the end, ReadWord returns kPWErrEndOfInput and empties the word it was given. ReadInt and
    // ReadChar then return 0.
    EXPECT_EQ(r.ReadWord(&word), kPWErrEndOfInput);
    EXPECT_TRUE(word.IsEmpty());
    EXPECT_EQ(r.ReadInt(), 0);
    EXPECT_EQ(r.ReadChar(), 0);

    // The last token comes with the end status; bytes of 0x80 and above
    // are token bytes.
    r.SetText(Str(" \xc3\xa9t\xc3\xa9\t x"));
    // The last token is still returned with 0. The end status appears only after it has been
    // consumed.
    EXPECT_EQ(r.ReadWord(&word), 0);
    EXPECT_STREQ(word.Text(), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(r.ReadChar(), 'x');
    EXPECT_EQ(r.Status(), kPWErrEndOfInput);

    // Reset returns the reader to kPWErrBadState, and reads then report that status.
    r.Reset();
    EXPECT_EQ(r.Status(), kPWErrBadState);
    EXPECT_EQ(r.ReadWord(nullptr), kPWErrBadState);
}

TEST(TextReader, Lines)
{
    PWTextReader r;
    // Leading blanks and control bytes are skipped and trailing blanks kept, "\r\n" and "\n" end a
    // line, and empty lines are skipped.
    r.SetText(Str("   first line  here \r\nsecond\ttab\r\n\r\n\n  \x01 third\n"));
    PWString line;
    EXPECT_EQ(r.ReadLine(&line), 0);
    EXPECT_STREQ(line.Text(), "first line  here ");
    EXPECT_EQ(r.ReadLine(&line), 0);
    EXPECT_STREQ(line.Text(), "second\ttab");
    EXPECT_EQ(r.ReadLine(&line), 0);
    EXPECT_STREQ(line.Text(), "third");
    EXPECT_EQ(r.ReadLine(&line), kPWErrEndOfInput);
    EXPECT_TRUE(line.IsEmpty());

    // The text stays readable when the caller's string changes.
    PWString text = Str("kept words");
    r.SetText(text);
    // The reader must still see the text it was given, not the caller's changed string.
    text.Set("changed!", 8);
    EXPECT_EQ(r.ReadWord(&line), 0);
    EXPECT_STREQ(line.Text(), "kept");
}

TEST(TextReader, RawBytes)
{
    PWTextReader r;
    r.SetText(Str("abcdef"));
    char buf[16];
    memset(buf, '.', sizeof buf);
    // Asking for 10 of 6 bytes copies the 6, reports the end, and leaves buf[6] untouched.
    EXPECT_EQ(r.Read(buf, 10), kPWErrEndOfInput);
    EXPECT_EQ(std::string(buf, 7), "abcdef.");

    r.SetText(Str("abcdef"));
    // A null buffer skips the bytes, so the next read starts at 'c'.
    EXPECT_EQ(r.Read(nullptr, 2), 0);
    EXPECT_EQ(r.Read(buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "cdef");

    // A string read short of its length keeps only the bytes read.
    r.SetText(Str("xy z"));
    PWString s;
    EXPECT_EQ(r.ReadString(2, &s), 0);
    EXPECT_STREQ(s.Text(), "xy");
    // Only " z" remains, so the result holds those 2 bytes and the end status.
    EXPECT_EQ(r.ReadString(5, &s), kPWErrEndOfInput);
    EXPECT_EQ(s.Length(), 2);
    EXPECT_STREQ(s.Text(), " z");
}

TEST(TextReader, RefillsGiveTheSameTokensAndLines)
{
    const char *texts[] = {
        "", "a", "  12 345\t6789\n\nlast", "one two\r\nthree  four \r\n\r\n five\n",
        "\xc3\xa9\xc3\xa8 \x80\xff\n", "tail blanks   \n\t ", "x\ry\rz", "a\x01" "b\x1f" "c d",
    };
    for (const char *text : texts) {
        for (int tokenMode = 0; tokenMode < 2; ++tokenMode) {
            PWTextReader whole;
            whole.SetText(Str(text));
            const std::vector<std::string> want = Tokens(whole, tokenMode != 0);
            // For each text and mode, every chunk size must give the tokens of a single whole-text
            // read, and end with kPWErrEndOfInput.
            for (int chunk : {1, 2, 3, 7}) {
                SCOPED_TRACE(testing::Message() << "text \"" << text << "\" mode " << tokenMode << " chunk " << chunk);
                ChunkReader r(text, chunk);
                EXPECT_EQ(Tokens(r, tokenMode != 0), want);
                EXPECT_EQ(r.Status(), kPWErrEndOfInput);
                if (chunk == 1) {
                    // With one-byte pieces, there is one refill per byte; the empty text gets
                    // none.
                    EXPECT_EQ(r.refills, (int)strlen(text));
                }
            }
        }
    }

    // Numbers and raw bytes across one-byte refills.
    ChunkReader r("  -1234 5.25\nabcdefgh", 1);
    // Digits, a sign and a decimal point each arrive in their own refill here.
    EXPECT_EQ(r.ReadInt(), -1234);
    EXPECT_EQ(r.ReadFloat(), 5.25);
    char buf[8];
    EXPECT_EQ(r.Read(buf, 5), 0);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    // Only "fgh" is left, so the read copies 3 bytes and reports the end.
    EXPECT_EQ(r.Read(buf, 5), kPWErrEndOfInput);
    EXPECT_EQ(std::string(buf, 3), "fgh");
}
