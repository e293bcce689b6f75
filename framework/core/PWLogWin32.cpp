#include "framework/core/PWLog.h"

#include <windows.h>

// The name is UTF-8 like every text of the system; Windows gets it in UTF-16.
// Others may read the log while a program appends to it.
void *PWOpenLogFile(const char *name)
{
    wchar_t wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH))
        return nullptr;
    HANDLE file = CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void PWWriteLogFile(void *file, const char *bytes, int length)
{
    DWORD written = 0;
    if (length > 0)
        WriteFile((HANDLE)file, bytes, (DWORD)length, &written, nullptr);
}

void PWCloseLogFile(void *file) { CloseHandle((HANDLE)file); }
