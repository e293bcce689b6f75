// The tiled view and the controller with the probe engine installed as a
// package of the test's own: layout, descriptors, attach kinds, 'VVpt'
// rectangles, the preamp text, the engine's requests, pixels read back from a
// real window, and the preferences file.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <atomic>

#include "bar/BarController.h"
#include "bar/BarView.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileStream.h"
#include "graphics/PWPixMap.h"
#include "tests/hosting/ProbeControl.h"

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

class TileView : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, fView.LoadEngine(fPackage.product.c_str()));
        ASSERT_TRUE(fProbe.Bind(GetModuleHandleW(fPackage.library.c_str())));
        fProbe.reset();
    }
    void TearDown() override { fView.UnloadEngine(); }

    void LayOut(int32_t mode, int32_t width, int32_t height)
    {
        fView.SetMode(mode);
        fProbe.reset();
        fView.Layout(PWRect{0, 0, width, height});
    }

    ProbePackage fPackage;
    BarTileView fView;
    ProbeControl fProbe;
};

TEST_F(TileView, LayoutPerModeAndSize)
{
    struct Case {
        int32_t mode, width, height;
        int32_t tiles, tileW, tileH, drawnW, drawnH, instances;
    } cases[] = {
        {1, 1920, 120, 5, 384, 120, 384, 274, 5},
        {2, 1920, 120, 5, 384, 120, 384, 274, 3},
        {0, 1920, 120, 1, 1920, 120, 1920, 768, 1},
        {3, 1920, 120, 5, 384, 120, 384, 274, 1},
        {4, 1920, 120, 5, 384, 120, 384, 274, 7},
        {1, 1000, 120, 3, 334, 120, 334, 238, 3},
        {1, 120, 1000, 3, 120, 334, 238, 334, 3},  // a bar at a side
        {0, 400, 300, 1, 400, 300, 400, 300, 1},
        {1, 400, 300, 1, 400, 300, 400, 300, 1},
        {2, 400, 300, 1, 400, 300, 400, 300, 1},
        {4, 400, 300, 1, 400, 300, 400, 300, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.width << "x" << c.height);
        fView.Layout(PWRect{0, 0, 0, 0});
        LayOut(c.mode, c.width, c.height);
        EXPECT_EQ(c.tiles, fView.TileCount());
        EXPECT_EQ(c.tileW, fView.TileWidth());
        EXPECT_EQ(c.tileH, fView.TileHeight());
        EXPECT_EQ(c.drawnW, fView.DrawnWidth());
        EXPECT_EQ(c.drawnH, fView.DrawnHeight());
        EXPECT_EQ(c.instances, fView.InstanceCount());
        const std::string descriptor = "CreateInstance 0 [" + Descriptor(c.instances > 1) + "]";
        EXPECT_EQ(c.instances, Count(fProbe.Lines(), descriptor));
        // Every instance is attached to the frame, a pixel map, with the view.
        EXPECT_EQ(c.instances, Count(fProbe.Lines(), "Attach 0x24001 target rect"));
        ASSERT_NE(nullptr, fView.Frame());
        EXPECT_EQ(c.width, fView.Frame()->width);
        EXPECT_EQ(32, fView.Frame()->depth);
    }
    EXPECT_EQ(97u, Descriptor(true).size());
}

TEST_F(TileView, ThreeInstancesToOneMakesItAnewWithoutNet)
{
    HWND window = MakeWindow(1000, 120);
    fView.SetMode(1);
    fView.SetWindow(window);
    ASSERT_EQ(3, fView.InstanceCount());
    fProbe.reset();
    fView.SetMode(0);
    EXPECT_EQ(3u, fProbe.LinesStartingWith("ReleaseInstance").size());
    EXPECT_EQ(1, Count(fProbe.Lines(), "CreateInstance 0 [" + Descriptor(false) + "]"));
    EXPECT_EQ(1, fView.InstanceCount());
    fView.SetWindow(nullptr);
    DestroyWindow(window);
}

TEST_F(TileView, EightInstancesAreRefused)
{
    LayOut(1, 1000, 120);
    fProbe.reset();
    EXPECT_EQ(kPWErrParameter, fView.SetInstanceCount(8));
    EXPECT_EQ(3, fView.InstanceCount());
    EXPECT_TRUE(fProbe.Lines().empty());
}

TEST_F(TileView, ViewportsBeforeEachIdleAndTheDelay)
{
    const int32_t delays[] = {50};
    LayOut(1, 1920, 120);
    fProbe.setIdleDelays(delays, 1);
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

    // Repeating tiles: one Idle, its delay divided by the five positions.
    LayOut(3, 1920, 120);
    fProbe.setIdleDelays(delays, 1);
    EXPECT_EQ(10, fView.DrawFrame());
    EXPECT_EQ(1u, fProbe.LinesStartingWith("Idle").size());
    // Symmetric: three instances drawn, two tiles copied.
    LayOut(2, 1920, 120);
    fProbe.setIdleDelays(delays, 1);
    EXPECT_EQ(30, fView.DrawFrame());
    EXPECT_EQ(3u, fProbe.LinesStartingWith("Idle").size());
}

TEST_F(TileView, TickerMovesOnePixelPerFrame)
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

TEST_F(TileView, PreampTextGoesToEveryInstance)
{
    LayOut(1, 1000, 120);
    fProbe.reset();
    fView.SetPreamp(2.0f);
    EXPECT_EQ(3, Count(fProbe.Lines(), "RunScript [SetPref( PREF_PREAMP_SCALE ,2.000000);] -1"));
}

TEST_F(TileView, EngineRequests)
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

// Symmetric and repeated copies read back from the window: tile colours are
// painted into the frame as the instances' own, then one frame is drawn.
TEST_F(TileView, CopiesReadBackFromTheWindow)
{
    HWND window = MakeWindow(1000, 60);
    ASSERT_TRUE(window);
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    struct Case {
        int32_t mode;
        int32_t expected[5];  // the instance whose colour each tile shows
    } cases[] = {
        {2, {0, 1, 2, 1, 0}},
        {3, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fView.SetWindow(window);
        fView.SetMode(c.mode);
        ASSERT_EQ(5, fView.TileCount());
        PWPixMap *frame = const_cast<PWPixMap *>(fView.Frame());
        ASSERT_NE(nullptr, frame);
        for (int32_t j = 0; j < fView.InstanceCount(); ++j) {
            const PWRect tile = fView.TileRect(j, false);
            const PWColor32 colour = PWColor32::FromWord(colours[j]);
            FillPixMapRect(frame, &colour, &tile);
        }
        fView.DrawFrame();
        HDC dc = GetDC(window);
        for (int32_t j = 0; j < 5; ++j) {
            const COLORREF pixel = GetPixel(dc, j * 200 + 100, 30);
            const uint32_t want = colours[c.expected[j]];
            EXPECT_EQ(RGB((want >> 16) & 255, (want >> 8) & 255, want & 255), pixel) << "tile " << j;
        }
        ReleaseDC(window, dc);
    }
    fView.SetWindow(nullptr);
    EXPECT_EQ(0, fView.InstanceCount());
    DestroyWindow(window);
}

// ---- the controller and its preferences ----

class Controller : public testing::Test {
protected:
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
