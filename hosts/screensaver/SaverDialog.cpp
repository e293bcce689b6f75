// The configuration dialog: a picture and two buttons. The dialog grows to fit
// its picture, whatever size the dialog font gives the picture control.
#include "hosts/screensaver/SaverProgram.h"
#include "hosts/screensaver/SaverResources.h"

// Reads the bitmap's pixel width and height through GetObjectA. A null handle or a failed query
// gives 0 x 0, and LayoutSaverDialog then grows nothing.
static SIZE BitmapSize(HBITMAP bitmap)
{
    SIZE size = {0, 0};
    BITMAP info;
    if (bitmap && GetObjectA(bitmap, sizeof info, &info)) {
        size.cx = info.bmWidth;
        size.cy = info.bmHeight;
    }
    return size;
}

// The 0, 0 size keeps the resource's own dimensions. The caller owns the returned handle and must
// DeleteObject it; the result is null when the resource cannot be loaded.
static HBITMAP LoadSaverBitmap(HINSTANCE instance, int id)
{
    return static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// GetWindowRect gives screen coordinates. Mapping both corner points into the dialog turns them
// into the client coordinates that SetWindowPos uses for a child. A missing control yields an
// all-zero rect.
RECT GetDialogItemRect(HWND dialog, int item)
{
    RECT rect = {0, 0, 0, 0};
    HWND control = GetDlgItem(dialog, item);
    if (control && GetWindowRect(control, &rect))
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// Only the left edge moves; size and z-order stay. For example, a button at left 300 with dx 90
// ends at 390.
static void MoveItemRight(HWND dialog, int item, int dx)
{
    RECT rect = GetDialogItemRect(dialog, item);
    SetWindowPos(GetDlgItem(dialog, item), nullptr, rect.left + dx, rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The bitmap may exceed the control that the template and font produce. For example, a 400 x 119
// bitmap in a 310 x 100 control gives dx 90 and dy 19. These are added to the whole window, which
// is then centred on the primary screen. The dialog is never shrunk.
void LayoutSaverDialog(HWND dialog)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
    HBITMAP bitmap = LoadSaverBitmap(instance, IDB_SAVER_PICTURE);
    SIZE picture = BitmapSize(bitmap);
    // Only the size is needed here; DrawSaverPicture loads the bitmap again for each draw.
    if (bitmap)
        DeleteObject(bitmap);

    RECT item = GetDialogItemRect(dialog, IDC_SAVER_PICTURE);
    int dx = picture.cx - (item.right - item.left);
    int dy = picture.cy - (item.bottom - item.top);
    if (dx < 0)
        dx = 0;
    if (dy < 0)
        dy = 0;

    RECT frame;
    GetWindowRect(dialog, &frame);
    int width = frame.right - frame.left + dx;
    int height = frame.bottom - frame.top + dy;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    // Without a readable bitmap the control keeps its template size.
    if (picture.cx > 0 && picture.cy > 0)
        SetWindowPos(GetDlgItem(dialog, IDC_SAVER_PICTURE), nullptr, 0, 0, picture.cx, picture.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The buttons shift by the same dx the dialog grew, so they keep their distance from its right
    // edge.
    MoveItemRight(dialog, IDOK, dx);
    MoveItemRight(dialog, IDCANCEL, dx);
}

// Draws the bitmap unscaled at the control's top-left corner. It is loaded and freed on every
// WM_DRAWITEM, and nothing is drawn when loading fails.
void DrawSaverPicture(const DRAWITEMSTRUCT *item)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(item->hwndItem, GWLP_HINSTANCE));
    HBITMAP bitmap = LoadSaverBitmap(instance, IDB_SAVER_PICTURE);
    if (!bitmap)
        return;
    SIZE size = BitmapSize(bitmap);
    HDC memory = CreateCompatibleDC(item->hDC);
    if (memory) {
        // The DC's original object must be put back before DeleteDC, and a bitmap cannot be
        // deleted while it is still selected into a DC.
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, size.cx, size.cy, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    DeleteObject(bitmap);
}

// OK ends the dialog with 1 and Cancel with 2. WM_DESTROY posts WM_QUIT, so RunScreenSaver's
// message loop ends when the dialog does.
INT_PTR CALLBACK SaverDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        LayoutSaverDialog(dialog);
        return TRUE;
    case WM_DRAWITEM:
        // Other owner-drawn items fall back to default handling.
        if (wParam != IDC_SAVER_PICTURE)
            return FALSE;
        DrawSaverPicture(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    }
    return FALSE;
}

INT_PTR ShowSaverDialog(HINSTANCE instance)
{
    // Returns EndDialog's 1 or 2, or 0 or -1 when the dialog could not be created.
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SAVER_DIALOG), SaverForegroundWindow(), SaverDialogProc, 0);
}
