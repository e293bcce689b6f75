// The full-screen window and the exclusive display under Wine: messages,
// notifications and the class registration on real windows; Enter and Leave
// against a fake DirectDraw (refusals, E_NOTIMPL, a lost surface) and
// against the real one on Wine's virtual desktop.
#include <windows.h>

#include <ddraw.h>

#include <vector>

#include <gtest/gtest.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWDisplay.h"
#include "framework/core/PWErrorCode.h"
#include "graphics/PWDirectDrawDisplay.h"
#include "graphics/PWFullscreenWindow.h"

namespace {

const wchar_t kOwnerClass[] = L"FullscreenTestOwner";

// Records each broadcast code in arrival order so tests can compare whole sequences.
struct Recorder : PWListener {
    std::vector<uint32_t> codes;
    void ReceiveMessage(uint32_t code, void *, PWBroadcaster *) override
    {
        // kPWMessageDie is left out, so the recorded list holds only the codes the tests look for.
        if (code != kPWMessageDie)
            codes.push_back(code);
    }
};

bool ClassRegistered()
{
    // GetClassInfoExW succeeds only while a class of that name is registered in this module.
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"PWFullscreenWindowClass", &wc) != 0;
}

class FullscreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kOwnerClass;
        // The result is not checked: in later tests the class already exists from the first SetUp,
        // and CreateWindowExW uses it either way.
        RegisterClassW(&wc);
        // A title with non-ASCII letters shows whether the full-screen window copies the owner's
        // wide title intact.
        fOwner = CreateWindowExW(0, kOwnerClass, L"Owner \u00e9t\u00e9", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(fOwner);
        // Tests switch the screen saver on and off, so its state is saved here and put back in
        // TearDown.
        fSaverWasActive = IsScreenSaverActive();
    }
    void TearDown() override
    {
        DestroyWindow(fOwner);
        SetScreenSaverActive(fSaverWasActive);
        // Clears the factory the fake tests install, so no later test reaches MakeFake.
        PWSetDirectDrawFactory(nullptr);
    }
    void Pump()
    {
        MSG msg;
        // Dispatches every message queued for this thread, so state changes from ShowWindow or
        // SC_CLOSE take effect before checks.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // The messages waiting for the owner, removed.
    std::vector<MSG> OwnerMessages(UINT first, UINT last)
    {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageW(&msg, fOwner, first, last, PM_REMOVE))
            out.push_back(msg);
        return out;
    }

    HWND fOwner = nullptr;
    bool fSaverWasActive = false;
};

}  // namespace

TEST_F(FullscreenTest, WindowTakesTheOwnersTitleAndItsClass)
{
    PWFullscreenWindow full;
    HWND window = full.Create(0, 0, 320, 200, fOwner);
    ASSERT_TRUE(window);
    EXPECT_EQ(full.GetWindow(), window);
    // The owner given to Create becomes the Windows owner of the new window.
    EXPECT_EQ(GetWindow(window, GW_OWNER), fOwner);
    wchar_t title[64] = L"", className[64] = L"";
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Owner \u00e9t\u00e9");
    GetClassNameW(window, className, 64);
    EXPECT_STREQ(className, L"PWFullscreenWindowClass");
    EXPECT_EQ(GetClassLongW(window, GCL_STYLE), 0x1028u);
    EXPECT_EQ((DWORD)GetWindowLongW(window, GWL_STYLE) & WS_POPUP, (DWORD)WS_POPUP);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // A second Create replaces the first window.
    HWND second = full.Create(5, 5, 100, 100, fOwner);
    // Create destroys the window it made before, so one object holds at most one window.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(IsWindow(second));
}

