// The host base against the probe engine: what it passes on Open and Attach,
// the pacing of frames (through the timer seam, not the wall clock), the
// translation of window messages, the engine's requests and the track texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "hosting/PWVisualHost.h"
#include "tests/hosting/ProbeControl.h"

namespace {

// The host with its protected state in reach, and a sound source that counts.
class TestHost : public PWVisualHost {
public:
    int soundRequests = 0;
    int GetSound(PWSoundRequest *request) override
    {
        ++soundRequests;
        return request ? 0 : kPWErrParameter;
    }
    void BackdateDetach(int seconds)
    {
        int64_t at = SecondsSince1970(fDetachTime) - seconds;
        fDetachTime = DateTimeFromSeconds1970(at);
    }
    int32_t FrameDelay() const { return fFrameDelay; }
    void SetExtraDelay(int32_t ms) { fExtraDelay = ms; }
    HWND__ *Window() const { return fWindow; }
};

// Arms and stops seen through the seam.
struct TimerEvent {
    bool arm;
    uint32_t ms;
};
std::vector<TimerEvent> gTimerEvents;

void RecordArm(HWND__ *, PWVisualHost *, uint32_t ms)
{
    gTimerEvents.push_back({true, ms});
}

void RecordStop(HWND__ *, PWVisualHost *)
{
    gTimerEvents.push_back({false, 0});
}

const PWFrameTimerCalls kRecordingTimer = {RecordArm, RecordStop};

const char kDescriptor[] = "TARG=\"TEST\" Name=\"Probe\"";

class VisualHost : public testing::Test {
protected:
    void SetUp() override
    {
        fModule = LoadLibraryW(TestProgramFolderFile(kProbeLibraryName).c_str());
        ASSERT_TRUE(fProbe.Bind(fModule));
        auto get = reinterpret_cast<PWGetVisualAPIProc>(
            reinterpret_cast<void *>(GetProcAddress(fModule, PW_GET_VISUAL_API_NAME)));
        ASSERT_TRUE(get);
        ASSERT_EQ(0, get(kPWVisualAPIVersion, &fAPI, 0));
        fProbe.reset();
        gTimerEvents.clear();
        PWSetFrameTimerCalls(&kRecordingTimer);

        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PWVisualHostTest";
        RegisterClassW(&wc);
        fWindow = CreateWindowExW(0, wc.lpszClassName, L"host test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(fWindow);
    }
    void TearDown() override
    {
        fHost.Close();
        PWSetFrameTimerCalls(nullptr);
        if (IsWindow(fWindow))
            DestroyWindow(fWindow);
        BYTE keys[256] = {};
        SetKeyboardState(keys);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (fModule)
            FreeLibrary(fModule);
    }

    void OpenAttached(uint32_t flags = 0x200)
    {
        fHost.SetAPI(fAPI);
        fHost.Open(kDescriptor);
        ASSERT_TRUE(fHost.HasInstance());
        fHost.AttachWindow(fWindow, flags);
        fProbe.reset();
        gTimerEvents.clear();
    }

    HMODULE fModule = nullptr;
    ProbeControl fProbe;
    PWVisualAPI *fAPI = nullptr;
    HWND fWindow = nullptr;
    TestHost fHost;
};

TEST_F(VisualHost, OpenAndAttachPassTheDescriptorAndKind)
{
    fHost.SetAPI(fAPI);
    fHost.Open(kDescriptor);
    fHost.AttachWindow(fWindow, 0x200);
    const std::vector<std::string> expected = {
        std::string("CreateInstance 0 [") + kDescriptor + "]",
        "Attach 0x204 target",
    };
    EXPECT_EQ(expected, fProbe.Lines());
    EXPECT_TRUE(fHost.IsAttached());

    // Opening again closes the first instance.
    fProbe.reset();
    fHost.Open(kDescriptor);
    EXPECT_EQ(std::vector<std::string>({"Detach", "ReleaseInstance", std::string("CreateInstance 0 [") + kDescriptor +
                                                                         "]"}),
              fProbe.Lines());
    EXPECT_FALSE(fHost.IsAttached());
}

TEST_F(VisualHost, WithoutTableOrInstanceEverythingIsANoOp)
{
    bool handled = true;
    EXPECT_EQ(0, fHost.Open(kDescriptor));
    EXPECT_FALSE(fHost.HasInstance());
    EXPECT_EQ(0, fHost.AttachWindow(fWindow, 0x200));
    EXPECT_EQ(0, fHost.Render());
    EXPECT_EQ(0, fHost.Refresh());
    EXPECT_EQ(0, fHost.SendText("x"));
    EXPECT_EQ(-1, fHost.HandleWindowMessage(WM_KEYDOWN, 'A', 0, &handled));
    EXPECT_FALSE(handled);
    // No window of ours: painting is left to the default procedure.
    EXPECT_EQ(-1, fHost.HandleWindowMessage(WM_PAINT, 0, 0, &handled));
    EXPECT_FALSE(handled);
    EXPECT_TRUE(fProbe.Lines().empty());
    EXPECT_TRUE(gTimerEvents.empty());
}

// The periods the frame timer was armed with, in order.
std::vector<uint32_t> ArmedPeriods()
{
    std::vector<uint32_t> armed;
    for (const TimerEvent &event : gTimerEvents) {
        if (event.arm)
            armed.push_back(event.ms);
    }
    return armed;
}

// Each arming uses the delay stored at the arming before, plus 5 ms: 4 ms
// first (nothing stored), then 1 + 5 (the delay after Open), then each
// frame's delay one tick late.
TEST_F(VisualHost, FrameTimerFollowsTheEngineDelays)
{
    const int32_t delays[] = {30, 12, 50, 0};
    fProbe.setIdleDelays(delays, 4);
    fHost.SetAPI(fAPI);
    fHost.Open(kDescriptor);
    fHost.AttachWindow(fWindow, 0);
    for (int tick = 0; tick < 5; ++tick)
        PWVisualHost::FrameTimerProc(fWindow, WM_TIMER, reinterpret_cast<uintptr_t>(&fHost), 0);

    const std::vector<uint32_t> armed = ArmedPeriods();
    EXPECT_EQ(std::vector<uint32_t>({4, 6, 35, 17, 55, 5}), armed);
    // Windowed frames: Idle(instance, 0, 1), once per tick.
    EXPECT_EQ(std::vector<std::string>(5, "Idle 0 1"), fProbe.LinesStartingWith("Idle"));

    // The extra delay is added to every frame's delay.
    fHost.SetExtraDelay(7);
    fHost.Render();
    EXPECT_EQ(0 + 7, fHost.FrameDelay());

    // Detaching stops the timer; attaching again starts over at 4 ms.
    gTimerEvents.clear();
    fHost.Detach();
    fHost.AttachWindow(fWindow, 0);
    ASSERT_EQ(2u, gTimerEvents.size());
    EXPECT_FALSE(gTimerEvents[0].arm);
    EXPECT_TRUE(gTimerEvents[1].arm);
    EXPECT_EQ(4u, gTimerEvents[1].ms);
}

// An Idle answer out of range (an old or broken engine) is taken within 0 to
// kPWMaxFrameDelay ms: one such answer costs at most that pause, and the
// frames go on.
TEST_F(VisualHost, OutOfRangeDelaysAreBounded)
{
    const int32_t delays[] = {-1000, 20, INT32_MIN, INT32_MAX, 2147483643, 1001, 1000, 20};
    fProbe.setIdleDelays(delays, 8);
    fHost.SetAPI(fAPI);
    fHost.Open(kDescriptor);
    fHost.AttachWindow(fWindow, 0);
    for (int tick = 0; tick < 8; ++tick)
        PWVisualHost::FrameTimerProc(fWindow, WM_TIMER, reinterpret_cast<uintptr_t>(&fHost), 0);

    const std::vector<uint32_t> armed = ArmedPeriods();
    EXPECT_EQ(std::vector<uint32_t>({4, 6, 5, 25, 5, 1005, 1005, 1005, 1005}), armed);
    EXPECT_EQ(8u, fProbe.LinesStartingWith("Idle").size());
    // Render hands back the answer as given.
    EXPECT_EQ(20, fHost.Render());
}

TEST_F(VisualHost, PixMapsAndDeviceContextsRunWithoutTimer)
{
    fHost.SetAPI(fAPI);
    fHost.Open(kDescriptor);
    fHost.AttachPixMap(nullptr, true);
    fHost.Render();
    HDC dc = GetDC(fWindow);
    fHost.AttachDC(dc, false);
    EXPECT_TRUE(fHost.IsAttached());
    fHost.SetWindowed(false);
    fHost.Render();
    ReleaseDC(fWindow, dc);
    const std::vector<std::string> expected = {
        "CreateInstance 0 [" + std::string(kDescriptor) + "]",
        "Attach 0x401 null", "Idle 0 1", "Attach 0x8 target", "Idle 0 3",
    };
    EXPECT_EQ(expected, fProbe.Lines());
    for (const TimerEvent &event : gTimerEvents)
        EXPECT_FALSE(event.arm);
}

struct KeyCase {
    const char *name;
    UINT message;
    WPARAM wParam;
    UINT scanCode;
    std::vector<int> keysDown;  // virtual keys held
    WPARAM queuedChar;          // a WM_CHAR waiting in the queue, 0: none
    int32_t answer;             // the engine's answer
    const char *sent;           // the engine message, null: none
    bool handled;
};

TEST_F(VisualHost, KeysBecomeEngineMessages)
{
    const KeyCase cases[] = {
        {"Ctrl+A", WM_KEYDOWN, 'A', 0x1E, {VK_CONTROL}, 0, 1, "Message Key  65 4", true},
        {"Ctrl+Shift+B", WM_KEYDOWN, 'B', 0x30, {VK_CONTROL, VK_SHIFT}, 0, 1, "Message Key  66 5", true},
        {"Control alone", WM_KEYDOWN, VK_CONTROL, 0x1D, {VK_CONTROL}, 0, 1, "Message Key  0 4", true},
        {"left", WM_KEYDOWN, VK_LEFT, 0x4B, {}, 0, 1, "Message Joys 8454144 180", true},
        {"up", WM_KEYDOWN, VK_UP, 0x48, {}, 0, 1, "Message Joys 8454144 90", true},
        {"right with Control", WM_KEYDOWN, VK_RIGHT, 0x4D, {VK_CONTROL}, 0, 1, "Message Joys 8454144 0", true},
        {"down refused", WM_KEYDOWN, VK_DOWN, 0x50, {}, 0, 0, "Message Joys 8454144 270", false},
        {"Alt+% is an arrow too", WM_SYSCHAR, 37, 0x06, {VK_MENU}, 0, 1, "Message Joys 8454144 180", true},
        {"Alt+x", WM_SYSCHAR, 'x', 0x2D, {VK_MENU}, 0, 1, "Message Key  120 2", true},
        {"q from the queue", WM_KEYDOWN, 'Q', 0x10, {}, 'q', 1, "Message Key  113 0", true},
        {"Shift+a from the queue", WM_KEYDOWN, 'A', 0x1E, {VK_SHIFT}, 'A', 1, "Message Key  65 1", true},
        {"nothing queued", WM_KEYDOWN, VK_F5, 0x3F, {}, 0, 0, "Message Key  0 0", false},
        {"key up", WM_KEYUP, 'A', 0x1E, {}, 0, 1, nullptr, false},
    };
    OpenAttached();
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        fProbe.reset();
        BYTE keys[256] = {};
        for (int key : c.keysDown)
            keys[key] = 0x80;
        ASSERT_TRUE(SetKeyboardState(keys));
        if (c.queuedChar)
            PostMessageW(fWindow, WM_CHAR, c.queuedChar, 0);
        fProbe.setAnswer('Key ', c.answer);
        fProbe.setAnswer('Joys', c.answer);
        bool handled = !c.handled;
        const int32_t result =
            fHost.HandleWindowMessage(c.message, c.wParam, (LPARAM)(1 | (c.scanCode << 16)), &handled);
        EXPECT_EQ(c.handled, handled);
        EXPECT_EQ(c.handled ? 0 : -1, result);
        const std::vector<std::string> sent = fProbe.Lines();
        if (c.sent)
            EXPECT_EQ(std::vector<std::string>({c.sent}), sent);
        else
            EXPECT_TRUE(sent.empty());
        // The character is looked at, not taken.
        MSG msg;
        EXPECT_EQ(c.queuedChar != 0, PeekMessageW(&msg, fWindow, WM_CHAR, WM_CHAR, PM_REMOVE) != 0);
    }
}

TEST_F(VisualHost, ClicksBecomeEngineMessages)
{
    OpenAttached();
    const LPARAM point = MAKELPARAM(10, 20);
    bool handled = false;
    EXPECT_EQ(0, fHost.HandleWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, point, &handled));
    EXPECT_TRUE(handled);
    fProbe.setAnswer('Mous', 0);
    EXPECT_EQ(-1, fHost.HandleWindowMessage(WM_RBUTTONUP, 0, point, &handled));
    EXPECT_FALSE(handled);
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    fProbe.setAnswer('Mous', 1);
    // The button-up that follows a double click is dropped from the queue.
    PostMessageW(fWindow, WM_LBUTTONUP, 0, point);
    EXPECT_EQ(0, fHost.HandleWindowMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, point, &handled));
    EXPECT_TRUE(handled);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, fWindow, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));

    const std::vector<std::string> expected = {
        "Message Mous 1310730 16",
        "Message Mous 1310730 32",
        "Message Mous 1310730 68",
    };
    EXPECT_EQ(expected, fProbe.Lines());
}

