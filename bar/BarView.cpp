#include "bar/BarView.h"

#include <windows.h>

#include <mmsystem.h>

#include <math.h>
#include <string.h>

#include "framework/core/PWOSServices.h"
#include "framework/core/PWStringList.h"
#include "framework/files/PWFileSpec.h"
#include "graphics/PWBlit.h"
#include "graphics/PWD3D9Port.h"
#include "graphics/PWSoftwarePort.h"
#include "hosting/PWPackageInfo.h"
#include "hosting/PWScriptCommands.h"

// "TARG" and "Name" in 1-39, the abilities in 40-71, then the flags: " Net=0"
// in 72-77 only when the instances share the bar, the rest padded.
const char kBarDescriptorShared[] =
    "TARG=\"BAR\" Name=\"K-Rim\"                "
    "Real=1 FS=0 Kybd=0 Mous=0 HAud=1"
    " Net=0"
    " noSt=1 nGUI=1      ";
const char kBarDescriptorSingle[] =
    "TARG=\"BAR\" Name=\"K-Rim\"                "
    "Real=1 FS=0 Kybd=0 Mous=0 HAud=1"
    "      "
    " noSt=1 nGUI=1      ";
static_assert(sizeof(kBarDescriptorShared) == 98 && sizeof(kBarDescriptorSingle) == 98, "descriptor width");

namespace {

struct BarModeLimits {
    int32_t maxTiles;
    float shapeLimit;
};

const BarModeLimits kModeLimits[kBarModeCount] = {
    {1, 2.5f}, {5, 1.4f}, {5, 1.4f}, {5, 1.4f}, {5, 1.4f},
};
const float kAspectLimit = 3.0f;

// Instances each mode needs for t = 1..5 tiles.
int32_t InstancesFor(int32_t mode, int32_t tiles)
{
    switch (mode) {
    case kBarModeSingle:
        return 1;
    case kBarModeRandom:
        return tiles;
    case kBarModeSymmetric:
        return (tiles + 1) / 2;
    case kBarModeRepeating:
        return 1;
    case kBarModeTicker:
        return tiles + 2;
    default:
        return 0;
    }
}

}  // namespace

void OffsetBarRect(PWRect *rect, int32_t dx, int32_t dy)
{
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
}

// ---- BarView ----

BarView::BarView() : fMode(kBarModeSingle), fPreamp(1.0f), fAPI(nullptr), fCurrentSource(-1) {}

BarView::~BarView()
{
    UnloadEngine();
}

PWErrorCode BarView::LoadEngine(const char *product)
{
    UnloadEngine();
    PWFileSpec library;
    const PWErrorCode queried = QueryPackageByName(product, nullptr, nullptr, nullptr, &library);
    if (queried != 0)
        return queried;
    if (!library.Exists())
        return kPWErrAPINotFound;
    const PWErrorCode err = fLibrary.Load(library);
    fAPI = err == 0 ? fLibrary.GetAPI() : nullptr;
    fLifetime.Reset();
    return err;
}

void BarView::UnloadEngine()
{
    fLibrary.Unload();
    fAPI = nullptr;
}

void BarView::SetMode(int32_t mode)
{
    fMode = mode;
}

void BarView::SetPreamp(float gain)
{
    fPreamp = gain;
    SendPreamp();
}

void BarView::ListSources(PWStringList *list)
{
    list->RemoveAll();
    PWString name;
    for (int32_t i = 0; fAudio.GetSourceName(i, &name); ++i)
        list->Add(name);
}

void BarView::SelectSource(int32_t source)
{
    fCurrentSource = source;
    // With the engine in, every layout opens the current source; when the
    // last one could not open, waiting for the next layout would leave the
    // menu's choice silent until then, so it opens now. Before the engine is
    // in, the choice waits for the first instance.
    if (fAudio.IsSourceOpen() || fAPI)
        fAudio.SelectSource(source < 0 ? fAudio.DefaultSource() : source);
}

