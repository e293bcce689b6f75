// The renderer's shared behaviour through a recording back end: the drawing
// bracket, rectangles, stacks, read-back, clients, resources and their ids,
// device loss, the image cache, buffers and drawing, and the overlay layer.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTextSink.h"
#include "graphics/PWBlit.h"
#include "graphics/PWImage.h"
#include "graphics/PWOverlay.h"
#include "graphics/PWRenderer.h"
#include "tests/graphics/image_test_support.h"
#include "tests/tools/pwlogtext.h"

namespace {

// A texture whose device object is a flag.
class RecTexture : public PWRenderTexture {
public:
    // The flag stands for the device object. CreateDeviceTexture sets it and ReleaseDeviceObject
    // clears it, so the device-loss test can tell a released texture from one rebuilt at its next
    // bind.
    bool HasDeviceObject() const override { return fDevice; }
    void ReleaseDeviceObject() override { fDevice = false; }
    bool fDevice = false;
};

// This back end records instead of drawing. State changes go to log as text, DrawPrimitives calls
// go to draws, texture uploads go to uploads, and ReadPixels copies out of the frame image, so
// each test checks the shared renderer logic against these records.
class RecRenderer : public PWRenderer {
public:
    std::vector<std::string> log;
    PWMemoryImage *frame = new PWMemoryImage();  // what ReadPixels reads
    // While this is non-zero, CreateDeviceTexture fails without setting the device flag, which
    // drives the failure paths of texture creation and binding.
    int failTextures = 0;
    // One DrawPrimitives call together with the vertex buffer bound at that moment, so a test can
    // read back the vertices the renderer wrote.
    struct Draw {
        int type, first, count, stride;
        PWRenderBuffer *buffer;
    };
    std::vector<Draw> draws;
    std::vector<std::string> uploads;

    // The renderer owns the one reference to frame taken at construction.
    ~RecRenderer() override { frame->Release(); }
    void Note(const std::string &s) { log.push_back(s); }
    void Describe(PWString *out) override { *out = "recording"; }
    void Clear(const PWColor32 *c) override { Note(c ? "Clear(colour)" : "Clear"); }
    void SetBlendMode(int32_t m) override { Note("Blend " + std::to_string(m)); }
    void SetDeviceViewport(const PWRect *r) override
    {
        Note("Viewport " + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
             "," + std::to_string(r->bottom));
    }
    // The rectangles of the last ReadPixels call, kept so that ReadFrame's cut of source and
    // destination can be checked directly.
    PWRect readSource = {0, 0, 0, 0}, readDest = {0, 0, 0, 0};
    int ReadPixels(PWPixMap *dest, const PWRect *src, const PWRect *dst) override
    {
        readSource = *src;
        readDest = *dst;
        // Copies the src part of frame into dest, with its top-left at dst's top-left.
        BlitPixMap(frame->GetPixMap(), dest, src, dst->left, dst->top, kPWBlitCopy, 1.0f);
        return 0;
    }
    int PrepareStreamSet(PWRenderStreamSet *) override { return kPWErrUnimplemented; }
    int CreateDeviceProgram(PWRenderProgram *) override { return kPWErrUnimplemented; }
    int CreateDeviceTexture(PWRenderTexture *t, PWImage *) override
    {
        if (failTextures)
            return kPWErrFailed;
        static_cast<RecTexture *>(t)->fDevice = true;
        return 0;
    }
    int UpdateTexture(PWRenderTexture *t, PWImage *image) override
    {
        // Each entry is the texture id and the image's first pixel word, so a re-upload after the
        // image changes shows up as a new entry carrying the new word.
        uploads.push_back(std::to_string(t->fId) + ":" + std::to_string(Word(image, 0, 0)));
        return 0;
    }
    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool) override
    {
        // fVertexBuffer is read here because the renderer binds the buffer before drawing and, as
        // the buffer test shows, no buffer is bound afterwards.
        draws.push_back({type, first, count, stride, fVertexBuffer});
    }
    PWRenderTexture *NewTexture() override { return new RecTexture(); }
    int DeviceBeginFrame() override
    {
        Note("DeviceBeginFrame");
        return kPWErrFailed;  // must not fail the bracket
    }
    void DeviceEndFrame() override { Note("DeviceEndFrame"); }
    void ViewportChanged() override { Note("ViewportChanged"); }
};

PWRect R(int l, int t, int r, int b) { return PWRect{l, t, r, b}; }

