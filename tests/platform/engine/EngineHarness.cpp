/*
 * Builds the test side of the engine boundary: find the package from the test program's own path,
 * read its info.txt, load the library it names and bind the API table, then act as a host and hand
 * out framed pixel maps. PackageFolder feeds PackageInfoLines, which feeds EngineLibrary::Load;
 * Load must return true before api is used. The destructor releases the table before freeing the
 * module. FakeHost::Callback is given to the engine with its FakeHost as userData, records each
 * request and answers sound requests from that host's own samples and bands.
 */
#include "EngineHarness.h"

#include <stdio.h>

#include <sstream>

// Two levels up from the executable: C:\b\tests\t.exe gives tests = C:\b\tests and build = C:\b. n
// is the length GetModuleFileNameW wrote, so the string holds exactly the path.
std::wstring PackageFolder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    std::wstring tests = exe.substr(0, exe.find_last_of(L"\\/"));
    std::wstring build = tests.substr(0, tests.find_last_of(L"\\/"));
    return build + L"\\package\\Quorvane";
}

std::vector<std::string> PackageInfoLines()
{
    std::vector<std::string> lines;
    FILE *file = _wfopen((PackageFolder() + L"\\Resources\\info.txt").c_str(), L"rb");
    if (!file)
        return lines;
    std::string text;
    char buffer[4096];
    size_t n;
    // Read whole in binary, so any \r stays and is stripped per line below.
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    fclose(file);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Blank or all-whitespace lines are skipped. Leading spaces and tabs go, but only trailing
        // \r is cut: "  lib.dll \r" becomes "lib.dll ".
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos)
            continue;
        size_t end = line.find_last_not_of("\r");
        lines.push_back(line.substr(start, end + 1 - start));
    }
    return lines;
}

bool EngineLibrary::Load()
{
    std::vector<std::string> lines = PackageInfoLines();
    // Line index 1 names the library relative to the package folder. Each byte is widened on its
    // own, so only ASCII names come through as written.
    if (lines.size() < 2)
        return false;
    std::wstring library = PackageFolder() + L"\\" + std::wstring(lines[1].begin(), lines[1].end());
    module = LoadLibraryW(library.c_str());
    if (!module)
        return false;
    get = reinterpret_cast<PWGetVisualAPIProc>(
        reinterpret_cast<void *>(GetProcAddress(module, PW_GET_VISUAL_API_NAME)));
    release = reinterpret_cast<PWReleaseVisualAPIProc>(
        reinterpret_cast<void *>(GetProcAddress(module, PW_RELEASE_VISUAL_API_NAME)));
    // True only when both exports exist, get accepts kPWVisualAPIVersion with 0, and it returns a
    // table. A false return can still leave module loaded; the destructor frees it.
    return get && release && get(kPWVisualAPIVersion, &api, 0) == 0 && api;
}

EngineLibrary::~EngineLibrary()
{
    // The table is released first, because release is code inside the module about to be freed.
    if (api && release)
        release(api);
    if (module)
        FreeLibrary(module);
}

// resize cuts longer text as well as padding shorter text.
static std::string Pad(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

std::string MakeDescriptor(const char *kind, const char *name, const char *items, const char *flags)
{
    std::string head = std::string("TARG=\"") + kind + "\" Name=\"" + name + "\"";
    // Widths 39 + 32 + 26 make 97. For the bar, TARG="BAR" Name="K-Rim" is 23 characters, padded
    // to 39.
    return Pad(head, 39) + Pad(items, 32) + Pad(flags, 26);
}

const std::string kBarDescriptor =
    MakeDescriptor("BAR", "K-Rim", "Real=1 FS=0 Kybd=0 Mous=0 HAud=1", " Net=0 noSt=1 nGUI=1");
const std::string kStandaloneDescriptor =
    MakeDescriptor("STANDALONE", "Standalone", "Real=1 FS=5 Kybd=1 Mous=1 HAud=0", "");

int32_t FakeHost::Callback(void *userData, uint32_t code, void *a, void *b)
{
    FakeHost *host = static_cast<FakeHost *>(userData);
    // A nonzero soundAnswer is returned after recording, with nothing written. Otherwise min(held,
    // wanted) samples are copied and scaled by gain, while bands are copied unscaled. With 3
    // samples held and 2 wanted, 2 are written.
    if (code == kPWReqGetSound) {
        PWSoundRequest *request = static_cast<PWSoundRequest *>(a);
        host->soundRequests++;
        host->lastRequest = *request;
        if (request->spectrum)
            host->lastSpectrum = *request->spectrum;
        if (host->soundAnswer != 0)
            return host->soundAnswer;
        int samples = (int)host->samples.size() < request->samplesWanted ? (int)host->samples.size()
                                                                          : request->samplesWanted;
        for (int i = 0; i < samples; ++i)
            request->samples[i] = host->samples[i] * request->gain;
        request->samplesWritten = samples;
        int bands = (int)host->bands.size() < request->bandsWanted ? (int)host->bands.size() : request->bandsWanted;
        for (int i = 0; i < bands; ++i)
            request->bands[i] = host->bands[i];
        request->bandsWritten = bands;
        return 0;
    }
    // Every other code is recorded with a as an integer; only the full-screen request gets a
    // chosen answer.
    host->otherRequests.push_back({code, reinterpret_cast<intptr_t>(a)});
    return code == kPWReqFullScreen ? host->fullScreenAnswer : kErrUnimplemented;
}

// The buffer is (w+2g) x (h+2g), all kSentinel, and pixels points at the first inner pixel. For
// 4x2 with g=8: stride 20, 360 entries, pixels at 8*20+8 = 168.
GuardedPixMap::GuardedPixMap(int width, int height, int guard)
    : fBuffer((size_t)(width + 2 * guard) * (height + 2 * guard), kSentinel), fGuard(guard), fStride(width + 2 * guard)
{
    fMap.depth = 32;
    // rowBytes spans the whole stride, guards included, so each engine row steps over the guard
    // columns.
    fMap.rowBytes = fStride * 4;
    fMap.width = width;
    fMap.height = height;
    fMap.pixels = &fBuffer[(size_t)guard * fStride + guard];
    fMap.palette = nullptr;
}

uint32_t GuardedPixMap::Pixel(int x, int y) const
{
    // Coordinates are shifted by the guard: x = -1 reads the left guard column, and the valid
    // range runs from -guard to width+guard-1.
    return fBuffer[(size_t)(y + fGuard) * fStride + (x + fGuard)];
}

void GuardedPixMap::Fill(uint32_t value)
{
    // Guard pixels are overwritten too, so after Fill they no longer hold kSentinel.
    std::fill(fBuffer.begin(), fBuffer.end(), value);
}
