// The tiled view and the controller with the probe engine installed as a
// package of the test's own: layout, descriptors, attach kinds, 'VVpt'
// rectangles, the preamp text and the engine's requests on both output
// ports; tiles and their copies read back from a real window, the fallback
// to the software port, and the preferences file.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>

#include "bar/BarController.h"
#include "bar/BarView.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "framework/files/PWFileSystem.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWPixMap.h"
#include "graphics/PWPort.h"
#include "graphics/PWSoftwareRenderer.h"
#include "platform/sound/PWSimulatedSoundCard.h"
#include "tests/bar/sound_request.h"
#include "tests/graphics/port_test_support.h"
#include "tests/hosting/ProbeControl.h"
#include "tests/tools/pwmemoryuse.h"
#include "tests/tools/pwpixels.h"

namespace {

std::wstring Wide(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring ProgramFilesSupport()
{
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path) != S_OK)
        return L"";
    std::wstring folder = std::wstring(path) + L"\\Pellucidworks";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void WriteText(const std::wstring &path, const std::string &text)
{
    FILE *file = _wfopen(path.c_str(), L"wb");
    ASSERT_TRUE(file);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// The probe engine as the package of a product name of the test's own.
class ProbePackage {
public:
    ProbePackage()
    {
        static int serial = 0;
        product = "PWBarTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        folder = ProgramFilesSupport() + L"\\" + Wide(product);
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\Resources").c_str(), nullptr);
        WriteText(folder + L"\\Resources\\info.txt", "*\n\npw_probe_engine.dll\n1.0\nPellucidworks\nProbe Visual\n");
        library = folder + L"\\pw_probe_engine.dll";
        CopyFileW(TestProgramFolderFile(kProbeLibraryName).c_str(), library.c_str(), FALSE);
    }
    ~ProbePackage()
    {
        DeleteFileW(library.c_str());
        DeleteFileW((folder + L"\\Resources\\info.txt").c_str());
        RemoveDirectoryW((folder + L"\\Resources").c_str());
        RemoveDirectoryW(folder.c_str());
    }

    std::string product;
    std::wstring folder, library;
};

std::string Descriptor(bool shared)
{
    return std::string("TARG=\"BAR\" Name=\"K-Rim\"") + std::string(16, ' ') + "Real=1 FS=0 Kybd=0 Mous=0 HAud=1" +
           (shared ? " Net=0" : "      ") + " noSt=1 nGUI=1" + std::string(6, ' ');
}

int Count(const std::vector<std::string> &lines, const std::string &line)
{
    int n = 0;
    for (const std::string &l : lines)
        n += l == line;
    return n;
}

// A plain pop-up whose client area is exactly width x height.
HWND MakeWindow(int width, int height)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BarViewTestWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"BarViewTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

IDirect3D9 *NoDirect3D(uint32_t) { return nullptr; }
long DeviceLost(IDirect3DDevice9 *) { return D3DERR_DEVICELOST; }
long DeviceNotReset(IDirect3DDevice9 *) { return D3DERR_DEVICENOTRESET; }
long ResetFails(IDirect3DDevice9 *, D3DPRESENT_PARAMETERS *) { return D3DERR_INVALIDCALL; }

// Direct3D 9 taken away (no Direct3D object, every device lost, to be reset,
// or to be reset by a reset that always fails) while the object lives; the
// real calls come back after.
class Direct3DFailure {
public:
    enum Kind { kNone, kNoDirect3D, kDeviceLost, kDeviceNotReset, kResetFails };
    explicit Direct3DFailure(Kind kind)
    {
        if (kind == kNoDirect3D)
            PWSetDirect3DFactory(NoDirect3D);
        PWD3D9DeviceCalls calls = PWD3D9RealCalls();
        if (kind == kDeviceLost)
            calls.testCooperativeLevel = DeviceLost;
        if (kind == kDeviceNotReset || kind == kResetFails)
            calls.testCooperativeLevel = DeviceNotReset;
        if (kind == kResetFails)
            calls.reset = ResetFails;
        PWSetD3D9DeviceCalls(&calls);
    }
    ~Direct3DFailure()
    {
        PWSetDirect3DFactory(nullptr);
        PWSetD3D9DeviceCalls(nullptr);
    }
};

// The tiled view on a window of the test's own, with the probe engine, on
// either port: the software port is forced by taking Direct3D 9 away at the
// first layout.
class TileView : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, fView.LoadEngine(fPackage.product.c_str()));
        ASSERT_TRUE(fProbe.Bind(GetModuleHandleW(fPackage.library.c_str())));
        fWindow = MakeWindow(100, 100);
        ASSERT_TRUE(fWindow);
        Direct3DFailure failure(Software() ? Direct3DFailure::kNoDirect3D : Direct3DFailure::kNone);
        fView.SetWindow(fWindow);
        ASSERT_EQ(Software(), fView.Port()->AsSoftwarePort() != nullptr);
        fView.SetWindow(nullptr);
        fProbe.reset();
    }
    void TearDown() override
    {
        fView.SetWindow(nullptr);
        fView.UnloadEngine();
        DestroyWindow(fWindow);
    }

    bool Software() const { return GetParam(); }
    // Every instance made anew for a window of this size in this mode.
    void LayOut(int32_t mode, int32_t width, int32_t height)
    {
        fView.SetWindow(nullptr);
        fView.SetMode(mode);
        SetWindowPos(fWindow, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        fProbe.reset();
        fView.SetWindow(fWindow);
    }
    std::string AttachLine() const { return Software() ? "Attach 0x24001 target rect" : "Attach 0x20 target rect"; }

    ProbePackage fPackage;
    BarTileView fView;
    ProbeControl fProbe;
    HWND fWindow = nullptr;
};

TEST_P(TileView, LayoutPerModeAndSize)
{
    struct Case {
        int32_t mode, width, height;
        int32_t tiles, tileW, tileH, drawnW, drawnH, instances, copySources;
    } cases[] = {
        {1, 1920, 120, 5, 384, 120, 384, 274, 5, 0},
        {2, 1920, 120, 5, 384, 120, 384, 274, 3, 2},
        {0, 1920, 120, 1, 1920, 120, 1920, 768, 1, 0},
        {3, 1920, 120, 5, 384, 120, 384, 274, 1, 1},
        {4, 1920, 120, 5, 384, 120, 384, 274, 7, 0},
        {1, 1000, 120, 3, 334, 120, 334, 238, 3, 0},
        {1, 120, 1000, 3, 120, 334, 238, 334, 3, 0},  // a bar at a side
        {0, 400, 300, 1, 400, 300, 400, 300, 1, 0},
        {1, 400, 300, 1, 400, 300, 400, 300, 1, 0},
        {2, 400, 300, 1, 400, 300, 400, 300, 1, 0},
        {3, 400, 300, 1, 400, 300, 400, 300, 1, 0},
        {4, 400, 300, 1, 400, 300, 400, 300, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.width << "x" << c.height);
        LayOut(c.mode, c.width, c.height);
        EXPECT_EQ(c.tiles, fView.TileCount());
        EXPECT_EQ(c.tileW, fView.TileWidth());
        EXPECT_EQ(c.tileH, fView.TileHeight());
        EXPECT_EQ(c.drawnW, fView.DrawnWidth());
        EXPECT_EQ(c.drawnH, fView.DrawnHeight());
        EXPECT_EQ(c.instances, fView.InstanceCount());
        const std::string descriptor = "CreateInstance 0 [" + Descriptor(c.instances > 1) + "]";
        EXPECT_EQ(c.instances, Count(fProbe.Lines(), descriptor));
        // Every instance is attached to the port's target with the view.
        EXPECT_EQ(c.instances, Count(fProbe.Lines(), AttachLine()));
        int copySources = 0;
        for (int32_t i = 0; i < fView.InstanceCount(); ++i)
            copySources += fView.Slot(i).copySource;
        // Only the device renders copied instances apart.
        EXPECT_EQ(Software() ? 0 : c.copySources, copySources);
        uint32_t kind = 0;
        void *target = fView.Port()->GetEngineTarget(&kind);
        ASSERT_NE(nullptr, target);
        if (Software()) {
            EXPECT_EQ(c.width, static_cast<PWPixMap *>(target)->width);
            EXPECT_EQ(32, static_cast<PWPixMap *>(target)->depth);
        }
    }
    EXPECT_EQ(97u, Descriptor(true).size());
}

TEST_P(TileView, ThreeInstancesToOneMakesItAnewWithoutNet)
{
    LayOut(1, 1000, 120);
    ASSERT_EQ(3, fView.InstanceCount());
    fProbe.reset();
    fView.SetMode(0);
    EXPECT_EQ(3u, fProbe.LinesStartingWith("ReleaseInstance").size());
    EXPECT_EQ(1, Count(fProbe.Lines(), "CreateInstance 0 [" + Descriptor(false) + "]"));
    EXPECT_EQ(1, fView.InstanceCount());
}

