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

struct BarInstanceSlot {
    int32_t index;
    BarTileView *owner;
    PWVisualInstance instance;
    int32_t texture;     // render resource id of a copy source; 0 none
    bool copySource;     // rendered apart and copied to its tiles
    bool attached;       // holds the port's target
    // One of its calls threw, or its Attach, Detach or ReleaseInstance never
    // came back: it gets no further engine call of any kind.
    bool dropped;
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
    // the port to the window and attaches every instance to its target. One
    // requested inside a lifetime call (an engine that lets a resize through
    // in CreateInstance, Attach or Detach) cannot make those calls: the
    // instances it could not reach are left as they were, none of them
    // drawn on a target that may be gone, and the view is laid out again
    // once the call is over.
    void Layout(const PWRect &rect);
    int SetInstanceCount(int32_t count);
    int32_t InstancesForMode() const;
    PWRect TileRect(int32_t tile, bool centred) const;
    // One frame of every tile; the ms until the next (each Idle answer taken
    // within 0 to kPWMaxFrameDelay). A frame that cannot begin detaches
    // every instance, so that nothing of the engine's stands in the way of a
    // device reset; they are attached again when one begins. A frame whose
    // view was laid out again or torn down inside an engine call stops
    // after that call, asking for the next at once.
    int32_t DrawFrame();
    void CopyTile(int32_t from, int32_t to);
    // The instance tile j shows (its own or a copy).
    int32_t ShownAt(int32_t tile) const;
    void RendererGone() override;
    static int32_t EngineCallback(void *record, uint32_t code, void *a, void *b);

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
    // Binds the port to the window and opens a frame; false when it cannot.
    bool BindPort();
    // The port replaced by a software port, after the instances let go.
    void UseSoftwarePort();
    // Every live instance not yet attached attached to the port's engine
    // target, outside any frame; stops when the view changes inside a call.
    void AttachInstances();
    void DetachInstance(BarInstanceSlot *slot);
    // The layout proper.
    void LayOut(const PWRect &rect);
    // A lifetime call of the engine; one refused leaves a layout owed.
    template <class Call> PWEngineLifetimeCalls::Outcome LifetimeCall(Call call);
    // Any other call to the slot's instance: one that threw drops it.
    template <class Call> void CallInstance(BarInstanceSlot *slot, Call call);
    // A live instance is not attached.
    bool NeedsAttach() const;
    // An instance holds the port's target.
    bool AnyAttached() const;
    // A live instance: made, and not dropped.
    bool Live(const BarInstanceSlot &slot) const { return slot.instance && !slot.dropped; }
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
    // The slot emptied, its instance released or given up.
    void ForgetSlot(BarInstanceSlot *slot);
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
    // Counts layouts, instance changes and port swaps. An engine call may
    // let messages through (a nested message loop) that close or resize the
    // bar; a frame that sees this change after one stops there.
    uint32_t fChanges;
    uint32_t fPorts;  // ports made; a frame ends only on the port it began on
    // A lifetime call was refused: laid out again once one can be made.
    bool fLayoutOwed;
};

// Both corners moved by dx, dy.
void OffsetBarRect(PWRect *rect, int32_t dx, int32_t dy);
