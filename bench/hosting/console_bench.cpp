// Times the script console taking a flood of lines (in one text, and one
// line a call) and expiring it, against
// a std::deque of strings and expiry times doing the same work, in
// milliseconds per flood.
//   console_bench [lines [repeats]]
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <string>

#include "bench/bench_support.h"
#include "hosting/PWScriptConsole.h"

namespace {

constexpr int32_t kLifeMs = 20000;

// The flood as one text: "line N" and a line feed, n times.
std::string Flood(int32_t n)
{
    std::string text;
    for (int32_t i = 0; i < n; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// The reference: the console's lines and times in deques, split the same way.
struct DequeConsole {
    std::deque<std::string> lines;
    std::deque<int32_t> expiry;
    void Write(const std::string &text, int32_t now)
    {
        if (lines.empty()) {
            lines.emplace_back();
            expiry.push_back(0);
        }
        size_t p = 0;
        for (;;) {
            const size_t end = text.find_first_of("\r\n", p);
            lines.back().append(text, p, (end == std::string::npos ? text.size() : end) - p);
            expiry.back() = now + kLifeMs;
            if (end == std::string::npos)
                break;
            lines.emplace_back();
            expiry.push_back(0);
            p = end + 1;
        }
    }
    int32_t Expire(int32_t now)
    {
        int32_t n = 0;
        while (lines.size() > 1 && expiry.front() < now) {
            lines.pop_front();
            expiry.pop_front();
            ++n;
        }
        return n;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    const int32_t lines = argc > 1 ? atoi(argv[1]) : 1000000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 3;
    const std::string flood = Flood(lines);

    double writeOurs = 1e30, expireOurs = 1e30, writeReference = 1e30, expireReference = 1e30;
    bool same = true;
    for (int r = 0; r < repeats; ++r) {
        PWTimer clock;
        clock.Tick(0);
        PWScriptConsole console(&clock, nullptr, nullptr);
        double start = WallMilliseconds();
        console.Write(flood.data(), (int)flood.size(), false);
        double ms = WallMilliseconds() - start;
        writeOurs = ms < writeOurs ? ms : writeOurs;
        const int32_t before = console.LineCount(), stamp = console.ChangeStamp();
        clock.Tick(kLifeMs + 1000);
        start = WallMilliseconds();
        console.ExpireLines();
        ms = WallMilliseconds() - start;
        expireOurs = ms < expireOurs ? ms : expireOurs;
        const int32_t oursGone = before - console.LineCount();
        same = same && console.ChangeStamp() - stamp == oursGone;

        DequeConsole reference;
        start = WallMilliseconds();
        reference.Write(flood, 0);
        ms = WallMilliseconds() - start;
        writeReference = ms < writeReference ? ms : writeReference;
        const int32_t referenceBefore = (int32_t)reference.lines.size();
        start = WallMilliseconds();
        const int32_t referenceGone = reference.Expire(kLifeMs + 1000);
        ms = WallMilliseconds() - start;
        expireReference = ms < expireReference ? ms : expireReference;
        same = same && before == referenceBefore && oursGone == referenceGone && console.LineCount() == 1;
    }
    // The same lines one Write each, as a script printing line by line does.
    double oneOurs = 1e30, oneReference = 1e30;
    for (int r = 0; r < repeats; ++r) {
        PWTimer clock;
        clock.Tick(0);
        PWScriptConsole console(&clock, nullptr, nullptr);
        double start = WallMilliseconds();
        for (int32_t i = 0; i < lines; ++i)
            console.Write("line\n", 5, false);
        double ms = WallMilliseconds() - start;
        oneOurs = ms < oneOurs ? ms : oneOurs;
        DequeConsole reference;
        const std::string line = "line\n";
        start = WallMilliseconds();
        for (int32_t i = 0; i < lines; ++i)
            reference.Write(line, 0);
        ms = WallMilliseconds() - start;
        oneReference = ms < oneReference ? ms : oneReference;
        same = same && console.LineCount() == (int32_t)reference.lines.size();
    }
    char kernel[96];
    // std::string keeps lines this short inside itself; a PWString line is
    // two heap blocks to make and to free.
    const char *note = "std::string holds these short lines without heap blocks";
    snprintf(kernel, sizeof kernel, "console write %dk lines vs std::deque", (int)(lines / 1000));
    BenchRow(kernel, writeOurs, writeReference, same, note);
    snprintf(kernel, sizeof kernel, "console expire %dk lines vs std::deque", (int)(lines / 1000));
    BenchRow(kernel, expireOurs, expireReference, same, note);
    snprintf(kernel, sizeof kernel, "console write %dk lines one a call vs std::deque", (int)(lines / 1000));
    BenchRow(kernel, oneOurs, oneReference, same, note);
    return BenchExitCode();
}