TEST_F(VisualHost, PaintSizeAndClose)
{
    OpenAttached(0x200);
    bool handled = false;
    EXPECT_EQ(0, fHost.HandleWindowMessage(WM_PAINT, 0, 0, &handled));
    EXPECT_TRUE(handled);
    EXPECT_EQ(0, fHost.HandleWindowMessage(WM_ERASEBKGND, 0, 0, &handled));
    EXPECT_TRUE(handled);
    fHost.HandleWindowMessage(WM_SIZE, 0, MAKELPARAM(300, 200), &handled);
    EXPECT_FALSE(handled);
    fHost.HandleWindowMessage(WM_CLOSE, 0, 0, &handled);
    EXPECT_FALSE(IsWindow(fWindow));
    EXPECT_FALSE(fHost.IsAttached());
    const std::vector<std::string> expected = {
        "Message Refr 0 0", "Message Refr 0 0", "Attach 0x204 target", "Detach",
    };
    EXPECT_EQ(expected, fProbe.Lines());
}

TEST_F(VisualHost, EngineRequests)
{
    OpenAttached();
    EXPECT_EQ(kPWErrParameter, fProbe.callHost('PSta', nullptr, nullptr));
    int32_t state = 0;
    EXPECT_EQ(0, fProbe.callHost('PSta', &state, nullptr));
    EXPECT_EQ(kPWPlayStopped, state);
    fHost.SetPlayState(kPWPlayPaused);
    EXPECT_EQ(0, fProbe.callHost('PSta', &state, nullptr));
    EXPECT_EQ(kPWPlayPaused, state);

    EXPECT_EQ(1024, fHost.GetFullScreenWidth());
    EXPECT_EQ(32, fHost.GetFullScreenDepth());
    EXPECT_EQ(kPWErrParameter, fProbe.callHost('FSPr', nullptr, nullptr));
    int32_t prefs[3] = {800, 600, 16};
    EXPECT_EQ(0, fProbe.callHost('FSPr', prefs, nullptr));
    EXPECT_EQ(800, fHost.GetFullScreenWidth());
    EXPECT_EQ(16, fHost.GetFullScreenDepth());

    PWArtwork artwork = {};
    PWSoundRequest sound = {};
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost('FSHt', reinterpret_cast<void *>(1), nullptr));
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost('GArt', &artwork, nullptr));
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost('RArt', &artwork, nullptr));
    EXPECT_EQ(kPWErrUnimplemented, fProbe.callHost('LWin', nullptr, nullptr));
    EXPECT_EQ(0, fProbe.callHost('GetS', &sound, nullptr));
    EXPECT_EQ(1, fHost.soundRequests);
}

