/*
 * Test helpers that drive the saver from outside: they read the primary screen's pixels, send
 * mouse and keyboard input through SendInput, and stage a package folder under Program Files.
 * BuildFolder derives the build root from this test executable's own path. Both installers copy
 * from that root into the folder that PackageInstallFolder names. RemovePackage deletes that
 * folder recursively and then tries to remove its parent, which the installers create first. The
 * end-to-end tests call RemovePackage before installing, so each run starts without leftovers.
 */
#include "SaverTestSupport.h"

#include <shlobj.h>

#include "tests/tools/pwpixels.h"

std::vector<uint32_t> CaptureScreen()
{
    // Reads from (0, 0) at the primary screen's size, so pixels on other monitors are never
    // included.
    return PWReadScreenPixels(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void SendMouseMove(int dx, int dy)
{
    POINT p;
    GetCursorPos(&p);
    // Absolute coordinates on the primary screen, so that no pointer speed
    // or acceleration changes the distance; rounded up, as the system maps
    // them back rounding down.
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute units span 0..65536 across the width, and the 64-bit product keeps large
    // coordinates from overflowing. Example on an 800-wide screen with target x = 101: (101*65536
    // + 799)/800 = 8274, which maps back to 101. Plain division would give 8273, which maps back
    // to 100.
    input.mi.dx = (LONG)(((p.x + dx) * 65536LL + width - 1) / width);
    input.mi.dy = (LONG)(((p.y + dy) * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void SendKey(WORD virtualKey)
{
    // Press and release go in one SendInput call, so no other injected input lands between them;
    // the first entry's zero flags mean key down.
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = virtualKey;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof inputs[0]);
}

void SendClick(DWORD downFlag, DWORD upFlag)
{
    // Neither event carries coordinates or a move flag, so the click lands wherever the cursor
    // already is.
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = downFlag;
    inputs[1].mi.dwFlags = upFlag;
    SendInput(2, inputs, sizeof inputs[0]);
}

std::wstring PackageInstallFolder(bool common)
{
    wchar_t path[MAX_PATH];
    // Returns an empty string on failure, and every caller checks for empty before touching files.
    if (FAILED(SHGetFolderPathW(nullptr, common ? CSIDL_PROGRAM_FILES_COMMON : CSIDL_PROGRAM_FILES, nullptr, 0,
                                path)))
        return std::wstring();
    return std::wstring(path) + L"\\Pellucidworks\\Quorvane";
}

static std::wstring BuildFolder()
{
    wchar_t path[MAX_PATH];
    // Goes up two levels, accepting either separator; for example <build>\tests\x.exe becomes
    // <build>\tests and then <build>.
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    std::wstring tests = exe.substr(0, exe.find_last_of(L"\\/"));
    return tests.substr(0, tests.find_last_of(L"\\/"));
}

std::wstring ProgramPath(const wchar_t *name)
{
    return BuildFolder() + L"\\bin\\" + name;
}

static bool CopyTree(const std::wstring &from, const std::wstring &to)
{
    // The result is ignored, so copying into an existing folder merges into it, and CopyFileW with
    // FALSE overwrites files.
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    // The copy runs before "&& ok", so entries after a failure are still copied; ok only records
    // that some copy failed.
    bool ok = true;
    do {
        std::wstring name = found.cFileName;
        // Skipping these two entries keeps the recursion from revisiting the folder itself or its
        // parent.
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
        else
            ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return ok;
}

static void DeleteTree(const std::wstring &folder)
{
    // Deletes depth first and ignores each failure; RemoveDirectoryW only succeeds once the folder
    // is empty.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

bool InstallPackage()
{
    std::wstring folder = PackageInstallFolder();
    if (folder.empty())
        return false;
    // CreateDirectoryW makes one level only, so the parent folder is created here and CopyTree
    // creates the last level.
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
    return CopyTree(BuildFolder() + L"\\package\\Quorvane", folder);
}

bool InstallProbePackage()
{
    const std::wstring folder = PackageInstallFolder();
    if (folder.empty())
        return false;
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Resources").c_str(), nullptr);
    // A failure here returns false and leaves a partial folder behind, which RemovePackage clears.
    if (!CopyFileW((BuildFolder() + L"\\tests\\pw_probe_engine.dll").c_str(),
                   (folder + L"\\pw_probe_engine.dll").c_str(), FALSE))
        return false;
    HANDLE info = CreateFileW((folder + L"\\Resources\\info.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    if (info == INVALID_HANDLE_VALUE)
        return false;
    const char text[] = "Probe Visual\r\npw_probe_engine.dll\r\n";
    DWORD written = 0;
    // sizeof text - 1 drops the terminating NUL, so the file holds exactly two CRLF-ended lines.
    const bool ok = WriteFile(info, text, sizeof text - 1, &written, nullptr) && written == sizeof text - 1;
    CloseHandle(info);
    return ok;
}

void RemovePackage()
{
    std::wstring folder = PackageInstallFolder();
    if (folder.empty())
        return;
    DeleteTree(folder);
    // The parent goes only if it is empty, so anything else stored there survives.
    RemoveDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str());
}
