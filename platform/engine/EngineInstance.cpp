/*
 * Drives one visual instance attached to a single target, chosen by TargetBit: a pixel map, a
 * window, a device context or a Direct3D 9 device. Each Idle measures the elapsed time and asks
 * the host for sound through the callback when the descriptor allows. It then renders: Place fixes
 * the drawing area and its visible part, and BuildScene fills fScene with shapes and text
 * overlays. The scene is drawn into host pixels, drawn into fCanvas and copied with BitBlt, or
 * cleared rectangle by rectangle on the device. Messages feed keys, clicks, joystick turns, track
 * text, the viewport and caption text into this state, and RunScript sets the preamp.
 */
#include "platform/engine/EngineInstance.h"

#include <d3d9.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/engine/EngineErrors.h"

namespace {

// The host's pixel-map descriptor, as far as this engine reads it.
struct HostPixMap {
    int32_t depth;     // bits per pixel; only 32 (blue, green, red, alpha) is drawn
    int32_t rowBytes;  // from one row to the next
    int32_t width;
    int32_t height;
    void *pixels;      // row 0, rows top to bottom
    const void *palette;
};

// The host's rectangle.
struct HostRect {
    int32_t left, top, right, bottom;
};

const uint32_t kOptionShowWindow = 0x200;
const int32_t kCoordinateLimit = 1 << 24;  // host coordinates are clamped into +- this
const int kMaxTextBytes = 1024;
const int kMaxScriptBytes = 4096;

// Example: 20000000 becomes 16777216. With every edge inside +-2^24, a width or height difference
// stays within 2^25 and fits an int32.
int32_t ClampCoordinate(int32_t v)
{
    return v < -kCoordinateLimit ? -kCoordinateLimit : (v > kCoordinateLimit ? kCoordinateLimit : v);
}

EngineRect FromHost(const void *rect)
{
    const HostRect *r = static_cast<const HostRect *>(rect);
    return EngineRect{ClampCoordinate(r->left), ClampCoordinate(r->top), ClampCoordinate(r->right),
                      ClampCoordinate(r->bottom)};
}

// The one target bit that counts when several are set.
uint32_t TargetBit(uint32_t kind)
{
    // Priority runs in this order, so a kind with both the DC and window bits attaches as a device
    // context.
    static const uint32_t kOrder[] = {kPWTargetD3D9Device, kPWTargetGLContext, kPWTargetDC, kPWTargetWindow,
                                      kPWTargetPixMap};
    for (uint32_t bit : kOrder) {
        if (kind & bit)
            return bit;
    }
    return 0;
}

float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// Up to 255 units of a track text, ending at its NUL.
std::wstring TrackText(const uint16_t *units)
{
    std::wstring out;
    // Reading stops at a NUL or after kPWTrackTextUnits - 1 units; control units become blanks, so
    // a tab in a title shows as a space.
    for (int i = 0; i < kPWTrackTextUnits - 1 && units[i]; ++i)
        out += units[i] < 32 ? L' ' : (wchar_t)units[i];
    return out;
}

}  // namespace

// The serial offsets the visual's starting value so that instances opened together differ: serial
// 0 gives 0.56, serial 1 gives 0.941966.
EngineInstance::EngineInstance(PWVisualCallback callback, void *userData, const char *descriptor, int serial)
    : fCallback(callback), fUserData(userData), fVisual(0.56f + 0.381966f * serial)
{
    fDescriptor.Parse(descriptor);
    memset(&fRequest, 0, sizeof fRequest);
    memset(&fSpectrum, 0, sizeof fSpectrum);
    QueryPerformanceFrequency(&fFrequency);
    QueryPerformanceCounter(&fStart);
    if (fFrequency.QuadPart <= 0)
        fFrequency.QuadPart = 1;
}

EngineInstance::~EngineInstance()
{
    Detach();
}

float EngineInstance::Now() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (float)((double)(now.QuadPart - fStart.QuadPart) / (double)fFrequency.QuadPart);
}