TEST_F(FullscreenTest, NotifiesDrawingAndActivation)
{
    PWFullscreenWindow full;
    Recorder recorder;
    full.AddListener(&recorder);
    HWND window = full.Create(0, 0, 320, 200, fOwner);
    ASSERT_TRUE(window);

    SendMessageW(window, WM_PAINT, 0, 0);
    // A nonzero answer to WM_ERASEBKGND tells Windows the background is handled; both messages
    // raise the same code.
    EXPECT_EQ(SendMessageW(window, WM_ERASEBKGND, (WPARAM)GetDC(window), 0), 1);
    EXPECT_EQ(recorder.codes, (std::vector<uint32_t>{'FSEr', 'FSEr'}));

    recorder.codes.clear();
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    // At least the two codes below come first; more may follow from the activation itself.
    ASSERT_GE(recorder.codes.size(), 2u);
    EXPECT_EQ(recorder.codes[0], 'FSAc');
    EXPECT_EQ(recorder.codes[1], 'FSEr');

    recorder.codes.clear();
    ShowWindow(window, SW_SHOWNORMAL);
    // The window is shown and its messages handled first so that the deactivation below has a
    // visible window to minimise.
    Pump();
    recorder.codes.clear();
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    ASSERT_FALSE(recorder.codes.empty());
    // Only the last code is checked, as deactivation may raise others before it; the window is
    // then minimised.
    EXPECT_EQ(recorder.codes.back(), 'FSDe');
    EXPECT_TRUE(IsIconic(window));

    // Destroyed from code: no deactivation is reported.
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    Pump();
    recorder.codes.clear();
    // Even though the window is foreground, Destroy raises no deactivation code.
    full.Destroy();
    Pump();
    for (uint32_t code : recorder.codes)
        EXPECT_NE(code, 'FSDe');
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(full.GetWindow(), nullptr);
}

TEST_F(FullscreenTest, PassesKeysAndClicksToTheOwner)
{
    PWFullscreenWindow full;
    HWND window = full.Create(0, 0, 320, 200, fOwner);
    ASSERT_TRUE(window);
    // Drains what Create queued for the owner, so each check below sees only the forwarded copy.
    OwnerMessages(0, 0xFFFF);
    const UINT kPassed[] = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR, WM_SYSDEADCHAR,
                            WM_LBUTTONDOWN, WM_RBUTTONUP, WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_HOTKEY};
    for (UINT message : kPassed) {
        SCOPED_TRACE(message);
        // Each message is answered 0 and posted to the owner with the same wParam and lParam; the
        // two values are arbitrary markers.
        EXPECT_EQ(SendMessageW(window, message, 0x41, 0x1E0001), 0);
        const std::vector<MSG> got = OwnerMessages(message, message);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].wParam, 0x41u);
        EXPECT_EQ(got[0].lParam, 0x1E0001);
    }
    // Without an owner they go nowhere, and nothing breaks.
    PWFullscreenWindow alone;
    // With no owner, Create still makes a window and the messages are answered 0 with nowhere to
    // go.
    HWND lone = alone.Create(0, 0, 50, 50, nullptr);
    ASSERT_TRUE(lone);
    EXPECT_EQ(SendMessageW(lone, WM_KEYDOWN, 0x41, 0), 0);
}

TEST_F(FullscreenTest, SwallowsScreenSaverAndMonitorPowerButNotClose)
{
    PWFullscreenWindow full;
    HWND window = full.Create(0, 0, 320, 200, fOwner);
    ASSERT_TRUE(window);
    // Both commands are answered 0 and the window survives them.
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 0);
    EXPECT_TRUE(IsWindow(window));
    // SC_CLOSE is passed on; after pumping, the window is gone and the object has let go of its
    // handle.
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(full.GetWindow(), nullptr);
}

TEST_F(FullscreenTest, ClassRegisteredWhileAnyWindowObjectLives)
{
    // Needs no PWFullscreenWindow alive from earlier tests.
    ASSERT_FALSE(ClassRegistered());
    {
        PWFullscreenWindow first;
        // The class is registered on construction, before any Create.
        EXPECT_TRUE(ClassRegistered());
        {
            PWFullscreenWindow second;
            ASSERT_TRUE(first.Create(0, 0, 50, 50, fOwner));
            ASSERT_TRUE(second.Create(60, 0, 50, 50, fOwner));
        }
        // Destroying one object leaves the class while another still lives, and the survivor can
        // still create windows.
        EXPECT_TRUE(ClassRegistered());
        EXPECT_TRUE(first.Create(0, 0, 60, 60, fOwner));
    }
    // The last object's destruction unregisters the class.
    EXPECT_FALSE(ClassRegistered());
}

// ---- exclusive display through a fake DirectDraw ----

