// Stands in for PASSWORD.CPL or MPR.DLL beside a test program: each entry
// appends what it was called with to the file named by PW_FAKE_SAVER_RECORD,
// and the password check answers PW_FAKE_SAVER_ANSWER ("0" refuses).
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void Record(const char *line)
{
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("PW_FAKE_SAVER_RECORD", path, sizeof path))
        return;
    FILE *file = fopen(path, "ab");
    if (!file)
        return;
    fputs(line, file);
    fputc('\n', file);
    fclose(file);
}

extern "C" {

#if defined(PW_FAKE_PASSWORD_CPL)
__declspec(dllexport) BOOL WINAPI VerifyScreenSavePwd(HWND window)
{
    // The cursor's display count during the call, left as it was.
    int count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    char line[128];
    snprintf(line, sizeof line, "VerifyScreenSavePwd %llu %d", (unsigned long long)(uintptr_t)window, count);
    Record(line);
    char answer[8] = "1";
    GetEnvironmentVariableA("PW_FAKE_SAVER_ANSWER", answer, sizeof answer);
    return answer[0] != '0';
}
#else
__declspec(dllexport) DWORD WINAPI PwdChangePasswordA(LPCSTR key, HWND parent, UINT reserved1, UINT reserved2)
{
    char line[256];
    snprintf(line, sizeof line, "PwdChangePasswordA %s %llu %u %u", key ? key : "(null)",
             (unsigned long long)(uintptr_t)parent, reserved1, reserved2);
    Record(line);
    return 0;
}
#endif
}