TEST_P(TileView, EightInstancesAreRefused)
{
    LayOut(1, 1000, 120);
    fProbe.reset();
    EXPECT_EQ(kPWErrParameter, fView.SetInstanceCount(8));
    EXPECT_EQ(3, fView.InstanceCount());
    EXPECT_TRUE(fProbe.Lines().empty());
}

TEST_P(TileView, ViewportsBeforeEachIdleAndTheDelay)
{
    const int32_t delays[] = {50};
    LayOut(1, 1920, 120);
    fProbe.reset();
    fProbe.setIdleDelays(delays, 1);
    EXPECT_EQ(50, fView.DrawFrame());
    std::vector<std::string> expected;
    for (int j = 0; j < 5; ++j) {
        // The drawn area, 274 high, centred across the 120-pixel tile.
        char line[64];
        snprintf(line, sizeof line, "Message VVpt %d,%d,%d,%d", 384 * j, -77, 384 * j + 384, 197);
        expected.push_back(line);
        expected.push_back("Idle 0 1");
    }
    EXPECT_EQ(expected, fProbe.Lines());

    // Repeating tiles: one Idle, its delay divided by the five positions; on
    // the device it draws into its texture, its own tile's part at 0, 0.
    LayOut(3, 1920, 120);
    fProbe.reset();
    fProbe.setIdleDelays(delays, 1);
    EXPECT_EQ(10, fView.DrawFrame());
    EXPECT_EQ((std::vector<std::string>{"Message VVpt 0,-77,384,197", "Idle 0 1"}), fProbe.Lines());
    // Symmetric: three instances drawn, two tiles copied; the sources first
    // on the device.
    LayOut(2, 1920, 120);
    fProbe.reset();
    fProbe.setIdleDelays(delays, 1);
    EXPECT_EQ(30, fView.DrawFrame());
    const std::vector<std::string> viewports = fProbe.LinesStartingWith("Message VVpt");
    EXPECT_EQ(3u, fProbe.LinesStartingWith("Idle").size());
    EXPECT_EQ(Software() ? (std::vector<std::string>{"Message VVpt 0,-77,384,197", "Message VVpt 384,-77,768,197",
                                                     "Message VVpt 768,-77,1152,197"})
                         : (std::vector<std::string>{"Message VVpt 0,-77,384,197", "Message VVpt 0,-77,384,197",
                                                     "Message VVpt 768,-77,1152,197"}),
              viewports);
}

// Each Idle answer is taken within 0 to kPWMaxFrameDelay ms before the sum:
// one out-of-range answer neither stops the frames nor overflows the sum.
TEST_P(TileView, OutOfRangeDelaysAreBounded)
{
    const struct {
        int32_t delay;
        int32_t period;
    } cases[] = {{-1000, 0}, {INT32_MIN, 0}, {INT32_MAX, 1000}, {1001, 1000}, {1000, 1000}, {40, 40}};
    LayOut(1, 1920, 120);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delay);
        fProbe.setIdleDelays(&c.delay, 1);
        EXPECT_EQ(c.period, fView.DrawFrame());
    }
}

TEST_P(TileView, TickerMovesOnePixelPerFrame)
{
    LayOut(4, 1920, 120);
    ASSERT_EQ(7, fView.InstanceCount());
    fView.DrawFrame();
    EXPECT_EQ(6u, fProbe.LinesStartingWith("Idle").size());  // t + 1 positions
    EXPECT_EQ(-383, fView.TickerOffset());
    EXPECT_EQ(6, fView.TickerStart());
    fProbe.reset();
    fView.DrawFrame();
    const std::vector<std::string> viewports = fProbe.LinesStartingWith("Message VVpt");
    ASSERT_EQ(6u, viewports.size());
    EXPECT_EQ("Message VVpt -383,-77,1,197", viewports[0]);
    EXPECT_EQ(-382, fView.TickerOffset());
}

TEST_P(TileView, PreampTextGoesToEveryInstance)
{
    LayOut(1, 1000, 120);
    fProbe.reset();
    fView.SetPreamp(2.0f);
    EXPECT_EQ(3, Count(fProbe.Lines(), "RunScript [SetPref( PREF_PREAMP_SCALE ,2.000000);] -1"));
}

TEST_P(TileView, EngineRequests)
{
    fView.SelectSourceByName("sound generator (chill)");
    LayOut(1, 1000, 120);
    EXPECT_EQ(kBarSourceChill, fView.Audio()->CurrentSource());

    float samples[512] = {};
    PWSoundRequest request = {};
    request.samplesWanted = 512;
    request.gain = 1.0f;
    request.samples = samples;
    EXPECT_EQ(0, fProbe.callHost(kPWReqGetSound, &request, nullptr));
    EXPECT_EQ(512, request.samplesWritten);

    int32_t state = 0;
    EXPECT_EQ(0, fProbe.callHost(kPWReqPlayState, &state, nullptr));
    EXPECT_EQ(kPWPlayPlaying, state);
    EXPECT_EQ(kPWErrParameter, fProbe.callHost(kPWReqPlayState, nullptr, nullptr));
    // The newest instance is record 2: not the first, so not permitted.
    EXPECT_EQ(kPWErrNotPermitted, fProbe.callHost(kPWReqLinkWindow, nullptr, nullptr));
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost('Zzzz', nullptr, nullptr));
    LayOut(0, 1000, 120);
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost(kPWReqLinkWindow, nullptr, nullptr));
}

// The menu's choice of a source on a bar that runs without one, because the
// default source could not open (no sound card here, or a simulated card
// whose device refuses every rate): the choice sounds at once, not at the
// next layout, and the source the menu ticks is the one that sounds.
TEST(BarSource, AChoiceMadeWhileNoSourceIsOpenSoundsAtOnce)
{
    struct SimulatedCard {
        explicit SimulatedCard(bool install) : installed(install)
        {
            if (installed) {
                PWSimulatedSoundCard::Install();
                PWSimulatedSoundCard::FailOpenAtRate(0, MMSYSERR_ALLOCATED);
            }
        }
        ~SimulatedCard()
        {
            if (installed)
                PWSimulatedSoundCard::Uninstall();
        }
        bool installed;
    };
    const struct {
        const char *what;
        bool card;
        bool freedBeforeTheChoice;  // the card's device opens again
        const char *choice;
        int32_t source;
        bool generator;
    } kCases[] = {
        {"no card, a generator", false, false, "Sound Generator (Fluid)", kBarSourceFluid, true},
        {"busy card, a generator", true, false, "sound generator (high energy)", kBarSourceHighEnergy, true},
        {"card freed, its microphone", true, true, "Simulated Card A - Microphone", kBarFirstLineSource + 1, false},
    };
    ProbePackage package;
    HWND window = MakeWindow(1000, 120);
    ASSERT_TRUE(window);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        SimulatedCard card(c.card);
        BarTileView view;
        ASSERT_EQ(0, view.LoadEngine(package.product.c_str()));
        ProbeControl probe;
        ASSERT_TRUE(probe.Bind(GetModuleHandleW(package.library.c_str())));
        view.SetWindow(window);
        ASSERT_EQ(1, view.InstanceCount());
        EXPECT_FALSE(view.Audio()->IsSourceOpen());
        if (c.freedBeforeTheChoice)
            PWSimulatedSoundCard::FailOpenAtRate(-1, 0);

        view.SelectSourceByName(c.choice);
        EXPECT_EQ(c.source, view.CurrentSource());
        EXPECT_EQ(c.source, view.Audio()->CurrentSource());
        std::vector<float> samples(512, 0.0f), bands;
        PWSoundRequest request = SoundRequest(&samples, &bands);
        if (c.card)
            PWSimulatedSoundCard::Advance(1000);
        EXPECT_EQ(0, probe.callHost(kPWReqGetSound, &request, nullptr));
        EXPECT_EQ(512, request.samplesWritten);
        if (c.generator) {
            float peak = 0.0f;
            for (float sample : samples)
                peak = fabsf(sample) > peak ? fabsf(sample) : peak;
            EXPECT_GT(peak, 0.0f);
        } else {
            EXPECT_EQ(0, PWSimulatedSoundCard::LastOpenedDevice());
        }
        view.SetWindow(nullptr);
        view.Audio()->CloseSource();
    }
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Ports, TileView, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "Software" : "Direct3D9";
                         });

// ---- pixels, with an engine of the test's own ----

// Instance i paints its whole viewport in colour i: into the software frame,
// or with Clear on the device's current render target (the window's back
// buffer, or a copy source's texture).
const uint32_t kPaintColours[kBarMaxInstances] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                  0xFF00FF, 0x00FFFF, 0xFFFFFF};

