// The password libraries of older Windows, loaded only when needed: either
// may be missing, or lack its entry, and the saver then goes on without it.
#include "hosts/screensaver/SaverProgram.h"

typedef DWORD(WINAPI *ChangePasswordProc)(LPCSTR registryKey, HWND parent, UINT reserved1, UINT reserved2);
typedef BOOL(WINAPI *VerifyPasswordProc)(HWND window);

template <class Proc>
static Proc FindEntry(HMODULE library, const char *name)
{
    return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

void ChangeSaverPassword(HWND parent)
{
    HMODULE library = LoadLibraryA("MPR.DLL");
    if (!library)
        return;
    ChangePasswordProc change = FindEntry<ChangePasswordProc>(library, "PwdChangePasswordA");
    if (change)
        change("SCRSAVE", parent, 0, 0);
    FreeLibrary(library);
}

bool VerifySaverPassword(HWND window)
{
    HMODULE library = LoadLibraryA("PASSWORD.CPL");
    if (!library)
        return true;
    bool right = true;
    VerifyPasswordProc verify = FindEntry<VerifyPasswordProc>(library, "VerifyScreenSavePwd");
    if (verify) {
        // The saver hides the cursor; the password box needs it.
        ShowCursor(TRUE);
        right = verify(window) != FALSE;
        ShowCursor(FALSE);
    }
    FreeLibrary(library);
    return right;
}