TEST_F(VisualHost, TrackTexts)
{
    OpenAttached();
    const std::string longText(300, 'x');
    fHost.SendTrackInfo(PWString(longText.c_str()), PWString("Art\xC3\xA9"), PWString(""), nullptr);
    const uint16_t title[] = {'T', 'i', 't', 'l', 'e', 0};
    fHost.SendTrackInfoUTF16(title, nullptr, nullptr, reinterpret_cast<void *>(7));
    const std::vector<std::string> expected = {
        "Message Trck size=3100 mask=0xE0 units=255,4,0 zero=1 title=" + std::string(255, 'x') +
            " artist=Art\xC3\xA9 album= 0",
        "Message Trck size=3100 mask=0x20 units=5,0,0 zero=1 title=Title artist= album= 7",
    };
    EXPECT_EQ(expected, fProbe.Lines());

    std::vector<uint16_t> longUnits(300, 'y');
    longUnits.push_back(0);
    fProbe.reset();
    fHost.SendTrackInfoUTF16(nullptr, longUnits.data(), longUnits.data(), nullptr);
    EXPECT_EQ(std::vector<std::string>({"Message Trck size=3100 mask=0xC0 units=0,255,255 zero=1 title= artist=" +
                                        std::string(255, 'y') + " album=" + std::string(255, 'y') + " 0"}),
              fProbe.Lines());
    fProbe.reset();
    fHost.SendText("hello");
    EXPECT_EQ(std::vector<std::string>({"Message Msg  [hello] -1"}), fProbe.Lines());
}