struct PaintInstance {
    uint32_t colour;
    void *target;
    uint32_t kind;
    PWRect viewport;
    IDirect3DTexture9 *held;  // made on the device while attached, as engines do
    int32_t index;            // the slot it was made for
    bool attached;
    bool broken;              // threw or faulted in one of its calls
    PWVisualCallback host;    // as it was made
    void *record;
};

// Instances attached to a device hold a default-pool texture on it until
// detached.
bool gPaintHoldsTexture = false;
int gPaintIdles = 0;
int gPaintDetachesOfDetached = 0;
int gPaintAttaches = 0;
int gPaintFaults = 0;
// Instances from a fixed table, as an engine with a static instance table
// keeps them: a released entry is handed to the next instance made, so a
// new instance may have the address of an old one.
bool gPaintFromTable = false;
PaintInstance gPaintTable[kBarMaxInstances + 1];
bool gPaintTableUsed[kBarMaxInstances + 1];

// Misbehaviour of the painting engine: the named call of the instance made
// for one slot (-1: any), the first time the view makes it (or every time),
// throws, faults (a write through a null pointer), lays the view out
// again (a resize the engine lets through: to the size given, or to the
// window's own size when none is), or draws a frame of it (a timer message
// its nested loop lets through). Calls the host should not make are
// counted: Idle or Message to an instance not attached, Attach to one
// attached, and any call to one that misbehaved.
struct PaintMisbehaviour {
    enum Kind { kThrow, kFault, kLayout, kFrame };
    const char *call = "";
    int32_t slot = -1;
    Kind kind = kThrow;
    bool every = false;
    int32_t width = 0, height = 0;  // the resize of a layout
    bool spent = false;
};
PaintMisbehaviour gPaintMisbehaviour;
// A second, at once with the first.
PaintMisbehaviour gPaintMisbehaviour2;
int gPaintMisuse = 0;
int gPaintLive = 0;  // instances made and not released
// Called from inside the nth Idle (counted from 1) when set.
int gPaintHookAt = 0;
void (*gPaintHook)() = nullptr;
// Instances ask the host for sound in every Idle, as engines do, and keep
// how old the newest sample they heard was (the card's time in ms is set by
// the test; the card records a ramp).
bool gPaintHears = false;
uint32_t gPaintNow = 0;
std::vector<int32_t> gPaintHeard;
// The view and window that a layout from inside the engine lays out.
BarTileView *gHookView = nullptr;
HWND gHookWindow = nullptr;

// The window's client area made width x height.
void ResizeWindow(HWND window, int32_t width, int32_t height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

// The hook window resized to its other height (60 and 62 by turns) and the
// view laid out for it: a layout that changes the size.
void LayOutResized()
{
    RECT r = {};
    GetClientRect(gHookWindow, &r);
    ResizeWindow(gHookWindow, r.right, r.bottom == 60 ? 62 : 60);
    gHookView->SetWindow(gHookWindow);
}

bool MisbehaveAs(PaintMisbehaviour &m, PaintInstance *paint, int32_t index, const char *call)
{
    if (m.spent || (m.slot >= 0 && index != m.slot) || strcmp(call, m.call) != 0)
        return false;
    m.spent = !m.every;
    if (m.kind == PaintMisbehaviour::kLayout) {
        if (m.width > 0)
            ResizeWindow(gHookWindow, m.width, m.height);
        gHookView->SetWindow(gHookWindow);
        return false;
    }
    if (m.kind == PaintMisbehaviour::kFrame) {
        gHookView->DrawFrame();
        return false;
    }
    if (paint)
        paint->broken = true;
    if (m.kind == PaintMisbehaviour::kFault) {
        ++gPaintFaults;
        *static_cast<volatile int *>(nullptr) = 0;
    }
    return true;
}

void Misbehave(PaintInstance *paint, int32_t index, const char *call)
{
    if (paint && paint->broken)
        ++gPaintMisuse;
    // Both, in turn: a layout first, then a throw.
    const bool first = MisbehaveAs(gPaintMisbehaviour, paint, index, call);
    if (MisbehaveAs(gPaintMisbehaviour2, paint, index, call) || first)
        throw 71;
}
void Misbehave(PaintInstance *paint, const char *call)
{
    Misbehave(paint, paint->index, call);
}

void LetGo(PaintInstance *paint)
{
    if (paint->held)
        paint->held->Release();
    paint->held = nullptr;
    paint->target = nullptr;
}

PWRect Clip(const PWRect &r, int32_t width, int32_t height)
{
    return PWRect{r.left > 0 ? r.left : 0, r.top > 0 ? r.top : 0, r.right < width ? r.right : width,
                  r.bottom < height ? r.bottom : height};
}

int32_t PaintCreate(PWVisualInstance *out, int32_t, PWVisualCallback host, void *record, const char *)
{
    const int32_t index = static_cast<BarInstanceSlot *>(record)->index;
    Misbehave(nullptr, index, "CreateInstance");
    const PaintInstance made = {kPaintColours[index], nullptr, 0, {}, nullptr, index, false, false, host, record};
    if (gPaintFromTable) {
        int entry = 0;
        while (gPaintTableUsed[entry])
            ++entry;
        gPaintTableUsed[entry] = true;
        gPaintTable[entry] = made;
        *out = &gPaintTable[entry];
    } else {
        *out = new PaintInstance(made);
    }
    ++gPaintLive;
    return 0;
}
int32_t PaintRelease(PWVisualInstance instance)
{
    PaintInstance *paint = static_cast<PaintInstance *>(instance);
    Misbehave(paint, "ReleaseInstance");
    LetGo(paint);
    if (paint >= gPaintTable && paint < gPaintTable + kBarMaxInstances + 1)
        gPaintTableUsed[paint - gPaintTable] = false;
    else
        delete paint;
    --gPaintLive;
    return 0;
}
int32_t PaintAttach(PWVisualInstance instance, void *target, const PWRect *, uint32_t kind)
{
    PaintInstance *paint = static_cast<PaintInstance *>(instance);
    ++gPaintAttaches;
    gPaintMisuse += paint->attached;
    Misbehave(paint, "Attach");
    paint->attached = true;
    LetGo(paint);
    paint->target = target;
    paint->kind = kind;
    if (gPaintHoldsTexture && target && (kind & kPWTargetD3D9Device))
        static_cast<IDirect3DDevice9 *>(target)->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                                               D3DPOOL_DEFAULT, &paint->held, nullptr);
    return 0;
}
int32_t PaintDetach(PWVisualInstance instance)
{
    PaintInstance *paint = static_cast<PaintInstance *>(instance);
    Misbehave(paint, "Detach");
    gPaintDetachesOfDetached += !paint->attached;
    paint->attached = false;
    LetGo(paint);
    return 0;
}
int32_t PaintMessage(PWVisualInstance instance, uint32_t code, void *a, void *)
{
    PaintInstance *paint = static_cast<PaintInstance *>(instance);
    gPaintMisuse += paint->broken || !paint->attached;
    Misbehave(paint, "Message");
    if (code == kPWMsgViewport && a)
        static_cast<PaintInstance *>(instance)->viewport = *static_cast<const PWRect *>(a);
    return 0;
}
int32_t PaintIdle(PWVisualInstance instance, int32_t, int32_t)
{
    PaintInstance *paint = static_cast<PaintInstance *>(instance);
    gPaintMisuse += paint->broken || !paint->attached;
    Misbehave(paint, "Idle");
    if (++gPaintIdles == gPaintHookAt && gPaintHook)
        gPaintHook();
    if (gPaintHears && paint->host) {
        std::vector<float> samples(512), bands(16);
        PWSpectrumSpec spec = {20, 11025, 4, 0, 1, 0};
        PWSoundRequest request = SoundRequest(&samples, &bands, &spec, 32768.0f);
        const bool heard = paint->host(paint->record, kPWReqGetSound, &request, nullptr) == 0 &&
                           request.samplesWritten == 512;
        gPaintHeard.push_back(
            heard ? RampAgeAt(samples.data(), 512, (int64_t)PWSimulatedSoundCard::NewestFrame()) : -2);
    }
    if (!paint->target)
        return 5;
    if (paint->kind & kPWTargetD3D9Device) {
        IDirect3DDevice9 *device = static_cast<IDirect3DDevice9 *>(paint->target);
        IDirect3DSurface9 *surface = nullptr;
        D3DSURFACE_DESC described = {};
        if (SUCCEEDED(device->GetRenderTarget(0, &surface))) {
            surface->GetDesc(&described);
            surface->Release();
        }
        const PWRect r = Clip(paint->viewport, (int32_t)described.Width, (int32_t)described.Height);
        const D3DRECT rect = {r.left, r.top, r.right, r.bottom};
        if (r.right > r.left && r.bottom > r.top)
            device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF000000u | paint->colour, 1.0f, 0);
    } else if (paint->kind & kPWTargetPixMap) {
        PWPixMap *map = static_cast<PWPixMap *>(paint->target);
        const PWRect r = Clip(paint->viewport, map->width, map->height);
        const PWColor32 colour = PWColor32::FromWord(0xFF000000u | paint->colour);
        FillPixMapRect(map, &colour, &r);
    }
    return 5;
}
int32_t PaintRunScript(PWVisualInstance instance, const char *, int32_t)
{
    gPaintMisuse += static_cast<PaintInstance *>(instance)->broken;
    Misbehave(static_cast<PaintInstance *>(instance), "RunScript");
    return 0;
}

