// The screen saver's Windows side: its command line, the single-instance
// rule, the password libraries, the configuration dialog and the two windows.
// One saver runs per process, so the windows found on the command line and the
// owner window are process-wide.
#pragma once

#include <windows.h>

#include "hosts/screensaver/SaverCommandLine.h"

class ScreenSaverHost;

extern const char kSaverClassName[];   // "N-Drift Screensaver Class"
extern const char kSaverTitle[];       // "N-Drift Screensaver"
extern const char kSaverOwnerClassName[];  // "Pellucidworks Screensaver Owner"

// Remembers the foreground window, then reads the mode; *parent (may be null)
// gets the mode's parent window or null.
SaverMode ParseSaverCommandLine(const char *text, HWND *parent);
// The window that a number after the letter names, null when it names none.
HWND ParseParentWindow(const char *text);
// As remembered by the last ParseSaverCommandLine.
HWND SaverForegroundWindow();
HWND SaverParentWindow();
// True while the window lies inside the remembered parent window.
bool IsInSaverParent(HWND window);

// True when a saver with the same command line already runs; that saver's
// window is then brought forward. The mutex is held until
// ReleaseSingleInstance or the end of the process.
bool CheckSingleInstance(const char *className, const char *title, const char *commandLine);
// Lets go of the mutex that the last CheckSingleInstance took.
void ReleaseSingleInstance();

// The system's password-change dialog for screen savers, when MPR.DLL has it.
void ChangeSaverPassword(HWND parent);
// True when the password is right, or when there is no way to ask for one.
bool VerifySaverPassword(HWND window);

// The modal dialog 1000, owned by the remembered foreground window; its end
// posts WM_QUIT. Returns the dialog's result.
INT_PTR ShowSaverDialog(HINSTANCE instance);
INT_PTR CALLBACK SaverDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void LayoutSaverDialog(HWND dialog);
// A control's rectangle in the dialog's client coordinates.
RECT GetDialogItemRect(HWND dialog, int item);
void DrawSaverPicture(const DRAWITEMSTRUCT *item);

// Registers the saver class when needed and creates the owner window and the
// shown saver window; 0 or the platform error. On failure nothing is left.
int CreateSaverWindows(HINSTANCE instance, ScreenSaverHost *host);
HWND CreateOwnerWindow(HINSTANCE instance);
// The owner window of the last CreateSaverWindows, null when none.
HWND SaverOwnerWindow();
// Destroys the owner window when it still exists.
void DestroySaverOwnerWindow();
LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The whole program: WinMain's work. Returns the exit code.
int RunScreenSaver(HINSTANCE instance, const char *commandLine);