TEST_F(VisualHost, SecondsSinceDetachCountOnlyWhileDetached)
{
    OpenAttached();
    fHost.BackdateDetach(100);
    EXPECT_EQ(0, fHost.SecondsSinceDetach());
    fHost.Detach();
    EXPECT_LE(fHost.SecondsSinceDetach(), 1);
    fHost.BackdateDetach(5);
    const int64_t seconds = fHost.SecondsSinceDetach();
    EXPECT_TRUE(seconds == 5 || seconds == 6) << seconds;
    fHost.Close();
    EXPECT_EQ(0, fHost.SecondsSinceDetach());
}

TEST_F(VisualHost, CloseDetachesThenReleases)
{
    OpenAttached();
    fHost.Close();
    EXPECT_EQ(std::vector<std::string>({"Detach", "ReleaseInstance"}), fProbe.Lines());
    EXPECT_FALSE(fHost.HasInstance());
    ASSERT_EQ(1u, gTimerEvents.size());
    EXPECT_FALSE(gTimerEvents[0].arm);
}

// An engine that throws from a call, or faults in one made from a message
// the system sends (swallowed there, the call never comes back): the host
// makes no further call of any kind to that instance, also not when it
// closes, and arms no timer for it. A key, a click and a paint reach Message as
// a user does; the frame timer reaches Idle.
PWVisualHost *gMessageHost = nullptr;
HWND gMessageWindow = nullptr;

void SendToHost(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    gMessageHost->HandleWindowMessage(message, wParam, lParam, &handled);
}

