// Quorvane Saver Launcher: Windows may register this small program as the
// screen saver; it starts Quorvane Screen Saver from the engine's package
// folder with its own command line and, in run mode, waits for it so that
// Windows sees the saver running. It shows nothing and always ends with 0.
#include <windows.h>

#include <vector>

#include "framework/core/PWString.h"
#include "framework/core/PWTextEncoding.h"
#include "framework/files/PWFileSpec.h"
#include "hosting/PWPackageInfo.h"
#include "hosts/launcher/LauncherCommand.h"

static std::vector<wchar_t> ToWide(const PWString &text)
{
    int units = PWDecodeText(text.Text(), text.Length(), kPWEncodingUTF8, nullptr, 0, false);
    std::vector<wchar_t> wide((size_t)units + 1, 0);
    PWDecodeText(text.Text(), text.Length(), kPWEncodingUTF8, wide.data(), units, false);
    return wide;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR ownCommandLine, int)
{
    PWFileSpec folder;
    if (FindPackageFolder("Quorvane", &folder) < 0)
        return 0;
    PWFileSpec saver;
    saver.SetChild(kLauncherSaverFileName, -1, folder);
    PWString path;
    if (saver.GetPathText(&path) < 0 || path.IsEmpty())
        return 0;

    PWString own;
    own.AppendUTF16(ownCommandLine, -1);
    PWString command;
    FormLauncherCommand(path.Text(), own.Text(), &command);
    std::vector<wchar_t> wide = ToWide(command);

    STARTUPINFOW startup = {sizeof startup};
    GetStartupInfoW(&startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                        &startup, &process))
        return 0;
    if (LauncherShouldWait(command.Text()))
        WaitForSingleObject(process.hProcess, INFINITE);
    return 0;
}
