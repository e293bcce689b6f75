// The stand-in engine drawing into pixel maps, as the bar's software port has
// it do: only inside the viewport and the map, and a picture that follows the
// sound the host hands over.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include "EngineHarness.h"

namespace {

const int32_t kFrameDelay = 20;  // ms the engine asks for between frames

class EnginePixMap : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fLibrary.Load());
        fApi = fLibrary.api;
    }
    void TearDown() override
    {
        for (PWVisualInstance instance : fInstances)
            fApi->ReleaseInstance(instance);
    }

    PWVisualInstance Create(FakeHost *host, const std::string &descriptor = kBarDescriptor)
    {
        PWVisualInstance instance = nullptr;
        EXPECT_EQ(0, fApi->CreateInstance(&instance, 0, FakeHost::Callback, host, descriptor.c_str()));
        fInstances.push_back(instance);
        return instance;
    }

    // Frames enough for the levels to settle on steady sound.
    void Run(PWVisualInstance instance, int frames = 40)
    {
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(kFrameDelay, fApi->Idle(instance, 0, 1));
    }

    EngineLibrary fLibrary;
    PWVisualAPI *fApi = nullptr;
    std::vector<PWVisualInstance> fInstances;
};

int CountBright(GuardedPixMap &map, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            n += IsBright(map.Pixel(x, y));
    }
    return n;
}

// Sound with energy in bands [from, to) only, and no samples.
void BandsOnly(FakeHost *host, int from, int to)
{
    host->samples.clear();
    host->bands.assign(32, 0.0f);
    for (int b = from; b < to; ++b)
        host->bands[b] = 0.5f;
}

TEST_F(EnginePixMap, AsksTheHostForSound)
{
    FakeHost host;
    BandsOnly(&host, 0, 32);
    PWVisualInstance instance = Create(&host);
    GuardedPixMap map(64, 48);
    ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap | 0x24000));
    Run(instance, 3);
    EXPECT_EQ(3, host.soundRequests);
    EXPECT_EQ(512, host.lastRequest.samplesWanted);
    EXPECT_EQ(32, host.lastRequest.bandsWanted);
    EXPECT_EQ(1.0f, host.lastRequest.gain);
    EXPECT_NE(nullptr, host.lastRequest.samples);
    EXPECT_NE(nullptr, host.lastRequest.bands);
    EXPECT_EQ(20.0f, host.lastSpectrum.lowFrequency);
    EXPECT_EQ(11025.0f, host.lastSpectrum.highFrequency);
    EXPECT_EQ(0, host.lastSpectrum.linear);

    // A host that serves no sound (HAud=0) is never asked.
    FakeHost quiet;
    PWVisualInstance standalone = Create(&quiet, kStandaloneDescriptor);
    ASSERT_EQ(0, fApi->Attach(standalone, map.Map(), nullptr, kPWTargetPixMap));
    Run(standalone, 3);
    EXPECT_EQ(0, quiet.soundRequests);
}

// Only the viewport's part of the map (and of the attach rectangle) is
// written, all of it, and nothing outside the map.
TEST_F(EnginePixMap, DrawsExactlyTheVisiblePartOfTheViewport)
{
    struct Case {
        bool hasRect;
        TestRect rect;
        bool hasViewport;
        TestRect viewport;
    };
    const int W = 160, H = 100;
    const Case cases[] = {
        {false, {}, false, {}},                                 // the whole map
        {true, {10, 20, 150, 90}, false, {}},                   // the attach rectangle
        {false, {}, true, {30, 10, 90, 70}},                    // a tile
        {true, {0, 0, W, H}, true, {-40, -30, 60, 130}},        // a centred tile reaching out
        {true, {0, 0, 120, H}, true, {100, 10, 300, 80}},       // past the view's right edge
        {false, {}, true, {W + 10, 0, W + 50, 40}},             // outside the map
        {false, {}, true, {20, 20, 20, 60}},                    // empty
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rect " << c.hasRect << " " << c.rect.left << "," << c.rect.top << ","
                                        << c.rect.right << "," << c.rect.bottom << " viewport " << c.hasViewport
                                        << " " << c.viewport.left << "," << c.viewport.top << ","
                                        << c.viewport.right << "," << c.viewport.bottom);
        FakeHost host;
        BandsOnly(&host, 0, 32);
        PWVisualInstance instance = Create(&host);
        GuardedPixMap map(W, H);
        ASSERT_EQ(0, fApi->Attach(instance, map.Map(), c.hasRect ? (const PWRect *)&c.rect : nullptr,
                                  kPWTargetPixMap));
        if (c.hasViewport) {
            EXPECT_NE(0, fApi->Message(instance, kPWMsgViewport, (void *)&c.viewport, nullptr));
        }
        Run(instance, 2);

        TestRect visible = {0, 0, W, H};
        auto clip = [&](const TestRect &r) {
            visible.left = std::max(visible.left, r.left);
            visible.top = std::max(visible.top, r.top);
            visible.right = std::min(visible.right, r.right);
            visible.bottom = std::min(visible.bottom, r.bottom);
        };
        if (c.hasRect)
            clip(c.rect);
        if (c.hasViewport)
            clip(c.viewport);
        int wrongInside = 0, wrongOutside = 0;
        for (int y = -map.Guard(); y < H + map.Guard(); ++y) {
            for (int x = -map.Guard(); x < W + map.Guard(); ++x) {
                bool inside = x >= visible.left && x < visible.right && y >= visible.top && y < visible.bottom;
                uint32_t p = map.Pixel(x, y);
                if (inside)
                    wrongInside += (p >> 24) != 255;  // written pixels are opaque
                else
                    wrongOutside += p != kSentinel;
            }
        }
        EXPECT_EQ(0, wrongInside);
        EXPECT_EQ(0, wrongOutside);
    }
}