const PWVisualInfo gPaintInfo = {"Paint", {}, 0};
PWVisualAPI gPaintAPI = {{nullptr, nullptr}, &gPaintInfo, {},          PaintCreate,  PaintRelease,
                         PaintAttach,        PaintDetach,  PaintIdle, PaintMessage, PaintRunScript};

// The painting engine's counts and misbehaviour set back.
void ResetPaint()
{
    gPaintMisbehaviour = PaintMisbehaviour();
    gPaintMisbehaviour2 = PaintMisbehaviour();
    gPaintMisuse = gPaintLive = gPaintAttaches = gPaintFaults = gPaintIdles = 0;
    gPaintFromTable = false;
    memset(gPaintTableUsed, 0, sizeof gPaintTableUsed);
    gPaintHook = nullptr;
    gPaintHears = false;
    gPaintHeard.clear();
}

// The view with the painting engine handed in, not loaded from a package.
class PaintView : public BarTileView {
public:
    PaintView() { fAPI = &gPaintAPI; }
    ~PaintView() override
    {
        SetWindow(nullptr);
        fAPI = nullptr;
    }
};

// A call of the engine's in a tile mode.
struct CallInMode {
    const char *call;
    int32_t mode;
};

// body(view) on a new view in the mode, the painting engine set back
// before; the view is closed after, and no call reached an instance that
// was not attached or that misbehaved.
template <class Body> void OnNewView(int32_t mode, Body body)
{
    ResetPaint();
    {
        PaintView view;
        gHookView = &view;
        view.SetMode(mode);
        body(view);
        view.SetWindow(nullptr);
    }
    EXPECT_EQ(0, gPaintMisuse);
}

// One frame drawn and read back, row by row, as 0x00RRGGBB, at the size of
// the view: from the window on the software port; on the device from the
// back buffer inside a frame held open around it (GDI does not see what
// Direct3D presents).
std::vector<uint32_t> DrawAndRead(BarTileView *view, HWND window)
{
    const int32_t width = view->ViewRect().right, height = view->ViewRect().bottom;
    PWPort *port = view->Port();
    if (PWD3D9Port *device = static_cast<PWD3D9Port *>(port->AsD3D9Port())) {
        if (!port->BeginFrame())
            return {};
        view->DrawFrame();
        std::vector<uint32_t> pixels = ReadBackBuffer(device->GetDevice());
        port->EndFrame();
        return pixels;
    }
    view->DrawFrame();
    HDC dc = GetDC(window);
    std::vector<uint32_t> pixels = PWReadPixels(dc, 0, 0, width, height);
    ReleaseDC(window, dc);
    return pixels;
}

// What one frame of the view shows at the middle of each tile in sight, as
// the colour of the instance of the slot (-1: black), read back.
std::vector<int32_t> DrawAndSee(BarTileView *view, HWND window)
{
    const int32_t width = view->ViewRect().right, height = view->ViewRect().bottom;
    // Where the tiles are in this frame, before it moves the ticker on.
    std::vector<int32_t> middles;
    for (int32_t j = 0; j < view->TileCount() + (view->Mode() == kBarModeTicker ? 1 : 0); ++j) {
        const PWRect r = Clip(view->TileRect(j, false), width, height);
        if (r.right - r.left >= 4)
            middles.push_back((r.top + r.bottom) / 2 * width + (r.left + r.right) / 2);
    }
    const std::vector<uint32_t> pixels = DrawAndRead(view, window);
    std::vector<int32_t> seen;
    if (pixels.size() != (size_t)width * height)
        return seen;
    for (int32_t at : middles) {
        int32_t index = pixels[at] == 0 ? -1 : -2;
        for (int32_t i = 0; i < kBarMaxInstances; ++i)
            index = pixels[at] == kPaintColours[i] ? i : index;
        seen.push_back(index);
    }
    return seen;
}

// What each tile in sight should show in the next frame: the instance of its
// slot, black where that slot's instance is in dark.
std::vector<int32_t> TilesShowing(const BarTileView &view, std::vector<int32_t> dark)
{
    const int32_t width = view.ViewRect().right, height = view.ViewRect().bottom;
    std::vector<int32_t> shows;
    for (int32_t j = 0; j < view.TileCount() + (view.Mode() == kBarModeTicker ? 1 : 0); ++j) {
        const PWRect r = Clip(view.TileRect(j, false), width, height);
        if (r.right - r.left < 4)
            continue;
        const int32_t k = view.ShownAt(j);
        shows.push_back(std::find(dark.begin(), dark.end(), k) != dark.end() ? -1 : k);
    }
    return shows;
}

class TilePixels : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        fWindow = MakeWindow(kWidth, kHeight);
        ASSERT_TRUE(fWindow);
        Direct3DFailure failure(GetParam() ? Direct3DFailure::kNoDirect3D : Direct3DFailure::kNone);
        fView.SetWindow(fWindow);
        ASSERT_EQ(GetParam(), fView.Port()->AsSoftwarePort() != nullptr);
        gHookWindow = fWindow;
    }
    void TearDown() override
    {
        fView.SetWindow(nullptr);
        DestroyWindow(fWindow);
        gPaintHoldsTexture = false;
        ResetPaint();
    }

    // One frame of view drawn and read back: the middle of tile j has the
    // colour of instance shows[j] (-1: black).
    void ExpectTilesShow(BarTileView *view, const std::vector<int32_t> &shows)
    {
        EXPECT_EQ(shows, DrawAndSee(view, fWindow));
    }
    // The same, for every tile in sight: each shows its instance, but those
    // of the slots in dark, which are black.
    void ExpectLiveTilesShow(BarTileView *view, const std::vector<int32_t> &dark)
    {
        const std::vector<int32_t> want = TilesShowing(*view, dark);
        EXPECT_EQ(want, DrawAndSee(view, fWindow));
    }

    static const int kWidth = 1000, kHeight = 60;
    HWND fWindow = nullptr;
    PaintView fView;
};

// Symmetric and repeated copies as the window shows them, on both ports:
// every pixel of every tile has the colour of the instance it shows.
TEST_P(TilePixels, CopiesReadBackFromTheWindow)
{
    struct Case {
        int32_t mode;
        int32_t shows[5];  // the instance each tile shows
    } cases[] = {
        {1, {0, 1, 2, 3, 4}},
        {2, {0, 1, 2, 1, 0}},
        {3, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fView.SetMode(c.mode);
        ASSERT_EQ(5, fView.TileCount());
        const std::vector<uint32_t> pixels = DrawAndRead(&fView, fWindow);
        ASSERT_EQ((size_t)kWidth * kHeight, pixels.size());
        for (int32_t j = 0; j < 5; ++j) {
            const uint32_t want = kPaintColours[c.shows[j]];
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = j * 200; x < j * 200 + 200; ++x)
                    wrong += pixels[(size_t)y * kWidth + x] != want;
            EXPECT_EQ(0, wrong) << "tile " << j << " wants " << std::hex << want << ", its middle is "
                                << pixels[(size_t)(kHeight / 2) * kWidth + j * 200 + 100];
        }
    }
}

