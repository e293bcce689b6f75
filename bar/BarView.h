// BarView and BarTileView: the bar's engine instances laid out as tiles along
// the window's long side and drawn together, one frame per timer tick.
// The engine never receives the bar window: every instance is attached to
// the output port's drawing target (the Direct3D 9 device, or the software
// port's frame) with the whole view rectangle, and told its tile with 'VVpt'
// before each Idle.
#pragma once

#include <stdint.h>

#include "bar/BarAudioSource.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWRect.h"
#include "graphics/PWRenderer.h"
#include "hosting/PWVisualAPI.h"
#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"

class PWPort;
class PWStringList;
class BarTileView;

// Tile modes ('VMod').
enum : int32_t {
    kBarModeSingle = 0,
    kBarModeRandom = 1,
    kBarModeSymmetric = 2,
    kBarModeRepeating = 3,
    kBarModeTicker = 4,
    kBarModeCount = 5
};

const int32_t kBarMaxInstances = 7;
// Or'ed into the attach kind of the software port's frame.
const uint32_t kBarPixMapKindOptions = 0x24000;
// After a frame that could not begin (a lost device, or one that cannot be
// reset yet) the next tick comes this many ms later.
const int32_t kBarRetryDelay = 100;
// Failed device resets in a row after which the bar gives the device up for
// the software port.
const int32_t kBarResetFailureLimit = 5;
// Texture options of copy sources rendered apart.
const uint32_t kBarCopyTextureOptions = 0x103;

// The two forms of the bar's descriptor: with " Net=0" (two or more
// instances) and without (exactly one).
extern const char kBarDescriptorShared[];
extern const char kBarDescriptorSingle[];

// What a slot holds. Every path asks the same questions of it (live,
// drawable), so that made, counted, attached, dropped and released cannot
// disagree. Slots below the instance count are never empty, those at or
// above it always are.
enum BarSlotState : int32_t {
    kBarSlotEmpty,     // no instance: released, let go or never made
    kBarSlotDetached,  // made; holds no target
    kBarSlotAttached,  // holds the engine target of its binding
    // Gets no engine call of any kind: one of its calls threw or never came
    // back, or its CreateInstance threw (no instance then). Also every slot
    // while a call to it is under way, its CreateInstance included: the
    // call takes the mark back when it comes back, so one that never does
    // leaves the instance dropped.
    kBarSlotDropped
};

struct BarInstanceSlot {
    int32_t index;
    BarTileView *owner;
    PWVisualInstance instance;
    int32_t texture;  // render resource id of a copy source; 0 none
    bool copySource;  // rendered apart and copied to its tiles
    BarSlotState state;
    // New whenever the slot is filled or emptied, from a count that never
    // repeats: whether it still holds the instance a call was made to does
    // not depend on where the engine keeps its instances.
    uint32_t serial;
    // The port binding it was attached in; drawn only in the current one.
    uint32_t binding;
};

class BarView : public PWObject {
public:
    BarView();
    ~BarView() override;
    BarView(const BarView &) = delete;
    BarView &operator=(const BarView &) = delete;

    virtual void UnloadEngine();
    virtual void SetWindow(void *window) = 0;
    virtual void SetMode(int32_t mode);
    virtual int32_t FrameDelay() = 0;
    virtual void SetPreamp(float gain);
    virtual void SendPreamp() = 0;

    // The engine package of the product; its lookup error, kPWErrAPINotFound
    // when the library file is missing, else the load's result.
    PWErrorCode LoadEngine(const char *product);
    void ListSources(PWStringList *list);
    // -1: the default source.
    void SelectSource(int32_t source);
    void SelectSourceByName(const char *name);

    int32_t Mode() const { return fMode; }
    float Preamp() const { return fPreamp; }
    int32_t CurrentSource() const { return fCurrentSource; }
    PWVisualAPI *API() const { return fAPI; }
    BarAudioSource *Audio() { return &fAudio; }

protected:
    BarAudioSource fAudio;
    int32_t fMode;
    float fPreamp;
    PWVisualLibrary fLibrary;
    PWVisualAPI *fAPI;
    int32_t fCurrentSource;
    PWEngineLifetimeCalls fLifetime;
};

