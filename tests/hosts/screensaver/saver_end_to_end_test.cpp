// The saver as a process of its own under Wine. With the stand-in engine: the
// launcher starts it in run mode, the engine's visual fills the screen, a
// second start with the same command line ends at once, and a key ends the
// saver and with it the launcher, and the saver covers each new screen when
// the display mode changes under it (Wine's virtual desktop takes listed
// modes); the package is copied into the prefix's Program Files and removed
// afterwards. With the probe engine: one that faults or throws. Without one:
// previews whose window goes while the saver starts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "SaverTestSupport.h"
#include "tests/tools/pwdisplaymode.h"

namespace {

const char kSaverClass[] = "N-Drift Screensaver Class";
const char kOwnerClass[] = "Pellucidworks Screensaver Owner";

struct Process {
    PROCESS_INFORMATION info = {};
    bool Start(const std::wstring &program, const wchar_t *arguments)
    {
        std::wstring command = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        return CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    }
    // The exit code, or -1 when it did not end within the bound.
    long WaitForExit(DWORD bound = kPWHangGuardMs)
    {
        if (WaitForSingleObject(info.hProcess, bound) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return (long)code;
    }
    ~Process()
    {
        if (info.hProcess) {
            if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

// Share of a grid of screen points that are not black, in each of the screen's
// quarters. The saver's window is black until the engine draws.
void LitShares(double shares[4])
{
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    int lit[4] = {}, all[4] = {};
    std::vector<uint32_t> pixels = CaptureScreen();
    for (int y = 3; y < height; y += 16) {
        for (int x = 3; x < width; x += 16) {
            int quarter = (x >= width / 2) + 2 * (y >= height / 2);
            ++all[quarter];
            uint32_t c = pixels[(size_t)y * width + x];
            lit[quarter] += c != 0;
        }
    }
    for (int i = 0; i < 4; ++i)
        shares[i] = all[i] ? (double)lit[i] / all[i] : 0;
}

class SaverEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        RemovePackage();
        ASSERT_TRUE(InstallPackage());
    }
    void TearDown() override { RemovePackage(); }
};

TEST_F(SaverEndToEnd, RunModeFillsTheScreenWithTheVisualAndAKeyEndsIt)
{
    std::wstring installedSaver = PackageInstallFolder() + L"\\Quorvane Screen Saver.exe";
    ASSERT_NE(GetFileAttributesW(installedSaver.c_str()), INVALID_FILE_ATTRIBUTES);

    Process launcher;
    ASSERT_TRUE(launcher.Start(ProgramPath(L"Quorvane Saver Launcher.exe"), L"/s"));
    HWND saver = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (saver = FindWindowA(kSaverClass, "N-Drift Screensaver")) != nullptr; }))
        << "no saver window";
    RECT frame;
    GetWindowRect(saver, &frame);
    EXPECT_EQ(frame.right - frame.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(frame.bottom - frame.top, GetSystemMetrics(SM_CYSCREEN));
    // Read once: Wine keeps the value a process has read.
    BOOL running = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    EXPECT_TRUE(running);

    // The engine draws across the whole screen: every quarter lights up.
    double shares[4] = {};
    bool lit = PumpUntil([&] {
        LitShares(shares);
        return shares[0] > 0.9 && shares[1] > 0.9 && shares[2] > 0.9 && shares[3] > 0.9;
    });
    EXPECT_TRUE(lit) << shares[0] << " " << shares[1] << " " << shares[2] << " " << shares[3];

    // A second saver with the same command line ends at once.
    Process second;
    ASSERT_TRUE(second.Start(installedSaver, L"/s"));
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_TRUE(IsWindow(saver));

    // The launcher waits for its saver; a key ends both.
    EXPECT_EQ(WaitForSingleObject(launcher.info.hProcess, 0), (DWORD)WAIT_TIMEOUT);
    SetForegroundWindow(saver);
    SendKey('Q');
    EXPECT_EQ(launcher.WaitForExit(), 0);
    EXPECT_FALSE(IsWindow(saver));
}

// An engine that faults in Detach when the saver closes (the fault is
// swallowed in the window's WM_DESTROY): the saver ends all the same and lets
// go of its lock, so that the next saver runs and shows.
TEST(SaverEngineFaults, AFaultInDetachAtCloseKeepsNoLaterSaverFromRunning)
{
    RemovePackage();
    ASSERT_TRUE(InstallProbePackage());
    // Inherited by the savers started here; the probe reads it.
    SetEnvironmentVariableA("PW_PROBE_FAULT", "Detach");
    const std::wstring program = ProgramPath(L"Quorvane Screen Saver.exe");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Process saver;
        ASSERT_TRUE(saver.Start(program, L"/s"));
        HWND window = nullptr;
        PumpUntil([&] {
            window = FindWindowA(kSaverClass, "N-Drift Screensaver");
            return window || WaitForSingleObject(saver.info.hProcess, 0) == WAIT_OBJECT_0;
        });
        ASSERT_TRUE(window) << "the saver shows";
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_NE(saver.WaitForExit(), -1) << "the saver ends";
        EXPECT_FALSE(IsWindow(window));
    }
    SetEnvironmentVariableA("PW_PROBE_FAULT", nullptr);
    RemovePackage();
}

