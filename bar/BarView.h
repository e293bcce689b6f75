// BarView and BarTileView: the bar's engine instances laid out as tiles along
// the window's long side and drawn together, one frame per timer tick.
// The engine never receives the bar window: every instance is attached to
// the view's frame (a 32-bit pixel map in a DIB) with the whole view
// rectangle, and told its tile with 'VVpt' before each Idle.
#pragma once

#include <stdint.h>

#include "bar/BarAudioSource.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWRect.h"
#include "hosting/PWVisualAPI.h"
#include "hosting/PWVisualLibrary.h"

class PWDIBImage;
struct PWPixMap;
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
// Or'ed into the attach kind of a pixel-map target: the bar's frame.
const uint32_t kBarPixMapKindOptions = 0x24000;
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
};

class BarTileView : public BarView {
public:
    BarTileView();
    ~BarTileView() override;

    void UnloadEngine() override;
    void SetWindow(void *window) override;
    void SetMode(int32_t mode) override;
    int32_t FrameDelay() override;
    void SendPreamp() override;

    // Lays the tiles out for rect, makes the instances the mode needs and
    // attaches every one of them to the frame.
    void Layout(const PWRect &rect);
    int SetInstanceCount(int32_t count);
    int32_t InstancesForMode() const;
    PWRect TileRect(int32_t tile, bool centred) const;
    // One frame of every tile; the ms until the next.
    int32_t DrawFrame();
    void CopyTile(int32_t from, int32_t to);
    void RendererGone();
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
    // The frame the instances draw into; null before a layout.
    const PWPixMap *Frame() const;
    int32_t TickerOffset() const { return fTickerOffset; }
    int32_t TickerStart() const { return fTickerStart; }

private:
    bool BindFrame();
    void PresentFrame();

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
    PWDIBImage *fFrame;
    int32_t fTickerOffset;
    int32_t fTickerStart;
};

// Both corners moved by dx, dy.
void OffsetBarRect(PWRect *rect, int32_t dx, int32_t dy);
