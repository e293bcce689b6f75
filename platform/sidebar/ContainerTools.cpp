/*
 * Gathers the Win32 helpers the container uses around a control run. Output goes through Report,
 * which flushes each line so the file is complete up to the last line written. Registry subtrees
 * are walked recursively and sorted, so a listing made before registration and one made after
 * compare line by line. Folder copy and delete recurse through FindFirstFileW, and window captures
 * read back what the screen shows rather than asking the window to paint.
 */
#include "platform/sidebar/ContainerTools.h"

#include <stdarg.h>

#include <algorithm>
#include <vector>

// Two passes: the first call, with no buffer, returns the byte count, and the second fills the
// string. A failed count gives an empty string. The length is passed explicitly, so no terminator
// is written and embedded zeros are converted.
std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], bytes, nullptr, nullptr);
    return out;
}

bool Report::Open(const std::wstring &path)
{
    // "wb" truncates any earlier report, and binary mode keeps "\n" from becoming CRLF.
    fFile = _wfopen(path.c_str(), L"wb");
    return fFile != nullptr;
}

Report::~Report()
{
    if (fFile)
        fclose(fFile);
}

void Report::Line(const char *format, ...)
{
    // Lines on an unopened report are dropped without error.
    if (!fFile)
        return;
    va_list arguments;
    va_start(arguments, format);
    vfprintf(fFile, format, arguments);
    va_end(arguments);
    // Line adds the newline itself, so formats carry none; the flush after each line keeps the
    // file whole if the process dies.
    fputc('\n', fFile);
    fflush(fFile);
}

bool CopyFolder(const std::wstring &from, const std::wstring &to)
{
    // An existing target is accepted, so a copy onto an existing tree merges into it, and
    // CopyFileW with FALSE overwrites files of the same name.
    if (!CreateDirectoryW(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &item);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        const std::wstring name = item.cFileName;
        // continue in a do-while jumps to the loop condition, so the next entry is still fetched.
        if (name == L"." || name == L"..")
            continue;
        // The first failure sets ok to false and ends the loop; for example, if the third file
        // fails, the rest are not visited and false is returned.
        if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyFolder(from + L"\\" + name, to + L"\\" + name);
        else
            ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) != FALSE;
    } while (ok && FindNextFileW(find, &item));
    FindClose(find);
    return ok;
}

bool DeleteFolder(const std::wstring &path)
{
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &item);
    // Listing fails for a missing folder, which counts as removed; an existing path that cannot be
    // listed gives false.
    if (find == INVALID_HANDLE_VALUE)
        return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    do {
        const std::wstring name = item.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // Failures on single entries are not checked here; RemoveDirectoryW fails when anything is
        // left behind, so the result still shows them.
        if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            DeleteFolder(path + L"\\" + name);
        else
            DeleteFileW((path + L"\\" + name).c_str());
    } while (FindNextFileW(find, &item));
    FindClose(find);
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

long RunProgram(const std::wstring &commandLine)
{
    // The command line is copied into a writable buffer, as CreateProcessW requires for this
    // argument.
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With no application name, the first token of the command line names the program.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    // The wait has no limit, so a child that never exits blocks the caller.
    WaitForSingleObject(process.hProcess, INFINITE);
    // -1 remains if the exit code cannot be read.
    DWORD code = (DWORD)-1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return (long)code;
}