void BarView::SelectSourceByName(const char *name)
{
    SelectSource(name && *name ? fAudio.FindSourceByName(name) : -1);
}

// ---- BarTileView ----

template <class Call> PWEngineLifetimeCalls::Outcome BarTileView::LifetimeCall(Call call)
{
    if (fCallsUnderWay > 0) {
        fLayoutOwed = true;
        return PWEngineLifetimeCalls::kRefused;
    }
    ++fCallsUnderWay;
    const PWEngineLifetimeCalls::Outcome outcome = fLifetime.Run(call);
    --fCallsUnderWay;
    if (outcome == PWEngineLifetimeCalls::kRefused)
        fLayoutOwed = true;
    return outcome;
}

template <class Call> BarTileView::CallOutcome BarTileView::CallSlot(BarInstanceSlot *slot, bool lifetime, Call call)
{
    const PWVisualInstance instance = slot->instance;
    const uint32_t serial = slot->serial;
    const BarSlotState state = slot->state;
    // Marked first: a call that never comes back skips what follows it.
    slot->state = kBarSlotDropped;
    CallOutcome outcome = kLost;
    if (lifetime) {
        const PWEngineLifetimeCalls::Outcome made = LifetimeCall(call);
        if (made != PWEngineLifetimeCalls::kLost)
            outcome = made == PWEngineLifetimeCalls::kCameBack ? kCameBack : kRefused;
    } else {
        ++fCallsUnderWay;
        if (PWEngineCallReturned(call))
            outcome = kCameBack;
        --fCallsUnderWay;
    }
    if (slot->serial != serial) {
        // Let go by a layout inside the call: the instance is this call's
        // alone now. One that threw is lost with it.
        if (outcome == kCameBack)
            LetGo(instance);
        return kLetGo;
    }
    if (outcome != kLost)
        slot->state = state;
    return outcome;
}

void BarTileView::LetGo(PWVisualInstance instance)
{
    if (!fAPI || !instance)
        return;
    if (!RefusesLifetime()) {
        LifetimeCall([&] { fAPI->ReleaseInstance(instance); });
        return;
    }
    // No instance is made while a lifetime call is under way, so the slots'
    // instances are the most there can be.
    if (fLetGoCount < kBarMaxInstances + 1)
        fLetGo[fLetGoCount++] = instance;
}

void BarTileView::ReleaseLetGo()
{
    while (fLetGoCount > 0 && fAPI && !RefusesLifetime()) {
        const PWVisualInstance instance = fLetGo[--fLetGoCount];
        LifetimeCall([&] { fAPI->ReleaseInstance(instance); });
    }
}

BarTileView::BarTileView()
    : fAspectLimit(kAspectLimit),
      fShapeLimit(kModeLimits[0].shapeLimit),
      fMaxTiles(kModeLimits[0].maxTiles),
      fSymmetric(false),
      fTileCount(0),
      fInstanceCount(0),
      fHorizontal(true),
      fTileWidth(0),
      fTileHeight(0),
      fDrawnWidth(0),
      fDrawnHeight(0),
      fViewRect{0, 0, 0, 0},
      fWindow(nullptr),
      fPort(new PWD3D9Port),
      fTickerOffset(0),
      fTickerStart(0),
      fChanges(0),
      fLayouts(0),
      fPorts(0),
      fBinding(0),
      fSerials(0),
      fLaidOut{false, nullptr, {0, 0, 0, 0}, 0, 0},
      fLayoutOwed(false),
      fLayingOut(0),
      fCallsUnderWay(0),
      fLetGo{},
      fLetGoCount(0)
{
    memset(fSlots, 0, sizeof fSlots);
    for (int i = 0; i < 8; ++i) {
        fSlots[i].index = i;
        fSlots[i].owner = this;
        fSlots[i].state = kBarSlotEmpty;
    }
    fMode = kBarModeSingle;
    SetWindow(nullptr);
}

BarTileView::~BarTileView()
{
    SetInstanceCount(0);
    UnloadEngine();
    SetRenderer(nullptr);
    delete fPort;
    fPort = nullptr;
}