TEST_F(VisualHost, AnInstanceWhoseCallNeverCameBackIsDropped)
{
    gMessageHost = &fHost;
    gMessageWindow = fWindow;
    const struct Case {
        const char *name;
        const char *call;  // the probe's
        bool fault;
        void (*made)();
    } cases[] = {
        {"Attach", "Attach", false, [] { gMessageHost->AttachWindow(gMessageWindow, 0x200); }},
        {"Detach", "Detach", false, [] { gMessageHost->Detach(); }},
        {"Attach", "Attach", true, [] { gMessageHost->AttachWindow(gMessageWindow, 0x200); }},
        {"Detach", "Detach", true, [] { gMessageHost->Detach(); }},
        {"key", "Message", false, [] { SendToHost(WM_KEYDOWN, 'A', 1 | (0x1E << 16)); }},
        {"arrow key", "Message", false, [] { SendToHost(WM_KEYDOWN, VK_LEFT, 1 | (0x4B << 16)); }},
        {"click", "Message", false, [] { SendToHost(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }},
        {"paint", "Message", false, [] { SendToHost(WM_PAINT, 0, 0); }},
        {"text", "Message", false, [] { gMessageHost->SendText("text"); }},
        {"track", "Message", false, [] { gMessageHost->SendTrackInfoUTF16(L"t", nullptr, nullptr, nullptr); }},
        {"timer", "Idle", false,
         [] { PWVisualHost::FrameTimerProc(gMessageWindow, WM_TIMER, reinterpret_cast<uintptr_t>(gMessageHost), 0); }},
        {"key", "Message", true, [] { SendToHost(WM_KEYDOWN, 'A', 1 | (0x1E << 16)); }},
        {"timer", "Idle", true,
         [] { PWVisualHost::FrameTimerProc(gMessageWindow, WM_TIMER, reinterpret_cast<uintptr_t>(gMessageHost), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.fault ? " faults" : " throws"));
        fHost.SetAPI(fAPI);
        fHost.Open(kDescriptor);
        const bool attach = strcmp(c.call, "Attach") == 0;
        if (!attach)
            fHost.AttachWindow(fWindow, 0x200);
        fProbe.reset();
        gTimerEvents.clear();
        fProbe.misbehave(c.fault ? c.call : nullptr, c.fault ? nullptr : c.call, nullptr, 0, 0);
        if (c.fault)
            EXPECT_TRUE(RunInSystemMessage(c.made));
        else
            c.made();
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
        const std::string misbehaved = std::string(c.call) + (c.fault ? " faults" : " throws");
        EXPECT_EQ(1u, fProbe.LinesStartingWith(misbehaved.c_str()).size()) << fProbe.log();
        // A throw came back: the instance is gone. One that never came back
        // is still the host's, out of reach until the host lets it go.
        EXPECT_EQ(c.fault, fHost.HasInstance());
        for (const TimerEvent &event : gTimerEvents)
            EXPECT_FALSE(event.arm) << "a timer armed for a dropped instance";
        fProbe.reset();
        fHost.Render();
        fHost.Refresh();
        fHost.SendText("text");
        SendToHost(WM_KEYDOWN, 'A', 1 | (0x1E << 16));
        fHost.AttachWindow(fWindow, 0x200);
        fHost.Close();
        EXPECT_EQ(std::vector<std::string>(), fProbe.Lines());
    }
}

// Seven hosts in one program on one engine: the one whose instance throws
// is dropped alone; the others keep their frames and keys and are released
// at close.
TEST_F(VisualHost, SevenHostsGoOnWhenOneThrows)
{
    const int kHosts = 7, kThrower = 4;
    for (const char *call : {"Message", "Idle"}) {
        SCOPED_TRACE(call);
        TestHost hosts[kHosts];
        HWND windows[kHosts];
        fProbe.misbehave(nullptr, call, nullptr, kThrower, 1);
        for (int i = 0; i < kHosts; ++i) {
            windows[i] = CreateWindowExW(0, L"PWVisualHostTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                         nullptr, GetModuleHandleW(nullptr), nullptr);
            hosts[i].SetAPI(fAPI);
            hosts[i].Open(kDescriptor);
            hosts[i].AttachWindow(windows[i], 0);
        }
        fProbe.reset();
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kHosts; ++i) {
                PWVisualHost::FrameTimerProc(windows[i], WM_TIMER, reinterpret_cast<uintptr_t>(&hosts[i]), 0);
                bool handled = false;
                hosts[i].HandleWindowMessage(WM_KEYDOWN, VK_UP, 1 | (0x48 << 16), &handled);
            }
        }
        for (int i = 0; i < kHosts; ++i) {
            EXPECT_EQ(i + 1 != kThrower, hosts[i].HasInstance()) << i + 1;
            hosts[i].Close();
            DestroyWindow(windows[i]);
        }
        const std::vector<std::string> lines = fProbe.Lines();
        const std::string thrown = std::string(call) + " throws #" + std::to_string(kThrower);
        const auto at = std::find(lines.begin(), lines.end(), thrown);
        ASSERT_NE(lines.end(), at) << fProbe.log();
        for (auto line = at + 1; line != lines.end(); ++line)
            EXPECT_EQ(std::string::npos, line->find(" #" + std::to_string(kThrower))) << *line;
        for (int k = 1; k <= kHosts; ++k) {
            if (k == kThrower)
                continue;
            const std::string tag = " #" + std::to_string(k);
            EXPECT_EQ(3, std::count(lines.begin(), lines.end(), "Idle 0 1" + tag)) << k;
            EXPECT_EQ(3, std::count(lines.begin(), lines.end(), "Message Joys" + tag)) << k;
            EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "ReleaseInstance" + tag)) << k;
        }
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    }
}

// The host's answers to a layout made inside one of the instance's own calls
// (the engine resizes the window in Idle): nothing reaches the instance
// while its call is under way; what the host asked for meanwhile is made
// once the call is back, the last ask alone, and a layout that asks for the
// same changes nothing. A close and a new instance inside the call release
// the old instance after it.
TestHost *gRoutedHost = nullptr;
void (*gOnSize)(HWND window) = nullptr;

