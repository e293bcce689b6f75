// The timed-text splitter: pieces released as the clock reaches their stamps.
#include <gtest/gtest.h>

#include <string>

#include "script/PWCommandInterpreter.h"
#include "script/PWTimedScript.h"

namespace {

struct Timed {
    PWCommandInterpreter interpreter;
    PWTimedScript script;
    PWString piece;

    explicit Timed(const char *text, int32_t start = 0)
    {
        script.SetText(PWString(text), &interpreter);
        script.Start(start);
    }
    // The piece released at now, or "<none>".
    std::string Poll(int32_t now)
    {
        if (!script.Poll(now, &piece))
            return "<none>";
        return std::string(piece.Text(), (size_t)piece.Length());
    }
};

TEST(TimedScript, FinishedUntilTextIsSet)
{
    PWTimedScript script;
    PWString piece;
    EXPECT_TRUE(script.IsFinished());
    EXPECT_FALSE(script.Poll(0, &piece));
}

// Preprocessing ends the text with a CR, which the last piece carries.
TEST(TimedScript, TextWithoutStampsComesWholeAtFirstPoll)
{
    Timed t("print(1); print(2);", 500);
    EXPECT_EQ(t.Poll(500), "print(1); print(2);\r");
    EXPECT_TRUE(t.script.IsFinished());
    EXPECT_EQ(t.Poll(600), "<none>");
}

TEST(TimedScript, PiecesComeDueOnTheClock)
{
    // Times are counted from Start; a stamp names when the text after it is due.
    Timed t("a;0:01b;0:02.5c;", 1000);
    EXPECT_EQ(t.Poll(1000), "a;");
    EXPECT_EQ(t.script.NextTime(), 1000);
    EXPECT_EQ(t.Poll(1999), "<none>");
    EXPECT_EQ(t.Poll(2000), "b;");
    EXPECT_EQ(t.script.NextTime(), 2500);
    EXPECT_EQ(t.Poll(3499), "<none>");
    EXPECT_EQ(t.Poll(3500), "c;\r");
    EXPECT_TRUE(t.script.IsFinished());
}

TEST(TimedScript, StampAtTheStartGivesAnEmptyFirstPiece)
{
    Timed t("0:00print(1);");
    EXPECT_EQ(t.Poll(0), "");
    EXPECT_FALSE(t.script.IsFinished());
    EXPECT_EQ(t.Poll(0), "print(1);\r");
    EXPECT_TRUE(t.script.IsFinished());
}

TEST(TimedScript, QuotedAndParenthesisedStampsAreNotSplitPoints)
{
    Timed t("print(\"1:30 \\\"2:00\"); f(3:00); 0:01x");
    EXPECT_EQ(t.Poll(0), "print(\"1:30 \\\"2:00\"); f(3:00); ");
    EXPECT_EQ(t.script.NextTime(), 1000);
}

TEST(TimedScript, LongClockJumpsCountAsNoTime)
{
    // A step of ten seconds or more is dropped, so a stalled caller does not
    // release every piece at once.
    Timed t("a0:05b");
    EXPECT_EQ(t.Poll(0), "a");
    EXPECT_EQ(t.Poll(10000), "<none>");
    EXPECT_EQ(t.Poll(14999), "<none>");
    EXPECT_EQ(t.Poll(15000), "b\r");
}

TEST(TimedScript, StartRestartsTheScan)
{
    Timed t("a0:01b");
    EXPECT_EQ(t.Poll(0), "a");
    t.script.Start(50);
    EXPECT_EQ(t.Poll(50), "a");
}

}  // namespace