int32_t EngineInstance::Attach(void *target, const PWRect *rect, uint32_t kind)
{
    const uint32_t bit = TargetBit(kind);
    // Detaching first means every refusal below leaves the instance detached with its canvas
    // freed. A kind with no target bit is an error, while a null target with a valid bit detaches
    // and succeeds.
    Detach();
    if (!bit)
        return kEngineErrParameter;
    if (!target)
        return 0;  // attaching nothing detaches
    if (bit == kPWTargetGLContext)
        return kEngineErrUnsupportedMode;
    if (bit == kPWTargetPixMap && static_cast<const HostPixMap *>(target)->depth != 32)
        return kEngineErrUnsupportedMode;
    if (bit == kPWTargetWindow && !IsWindow(static_cast<HWND>(target)))
        return kEngineErrParameter;

    fKind = bit;
    fOptions = kind;
    fTarget = target;
    fHasRect = rect != nullptr;
    if (rect)
        fRect = FromHost(rect);
    fFullScreen = (kind & kPWTargetFullScreen) != 0;
    if (bit == kPWTargetWindow && (kind & kOptionShowWindow))
        ShowWindowOnce();
    return 0;
}

// Showing may resize the window, and the host answers WM_SIZE by attaching
// again: everything is in place before this runs.
void EngineInstance::ShowWindowOnce()
{
    HWND window = static_cast<HWND>(fTarget);
    if (IsWindowVisible(window))
        return;
    RECT client;
    // Example: a window created 200 x 200 has a client narrower than 320. It is resized to the
    // outer size whose client is 640 x 400, computed from its styles and menu. Full-screen
    // attachments are never resized.
    if (!fFullScreen && GetClientRect(window, &client) && (client.right < 320 || client.bottom < 240)) {
        // A window too small to show the picture opens at a comfortable size.
        RECT frame = {0, 0, 640, 400};
        AdjustWindowRectEx(&frame, (DWORD)GetWindowLongPtrW(window, GWL_STYLE), GetMenu(window) != nullptr,
                           (DWORD)GetWindowLongPtrW(window, GWL_EXSTYLE));
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
}

int32_t EngineInstance::Detach()
{
    // The viewport is cleared too, so a new attachment starts from its attach rectangle or its
    // whole target.
    fKind = 0;
    fOptions = 0;
    fTarget = nullptr;
    fHasRect = false;
    fHasViewport = false;
    fCanvas.Free();
    return 0;
}

int32_t EngineInstance::Idle(int32_t flags)
{
    const float now = Now();
    // A negative last time gives a first step of 0.02 s. Example: calls 3 ms apart step 0.01 s
    // each, and a 2 s pause steps 0.1 s.
    float seconds = fLastIdle < 0 ? 0.02f : now - fLastIdle;
    fLastIdle = now;
    // Frames called back to back still move; a long pause does not jump.
    seconds = seconds < 0.01f ? 0.01f : (seconds > 0.1f ? 0.1f : seconds);
    if (!fKind)
        return kFrameDelayMs;

    // Without host audio the answer stays kEngineErrUnimplemented, and TakeAnswer receives that in
    // place of the host's reply.
    int32_t answer = kEngineErrUnimplemented;
    fSound.PrepareRequest(&fRequest, &fSpectrum);
    if (fDescriptor.hostAudio && fCallback)
        answer = fCallback(fUserData, kPWReqGetSound, &fRequest, nullptr);
    fSound.TakeAnswer(answer, fRequest, seconds);
    Render();
    return kFrameDelayMs;
}

void EngineInstance::Render()
{
    switch (fKind) {
    case kPWTargetPixMap:
        RenderToPixMap();
        break;
    case kPWTargetD3D9Device:
        RenderToDevice();
        break;
    case kPWTargetWindow: {
        HWND window = static_cast<HWND>(fTarget);
        RECT client;
        // A destroyed or minimised window gets no frame; otherwise the client rectangle is drawn
        // from its origin.
        if (!IsWindow(window) || IsIconic(window) || !GetClientRect(window, &client))
            break;
        HDC dc = GetDC(window);
        if (dc) {
            RenderToDC(dc, EngineRect{0, 0, client.right, client.bottom});
            ReleaseDC(window, dc);
        }
        break;
    }
    case kPWTargetDC: {
        HDC dc = static_cast<HDC>(fTarget);
        RECT box;
        // A DC target uses the attach rectangle when one was given, else its clip box.
        if (fHasRect)
            RenderToDC(dc, fRect);
        else if (GetClipBox(dc, &box) != ERROR)
            RenderToDC(dc, EngineRect{box.left, box.top, box.right, box.bottom});
        break;
    }
    default:
        break;
    }
}

// The area is the bar's viewport, else the attach rectangle, else the whole
// target; it is seen inside the target and the attach rectangle.
bool EngineInstance::Place(const EngineRect &bounds, EngineRect *area, EngineRect *visible) const
{
    *area = fHasViewport ? fViewport : (fHasRect ? fRect : bounds);
    *visible = EngineIntersect(*area, bounds);
    // Example: with no viewport, attach rectangle {10, 10, 110, 60} and bounds {0, 0, 100, 100},
    // the area is that rectangle and visible is {10, 10, 100, 60}. False means nothing is on
    // screen.
    if (fHasRect)
        *visible = EngineIntersect(*visible, fRect);
    return !EngineIsEmpty(*visible);
}

void EngineInstance::BuildScene(const EngineRect &area, const EngineRect &visible)
{
    // content is the visible part in the area's own coordinates: area {10, 10, 110, 60} with
    // visible {10, 10, 100, 60} gives {0, 0, 90, 50}.
    const EngineRect content = {visible.left - area.left, visible.top - area.top, visible.right - area.left,
                                visible.bottom - area.top};
    const int cw = content.right - content.left, ch = content.bottom - content.top;
    const float now = Now();
    EngineOverlay overlay;
    // Text appears only when at least 120 x 90 of the area shows, so the 90 x 50 above gets shapes
    // only. A content 400 wide gives text 372 wide.
    if (cw >= 120 && ch >= 90) {
        const int textWidth = cw * 94 / 100 - 4;
        overlay.title = fTitle.Mask(EngineVisual::TitleHeight(ch), true, textWidth);
        overlay.subtitle = fSubtitle.Mask(EngineVisual::SubtitleHeight(ch), false, textWidth);
        // In over a second, bright for ten, then settling to a quieter shade.
        const float age = now - fTitleTime;
        // Example: at age 0.4 the title is at half opacity. At 11 s it has settled by 0.45 x 0.5
        // to 0.775, and from 12 s on it stays at 0.55.
        const float settle = age < 10 ? 1 : 1 - 0.45f * Clamp01((age - 10) / 2);
        overlay.titleOpacity = Clamp01(age / 0.8f) * settle;
        if (!fDescriptor.noGUI) {
            overlay.caption = fCaption.Mask(EngineVisual::CaptionHeight(ch), false, textWidth);
            const float shown = now - fCaptionTime;
            // The caption fades in over 0.3 s, holds until 4 s and is gone by 5 s; at 4.5 s its
            // opacity is 0.5.
            overlay.captionOpacity = Clamp01(shown / 0.3f) * (shown < 4 ? 1 : Clamp01(5 - shown));
        }
    }
    // The scene is built at the full area size, and content marks the part that is actually drawn.
    fVisual.Build(&fScene, area.right - area.left, area.bottom - area.top, content, fSound, overlay);
}

void EngineInstance::RenderToPixMap()
{
    const HostPixMap *map = static_cast<const HostPixMap *>(fTarget);
    // rowBytes may be negative, but its magnitude must cover four bytes per pixel of a row.
    if (map->depth != 32 || !map->pixels || map->width <= 0 || map->height <= 0 ||
        llabs((long long)map->rowBytes) < (long long)map->width * 4)
        return;
    EngineRect area, visible;
    if (!Place(EngineRect{0, 0, map->width, map->height}, &area, &visible))
        return;
    BuildScene(area, visible);
    // The scene is drawn straight into the host's pixels, with the area's origin as its offset and
    // visible as the clip.
    EngineDrawScene(fScene, static_cast<uint8_t *>(map->pixels), map->rowBytes, area.left, area.top, visible);
}

void EngineInstance::RenderToDC(HDC dc, const EngineRect &bounds)
{
    EngineRect area, visible;
    if (!Place(bounds, &area, &visible))
        return;
    // The canvas covers only the visible part. The scene is shifted by area minus visible, then
    // copied to the DC at the visible position.
    const int width = visible.right - visible.left, height = visible.bottom - visible.top;
    if (!fCanvas.Resize(width, height))
        return;
    BuildScene(area, visible);
    GdiFlush();  // the last frame's copy out of the canvas is done
    EngineDrawScene(fScene, fCanvas.Bits(), width * 4, area.left - visible.left, area.top - visible.top,
                    EngineRect{0, 0, width, height});
    BitBlt(dc, visible.left, visible.top, width, height, fCanvas.DC(), 0, 0, SRCCOPY);
}

// The host owns the device's state and brackets the frame: the engine only
// clears rectangles of its viewport.
void EngineInstance::RenderToDevice()
{
    IDirect3DDevice9 *device = static_cast<IDirect3DDevice9 *>(fTarget);
    IDirect3DSurface9 *target = nullptr;
    // GetRenderTarget returns a reference, which is released as soon as the surface's size has
    // been read.
    if (FAILED(device->GetRenderTarget(0, &target)) || !target)
        return;
    D3DSURFACE_DESC desc;
    const HRESULT described = target->GetDesc(&desc);
    target->Release();
    if (FAILED(described))
        return;
    EngineRect bounds = {0, 0, (int32_t)desc.Width, (int32_t)desc.Height};
    D3DVIEWPORT9 viewport;
    if (SUCCEEDED(device->GetViewport(&viewport))) {
        bounds = EngineIntersect(bounds, EngineRect{(int32_t)viewport.X, (int32_t)viewport.Y,
                                                    (int32_t)(viewport.X + viewport.Width),
                                                    (int32_t)(viewport.Y + viewport.Height)});
    }
    EngineRect area, visible;
    if (!Place(bounds, &area, &visible))
        return;
    BuildScene(area, visible);

    std::vector<D3DRECT> rects;
    // Each rectangle is shifted from area to device coordinates and clipped to visible; empty ones
    // are dropped.
    auto add = [&](const EngineRect &r, int dx, int dy) {
        EngineRect c = EngineIntersect(EngineRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}, visible);
        if (!EngineIsEmpty(c))
            rects.push_back(D3DRECT{c.left, c.top, c.right, c.bottom});
    };
    auto clear = [&](uint32_t color) {
        // There is one Clear per colour, with alpha forced opaque. Shape batches come before text
        // runs, so text lands on top.
        if (!rects.empty())
            device->Clear((DWORD)rects.size(), rects.data(), D3DCLEAR_TARGET, 0xFF000000u | color, 1.0f, 0);
        rects.clear();
    };
    const std::vector<EngineRect> &sceneRects = fScene.Rects();
    for (const EngineScene::Batch &batch : fScene.Batches()) {
        for (size_t i = batch.first; i < batch.first + batch.count; ++i)
            add(sceneRects[i], area.left, area.top);
        clear(batch.color);
    }
    for (const EngineScene::Text &text : fScene.Texts()) {
        for (const EngineRect &run : text.mask->runs)
            add(run, area.left + text.x, area.top + text.y);
        clear(text.color);
    }
}