// The seven instances of the ticker ask for sound in every frame, at the
// view's own frame timing, from a card recording a ramp. What each hears is
// the newest sound the card has handed back: at most the lag, one header
// and the driver's lateness behind what the card recorded, before and from
// a second after the driver changes how it hands its headers back inside a
// frame (between the fourth instance's request and the fifth's). None hears
// sound ahead of the card, and none a seam.
void (*gDriverChange)() = nullptr;
TEST_P(TilePixels, SevenInstancesHearTheNewestSound)
{
    std::vector<int16_t> ramp(65536);
    for (int32_t i = 0; i < 65536; ++i)
        ramp[i] = (int16_t)(i - 32768);
    const struct {
        const char *what;
        void (*change)();
        int32_t lateMs;  // -1: at the next call, as late as a frame
        int32_t extra;   // samples a driver holds back beyond that
    } cases[] = {
        {"at once throughout", [] {}, 0, 0},
        {"then at the program's next call", [] { PWSimulatedSoundCard::SetHeaderReturns(0, true); }, -1, 0},
        {"then 100 ms late", [] { PWSimulatedSoundCard::SetHeaderReturns(100, false); }, 100, 0},
        {"then paired", [] { PWSimulatedSoundCard::SetPairedHeaders(true); }, 0, 220},
        {"then one header kept for ever", [] { PWSimulatedSoundCard::KeepHeaderFilling(); }, 0, 0},
        {"then only inside the driver's own calls", [] { PWSimulatedSoundCard::SetHandBackInCallsOnly(true); }, 0, 0},
    };
    fView.SetMode(kBarModeTicker);
    ASSERT_EQ(7, fView.InstanceCount());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PWSimulatedSoundCard::Install();
        PWSimulatedSoundCard::SetSound(ramp.data(), 65536, 1, 22050);
        fView.Audio()->CloseSource();
        fView.Audio()->Input()->EnumerateLines();  // the card's, not the machine's
        ASSERT_EQ(0, fView.Audio()->SelectSource(kBarFirstLineSource));
        gPaintHears = true;
        gPaintNow = 0;
        gPaintHook = [] { gDriverChange(); };
        gDriverChange = c.change;
        int off = 0, ahead = 0, frames = 0, changedAt = -1;
        int32_t longest = 0;  // frame delay
        std::string first;
        while (gPaintNow < 8000) {
            gPaintHeard.clear();
            const int idles = gPaintIdles;
            if (changedAt < 0 && gPaintNow >= 4000) {
                // Inside the next frame, after four instances have asked.
                gPaintHookAt = idles + 5;
                changedAt = (int)gPaintNow;
            }
            const int32_t delay = fView.FrameDelay();
            longest = std::max(longest, delay);
            ++frames;
            const int32_t late = c.lateMs < 0 ? longest : changedAt < 0 ? 0 : c.lateMs;
            const int32_t most = kPWSoundReadLag + 220 + c.extra + late * 22050 / 1000;
            for (int32_t age : gPaintHeard) {
                if (gPaintNow < 1000)
                    continue;
                if (age >= 0 && age < kPWSoundReadLag && !ahead++)
                    ADD_FAILURE() << "ahead of the card: " << age << " samples old at " << gPaintNow << " ms";
                const bool settled = changedAt < 0 || (int)gPaintNow >= changedAt + 1000;
                if (settled && (age < kPWSoundReadLag || age > most) && !off++)
                    first = std::to_string(age) + " samples old at " + std::to_string(gPaintNow) + " ms";
            }
            PWSimulatedSoundCard::Advance((uint32_t)delay);
            gPaintNow += (uint32_t)delay;
        }
        EXPECT_EQ(0, off) << "heard off, the first " << first << " (" << frames << " frames)";
        EXPECT_GT(frames, 40);
        gPaintHears = false;
        gPaintHook = nullptr;
        fView.Audio()->CloseSource();
        PWSimulatedSoundCard::Uninstall();
    }
}

// Frames once warmed up take nothing from the Windows side for good: the
// seven instances of the ticker and the copy sources rendered apart, each
// instance clearing its tile on the device. A leak of the size a long soak
// would show (about 100 bytes a frame) is 15,000 bytes over these frames.
TEST_P(TilePixels, FramesHoldTheWindowsSideMemoryFlat)
{
    for (int32_t mode : {kBarModeTicker, kBarModeSymmetric}) {
        SCOPED_TRACE(mode);
        fView.SetMode(mode);
        ASSERT_EQ(mode == kBarModeTicker ? 7 : 3, fView.InstanceCount());
        for (int i = 0; i < 20; ++i)
            fView.DrawFrame();
        const PWMemoryUse before = PWMeasureMemoryUse();
        for (int i = 0; i < 150; ++i)
            fView.DrawFrame();
        const PWMemoryUse after = PWMeasureMemoryUse();
        EXPECT_LE(after.blocks - before.blocks, 8);
        EXPECT_LE(after.bytes - before.bytes, 4096);
        EXPECT_LE(after.committed - before.committed, 1 << 20);
    }
}

// A device that has to be reset at the start of a frame loses its copy
// sources' textures; they are made again and the copies still show.
TEST_P(TilePixels, CopiesSurviveADeviceReset)
{
    if (GetParam())
        GTEST_SKIP() << "no device";
    fView.SetMode(kBarModeRepeating);
    fView.DrawFrame();
    {
        Direct3DFailure failure(Direct3DFailure::kDeviceNotReset);
        fView.DrawFrame();
    }
    EXPECT_NE(nullptr, fView.Port()->AsD3D9Port());
    ExpectTilesShow(&fView, {0, 0, 0, 0, 0});
}

// Frames that cannot begin draw nothing and ask for the next tick later, not
// at once: at most 20 tries a second. A device that stays lost keeps the
// port (a loss may last as long as another program's full screen); one whose
// reset keeps failing is given up for the software port within ten frames,
// and the tiles show on it.
TEST_P(TilePixels, FramesThatCannotBeginAreRetriedCalmly)
{
    if (GetParam())
        GTEST_SKIP() << "no device";
    fView.SetWindow(nullptr);
    for (Direct3DFailure::Kind kind : {Direct3DFailure::kDeviceLost, Direct3DFailure::kResetFails}) {
        SCOPED_TRACE(kind);
        PaintView view;
        view.SetWindow(fWindow);
        view.SetMode(kBarModeRandom);
        ASSERT_NE(nullptr, view.Port()->AsD3D9Port());
        view.DrawFrame();
        gPaintIdles = 0;
        gPaintDetachesOfDetached = 0;
        int frames = 0;
        {
            Direct3DFailure failure(kind);
            while (frames < 50 && view.Port()->AsD3D9Port()) {
                EXPECT_GE(view.FrameDelay(), 50) << "frame " << frames;
                ++frames;
            }
        }
        EXPECT_EQ(0, gPaintIdles);
        if (kind == Direct3DFailure::kDeviceLost) {
            // Detached once, at the first frame that could not begin.
            EXPECT_EQ(0, gPaintDetachesOfDetached);
            EXPECT_EQ(50, frames);
            EXPECT_NE(nullptr, view.Port()->AsD3D9Port());
            continue;
        }
        EXPECT_LE(frames, 10);
        ASSERT_NE(nullptr, view.Port()->AsSoftwarePort());
        EXPECT_EQ(static_cast<PWRenderer *>(view.Port()->GetSoftwareRenderer()), view.GetRenderer());
        ExpectTilesShow(&view, {0, 1, 2, 3, 4});
    }
}

// An engine holding a default-pool texture on the device makes a reset fail
// while it is attached. The frame that cannot begin detaches it, so the next
// one resets, attaches it again and shows every tile; the device is kept.
TEST_P(TilePixels, EngineLetsGoOfTheDeviceForAReset)
{
    if (GetParam())
        GTEST_SKIP() << "no device";
    gPaintHoldsTexture = true;
    fView.SetMode(kBarModeSymmetric);
    fView.DrawFrame();
    {
        Direct3DFailure failure(Direct3DFailure::kDeviceNotReset);
        EXPECT_GE(fView.DrawFrame(), 50);
    }
    ExpectTilesShow(&fView, {0, 1, 2, 1, 0});
    ASSERT_NE(nullptr, fView.Port()->AsD3D9Port());
    EXPECT_EQ(0, static_cast<PWD3D9Port *>(fView.Port()->AsD3D9Port())->FailedResets());
}

// A Direct3D 9 port that cannot begin a frame at layout is replaced by a
// software port, which stays when Direct3D 9 comes back.
TEST_P(TilePixels, SoftwarePortTakesOverForGood)
{
    if (GetParam())
        GTEST_SKIP() << "starts on the software port";
    for (Direct3DFailure::Kind kind : {Direct3DFailure::kDeviceLost, Direct3DFailure::kNoDirect3D}) {
        SCOPED_TRACE(kind);
        fView.SetWindow(nullptr);
        PaintView view;
        {
            Direct3DFailure failure(kind);
            view.SetWindow(fWindow);
        }
        ASSERT_NE(nullptr, view.Port()->AsSoftwarePort());
        view.SetMode(1);
        view.SetWindow(fWindow);
        EXPECT_NE(nullptr, view.Port()->AsSoftwarePort());
        EXPECT_EQ(static_cast<PWRenderer *>(view.Port()->GetSoftwareRenderer()), view.GetRenderer());
        ExpectTilesShow(&view, {0, 1, 2, 3, 4});
    }
}