namespace {

// Global script for the fake: the factory is a plain function pointer, so tests set answers and
// read records here; each test resets it with FakeScript().
struct FakeScript {
    // Flags of each SetCooperativeLevel call, in call order.
    std::vector<uint32_t> levels;
    // Depth of each SetDisplayMode call, in call order, showing any retry at a lower depth.
    std::vector<int32_t> modeDepths;
    HRESULT modeAnswer32 = S_OK;   // for depth 32
    HRESULT modeAnswer = S_OK;     // for other depths
    HRESULT surfaceAnswer = S_OK;
    // Read by IsSurfaceLost; cleared only by a RestoreSurface whose answer succeeds.
    bool lost = false;
    HRESULT restoreAnswer = S_OK;
    int restores = 0;
    // Fakes alive right now; 0 after a test shows every device made was deleted.
    int live = 0;
    // Makes MakeFake return nullptr, as if no DirectDraw could be made.
    bool refuseCreate = false;
    // The GUID pointer last passed to the factory.
    const GUID *device = nullptr;
};
FakeScript gFake;

class FakeDirectDraw : public PWDirectDrawDevice {
public:
    FakeDirectDraw() { ++gFake.live; }
    ~FakeDirectDraw() override { --gFake.live; }
    long SetCooperativeLevel(HWND__ *, uint32_t flags) override
    {
        gFake.levels.push_back(flags);
        return S_OK;
    }
    long SetDisplayMode(int32_t, int32_t, int32_t depth) override
    {
        gFake.modeDepths.push_back(depth);
        return depth == 32 ? gFake.modeAnswer32 : gFake.modeAnswer;
    }
    long CreatePrimarySurface() override { return gFake.surfaceAnswer; }
    bool IsSurfaceLost() override { return gFake.lost; }
    long RestoreSurface() override
    {
        ++gFake.restores;
        if (SUCCEEDED(gFake.restoreAnswer))
            gFake.lost = false;
        return gFake.restoreAnswer;
    }
    long GetSurfaceDC(HDC__ **dc) override
    {
        *dc = GetDC(nullptr);
        return S_OK;
    }
    void ReleaseSurfaceDC(HDC__ *dc) override { ReleaseDC(nullptr, dc); }
    void ReleaseSurface() override {}
};

PWDirectDrawDevice *MakeFake(const _GUID *device)
{
    gFake.device = device;
    return gFake.refuseCreate ? nullptr : new FakeDirectDraw;
}

}  // namespace

TEST_F(FullscreenTest, EnterAndLeaveWithAFakeDirectDraw)
{
    PWSetDirectDrawFactory(MakeFake);
    gFake = FakeScript();
    SetScreenSaverActive(true);
    PWFullscreenWindow full;
    PWDirectDrawDisplay display(&full);
    // Monitor -3 is entered as monitor 0.
    ASSERT_EQ(display.Enter(-3, fOwner, {640, 480, 32}), 0);
    EXPECT_TRUE(display.IsEntered());
    // A successful Enter sets the cooperative level exactly once.
    EXPECT_EQ(gFake.levels, (std::vector<uint32_t>{17}));
    EXPECT_EQ(display.GetDepth(), 32);
    EXPECT_EQ(display.GetMonitorIndex(), 0);
    EXPECT_EQ(display.GetBounds().right, 640);
    EXPECT_EQ(display.GetBounds().bottom, 480);
    EXPECT_TRUE(IsWindowVisible(full.GetWindow()));
    EXPECT_TRUE(IsZoomed(full.GetWindow()));
    // Entering turns the screen saver off; Leave turns it back on.
    EXPECT_FALSE(IsScreenSaverActive());
    // A second Enter while entered is refused with kPWErrBadState.
    EXPECT_EQ(display.Enter(0, fOwner, {640, 480, 32}), kPWErrBadState);

    // A lost surface is restored before its DC is handed out.
    bool restored = true;
    // With the surface not lost, no restore happens and restored is set false.
    EXPECT_TRUE(display.GetSurfaceDC(&restored));
    EXPECT_FALSE(restored);
    // The DC stays held by the display until ReleaseSurfaceDC.
    EXPECT_TRUE(display.GetDC());
    display.ReleaseSurfaceDC();
    EXPECT_EQ(display.GetDC(), nullptr);
    gFake.lost = true;
    // A lost surface goes through RestoreSurface before the DC is handed out, and restored reports
    // it.
    EXPECT_TRUE(display.GetSurfaceDC(&restored));
    EXPECT_TRUE(restored);
    display.ReleaseSurfaceDC();
    gFake.lost = true;
    gFake.restoreAnswer = DDERR_WRONGMODE;
    // A failing restore yields no DC and restored stays false.
    EXPECT_FALSE(display.GetSurfaceDC(&restored));
    EXPECT_FALSE(restored);

    HWND window = full.GetWindow();
    display.Leave();
    EXPECT_FALSE(display.IsEntered());
    EXPECT_FALSE(IsWindow(window));
    // Leave deletes the device, destroys the window and brings the screen saver back.
    EXPECT_EQ(gFake.live, 0);
    EXPECT_TRUE(IsScreenSaverActive());
    display.Leave();  // nothing when not entered
}