// Loud low bands raise bars on the left, loud high bands on the right.
TEST_F(EnginePixMap, BarsFollowTheBands)
{
    const int W = 240, H = 160;
    struct Case {
        int from, to;
        bool leftLouder;
    } cases[] = {{0, 6, true}, {26, 32, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bands " << c.from << ".." << c.to);
        FakeHost host;
        BandsOnly(&host, c.from, c.to);
        PWVisualInstance instance = Create(&host);
        GuardedPixMap map(W, H);
        ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
        Run(instance);
        // Above the baseline, leaving out the title area.
        const int top = H / 10, bottom = H * 3 / 4;
        int left = CountBright(map, 0, W / 3, top, bottom), right = CountBright(map, W * 2 / 3, W, top, bottom);
        if (c.leftLouder) {
            EXPECT_GT(left, 4 * right + 200) << left << " " << right;
        } else {
            EXPECT_GT(right, 4 * left + 200) << left << " " << right;
        }
    }
}

// Samples high in the first half and low in the second draw the trace above
// the middle on the left and below it on the right.
TEST_F(EnginePixMap, WaveformFollowsTheSamples)
{
    const int W = 240, H = 160;
    FakeHost host;
    host.bands.assign(32, 0.0f);
    host.samples.assign(512, -0.6f);
    std::fill(host.samples.begin(), host.samples.begin() + 256, 0.6f);
    PWVisualInstance instance = Create(&host);
    GuardedPixMap map(W, H);
    ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
    Run(instance);
    const int middle = H * 42 / 100;
    const int leftAbove = CountBright(map, 10, W / 2 - 10, 0, middle);
    const int leftBelow = CountBright(map, 10, W / 2 - 10, middle, H * 3 / 4);
    const int rightAbove = CountBright(map, W / 2 + 10, W - 10, 0, middle);
    const int rightBelow = CountBright(map, W / 2 + 10, W - 10, middle, H * 3 / 4);
    EXPECT_GT(leftAbove, 50);
    EXPECT_EQ(0, leftBelow);
    EXPECT_EQ(0, rightAbove);
    EXPECT_GT(rightBelow, 50);
}

// Silence leaves no bars; the same instance then shows the sound it is given.
TEST_F(EnginePixMap, PixelsChangeWithTheSound)
{
    const int W = 200, H = 120;
    FakeHost host;
    host.samples.assign(512, 0.0f);
    host.bands.assign(32, 0.0f);
    PWVisualInstance instance = Create(&host);
    GuardedPixMap map(W, H);
    ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
    Run(instance);
    std::vector<uint32_t> silent;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            silent.push_back(map.Pixel(x, y));
    // Only the flat trace is bright in silence.
    EXPECT_LT(CountBright(map, 0, W, 0, H), W * 3);

    BandsOnly(&host, 8, 16);
    host.samples.assign(512, 0.0f);
    for (int i = 0; i < 512; ++i)
        host.samples[i] = 0.5f * sinf(i * 0.2f);
    Run(instance);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            changed += map.Pixel(x, y) != silent[(size_t)y * W + x];
    EXPECT_GT(changed, W * H / 10);
    EXPECT_GT(CountBright(map, 0, W, 0, H), W * 6);
}

// With the host's 'GetS' unanswered the engine plays its own sound: bars
// stand and the picture moves from frame to frame.
TEST_F(EnginePixMap, OwnSoundWhenTheHostHasNone)
{
    const int W = 200, H = 120;
    FakeHost host;
    host.soundAnswer = kErrUnimplemented;
    PWVisualInstance instance = Create(&host);
    GuardedPixMap map(W, H);
    ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
    Run(instance);
    EXPECT_GT(host.soundRequests, 0);
    EXPECT_GT(CountBright(map, 0, W, H / 10, H * 3 / 4), W * 4);
    std::vector<uint32_t> before;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            before.push_back(map.Pixel(x, y));
    Sleep(60);  // the own sound moves on with the clock
    Run(instance, 3);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            changed += map.Pixel(x, y) != before[(size_t)y * W + x];
    EXPECT_GT(changed, 100);
}

// The preamp command scales the bars.
TEST_F(EnginePixMap, PreampScalesTheBars)
{
    const int W = 200, H = 120;
    int bright[2];
    const char *scripts[2] = {"SetPref( PREF_PREAMP_SCALE ,0.100000);", "SetPref( PREF_PREAMP_SCALE ,1.000000);"};
    for (int i = 0; i < 2; ++i) {
        FakeHost host;
        BandsOnly(&host, 0, 32);
        for (int b = 0; b < 32; ++b)
            host.bands[b] = 0.05f + 0.01f * (b % 7);
        PWVisualInstance instance = Create(&host);
        ASSERT_EQ(0, fApi->RunScript(instance, scripts[i], -1));
        GuardedPixMap map(W, H);
        ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
        Run(instance);
        bright[i] = CountBright(map, 0, W, H / 10, H * 3 / 4);
    }
    EXPECT_GT(bright[1], 2 * bright[0]) << bright[0] << " " << bright[1];
}

// Average colour of the bright pixels.
void BrightColour(GuardedPixMap &map, double rgb[3])
{
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = 0; y < map.Height(); ++y) {
        for (int x = 0; x < map.Width(); ++x) {
            uint32_t p = map.Pixel(x, y);
            if (!IsBright(p))
                continue;
            sum[0] += (p >> 16) & 255;
            sum[1] += (p >> 8) & 255;
            sum[2] += p & 255;
            ++n;
        }
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] = n ? sum[i] / n : 0;
}