void ExpectRect(const PWRect &r, int l, int t, int rr, int b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(Renderer, DrawingBracketDoesDeviceWorkOnlyAtTheOuterDeviceFrame)
{
    RecRenderer r;
    PWRect b = R(0, 0, 400, 300);
    r.SetBounds(&b);
    r.SetMaxFrameSize(320, 200);
    r.log.clear();
    r.SetLineWidth(3.0f);
    EXPECT_TRUE(r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame));
    EXPECT_TRUE(r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame));  // nested: counts only
    // With bounds of 400 x 300 and a 320 x 200 limit, the clear covers the whole bounds first. The
    // viewport is then narrowed to the centred frame, offset by (400 - 320) / 2 = 40 and (300 -
    // 200) / 2 = 50.
    std::vector<std::string> want = {"DeviceBeginFrame", "Viewport 0,0,400,300", "Clear", "Viewport 40,50,360,250"};
    EXPECT_EQ(r.log, want);
    // Opening the frame resets the line width set before it to -1.
    EXPECT_EQ(r.GetLineWidth(), -1.0f);
    // The outer frame pushes the camera stack once and its EndDrawing pops it, which is why the
    // Translate below leaves m[12] at 0.
    EXPECT_EQ(r.StackDepth(0), 1);
    r.Translate(0, 5, 0, 0);  // a camera change inside the frame does not outlive it
    r.EndDrawing();
    // Only the second EndDrawing, the one matching the first BeginDrawing, closes the device
    // frame.
    EXPECT_TRUE(r.IsDeviceFrameOpen());
    r.EndDrawing();
    EXPECT_FALSE(r.IsDeviceFrameOpen());
    EXPECT_EQ(r.log.back(), "DeviceEndFrame");
    EXPECT_EQ(r.StackDepth(0), 0);
    EXPECT_EQ(r.TopMatrix(0).m[12], 0.0f);
    r.log.clear();
    r.BeginDrawing(0);  // counts only
    r.EndDrawing();
    EXPECT_TRUE(r.log.empty());
}

TEST(Renderer, FrameRectangleCases)
{
    RecRenderer r;
    PWRect v = R(0, 0, 400, 300);
    r.SetViewport(&v);
    r.SetMaxFrameSize(320, 200);
    PWRect f;
    r.GetFrameRect(&f, false);
    ExpectRect(f, 40, 50, 360, 250);
    EXPECT_TRUE(r.IsFrameLimited());
    int32_t size[2];
    // Passing true gives the limited frame size; passing false gives the whole viewport.
    r.GetSize(size, true);
    EXPECT_EQ(size[0], 320);
    EXPECT_EQ(size[1], 200);
    r.GetSize(size, false);
    EXPECT_EQ(size[0], 400);
    r.SetMaxFrameSize(0, 0);
    r.GetFrameRect(&f, false);
    ExpectRect(f, 0, 0, 400, 300);
    EXPECT_FALSE(r.IsFrameLimited());
    // Offset viewport, relative frame, a limit on one side only.
    v = R(10, 20, 110, 220);
    r.SetViewport(&v);
    r.SetMaxFrameSize(500, 100);
    r.GetFrameRect(&f, false);
    // The width of 100 is under the limit of 500 and stays. The height of 200 is cut to 100 and
    // centred by (200 - 100) / 2 = 50, so top = 20 + 50 = 70 and bottom = 170.
    ExpectRect(f, 10, 70, 110, 170);
    // The relative form subtracts the viewport's origin (10, 20).
    r.GetFrameRect(&f, true);
    ExpectRect(f, 0, 50, 100, 150);
    // right < left is stored as right = left; unchanged viewports do not report.
    v = R(50, 0, 10, 30);
    r.SetViewport(&v);
    r.GetViewport(&f);
    ExpectRect(f, 50, 0, 50, 30);
    v = R(5, 6, 7, 8);
    r.SetViewport(&v);
    r.log.clear();
    r.SetViewport(&v);
    EXPECT_TRUE(r.log.empty());
}

TEST(Renderer, PointToFrameAndUnitFrame)
{
    RecRenderer r;
    PWRect b = R(0, 0, 400, 300);
    r.SetBounds(&b);
    r.SetMaxFrameSize(320, 200);
    int32_t p[2];
    // The frame's top-left corner (40, 50) maps to frame point (0, 0).
    EXPECT_TRUE(r.PointToFrame(40, 50, p));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    // x = 360 is the frame's right edge, which lies outside the half-open range. The call
    // therefore fails, yet it still writes 360 - 40 = 320.
    EXPECT_FALSE(r.PointToFrame(360, 100, p));
    EXPECT_EQ(p[0], 320);
    float u[2];
    // (200 - 40) / 320 and (150 - 50) / 200 both give 0.5.
    EXPECT_TRUE(r.PointToUnitFrame(200, 150, u));
    EXPECT_FLOAT_EQ(u[0], 0.5f);
    EXPECT_FLOAT_EQ(u[1], 0.5f);
    PWRect empty = R(0, 0, 0, 0);
    r.SetBounds(&empty);
    // Empty bounds give nothing to scale by, so the result is false with zeros written.
    EXPECT_FALSE(r.PointToUnitFrame(3, 3, u));
    EXPECT_EQ(u[0], 0.0f);
}

TEST(Renderer, StacksStopAtSixteenLevelsAndAtTheBottom)
{
    RecRenderer r;
    r.LoadIdentity(1);
    for (int i = 0; i < 16; i++)
        r.PushMatrix(1);
    // Sixteen pushes leave a depth of 15. The stack holds sixteen levels, the base and fifteen
    // pushed, and any push beyond that is ignored.
    EXPECT_EQ(r.StackDepth(1), 15);
    r.Translate(1, 1, 2, 3);
    r.PushMatrix(1);  // the seventeenth push changes nothing
    EXPECT_EQ(r.StackDepth(1), 15);
    // The refused push left the translated top in place, so m[13] still holds the y of 2.
    EXPECT_EQ(r.TopMatrix(1).m[13], 2.0f);
    for (int i = 0; i < 20; i++)
        r.PopMatrix(1);
    // Pops stop at the base, which keeps the identity loaded before the pushes.
    EXPECT_EQ(r.StackDepth(1), 0);
    EXPECT_EQ(r.TopMatrix(1).m[13], 0.0f);
    // The combined matrix follows camera x model at the commit.
    r.LoadIdentity(0);
    r.Scale(0, 2, 2, 1);
    r.Translate(1, 1, 0, 0);
    r.CommitMatrices();
    // A camera scale of 2 times a model translation of 1 gives 2 in m[12].
    EXPECT_EQ(r.CombinedMatrix().m[12], 2.0f);
    EXPECT_FALSE(r.IsStackDirty(0));
}

