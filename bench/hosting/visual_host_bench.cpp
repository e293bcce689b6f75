// Times the host base's frames and messages (Render, SendText), each call
// passing the host's engine boundary, against the same engine calls made
// bare on the table, in milliseconds per million calls. The engine is a
// table in this program that counts its calls.
//   visual_host_bench [calls [repeats]]
#include <stdlib.h>

#include "bench/bench_support.h"
#include "hosting/PWVisualHost.h"

namespace {

// Counters for Idle and Message calls, reset before each timed run.
struct CountingInstance {
    long long idles = 0;
    long long messages = 0;
};

CountingInstance gInstance;

// Create hands the host the one global instance, so calls through the host and bare calls raise
// the same counters.
int32_t Create(PWVisualInstance *out, int32_t, PWVisualCallback, void *, const char *)
{
    *out = &gInstance;
    return 0;
}
int32_t Release(PWVisualInstance) { return 0; }
int32_t Attach(PWVisualInstance, void *, const PWRect *, uint32_t) { return 0; }
int32_t Detach(PWVisualInstance) { return 0; }
int32_t Idle(PWVisualInstance instance, int32_t, int32_t)
{
    ++static_cast<CountingInstance *>(instance)->idles;
    return 20;
}
int32_t Message(PWVisualInstance instance, uint32_t, void *, void *)
{
    ++static_cast<CountingInstance *>(instance)->messages;
    return 1;
}
int32_t RunScript(PWVisualInstance, const char *, int32_t) { return 0; }

PWVisualInfo gInfo = {"Bench", {}, 0};
// The engine table is filled with the stub functions above, so every engine call the host makes
// lands in this file.
PWVisualAPI gAPI = {{nullptr, nullptr}, &gInfo, {}, Create, Release, Attach, Detach, Idle, Message, RunScript};

}  // namespace

int main(int argc, char **argv)
{
    const int calls = argc > 1 ? atoi(argv[1]) : 1000000;
    const int repeats = argc > 2 ? atoi(argv[2]) : 5;
    // This scales the per-run milliseconds to a million calls. With calls = 250000 the factor is
    // 4.
    const double perMillion = 1e6 / calls;
    PWVisualHost host;
    host.SetAPI(&gAPI);
    host.Open("TARG=\"BENCH\"");
    // Through volatile copies of the table and instance, each bare call is loaded and made
    // indirectly, so the compiler cannot inline the stub or fold the loop.
    PWVisualAPI *volatile api = &gAPI;
    PWVisualInstance volatile instance = &gInstance;

    // Both timed runs of a pair run the same number of loops, so equal counts afterwards mean
    // Render reached Idle exactly as often as the bare loop did. That check becomes the row's same
    // flag.
    gInstance = CountingInstance();
    const double renderOurs = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < calls; ++i)
            host.Render();
    });
    const long long idlesOurs = gInstance.idles;
    gInstance = CountingInstance();
    const double renderBare = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < calls; ++i)
            api->Idle(instance, 0, 3);
    });
    BenchRow("host frame (Render) vs bare Idle", renderOurs * perMillion, renderBare * perMillion,
             idlesOurs == gInstance.idles);

    gInstance = CountingInstance();
    const double textOurs = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < calls; ++i)
            host.SendText("text");
    });
    // The count is read before the reset for the bare run, so the host's Message total can be
    // checked against the bare loop's.
    const long long messagesOurs = gInstance.messages;
    gInstance = CountingInstance();
    const double textBare = BestMilliseconds(repeats, [&] {
        for (int i = 0; i < calls; ++i)
            api->Message(instance, kPWMsgText, const_cast<char *>("text"), reinterpret_cast<void *>(intptr_t(-1)));
    });
    BenchRow("host message (SendText) vs bare Message", textOurs * perMillion, textBare * perMillion,
             messagesOurs == gInstance.messages);
    host.Close();
    return BenchExitCode();
}