// The lines of a text file ("\n" ends each); none when it cannot be read.
std::vector<std::string> ReadLines(const std::wstring &path)
{
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lines;
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Starts a run-mode saver on the probe engine with one of its switches set;
// its calls go to a log of this process's own, named by tag.
typedef std::vector<std::pair<const char *, const char *>> ProbeSwitches;

bool StartSaverOnProbe(Process *saver, const ProbeSwitches &switches, const wchar_t *tag, std::wstring *log)
{
    RemovePackage();
    if (!InstallProbePackage())
        return false;
    wchar_t folder[MAX_PATH];
    if (GetTempPathW(MAX_PATH, folder) == 0)
        return false;
    *log = std::wstring(folder) + tag + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(log->c_str());
    // Inherited by the saver started here; the probe reads them.
    for (const auto &set : switches)
        SetEnvironmentVariableA(set.first, set.second);
    SetEnvironmentVariableW(L"PW_PROBE_LOG", log->c_str());
    const bool started = saver->Start(ProgramPath(L"Quorvane Screen Saver.exe"), L"/s");
    for (const auto &set : switches)
        SetEnvironmentVariableA(set.first, nullptr);
    SetEnvironmentVariableA("PW_PROBE_LOG", nullptr);
    return started;
}

bool StartSaverOnProbe(Process *saver, const char *name, const char *value, const wchar_t *tag, std::wstring *log)
{
    return StartSaverOnProbe(saver, ProbeSwitches{{name, value}}, tag, log);
}

// An engine that throws from Idle, the saver's every frame: the saver keeps
// its window, the engine's instance gets no further call (the frames stop),
// and closed, the saver ends with 0 and lets go of the engine's table and
// library.
TEST(SaverEngineFaults, AThrowFromIdleStopsTheFramesAndTheSaverEndsWhenClosed)
{
    Process saver;
    std::wstring log;
    ASSERT_TRUE(StartSaverOnProbe(&saver, "PW_PROBE_THROW", "Idle", L"saver-idle-throws-", &log));
    const std::string thrown = "Idle throws";
    auto hasEnded = [&] { return WaitForSingleObject(saver.info.hProcess, 0) == WAIT_OBJECT_0; };
    auto hasThrown = [&] {
        std::vector<std::string> calls = ReadLines(log);
        return std::find(calls.begin(), calls.end(), thrown) != calls.end();
    };
    HWND window = nullptr;
    PumpUntil([&] {
        window = FindWindowA(kSaverClass, "N-Drift Screensaver");
        return hasEnded() || (window && hasThrown());
    });
    ASSERT_TRUE(window) << "the saver shows";
    // Frames enough for a saver that calls the instance again.
    const DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= 500; });
    EXPECT_FALSE(hasEnded()) << "the saver keeps running";
    EXPECT_TRUE(IsWindow(window)) << "the saver keeps its window";
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(saver.WaitForExit(), 0);
    EXPECT_FALSE(IsWindow(window));

    const std::vector<std::string> calls = ReadLines(log);
    DeleteFileW(log.c_str());
    RemovePackage();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), thrown), 1) << "the probe throws once";
    const auto at = std::find(calls.begin(), calls.end(), thrown);
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, calls.end()),
              (std::vector<std::string>{"ReleasePWVisualAPI", "FreeLibrary"}))
        << "nothing further reaches the instance";
}

// An engine that closes the saver's window from inside one of its calls,
// from the first Attach to the Detach of the saver's own close: the close
// waits for the call to come back, so that the engine is detached while its
// window still exists, the window goes once, and the saver ends with 0 with
// nothing reaching the instance after its release.
TEST(SaverEngineFaults, ACloseInsideACallDetachesTheEngineBeforeTheWindowGoes)
{
    const struct Case {
        const char *call;
        ProbeSwitches switches;
    } cases[] = {
        {"Attach", {{"PW_PROBE_CLOSE", "Attach"}, {"PW_PROBE_INSTANCE", "1"}}},
        {"Idle", {{"PW_PROBE_CLOSE", "Idle"}, {"PW_PROBE_INSTANCE", "1"}}},
        {"Detach", {{"PW_PROBE_CLOSE", "Detach"}, {"PW_PROBE_INSTANCE", "1"}, {"PW_PROBE_CLOSE_AFTER", "5"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        Process saver;
        std::wstring log;
        ASSERT_TRUE(StartSaverOnProbe(&saver, c.switches, L"saver-call-closes-", &log));
        EXPECT_EQ(saver.WaitForExit(), 0);
        const std::vector<std::string> calls = ReadLines(log);
        DeleteFileW(log.c_str());
        RemovePackage();
        const std::string closed = std::string(c.call) + " closed";
        const auto at = std::find(calls.begin(), calls.end(), closed);
        ASSERT_NE(at, calls.end()) << "the window is there all through the call";
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string &line) { return line.compare(0, closed.size(), closed) == 0; }),
                  1);
        if (strcmp(c.call, "Detach") != 0) {
            const auto detach = std::find_if(at, calls.end(), [](const std::string &line) {
                return line.compare(0, 6, "Detach") == 0;
            });
            ASSERT_NE(detach, calls.end()) << "the engine is detached";
        }
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Detach (window gone)"), 0)
            << "detached while its window exists";
        const auto released = std::find(calls.begin(), calls.end(), "ReleaseInstance");
        EXPECT_EQ(std::vector<std::string>(released, calls.end()),
                  (std::vector<std::string>{"ReleaseInstance", "ReleasePWVisualAPI", "FreeLibrary"}))
            << "nothing reaches the instance after its release";
    }
}