TEST(Renderer, OrthoCameraFitsAndFillsTheFrame)
{
    RecRenderer r;
    PWRect b = R(0, 0, 200, 100);
    r.SetBounds(&b);
    struct Case {
        int mode;
        bool topLeft;
        float x, y;      // unit point
        float px, py;    // frame pixel
    } cases[] = {
        {1, true, 1.0f, 1.0f, 200, 100}, {1, true, 0.25f, 0.5f, 50, 50}, {1, false, 0.0f, 0.0f, 100, 50},
        {2, false, 1.0f, 0.5f, 200, 0},  {3, false, 2.0f, 1.0f, 200, 0},
    };
    // Results in the 200 x 100 frame: mode 1 with top-left maps unit 0..1 onto both axes, y
    // downward. Mode 1 without it puts unit 0 at the centre (100, 50). In mode 2, x 1 reaches the
    // right edge and y 0.5 reaches the top. In mode 3, y 1 reaches the top and x 2 reaches the
    // right edge.
    for (const Case &c : cases) {
        r.LoadIdentity(0);
        r.SetOrthoCamera(c.mode, c.topLeft);
        float in[3] = {c.x, c.y, 0}, out[2];
        r.ProjectPoints(in, out, 1, 12);
        EXPECT_NEAR(out[0], c.px, 1e-3) << c.mode;
        EXPECT_NEAR(out[1], c.py, 1e-3) << c.mode;
    }
    // An empty frame takes aspect 1.
    PWRect e = R(0, 0, 0, 0);
    r.SetBounds(&e);
    r.LoadIdentity(0);
    r.SetOrthoCamera(2, false);
    EXPECT_EQ(r.TopMatrix(0).m[0], 1.0f);
}

TEST(Renderer, ReadFrameCentresOrCutsAndFillsMargins)
{
    RecRenderer r;
    PWRect b = R(0, 0, 4, 2);
    r.SetBounds(&b);
    r.frame->Allocate(4, 2, 32);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            SetWord(r.frame, x, y, 0xFF000000u | (uint32_t)(y * 16 + x));
    // The channels are in memory order blue, green, red, alpha, so margins read back as the word
    // 0xFF070809.
    r.SetClearColor(PWColor32{9, 8, 7, 255});
    ImageRef big;
    big->Allocate(6, 4, 32);
    // The 6 x 4 target is 2 larger in both directions, so the frame lands at (1, 1). There, (1, 1)
    // holds source (0, 0) and (4, 2) holds source (3, 1), while the ring around it holds the clear
    // colour.
    ASSERT_EQ(r.ReadFrame(big->GetPixMap(), nullptr), 0);
    EXPECT_EQ(Word(big.image, 0, 0), 0xFF070809u);
    EXPECT_EQ(Word(big.image, 1, 1), 0xFF000000u);
    EXPECT_EQ(Word(big.image, 4, 2), 0xFF000013u);
    EXPECT_EQ(Word(big.image, 5, 3), 0xFF070809u);
    ImageRef small;
    small->Allocate(2, 1, 32);
    ASSERT_EQ(r.ReadFrame(small->GetPixMap(), nullptr), 0);
    // d = -2 horizontally and -1 vertically: the source is cut by 2 and 1
    // on each side (nothing left vertically), so nothing may be written.
    ImageRef wide;
    wide->Allocate(2, 2, 32);
    FillPixMapRect(wide->GetPixMap(), nullptr, nullptr);
    // The 2 x 2 target is 2 narrower, so one column is cut on each side: (0, 0) reads source (1,
    // 0) and (1, 1) reads source (2, 1). The rows fit as they are.
    ASSERT_EQ(r.ReadFrame(wide->GetPixMap(), nullptr), 0);
    EXPECT_EQ(Word(wide.image, 0, 0), 0xFF000001u);
    EXPECT_EQ(Word(wide.image, 1, 1), 0xFF000012u);
    // Odd differences (4 into 3, 2 into 1): the source is cut to the
    // destination, which never reaches past the pixel map.
    ImageRef odd;
    odd->Allocate(3, 1, 32);
    // With 4 into 3 and 2 into 1, the cut starts at column 0 and row 0, which is why (2, 0) holds
    // source (2, 0).
    ASSERT_EQ(r.ReadFrame(odd->GetPixMap(), nullptr), 0);
    EXPECT_EQ(r.readSource.right - r.readSource.left, 3);
    EXPECT_EQ(r.readSource.bottom - r.readSource.top, 1);
    EXPECT_LE(r.readDest.right, 3);
    EXPECT_LE(r.readDest.bottom, 1);
    EXPECT_EQ(Word(odd.image, 0, 0), 0xFF000000u);
    EXPECT_EQ(Word(odd.image, 2, 0), 0xFF000002u);
    // GrabFrame allocates at the frame size.
    ImageRef grab;
    // grab starts unallocated, and GrabFrame gives it the 4 x 2 frame size.
    ASSERT_EQ(r.GrabFrame(grab.image), 0);
    EXPECT_EQ(grab->GetPixMap()->width, 4);
    EXPECT_EQ(Word(grab.image, 3, 1), 0xFF000013u);
}

