// A soak of the bar's frames: the view with seven instances in Tile Ticker
// mode on the Direct3D 9 port (or the software port) drawing frames back to
// back, a bare Direct3D 9 loop of the bar's size for comparison, or the whole
// bar as Quorvane K-Rim runs it (its controller, window, timer and the
// installed engine package; frames at the engine's pace). At every sample it
// prints the live blocks and bytes of all the process's heaps (HeapWalk) and
// the private memory committed through the Windows side (VirtualQuery), and
// at the end the growth per 1000 frames over the second half of the run, when
// start-up is over. Not a timing: it shows memory that grows with the frames
// in minutes instead of hours. scripts/krim-soak runs it and watches the
// process from outside as well.
//
//   krim_soak [--frames N] [--every N] [--pace MS] [--mode M]
//             [--software | --bare | --bar] [--engine PATH-TO-ENGINE-DLL]
//
// --pace waits that long after each frame (the bar's own pace is about 20 ms).
// Without --engine the view's instances are an engine table whose Idle
// returns at once; with it, the engine library there is loaded and draws.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bar/BarView.h"
#include "bar/BarWindow.h"
#include "bench/bar/bar_bench_view.h"
#include "framework/core/PWObject.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWPort.h"
#include "tests/tools/pwmemoryuse.h"