void BarTileView::UnloadEngine()
{
    // Those that cannot be released (a call of the engine never came back)
    // go with it, unreleased.
    if (SetInstanceCount(0) != 0) {
        while (fInstanceCount > 0)
            EmptyTopSlot();
    }
    fLetGoCount = 0;
    fLaidOut.valid = false;
    BarView::UnloadEngine();
}

PWRenderer *BarTileView::PortRenderer() const
{
    return fPort->CurrentRenderer();
}

void BarTileView::SetWindow(void *window)
{
    if (!fAPI)
        return;
    fWindow = window;
    if (!window)
        fPort->ReleaseTarget();
    PWRect rect;
    if (!GetWindowClientRect(window, &rect))
        rect = PWRect{0, 0, 0, 0};
    Layout(rect);
}

void BarTileView::SetMode(int32_t mode)
{
    if (mode == fMode)
        return;
    fMode = mode;
    if (mode >= 0 && mode < kBarModeCount) {
        fMaxTiles = kModeLimits[mode].maxTiles;
        fShapeLimit = kModeLimits[mode].shapeLimit;
    }
    fTickerOffset = 0;
    fTickerStart = 0;
    fSymmetric = mode == kBarModeSymmetric;
    SetWindow(fWindow);
}

int32_t BarTileView::FrameDelay()
{
    return fWindow ? DrawFrame() : 1000;
}

int32_t BarTileView::InstancesForMode() const
{
    return InstancesFor(fMode, fTileCount);
}

void BarTileView::SendPreamp()
{
    char text[300];
    FormatSetPreampScale(fPreamp, text, sizeof text);
    // A layout inside a call sends it to every instance itself.
    const uint32_t changes = fChanges;
    for (int32_t i = 0; i < fInstanceCount && fChanges == changes; ++i) {
        BarInstanceSlot &slot = fSlots[i];
        if (Live(slot))
            CallSlot(&slot, false, [&] { fAPI->RunScript(slot.instance, text, -1); });
    }
}

int BarTileView::SetInstanceCount(int32_t count)
{
    if (count > kBarMaxInstances || count < 0)
        return kPWErrParameter;
    if (!fAPI)
        return count == 0 ? 0 : kPWErrBadState;
    ReleaseLetGo();
    const char *descriptor = kBarDescriptorShared;
    if (count == 1) {
        // One instance has the bar to itself: it is made anew without Net=0.
        if (fInstanceCount > 1) {
            const int err = SetInstanceCount(0);
            if (err != 0)
                return err;
        }
        descriptor = kBarDescriptorSingle;
    }
    while (fInstanceCount < count) {
        if (RefusesLifetime()) {
            fLayoutOwed = true;
            return kPWErrBadState;
        }
        // Counted, and dropped, from before the call: a layout inside it sees
        // a slot it may let go, never an instance outside the count.
        BarInstanceSlot &slot = fSlots[fInstanceCount++];
        RenewSlot(&slot, kBarSlotDropped);
        const uint32_t serial = slot.serial;
        PWVisualInstance made = nullptr;
        int err = 0;
        const PWEngineLifetimeCalls::Outcome outcome =
            LifetimeCall([&] { err = fAPI->CreateInstance(&made, 0, EngineCallback, &slot, descriptor); });
        const bool cameBack = outcome == PWEngineLifetimeCalls::kCameBack;
        if (slot.serial != serial) {
            // Let go by a layout inside the call: what it made is released,
            // and the rest is left to the layout owed.
            if (cameBack && err == 0)
                LetGo(made);
            fLayoutOwed = true;
            return kPWErrBadState;
        }
        if (outcome == PWEngineLifetimeCalls::kRefused || (cameBack && err != 0)) {
            // An error stops the growth, the instances made staying.
            EmptyTopSlot();
            return cameBack ? err : kPWErrBadState;
        }
        // One that threw stays counted, empty and dropped; the others are
        // made.
        if (cameBack && made) {
            slot.instance = made;
            slot.state = kBarSlotDetached;
        }
    }
    while (fInstanceCount > count) {
        BarInstanceSlot &slot = fSlots[fInstanceCount - 1];
        if (Live(slot)) {
            // Not while a lifetime call is under way: at the layout owed.
            if (RefusesLifetime()) {
                fLayoutOwed = true;
                return kPWErrBadState;
            }
            const uint32_t serial = slot.serial;
            const PWVisualInstance instance = slot.instance;
            slot.state = kBarSlotDropped;
            LifetimeCall([&] { fAPI->ReleaseInstance(instance); });
            // Let go already by a layout inside the call.
            if (slot.serial != serial)
                continue;
        }
        // A dropped instance is given up unreleased; one in a call under way
        // is released by that call once it is back.
        EmptyTopSlot();
    }
    if (!fAudio.IsSourceOpen())
        fAudio.SelectSource(fCurrentSource < 0 ? fAudio.DefaultSource() : fCurrentSource);
    SendPreamp();
    return 0;
}