// Counts how often this client is told that its renderer is gone.
class CountingClient : public PWRendererClient {
public:
    int gone = 0;
    void RendererGone() override { gone++; }
};

TEST(Renderer, ClientsAreToldAndDetachedWhenTheRendererGoes)
{
    CountingClient a, b;
    {
        RecRenderer r;
        a.SetRenderer(&r);
        b.SetRenderer(&r);
        // Setting the same renderer again neither registers a second time nor notifies, so the
        // count stays at 2.
        a.SetRenderer(&r);  // already attached: no change
        EXPECT_EQ(a.gone, 0);
        EXPECT_EQ(r.ClientCount(), 2);
        // Releasing owned resources notifies the clients (a's count becomes 1) but keeps both
        // attached. Only the destructor at the end of this block detaches them, and it notifies
        // again.
        r.ReleaseOwnedResources();
        EXPECT_EQ(a.gone, 1);
        EXPECT_EQ(r.ClientCount(), 2);
    }
    EXPECT_GE(a.gone, 2);
    EXPECT_GE(b.gone, 1);
    EXPECT_EQ(a.GetRenderer(), nullptr);
    EXPECT_EQ(b.GetRenderer(), nullptr);
}

TEST(Renderer, IdsComeFromOneCounterAndAreNeverReused)
{
    // Both renderers draw ids from the same counter, so b follows a even though it comes from r2.
    RecRenderer r1, r2;
    ImageRef img;
    img->Allocate(4, 4, 32);
    int32_t a = r1.CreateTextureForImage(img.image, 0);
    int32_t b = r2.CreateSolidTexture(nullptr, 0);
    r1.ReleaseResource(a);
    r1.ReleaseResource(a);  // twice: nothing the second time
    int32_t c = r1.CreateTextureForImage(img.image, 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_FALSE(r1.HasResource(a));
    // 0 is never an id; it is the value the create calls return on failure.
    EXPECT_FALSE(r1.HasResource(0));
    EXPECT_EQ(r1.GetBufferResource(c), nullptr);  // typed lookups check the kind
    EXPECT_NE(r1.GetTextureResource(c), nullptr);
    // The count is the ImageRef's own reference plus the one held by texture c; a's reference was
    // given back when a was released.
    EXPECT_EQ(img->RefCount(), 2);
}

TEST(Renderer, TextureCreationRules)
{
    RecRenderer r;
    int32_t sizes[][2] = {{1, 2}, {2, 2}, {3, 4}, {100, 128}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x40000001, 0x40000001}};
    for (auto &s : sizes) {
        int32_t id = r.ReserveTexture(s[0], 0.5f, 0);
        // The procedural size rounds up to a power of two, at least 2: 1 becomes 2, 3 becomes 4
        // and 100 becomes 128. Sizes whose next power of two would leave the int32 range, such as
        // 0x40000001, stay as given.
        EXPECT_EQ(r.GetTextureResource(id)->fProceduralSize, s[1]) << s[0];
    }
    // With the option off, 0x800 is cleared from the requested options, so 0x803 becomes 0x003.
    r.SetTextureOption(false);
    EXPECT_EQ(r.GetTextureResource(r.CreateSolidTexture(nullptr, 0x803))->fOptions, 0x003u);
    r.SetTextureOption(true);
    EXPECT_EQ(r.GetTextureResource(r.CreateSolidTexture(nullptr, 0x803))->fOptions, 0x803u);
    // A device failure leaves no resource behind.
    int32_t before = r.ResourceCount();
    r.failTextures = 1;
    // The result 0 signals failure, and no half-made resource is left counted.
    EXPECT_EQ(r.CreateEmptyTexture(0, 8, 8, 1), 0);
    EXPECT_EQ(r.ResourceCount(), before);
    // Binding a texture whose device creation fails unbinds the stage.
    int32_t s = r.CreateSolidTexture(nullptr, 0);
    // The failed bind returns nullptr and leaves stage 1 without a texture, although its mode is
    // still recorded.
    EXPECT_EQ(r.BindTexture(s, 1), nullptr);
    EXPECT_EQ(r.Stage(1).texture, nullptr);
    EXPECT_EQ(r.Stage(1).mode, 1);
    r.failTextures = 0;
    // After one device failure the texture stays unusable, even though the device would now
    // succeed.
    EXPECT_EQ(r.BindTexture(s, 1), nullptr);  // not retried
    int32_t ok = r.CreateSolidTexture(nullptr, 0);
    PWRenderTexture *t = r.BindTexture(ok, 20);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r.Stage(0).texture, t);
    EXPECT_EQ(r.Stage(0).mode, 20);
    // Filtering flips option 0x2 of the bound texture only when it changes.
    EXPECT_TRUE(r.SetTextureFilter(false));
    EXPECT_FALSE(r.SetTextureFilter(false));
    EXPECT_TRUE((t->fOptions & 2) != 0);
    r.UnbindTexture(0);
    // With stage 0 unbound there is no texture to change, so the call reports false.
    EXPECT_FALSE(r.SetTextureFilter(true));
}