// The view laid out again for another size from inside Idle (an engine that
// lets a resize through): the frame stops after that call but ends all the
// same, with the render into a copy source's texture it was in; the layout
// is owed, made at the next frame, and the frame after it shows.
TEST_P(TilePixels, ALayoutInsideIdleStillEndsTheFrame)
{
    gHookView = &fView;
    gPaintHook = LayOutResized;
    struct Case {
        int32_t mode, hookAt;
        std::vector<int32_t> shows;
    } cases[] = {{1, 2, {0, 1, 2, 3, 4}}, {2, 1, {0, 1, 2, 1, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fView.SetMode(c.mode);
        gPaintIdles = 0;
        gPaintHookAt = c.hookAt;
        EXPECT_EQ(0, fView.DrawFrame());
        EXPECT_EQ(c.hookAt, gPaintIdles) << "the frame stops after the call";
        EXPECT_EQ(0, fView.Port()->FrameDepth());
        EXPECT_EQ(0, fView.DrawFrame()) << "the layout owed";
        ExpectTilesShow(&fView, c.shows);
    }
}

// An engine that throws from, or faults in, one call of one instance, at
// the first layout or at a layout while all are attached: the view goes on
// drawing, no call reaches an instance that is not attached, the one that
// misbehaved gets no further call of any kind (also not when the view
// closes), and every frame begun is ended. A throw unwinds: the tiles of
// that instance turn black (also its copies), and the other instances go on
// being attached, drawn and released at close. (After a fault that never
// came back nothing is attached or released any more.)
TEST_P(TilePixels, AnInstanceThatMisbehavesIsDroppedAlone)
{
    fView.SetWindow(nullptr);
    const PaintMisbehaviour::Kind kThrow = PaintMisbehaviour::kThrow, kFault = PaintMisbehaviour::kFault;
    const int32_t kRandom = kBarModeRandom, kSymmetric = kBarModeSymmetric, kTicker = kBarModeTicker;
    const struct Case {
        const char *call;
        PaintMisbehaviour::Kind kind;
        bool atFirstLayout;
        int32_t mode;
    } cases[] = {
        {"Detach", kFault, false, kRandom},
        {"Detach", kThrow, false, kRandom},
        {"Attach", kFault, true, kRandom},
        {"Attach", kThrow, true, kRandom},
        {"Attach", kThrow, false, kRandom},
        {"CreateInstance", kThrow, true, kRandom},
        {"RunScript", kThrow, true, kRandom},
        {"Message", kThrow, false, kRandom},
        {"Idle", kThrow, false, kRandom},
        // Instance 1 is copied (rendered apart on the device).
        {"Idle", kThrow, false, kSymmetric},
        {"ReleaseInstance", kThrow, false, kRandom},
        // Seven instances, six of them in sight.
        {"Attach", kThrow, false, kTicker},
        {"Detach", kThrow, false, kTicker},
        {"CreateInstance", kThrow, true, kTicker},
        {"Message", kThrow, false, kTicker},
        {"Idle", kThrow, false, kTicker},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << (c.kind == kFault ? " faults" : " throws")
                                        << " in mode " << c.mode << (c.atFirstLayout ? " at the first layout" : ""));
        ResizeWindow(fWindow, kWidth, kHeight);
        const bool atClose = strcmp(c.call, "ReleaseInstance") == 0;
        OnNewView(c.mode, [&](PaintView &view) {
            if (!c.atFirstLayout) {
                view.SetWindow(fWindow);
                view.DrawFrame();
            }
            gPaintMisbehaviour.call = c.call;
            gPaintMisbehaviour.slot = 1;
            gPaintMisbehaviour.kind = c.kind;
            // The first layout, or one for another size. A fault is
            // swallowed only where a window message made the call.
            void (*layout)() = c.atFirstLayout ? [] { gHookView->SetWindow(gHookWindow); } : LayOutResized;
            if (c.kind == kFault)
                EXPECT_TRUE(RunInSystemMessage(layout));
            else
                layout();
            for (int i = 0; i < 3; ++i) {
                view.DrawFrame();
                EXPECT_EQ(0, view.Port()->FrameDepth());
            }
            if (c.kind == kThrow) {
                EXPECT_EQ(!atClose, gPaintMisbehaviour.spent);
                ExpectLiveTilesShow(&view, atClose ? std::vector<int32_t>{} : std::vector<int32_t>{1});
                EXPECT_EQ(0, view.Port()->FrameDepth());
            }
            view.SetMode(kBarModeSingle);
        });
        // Only the one that threw is left unreleased (none when it was never
        // made).
        if (c.kind == kThrow) {
            EXPECT_EQ(strcmp(c.call, "CreateInstance") == 0 ? 0 : 1, gPaintLive);
        }
    }
}

// An engine that lets a resize to another size through inside one
// instance's CreateInstance, Attach or Detach, at the first layout or at one
// while all are attached: the layout made inside cannot make those calls for
// the other instances and leaves them as they were. Once the call is over
// every instance is attached and drawn, and at close every one is released.
TEST_P(TilePixels, ALayoutInsideALifetimeCallReachesEveryInstance)
{
    fView.SetWindow(nullptr);
    const struct Case {
        const char *call;
        int32_t slot;
        bool atFirstLayout;
        int32_t mode;
    } cases[] = {
        {"CreateInstance", 1, true, kBarModeRandom}, {"Attach", 1, true, kBarModeRandom},
        {"Detach", 1, true, kBarModeRandom},         {"Attach", 2, false, kBarModeRandom},
        {"Detach", 2, false, kBarModeRandom},        {"CreateInstance", 5, true, kBarModeTicker},
        {"Attach", 6, false, kBarModeTicker},        {"Detach", 3, false, kBarModeTicker},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " of instance " << c.slot << " in mode " << c.mode
                                        << (c.atFirstLayout ? " at the first layout" : ""));
        ResizeWindow(fWindow, kWidth, kHeight);
        OnNewView(c.mode, [&](PaintView &view) {
            if (!c.atFirstLayout) {
                view.SetWindow(fWindow);
                view.DrawFrame();
            }
            gPaintMisbehaviour.call = c.call;
            gPaintMisbehaviour.slot = c.slot;
            gPaintMisbehaviour.kind = PaintMisbehaviour::kLayout;
            gPaintMisbehaviour.width = kWidth;
            gPaintMisbehaviour.height = kHeight + 2;
            ResizeWindow(fWindow, kWidth, kHeight + 4);
            view.SetWindow(fWindow);
            EXPECT_TRUE(gPaintMisbehaviour.spent);
            EXPECT_EQ(kHeight + 2, view.ViewRect().bottom);
            ExpectLiveTilesShow(&view, {});
            EXPECT_EQ(0, view.Port()->FrameDepth());
        });
        EXPECT_EQ(0, gPaintLive);
    }
}

// An engine that lets a resize to the size the bar has through in every
// call of one kind, of every instance: such a layout changes nothing. Each
// instance is attached once, the frames go on, and every one is drawn.
TEST_P(TilePixels, ALayoutToTheSameSizeInEveryCallChangesNothing)
{
    fView.SetWindow(nullptr);
    const CallInMode cases[] = {
        {"Attach", kBarModeRandom},   {"Attach", kBarModeSymmetric}, {"Attach", kBarModeTicker},
        {"Detach", kBarModeTicker},   {"CreateInstance", kBarModeTicker}, {"Idle", kBarModeTicker},
        {"Message", kBarModeRandom},  {"RunScript", kBarModeTicker},
    };
    for (const CallInMode &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " in mode " << c.mode);
        OnNewView(c.mode, [&](PaintView &view) {
            gPaintMisbehaviour.call = c.call;
            gPaintMisbehaviour.kind = PaintMisbehaviour::kLayout;
            gPaintMisbehaviour.every = true;
            view.SetWindow(fWindow);
            for (int i = 0; i < 3; ++i)
                EXPECT_GT(view.DrawFrame(), 0) << "frame " << i;
            ExpectLiveTilesShow(&view, {});
            EXPECT_EQ(view.InstanceCount(), gPaintAttaches);
            EXPECT_EQ(0, view.Port()->FrameDepth());
        });
        EXPECT_EQ(0, gPaintLive);
    }
}