void BarTileView::RenewSlot(BarInstanceSlot *slot, BarSlotState state)
{
    ++fChanges;
    slot->serial = ++fSerials;
    slot->instance = nullptr;
    slot->state = state;
    slot->copySource = false;
}

void BarTileView::EmptyTopSlot()
{
    BarInstanceSlot &slot = fSlots[--fInstanceCount];
    RenewSlot(&slot, kBarSlotEmpty);
    ReleaseTexture(&slot);
}

void BarTileView::ReleaseTexture(BarInstanceSlot *slot)
{
    if (slot->texture && fRenderer)
        fRenderer->ReleaseResource(slot->texture);
    slot->texture = 0;
}

void BarTileView::DetachInstance(BarInstanceSlot *slot)
{
    // Every live instance, attached or not, as ever. One refused stays as it
    // was: attached in a binding gone, it is not drawn, and it is detached
    // at the layout owed.
    if (Live(*slot) && CallSlot(slot, true, [&] { fAPI->Detach(slot->instance); }) == kCameBack)
        slot->state = kBarSlotDetached;
}

void BarTileView::RendererGone()
{
    // Whatever target an instance is attached to may be gone from now on.
    ++fBinding;
    // A layout inside a Detach has detached them itself.
    const uint32_t layouts = fLayouts;
    for (int32_t i = 0; i < fInstanceCount && fLayouts == layouts; ++i)
        DetachInstance(&fSlots[i]);
    for (BarInstanceSlot &slot : fSlots)
        ReleaseTexture(&slot);
}

void BarTileView::AttachInstances()
{
    uint32_t kind = 0;
    void *target = fPort->GetEngineTarget(&kind);
    const bool device = fPort->AsD3D9Port() != nullptr;
    if (!device)
        kind |= kBarPixMapKindOptions;
    const uint32_t changes = fChanges;
    const uint32_t binding = fBinding;
    for (int32_t i = 0; i < fInstanceCount; ++i) {
        BarInstanceSlot &slot = fSlots[i];
        // On the device a copied instance renders into a texture of its own,
        // drawn into every tile it shows in; in the software frame its tile
        // is blitted instead.
        slot.copySource = device && fTileCount > 1 &&
                          ((fMode == kBarModeSymmetric && i < fTileCount / 2) || (fMode == kBarModeRepeating && i == 0));
        if (!Live(slot) || Drawable(slot))
            continue;
        // Attached in a binding gone (a layout inside its last Attach): it
        // lets go of that target first.
        CallOutcome outcome = kCameBack;
        if (slot.state == kBarSlotAttached) {
            outcome = CallSlot(&slot, true, [&] { fAPI->Detach(slot.instance); });
            if (outcome == kCameBack)
                slot.state = kBarSlotDetached;
        }
        if (outcome == kCameBack && fChanges == changes) {
            outcome = CallSlot(&slot, true, [&] { fAPI->Attach(slot.instance, target, &fViewRect, kind); });
            if (outcome == kCameBack) {
                slot.state = kBarSlotAttached;
                slot.binding = binding;
            }
        }
        // Laid out again inside the call: the target it was given may be
        // gone, and that layout could not detach or attach this instance.
        if (fChanges != changes) {
            fLayoutOwed = true;
            return;
        }
    }
}