bool EngineInstance::RequestFullScreen(bool on)
{
    // fFullScreen changes only when the host answers 0, so a refused request leaves the state as
    // it was.
    if (!fCallback)
        return false;
    if (fCallback(fUserData, kPWReqFullScreen, reinterpret_cast<void *>((intptr_t)(on ? 1 : 0)), nullptr) != 0)
        return false;
    fFullScreen = on;
    return true;
}

int32_t EngineInstance::Message(uint32_t code, void *a, void *b)
{
    switch (code) {
    case kPWMsgRefresh:
        // A Direct3D device is presented by its host, frame by frame.
        if (fKind != kPWTargetD3D9Device)
            Render();
        return 1;
    case kPWMsgKey:
        // The key character and modifiers arrive as the two pointer arguments cast to integers;
        // the mouse and joystick read only b.
        return TakeKey((uint32_t)(uintptr_t)a, (uint32_t)(uintptr_t)b);
    case kPWMsgMouse:
        return TakeMouse((uint32_t)(uintptr_t)b);
    case kPWMsgJoystick:
        return TakeJoystick((uint32_t)(uintptr_t)b);
    case kPWMsgTrack:
        return TakeTrack(static_cast<const PWTrackInfo *>(a));
    case kPWMsgViewport:
        // A null argument drops the viewport, so Place falls back to the attach rectangle or the
        // whole target.
        fHasViewport = a != nullptr;
        if (a)
            fViewport = FromHost(a);
        return 1;
    case kPWMsgText:
        if (!a)
            return 0;
        // b is the text length in bytes, capped at kMaxTextBytes; new text restarts the caption's
        // fade from now.
        fCaption.SetText(EngineWideFromUTF8(static_cast<const char *>(a), (int)(intptr_t)b, kMaxTextBytes));
        fCaptionTime = Now();
        return 1;
    default:
        return 0;
    }
}