namespace {

struct Sample {
    long frame;
    PWMemoryUse use;
};

// Dispatches what is queued; false once the program is asked to quit.
bool Pump(long *ticks)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return false;
        if (message.message == WM_TIMER && ticks)
            ++*ticks;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

// The bare loop: a device of the window's size, each frame cleared and presented.
struct BareLoop {
    IDirect3D9 *object = nullptr;
    IDirect3DDevice9 *device = nullptr;
    bool Open(HWND window, int width, int height)
    {
        object = PWCreateDirect3D9();
        if (!object)
            return false;
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = (UINT)width;
        parameters.BackBufferHeight = (UINT)height;
        parameters.hDeviceWindow = window;
        parameters.Windowed = TRUE;
        return PWCreateD3D9Device(object, 0, 0, &parameters, &device) == 0;
    }
    void Frame()
    {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    ~BareLoop()
    {
        if (device)
            device->Release();
        if (object)
            object->Release();
    }
};

class Samples {
public:
    // Room for every sample up front: the samples must not grow the heaps they count.
    explicit Samples(long count) : fLast(GetTickCount()) { fSamples.reserve((size_t)count + 2); }
    void Take(long frame)
    {
        const DWORD now = GetTickCount();
        const Sample s = {frame, PWMeasureMemoryUse()};
        const long frames = fSamples.empty() ? 0 : frame - fSamples.back().frame;
        fSamples.push_back(s);
        printf("%10ld %12.0f %14.0f %14.0f %10.3f\n", frame, s.use.blocks, s.use.bytes, s.use.committed,
               frames > 0 ? (double)(now - fLast) / (double)frames : 0.0);
        fflush(stdout);
        fLast = GetTickCount();
    }
    // Growth over the second half, per 1000 frames.
    void Summary() const
    {
        if (fSamples.size() < 3)
            return;
        const Sample &end = fSamples.back();
        const Sample &middle = fSamples[fSamples.size() / 2];
        const double span = (double)(end.frame - middle.frame);
        if (span > 0)
            printf("second half (frames %ld-%ld), per 1000 frames: %+.1f heap blocks, %+.0f heap bytes, %+.0f "
                   "committed bytes\n",
                   middle.frame, end.frame, (end.use.blocks - middle.use.blocks) * 1000.0 / span,
                   (end.use.bytes - middle.use.bytes) * 1000.0 / span,
                   (end.use.committed - middle.use.committed) * 1000.0 / span);
    }
private:
    DWORD fLast;
    std::vector<Sample> fSamples;
};

const char kHeader[] = "     frame  heap blocks     heap bytes committed bytes  ms/frame\n";

// K-Rim as it runs: frames come from the bar's timer; a sample every `every`
// timer ticks, until `frames` ticks.
int RunBar(long frames, long every)
{
    CreateBarController();
    if (!IsBarOpen()) {
        fprintf(stderr, "krim_soak: the bar did not open\n");
        return 1;
    }
    printf("the bar as K-Rim runs it, frames at the engine's pace\n%s", kHeader);
    Samples samples(frames / every + 1);
    long ticks = 0, next = 0;
    while (ticks < frames) {
        if (ticks >= next) {
            samples.Take(ticks);
            next = ticks - ticks % every + every;
        }
        if (!Pump(&ticks))
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    samples.Take(ticks);
    samples.Summary();
    CloseBar();
    Pump(nullptr);
    PWObject::DeleteShutdownObjects();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    long frames = 20000, every = 1000, pace = 0;
    int mode = kBarModeTicker;
    bool software = false, bare = false, bar = false;
    const char *engine = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--frames") && more)
            frames = atol(argv[++i]);
        else if (!strcmp(argv[i], "--every") && more)
            every = atol(argv[++i]);
        else if (!strcmp(argv[i], "--pace") && more)
            pace = atol(argv[++i]);
        else if (!strcmp(argv[i], "--mode") && more)
            mode = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--engine") && more)
            engine = argv[++i];
        else if (!strcmp(argv[i], "--software"))
            software = true;
        else if (!strcmp(argv[i], "--bare"))
            bare = true;
        else if (!strcmp(argv[i], "--bar"))
            bar = true;
        else {
            fprintf(stderr, "usage: krim_soak [--frames N] [--every N] [--pace MS] [--mode M] "
                            "[--software | --bare | --bar] "
                            "[--engine DLL]\n");
            return 2;
        }
    }
    if (frames < 2 || every < 1 || pace < 0 || mode < 0 || mode >= kBarModeCount) {
        fprintf(stderr, "krim_soak: bad numbers\n");
        return 2;
    }
    if (bar)
        return RunBar(frames, every);

    // The bar docked at the bottom of Wine's desktop, as scripts/run shows it.
    const int width = 1024, height = 80;
    HWND window = MakeBenchWindow(L"KRimSoak", width, height);
    if (!window)
        return 1;

    BenchView view;
    BareLoop loop;
    const char *what = "bare Direct3D 9 loop";
    if (bare) {
        if (!loop.Open(window, width, height)) {
            fprintf(stderr, "krim_soak: no Direct3D 9 device\n");
            return 1;
        }
    } else {
        if (engine) {
            if (view.LoadLibraryFile(engine) != 0) {
                fprintf(stderr, "krim_soak: cannot load %s\n", engine);
                return 1;
            }
        } else {
            view.UseEngine(&gAPI);
        }
        view.SetMode(mode);
        if (software)
            PWSetDirect3DFactory(NoDirect3D);
        view.SetWindow(window);
        PWSetDirect3DFactory(nullptr);
        const bool device = view.Port()->AsD3D9Port() != nullptr;
        if (device == software) {
            fprintf(stderr, "krim_soak: the %s port is not to be had\n", software ? "software" : "Direct3D 9");
            return 1;
        }
        what = device ? "bar view, Direct3D 9 port" : "bar view, software port";
    }

    printf("%s, mode %d, %d instances, %s engine, %dx%d, %ld ms between frames\n%s", what, mode,
           bare ? 0 : view.InstanceCount(), engine ? "library" : "empty", width, height, pace, kHeader);
    Samples samples(frames / every);
    for (long frame = 0; frame <= frames; ++frame) {
        if (frame % every == 0)
            samples.Take(frame);
        if (frame == frames)
            break;
        if (bare)
            loop.Frame();
        else
            view.DrawFrame();
        Pump(nullptr);
        if (pace > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)pace, QS_ALLINPUT);
    }
    samples.Summary();
    if (!bare) {
        view.SetWindow(nullptr);
        view.UnloadEngine();
    }
    DestroyWindow(window);
    return 0;
}
