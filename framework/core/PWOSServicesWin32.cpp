// The OS services on Windows. Text arrives as UTF-8 and goes to the wide
// calls.
#include "framework/core/PWOSServices.h"

#include <windows.h>
#include <process.h>
#include <shellapi.h>
#include <stdio.h>

#include <string>

#include "framework/core/PWTextEncoding.h"

// Checks that the framework's rectangle and point have the same sizes as the platform's RECT and
// POINT.
static_assert(sizeof(PWRect) == sizeof(RECT) && sizeof(PWPoint) == sizeof(POINT), "Win32 layouts");

// UTF-8 text as a wide string; null stays null.
namespace {
class WideText {
public:
    explicit WideText(const char *text) : fNull(text == nullptr)
    {
        if (!text)
            return;
        // The first call, made with no buffer, returns the length in wide characters. The second
        // call fills a buffer one longer than that, and the terminator is then written by hand.
        const int n = PWDecodeText(text, -1, kPWEncodingUTF8, nullptr, 0, true);
        fText.resize((size_t)n + 1);
        PWDecodeText(text, -1, kPWEncodingUTF8, &fText[0], n + 1, true);
        fText[(size_t)n] = 0;
    }
    // A null input stays null, so the platform calls receiving it use their defaults:
    // MessageBoxW's default caption, and FindWindowW matching any class or title.
    const wchar_t *Get() const { return fNull ? nullptr : fText.c_str(); }

private:
    bool fNull;
    std::wstring fText;
};
}  // namespace

// ---- cursor and sound ----

void ShowCursorNow()
{
    // ShowCursor keeps a display counter and the cursor shows while it is 0 or above, so this loop
    // raises the counter until it gets there; HideCursorNow lowers it below 0.
    while (ShowCursor(TRUE) < 0) {
    }
}

void ShowArrowCursor()
{
    SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW));
    ShowCursorNow();
}

void HideCursorNow()
{
    while (ShowCursor(FALSE) >= 0) {
    }
}

void PWBeep() { MessageBeep(MB_OK); }

void PWSleepPlain(int32_t milliseconds) { Sleep((DWORD)milliseconds); }

void GetCursorPosition(PWPoint *out)
{
    POINT p = {0, 0};
    GetCursorPos(&p);
    out->x = p.x;
    out->y = p.y;
}

// ---- OS identity ----

uint32_t GetOSVersionCode()
{
    static uint32_t code;
    // 0 stands for "not looked up yet", so a failed GetVersionExW is tried again on the next call.
    if (code == 0) {
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        if (GetVersionExW(&info))
            code = (info.dwMajorVersion << 8) | (info.dwMinorVersion << 4);
    }
    return code;
}

int GetOSName(char *buffer, int size) { return FormatOSName(GetOSVersionCode(), buffer, size); }

// ---- shell ----

PWErrorCode LaunchFile(const char *pathOrURL)
{
    if (!pathOrURL || !*pathOrURL)
        return kPWErrFailed;
    const WideText target(pathOrURL);
    const INT_PTR result = (INT_PTR)ShellExecuteW(nullptr, L"open", target.Get(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success and an error code of 32 or less.
    return result > 32 ? kPWNoErr : kPWErrFailed;
}

// ---- boxes ----

static int Box(void *owner, const char *text, const char *caption, UINT type)
{
    const WideText wideText(text ? text : ""), wideCaption(caption);
    return MessageBoxW((HWND)owner, wideText.Get(), wideCaption.Get(), type | MB_ICONWARNING);
}

void ShowWarningBox(void *owner, const char *text, const char *caption) { Box(owner, text, caption, MB_OK); }

void ShowFileErrorBox(const PWString *fileName, const char *detail, bool reading)
{
    PWString text;
    MakeFileErrorText(fileName, detail, reading, &text);
    Box(nullptr, text.Text(), nullptr, MB_OK);
}

bool AskYesNo(void *owner, const char *text, const char *caption)
{
    return Box(owner, text, caption, MB_YESNO) == IDYES;
}

int AskSaveChanges(const char *name)
{
    PWString text;
    MakeSaveChangesText(name, &text);
    // Cancel, or any other close of the box, gives 0.
    switch (Box(nullptr, text.Text(), nullptr, MB_YESNOCANCEL | MB_SETFOREGROUND)) {
    case IDYES: return 1;
    case IDNO: return -1;
    default: return 0;
    }
}

int AskSaveChanges(const PWString &name) { return AskSaveChanges(name.Text()); }

// ---- windows ----

// One of the window's rectangles; zeroed and false without a window or on
// failure.
static bool QueryRect(void *window, BOOL(WINAPI *query)(HWND, LPRECT), PWRect *out)
{
    RECT r;
    if (!window || !query((HWND)window, &r)) {
        *out = PWRect{0, 0, 0, 0};
        return false;
    }
    *out = PWRect{r.left, r.top, r.right, r.bottom};
    return true;
}

bool GetWindowScreenRect(void *window, PWRect *out) { return QueryRect(window, GetWindowRect, out); }

bool GetWindowPosition(void *window, PWPoint *out)
{
    PWRect r;
    const bool ok = GetWindowScreenRect(window, &r);
    // On failure QueryRect has zeroed r, so the position is (0, 0).
    out->x = r.left;
    out->y = r.top;
    return ok;
}

bool GetWindowClientRect(void *window, PWRect *out) { return QueryRect(window, GetClientRect, out); }

bool GetWindowClientSize(void *window, PWSize *out)
{
    PWRect r;
    const bool ok = GetWindowClientRect(window, &r);
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
    return ok;
}

bool IsWindowVisibleOnScreen(void *window)
{
    if (!window || !IsWindow((HWND)window))
        return false;
    HDC dc = GetDC((HWND)window);
    if (!dc)
        return false;
    RECT box;
    // GetClipBox gives NULLREGION when no part of the window can be seen; ERROR also counts as not
    // visible.
    const int kind = GetClipBox(dc, &box);
    ReleaseDC((HWND)window, dc);
    return kind == SIMPLEREGION || kind == COMPLEXREGION;
}

void ShowOrHideWindow(void *window, bool show)
{
    if (window)
        ShowWindow((HWND)window, show ? SW_SHOWNORMAL : SW_HIDE);
}

void MoveWindowWidthMultipleOf4(void *window, const PWRect *rect)
{
    if (!window || !rect)
        return;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // The client width is known only after the move, because borders and caption take part of the
    // outer width. For example, a client width of 803 leaves 3, so the outer width shrinks by 3
    // and the client becomes 800.
    MoveWindow((HWND)window, rect->left, rect->top, width, height, TRUE);
    RECT client;
    if (GetClientRect((HWND)window, &client)) {
        const int extra = (client.right - client.left) % 4;
        if (extra)
            MoveWindow((HWND)window, rect->left, rect->top, width - extra, height, TRUE);
    }
    ShowWindow((HWND)window, SW_SHOW);
}

bool BringExistingWindowToFront(const char *className, const char *title)
{
    const WideText wideClass(className), wideTitle(title);
    const HWND window = FindWindowW(wideClass.Get(), wideTitle.Get());
    if (!window)
        return false;
    // SW_RESTORE brings back a minimised window; SW_SHOW leaves the size of any other window as it
    // is.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
    return true;
}

// ---- process ----

void PWEndProcess(int code)
{
    // _cexit runs the atexit functions and static destructors without ending the process.
    // TerminateProcess then ends it without the system libraries' detach code.
    _cexit();
    // Not every C runtime's _cexit flushes what is left in the streams.
    fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), (UINT)code);
    // Reached only if TerminateProcess returns; it keeps the function from returning.
    ExitProcess((UINT)code);
}