// ---- file textures through the loader hook ----

PWPath PathOf(const char *text)
{
    PWPath path;
    path.Set(text);
    return path;
}

// Number of calls made to the loader in this test.
int gLoads;
// How many background loads still answer pending before one succeeds.
int gPending;
// Installed through PWSetTextureImageLoader. "/missing" fails as not found, a background load
// answers pending while gPending lasts, and any other load hands out a new 3 x 5 image.
int LoaderForTests(const PWPath &path, bool background, PWImage **out)
{
    gLoads++;
    if (path.Text().Equals("/missing"))
        return kPWErrFileNotFound;
    if (background && gPending > 0) {
        gPending--;
        return kPWErrPending;
    }
    PWMemoryImage *image = new PWMemoryImage();
    image->Allocate(3, 5, 32);
    *out = image;
    return 0;
}

TEST(Renderer, FileTexturesLoadLazilyAndLogFailuresOnce)
{
    // The loader and the log sink are process-wide, so both are reset at the end of the test.
    PWSetTextureImageLoader(LoaderForTests);
    PWLogText sink;
    PWSetLogSink(&sink);
    RecRenderer r;
    gLoads = 0;
    gPending = 1;
    int32_t bg = r.CreateTextureFromFile(PathOf("/pic"), 0x800);
    // The first bind's load runs in the background and, with gPending at 1, answers pending.
    EXPECT_EQ(r.BindTexture(bg, 10), nullptr);  // pending: nothing bound
    PWRenderTexture *t = r.BindTexture(bg, 10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fWidth, 3);
    EXPECT_EQ(t->fHeight, 5);
    EXPECT_EQ(t->fSourceImage, nullptr);  // path textures drop the image after upload
    int32_t missing = r.CreateTextureFromFile(PathOf("/missing"), 0);
    // Before a default texture exists, the failed texture resolves to nothing. After
    // GetDefaultTexture it resolves to the default texture.
    EXPECT_EQ(r.GetTexture(missing), nullptr);
    int32_t def = r.GetDefaultTexture();
    EXPECT_EQ(r.GetTexture(missing), r.GetTextureResource(def));
    // There are three loads: the pending one, the successful one and one for /missing. Asking for
    // the failed texture twice did not load it again.
    EXPECT_EQ(gLoads, 3);
    std::string want = "Error loading '/missing' (" + std::to_string(kPWErrFileNotFound) + ")";
    EXPECT_NE(sink.text.find(want), std::string::npos) << sink.text;
    // The first and last occurrences being the same means the failure was logged once.
    EXPECT_EQ(sink.text.find(want), sink.text.rfind(want));
    PWSetLogSink(nullptr);
    PWSetTextureImageLoader(nullptr);
}

TEST(Renderer, DeviceLossKeepsRestorableResourcesOnly)
{
    RecRenderer r;
    ImageRef img;
    img->Allocate(2, 2, 32);
    int32_t fromImage = r.CreateTextureFromImage(img.image, 0);  // keeps no image: lost
    int32_t forImage = r.CreateTextureForImage(img.image, 0);
    int32_t target = r.CreateEmptyTexture(0x100, 8, 8, 1);
    int32_t disc = r.ReserveTexture(16, 1.0f, 0);
    int32_t buffer = r.CreateBuffer(kPWVtxXYZ, 10, -1, -1, -1);
    r.BindTexture(forImage, 0);
    r.BindTexture(disc, 1);
    // Only the texture made from an image it did not keep cannot be rebuilt, so it is dropped. The
    // others stay, with their device objects released.
    r.ReleaseDeviceObjects();
    EXPECT_FALSE(r.HasResource(fromImage));
    for (int32_t id : {forImage, target, disc, buffer})
        EXPECT_TRUE(r.HasResource(id)) << id;
    EXPECT_FALSE(r.GetTextureResource(forImage)->HasDeviceObject());
    // They come back at their next bind.
    ASSERT_NE(r.BindTexture(disc, 0), nullptr);
    EXPECT_TRUE(r.GetTextureResource(disc)->HasDeviceObject());
    ASSERT_NE(r.BindTexture(forImage, 0), nullptr);
    EXPECT_EQ(r.GetTextureResource(forImage)->fSourceImage, img.image);
}

TEST(Renderer, ImageCacheHitsReuploadAndAgeOut)
{
    RecRenderer r;
    ImageRef a, others[3];
    a->Allocate(2, 2, 32);
    SetWord(a.image, 0, 0, 7);
    // The first call creates the texture and already uploads, giving uploads one entry.
    int32_t id = r.CacheImageTexture(a.image, 0);
    ASSERT_NE(id, 0);
    SetWord(a.image, 0, 0, 8);
    // A hit on the same image returns the same id and uploads again, now with 8 as the first word.
    EXPECT_EQ(r.CacheImageTexture(a.image, 0), id);
    ASSERT_EQ(r.uploads.size(), 2u);
    EXPECT_EQ(r.uploads[1], std::to_string(id) + ":8");
    for (auto &o : others)
        o->Allocate(2, 2, 32);
    // A hit leaves age 19; each later call takes one more.
    for (int i = 0; i < 18; i++)
        r.CacheImageTexture(others[i % 3].image, 0);
    // After 18 more calls the age is 19 - 18 = 1 and the texture remains. The next call takes the
    // age to 0 and removes it.
    EXPECT_TRUE(r.HasResource(id));
    r.CacheImageTexture(others[0].image, 0);
    EXPECT_FALSE(r.HasResource(id));
    // An empty image caches nothing.
    ImageRef empty;
    EXPECT_EQ(r.CacheImageTexture(empty.image, 0), 0);
    // A palettised image with the grey palette is not converted.
    ImageRef grey;
    grey->Allocate(2, 2, 8);
    int32_t g = r.CacheImageTexture(grey.image, 0);
    EXPECT_EQ(r.CacheEntry(0).textureId == g || r.CacheEntry(1).textureId == g || r.CacheEntry(2).textureId == g ||
                  r.CacheEntry(3).textureId == g,
              true);
    // The entry points at the image's own 8-bit pixels, which shows that no converted copy was
    // made.
    bool found = false;
    for (int i = 0; i < 4; i++)
        if (r.CacheEntry(i).textureId == g)
            found = r.CacheEntry(i).pixels == grey->GetPixels() && r.CacheEntry(i).depth == 8;
    EXPECT_TRUE(found);
}

