// A thin layer over the window system and the shell: cursor, OS version and
// name, opening documents, warning and question boxes, window rectangles and
// visibility, device-context copies and black fills, and handing over to an
// instance that already runs. Windows and device contexts are passed as
// plain pointers (HWND, HDC). Everything runs on the thread that owns the
// windows; the text helpers at the end are platform-neutral.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWRect.h"
#include "framework/core/PWString.h"

struct PWPoint {
    int32_t x, y;
};

struct PWSize {
    int32_t width, height;
};

// ---- cursor and sound ----
// The arrow shape, shown.
void ShowArrowCursor();
void ShowCursorNow();
void HideCursorNow();
void PWBeep();
void PWSleepPlain(int32_t milliseconds);
// Screen coordinates.
void GetCursorPosition(PWPoint *out);

// ---- OS identity ----
// (major << 8) | (minor << 4) of the running Windows, looked up once.
uint32_t GetOSVersionCode();
// "Windows XP (510)": the name and the code in upper-case hexadecimal. Writes
// at most size bytes with the NUL; returns the text's length.
int GetOSName(char *buffer, int size);

// ---- shell ----
// The shell's "open" verb on a path or URL; kPWErrFailed when it cannot.
PWErrorCode LaunchFile(const char *pathOrURL);

// ---- boxes (warning icon; a null caption is the platform's default) ----
void ShowWarningBox(void *owner, const char *text, const char *caption);
// "Error reading "name": detail" (or writing); the name may be null.
void ShowFileErrorBox(const PWString *fileName, const char *detail, bool reading);
// True for Yes.
bool AskYesNo(void *owner, const char *text, const char *caption);
// 1 for Yes, -1 for No, 0 for Cancel.
int AskSaveChanges(const PWString &name);
int AskSaveChanges(const char *name);

// ---- windows ----
// Each zeroes its output and returns false without a window or on failure.
bool GetWindowScreenRect(void *window, PWRect *out);
bool GetWindowPosition(void *window, PWPoint *out);
bool GetWindowClientRect(void *window, PWRect *out);
bool GetWindowClientSize(void *window, PWSize *out);
// Some part of the window can be seen.
bool IsWindowVisibleOnScreen(void *window);
void ShowOrHideWindow(void *window, bool show);
// Moves and sizes the window to rect, narrows it until its client width is a
// multiple of 4, then shows it.
void MoveWindowWidthMultipleOf4(void *window, const PWRect *rect);
// Finds a top-level window by class and title and brings it forward
// (restored when minimised); false when there is none.
bool BringExistingWindowToFront(const char *className, const char *title);

// ---- process ----
// Ends the process with code once the program has closed all of its own: the
// C runtime's end runs (atexit functions, static destructors, streams
// flushed), the system libraries' own teardown does not. A graphics driver's
// low-priority background thread can hold that teardown for seconds on a busy
// machine, and a process whose exit lingers that long is killed as hung.
[[noreturn]] void PWEndProcess(int code);

// ---- drawing ----
// Source copy; with stretch the whole source onto the whole destination,
// else the overlapping size to the destination's top-left. Nothing for a
// rectangle of negative width or height.
void PWBlitDC(void *sourceDC, const PWRect *source, void *destinationDC, const PWRect *destination, bool stretch);
// Null rectangles are the windows' client rectangles.
void PWBlitWindow(void *sourceWindow, const PWRect *source, void *destinationWindow, const PWRect *destination,
                  bool stretch);
void PWBlitWindowToDC(void *sourceWindow, const PWRect *source, void *destinationDC, const PWRect *destination,
                      bool stretch);
void FillRectBlack(void *dc, const PWRect *rect);
// Over the client rectangle when rect is null.
void FillWindowBlack(void *window, const PWRect *rect);

// ---- the texts (platform-neutral) ----
int FormatOSName(uint32_t code, char *buffer, int size);
void MakeFileErrorText(const PWString *fileName, const char *detail, bool reading, PWString *out);
void MakeSaveChangesText(const char *name, PWString *out);
