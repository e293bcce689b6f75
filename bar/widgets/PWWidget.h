// PWWidget: the base view of the on-screen widget kit. A tree of rectangular
// views drawn through a PWRenderer over whatever a port shows: owned
// children, a depth order, anchored layout, keyboard focus, hit testing,
// timed fades and content slides, all on the tree's one clock. One thread:
// the one that draws the frames.
#pragma once

#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "framework/files/PWPath.h"
#include "graphics/PWDIBImage.h"

class PWRenderer;
class PWTimer;
class PWWidget;
struct PWColor32;

// Keys of the kit; printable characters are their codes.
enum : int32_t {
    kPWKeyEscape = 27,
    kPWKeyLeft = 0x10000,
    kPWKeyRight = 0x10001,
    kPWKeyDown = 0x10002,
    kPWKeyUp = 0x10003,
};

// Anchor codes, for target points and own alignments.
enum : int32_t {
    kPWAnchorRight = 1,
    kPWAnchorLeft = 2,
    kPWAnchorCentre = 3,
    kPWAnchorTop = 4,
    kPWAnchorBottom = 5,
};

// Value changes of controls.
constexpr uint32_t kPWMessageControlChanged = 'CtlC';

// The look a tree shares: itself the more-arrow image, with the button faces,
// the pattern they are tinted with, a scratch image and the folder widget
// image names resolve against.
class PWWidgetSkin : public PWDIBImage {
public:
    PWWidgetSkin();

    // The pattern (the skin's own when null) stretched over the image and
    // multiplied into it.
    void Tint(PWImage *pattern, PWImage *image);
    int LoadFace(const PWPath &path);
    int LoadPattern(const PWPath &path);

    PWDIBImage *TintedFace() const { return fTintedFace; }
    PWDIBImage *Face() const { return fFace; }
    PWDIBImage *Pattern() const { return fPattern; }
    PWDIBImage *Scratch() const { return fScratch; }
    const PWPath &BaseFolder() const { return fBaseFolder; }
    void SetBaseFolder(const PWPath &folder) { fBaseFolder = folder; }

protected:
    ~PWWidgetSkin() override;

private:
    PWDIBImage *fTintedFace;
    PWDIBImage *fFace;
    PWDIBImage *fPattern;
    PWDIBImage *fScratch;
    PWPath fBaseFolder;
};

// The process-wide pair of name tables; made on first use and deleted with
// the shutdown list.
class PWWidgetRegistry : public PWObject {
public:
    static PWWidgetRegistry *Get();
    PWHashTable &First() { return fFirst; }
    PWHashTable &Second() { return fSecond; }
    bool InFirst(const PWString &name) const;
    bool InSecond(const PWString &name) const;

private:
    PWWidgetRegistry() : fFirst(true), fSecond(true) {}
    PWHashTable fFirst;
    PWHashTable fSecond;
    static PWWidgetRegistry *sInstance;
};

class PWWidget : public PWObject {
public:
    explicit PWWidget(PWWidget *parent);
    PWWidget(const PWWidget &) = delete;
    PWWidget &operator=(const PWWidget &) = delete;