LRESULT CALLBACK RoutedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SIZE && gOnSize && gRoutedHost) {
        void (*onSize)(HWND) = gOnSize;
        gOnSize = nullptr;
        onSize(window);
    }
    // A close reaches the host, as in a host's own window procedure: the
    // window's own host when it has one.
    PWVisualHost *host = reinterpret_cast<PWVisualHost *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!host)
        host = gRoutedHost;
    if (message == WM_CLOSE && host) {
        bool handled = false;
        const int32_t result = host->HandleWindowMessage(message, wParam, lParam, &handled);
        if (handled)
            return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A visible window whose resizes reach gOnSize, where the probe finds it.
HWND RoutedWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RoutedProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PWVisualHostRouted";
    // A device context of its own: one attached needs no release.
    wc.style = CS_OWNDC;
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

TEST_F(VisualHost, WhatALayoutInsideACallAsksIsMadeOnceTheCallIsBack)
{
    gRoutedHost = &fHost;
    const struct Case {
        const char *name;
        void (*onSize)(HWND window);
        std::vector<std::string> after;  // the lines after "Idle resized #1", a frame and the close
        const char *thrown = nullptr;    // by the first instance, the first time it is called so
    } cases[] = {
        {"the same layout",
         [](HWND window) {
             bool handled = false;
             gRoutedHost->HandleWindowMessage(WM_SIZE, 0, 0, &handled);
             gRoutedHost->AttachWindow(window, 0);
         },
         {"Idle 0 1 #1", "Detach #1", "ReleaseInstance #1"}},
        {"frames and messages",
         [](HWND) {
             gRoutedHost->Render();
             gRoutedHost->Refresh();
             gRoutedHost->SendText("text");
         },
         {"Idle 0 1 #1", "Detach #1", "ReleaseInstance #1"}},
        {"full screen, then windowed again with an option",
         [](HWND window) {
             gRoutedHost->AttachWindow(window, kPWTargetFullScreen);
             gRoutedHost->AttachWindow(window, 0x200);
         },
         {"Attach 0x204 target #1", "Idle 0 1 #1", "Detach #1", "ReleaseInstance #1"}},
        {"a device context",
         [](HWND window) { gRoutedHost->AttachDC(GetDC(window), false); },
         {"Attach 0x8 target #1", "Idle 0 1 #1", "Detach #1", "ReleaseInstance #1"}},
        // The close waits for the call: the engine is detached while its
        // window still exists.
        {"close the window",
         [](HWND) {
             bool handled = false;
             gRoutedHost->HandleWindowMessage(WM_CLOSE, 0, 0, &handled);
         },
         {"Detach #1", "Idle 0 3 #1", "Detach #1", "ReleaseInstance #1"}},
        {"a new instance",
         [](HWND window) {
             gRoutedHost->Open(kDescriptor);
             gRoutedHost->AttachWindow(window, 0);
         },
         {"Detach #1", "ReleaseInstance #1", "Idle 0 1 #2", "Detach #2", "ReleaseInstance #2"}},
        // Its Detach once the call is back throws: it is not released.
        {"a new instance, the old one throwing from its Detach",
         [](HWND window) {
             gRoutedHost->Open(kDescriptor);
             gRoutedHost->AttachWindow(window, 0);
         },
         {"Detach #1", "Detach throws #1", "Idle 0 1 #2", "Detach #2", "ReleaseInstance #2"},
         "Detach"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = RoutedWindow();
        fProbe.misbehave(nullptr, c.thrown, "Idle", c.thrown ? 1 : 0, 1);
        fHost.SetAPI(fAPI);
        fHost.Open(kDescriptor);
        fHost.AttachWindow(window, 0);
        fProbe.reset();
        gOnSize = c.onSize;
        fHost.Render();
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 1);
        // A frame after: the instance the host has now gets it.
        PWVisualHost::FrameTimerProc(window, WM_TIMER, reinterpret_cast<uintptr_t>(&fHost), 0);
        fHost.Close();
        if (IsWindow(window))
            DestroyWindow(window);
        gOnSize = nullptr;
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);

        // Inside the call, only the host's own calls to the engine (a new
        // instance's CreateInstance and Attach); after it, what was asked.
        const std::vector<std::string> lines = fProbe.Lines();
        const auto resized = std::find(lines.begin(), lines.end(), "Idle resized #1");
        ASSERT_NE(lines.end(), resized) << fProbe.log();
        ASSERT_GE(resized - lines.begin(), 2) << fProbe.log();
        EXPECT_EQ(std::vector<std::string>({"Idle 0 1 #1", "Idle resizes #1"}),
                  std::vector<std::string>(lines.begin(), lines.begin() + 2));
        for (auto inside = lines.begin() + 2; inside != resized; ++inside)
            EXPECT_EQ(std::string::npos, inside->find(" #1")) << "a call to the instance inside its own: " << *inside;
        EXPECT_EQ(c.after, std::vector<std::string>(resized + 1, lines.end())) << fProbe.log();
    }
    gRoutedHost = nullptr;
}

// The same inside the instance's own Attach (an engine that shows or sizes
// its window there): the change asked for is made as soon as it is back.
TEST_F(VisualHost, WhatALayoutInsideAnAttachAsksIsMadeOnceItIsBack)
{
    gRoutedHost = &fHost;
    HWND window = RoutedWindow();
    fProbe.misbehave(nullptr, nullptr, "Attach", 1, 1);
    fHost.SetAPI(fAPI);
    fHost.Open(kDescriptor);
    fProbe.reset();
    gOnSize = [](HWND window) { gRoutedHost->AttachWindow(window, kPWTargetFullScreen); };
    fHost.AttachWindow(window, 0);
    gOnSize = nullptr;
    const std::vector<std::string> expected = {"Attach 0x4 target #1", "Attach resizes #1", "Attach resized #1",
                                               "Attach 0x404 target #1"};
    EXPECT_EQ(expected, fProbe.Lines());
    fHost.Close();
    DestroyWindow(window);
    fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    gRoutedHost = nullptr;
}

// A resize inside one of the instance's calls (its first Attach, a frame, a
// refresh, a key): once the call is back the engine is attached at the
// window's new size, and a resize to the size it has costs nothing; inside a
// Detach it attaches nothing. Seven hosts in one program: the fourth resizes
// its window in a frame, and only it is attached again.
void SendKey(PWVisualHost *host)
{
    bool handled = false;
    host->HandleWindowMessage(WM_KEYDOWN, 'A', 1 | (0x1E << 16), &handled);
}

