/*
 * Tests the script message list. Texts are built from code templates and arguments, with
 * severities, counts by severity mask, and source excerpts with a caret column. Messages are
 * printed to a sink filtered by severity and moved or copied between lists, including into a list
 * that cannot grow. CollectingSink records each write and marks flushed ones with "|".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/PWTextSink.h"
#include "script/PWScriptMessages.h"
#include "tests/tools/pwleaks.h"

namespace {

class CollectingSink : public PWTextSink {
public:
    int Write(const char *text, int length, bool flush) override
    {
        if (text)
            writes.push_back(std::string(text, length < 0 ? strlen(text) : (size_t)length) + (flush ? "|" : ""));
        return 0;
    }
    std::vector<std::string> writes;
};

}  // namespace

TEST(ScriptMessages, TextsAndSeverities)
{
    PWScriptMessageList list;
    // Add takes the code, position, length and then template arguments.
    list.Add(17, 3, 1, "')'");
    EXPECT_STREQ("Error: ')' expected", list.Message(1)->text.Text());
    // A second argument beyond the template's one slot leaves no trace in the text.
    list.Add(28, -1, 0, "main@i()", "ignored");
    EXPECT_STREQ("Link Error: symbol 'main@i()' is multiply defined", list.Message(2)->text.Text());
    list.Add(4, 0, 0);  // an absent argument is empty
    EXPECT_STREQ("Error: global variable '' not initialized", list.Message(3)->text.Text());
    // Two distinct codes share one text.
    EXPECT_STREQ(PWScriptMessageText(45), PWScriptMessageText(57));
    // Codes without a template, such as 67 and -1, give empty text.
    EXPECT_STREQ("", PWScriptMessageText(67));
    EXPECT_STREQ("", PWScriptMessageText(-1));
    list.Add(99, 0, 0);
    EXPECT_STREQ("", list.Message(4)->text.Text());

    const int warnings[] = {46, 47, 48, 49, 50, 59, 62, 63};
    int counted = 0;
    for (int code = 0; code <= 70; ++code) {
        const bool warning = PWScriptSeverity(code) == kPWScriptWarning;
        counted += warning;
        const std::string text = PWScriptMessageText(code);
        // For codes from 2 to the last, the text starts with "Warning: " exactly when the severity
        // is a warning.
        if (code <= kPWScriptLastMessageCode && code > 1) {
            EXPECT_EQ(warning, text.rfind("Warning: ", 0) == 0) << code;
        }
    }
    // Only the number of warnings in 0 to 70 is compared with the listed eight, not which codes
    // they are.
    EXPECT_EQ((int)(sizeof warnings / sizeof warnings[0]), counted);

    list.Clear();
    list.Add(46, 0, 1);
    list.Add(62, 0, 1);
    EXPECT_EQ(0, list.ErrorCount());
    list.Add(2, 0, 1);
    // With two warnings and one error, mask 1 counts only the error and mask 2 counts only the
    // warnings; 3 and 7 count all three.
    EXPECT_EQ(1, list.Count(1));
    EXPECT_EQ(2, list.Count(2));
    EXPECT_EQ(3, list.Count(7));
    EXPECT_EQ(3, list.Count(3));

    // A framework error is stored as code 1 with the framework's own text.
    list.AddFrameworkError(kPWErrFileNotFound, 4, 7);
    EXPECT_EQ(1, list.Message(4)->code);
    EXPECT_STREQ("File/Folder not found", list.Message(4)->text.Text());
    EXPECT_EQ(2, list.ErrorCount());
}

TEST(ScriptMessages, ExcerptsAndCaret)
{
    PWScriptSourceRecord source;
    source.stage = 2;
    source.name = "main";
    source.text = "first line\nx = (b;\r\nlast";
    PWScriptMessageList list;
    list.Add(11, 0, 1);
    // With no source pushed, a message has source id 0, no excerpt and caret column -1.
    EXPECT_EQ(0, list.Message(1)->sourceId);
    EXPECT_TRUE(list.Message(1)->excerpt.IsEmpty());
    EXPECT_EQ(-1, list.Message(1)->caretColumn);

    list.PushSource(&source);
    // Position 17 is the ';' of "x = (b;", because the first line and its newline take 11 bytes.
    // The "\r" is left out of the excerpt.
    list.Add(17, 17, 1, "')'");
    const PWScriptMessage *m = list.Message(2);
    // The id comes from the record's stage, 2.
    EXPECT_EQ(2, m->sourceId);
    EXPECT_STREQ("main: x = (b;", m->excerpt.Text());
    // The caret column counts the "main: " prefix, so 6 + 6 = 12, which points at ';'.
    EXPECT_EQ(';', m->excerpt[m->caretColumn]);
    // Outside the text: nothing to show, nothing read.
    list.Add(11, -1, 1);
    list.Add(11, 5000, 1);
    for (int i : {3, 4}) {
        EXPECT_TRUE(list.Message(i)->excerpt.IsEmpty());
        EXPECT_EQ(-1, list.Message(i)->caretColumn);
    }
    // A position at the end of the text still shows the last line, with the caret just past it.
    list.Add(11, source.text.Length(), 1);
    EXPECT_STREQ("main: last", list.Message(5)->excerpt.Text());
    EXPECT_EQ((int)strlen("main: last"), list.Message(5)->caretColumn);

    // 500 bytes into a 1,000-byte line: 100 bytes each side and the byte itself.
    PWScriptSourceRecord wide;
    std::string line;
    for (int i = 0; i < 1000; ++i)
        line += (char)('a' + i % 26);
    wide.text = line.c_str();
    wide.name = "w";
    list.PushSource(&wide);
    list.Add(18, 500, 1);
    m = list.Message(6);
    // Bytes 400 to 600 of the line, that is, 201 bytes after "w: ".
    EXPECT_EQ(std::string("w: ") + line.substr(400, 201), m->excerpt.Text());
    EXPECT_EQ(3 + 100, m->caretColumn);
    list.PopSource();
    list.PopSource();
    // Three pops for two pushes.
    list.PopSource();  // the bottom entry stays
    EXPECT_EQ(nullptr, list.CurrentSource());
}

TEST(ScriptMessages, PrintAppendAndCopy)
{
    PWScriptSourceRecord source;
    source.name = "s";
    source.text = "abc";
    PWScriptMessageList a, b;
    b.PushSource(&source);
    b.Add(47, 1, 1);
    b.Add(16, 2, 1);
    // true copies, so b keeps both messages.
    a.Append(&b, true);
    EXPECT_EQ(2, b.Count(7));
    EXPECT_EQ(1, a.ErrorCount());
    // false moves, so b is left empty and a holds four.
    a.Append(&b, false);
    EXPECT_EQ(0, b.Count(7));
    EXPECT_EQ(0, b.ErrorCount());
    EXPECT_EQ(4, a.Count(7));
    EXPECT_EQ(2, a.ErrorCount());

    CollectingSink sink;
    // With excerpts on and the error level, only the two errors print, each followed by its
    // indented excerpt. Every write is flushed and carries the prefix.
    a.Print(&sink, true, kPWScriptError, "> ");
    const std::vector<std::string> want = {"> Error: unexpected token|", ">    s: abc|", "> Error: unexpected token|",
                                           ">    s: abc|"};
    EXPECT_EQ(want, sink.writes);
    sink.writes.clear();
    // At the warning level with no excerpts, only the two warning texts print.
    a.Print(&sink, false, kPWScriptWarning, "");
    EXPECT_EQ((std::vector<std::string>{"Warning: assignment has no side effect|",
                                        "Warning: assignment has no side effect|"}),
              sink.writes);

    PWScriptMessage copy(*a.Message(2));
    EXPECT_EQ(16, copy.code);
    // The caret is 3 for "s: " plus position 2.
    EXPECT_EQ(2, copy.caretColumn - 3);
}

// The list's array cannot grow (natively the address sanitizer refuses
// blocks above 1 MB, see CMakeLists.txt, and 20,000 slots would take more
// at the next growth): a move takes what fits, in order, and the messages
// it cannot take stay with the other list, counted there.
TEST(ScriptMessages, AMoveIntoAFullListLeavesTheRestWhereTheyAre)
{
#if !defined(PW_CHECKS_LEAKS)
    GTEST_SKIP() << "needs the address sanitizer's limit on one allocation";
#endif
    const int32_t before = 20000;
    PWScriptMessageList full;
    // 20,000 warnings and then one error fill the list near its limit.
    for (int32_t i = 0; i < before; ++i)
        full.Add(46, 0, 0);
    full.Add(16, 0, 0);
    ASSERT_EQ(before + 1, full.MessageCount());

    // Errors and warnings in turn, each error a code of its own.
    PWScriptMessageList other;
    const int32_t count = 40;
    for (int32_t i = 0; i < count; ++i)
        other.Add(i % 2 ? 47 : 100 + i, 0, 0);
    ASSERT_EQ(count / 2, other.ErrorCount());
    // Counts the even indices in [first, last), which are the errors.
    const auto errorsAmong = [](int32_t first, int32_t last) {
        int32_t n = 0;
        for (int32_t i = first; i < last; ++i)
            n += i % 2 ? 0 : 1;
        return n;
    };
    // Twice: the second move takes what room the list found since.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        full.Append(&other, false);
        // Counts every message taken from other so far, across both rounds.
        const int32_t moved = full.MessageCount() - (before + 1);
        ASSERT_GT(moved, 0);  // the room there was
        ASSERT_LT(moved, count) << "the list grew after all";
        EXPECT_EQ(1 + errorsAmong(0, moved), full.ErrorCount());
        ASSERT_EQ(count - moved, other.MessageCount());
        EXPECT_EQ(errorsAmong(moved, count), other.ErrorCount());
        for (int32_t i = 0; i < count; ++i) {
            const PWScriptMessage *message =
                i < moved ? full.Message(before + 2 + i) : other.Message(i - moved + 1);
            EXPECT_EQ(i % 2 ? 47 : 100 + i, message->code) << i;
        }
    }
    // Nothing allocated in this test may remain unfreed.
    EXPECT_FALSE(pwtest::Leaked());
}