TEST_F(FullscreenTest, ThirtyTwoBitsRefusedWithNotImplementedEntersAt24)
{
    PWSetDirectDrawFactory(MakeFake);
    gFake = FakeScript();
    // Only the 32-bit request answers E_NOTIMPL; 24 bits uses modeAnswer, which stays S_OK.
    gFake.modeAnswer32 = E_NOTIMPL;
    PWFullscreenWindow full;
    PWDirectDrawDisplay display(&full);
    ASSERT_EQ(display.Enter(0, fOwner, {800, 600, 32}), 0);
    EXPECT_EQ(gFake.modeDepths, (std::vector<int32_t>{32, 24}));
    EXPECT_EQ(display.GetDepth(), 24);
}

TEST_F(FullscreenTest, FailedEnterLeavesTheDisplayAsItWas)
{
    // Each case sets the fake's answers; levels is the full sequence of cooperative levels
    // expected after the failed Enter.
    struct Case { const char *what; HRESULT mode32, surface; bool refuse; std::vector<uint32_t> levels; };
    const Case kCases[] = {
        {"refused mode", DDERR_INVALIDMODE, S_OK, false, {17, 8}},
        {"E_NOTIMPL at 24 too", E_NOTIMPL, S_OK, false, {17, 8}},
        {"no primary surface", S_OK, DDERR_OUTOFVIDEOMEMORY, false, {17, 8}},
        {"no DirectDraw", S_OK, S_OK, true, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        PWSetDirectDrawFactory(MakeFake);
        gFake = FakeScript();
        gFake.modeAnswer32 = c.mode32;
        // For the E_NOTIMPL case the 24-bit retry is refused too, so Enter still fails.
        gFake.modeAnswer = c.mode32 == E_NOTIMPL ? DDERR_INVALIDMODE : S_OK;
        gFake.surfaceAnswer = c.surface;
        gFake.refuseCreate = c.refuse;
        SetScreenSaverActive(true);
        PWFullscreenWindow full;
        PWDirectDrawDisplay display(&full);
        // Every failure returns kPWErrParameter and leaves no window, no live device and the
        // screen saver on.
        EXPECT_EQ(display.Enter(0, fOwner, {640, 480, 32}), kPWErrParameter);
        EXPECT_FALSE(display.IsEntered());
        EXPECT_EQ(full.GetWindow(), nullptr);
        EXPECT_EQ(gFake.live, 0);
        EXPECT_EQ(gFake.levels, c.levels);
        EXPECT_TRUE(IsScreenSaverActive());
    }
}

// ---- the real DirectDraw on Wine's virtual desktop ----

TEST_F(FullscreenTest, RealDirectDrawSwitchesListedModesAndRestoresTheDesktop)
{
    // The desktop size before entering, compared after each Leave.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    PWFullscreenWindow full;
    PWDirectDrawDisplay display(&full);
    ASSERT_EQ(display.Enter(0, fOwner, {640, 480, 32}), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    bool restored = true;
    ASSERT_TRUE(display.GetSurfaceDC(&restored));
    EXPECT_FALSE(restored);
    ASSERT_TRUE(display.GetDC());
    // Drawn through the primary surface's DC, read back from it.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT box = {10, 10, 40, 40};
    FillRect(display.GetDC(), &box, red);
    DeleteObject(red);
    // GetPixel's top byte is masked off so only the RGB read back from the surface is compared.
    EXPECT_EQ(GetPixel(display.GetDC(), 20, 20) & 0xFFFFFF, (COLORREF)RGB(255, 0, 0));
    display.ReleaseSurfaceDC();
    display.Leave();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);

    // An unlisted mode is refused and changes nothing.
    EXPECT_EQ(display.Enter(0, fOwner, {1234, 567, 32}), kPWErrParameter);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
    EXPECT_EQ(full.GetWindow(), nullptr);
}