// 'F' toggles full screen, Escape leaves it; every key without Alt is taken,
// so that Alt combinations keep their system meaning.
int32_t EngineInstance::TakeKey(uint32_t character, uint32_t modifiers)
{
    if (!fDescriptor.keyboard || (modifiers & kPWModAlt))
        return 0;
    // 'F' in either case toggles full screen and Escape (27) only leaves it. These keys, like any
    // other key, are taken even when nothing changes.
    if (character == 'f' || character == 'F')
        RequestFullScreen(!fFullScreen);
    else if (character == 27 && fFullScreen)
        RequestFullScreen(false);
    return 1;
}

// A click moves on to the next colours, a double click toggles full screen;
// the right button is left to the host.
int32_t EngineInstance::TakeMouse(uint32_t bits)
{
    if (!fDescriptor.mouse)
        return 0;
    // The double click is checked before the left button, so a double click never also shifts the
    // hue.
    if (bits & kPWMouseDoubleClick) {
        RequestFullScreen(!fFullScreen);
        return 1;
    }
    if (bits & kPWMouseLeftDown) {
        fVisual.ShiftHue(0.125f);
        return 1;
    }
    return 0;
}

// Left and right turn the colours; up and down change the sensitivity.
int32_t EngineInstance::TakeJoystick(uint32_t degrees)
{
    switch (degrees) {
    case 0: fVisual.ShiftHue(1.0f / 24); break;
    case 180: fVisual.ShiftHue(-1.0f / 24); break;
    // The gain moves in steps of 1.25 within 0.25 to 4. From 1, three steps up reach 1.953125, and
    // a step from 3.2 stops at 4; other directions are not taken.
    case 90: fUserGain = fUserGain * 1.25f > 4 ? 4 : fUserGain * 1.25f; break;
    case 270: fUserGain = fUserGain / 1.25f < 0.25f ? 0.25f : fUserGain / 1.25f; break;
    default: return 0;
    }
    fSound.SetSensitivity(fPreamp * fUserGain);
    return 1;
}