// An engine call may let messages through (a nested message loop) that
// resize, relay out or close the bar, so the view may be laid out again
// while a call to one of its instances is under way. That layout does with
// the other instances what it would do anyway, but for lifetime calls
// (CreateInstance, Attach, Detach, ReleaseInstance), which it makes inside
// no call of the engine's, lifetime or not (an engine may hold a lock across
// any of them): what those would have done is owed, and made once the call
// is over. With the instance in the call, which it sees dropped, it
// makes no call at all; it may only
// - leave it attached in a binding that is gone, so that it is not drawn
//   until it is detached and attached again;
// - let its slot go when the count shrinks past it: the slot is emptied
//   (and may be filled anew), and the instance is released by the caller
//   once the call is back, unless that call threw.
// The caller takes the dropped mark back only when the slot still holds its
// instance. A layout for the window, size, mode and port the view has
// already been laid out for changes nothing: it neither detaches nor
// attaches, so an engine that lets such a resize through in every call
// cannot keep the view laying out.
class BarTileView : public BarView, public PWRendererClient {
public:
    BarTileView();
    ~BarTileView() override;

    void UnloadEngine() override;
    void SetWindow(void *window) override;
    void SetMode(int32_t mode) override;
    int32_t FrameDelay() override;
    void SendPreamp() override;

    // Lays the tiles out for rect, makes the instances the mode needs, binds
    // the port to the window and attaches every instance to its target.
    // What a lifetime call under way keeps it from doing is made once the
    // call is over: at the end of the outermost layout, or else at the start
    // of the next frame, whatever the instance count.
    void Layout(const PWRect &rect);
    int SetInstanceCount(int32_t count);
    int32_t InstancesForMode() const;
    PWRect TileRect(int32_t tile, bool centred) const;
    // One frame of every tile; the ms until the next (each Idle answer taken
    // within 0 to kPWMaxFrameDelay). A frame that cannot begin, or that draws
    // no instance, asks for the next after kBarRetryDelay at the soonest. A
    // frame that cannot begin detaches every instance, so that nothing of
    // the engine's stands in the way of a device reset; they are attached
    // again when one begins. A frame whose view was laid out again or torn
    // down inside an engine call stops after that call, asking for the next
    // at once.
    int32_t DrawFrame();
    void CopyTile(int32_t from, int32_t to);
    // The instance tile j shows (its own or a copy).
    int32_t ShownAt(int32_t tile) const;
    void RendererGone() override;
    static int32_t EngineCallback(void *record, uint32_t code, void *a, void *b);
    // Called by the program's own message loop between two messages, where
    // no frame, layout or engine call of the view can be under way: a frame
    // whose engine call never came back (a fault the system swallowed where
    // the message was sent) left the port's frame open, which would keep
    // every later frame from being shown. It is closed here. A layout cut
    // short so is owed, and made at the next frame.
    void AtRest();
    // An engine call is under way (one left at rest never came back).
    bool InEngineCall() const { return fCallsUnderWay > 0; }
    // What the view is doing inside an engine call (a frame, a layout)
    // stops once the call is back, as when it changes inside the call.
    void StopAfterCall();

    int32_t InstanceCount() const { return fInstanceCount; }
    int32_t TileCount() const { return fTileCount; }
    int32_t TileWidth() const { return fTileWidth; }
    int32_t TileHeight() const { return fTileHeight; }
    int32_t DrawnWidth() const { return fDrawnWidth; }
    int32_t DrawnHeight() const { return fDrawnHeight; }
    bool IsHorizontal() const { return fHorizontal; }
    const PWRect &ViewRect() const { return fViewRect; }
    void *Window() const { return fWindow; }
    const BarInstanceSlot &Slot(int i) const { return fSlots[i]; }
    // A Direct3D 9 port until one cannot begin a frame at layout or its
    // device cannot be reset, then a software port for good.
    PWPort *Port() const { return fPort; }
    PWRenderer *PortRenderer() const;
    int32_t TickerOffset() const { return fTickerOffset; }
    int32_t TickerStart() const { return fTickerStart; }

private:
    // How a call to a slot's instance ended: the three of a lifetime call,
    // and one more: the slot was let go while the call was under way.
    enum CallOutcome { kCameBack, kRefused, kLost, kLetGo };