void ForwardSize(HWND)
{
    bool handled = false;
    gRoutedHost->HandleWindowMessage(WM_SIZE, 0, 0, &handled);
}

TEST_F(VisualHost, AResizeInsideACallReachesTheEngineAtItsNewSize)
{
    gRoutedHost = &fHost;
    const struct Call {
        const char *probe;  // the probe's call
        void (*made)(PWVisualHost *host, HWND window);
        bool attached;    // before the call
        bool reattached;  // at the new size once the call is back
    } calls[] = {
        {"Attach", [](PWVisualHost *host, HWND window) { host->AttachWindow(window, 0); }, false, true},
        {"Idle", [](PWVisualHost *host, HWND) { host->Render(); }, true, true},
        {"Message", [](PWVisualHost *host, HWND) { host->Refresh(); }, true, true},
        {"Message", [](PWVisualHost *host, HWND) { SendKey(host); }, true, true},
        {"Detach", [](PWVisualHost *host, HWND) { host->Detach(); }, true, false},
    };
    for (const Call &call : calls) {
        for (const char *size : {"420x330", "120x90"}) {
            SCOPED_TRACE(testing::Message() << call.probe << " " << size);
            const bool resized = call.reattached && strcmp(size, "120x90") != 0;
            SetEnvironmentVariableA("PW_PROBE_RESIZE_TO", size);
            HWND window = RoutedWindow();
            fProbe.misbehave(nullptr, nullptr, call.probe, 1, 1);
            fHost.SetAPI(fAPI);
            fHost.Open(kDescriptor);
            if (call.attached)
                fHost.AttachWindow(window, 0);
            fProbe.reset();
            gOnSize = ForwardSize;
            call.made(&fHost, window);
            gOnSize = nullptr;
            const std::vector<std::string> lines = fProbe.Lines();
            const auto at = std::find(lines.begin(), lines.end(), std::string(call.probe) + " resized #1");
            ASSERT_NE(lines.end(), at) << fProbe.log();
            const std::vector<std::string> expected =
                resized ? std::vector<std::string>{"Attach 0x4 target 420x330 #1"} : std::vector<std::string>{};
            EXPECT_EQ(expected, std::vector<std::string>(at + 1, lines.end())) << fProbe.log();
            fHost.Close();
            DestroyWindow(window);
            fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
        }
    }

    const int kHosts = 7, kResizer = 4;
    SetEnvironmentVariableA("PW_PROBE_RESIZE_TO", "420x330");
    TestHost hosts[kHosts];
    HWND windows[kHosts];
    fProbe.misbehave(nullptr, nullptr, "Idle", kResizer, 1);
    for (int i = 0; i < kHosts; ++i) {
        windows[i] = RoutedWindow();
        hosts[i].SetAPI(fAPI);
        hosts[i].Open(kDescriptor);
        hosts[i].AttachWindow(windows[i], 0);
    }
    fProbe.reset();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kHosts; ++i) {
            gRoutedHost = &hosts[i];
            gOnSize = ForwardSize;
            PWVisualHost::FrameTimerProc(windows[i], WM_TIMER, reinterpret_cast<uintptr_t>(&hosts[i]), 0);
            gOnSize = nullptr;
        }
    }
    const std::vector<std::string> attaches = fProbe.LinesStartingWith("Attach");
    EXPECT_EQ(std::vector<std::string>{"Attach 0x4 target 420x330 #4"}, attaches) << fProbe.log();
    for (int k = 1; k <= kHosts; ++k)
        EXPECT_EQ(2u, fProbe.LinesStartingWith(("Idle 0 1 #" + std::to_string(k)).c_str()).size()) << k;
    for (int i = 0; i < kHosts; ++i) {
        hosts[i].Close();
        DestroyWindow(windows[i]);
    }
    SetEnvironmentVariableA("PW_PROBE_RESIZE_TO", nullptr);
    fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    gRoutedHost = nullptr;
}

