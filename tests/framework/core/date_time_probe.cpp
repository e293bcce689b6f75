// Answers calendar queries for the Python model test, one result line per
// input line:
//   year <y>              day number of 1 January and the leap flag
//   fmt <day> <s> <off>   FormatDateTime, then DayOfYear and the year
//   s1970 <seconds>       DateTimeFromSeconds1970: day, seconds, back again
//   ft <filetime>         FileTimeToSeconds1970
//   now                   UTC seconds, then the local day, seconds, offset
//                         and the log header text of the current time
#include <inttypes.h>

#include "framework/core/PWDateTime.h"
#include "tests/tools/pwprobe.h"

int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        int y, day, s, off;
        long long n;
        unsigned long long u;
        char text[kPWDateTimeTextSize];
        if (sscanf(line, "year %d", &y) == 1) {
            fprintf(out, "%d %d", (int)DayNumberOfYear(y), IsLeapYear(y) ? 1 : 0);
        } else if (sscanf(line, "fmt %d %d %d", &day, &s, &off) == 3) {
            const PWDateTime dt{day, s, off};
            FormatDateTime(text, sizeof text, dt);
            const int doy = DayOfYear(dt, &y);
            fprintf(out, "%s|%d %d", text, doy, y);
        } else if (sscanf(line, "s1970 %lld", &n) == 1) {
            const PWDateTime dt = DateTimeFromSeconds1970(n);
            fprintf(out, "%d %d %" PRId64, (int)dt.fDay, (int)dt.fSeconds, SecondsSince1970(dt));
        } else if (sscanf(line, "ft %llu", &u) == 1) {
            fprintf(out, "%" PRId64, FileTimeToSeconds1970(u));
        } else if (!strncmp(line, "now", 3)) {
            PWDateTime utc, local;
            GetUTCDateTime(&utc);
            GetLocalDateTime(&local);
            FormatDateTime(text, sizeof text);
            fprintf(out, "%" PRId64 " %d %d %d|%s", SecondsSince1970(utc), (int)local.fDay, (int)local.fSeconds,
                    (int)local.fUTCOffset, text);
        } else {
            fprintf(out, "?");
        }
    });
}
