#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <gtest/gtest.h>

#include <string>

#include "framework/core/PWDateTime.h"

namespace {

std::string Format(int32_t day, int32_t seconds, int32_t offset)
{
    char buf[kPWDateTimeTextSize];
    const int n = FormatDateTime(buf, sizeof buf, PWDateTime{day, seconds, offset});
    EXPECT_EQ(n, (int)strlen(buf));
    return buf;
}

}  // namespace

TEST(DateTime, DayNumberOfYear)
{
    const struct { int year; int32_t day; } cases[] = {
        {1900, 0}, {1901, 365}, {2000, 36524}, {2001, 36890}, {2100, 73049}, {2101, 73414},
        {1899, 0}, {-5, 0}, {1970, kPWDay1970},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DayNumberOfYear(c.year), c.day) << c.year;
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
}

TEST(DateTime, FormatDateTime)
{
    EXPECT_EQ(Format(0, 3723, 3600), "01-JAN-1900, 01:02:03 (UTC+1)");
    // 1 and 31 December, in a plain and in a leap year.
    EXPECT_EQ(Format(DayNumberOfYear(2023) + 334, 0, 0), "01-DEC-2023, 00:00:00 (UTC+0)");
    EXPECT_EQ(Format(DayNumberOfYear(2023) + 364, 86399, 0), "31-DEC-2023, 23:59:59 (UTC+0)");
    EXPECT_EQ(Format(DayNumberOfYear(2024) + 335, 0, 0), "01-DEC-2024, 00:00:00 (UTC+0)");
    EXPECT_EQ(Format(DayNumberOfYear(2024) + 365, 0, 0), "31-DEC-2024, 00:00:00 (UTC+0)");
    EXPECT_EQ(Format(DayNumberOfYear(2024) + 59, 0, 0), "29-FEB-2024, 00:00:00 (UTC+0)");
    // Whole hours, truncated toward zero.
    EXPECT_EQ(Format(0, 0, 19800), "01-JAN-1900, 00:00:00 (UTC+5)");
    EXPECT_EQ(Format(0, 0, -12600), "01-JAN-1900, 00:00:00 (UTC-3)");
    EXPECT_EQ(Format(0, 0, -1800), "01-JAN-1900, 00:00:00 (UTC+0)");
    // Before 1900 the calendar runs on backwards.
    EXPECT_EQ(Format(-1, 0, 0), "31-DEC-1899, 00:00:00 (UTC+0)");

    // A short buffer gets a cut, terminated text.
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(FormatDateTime(small, sizeof small, PWDateTime{0, 0, 0}), 7);
    EXPECT_STREQ(small, "01-JAN-");
}

TEST(DateTime, SecondsAndFileTimes)
{
    const PWDateTime epoch = DateTimeFromSeconds1970(0);
    EXPECT_EQ(epoch.fDay, 25567);
    EXPECT_EQ(epoch.fSeconds, 0);
    EXPECT_EQ(epoch.fUTCOffset, 0);

    // Before 1970 the seconds of the day stay in 0..86399.
    const PWDateTime before = DateTimeFromSeconds1970(-1);
    EXPECT_EQ(before.fDay, 25566);
    EXPECT_EQ(before.fSeconds, 86399);
    EXPECT_EQ(SecondsSince1970(before), -1);

    // A local value comes back as UTC (its offset taken off); SecondsBetween
    // ignores the offsets.
    EXPECT_EQ(SecondsSince1970(PWDateTime{25568, 10, 3600}), 86400 + 10 - 3600);
    EXPECT_EQ(SecondsSince1970(PWDateTime{25567, 3600, -18000}), 3600 + 18000);
    EXPECT_EQ(SecondsBetween(PWDateTime{10, 5, 3600}, PWDateTime{9, 86000, -7200}), 405);
    EXPECT_EQ(SecondsBetween(PWDateTime{0, 0, 0}, PWDateTime{100000, 0, 0}), -8640000000LL);

    EXPECT_EQ(FileTimeToSeconds1970(116444736000000000ull), 0);
    EXPECT_EQ(FileTimeToSeconds1970(116444736000000000ull + 15 * 10000000ull + 9999999), 15);
    EXPECT_EQ(FileTimeToSeconds1970(116444736000000000ull - 1), -1);
    EXPECT_EQ(FileTimeToSeconds1970(0), -11644473600LL);
}