TEST(Renderer, VertexFormatsAndSharedBuffers)
{
    RecRenderer r;
    struct Case {
        uint32_t format;
        int stride, position, normal, colour, tex0;
    } cases[] = {
        {0x34, 24, 0, -1, 12, 16}, {0x214, 28, 0, 12, 24, -1}, {0x8, 8, 0, -1, -1, -1},
        {0x1E4, 44, 0, -1, -1, 12}, {0x1, 2, -1, -1, -1, -1},   {0x3, 4, -1, -1, -1, -1},
    };
    // Strides follow the fields. 0x34 is a 12-byte position, 4-byte colour at 12 and tex0 at 16,
    // making 24. 0x214 adds a normal at 12 and colour at 24, making 28. 0x1 and 0x3 hold 2- and
    // 4-byte indices with no vertex fields.
    for (const Case &c : cases) {
        int32_t id = r.CreateBuffer(c.format, 5, -1, -1, -1);
        PWRenderBuffer *b = r.GetBufferResource(id);
        EXPECT_EQ(b->fStride, c.stride) << c.format;
        EXPECT_EQ(b->FieldOffset(PWRenderBuffer::kPosition), c.position);
        EXPECT_EQ(b->FieldOffset(PWRenderBuffer::kNormal), c.normal);
        EXPECT_EQ(b->FieldOffset(PWRenderBuffer::kColour), c.colour);
        EXPECT_EQ(b->FieldOffset(PWRenderBuffer::kTex0), c.tex0);
        // Index formats, which have a low bit set, are left out of the VertexStride check.
        if (!(c.format & 3)) {
            EXPECT_EQ(VertexStride(c.format), c.stride);
        }
    }
    PWVertexAccess *a;
    int32_t ib = r.CreateBuffer(0x1, 6, -1, -1, -1);
    PWRenderBuffer *ibuf;
    ASSERT_EQ(r.LockBuffer(ib, &a, &ibuf), 0);
    // A 16-bit index buffer exposes its system memory through index16.
    EXPECT_EQ((void *)a->index16, (void *)ibuf->fSystemMemory);
    r.UnlockBuffer(ib);
    int32_t one = r.CreateBuffer(0x4, 1, -1, -1, -1);
    // A one-element buffer has a step of 0.
    EXPECT_EQ(r.GetBufferResource(one)->fStep, 0);
    // Sizes of 2^31 bytes or more are refused.
    EXPECT_EQ(r.CreateBuffer(0x4, 0x7FFFFFFF / 12 + 1, -1, -1, -1), 0);
    EXPECT_EQ(r.CreateBuffer(0x2, 0x20000000, -1, -1, -1), 0);
    EXPECT_NE(r.CreateBuffer(0x4, 1000, -1, -1, -1), 0);
    // Seven locks: six buffers in turn, then the first again.
    std::vector<int32_t> ids;
    for (int i = 0; i < 7; i++) {
        ids.push_back(r.LockVertices(0x34, 1000, &a));
        ASSERT_NE(a, nullptr);
        // The shared buffers give at most 168 vertices of this 24-byte format, however many are
        // asked for.
        EXPECT_EQ(a->count, 168);
        EXPECT_EQ(a->stride, 24);
        EXPECT_EQ((uint8_t *)a->tex[0] - (uint8_t *)a->position, 16);
        r.UnlockVertices(ids.back());
    }
    // Six shared buffers are used in turn, and the seventh lock wraps round to the first.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(ids[i], r.SharedBufferId(i));
    EXPECT_EQ(ids[6], ids[0]);
    // Releasing owned resources frees the shared buffers and clears their slots.
    r.ReleaseOwnedResources();
    EXPECT_FALSE(r.HasResource(ids[0]));
    EXPECT_EQ(r.SharedBufferId(0), 0);
}

