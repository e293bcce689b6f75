/*
 * Runs one engine instance in one top-level window. Start loads the engine library, hands its API
 * table to the base and opens an instance with the fixed descriptor. It then registers the window
 * class, creates the window, attaches the window and starts play. The window procedure finds the
 * host through the window's user data and passes each message to HandleWindowMessage; WM_DESTROY
 * also clears the host's handle and posts the quit that ends WinMain's message loop. Stop undoes
 * Start in reverse: the instance is closed before the window is destroyed and its class
 * unregistered.
 */
#include "hosts/standalone/StandaloneHost.h"

#include "framework/core/PWOSServices.h"
#include "framework/core/PWString.h"

#include <string>

// The width is fixed: the static_assert holds it to exactly kPWHostDescriptorLength characters, so
// the trailing blanks are padding. The engine's parser skips blanks and ignores keys it does not
// know.
const char kStandaloneDescriptor[] =
    "TARG=\"STANDALONE\" Name=\"Standalone\"    "
    "Real=1 FS=5 Kybd=1 Mous=1 HAud=0"
    "                          ";
static_assert(sizeof(kStandaloneDescriptor) == kPWHostDescriptorLength + 1, "host descriptor width");

const char kStandaloneClassName[] = "Pellucidworks Quorvane Standalone";

namespace {

const char kProductName[] = "Quorvane";
const char kEngineMissingText[] =
    "The Quorvane visual engine either failed to load or could not be found in the Pellucidworks support folder.  "
    "Try reinstalling Quorvane in order to fix the problem.   ";
const char kEngineMissingCaption[] = "Failed to load Quorvane.";
const UINT kClassStyle = CS_DBLCLKS | CS_BYTEALIGNCLIENT;
const DWORD kWindowStyle = WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
const uint32_t kEngineShowsWindow = 0x200;

// The class name and title for the wide calls.
std::wstring Wide(const char *text)
{
    // The buffer holds Length() + 1 UTF-16 units, and the string is then cut to the count
    // CopyToUTF16 reports.
    PWString string(text);
    std::wstring wide(string.Length() + 1, L'\0');
    const int units = string.CopyToUTF16(reinterpret_cast<uint16_t *>(&wide[0]), (int)wide.size());
    wide.resize(units);
    return wide;
}

}  // namespace

StandaloneHost::~StandaloneHost()
{
    fLibrary.Unload();
}

bool StandaloneHost::Start()
{
    if (fLibrary.LoadByName(kProductName) != 0) {
        ShowWarningBox(nullptr, kEngineMissingText, kEngineMissingCaption);
        return false;
    }
    SetAPI(fLibrary.GetAPI());
    Open(kStandaloneDescriptor);

    const std::wstring className = Wide(kStandaloneClassName);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = kClassStyle;
    windowClass.lpfnWndProc = StandaloneWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.lpszClassName = className.c_str();
    // The class must be registered before CreateHostWindow names it in CreateWindowExW.
    if (!RegisterClassExW(&windowClass)) {
        ShowWarningBox(nullptr, "RegisterClassEx() failed", nullptr);
        return false;
    }
    if (!CreateHostWindow()) {
        ShowWarningBox(nullptr, "CreateWindowEx() failed", nullptr);
        return false;
    }

    // The engine shows the window when it is ready (option 0x200).
    AttachWindow(fWindow, kEngineShowsWindow);
    SetWindowed(true);
    // The engine may have closed the window inside its first Attach.
    if (fWindow)
        RedrawWindow(fWindow, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    SetPlayState(kPWPlayPlaying);
    return true;
}

bool StandaloneHost::CreateHostWindow()
{
    fWindow = CreateWindowExW(WS_EX_APPWINDOW, Wide(kStandaloneClassName).c_str(),
                              Wide(fLibrary.DisplayName().Text()).c_str(), kWindowStyle, 100, 100, 200, 200,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!fWindow)
        return false;
    // This is set only after CreateWindowExW returns, so messages sent during creation find no
    // host and go to DefWindowProcW.
    SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

void StandaloneHost::Stop()
{
    Close();
    if (fWindow) {
        DestroyWindow(fWindow);
        fWindow = nullptr;
    }
    // Unregistering comes after DestroyWindow, since a class still used by a window cannot be
    // unregistered.
    UnregisterClassW(Wide(kStandaloneClassName).c_str(), GetModuleHandleW(nullptr));
}

LRESULT CALLBACK StandaloneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    StandaloneHost *host = reinterpret_cast<StandaloneHost *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!host)
        return DefWindowProcW(window, message, wParam, lParam);
    bool handled = false;
    const int32_t result = host->HandleWindowMessage(message, wParam, lParam, &handled);
    // The host handles WM_DESTROY before WindowDestroyed clears its handle, so its own handler
    // still sees the window.
    if (message == WM_DESTROY) {
        host->WindowDestroyed();
        PostQuitMessage(0);
    }
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}
