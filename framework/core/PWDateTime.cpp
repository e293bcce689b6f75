#include "framework/core/PWDateTime.h"

#include <limits.h>
#include <stdio.h>
#include <time.h>

#include <atomic>

#include "framework/core/PWTextHelpers.h"

namespace {

const int64_t kSecondsPerDay = 86400;
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char *const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t Clamp32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// Leap years among 1..n (n may be negative: the calendar runs on backwards).
int64_t LeapYearsThrough(int64_t n) { return FloorDiv(n, 4) - FloorDiv(n, 100) + FloorDiv(n, 400); }

// Days from 1 January 1900 to 1 January of any year. For 1900 and later this
// is the sum that DayNumberOfYear describes; earlier years count backwards,
// so times before 1900 still break down into real dates.
int64_t DaysBeforeYear(int64_t year)
{
    return 365 * (year - 1900) + LeapYearsThrough(year - 1) - LeapYearsThrough(1899);
}

}  // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DayNumberOfYear(int year)
{
    return year < 1900 ? 0 : Clamp32(DaysBeforeYear(year));
}

int DayOfYear(const PWDateTime &dateTime, int *year)
{
    const int64_t day = dateTime.fDay;
    // 146097 days in 400 years: the estimate is at most a year off.
    int64_t y = 1900 + FloorDiv(day * 400, 146097);
    while (DaysBeforeYear(y) > day)
        --y;
    while (DaysBeforeYear(y + 1) <= day)
        ++y;
    if (year)
        *year = (int)y;
    return (int)(day - DaysBeforeYear(y)) + 1;
}

int64_t SecondsBetween(const PWDateTime &a, const PWDateTime &b)
{
    return ((int64_t)a.fDay - b.fDay) * kSecondsPerDay + a.fSeconds - b.fSeconds;
}

PWDateTime DateTimeFromSeconds1970(int64_t seconds)
{
    // Floor division: a time before 1970 keeps its seconds of the day in 0..86399.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    PWDateTime out;
    out.fDay = Clamp32(days + kPWDay1970);
    out.fSeconds = (int32_t)(seconds - days * kSecondsPerDay);
    out.fUTCOffset = 0;
    return out;
}

int64_t SecondsSince1970(const PWDateTime &dateTime)
{
    return ((int64_t)dateTime.fDay - kPWDay1970) * kSecondsPerDay + dateTime.fSeconds - dateTime.fUTCOffset;
}

int64_t FileTimeToSeconds1970(uint64_t fileTime)
{
    const uint64_t epoch = 116444736000000000ull;  // 1 January 1970 in 100 ns steps since 1601
    const uint64_t step = 10000000;
    if (fileTime >= epoch)
        return (int64_t)((fileTime - epoch) / step);
    return -(int64_t)((epoch - fileTime + step - 1) / step);
}

PWDateTime DateTimeFromTm(const struct tm &broken)
{
    PWDateTime out;
    out.fDay = Clamp32(DaysBeforeYear((int64_t)broken.tm_year + 1900) + broken.tm_yday);
    out.fSeconds = broken.tm_hour * 3600 + broken.tm_min * 60 + broken.tm_sec;
    out.fUTCOffset = 0;
    return out;
}

void GetUTCDateTime(PWDateTime *out)
{
    *out = DateTimeFromSeconds1970(PWReadUTCClock());
}

namespace {
const int32_t kOffsetUnknown = INT32_MIN;
// Written once; concurrent first calls store the same value.
std::atomic<int32_t> gUTCOffset{kOffsetUnknown};
}  // namespace

void GetLocalDateTime(PWDateTime *out)
{
    int64_t utc = 0, local = 0;
    PWReadClock(&utc, &local);
    int32_t offset = gUTCOffset.load(std::memory_order_relaxed);
    if (offset == kOffsetUnknown) {
        // Whole minutes, half a minute away from zero.
        const int64_t difference = local - utc;
        const int64_t minutes = (difference < 0 ? -difference + 30 : difference + 30) / 60;
        offset = (int32_t)(difference < 0 ? -minutes * 60 : minutes * 60);
        gUTCOffset.store(offset, std::memory_order_relaxed);
    }
    *out = DateTimeFromSeconds1970(local);
    out->fUTCOffset = offset;
}

// Read in UTC, not through the local clock: the offset is kept from the
// first reading and would be an hour out after a change of daylight saving.
int64_t NowSeconds() { return PWReadUTCClock(); }

int FormatDateTime(char *buffer, int size, const PWDateTime &dateTime)
{
    if (!buffer || size <= 0)
        return 0;
    int year = 0;
    int day = DayOfYear(dateTime, &year);
    int month = 0;
    for (; month < 11; ++month) {
        const int length = kMonthDays[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
        if (day <= length)
            break;
        day -= length;
    }
    const int s = dateTime.fSeconds;
    const int n = snprintf(buffer, (size_t)size, "%02d-%s-%d, %02d:%02d:%02d (UTC%+d)", day, kMonthNames[month],
                           year, s / 3600, s / 60 % 60, s % 60, dateTime.fUTCOffset / 3600);
    return n < 0 ? 0 : n < size ? n : size - 1;
}

int FormatDateTime(char *buffer, int size)
{
    PWDateTime now;
    GetLocalDateTime(&now);
    return FormatDateTime(buffer, size, now);
}

int32_t ParseDuration(const char *text, int length)
{
    length = PWTextLength(text, length);
    int i = 0;
    while (i < length && (unsigned char)text[i] <= 0x20)
        ++i;
    const bool negative = i < length && text[i] == '-';
    if (negative)
        ++i;
    int firstColon = -1, secondColon = -1;
    for (int j = i; j < length; ++j) {
        if (text[j] != ':')
            continue;
        if (firstColon < 0) {
            firstColon = j;
        } else {
            secondColon = j;
            break;
        }
    }
    double hours = 0, minutes = 0;
    int secondsFrom = i;
    if (secondColon >= 0) {
        hours = PWTextToInt(text + i, firstColon - i);
        minutes = PWTextToInt(text + firstColon + 1, secondColon - firstColon - 1);
        secondsFrom = secondColon + 1;
    } else if (firstColon >= 0) {
        minutes = PWTextToInt(text + i, firstColon - i);
        secondsFrom = firstColon + 1;
    }
    const double seconds = PWTextToDouble(text + secondsFrom, length - secondsFrom);
    double ms = hours * 3600000.0 + minutes * 60000.0 + seconds * 1000.0;
    if (negative)
        ms = -ms;
    // Out-of-range and NaN texts must not reach an undefined conversion.
    if (!(ms == ms))
        return 0;
    if (ms >= 2147483647.0)
        return INT32_MAX;
    if (ms <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)ms;
}

#ifndef _WIN32
int64_t PWReadUTCClock() { return (int64_t)time(nullptr); }

// The native clock: the C library's local time follows TZ.
void PWReadClock(int64_t *utcSeconds, int64_t *localSeconds)
{
    const time_t now = time(nullptr);
    struct tm local;
    *utcSeconds = (int64_t)now;
    *localSeconds = localtime_r(&now, &local) ? SecondsSince1970(DateTimeFromTm(local)) : (int64_t)now;
}
#endif