// An engine that closes its window inside any of its calls: the close waits
// for the call, the engine is detached while the window exists, then the
// window goes, once, and the host holds no window and arms no timer. From the
// first Attach to the Detach of the host's own close, where a close is that
// same close. A call that never came back holds no close: the program's
// loop, at rest, makes it without calling the engine; so it does with a
// close whose Detach never came back.
TEST_F(VisualHost, ACloseInsideACallDetachesBeforeTheWindowGoes)
{
    gRoutedHost = &fHost;
    const struct Case {
        const char *name;
        const char *closing;  // the probe's calls that close
        void (*made)(PWVisualHost *host, HWND window);
        bool attached;  // before the call
        std::vector<std::string> after;  // the lines after the first "closed"
    } cases[] = {
        {"the first Attach", "Attach", [](PWVisualHost *host, HWND window) { host->AttachWindow(window, 0); }, false,
         {"Detach #1"}},
        {"a later Attach", "Attach",
         [](PWVisualHost *host, HWND window) { host->AttachWindow(window, kPWTargetFullScreen); }, true,
         {"Detach #1"}},
        {"an Attach to no window", "Attach", [](PWVisualHost *host, HWND) { host->AttachWindow(nullptr, 0); }, true,
         {"Detach #1"}},
        {"a frame", "Idle", [](PWVisualHost *host, HWND) { host->Render(); }, true, {"Detach #1"}},
        {"a key", "Message", [](PWVisualHost *host, HWND) { SendKey(host); }, true, {"Detach #1"}},
        {"the host's own close", "Detach", [](PWVisualHost *, HWND window) { SendMessageW(window, WM_CLOSE, 0, 0); },
         true, {}},
        // Nested: the frame's close is made once it is back, and its Detach
        // asks again.
        {"a frame, then the Detach it leads to", "Idle,Detach", [](PWVisualHost *host, HWND) { host->Render(); },
         true, {"Detach #1", "Detach closes #1", "Detach closed #1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = RoutedWindow();
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 1);
        fHost.SetAPI(fAPI);
        fHost.Open(kDescriptor);
        if (c.attached)
            fHost.AttachWindow(window, 0);
        SetEnvironmentVariableA("PW_PROBE_CLOSE", c.closing);
        fProbe.reset();
        gTimerEvents.clear();
        c.made(&fHost, window);
        SetEnvironmentVariableA("PW_PROBE_CLOSE", nullptr);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(fHost.IsAttached());
        EXPECT_EQ(nullptr, fHost.Window());
        for (const TimerEvent &event : gTimerEvents)
            EXPECT_FALSE(event.arm) << "a timer armed on the closed window";
        const std::string first = c.closing;
        const std::string closed = first.substr(0, first.find(',')) + " closed #1";
        const std::vector<std::string> lines = fProbe.Lines();
        const auto at = std::find(lines.begin(), lines.end(), closed);
        if (at == lines.end())
            ADD_FAILURE() << "the window went inside the call: " << fProbe.log();
        else
            EXPECT_EQ(c.after, std::vector<std::string>(at + 1, lines.end())) << fProbe.log();
        fHost.Close();
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    }

    // Seven hosts in one program; the fourth's engine closes its window in
    // its first Attach. The others go on.
    {
        const int kHosts = 7, kCloser = 4;
        TestHost hosts[kHosts];
        HWND windows[kHosts];
        SetEnvironmentVariableA("PW_PROBE_CLOSE", "Attach");
        fProbe.misbehave(nullptr, nullptr, nullptr, kCloser, 1);
        fProbe.reset();
        for (int i = 0; i < kHosts; ++i) {
            windows[i] = RoutedWindow();
            SetWindowLongPtrW(windows[i], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&hosts[i]));
            hosts[i].SetAPI(fAPI);
            hosts[i].Open(kDescriptor);
            hosts[i].AttachWindow(windows[i], 0);
        }
        SetEnvironmentVariableA("PW_PROBE_CLOSE", nullptr);
        for (int i = 0; i < kHosts; ++i)
            PWVisualHost::FrameTimerProc(windows[i], WM_TIMER, reinterpret_cast<uintptr_t>(&hosts[i]), 0);
        for (int i = 0; i < kHosts; ++i) {
            SCOPED_TRACE(i + 1);
            const bool closer = i + 1 == kCloser;
            EXPECT_EQ(!closer, IsWindow(windows[i]) != FALSE);
            EXPECT_EQ(!closer, hosts[i].IsAttached());
            const std::string k = " #" + std::to_string(i + 1);
            EXPECT_EQ(closer ? 0u : 1u, fProbe.LinesStartingWith(("Idle 0 1" + k).c_str()).size()) << fProbe.log();
            EXPECT_EQ(closer ? 1u : 0u, fProbe.LinesStartingWith(("Detach" + k).c_str()).size()) << fProbe.log();
        }
        const std::vector<std::string> lines = fProbe.Lines();
        const auto at = std::find(lines.begin(), lines.end(), "Attach closed #4");
        EXPECT_TRUE(at != lines.end() && at + 1 != lines.end() && *(at + 1) == "Detach #4") << fProbe.log();
        for (int i = 0; i < kHosts; ++i) {
            hosts[i].Close();
            if (IsWindow(windows[i]))
                DestroyWindow(windows[i]);
        }
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    }

    for (const char *fault : {"Idle", "Detach"}) {
        SCOPED_TRACE(std::string(fault) + " faults");
        HWND window = RoutedWindow();
        fProbe.misbehave(fault, nullptr, nullptr, 1, 1);
        fHost.SetAPI(fAPI);
        fHost.Open(kDescriptor);
        fHost.AttachWindow(window, 0);
        static HWND sWindow;
        sWindow = window;
        if (strcmp(fault, "Idle") == 0) {
            EXPECT_TRUE(RunInSystemMessage([] { gRoutedHost->Render(); }));
            SendMessageW(window, WM_CLOSE, 0, 0);
        } else {
            EXPECT_TRUE(RunInSystemMessage([] { SendMessageW(sWindow, WM_CLOSE, 0, 0); }));
        }
        EXPECT_TRUE(IsWindow(window)) << "nothing tells a call under way from one that never came back";
        fProbe.reset();
        fHost.AtRest();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(std::vector<std::string>(), fProbe.Lines());
        fHost.Close();
        EXPECT_EQ(std::vector<std::string>(), fProbe.Lines());
        fProbe.misbehave(nullptr, nullptr, nullptr, 0, 0);
    }
    gRoutedHost = nullptr;
}

}  // namespace