namespace {

std::string ValueText(DWORD type, const std::vector<BYTE> &data, DWORD size)
{
    // String data is sized in bytes, so it is halved to wide characters; trailing zeros are
    // trimmed so stored terminators do not show.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), size / sizeof(wchar_t));
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return Utf8(text);
    }
    // Other types print as "type<n>:" followed by lowercase hex of the bytes; for example, a
    // REG_DWORD (4) of 1 gives "type4:01000000".
    std::string out = "type" + std::to_string(type) + ":";
    static const char kDigits[] = "0123456789abcdef";
    for (DWORD i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

void ListKey(Report &report, const char *phase, HKEY key, const std::wstring &path)
{
    report.Line("reg %s %s", phase, Utf8(path).c_str());
    std::vector<std::pair<std::wstring, std::string>> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The length is in-out, so it is reset before each call.
        DWORD nameLength = sizeof name / sizeof name[0];
        DWORD type = 0, size = 0;
        // The first call passes no data buffer and only learns the type and size; any error ends
        // the enumeration.
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        // The buffer is one wide character larger than the reported size.
        std::vector<BYTE> data(size + sizeof(wchar_t));
        nameLength = sizeof name / sizeof name[0];
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        // The unnamed default value is shown as "@".
        values.push_back({nameLength ? std::wstring(name, nameLength) : std::wstring(L"@"),
                          ValueText(type, data, size)});
    }
    // Sorting by name, then by text, makes the output independent of the order the registry
    // returns values in.
    std::sort(values.begin(), values.end());
    for (const auto &value : values)
        report.Line("reg %s %s | %s = %s", phase, Utf8(path).c_str(), Utf8(value.first).c_str(),
                    value.second.c_str());

    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = sizeof name / sizeof name[0];
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.push_back(std::wstring(name, nameLength));
    }
    // Subkeys are sorted too and listed depth-first, each after its parent's values.
    std::sort(subkeys.begin(), subkeys.end());
    for (const std::wstring &name : subkeys) {
        HKEY subkey;
        // A subkey that cannot be opened for reading is skipped without a line.
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, &subkey) == ERROR_SUCCESS) {
            ListKey(report, phase, subkey, path + L"\\" + name);
            RegCloseKey(subkey);
        }
    }
}

}  // namespace

void ListRegistryKey(Report &report, const char *phase, const std::wstring &path)
{
    HKEY key;
    // A missing root key gives a single "missing" line.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        report.Line("reg %s %s missing", phase, Utf8(path).c_str());
        return;
    }
    ListKey(report, phase, key, path);
    RegCloseKey(key);
}

bool SaveWindowPicture(HWND window, const std::wstring &path)
{
    RECT client;
    // An empty client area or a failed call gives false before anything is allocated.
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
        return false;
    POINT origin = {0, 0};
    // The client origin is turned into screen coordinates because the copy reads the screen, so
    // anything covering the window appears in the picture.
    ClientToScreen(window, &origin);
    const int width = client.right, height = client.bottom;
    // BMP rows are padded to four bytes; a width of 201 gives 603 bytes, rounded up to 604.
    const int rowBytes = (width * 3 + 3) & ~3;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Any failed allocation skips both the copy and the file write.
    bool ok = memory && picture && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, picture);
        ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != FALSE;
        // GdiFlush makes sure the copy has landed in the DIB memory before the bits are read.
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        BITMAPFILEHEADER head = {};
        // The BMP file signature, with the pixel data placed straight after the two headers;
        // 24-bit images carry no colour table.
        head.bfType = 0x4D42;
        head.bfOffBits = sizeof head + sizeof info.bmiHeader;
        head.bfSize = head.bfOffBits + (DWORD)rowBytes * height;
        FILE *file = _wfopen(path.c_str(), L"wb");
        ok = file && fwrite(&head, sizeof head, 1, file) == 1 &&
             fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
             fwrite(bits, (size_t)rowBytes * height, 1, file) == 1;
        // A failing fclose also counts as failure, since buffered writes can fail there.
        if (file && fclose(file) != 0)
            ok = false;
    }
    // Cleanup runs on every path, whatever ok is.
    if (picture)
        DeleteObject(picture);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

void MarkEngineRecord(const char *text)
{
    wchar_t path[1024];
    DWORD n = GetEnvironmentVariableW(L"PW_ENGINE_RECORD", path, sizeof path / sizeof path[0]);
    // 0 means the variable is unset; a value at or over the buffer size is the size the name would
    // need, so the record is skipped.
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return;
    FILE *file = _wfopen(path, L"ab");
    if (!file)
        return;
    // "# " is the prefix that EngineRecord looks for when it finds a marker.
    fprintf(file, "# %s\n", text);
    fclose(file);
}