// Tiled copies must be told apart: each instance has its own colours.
TEST_F(EnginePixMap, EachInstanceHasItsOwnColour)
{
    const int W = 160, H = 100;
    double colours[3][3];
    for (int i = 0; i < 3; ++i) {
        FakeHost host;
        BandsOnly(&host, 0, 32);
        PWVisualInstance instance = Create(&host);
        GuardedPixMap map(W, H);
        ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
        Run(instance);
        BrightColour(map, colours[i]);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += fabs(colours[i][k] - colours[j][k]);
            EXPECT_GT(d, 60) << "instances " << i << " and " << j;
        }
    }
}

// The title of 'Trck' appears at the top left once it has faded in.
TEST_F(EnginePixMap, ShowsTheTrackTitle)
{
    const int W = 320, H = 200;
    FakeHost host;
    BandsOnly(&host, 0, 0);
    PWVisualInstance instance = Create(&host);
    GuardedPixMap map(W, H);
    ASSERT_EQ(0, fApi->Attach(instance, map.Map(), nullptr, kPWTargetPixMap));
    Run(instance, 2);
    const int before = CountBright(map, 0, W / 2, 0, H / 6);
    PWTrackInfo track = {};
    track.size = kPWTrackInfoSize;
    track.mask = kPWTrackHasTitle;
    const wchar_t title[] = L"Harbour Lights";
    for (int i = 0; title[i]; ++i)
        track.title[i] = title[i];
    ASSERT_NE(0, fApi->Message(instance, kPWMsgTrack, &track, nullptr));
    Sleep(1000);  // past the fade-in
    Run(instance, 2);
    EXPECT_EQ(0, before);
    EXPECT_GT(CountBright(map, 0, W / 2, 0, H / 6), 40);
}

}  // namespace