    // ---- virtual operations, in this order (after PWObject's) ----
    ~PWWidget() override;
    virtual void GetBounds(PWRect *out, bool visibleOnly);
    virtual void AddChild(PWWidget *child);
    virtual void RemoveChild(PWWidget *child);
    virtual void Clear();
    virtual PWWidget *FirstFocusable();
    virtual PWWidget *LastFocusable();
    virtual PWWidget *NextChild(PWWidget *child);
    virtual PWWidget *PreviousChild(PWWidget *child);
    virtual bool CanLoseFocus() { return true; }
    virtual void Show(bool on);
    virtual bool IsShown();
    virtual void SetDisabled(bool on) { fDisabled = on ? 1 : 0; }
    virtual bool IsDisabled();
    virtual PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons);
    virtual PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled);
    virtual void InvalidateLayout();
    virtual void AutoHide(float seconds);
    virtual bool IsFocusable() { return false; }
    virtual void SetFocused(bool on);
    virtual int32_t GetTag() { return fTag; }
    virtual void SetName(const char *text);
    virtual void SetName(const PWString &text);
    virtual void SetHelp(const char *text);
    virtual void SetHelp(const PWString &text);
    virtual void SetFocus(PWWidget *widget);
    virtual void ResolvePath(const char *name, PWPath *out);
    virtual void Draw(PWRenderer *renderer, float alpha) {}
    virtual void DrawOverlay(PWRenderer *renderer, float alpha) {}
    virtual void DrawFocusPanel(PWRenderer *renderer, float alpha);

    // ---- tree ----
    void SetParent(PWWidget *parent);
    PWWidget *GetParent() const { return fParent; }
    const PWOwningPtrArray &GetChildren() const { return fChildren; }
    PWWidget *ChildAt(int32_t position) const { return static_cast<PWWidget *>(fChildren.Get(position)); }
    int32_t CountChildren() const { return fChildren.Count(); }
    // Back to front: the lowest depth first and, among equal depths, the
    // child added (or re-sorted) last at the end, in front of the others.
    const PWPtrArray &GetDepthList() const { return fDepthList; }
    bool IsLeaf() const { return fChildren.Count() == 0; }
    PWWidget *GetRoot();
    // 1 for this widget, the 1-based child that is or holds w, 0 outside.
    int32_t IndexOfDescendant(const PWWidget *w) const;
    // This widget or one of its descendants.
    bool Holds(const PWWidget *w) const;
    // Widgets the kit's own walks have stepped on (searches, scans, notices).
    static uint64_t VisitCount() { return sVisits; }

    // ---- geometry ----
    const PWRect &GetFrame() const { return fFrame; }
    int32_t Left() const { return fFrame.left; }
    int32_t Top() const { return fFrame.top; }
    int32_t Width() const { return fFrame.right - fFrame.left; }
    int32_t Height() const { return fFrame.bottom - fFrame.top; }
    void SetSize(int32_t width, int32_t height);
    void GetSize(int32_t *width, int32_t *height) const;
    void MoveTo(int32_t x, int32_t y);
    void SetMinSize(int32_t width, int32_t height);
    void SetMaxSize(int32_t width, int32_t height);
    void GetMinSize(int32_t *width, int32_t *height) const;
    void GetMaxSize(int32_t *width, int32_t *height) const;
    int32_t GetBoundsWidth();
    int32_t GetBoundsHeight();
    bool Contains(int32_t x, int32_t y) const;
    void SetSizeRule(int32_t horizontal, int32_t deltaX, int32_t vertical, int32_t deltaY);
    void ApplySizeRule();
    PWWidget *SetAnchor(PWWidget *target, int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV,
                        int32_t ownV, int32_t offsetY);
    PWWidget *AnchorToParent(int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV, int32_t ownV,
                             int32_t offsetY);
    PWWidget *GetAnchorTarget() const { return fAnchorTarget; }
    void ClearAnchor() { LeaveAnchorTarget(); }
    void Layout();
    void ClearLayoutPass();
    void SetLayoutNeeded() { fLayoutNeeded = 1; }
    bool IsLayoutNeeded() const { return fLayoutNeeded != 0; }

    // ---- opacity, fades and slides ----
    void SetOpacity(float value);
    float GetOpacity() const { return fOpacity; }
    float GetFadeRate() const { return fFadeRate; }
    bool IsVisible() const { return fOpacity > 0.0f || fFadeRate > 0.0f; }
    void Fade(float rate);
    void SlideContent(float fromX, float fromY, float toX, float toY, float duration);
    bool IsSliding();
    float ContentOffsetX() const { return fOffsetX; }
    float ContentOffsetY() const { return fOffsetY; }
    void FadeRange(int32_t first, int32_t last);
    double GetHideTime() const { return fHideTime; }
    PWWidget *GetFadeTarget() const { return fFadeTarget; }
    void SetFadeTarget(PWWidget *w);

    // ---- depth ----
    void SetDepth(int32_t depth);
    int32_t GetDepth() const { return fDepth; }

    // ---- focus and input ----
    PWWidget *GetRootFocus();
    void FocusNext();
    void FocusPrevious();
    PWWidget *DispatchKey(int32_t key, uint32_t modifiers, bool *handled);
    void SetFocusPanelEnabled(bool on);
    bool HasFocusPanel() const { return fFocusPanel != 0; }

    // ---- plain accessors ----
    PWTimer *GetTimer() const { return fTimer; }
    double Now() const;
    void SetTag(int32_t tag) { fTag = tag; }
    void SetCountsInBounds(bool on) { fCountsInBounds = on ? 1 : 0; }
    bool CountsInBounds() const { return fCountsInBounds != 0; }
    const PWString &GetName() const { return fName; }
    const PWString &GetHelp() const { return fHelp; }
    PWWidgetSkin *GetSkin();
    bool IsDisabledSelf() const { return fDisabled != 0; }

    // ---- drawing (PWWidgetDraw.cpp) ----
    void DrawRoot(PWRenderer *renderer, int32_t ms);
    void DrawTree(PWRenderer *renderer, float alpha);
    // On the root: a skin of that folder's "Library" images.
    void SetSkinFolder(const PWPath &folder);

