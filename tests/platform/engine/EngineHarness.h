// Test side of the engine boundary: loads the stand-in engine from its package
// folder in the build tree the way a host binds it, plays a host that records
// the engine's requests and answers 'GetS' with fixed sound, and gives 32-bit
// pixel maps with guard pixels all around.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "hosting/PWVisualAPI.h"

const int32_t kErrParameter = -55011;
const int32_t kErrUnimplemented = -55012;
const int32_t kErrBadVersion = -55015;
const int32_t kErrUnsupportedMode = -55029;

// The package folder beside the tests folder: <build>\package\Quorvane.
std::wstring PackageFolder();
// The non-blank lines of the package's info.txt, leading blanks dropped.
std::vector<std::string> PackageInfoLines();

struct EngineLibrary {
    HMODULE module = nullptr;
    PWGetVisualAPIProc get = nullptr;
    PWReleaseVisualAPIProc release = nullptr;
    PWVisualAPI *api = nullptr;

    // Loads the library that info.txt names and binds the table; false on failure.
    bool Load();
    ~EngineLibrary();
};

// A descriptor in the hosts' 97-character form.
std::string MakeDescriptor(const char *kind, const char *name, const char *items, const char *flags);
extern const std::string kBarDescriptor;         // HAud=1
extern const std::string kStandaloneDescriptor;  // HAud=0

struct FakeHost {
    // 'GetS': the answer, and what an answer of 0 writes.
    int32_t soundAnswer = 0;
    std::vector<float> samples;
    std::vector<float> bands;
    // 'FSHt': the answer.
    int32_t fullScreenAnswer = 0;

    int soundRequests = 0;
    PWSoundRequest lastRequest = {};
    PWSpectrumSpec lastSpectrum = {};
    std::vector<std::pair<uint32_t, intptr_t>> otherRequests;  // code, a

    static int32_t Callback(void *userData, uint32_t code, void *a, void *b);
};

// A rectangle as hosts hand it to the engine.
struct TestRect {
    int32_t left, top, right, bottom;
};

// The pixel-map descriptor as hosts hand it to the engine.
struct TestPixMap {
    int32_t depth, rowBytes, width, height;
    void *pixels;
    void *palette;
};

const uint32_t kSentinel = 0x5A5A5A5Au;

// A width x height map inside a buffer with guard pixels on every side.
class GuardedPixMap {
public:
    GuardedPixMap(int width, int height, int guard = 8);
    TestPixMap *Map() { return &fMap; }
    uint32_t Pixel(int x, int y) const;  // x, y may reach into the guard
    int Width() const { return fMap.width; }
    int Height() const { return fMap.height; }
    int Guard() const { return fGuard; }
    void Fill(uint32_t value);

private:
    std::vector<uint32_t> fBuffer;
    int fGuard, fStride;
    TestPixMap fMap;
};

// Bright pixels: the bars, their caps and the waveform; never the background.
inline bool IsBright(uint32_t pixel)
{
    uint32_t r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
    uint32_t m = r > g ? r : g;
    return (m > b ? m : b) > 110 && pixel != kSentinel;
}