BarTileView::FrameEnd::~FrameEnd()
{
    if (fView->fPorts != fPorts)
        return;
    if (texture && texture == fView->fPort->CurrentRenderer())
        texture->EndRenderToTexture();
    fView->fPort->EndFrame();
}

bool BarTileView::BindPort()
{
    const uint32_t options = fAPI && fAPI->info ? fAPI->info->portOptions : 0;
    fPort->SetTarget(fWindow, nullptr, kPWTargetWindow, options, nullptr);
    return fPort->BeginFrame();
}

void BarTileView::UseSoftwarePort()
{
    ++fChanges;
    ++fPorts;
    SetRenderer(nullptr);
    delete fPort;
    fPort = new PWSoftwarePort;
}

bool BarTileView::LaidOutFor(const PWRect &rect) const
{
    // The window is the one the view holds: it is let go (a null window)
    // before it is destroyed, so its handle cannot stand for another.
    const PWRect &r = fLaidOut.rect;
    return fLaidOut.valid && fLaidOut.window == fWindow && fLaidOut.mode == fMode && fLaidOut.ports == fPorts &&
           r.left == rect.left && r.top == rect.top && r.right == rect.right && r.bottom == rect.bottom;
}

void BarTileView::Layout(const PWRect &rect)
{
    // Laid out for this already (an engine that lets a resize of the same
    // size through, say): nothing is undone. An instance not attached yet is
    // attached by the layout under way or at the next frame.
    if (LaidOutFor(rect) && !fLayoutOwed)
        return;
    // Counted back only at the end: one cut short by a call that never came
    // back is found at rest.
    ++fLayingOut;
    LayOut(rect);
    // Once; one still owed is made at the next frame.
    if (fLayoutOwed && !RefusesLifetime())
        LayOut(fViewRect);
    --fLayingOut;
}

void BarTileView::LayOut(const PWRect &rect)
{
    ++fChanges;
    const uint32_t layouts = ++fLayouts;
    fLayoutOwed = false;
    fViewRect = rect;
    fLaidOut = LaidOut{true, fWindow, rect, fMode, fPorts};
    const float width = (float)(rect.right - rect.left);
    const float height = (float)(rect.bottom - rect.top);
    if (width <= 0 || height <= 0) {
        fTileCount = 0;
        SetInstanceCount(0);
        return;
    }
    fHorizontal = width >= height;
    const float longSide = fHorizontal ? width : height;
    const float shortSide = fHorizontal ? height : width;
    const float ratio = longSide / shortSide;

    int32_t tiles = 1;
    while (tiles < fMaxTiles && ratio / (float)tiles > fAspectLimit) {
        tiles += fSymmetric ? 2 : 1;
        if (tiles >= 5)
            break;
    }
    fTileCount = tiles;
    const int32_t tileLength = (int32_t)floorf(longSide / (float)tiles + 0.95f);
    const int32_t tileAcross = (int32_t)shortSide;
    const int32_t drawnAcross = (int32_t)fmaxf((float)tileAcross, (float)tileLength / fShapeLimit);
    fTileWidth = fHorizontal ? tileLength : tileAcross;
    fTileHeight = fHorizontal ? tileAcross : tileLength;
    fDrawnWidth = fHorizontal ? tileLength : drawnAcross;
    fDrawnHeight = fHorizontal ? drawnAcross : tileLength;

    // Laid out again inside one of the calls below: that layout stands, and
    // what it could not make is owed.
    SetInstanceCount(InstancesForMode());
    if (fLayouts == layouts)
        RendererGone();
    if (fLayouts != layouts) {
        fLayoutOwed = true;
        return;
    }
    bool begun = BindPort();
    if (!begun && fPort->AsD3D9Port()) {
        // Direct3D 9 lost or missing now: the software port for the rest of
        // the run.
        UseSoftwarePort();
        begun = BindPort();
    }
    fLaidOut.ports = fPorts;
    SetRenderer(fPort->CurrentRenderer());
    // The probe frame ends before the instances are attached: an Attach that
    // never comes back (a fault swallowed where the message was sent) skips
    // what follows it, and would leave the frame open for good.
    if (begun)
        fPort->EndFrame();
    AttachInstances();
}