// The second CreateInstance throws (its slot stays counted, empty), and
// while a later one is made the engine lets a resize to one tile through:
// the layout inside lowers the count past both. Every instance the engine
// made is counted by the view or released, and the tiles are drawn (but
// for the slot whose CreateInstance threw, where the count still reaches it).
TEST_P(TilePixels, AnInstanceMadeWhileALayoutShrankTheBarIsCountedOrReleased)
{
    fView.SetWindow(nullptr);
    const struct Case {
        int32_t mode, width, resizeAt, instances, live;
        std::vector<int32_t> dark;
    } cases[] = {
        {kBarModeRandom, 600, 2, 1, 1, {}},  // four wanted
        {kBarModeSymmetric, 1000, 2, 1, 1, {}},
        {kBarModeTicker, 1000, 5, 3, 2, {1}},  // seven wanted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        ResizeWindow(fWindow, c.width, kHeight);
        OnNewView(c.mode, [&](PaintView &view) {
            gPaintMisbehaviour.call = gPaintMisbehaviour2.call = "CreateInstance";
            gPaintMisbehaviour.slot = 1;
            gPaintMisbehaviour2.slot = c.resizeAt;
            gPaintMisbehaviour2.kind = PaintMisbehaviour::kLayout;
            gPaintMisbehaviour2.width = 150;
            gPaintMisbehaviour2.height = kHeight;
            view.SetWindow(fWindow);
            EXPECT_TRUE(gPaintMisbehaviour2.spent);
            EXPECT_EQ(1, view.TileCount());
            EXPECT_EQ(c.instances, view.InstanceCount());
            EXPECT_EQ(c.live, gPaintLive);
            ExpectLiveTilesShow(&view, c.dark);
        });
        EXPECT_EQ(0, gPaintLive);
    }
}

// Instance 0 lets a resize to one tile through in its Idle and then throws;
// at the next frame the layout owed lets every instance go and makes one
// anew (in the ticker lowers the count to three); the engine keeps its
// instances in a fixed table and hands a new one the entry of one released.
// Only the one that threw is dropped: the others are drawn and released at
// close.
TEST_P(TilePixels, ANewInstanceIsNotTakenForOneThatThrew)
{
    fView.SetWindow(nullptr);
    const struct Case {
        int32_t mode, instances;
        std::vector<int32_t> dark;
    } cases[] = {{kBarModeRandom, 1, {}}, {kBarModeSymmetric, 1, {}}, {kBarModeTicker, 3, {0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        ResizeWindow(fWindow, kWidth, kHeight);
        OnNewView(c.mode, [&](PaintView &view) {
            gPaintFromTable = true;
            view.SetWindow(fWindow);
            view.DrawFrame();
            gPaintMisbehaviour.call = gPaintMisbehaviour2.call = "Idle";
            gPaintMisbehaviour.slot = gPaintMisbehaviour2.slot = 0;
            gPaintMisbehaviour.kind = PaintMisbehaviour::kLayout;
            gPaintMisbehaviour.width = 150;
            gPaintMisbehaviour.height = kHeight;
            EXPECT_EQ(0, view.DrawFrame());
            EXPECT_TRUE(gPaintMisbehaviour2.spent);
            EXPECT_EQ(0, view.DrawFrame()) << "the layout owed";
            ASSERT_EQ(c.instances, view.InstanceCount());
            ExpectLiveTilesShow(&view, c.dark);
            // Those counted, and the one that threw when it is not.
            EXPECT_EQ(c.instances + (c.dark.empty() ? 1 : 0), gPaintLive);
        });
        EXPECT_EQ(1, gPaintLive);
    }
}

// A frame drawn inside the second instance's Attach, in which the first
// instance's Idle lets a resize to one tile through: both are let go while
// a lifetime call is under way, so the first cannot be released when its
// Idle is back. It is released once that call is over, and the one tile is
// drawn.
TEST_P(TilePixels, AnInstanceLetGoInsideALifetimeCallIsReleasedAfterIt)
{
    fView.SetWindow(nullptr);
    ResizeWindow(fWindow, 300, kHeight);  // two tiles
    OnNewView(kBarModeRandom, [&](PaintView &view) {
        gPaintMisbehaviour.call = "Attach";
        gPaintMisbehaviour.slot = 1;
        gPaintMisbehaviour.kind = PaintMisbehaviour::kFrame;
        gPaintMisbehaviour2.call = "Idle";
        gPaintMisbehaviour2.slot = 0;
        gPaintMisbehaviour2.kind = PaintMisbehaviour::kLayout;
        gPaintMisbehaviour2.width = 150;
        gPaintMisbehaviour2.height = kHeight;
        view.SetWindow(fWindow);
        EXPECT_TRUE(gPaintMisbehaviour.spent);
        EXPECT_TRUE(gPaintMisbehaviour2.spent);
        EXPECT_EQ(1, view.InstanceCount());
        EXPECT_EQ(1, gPaintLive);
        ExpectLiveTilesShow(&view, {});
        EXPECT_EQ(0, view.Port()->FrameDepth());
    });
    EXPECT_EQ(0, gPaintLive);
}

// A fault in one instance's Message or Idle that never comes back: the
// system swallows it where the message that made the frame was sent, and
// the rest of the frame is skipped. That instance gets no further call, the
// frame left open is closed between two messages of the program's loop, and
// the others are drawn in the next frames; at close they are released.
TEST_P(TilePixels, AFaultThatNeverComesBackInAFrameDropsThatInstance)
{
    fView.SetWindow(nullptr);
    const CallInMode cases[] = {
        {"Message", kBarModeRandom},
        {"Message", kBarModeTicker},
        {"Idle", kBarModeRandom},
        // Inside the render into its texture, on the device.
        {"Idle", kBarModeSymmetric},
    };
    for (const CallInMode &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " in mode " << c.mode);
        OnNewView(c.mode, [&](PaintView &view) {
            view.SetWindow(fWindow);
            view.DrawFrame();
            gPaintMisbehaviour.call = c.call;
            gPaintMisbehaviour.slot = 1;
            gPaintMisbehaviour.kind = PaintMisbehaviour::kFault;
            gPaintMisbehaviour.every = true;
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(RunInSystemMessage([] { gHookView->DrawFrame(); }));
                view.AtRest();
                EXPECT_EQ(0, view.Port()->FrameDepth());
            }
            EXPECT_EQ(1, gPaintFaults);
            ExpectLiveTilesShow(&view, {1});
        });
        EXPECT_EQ(1, gPaintLive);
    }
}

// The first instance threw from Idle (dropped) and the device was lost; at
// the next frame the second instance's Attach lets a resize to one tile
// through. The layout inside lets both slots go, and cannot make the one
// instance the tile needs while that Attach is under way: with no instance
// left, the layout owed is made at the next frame all the same, and the
// tile is drawn.
TEST_P(TilePixels, ALayoutOwedWithNoInstanceLeftIsMade)
{
    if (GetParam())
        GTEST_SKIP() << "no device to lose";
    fView.SetWindow(nullptr);
    ResizeWindow(fWindow, 300, kHeight);  // two tiles
    OnNewView(kBarModeRandom, [&](PaintView &view) {
        view.SetWindow(fWindow);
        ASSERT_EQ(2, view.InstanceCount());
        gPaintMisbehaviour.call = "Idle";
        gPaintMisbehaviour.slot = 0;
        view.DrawFrame();
        {
            Direct3DFailure failure(Direct3DFailure::kDeviceLost);
            view.DrawFrame();
        }
        gPaintMisbehaviour2.call = "Attach";
        gPaintMisbehaviour2.slot = 1;
        gPaintMisbehaviour2.kind = PaintMisbehaviour::kLayout;
        gPaintMisbehaviour2.width = 150;
        gPaintMisbehaviour2.height = kHeight;
        EXPECT_EQ(0, view.DrawFrame());
        EXPECT_TRUE(gPaintMisbehaviour2.spent);
        gPaintIdles = 0;
        for (int i = 0; i < 10; ++i)
            EXPECT_LT(view.FrameDelay(), 1000) << "frame " << i;
        EXPECT_EQ(1, view.InstanceCount());
        EXPECT_GT(gPaintIdles, 0);
        // The new one and the one that threw.
        EXPECT_EQ(2, gPaintLive);
        ExpectLiveTilesShow(&view, {});
    });
    EXPECT_EQ(1, gPaintLive);
}

// Seven instances; the second one's RunScript faults and never comes back
// (the system swallows the fault where the message that made the layout
// was sent), at the first layout or at one for another size while all are
// attached. The rest of that layout is skipped: between two messages of
// the program's loop it is found cut short, and the next frame makes it.
// The other six are attached and drawn, the tiles of the faulty one are
// black, and at close the six are released.
TEST_P(TilePixels, ALayoutCutShortByAFaultIsMadeAtTheNextFrame)
{
    fView.SetWindow(nullptr);
    for (bool first : {true, false}) {
        SCOPED_TRACE(first ? "at the first layout" : "at a layout for another size");
        ResizeWindow(fWindow, kWidth, kHeight);
        OnNewView(kBarModeTicker, [&](PaintView &view) {
            if (!first) {
                view.SetWindow(fWindow);
                view.DrawFrame();
            }
            gPaintMisbehaviour.call = "RunScript";
            gPaintMisbehaviour.slot = 1;
            gPaintMisbehaviour.kind = PaintMisbehaviour::kFault;
            void (*layout)() = first ? [] { gHookView->SetWindow(gHookWindow); } : LayOutResized;
            EXPECT_TRUE(RunInSystemMessage(layout));
            EXPECT_EQ(1, gPaintFaults);
            view.AtRest();
            const int attaches = gPaintAttaches;
            for (int i = 0; i < 3; ++i) {
                view.DrawFrame();
                EXPECT_EQ(0, view.Port()->FrameDepth());
            }
            EXPECT_EQ(6, gPaintAttaches - attaches);
            ASSERT_EQ(7, view.InstanceCount());
            ExpectLiveTilesShow(&view, {1});
        });
        EXPECT_EQ(1, gPaintLive);
    }
}

