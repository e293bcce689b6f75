// Reads URLs for the Python URL test. Line: url offset length cancelAfterMs
// (-1: never cancel). Answers "rc count hex" (hex "-" when out was left as
// it was, which the probe checks with a marker).
#include <windows.h>

#include <string>

#include "framework/files/PWURLReader.h"
#include "tests/tools/pwprobe.h"

namespace {
struct Canceller {
    volatile uint8_t *flag;
    int delay;
};

DWORD WINAPI CancelLater(void *param)
{
    Canceller *c = static_cast<Canceller *>(param);
    Sleep((DWORD)c->delay);
    *c->flag = 1;
    return 0;
}
}  // namespace

int main(int argc, char **argv)
{
    CoInitialize(nullptr);
    const int rc = PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        char url[2048];
        long long offset, length;
        int cancelAfter;
        if (sscanf(line, "%2047s %lld %lld %d", url, &offset, &length, &cancelAfter) != 4) {
            fprintf(out, "BAD");
            return;
        }
        volatile uint8_t cancel = 0;
        Canceller canceller = {&cancel, cancelAfter};
        HANDLE thread = cancelAfter >= 0 ? CreateThread(nullptr, 0, CancelLater, &canceller, 0, nullptr) : nullptr;
        PWString data("untouched marker");
        const PWErrorCode err = ReadURL(PWString(url), offset, length, &data, &cancel);
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        fprintf(out, "%d %d ", err, data.Length());
        if (data.Equals("untouched marker")) {
            fputc('-', out);
            return;
        }
        for (int i = 0; i < data.Length(); i++)
            fprintf(out, "%02x", (unsigned char)data[i]);
    });
    CoUninitialize();
    return rc;
}