bool BarTileView::AnyAttached() const
{
    for (int32_t i = 0; i < fInstanceCount; ++i) {
        if (fSlots[i].state == kBarSlotAttached)
            return true;
    }
    return false;
}

bool BarTileView::NeedsAttach() const
{
    for (int32_t i = 0; i < fInstanceCount; ++i) {
        if (Live(fSlots[i]) && !Drawable(fSlots[i]))
            return true;
    }
    return false;
}

void BarTileView::AtRest()
{
    // What it skipped (instances attached, the port bound) is owed, unless
    // the engine's lifetime calls are gone for good: then nothing of it
    // could be made.
    if (fLayingOut > 0 && !fLifetime.Refuses())
        fLayoutOwed = true;
    fLayingOut = 0;
    fCallsUnderWay = 0;
    if (fPort->FrameDepth() == 0)
        return;
    PWRenderer *renderer = fPort->CurrentRenderer();
    if (renderer && renderer->RenderTextureId() != 0)
        renderer->EndRenderToTexture();
    while (fPort->FrameDepth() > 0)
        fPort->EndFrame();
}

void BarTileView::StopAfterCall()
{
    ++fChanges;
}

PWRect BarTileView::TileRect(int32_t tile, bool centred) const
{
    const int32_t dx = fHorizontal ? fTickerOffset : 0;
    const int32_t dy = fHorizontal ? 0 : fTickerOffset;
    PWRect r;
    r.left = fViewRect.left + dx + (fHorizontal ? tile * fTileWidth : 0);
    r.top = fViewRect.top + dy + (fHorizontal ? 0 : tile * fTileHeight);
    if (!centred) {
        r.right = r.left + fTileWidth;
        r.bottom = r.top + fTileHeight;
        return r;
    }
    // The drawn area overhangs across the bar so that the tile shows its middle.
    if (fHorizontal)
        r.top -= (fDrawnHeight - fTileHeight) / 2;
    else
        r.left -= (fDrawnWidth - fTileWidth) / 2;
    r.right = r.left + fDrawnWidth;
    r.bottom = r.top + fDrawnHeight;
    return r;
}