// Every instance dropped (each one's Idle or Message threw): a frame that
// draws nothing asks for the next no sooner than one that cannot begin.
TEST_P(TilePixels, AFrameThatDrawsNothingWaits)
{
    fView.SetWindow(nullptr);
    const CallInMode cases[] = {{"Idle", kBarModeRandom}, {"Idle", kBarModeTicker}, {"Message", kBarModeSymmetric}};
    for (const CallInMode &c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " in mode " << c.mode);
        OnNewView(c.mode, [&](PaintView &view) {
            view.SetWindow(fWindow);
            gPaintMisbehaviour.call = c.call;
            gPaintMisbehaviour.every = true;
            for (int i = 0; i < 3; ++i)
                EXPECT_GE(view.DrawFrame(), kBarRetryDelay) << "frame " << i;
            ExpectLiveTilesShow(&view, {0, 1, 2, 3, 4, 5, 6});
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, TilePixels, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "Software" : "Direct3D9";
                         });

// ---- the controller and its preferences ----

class Controller : public testing::Test {
protected:
    // The file system the controllers start lives on the shutdown list.
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        fPath = std::wstring(folder) + L"krim-prefs-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        DeleteFileW(fPath.c_str());
        fSpec.SetFromWide(fPath.c_str());
    }
    void TearDown() override { DeleteFileW(fPath.c_str()); }

    // The stored value of a key, read back through a store of its own.
    int32_t Stored(uint32_t key)
    {
        PWPrefsFile prefs;
        prefs.SetFileSpec(fSpec);
        EXPECT_EQ(0, prefs.Load());
        return prefs.Values().GetInt(key);
    }

    std::wstring fPath;
    PWFileSpec fSpec;
};

TEST_F(Controller, DefaultsAndRangesAreWrittenBack)
{
    struct Case {
        const char *name;
        const char *file;
        int32_t vers, edge, thickness, sensitivity, mode, noWelcome;
    } cases[] = {
        {"no file: every default", nullptr, 120, 0, 120, 3, 4, 0},
        {"another version clears everything", "Vers\t110\nVEge\t2\nNoTM\t1\n", 120, 0, 120, 3, 4, 0},
        {"thin, odd edge, mode and sensitivity", "Vers\t120\nVWth\t12\nVEge\t7\nASen\t9\nVMod\t9\n", 120, 0, 20, 3, 4, 0},
        {"values in range are kept", "Vers\t120\nVWth\t64\nVEge\t3\nASen\t6\nVMod\t2\nNoTM\t1\n", 120, 3, 64, 6, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(fPath.c_str());
        if (c.file) {
            // Written through a store so the file has the store's own text form.
            PWPrefsFile seed;
            seed.SetFileSpec(fSpec);
            std::string text = c.file;
            for (size_t at = 0; at < text.size();) {
                const size_t tab = text.find('\t', at), end = text.find('\n', at);
                const std::string key = text.substr(at, 4);
                seed.SetInt((uint32_t)key[0] << 24 | (uint32_t)key[1] << 16 | (uint32_t)key[2] << 8 | (uint32_t)key[3],
                            atoi(text.substr(tab + 1, end - tab - 1).c_str()));
                at = end + 1;
            }
            ASSERT_EQ(0, seed.Save());
        }
        {
            BarController controller(&fSpec);
            EXPECT_NE(nullptr, PWFileSystem::Get());
            EXPECT_EQ(kPWErrBadState, controller.GetLoadStatus());
            EXPECT_FLOAT_EQ(BarSensitivityGain(c.sensitivity), controller.View()->Preamp());
            EXPECT_EQ(c.mode, controller.View()->Mode());
        }
        EXPECT_EQ(c.vers, Stored(kBarPrefVersion));
        EXPECT_EQ(c.edge, Stored(kBarPrefEdge));
        EXPECT_EQ(c.thickness, Stored(kBarPrefThickness));
        EXPECT_EQ(c.sensitivity, Stored(kBarPrefSensitivity));
        EXPECT_EQ(c.mode, Stored(kBarPrefMode));
        EXPECT_EQ(c.noWelcome, Stored(kBarPrefNoWelcome));
        EXPECT_EQ(100, Stored(kBarPrefAlpha));
        EXPECT_EQ(250, Stored(kBarPrefHideDelay));
        EXPECT_EQ(1, Stored(kBarPrefHide));
    }
    const float gains[] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(gains[i], BarSensitivityGain(i));
}

TEST_F(Controller, EachChangeIsSavedAtOnce)
{
    BarController controller(&fSpec);
    controller.Prefs()->SetInt(kBarPrefSensitivity, 5);
    controller.ApplyPref(kBarPrefSensitivity);
    EXPECT_EQ(5, Stored(kBarPrefSensitivity));
    EXPECT_FLOAT_EQ(5.0f, controller.View()->Preamp());
    controller.Prefs()->SetInt(kBarPrefMode, 1);
    controller.ApplyPref(kBarPrefMode);
    EXPECT_EQ(1, Stored(kBarPrefMode));
    EXPECT_EQ(1, controller.View()->Mode());
    controller.SetPref(kBarPrefEdge, 2);
    EXPECT_EQ(2, Stored(kBarPrefEdge));
    EXPECT_STREQ("Sound Generator (Fluid)", controller.GetSourceName(0));
    EXPECT_STREQ("Sound Generator (Chill)", controller.GetSourceName(2));
}

// A file that is there but cannot be read is no first start: the bar runs
// on the defaults without its welcome, and the user's file is kept as it was.
TEST_F(Controller, AnUnreadableFileIsNoFirstStart)
{
    const std::string users = "NoTM=0\r\nVWth=77\r\n";
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held open without sharing" : "over the size cap");
        const std::string bytes = held ? users : users + "//" + std::string(500001 - users.size() - 2, ' ');
        HANDLE file = CreateFileW(fPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD put = 0;
        WriteFile(file, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
        if (!held)
            CloseHandle(file);
        {
            BarController controller(&fSpec);
            EXPECT_NE(0, controller.GetPref(kBarPrefNoWelcome));
            EXPECT_EQ(120, controller.GetPref(kBarPrefThickness));
            controller.SetPref(kBarPrefEdge, 2);
        }
        if (held)
            CloseHandle(file);
        std::string after(bytes.size() + 1, '\0');
        file = CreateFileW(fPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        ReadFile(file, &after[0], (DWORD)after.size(), &got, nullptr);
        CloseHandle(file);
        after.resize(got);
        EXPECT_TRUE(after == bytes) << got << " bytes: " << after.substr(0, 40);
    }
}

// Boxes with the caption are answered and counted while the test runs.
class BoxCloser {
public:
    explicit BoxCloser(const wchar_t *caption) : fCaption(caption), fStop(false), fCount(0)
    {
        fThread = std::thread([this] {
            while (!fStop) {
                if (HWND box = FindWindowW(L"#32770", fCaption)) {
                    wchar_t text[512] = L"";
                    GetDlgItemTextW(box, 0xFFFF, text, 512);
                    fText = text;
                    ++fCount;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                    while (IsWindow(box) && !fStop)
                        Sleep(10);
                }
                Sleep(10);
            }
        });
    }
    ~BoxCloser()
    {
        fStop = true;
        fThread.join();
    }
    int Count() const { return fCount; }
    std::wstring fText;

private:
    const wchar_t *fCaption;
    std::atomic<bool> fStop;
    std::atomic<int> fCount;
    std::thread fThread;
};

TEST_F(Controller, MissingEngineWarnsOncePerRun)
{
    BoxCloser closer(L"Failed to load Quorvane.");
    HWND window = MakeWindow(500, 40);
    {
        BarController controller(&fSpec);
        controller.AttachWindow(window);
        controller.AttachWindow(window);
        EXPECT_NE(0, controller.GetLoadStatus());
        EXPECT_EQ(1000, controller.FrameTick());
    }
    DestroyWindow(window);
    EXPECT_EQ(1, closer.Count());
}

}  // namespace
