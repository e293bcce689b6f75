// Calendar time: a day number counted from 1 January 1900 (Gregorian), the
// seconds of that day and the offset from UTC, with the clock readers, the
// conversions to and from seconds since 1970 and the log's timestamp text.
#pragma once

#include <stdint.h>

struct tm;

struct PWDateTime {
    int32_t fDay;        // 0 = 1 January 1900
    int32_t fSeconds;    // 0..86399
    int32_t fUTCOffset;  // local time minus UTC in seconds; 0 for UTC values
};

// Day number of 1 January 1970.
const int32_t kPWDay1970 = 25567;
// A FormatDateTime text always fits.
const int kPWDateTimeTextSize = 64;

bool IsLeapYear(int year);
// Day number of 1 January of the year; 0 for years before 1900.
int32_t DayNumberOfYear(int year);
// 1-based day of the year of the day number; the calendar year goes to *year.
int DayOfYear(const PWDateTime &dateTime, int *year);
// a minus b in seconds; the offsets are not used.
int64_t SecondsBetween(const PWDateTime &a, const PWDateTime &b);

PWDateTime DateTimeFromSeconds1970(int64_t seconds);
// True UTC: a local value's offset is taken off again.
int64_t SecondsSince1970(const PWDateTime &dateTime);
// A platform file time: 100-nanosecond steps since 1 January 1601 (UTC).
int64_t FileTimeToSeconds1970(uint64_t fileTime);
PWDateTime DateTimeFromTm(const struct tm &broken);

void GetUTCDateTime(PWDateTime *out);
// The local wall clock; the offset is the one found at the first call and
// kept for the rest of the run.
void GetLocalDateTime(PWDateTime *out);
// Seconds since 1970 in UTC, the one clock of every time the system stores
// or compares (item times, cache ages, file times): no zone and no change to
// or from daylight saving moves it.
int64_t NowSeconds();

// "01-JAN-1900, 01:02:03 (UTC+1)": the offset in whole hours, truncated.
// Writes at most size bytes with the NUL; returns the text's length.
int FormatDateTime(char *buffer, int size, const PWDateTime &dateTime);
// The current local time (the log header).
int FormatDateTime(char *buffer, int size);

// Milliseconds of [-][[h:]m:]s[.fraction] (length -1: up to the NUL), clamped
// to the 32-bit range.
int32_t ParseDuration(const char *text, int length);

// The platform's clock: seconds since 1970 of one instant in UTC and on the
// local wall clock.
void PWReadClock(int64_t *utcSeconds, int64_t *localSeconds);
// Seconds since 1970 in UTC alone: cheaper where the C library's time()
// consults the time-zone settings on every call.
int64_t PWReadUTCClock();