int32_t BarTileView::DrawFrame()
{
    if (!fAPI)
        return 1000;
    // Whatever the count: a layout owed with no instance left is what makes
    // them again.
    const bool owed = fLayoutOwed || fLetGoCount > 0 || NeedsAttach();
    if (!owed && (fInstanceCount == 0 || fTileCount == 0))
        return 1000;
    int32_t sum = 0;
    int32_t result = 0;
    const uint32_t changes = fChanges;
    bool drawn[kBarMaxInstances] = {};  // its Idle came back in this frame
    bool drewAny = false;
    bool begun = fPort->BeginFrame();
    // After the frame that made the device ready, not inside one (as at
    // layout), and not in a frame drawn inside a lifetime call. A layout
    // cut short before it bound the port has no device to wait for.
    if (owed && (begun || (fLayoutOwed && !fPort->CurrentRenderer())) && !RefusesLifetime()) {
        if (begun)
            fPort->EndFrame();
        ReleaseLetGo();
        if (fLayoutOwed)
            Layout(fViewRect);
        else if (NeedsAttach())
            AttachInstances();
        if (fChanges != changes)
            return 0;
        begun = fPort->BeginFrame();
    }
    const int32_t positions = fTileCount + (fMode == kBarModeTicker ? 1 : 0);
    if (begun && (fInstanceCount == 0 || fTileCount == 0)) {
        // Nothing to draw.
        fPort->EndFrame();
        result = 1000;
    } else if (begun) {
        FrameEnd frame(this);
        PWRenderer *renderer = fPort->CurrentRenderer();
        const int32_t viewWidth = fViewRect.right - fViewRect.left;
        const int32_t viewHeight = fViewRect.bottom - fViewRect.top;
        // Copy sources first, each into its texture; then the tiles drawn
        // where they are.
        for (int pass = 0; pass < 2; ++pass) {
            const bool copies = pass == 0;
            for (int32_t j = 0; j < positions; ++j) {
                const int32_t k = fMode == kBarModeTicker ? (j + fTickerStart) % fInstanceCount : j;
                if (k >= fInstanceCount || fSlots[k].copySource != copies)
                    continue;
                BarInstanceSlot &slot = fSlots[k];
                if (!Drawable(slot))
                    continue;
                renderer->LoadIdentity(kPWStackCamera);
                renderer->LoadIdentity(kPWStackModel);
                PWRect r = TileRect(j, true);
                if (copies) {
                    r = TileRect(k, true);
                    const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
                    const int32_t size[2] = {rw < viewWidth ? rw : viewWidth, rh < viewHeight ? rh : viewHeight};
                    if (!slot.texture) {
                        const PWColor32 black = {0, 0, 0, 255};
                        slot.texture = renderer->CreateSolidTexture(&black, kBarCopyTextureOptions);
                    }
                    renderer->BeginRenderToTexture(size, slot.texture, kBarCopyTextureOptions);
                    frame.texture = renderer;
                    // The texture holds the tile's own part of the drawn area.
                    OffsetBarRect(&r, r.left > 0 ? -r.left : 0, r.top > 0 ? -r.top : 0);
                }
                const CallOutcome told =
                    CallSlot(&slot, false, [&] { fAPI->Message(slot.instance, kPWMsgViewport, &r, nullptr); });
                if (fChanges != changes)
                    return 0;
                if (told == kCameBack) {
                    renderer->CommitMatrices();
                    int32_t delay = 0;
                    const CallOutcome idled = CallSlot(&slot, false, [&] { delay = fAPI->Idle(slot.instance, 0, 1); });
                    if (fChanges != changes)
                        return 0;
                    if (idled == kCameBack) {
                        sum += PWBoundFrameDelay(delay);
                        drawn[k] = drewAny = true;
                    }
                }
                if (copies) {
                    renderer->EndRenderToTexture();
                    frame.texture = nullptr;
                }
            }
        }
        renderer->SetViewport(&fViewRect);
        // An instance not drawn (dropped, or not attached) shows nothing:
        // not what it or another drew there before, nor its last copy.
        for (int32_t j = 0; j < positions; ++j) {
            const int32_t k = ShownAt(j);
            if (k >= fInstanceCount || !drawn[k])
                BlankTile(j);
        }
        if (fMode == kBarModeSymmetric) {
            for (int32_t j = 0; j < fTileCount / 2; ++j) {
                if (!drawn[j])
                    continue;
                CopyTile(j, j);
                CopyTile(j, fTileCount - 1 - j);
            }
        } else if (fMode == kBarModeRepeating && drawn[0]) {
            for (int32_t j = 0; j < fTileCount; ++j)
                CopyTile(0, j);
        }
        fPort->DrawFrame(nullptr, nullptr, (int32_t)timeGetTime(), 0);
        // Divided by the positions, not by the Idle calls made.
        result = sum / positions;
        // Nothing to draw (every instance dropped, or none attached): no
        // sooner than after a frame that cannot begin.
        if (!drewAny && result < kBarRetryDelay)
            result = kBarRetryDelay;
    } else {
        // Asked for again soon, not at once: a device that stays lost or
        // cannot be reset would otherwise keep a core busy.
        result = kBarRetryDelay;
        // Once: a device that stays lost must not detach them at every retry.
        if (AnyAttached())
            RendererGone();
        if (fChanges != changes)
            return 0;
        PWD3D9Port *device = static_cast<PWD3D9Port *>(fPort->AsD3D9Port());
        // Not under an instance inside a lifetime call, which may hold it.
        if (device && device->FailedResets() >= kBarResetFailureLimit && !RefusesLifetime()) {
            UseSoftwarePort();
            Layout(fViewRect);
        }
    }
    if (fMode == kBarModeTicker && fInstanceCount > 0) {
        if (fTickerOffset == 0) {
            fTickerOffset = -(fHorizontal ? fTileWidth : fTileHeight);
            if (--fTickerStart < 0)
                fTickerStart = fInstanceCount - 1;
        }
        ++fTickerOffset;
    }
    return result;
}

