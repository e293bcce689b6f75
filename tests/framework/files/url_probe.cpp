// Reads URLs for the Python URL test. Line: url offset length cancelAfterMs
// (-1: never cancel). Answers "rc count hex" (hex "-" when out was left as
// it was, which the probe checks with a marker; "big" for more than a MiB).
// Lines with a verb go through PWPath and the file system instead:
//   path url offset length   ReadRange (length -1: ReadAll) -> "rc count hex"
//   info url                 GetInfo at once, then until no longer pending
//                            -> "firstRc rc size kind"
//   image url                Prefetch as an image, then LoadImage
//                            -> "prefetchRc rc width height bgrhex"
//   list nativeFolder        recursive List with full paths, sorted
//                            -> "rc files|files...|folders|folders..."
//   listall nativeFolder     the same with hidden items
//   held url limit cancelMs  a request run by hand -> "state references"
//                            (the references left once Run returned)
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWStringList.h"
#include "framework/files/PWFileSystem.h"
#include "framework/files/PWPath.h"
#include "framework/files/PWURLReader.h"
#include "framework/files/PWURLRequestWin32.h"
#include "graphics/PWFileImages.h"
#include "graphics/PWImage.h"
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

void PrintHex(FILE *out, const PWString &data)
{
    if (data.Length() > (1 << 20)) {
        fputs("big", out);
        return;
    }
    for (int i = 0; i < data.Length(); i++)
        fprintf(out, "%02x", (unsigned char)data[i]);
}

void PrintSorted(FILE *out, const PWStringList &list, const PWString &base)
{
    std::vector<std::string> items;
    for (int32_t i = 1; i <= list.Count(); ++i) {
        const PWString &item = *list.Get(i);
        // Relative to the listed folder when below it, else the whole text.
        if (item.Length() > base.Length() && strncmp(item.Text(), base.Text(), (size_t)base.Length()) == 0 &&
            item[base.Length()] == '/')
            items.emplace_back(item.Text() + base.Length() + 1, (size_t)(item.Length() - base.Length() - 1));
        else
            items.emplace_back(item.Text(), (size_t)item.Length());
    }
    std::sort(items.begin(), items.end());
    for (const std::string &item : items)
        fprintf(out, "|%s", item.c_str());
}

// Answers a line with a verb; false when the line has none.
bool ThroughPath(const char *line, FILE *out)
{
    char verb[16], text[2048];
    long long offset = 0, length = -1;
    const int fields = sscanf(line, "%15s %2047s %lld %lld", verb, text, &offset, &length);
    if (fields < 2)
        return false;
    PWPath path;
    if (!strcmp(verb, "path")) {
        path.Set(text);
        PWString data;
        const PWErrorCode err = length < 0 ? path.ReadAll(&data) : path.ReadRange(offset, (int32_t)length, &data);
        fprintf(out, "%d %d ", err, data.Length());
        PrintHex(out, data);
    } else if (!strcmp(verb, "info")) {
        path.Set(text);
        PWFileInfo info;
        const PWErrorCode first = path.GetInfo(&info);
        PWErrorCode err = first;
        for (int tries = 0; err == kPWErrPending && tries < 3000; ++tries) {
            Sleep(10);
            err = path.GetInfo(&info);
        }
        fprintf(out, "%d %d %lld %d", first, err, (long long)info.size, info.kind);
    } else if (!strcmp(verb, "image")) {
        path.Set(text);
        const PWErrorCode prefetch = path.Prefetch(kPWPrefetchImage);
        PWImage *image = nullptr;
        const PWErrorCode err = path.LoadImage(false, &image, nullptr);
        fprintf(out, "%d %d", prefetch, err);
        if (image) {
            const PWRect *bounds = image->GetBounds();
            const int width = bounds->right - bounds->left, height = bounds->bottom - bounds->top;
            fprintf(out, " %d %d ", width, height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t *p = image->PixelAddress(x, y);
                    fprintf(out, "%02x%02x%02x", p[0], p[1], p[2]);
                }
            }
            image->Release();
        }
    } else if (!strcmp(verb, "list") || !strcmp(verb, "listall")) {
        path.SetFromNativeText(text);
        PWStringList files, folders;
        const uint32_t hidden = strcmp(verb, "listall") ? 0u : (uint32_t)kPWListHidden;
        const PWErrorCode err = path.List(&files, &folders, kPWPathListRecursive | kPWPathListFullPaths | hidden);
        fprintf(out, "%d files", err);
        PrintSorted(out, files, path.Text());
        fprintf(out, "|folders");
        PrintSorted(out, folders, path.Text());
    } else if (!strcmp(verb, "held")) {
        volatile uint8_t cancel = 0;
        PWURLRequest *request = new PWURLRequest(PWString(text), (int32_t)offset, &cancel, false);
        Canceller canceller = {&cancel, (int)length};
        HANDLE thread = length >= 0 ? CreateThread(nullptr, 0, CancelLater, &canceller, 0, nullptr) : nullptr;
        request->Run();
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        fprintf(out, "%d %lu", request->GetState(), (unsigned long)request->RefCount());
        request->Release();
    } else {
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char **argv)
{
    CoInitialize(nullptr);
    PWInstallFileSystemImages();
    if (PWFileSystem::Create() != kPWNoErr)
        return 2;
    const int rc = PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        if (ThroughPath(line, out))
            return;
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
        PrintHex(out, data);
    });
    PWObject::DeleteShutdownObjects();
    CoUninitialize();
    return rc;
}