TEST(Renderer, DrawingStaysInsideTheBuffer)
{
    RecRenderer r;
    // Format 0x14 is a position plus a colour, 16 bytes per vertex, as draws[0].stride confirms.
    int32_t id = r.CreateBuffer(0x14, 10, -1, -1, -1);
    std::vector<uint8_t> data(16 * 10, 0);
    ASSERT_EQ(r.WriteBuffer(id, data.data()), 0);
    EXPECT_EQ(r.WriteBuffer(id + 1000, data.data()), kPWErrFailed);
    // A count of 0 draws the whole buffer, all 10 vertices.
    r.DrawVertexBuffer(kPWLineStrip, id, 0, nullptr, 0, 0, 0, false);
    // Starting at 8 with a count of 5 is cut to the 2 vertices left.
    r.DrawVertexBuffer(kPWLineStrip, id, 0, nullptr, 8, 5, 0, false);
    // Starting at 10 is past the last vertex, and -1 on the next line is before the first; neither
    // call draws.
    r.DrawVertexBuffer(kPWLineStrip, id, 0, nullptr, 10, 5, 0, false);
    r.DrawVertexBuffer(kPWLineStrip, id, 0, nullptr, -1, 5, 0, false);
    PWColor32 clear = {255, 255, 255, 0};
    // A colour with alpha 0 draws nothing.
    r.DrawVertexBuffer(kPWLineStrip, id, 0, &clear, 0, 5, 0, false);
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_EQ(r.draws[0].count, 10);
    EXPECT_EQ(r.draws[0].stride, 16);
    EXPECT_EQ(r.draws[1].first, 8);
    EXPECT_EQ(r.draws[1].count, 2);
    EXPECT_EQ(r.BoundVertexBuffer(), nullptr);
}

TEST(Renderer, QuadsAndParticlesWriteTheSharedBuffers)
{
    RecRenderer r;
    int32_t tex = r.CreateSolidTexture(nullptr, 0);
    PWRenderTexture *t = r.BindTexture(tex, 10);
    ASSERT_NE(t, nullptr);
    // The extents scale the texture coordinates, so u runs from 0 to 0.5 and v from 0 to 0.25.
    t->fExtentU = 0.5f;
    t->fExtentV = 0.25f;
    PWDRect q = {1, 2, 3, 4};
    r.DrawQuad(&q);
    ASSERT_EQ(r.draws.size(), 1u);
    EXPECT_EQ(r.draws[0].type, kPWTriangleStrip);
    const PWRenderBuffer *b = r.draws[0].buffer;
    const float *v = reinterpret_cast<const float *>(b->fSystemMemory);
    // Five floats per vertex: x, y, z, u, v. The strip starts at (1, 4) with v 0.25 and ends at
    // (3, 2) with v 0.
    float want[4][5] = {{1, 4, 0, 0, 0.25f}, {3, 4, 0, 0.5f, 0.25f}, {1, 2, 0, 0, 0}, {3, 2, 0, 0.5f, 0}};
    for (int k = 0; k < 4; k++)
        for (int f = 0; f < 5; f++)
            EXPECT_EQ(v[k * 5 + f], want[k][f]) << k << " " << f;
    // Two particles, the second of zero size, tinted at half red.
    r.LoadIdentity(0);
    float pos[6] = {0, 0, 0, 5, 5, 0};
    float widths[2] = {2, 0};
    PWParticleArrays arr = {};
    arr.positions = pos;
    arr.positionStride = 12;
    arr.widths = widths;
    arr.widthStride = 4;
    PWColor32 tint = {255, 255, 127, 255};
    // The zero-width particle is skipped, leaving six vertices: one particle's two triangles.
    r.DrawParticles(&arr, 2, &tint, 0, 1, false, 0.0f);
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_EQ(r.draws[1].type, kPWTriangleList);
    EXPECT_EQ(r.draws[1].count, 6);
    const uint8_t *p = r.draws[1].buffer->fSystemMemory;
    const float *tl = reinterpret_cast<const float *>(p);
    // With the identity camera and a width of 2, the first corner sits 1 left of and 1 above the
    // origin.
    EXPECT_EQ(tl[0], -1.0f);
    EXPECT_EQ(tl[1], 1.0f);
    EXPECT_EQ(p[12 + 2], 127);  // red: 255 * 128 >> 8
    EXPECT_EQ(p[12 + 0], 255);
    // The sixth vertex, 5 x 24 bytes in, is the opposite corner. It carries the bound texture's
    // extents, 0.5 and 0.25, as u and v.
    const float *br = reinterpret_cast<const float *>(p + 5 * 24);
    EXPECT_EQ(br[0], 1.0f);
    EXPECT_EQ(br[1], -1.0f);
    EXPECT_EQ(br[4], 0.5f);
    EXPECT_EQ(br[5], 0.25f);
}

// ---- overlay ----

TEST(Overlay, AlphaFollowsTheFadeCurve)
{
    PWOverlayItem item;
    // Read from the curve: alpha is 0 until 1 s, rises to 1 by 1.5 s, holds until 3.5 s and falls
    // to 0 at 4 s. Halfway through each fade, at 1.25 s and 3.75 s, it is 0.5.
    item.fParams = PWOverlayParams{1.0f, 0.5f, 2.0f, 0.5f, 1.0f, 0, 0, 1, 0, 1, 0};
    item.fStart = 0.0;
    double times[] = {0.5, 1.0, 1.25, 1.5, 3.5, 3.75, 4.0};
    float want[] = {0, 0, 0.5f, 1, 1, 0.5f, 0};
    for (int i = 0; i < 7; i++)
        EXPECT_NEAR(item.AlphaAt(times[i]), want[i], 1e-6) << times[i];
    EXPECT_NEAR(EaseInOutInverse(EaseInOut(0.3f)), 0.3f, 1e-5);
    PWColor32 c;
    item.fParams.blendMode = 3;
    // In mode 3, red follows alpha, so both are 128 at 0.5. Mode 1 leaves red at 255.
    item.ColourFor(0.5f, &c);
    EXPECT_EQ(c.red, 128);
    EXPECT_EQ(c.alpha, 128);
    item.fParams.blendMode = 1;
    item.ColourFor(0.5f, &c);
    EXPECT_EQ(c.red, 255);
}