// ---- drawing ----

void PWBlitDC(void *sourceDC, const PWRect *source, void *destinationDC, const PWRect *destination, bool stretch)
{
    const int sw = source->right - source->left, sh = source->bottom - source->top;
    const int dw = destination->right - destination->left, dh = destination->bottom - destination->top;
    if (sw < 0 || sh < 0 || dw < 0 || dh < 0)
        return;
    if (stretch) {
        StretchBlt((HDC)destinationDC, destination->left, destination->top, dw, dh, (HDC)sourceDC, source->left,
                   source->top, sw, sh, SRCCOPY);
    } else {
        // Without stretch the smaller of each pair of sizes is copied: a 100×50 source into an
        // 80×60 destination copies 80×50.
        BitBlt((HDC)destinationDC, destination->left, destination->top, sw < dw ? sw : dw, sh < dh ? sh : dh,
               (HDC)sourceDC, source->left, source->top, SRCCOPY);
    }
}

void PWBlitWindowToDC(void *sourceWindow, const PWRect *source, void *destinationDC, const PWRect *destination,
                      bool stretch)
{
    PWRect whole;
    if (!source) {
        GetWindowClientRect(sourceWindow, &whole);
        source = &whole;
    }
    HDC dc = GetDC((HWND)sourceWindow);
    if (!dc)
        return;
    PWBlitDC(dc, source, destinationDC, destination, stretch);
    ReleaseDC((HWND)sourceWindow, dc);
}

void PWBlitWindow(void *sourceWindow, const PWRect *source, void *destinationWindow, const PWRect *destination,
                  bool stretch)
{
    PWRect whole;
    if (!destination) {
        GetWindowClientRect(destinationWindow, &whole);
        destination = &whole;
    }
    // When both windows are the same, a single device context serves as source and destination.
    if (sourceWindow == destinationWindow) {
        PWRect sourceWhole;
        if (!source) {
            GetWindowClientRect(sourceWindow, &sourceWhole);
            source = &sourceWhole;
        }
        HDC dc = GetDC((HWND)sourceWindow);
        if (!dc)
            return;
        PWBlitDC(dc, source, dc, destination, stretch);
        ReleaseDC((HWND)sourceWindow, dc);
        return;
    }
    HDC dc = GetDC((HWND)destinationWindow);
    if (!dc)
        return;
    // The source window's context is taken and released inside PWBlitWindowToDC; this function
    // holds only the destination's.
    PWBlitWindowToDC(sourceWindow, source, dc, destination, stretch);
    ReleaseDC((HWND)destinationWindow, dc);
}

void FillRectBlack(void *dc, const PWRect *rect)
{
    const RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    HRGN region = CreateRectRgnIndirect(&r);
    if (!region)
        return;
    // The stock brush is not deleted; only the region made here is.
    FillRgn((HDC)dc, region, (HBRUSH)GetStockObject(BLACK_BRUSH));
    DeleteObject(region);
}

void FillWindowBlack(void *window, const PWRect *rect)
{
    PWRect whole;
    if (!rect) {
        GetWindowClientRect(window, &whole);
        rect = &whole;
    }
    HDC dc = GetDC((HWND)window);
    if (!dc)
        return;
    FillRectBlack(dc, rect);
    ReleaseDC((HWND)window, dc);
}
