// Saves a preferences file twice for prefs_readonly_test.py:
//   prefs_probe <file> <saved flag file> <go flag file>
// The first save happens at once; the probe then makes the saved flag and
// waits for the go flag before the second. Each save prints its result and
// the dirty flag.
#include <stdio.h>

#include <chrono>
#include <thread>

#include "framework/files/PWFileStream.h"
#include "framework/files/PWPrefsFile.h"

static void Report(const char *what, PWPrefsFile &prefs)
{
    const int err = prefs.Save();
    printf("%s %d %d\n", what, err, prefs.IsDirty() ? 1 : 0);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    PWFileSpec file, saved, go;
    file.SetPathText(argv[1]);
    saved.SetPathText(argv[2]);
    go.SetPathText(argv[3]);

    PWPrefsFile prefs;
    prefs.SetFileSpec(file);
    prefs.SetInt('Vers', 120);
    prefs.SetString('ASrc', "Line In");
    prefs.SetFloat('Gain', 0.5);
    Report("first", prefs);
    if (WriteWholeFile(saved, "1", 1) != kPWNoErr)
        return 3;
    for (int i = 0; i < 60000 && !go.Exists(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!go.Exists())
        return 4;
    Report("second", prefs);
    return 0;
}