TEST(Overlay, ItemsLiveOnTheLayerClock)
{
    RecRenderer r;
    PWRect b = R(0, 0, 200, 100);
    r.SetBounds(&b);
    PWOverlayLayer layer;
    PWMemoryImage *img = new PWMemoryImage();
    img->Allocate(4, 4, 32);
    PWOverlayParams p = {1.0f, 0.5f, 2.0f, 0.5f, 1.0f, 0.5f, 0.5f, 1, 7, 2, 0};
    EXPECT_EQ(layer.Add(img, nullptr, p, nullptr), kPWErrBadState);  // no renderer: image released
    layer.SetRenderer(&r);
    img = new PWMemoryImage();
    img->Allocate(4, 4, 32);
    img->AddRef();
    PWString link("http://x");
    // Add takes over the reference it is given, so the AddRef above is what leaves the test
    // holding one.
    EXPECT_EQ(layer.Add(img, nullptr, p, &link), 0);
    EXPECT_EQ(img->RefCount(), 2);  // the texture's and ours
    EXPECT_EQ(r.GetTextureResource(layer.ItemAt(1)->fTextureId)->fOptions, 5u);
    p.id = 8;
    p.delay = 0;
    p.hold = 100;
    img->AddRef();
    layer.Add(img, nullptr, p, nullptr);
    EXPECT_EQ(layer.CountById(7), 1);
    PWDRect target = {0, 0, 1, 1};
    layer.Draw(0, target);
    // Draw takes its time in milliseconds, so 1250 makes Now() equal 1.25 s.
    layer.Draw(1250, target);
    EXPECT_DOUBLE_EQ(layer.Now(), 1.25);
    EXPECT_EQ(layer.CountVisible(), 2);
    // ItemAt(1) is the id 7 item here, and at 1.25 s it is halfway through its fade-in.
    EXPECT_NEAR(layer.ItemAt(1)->AlphaAt(layer.Now()), 0.5, 1e-6);
    // A square 4 x 4 image fits the 200 x 100 frame as a centred square.
    const PWDRect &pl = layer.ItemAt(1)->fPlacement;
    // The 4 x 4 image fitted into 200 x 100 takes 100 x 100, so across the frame it spans 50 / 200
    // = 0.25 to 150 / 200 = 0.75.
    EXPECT_NEAR(pl.left, 0.25, 1e-9);
    EXPECT_NEAR(pl.right, 0.75, 1e-9);
    int32_t id = 0;
    PWString got;
    EXPECT_TRUE(layer.HitTest(100, 50, &id, &got));
    EXPECT_EQ(id, 7);  // the earliest item wins where they overlap
    EXPECT_TRUE(got.Equals("http://x"));
    // A miss clears the link output.
    EXPECT_FALSE(layer.HitTest(10, 50, &id, &got));
    EXPECT_TRUE(got.IsEmpty());
    layer.Draw(4000, target);
    // Id 7 ends at 1 + 0.5 + 2 + 0.5 = 4 s, and its texture's reference on img goes with it.
    EXPECT_EQ(layer.CountById(7), 0);  // ended at 4 s
    EXPECT_EQ(layer.Count(), 1);
    EXPECT_EQ(img->RefCount(), 2);
    // Fading an item that is not visible yet ends it at the next frame.
    p.id = 9;
    p.delay = 10;
    img->AddRef();
    layer.Add(img, nullptr, p, nullptr);
    // FadeOutById returns how many items it matched.
    EXPECT_EQ(layer.FadeOutById(9, 2.0f), 1);
    layer.Draw(4001, target);
    EXPECT_EQ(layer.CountById(9), 0);
    EXPECT_EQ(layer.FadeOutById(8, 1.0f), 1);
    // Fading out leaves maxAlpha at 1. At 4501 ms, 0.5 s into the 1 s fade, alpha is about 0.5.
    EXPECT_NEAR(layer.ItemAt(1)->fParams.maxAlpha, 1.0f, 1e-6);
    layer.Draw(4501, target);
    EXPECT_NEAR(layer.ItemAt(1)->AlphaAt(layer.Now()), 0.5, 1e-3);
    EXPECT_EQ(layer.RemoveById(8), 1);
    // Removing id 8 gives back its texture's reference, leaving only the test's.
    EXPECT_EQ(img->RefCount(), 1);
    // A file item's result is its texture id; the renderer going away drops all.
    PWPath path = PathOf("/any");
    // Given a path instead of an image, Add returns the new texture's id.
    int32_t fileId = layer.Add(nullptr, &path, p, nullptr);
    EXPECT_GT(fileId, 0);
    // Releasing the renderer's resources empties the layer and frees the file texture.
    r.ReleaseOwnedResources();
    EXPECT_EQ(layer.Count(), 0);
    EXPECT_FALSE(r.HasResource(fileId));
    // This releases the test's own last reference.
    img->Release();
}

}  // namespace