int32_t BarTileView::ShownAt(int32_t tile) const
{
    switch (fMode) {
    case kBarModeTicker:
        return (tile + fTickerStart) % fInstanceCount;
    case kBarModeSymmetric:
        return tile < fTileCount - 1 - tile ? tile : fTileCount - 1 - tile;
    case kBarModeRepeating:
        return 0;
    default:
        return tile;
    }
}

void BarTileView::BlankTile(int32_t tile)
{
    const PWRect r = TileRect(tile, false);
    if (PWD3D9Port *device = static_cast<PWD3D9Port *>(fPort->AsD3D9Port())) {
        const D3DRECT rect = {r.left, r.top, r.right, r.bottom};
        if (device->GetDevice())
            device->GetDevice()->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0, 0, 0), 1.0f, 0);
        return;
    }
    uint32_t kind = 0;
    PWPixMap *frame = static_cast<PWPixMap *>(fPort->GetEngineTarget(&kind));
    const PWColor32 black = {0, 0, 0, 255};
    if (frame && frame->pixels)
        FillPixMapRect(frame, &black, &r);
}

void BarTileView::CopyTile(int32_t from, int32_t to)
{
    PWRenderer *renderer = fPort->CurrentRenderer();
    if (!renderer)
        return;
    const PWRect source = TileRect(from, false);
    const PWRect dest = TileRect(to, false);
    if (fPort->AsD3D9Port()) {
        // A textured quad in pixels of the frame, drawn even onto its own tile.
        int32_t size[2];
        renderer->GetSize(size, true);
        if (size[0] <= 0 || size[1] <= 0 || !fSlots[from].texture)
            return;
        renderer->LoadIdentity(kPWStackCamera);
        renderer->SetOrthoCamera(1, true);
        renderer->SetBlendMode(kPWBlendOff);
        renderer->Scale(kPWStackCamera, 1.0f / (float)size[0], 1.0f / (float)size[1], 1.0f);
        const PWDRect quad = {(double)dest.left, (double)dest.top, (double)dest.right, (double)dest.bottom};
        renderer->DrawTexture(fSlots[from].texture, &quad, nullptr);
        return;
    }
    if (from == to)
        return;
    uint32_t kind = 0;
    PWPixMap *frame = static_cast<PWPixMap *>(fPort->GetEngineTarget(&kind));
    if (frame && frame->pixels)
        BlitPixMap(frame, frame, &source, dest.left, dest.top, kPWBlitCopy, 1.0f);
}

int32_t BarTileView::EngineCallback(void *record, uint32_t code, void *a, void *)
{
    BarInstanceSlot *slot = static_cast<BarInstanceSlot *>(record);
    switch (code) {
    case kPWReqGetSound:
        return slot->owner->fAudio.FillSoundRequest(static_cast<PWSoundRequest *>(a));
    case kPWReqPlayState:
        if (!a)
            return kPWErrParameter;
        *static_cast<int32_t *>(a) = kPWPlayPlaying;
        return 0;
    case kPWReqLinkWindow:
        return slot->index > 0 ? kPWErrNotPermitted : kPWErrUnimplemented;
    default:
        return kPWErrUnimplemented;
    }
}
