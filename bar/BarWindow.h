// Quorvane K-Rim's program: the bar window docked as an app bar at one edge
// of the primary screen, its menu, dragging and the welcome dialog.
#pragma once

#include <windows.h>

#include <stdint.h>

class BarController;
class PWListener;
struct PWRect;

// Menu commands.
enum : int {
    kBarCmdClose = 101,
    kBarCmdPosition = 110,      // + edge 0-3
    kBarCmdVisualMode = 120,    // + mode 0-4
    kBarCmdSensitivity = 130,   // + index 0-6
    kBarCmdAudioSource = 200    // + source n
};

const UINT kBarAppBarMessage = WM_USER + 100;
const UINT_PTR kBarTimerID = 1;
const int kBarDialogID = 1001;
const int kBarDialogTextItem = 101;
const int kBarDialogCheckItem = 100;

extern const char kBarClassName[];  // "Pellucidworks K-Rim - Quorvane"
extern const char kBarTitle[];      // "Quorvane K-Rim"
extern const char kBarWelcomeText[];

int CreateBarController();
BarController *GetBarController();
int ShowCheckboxMessage(HWND owner, const char *title, const char *text, bool *dontShow);
INT_PTR CALLBACK CheckboxMessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int ToggleBarWindow(PWListener *listener);
int OpenBarWindow(PWListener *listener);
bool IsBarOpen();
void CloseBar();
int AttachBarWindow(PWListener *listener);
void DetachBarWindow();
void DockBar();
// Half the primary screen across the edge: the thickest the bar docks there.
int32_t BarThicknessBound(int32_t edge);
void GetBarEdgeRect(int32_t edge, PWRect *rect);
void SetBarPosition(const PWRect &rect, int32_t edge, HWND window);
bool RegisterAppBar(HWND window);
void RedockBar(HWND window);
void SetBarEdge(int32_t edge, HWND window);
int32_t EdgeFromPoint(int32_t current, int32_t x, int32_t y);
void BeginBarDrag(HWND window);
void TrackBarDrag(HWND window);
void EndBarDrag(HWND window);
void DrawDragOutline(const PWRect &rect, HDC dc);
LRESULT CALLBACK BarWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void HandleAppBarNotify(HWND window, WPARAM notification);
void ShowBarMenu(HWND window);
void AppendBarMenuItem(HMENU menu, const char *text, UINT id, bool checked);
void ShowPopupMenu(HWND window, HMENU menu);