protected:
    // A widget that keeps pointers to other widgets clears here those that
    // name a widget of the leaving subtree, so that no pointer crosses a cut.
    // A hook whose pointers all name the widget's own descendants is run for
    // the cuts below the widget only; a far one (pointers that may name any
    // widget of the tree) for every cut in its tree, and for the tree left
    // behind when its own part leaves.
    typedef void (*PWForgetHook)(PWWidget *self, PWWidget *leaving);
    void SetForgetHook(PWForgetHook hook, bool far = false);
    template <class T> static void ForgetIfIn(PWWidget *leaving, T *&field)
    {
        if (field && leaving->Holds(field))
            field = nullptr;
    }
    // The panel of controls: the focus panel around a rectangle.
    void DrawPanelAround(PWRenderer *renderer, float alpha, const PWRect &rect);
    static int32_t CompareDepths(const void *first, const void *second, void *context);
    void SetTimerOfTree(PWTimer *timer);
    void SetSkinOfTree(PWWidgetSkin *skin);
    void ApplyFocus(PWWidget *w, bool force);
    void Detach(PWWidget *child);
    static bool RemoveFromDepthList(PWPtrArray *list, PWWidget *child);
    // RemoveChild; dying: the child is being destroyed, its subtree needs
    // to forget nothing.
    void Unlink(PWWidget *child, bool dying);
    // This widget's fade target and forget hook, for the leaving part.
    void ForgetLeaving(PWWidget *leaving);
    // Joins or leaves the list of widgets with far pointers, as they now need.
    void UpdateFarListing();
    void LeaveAnchorTarget();
    // The root's focus without settling a search AddChild left owed.
    PWWidget *PeekRootFocus() { return GetRoot()->fFocused; }
    // Adds a child past any AddChild override: it takes this tree's skin and clock.
    void AttachChild(PWWidget *child);

    PWWidget *fParent;
    PWRect fFrame;
    int32_t fMinWidth, fMinHeight, fMaxWidth, fMaxHeight;
    PWOwningPtrArray fChildren;
    PWPtrArray fDepthList;
    PWWidget *fFocused;
    float fOffsetX, fOffsetY;
    float fSlideFromX, fSlideFromY, fSlideToX, fSlideToY;
    float fSlideStart, fSlideDuration;
    PWWidget *fAnchorTarget;
    int32_t fTargetH, fTargetV, fOwnH, fOwnV;
    int32_t fAnchorX, fAnchorY;
    int32_t fSizeRuleH, fSizeRuleV;
    int32_t fSizeDeltaX, fSizeDeltaY;
    uint8_t fFocusPanel;
    float fOpacity;
    float fFadeRate;
    float fFadeTime;
    PWString fName;
    PWString fHelp;
    int32_t fTag;
    uint8_t fFocusPanelEnabled;
    uint8_t fDisabled;
    double fHideTime;
    uint8_t fLayoutNeeded;
    PWWidget *fFadeTarget;
    PWTimer *fTimer;
    PWTimer *fOwnTimer;
    int32_t fDepth;
    uint8_t fCountsInBounds;
    uint8_t fLaidOut;
    PWWidgetSkin *fSkin;
    PWWidgetSkin *fOwnSkin;  // the root's, made by SetSkinFolder
    PWForgetHook fForget;
    uint64_t fDepthOrder;      // ties of depth: the later, the more in front
    uint64_t fDepthOrderNext;  // of the children
    PWWidget *fAnchoredFirst;  // the widgets anchored to this one
    PWWidget *fAnchorPrev, *fAnchorNext;
    PWWidget *fFarPrev, *fFarNext;
    uint8_t fFarListed;
    uint8_t fForgetFar;
    uint8_t fFocusOwed;  // root: an AddChild found nothing to focus yet

    static uint64_t sVisits;
    static PWWidget *sFarFirst;
};

// A byte of a float channel: 255 x value rounded, clamped.
PWColor32 PWWidgetColour(float r, float g, float b, float a);
// The rounded rectangle of panels, as a fan (kind 4) or a strip (kind 1).
void DrawRoundedRect(PWRenderer *renderer, const PWColor32 &colour, const PWDRect &rect, int32_t kind, float radius,
                     int32_t segments);
void DrawRoundedRect(PWRenderer *renderer, const PWColor32 &colour, const PWRect &rect, int32_t kind, float radius,
                     int32_t segments);