TEST(DateTime, FromTm)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = 124;  // 2024
    t.tm_yday = 59;   // 29 February
    t.tm_hour = 13;
    t.tm_min = 14;
    t.tm_sec = 15;
    const PWDateTime dt = DateTimeFromTm(t);
    EXPECT_EQ(dt.fDay, DayNumberOfYear(2024) + 59);
    EXPECT_EQ(dt.fSeconds, 13 * 3600 + 14 * 60 + 15);
    int year = 0;
    EXPECT_EQ(DayOfYear(dt, &year), 60);
    EXPECT_EQ(year, 2024);
    EXPECT_EQ(DayOfYear(dt, nullptr), 60);
}

TEST(DateTime, ParseDuration)
{
    const struct { const char *text; int32_t ms; } cases[] = {
        {"1:02:03.5", 3723500}, {"90", 90000}, {"-0:30", -30000}, {"1.0005", 1000},
        {"  \t2:00", 120000}, {"", 0}, {"1:2:3:4", 3723000}, {"abc", 0},
        {"999999999", INT32_MAX}, {"-999999999", INT32_MIN}, {"1e400", INT32_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDuration(c.text, -1), c.ms) << c.text;
    // An explicit length stops at its end.
    EXPECT_EQ(ParseDuration("1:30 and more", 4), 90000);
    EXPECT_EQ(ParseDuration(nullptr, -1), 0);
}

TEST(DateTime, Clock)
{
    PWDateTime utc, local, again;
    GetUTCDateTime(&utc);
    GetLocalDateTime(&local);
    EXPECT_EQ(utc.fUTCOffset, 0);
    EXPECT_GE(utc.fSeconds, 0);
    EXPECT_LT(utc.fSeconds, 86400);
    EXPECT_GT(utc.fDay, DayNumberOfYear(2020));
    // The offset is whole minutes within a day and stays the same.
    EXPECT_EQ(local.fUTCOffset % 60, 0);
    EXPECT_LT(local.fUTCOffset < 0 ? -local.fUTCOffset : local.fUTCOffset, 86400);
    GetLocalDateTime(&again);
    EXPECT_EQ(again.fUTCOffset, local.fUTCOffset);
    char text[kPWDateTimeTextSize];
    EXPECT_GT(FormatDateTime(text, sizeof text), 20);
}

// Item times, cache ages and file times are one clock, UTC, whatever the
// zone: CTest runs this east and west of UTC too.
TEST(DateTime, NowSecondsIsUTCInEveryZone)
{
    const int64_t before = (int64_t)time(nullptr);
    const int64_t now = NowSeconds();
    const int64_t after = (int64_t)time(nullptr);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

#ifndef _WIN32
// The local offset is found once per run; when it changes while running (as
// daylight saving begins or ends, here by changing the zone), no time moves.
TEST(DateTime, AChangeOfTheLocalOffsetWhileRunningMovesNoTime)
{
    PWDateTime local;
    GetLocalDateTime(&local);  // the offset is known from here on
    const char *zone = getenv("TZ");
    const std::string saved = zone ? zone : "";
    for (const char *other : {"AAA-5", "BBB+7"}) {
        setenv("TZ", other, 1);
        tzset();
        const int64_t before = (int64_t)time(nullptr);
        const int64_t now = NowSeconds();
        const int64_t after = (int64_t)time(nullptr);
        EXPECT_LE(before, now) << other;
        EXPECT_LE(now, after) << other;
    }
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
#endif

// The UTC stamp keeps step with the C library's clock across second
// boundaries: a second read earlier must never outlive its turn.
TEST(DateTime, UTCStampFollowsTheSystemClockAcrossSeconds)
{
    const int64_t start = (int64_t)time(nullptr);
    int64_t first = -1, last = -1;
    for (int64_t i = 0; last - first < 2 && (int64_t)time(nullptr) - start < 30; ++i) {
        const int64_t before = (int64_t)time(nullptr);
        PWDateTime stamp;
        GetUTCDateTime(&stamp);
        const int64_t after = (int64_t)time(nullptr);
        const int64_t seconds = SecondsSince1970(stamp);
        ASSERT_LE(before, seconds) << "read " << i;
        ASSERT_LE(seconds, after) << "read " << i;
        if (first < 0)
            first = seconds;
        last = seconds;
    }
    EXPECT_GE(last - first, 2);
}