    // Binds the port to the window and opens a frame; false when it cannot.
    bool BindPort();
    // The port replaced by a software port, after the instances let go.
    void UseSoftwarePort();
    // Every live instance not attached in the current binding attached to
    // the port's engine target, outside any frame; stops when the view
    // changes inside a call.
    void AttachInstances();
    void DetachInstance(BarInstanceSlot *slot);
    // The layout proper.
    void LayOut(const PWRect &rect);
    // Laid out for this rectangle of the window in the mode, on the port.
    bool LaidOutFor(const PWRect &rect) const;
    // A lifetime call of the engine; one refused leaves a layout owed.
    template <class Call> PWEngineLifetimeCalls::Outcome LifetimeCall(Call call);
    // A lifetime call now would be refused: one never came back, or an
    // engine call is under way.
    bool RefusesLifetime() const { return fLifetime.Refuses() || fCallsUnderWay > 0; }
    // A call to the slot's instance, the slot marked dropped for its time.
    template <class Call> CallOutcome CallSlot(BarInstanceSlot *slot, bool lifetime, Call call);
    // An instance no slot holds any more released, now or, while a lifetime
    // call is under way, once none is.
    void LetGo(PWVisualInstance instance);
    void ReleaseLetGo();
    // A live instance is not attached in the current binding.
    bool NeedsAttach() const;
    // An instance holds a target.
    bool AnyAttached() const;
    // Made, and not dropped.
    static bool Live(const BarInstanceSlot &slot)
    {
        return slot.state == kBarSlotDetached || slot.state == kBarSlotAttached;
    }
    bool Drawable(const BarInstanceSlot &slot) const
    {
        return slot.state == kBarSlotAttached && slot.binding == fBinding;
    }
    // Ends what a frame of the view began (a render into a texture, the
    // port's frame) on every return from it, unless the port was replaced
    // meanwhile (its frame went with it).
    class FrameEnd {
    public:
        explicit FrameEnd(BarTileView *view) : fView(view), fPorts(view->fPorts) {}
        ~FrameEnd();
        FrameEnd(const FrameEnd &) = delete;
        FrameEnd &operator=(const FrameEnd &) = delete;
        PWRenderer *texture = nullptr;  // rendering into a texture now

    private:
        BarTileView *fView;
        uint32_t fPorts;
    };
    void ReleaseTexture(BarInstanceSlot *slot);
    // A new occupant of the slot, with no instance yet, in the state: empty,
    // or dropped while its CreateInstance is under way.
    void RenewSlot(BarInstanceSlot *slot, BarSlotState state);
    // The top slot emptied and the count lowered to it; its instance
    // released before, given up, or left to the call under way.
    void EmptyTopSlot();
    // Tile j painted black.
    void BlankTile(int32_t tile);

    float fAspectLimit;
    float fShapeLimit;
    int32_t fMaxTiles;
    bool fSymmetric;
    int32_t fTileCount;
    BarInstanceSlot fSlots[8];
    int32_t fInstanceCount;
    bool fHorizontal;
    int32_t fTileWidth;
    int32_t fTileHeight;
    int32_t fDrawnWidth;
    int32_t fDrawnHeight;
    PWRect fViewRect;
    void *fWindow;
    PWPort *fPort;
    int32_t fTickerOffset;
    int32_t fTickerStart;
    // Counts layouts, instance changes and port swaps: a frame that sees
    // this change after an engine call stops there.
    uint32_t fChanges;
    uint32_t fLayouts;  // layouts begun: one that sees another begin inside a call stops
    uint32_t fPorts;    // ports made; a frame ends only on the port it began on
    uint32_t fBinding;  // the port's binding; new whenever instances have to let go of its target
    uint32_t fSerials;  // the last slot serial given
    // What the view was last laid out for; valid only while laid out.
    struct LaidOut {
        bool valid;
        void *window;
        PWRect rect;
        int32_t mode;
        uint32_t ports;
    } fLaidOut;
    // A lifetime call was refused, or a layout was cut short: laid out
    // again once one can be made.
    bool fLayoutOwed;
    // Layouts under way; one left at rest never came back.
    int32_t fLayingOut;
    // Engine calls under way, likewise.
    int32_t fCallsUnderWay;
    // Instances let go while a lifetime call was under way, to be released.
    PWVisualInstance fLetGo[kBarMaxInstances + 1];
    int32_t fLetGoCount;
};

// Both corners moved by dx, dy.
void OffsetBarRect(PWRect *rect, int32_t dx, int32_t dy);