// Puts back the display mode found at its making (Wine also does when the
// program that changed the mode ends).
struct DisplayModeKeeper {
    const SIZE found = PWDisplaySize();
    ~DisplayModeKeeper() { PWChangeDisplaySize(found.cx, found.cy); }
};

TEST_F(SaverEndToEnd, RunModeCoversEachNewScreenWhenTheDisplayChanges)
{
    // Where every mode keeps the cursor: a cursor that a smaller screen moves
    // ends the saver as any move does.
    SetCursorPos(5, 5);
    Process saver;
    ASSERT_TRUE(saver.Start(ProgramPath(L"Quorvane Screen Saver.exe"), L"/s"));
    HWND window = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (window = FindWindowA(kSaverClass, "N-Drift Screensaver")) != nullptr; }))
        << "no saver window";
    DisplayModeKeeper keeper;
    const SIZE sizes[] = {{800, 600}, {1280, 1024}, {640, 480}, keeper.found};
    for (const SIZE &size : sizes) {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        ASSERT_EQ(PWChangeDisplaySize(size.cx, size.cy), DISP_CHANGE_SUCCESSFUL);
        ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), size.cx);
        RECT frame = {};
        const bool covers = PumpUntil(
            [&] {
                GetWindowRect(window, &frame);
                return frame.left == 0 && frame.top == 0 && frame.right == size.cx && frame.bottom == size.cy;
            });
        EXPECT_TRUE(covers) << frame.left << "," << frame.top << "," << frame.right << "," << frame.bottom;
        // The engine draws across the whole new screen.
        double shares[4] = {};
        const bool lit = PumpUntil([&] {
            LitShares(shares);
            return shares[0] > 0.9 && shares[1] > 0.9 && shares[2] > 0.9 && shares[3] > 0.9;
        });
        EXPECT_TRUE(lit) << shares[0] << " " << shares[1] << " " << shares[2] << " " << shares[3];
        ASSERT_TRUE(IsWindow(window)) << "the saver ended";
    }
    SetForegroundWindow(window);
    SendKey('Q');
    EXPECT_EQ(saver.WaitForExit(), 0);
}

// Windows ends a preview by destroying its window, and a user clicking through
// the list of savers destroys it while the saver still starts: before the saver
// reads its command line, while it moves its windows inside, or later. Each
// time the saver ends with 0 and leaves no window behind.
TEST(SaverPreviewProcess, EndsWheneverItsWindowGoes)
{
    struct Case {
        int delay;           // ms after the start, when no window is awaited
        const char *window;  // gone at once when a window of this class appears
    };
    std::vector<Case> cases;
    for (int delay = 0; delay <= 700; delay += 50)
        cases.push_back({delay, nullptr});
    // The saver's windows exist but may not be inside the preview yet.
    for (int i = 0; i < 3; ++i) {
        cases.push_back({-1, kOwnerClass});
        cases.push_back({-1, kSaverClass});
    }
    const std::wstring program = ProgramPath(L"Quorvane Screen Saver.exe");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window ? std::string("when a window of ") + c.window + " appears"
                              : "after " + std::to_string(c.delay) + " ms");
        HWND preview = CreateWindowExA(0, "STATIC", "preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 160, 120,
                                       nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(preview);
        std::wstring line = L"/p " + std::to_wstring((unsigned long long)(uintptr_t)preview);
        Process saver;
        ASSERT_TRUE(saver.Start(program, line.c_str()));
        DWORD start = GetTickCount();
        if (c.window) {
            // Polled without a pause: the set-up takes a few milliseconds.
            // The window may already be inside the preview when first seen.
            auto seen = [&] {
                return FindWindowA(c.window, nullptr) || FindWindowExA(preview, nullptr, c.window, nullptr) ||
                       WaitForSingleObject(saver.info.hProcess, 0) == WAIT_OBJECT_0 || GetTickCount() - start > 20000;
            };
            while (!seen()) {
                MSG message;
                while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&message);
            }
        } else {
            PumpUntil([&] { return GetTickCount() - start >= (DWORD)c.delay; });
        }
        DestroyWindow(preview);
        EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(saver.info.hProcess, 0) == WAIT_OBJECT_0; }));
        EXPECT_EQ(FindWindowA(kSaverClass, nullptr), nullptr);
        EXPECT_EQ(FindWindowA(kOwnerClass, nullptr), nullptr);
        EXPECT_EQ(saver.WaitForExit(0), 0);
    }
}

}  // namespace