int32_t EngineInstance::TakeTrack(const PWTrackInfo *track)
{
    if (!track || track->size < (int32_t)offsetof(PWTrackInfo, zero2))
        return 0;
    const std::wstring title = (track->mask & kPWTrackHasTitle) ? TrackText(track->title) : std::wstring();
    const std::wstring artist = (track->mask & kPWTrackHasArtist) ? TrackText(track->artist) : std::wstring();
    const std::wstring album = (track->mask & kPWTrackHasAlbum) ? TrackText(track->album) : std::wstring();
    std::wstring subtitle = artist;
    // The subtitle joins artist and album with a dash, or is whichever one is present.
    if (!album.empty())
        subtitle += (subtitle.empty() ? L"" : L" \x2014 ") + album;
    // The title's fade restarts only when the text changes, so resending the same track keeps its
    // current opacity.
    if (title != fTitle.Text() || subtitle != fSubtitle.Text())
        fTitleTime = Now();
    fTitle.SetText(title);
    fSubtitle.SetText(subtitle);
    return 1;
}

// The one script command hosts send: "SetPref( PREF_PREAMP_SCALE ,<gain>);".
int32_t EngineInstance::RunScript(const char *text, int32_t length)
{
    if (!text)
        return kEngineErrParameter;
    size_t n = 0;
    // A negative length reads up to the NUL; any read stops at kMaxScriptBytes.
    while ((length < 0 || n < (size_t)length) && n < (size_t)kMaxScriptBytes && text[n])
        ++n;
    const std::string script(text, n);
    const size_t key = script.find("PREF_PREAMP_SCALE");
    const size_t comma = key == std::string::npos ? key : script.find(',', key);
    // "SetPref" may appear anywhere, but the gain is read after the first comma following
    // PREF_PREAMP_SCALE: "SetPref( PREF_PREAMP_SCALE ,2.5);" gives 2.5.
    if (script.find("SetPref") == std::string::npos || comma == std::string::npos)
        return kEngineErrUnimplemented;
    const double gain = strtod(script.c_str() + comma + 1, nullptr);
    // The range test also fails for NaN, since every comparison with it is false.
    if (!(gain > 0 && gain < 1000))
        return kEngineErrParameter;
    fPreamp = (float)gain;
    fSound.SetSensitivity(fPreamp * fUserGain);
    return 0;
}
