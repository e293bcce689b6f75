/*
 * Provides the base widget: a tree of children kept in 1-based arrays, plus a depth-sorted copy
 * used for hit-testing, with anchor layout, size rules, fades, slides and a focus held by the
 * root. Joining a tree hands a widget the parent's skin and timer, and Detach gives a leaving
 * subtree a timer of its own. Unlink takes a child out of the tree: it detaches it, calls
 * ForgetLeaving on the ancestors above the cut and on widgets of the global far list on either
 * side of it, and moves the focus if it was inside. Focus requested before anything focusable
 * exists is recorded as owed and settled later by GetRootFocus.
 */
#include "bar/widgets/PWWidget.h"

#include "framework/core/PWTimer.h"

PWWidgetRegistry *PWWidgetRegistry::sInstance = nullptr;
uint64_t PWWidget::sVisits = 0;
PWWidget *PWWidget::sFarFirst = nullptr;

// The registry is created on first use and registered for shutdown together with the address of
// the pointer that holds it.
PWWidgetRegistry *PWWidgetRegistry::Get()
{
    if (!sInstance) {
        sInstance = new PWWidgetRegistry();
        PWObject::AddShutdownObject(sInstance, &sInstance);
    }
    return sInstance;
}

// Only presence matters; the stored value is discarded.
bool PWWidgetRegistry::InFirst(const PWString &name) const
{
    void *value = nullptr;
    return fFirst.GetByName(name.Text(), name.Length(), nullptr, &value) != 0;
}

bool PWWidgetRegistry::InSecond(const PWString &name) const
{
    void *value = nullptr;
    return fSecond.GetByName(name.Text(), name.Length(), nullptr, &value) != 0;
}

static PWTimer *NewWidgetTimer()
{
    PWTimer *timer = new PWTimer();
    timer->SetSmoothing(10);
    return timer;
}

// Limits of -1 mean no limit, because Limited ignores values that are not above zero. Each widget
// starts with its own timer and as its own fade target.
PWWidget::PWWidget(PWWidget *parent)
    : fParent(nullptr), fFrame{0, 0, 10, 10}, fMinWidth(-1), fMinHeight(-1), fMaxWidth(-1), fMaxHeight(-1),
      fDepthList(kPWArraySorted), fFocused(nullptr), fOffsetX(0), fOffsetY(0), fSlideFromX(0), fSlideFromY(0),
      fSlideToX(0), fSlideToY(0), fSlideStart(0), fSlideDuration(0), fAnchorTarget(nullptr), fTargetH(0),
      fTargetV(0), fOwnH(0), fOwnV(0), fAnchorX(0), fAnchorY(0), fSizeRuleH(0), fSizeRuleV(0), fSizeDeltaX(0),
      fSizeDeltaY(0), fFocusPanel(0), fOpacity(1.0f), fFadeRate(0), fFadeTime(0), fTag(0), fFocusPanelEnabled(1),
      fDisabled(0), fHideTime(0), fLayoutNeeded(1), fFadeTarget(this), fTimer(nullptr), fOwnTimer(nullptr),
      fDepth(0), fCountsInBounds(1), fLaidOut(0), fSkin(nullptr), fOwnSkin(nullptr), fForget(nullptr),
      fDepthOrder(0), fDepthOrderNext(0), fAnchoredFirst(nullptr), fAnchorPrev(nullptr), fAnchorNext(nullptr),
      fFarPrev(nullptr), fFarNext(nullptr), fFarListed(0), fForgetFar(0), fFocusOwed(0)
{
    fDepthList.SetComparator(CompareDepths, nullptr);
    fOwnTimer = NewWidgetTimer();
    fTimer = fOwnTimer;
    // Joining runs while only the base part exists, so virtual calls made on the new child during
    // its parent's AddChild reach PWWidget's versions, not a subclass's.
    SetParent(parent);
}

PWWidget::~PWWidget()
{
    // Leave the tree first, so that nothing in it keeps pointing here.
    if (fParent)
        fParent->Unlink(this, true);
    // No widget stays anchored here, nor listed as holding far pointers.
    LeaveAnchorTarget();
    while (fAnchoredFirst)
        fAnchoredFirst->LeaveAnchorTarget();
    // With no hook and itself as fade target, UpdateFarListing takes the widget off the far list.
    fForget = nullptr;
    fFadeTarget = this;
    UpdateFarListing();
    // The children go with this widget: they need not detach one by one.
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->fParent = nullptr;
    fDepthList.RemoveAll();
    fFocused = nullptr;
    fChildren.RemoveAll();
    // Only a widget outside any tree still owns a timer; a widget in a tree uses the tree's timer.
    delete fOwnTimer;
    if (fOwnSkin)
        fOwnSkin->Release();
}

// Back to front: ascending depth, then the order of arrival, so that a new
// child goes at the end and every child has a place of its own to be found
// at. Three-way, so that any two depths keep their order.
int32_t PWWidget::CompareDepths(const void *first, const void *second, void *)
{
    ++sVisits;
    const PWWidget *a = *static_cast<PWWidget *const *>(first);
    const PWWidget *b = *static_cast<PWWidget *const *>(second);
    if (!a || !b)
        return 0;
    if (a->fDepth != b->fDepth)
        return a->fDepth < b->fDepth ? 1 : -1;
    return a->fDepthOrder < b->fDepthOrder ? 1 : a->fDepthOrder > b->fDepthOrder ? -1 : 0;
}

// Returns zero when there is no timer.
double PWWidget::Now() const { return fTimer ? fTimer->Seconds() : 0.0; }

PWWidget *PWWidget::GetRoot()
{
    PWWidget *w = this;
    while (w->fParent)
        w = w->fParent;
    return w;
}

PWWidgetSkin *PWWidget::GetSkin()
{
    for (PWWidget *w = this; w; w = w->fParent)
        if (w->fSkin)
            return w->fSkin;
    return nullptr;
}

// Also true for the widget itself; it walks w's parent chain, so a null w gives false.
bool PWWidget::Holds(const PWWidget *w) const
{
    for (const PWWidget *p = w; p; p = p->fParent, ++sVisits)
        if (p == this)
            return true;
    return false;
}

// Returns the 1-based position in fChildren of the child on the path from w up to this widget, 1
// for this widget itself, and 0 for null or for a widget outside.
int32_t PWWidget::IndexOfDescendant(const PWWidget *w) const
{
    if (!w)
        return 0;
    if (w == this)
        return 1;
    for (const PWWidget *p = w; p; p = p->fParent, ++sVisits)
        if (p->fParent == this)
            return fChildren.Find(p);
    return 0;
}

void PWWidget::SetTimerOfTree(PWTimer *timer)
{
    fTimer = timer;
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->SetTimerOfTree(timer);
}

void PWWidget::SetSkinOfTree(PWWidgetSkin *skin)
{
    fSkin = skin;
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->SetSkinOfTree(skin);
}

// ---------------------------------------------------------------------------
// tree

// Depth and order of arrival place every child: a binary search finds it.
bool PWWidget::RemoveFromDepthList(PWPtrArray *list, PWWidget *child)
{
    // When the search misses, a linear scan by pointer finds the entry; false means the child was
    // not listed.
    int32_t position = list->Find(child);
    for (int32_t i = 1; !position && i <= list->Count(); ++i, ++sVisits)
        if (list->Get(i) == child)
            position = i;
    return position && list->RemoveAt(position);
}

void PWWidget::SetParent(PWWidget *parent)
{
    // A root holding focus for itself drops it before it moves, as AddChild does for a joining
    // root.
    if (!fParent && fFocused) {
        PWWidget *old = fFocused;
        fFocused = nullptr;
        old->SetFocused(false);
    }
    if (fParent)
        fParent->RemoveChild(this);
    // Becoming a root keeps the current timer, which Detach supplied, but loses the skin.
    if (!parent) {
        fSkin = nullptr;
        return;
    }
    parent->AddChild(this);
    // fParent is read back because the parent's AddChild may refuse the child or place it
    // elsewhere, as PWPresetPanel does with its items.
    if (fParent) {
        SetSkinOfTree(fParent->GetSkin());
        delete fOwnTimer;
        fOwnTimer = nullptr;
        SetTimerOfTree(fParent->fTimer);
    }
}

// Links the child without removing it from an old parent; SetParent and AttachChild do that first.
void PWWidget::AddChild(PWWidget *child)
{
    if (!child || child == this)
        return;
    child->fParent = this;
    // A root joining a tree gives up the focus it kept for itself.
    if (PWWidget *old = child->fFocused) {
        child->fFocused = nullptr;
        old->SetFocused(false);
    }
    child->fFocusOwed = 0;
    fChildren.Add(child);
    // Each child gets a new arrival stamp, so it sorts after earlier children of the same depth.
    child->fDepthOrder = ++fDepthOrderNext;
    fDepthList.Add(child);
    PWWidget *root = GetRoot();
    // If the root has no focus, the child's first focusable, visible widget takes it; otherwise
    // the focus is recorded as owed.
    if (root->fFocused)
        return;
    // A widget under construction is not focusable yet: rather than search
    // the tree at every child added, the search waits for the focus to be
    // asked for.
    PWWidget *f = child->FirstFocusable();
    if (f && f->IsFocusable() && f->IsVisible())
        SetFocus(f);
    else
        root->fFocusOwed = 1;
}

// Calls PWWidget::AddChild directly so a subclass's AddChild cannot redirect the child, then
// shares this tree's skin and timer.
void PWWidget::AttachChild(PWWidget *child)
{
    if (!child || child == this)
        return;
    if (child->fParent)
        child->fParent->RemoveChild(child);
    PWWidget::AddChild(child);
    child->SetSkinOfTree(GetSkin());
    delete child->fOwnTimer;
    child->fOwnTimer = nullptr;
    child->SetTimerOfTree(fTimer);
}

void PWWidget::Detach(PWWidget *child)
{
    // A widget that is not a child is ignored.
    const int32_t position = fChildren.Find(child);
    if (!position)
        return;
    fChildren.Items()[position - 1] = nullptr;  // leaves without being deleted
    fChildren.RemoveAt(position);
    RemoveFromDepthList(&fDepthList, child);
    child->fParent = nullptr;
    // The child drops its own anchor; anchors inside the child's subtree survive the move.
    child->LeaveAnchorTarget();
    // Siblings anchored to the child lose their target; its own children
    // keep it.
    for (PWWidget *a = child->fAnchoredFirst, *next; a; a = next) {
        ++sVisits;
        next = a->fAnchorNext;
        if (a->fParent != child)
            a->LeaveAnchorTarget();
    }
    // The leaver keeps no pointer to this tree's clock.
    if (!child->fOwnTimer) {
        child->fOwnTimer = NewWidgetTimer();
        child->SetTimerOfTree(child->fOwnTimer);
    }
}

void PWWidget::RemoveChild(PWWidget *child) { Unlink(child, false); }

void PWWidget::Unlink(PWWidget *child, bool dying)
{
    if (!child || child->fParent != this)
        return;
    PWWidget *root = GetRoot();
    PWWidget *focus = root->fFocused;
    // Whether the focus lies in the leaving subtree is noted before Detach breaks the parent chain
    // that Holds walks.
    const bool focusInside = focus && child->Holds(focus);
    Detach(child);
    // A pointer to a descendant is lost only by the widgets above the cut.
    for (PWWidget *w = this; w; w = w->fParent) {
        ++sVisits;
        // Far-listed ancestors are skipped here because the loop below reaches them.
        if (!w->fFarListed)
            w->ForgetLeaving(child);
    }
    // Far pointers (a page's opener is whatever had the focus) may cross the
    // cut either way: both parts hear of the other.
    for (PWWidget *h = sFarFirst, *next; h; h = next) {
        ++sVisits;
        // next is read first because ForgetLeaving may take h off the list.
        next = h->fFarNext;
        if (child->Holds(h)) {
            // A far holder inside the subtree hears that the rest of the old tree left it; this is
            // skipped when the subtree is being destroyed.
            if (!dying)
                h->ForgetLeaving(root);
        } else if (h->GetRoot() == root) {
            h->ForgetLeaving(child);
        }
    }
    // The focus is taken without asking CanLoseFocus and given to this parent, or, if that is not
    // focusable, to the first focusable widget.
    if (focusInside) {
        root->fFocused = nullptr;
        focus->SetFocused(false);
        root->ApplyFocus(this, true);
    }
}

void PWWidget::ForgetLeaving(PWWidget *leaving)
{
    // A fade target in the leaving part falls back to the widget itself before the hook runs.
    if (fFadeTarget != this && leaving->Holds(fFadeTarget))
        SetFadeTarget(this);
    if (fForget)
        fForget(this, leaving);
}

void PWWidget::SetForgetHook(PWForgetHook hook, bool far)
{
    fForget = hook;
    fForgetFar = far ? 1 : 0;
    UpdateFarListing();
}

void PWWidget::SetFadeTarget(PWWidget *w)
{
    fFadeTarget = w ? w : this;
    UpdateFarListing();
}

void PWWidget::UpdateFarListing()
{
    // A widget is far-listed when its hook asked for far notice or its fade target is another
    // widget, since both may point outside its own subtree. The list is doubly linked from
    // sFarFirst, with new entries at the front.
    const bool far = (fForget && fForgetFar) || fFadeTarget != this;
    if (far == (fFarListed != 0))
        return;
    if (far) {
        fFarPrev = nullptr;
        fFarNext = sFarFirst;
        if (sFarFirst)
            sFarFirst->fFarPrev = this;
        sFarFirst = this;
    } else {
        if (fFarPrev)
            fFarPrev->fFarNext = fFarNext;
        else
            sFarFirst = fFarNext;
        if (fFarNext)
            fFarNext->fFarPrev = fFarPrev;
        fFarPrev = fFarNext = nullptr;
    }
    fFarListed = far ? 1 : 0;
}

void PWWidget::Clear()
{
    PWWidget *root = GetRoot();
    // Focus held inside is released first, so deleting its holder does not move it elsewhere;
    // afterwards it goes to the first focusable widget left.
    const bool focusInside = root->fFocused && root->fFocused != this && Holds(root->fFocused);
    if (focusInside)
        SetFocus(nullptr);
    // Deletes from the last child; each destructor unlinks its widget, so the count drops every
    // time.
    while (fChildren.Count() > 0)
        delete ChildAt(fChildren.Count());
    if (focusInside)
        SetFocus(FirstFocusable());
}

PWWidget *PWWidget::FirstFocusable()
{
    const int32_t n = fChildren.Count();
    // Direct children are tried before any deeper widget. The widget itself is returned when
    // nothing qualifies, so callers check IsFocusable.
    for (int32_t i = 1; i <= n; ++i, ++sVisits)
        if (ChildAt(i)->IsFocusable())
            return ChildAt(i);
    for (int32_t i = 1; i <= n; ++i, ++sVisits) {
        PWWidget *f = ChildAt(i)->FirstFocusable();
        if (f && f->IsFocusable())
            return f;
    }
    return this;
}

PWWidget *PWWidget::LastFocusable()
{
    const int32_t n = fChildren.Count();
    // A focusable child is descended into for its last focusable widget.
    for (int32_t i = n; i >= 1; --i)
        if (ChildAt(i)->IsFocusable())
            return ChildAt(i)->LastFocusable();
    for (int32_t i = n; i >= 1; --i) {
        PWWidget *f = ChildAt(i)->LastFocusable();
        if (f && f->IsFocusable())
            return f;
    }
    return this;
}

PWWidget *PWWidget::NextChild(PWWidget *child)
{
    const int32_t position = fChildren.Find(child);
    if (position && position < fChildren.Count())
        return ChildAt(position + 1);
    // Past the last child the search climbs to the parent; at the root the child itself is
    // returned.
    return fParent ? fParent->NextChild(this) : child;
}

PWWidget *PWWidget::PreviousChild(PWWidget *child)
{
    const int32_t position = fChildren.Find(child);
    if (position > 1)
        return ChildAt(position - 1);
    return fParent ? fParent->PreviousChild(this) : child;
}

void PWWidget::Show(bool on)
{
    // Sets the opacity at once and stops any fade.
    fOpacity = on ? 1.0f : 0.0f;
    fFadeRate = 0;
    fFadeTime = (float)Now();
}

bool PWWidget::IsShown()
{
    if (fParent && !fParent->IsShown())
        return false;
    // A widget is shown only when every ancestor is shown, its opacity is above 0.1 and it is not
    // disabled, itself or through a parent.
    return fOpacity > 0.1f && !IsDisabled();
}

bool PWWidget::IsDisabled() { return fDisabled || (fParent && fParent->IsDisabled()); }

PWWidget *PWWidget::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    if (!IsShown())
        return nullptr;
    // Front first; a child's press may take children away.
    for (int32_t i = fDepthList.Count(); i >= 1; --i) {
        // A child's press may remove children, so positions past the shrunken list are skipped.
        if (i > fDepthList.Count())
            continue;
        PWWidget *child = static_cast<PWWidget *>(fDepthList.Get(i));
        if (!child->IsShown())
            continue;
        PWRect b;
        child->GetBounds(&b, true);
        // Child bounds are in this widget's coordinates, and points on an edge do not count as
        // hits. The point passed on is made relative to the child's top left.
        if (x > b.left && x < b.right && y > b.top && y < b.bottom) {
            if (PWWidget *hit = child->MouseDown(x - child->Left(), y - child->Top(), buttons))
                return hit;
        }
    }
    // A press that hits no child pulls the focus into this widget when the focus lies outside it.
    if (!Holds(GetRootFocus()))
        SetFocus(FirstFocusable());
    return this;
}

PWWidget *PWWidget::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    // Up and down move the focus and count as handled; other keys bubble up, and the root returns
    // null.
    if (key == kPWKeyUp || key == kPWKeyDown) {
        if (key == kPWKeyUp)
            FocusPrevious();
        else
            FocusNext();
        if (handled)
            *handled = true;
        return nullptr;
    }
    return fParent ? fParent->HandleKey(key, modifiers, handled) : nullptr;
}

void PWWidget::InvalidateLayout()
{
    fLayoutNeeded = 1;
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->InvalidateLayout();
}

void PWWidget::AutoHide(float seconds)
{
    // A negative time cancels hiding; any other time fades the widget in and sets the hide time,
    // so AutoHide(0) sets it to now.
    if (seconds < 0) {
        fHideTime = 0;
        return;
    }
    Fade(3.0f);
    fHideTime = Now() + seconds;
}

// The focus flag is set only while the focus panel is enabled.
void PWWidget::SetFocused(bool on) { fFocusPanel = on && fFocusPanelEnabled ? 1 : 0; }

void PWWidget::SetName(const char *text) { fName = PWString(text); }
void PWWidget::SetName(const PWString &text) { fName = text; }
void PWWidget::SetHelp(const char *text) { fHelp = PWString(text); }
void PWWidget::SetHelp(const PWString &text) { fHelp = text; }

void PWWidget::SetFocus(PWWidget *widget)
{
    // Non-roots clear their own record and pass the request up; only the root holds the focus.
    if (fParent) {
        fFocused = nullptr;
        fParent->SetFocus(widget);
        return;
    }
    ApplyFocus(widget, false);
}

// The root's half of SetFocus; force: the holder is leaving the tree and
// cannot keep the focus.
void PWWidget::ApplyFocus(PWWidget *w, bool force)
{
    PWWidget *root = GetRoot();
    if (root != this) {
        root->ApplyFocus(w, force);
        return;
    }
    fFocusOwed = 0;
    // A widget outside the tree is refused: its deletion would not reach here.
    if (w && !Holds(w))
        return;
    // A widget that cannot take focus, or is transparent and not fading in, is replaced by the
    // first focusable visible widget, or else by none.
    if (w && (!w->IsFocusable() || (w->fOpacity <= 0 && w->fFadeRate <= 0))) {
        w = FirstFocusable();
        if (w && (!w->IsFocusable() || !w->IsVisible()))
            w = nullptr;
    }
    if (w == fFocused)
        return;
    // The current holder can veto the change unless force is set.
    if (fFocused && !force && !fFocused->CanLoseFocus())
        return;
    PWWidget *old = fFocused;
    fFocused = w;
    if (old)
        old->SetFocused(false);
    if (w && fFocusPanelEnabled && w->IsFocusable())
        w->SetFocused(true);
}

void PWWidget::ResolvePath(const char *name, PWPath *out)
{
    PWWidgetSkin *skin = GetSkin();
    // Names resolve against the skin's base folder when one is set and non-empty.
    out->Set(name, -1, skin && !skin->BaseFolder().IsEmpty() ? &skin->BaseFolder() : nullptr);
}

// ---------------------------------------------------------------------------
// geometry

void PWWidget::GetBounds(PWRect *out, bool visibleOnly)
{
    *out = fFrame;
    for (int32_t i = 1; i <= fChildren.Count(); ++i) {
        PWWidget *c = ChildAt(i);
        // Children that do not count in bounds, and hidden ones when visibleOnly is set, are left
        // out. The rest are shifted by this frame's top left and merged in the parent's
        // coordinates.
        if (!c->fCountsInBounds || (visibleOnly && !c->IsVisible()))
            continue;
        PWRect b;
        c->GetBounds(&b, visibleOnly);
        b.left += fFrame.left;
        b.right += fFrame.left;
        b.top += fFrame.top;
        b.bottom += fFrame.top;
        if (b.left < out->left)
            out->left = b.left;
        if (b.top < out->top)
            out->top = b.top;
        if (b.right > out->right)
            out->right = b.right;
        if (b.bottom > out->bottom)
            out->bottom = b.bottom;
    }
}

static int32_t Limited(int32_t v, int32_t low, int32_t high)
{
    // Limits that are not above zero are ignored: Limited(200, 30, 128) gives 128, and
    // Limited(200, -1, -1) gives 200.
    if (low > 0 && v < low)
        return low;
    if (high > 0 && v > high)
        return high;
    return v;
}

void PWWidget::SetSize(int32_t width, int32_t height)
{
    fFrame.right = fFrame.left + Limited(width, fMinWidth, fMaxWidth);
    fFrame.bottom = fFrame.top + Limited(height, fMinHeight, fMaxHeight);
    // Children whose size follows this widget's size resize too.
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->ApplySizeRule();
    InvalidateLayout();
}

void PWWidget::GetSize(int32_t *width, int32_t *height) const
{
    *width = Width();
    *height = Height();
}

void PWWidget::MoveTo(int32_t x, int32_t y)
{
    const int32_t w = Width(), h = Height();
    fFrame = {x, y, x + w, y + h};
}

void PWWidget::SetMinSize(int32_t width, int32_t height)
{
    fMinWidth = width;
    fMinHeight = height;
}

void PWWidget::SetMaxSize(int32_t width, int32_t height)
{
    fMaxWidth = width;
    fMaxHeight = height;
}

void PWWidget::GetMinSize(int32_t *width, int32_t *height) const
{
    *width = fMinWidth;
    *height = fMinHeight;
}

void PWWidget::GetMaxSize(int32_t *width, int32_t *height) const
{
    *width = fMaxWidth;
    *height = fMaxHeight;
}

int32_t PWWidget::GetBoundsWidth()
{
    PWRect b;
    GetBounds(&b, true);
    return b.right - b.left;
}

int32_t PWWidget::GetBoundsHeight()
{
    PWRect b;
    GetBounds(&b, true);
    return b.bottom - b.top;
}

bool PWWidget::Contains(int32_t x, int32_t y) const { return x > 0 && x < Width() && y > 0 && y < Height(); }

void PWWidget::SetSizeRule(int32_t horizontal, int32_t deltaX, int32_t vertical, int32_t deltaY)
{
    fSizeRuleH = horizontal;
    fSizeDeltaX = deltaX;
    fSizeRuleV = vertical;
    fSizeDeltaY = deltaY;
    fLayoutNeeded = 1;
}

void PWWidget::ApplySizeRule()
{
    if (fSizeRuleH == 0 && fSizeRuleV == 0)
        return;
    int32_t w = Width(), h = Height();
    // Rule 1 makes that dimension the parent's plus the delta, or 0 without a parent: a parent
    // height of 700 with delta 0 gives 700. SetSize runs only when the size actually changes.
    if (fSizeRuleH == 1)
        w = fParent ? fParent->Width() + fSizeDeltaX : 0;
    if (fSizeRuleV == 1)
        h = fParent ? fParent->Height() + fSizeDeltaY : 0;
    if (w != Width() || h != Height())
        SetSize(w, h);
}

PWWidget *PWWidget::SetAnchor(PWWidget *target, int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV,
                              int32_t ownV, int32_t offsetY)
{
    // Only the parent or a sibling can be a target; anything else is ignored and returned
    // unchanged.
    if (!target || target == this)
        return target;
    if (target != fParent && !(fParent && target->fParent == fParent))
        return target;
    LeaveAnchorTarget();
    fAnchorTarget = target;
    fAnchorPrev = nullptr;
    // The widget joins the front of the target's list of anchored widgets, which Detach and the
    // destructor walk.
    fAnchorNext = target->fAnchoredFirst;
    if (fAnchorNext)
        fAnchorNext->fAnchorPrev = this;
    target->fAnchoredFirst = this;
    fTargetH = targetH;
    fOwnH = ownH;
    fAnchorX = offsetX;
    fTargetV = targetV;
    fOwnV = ownV;
    fAnchorY = offsetY;
    fLayoutNeeded = 1;
    return target;
}

void PWWidget::LeaveAnchorTarget()
{
    if (!fAnchorTarget)
        return;
    if (fAnchorPrev)
        fAnchorPrev->fAnchorNext = fAnchorNext;
    else
        fAnchorTarget->fAnchoredFirst = fAnchorNext;
    if (fAnchorNext)
        fAnchorNext->fAnchorPrev = fAnchorPrev;
    fAnchorPrev = fAnchorNext = nullptr;
    fAnchorTarget = nullptr;
}

PWWidget *PWWidget::AnchorToParent(int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV, int32_t ownV,
                                   int32_t offsetY)
{
    return SetAnchor(fParent, targetH, ownH, offsetX, targetV, ownV, offsetY);
}

void PWWidget::ClearLayoutPass()
{
    fLaidOut = 0;
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->ClearLayoutPass();
}

void PWWidget::Layout()
{
    // Each widget is placed once per pass. ClearLayoutPass resets the flag, which also stops
    // anchor cycles.
    if (fLaidOut)
        return;
    fLayoutNeeded = 0;
    ApplySizeRule();
    fLaidOut = 1;
    if (PWWidget *t = fAnchorTarget) {
        // The target is laid out first so its frame is final.
        t->Layout();
        const int32_t tw = t->Width(), th = t->Height(), w = Width(), h = Height();
        // With a parent frame from 0 to 1000, fTargetH 1, fOwnH 1, a width of 150 and an offset of
        // -10, x = 1000 - 150 - 10 = 840. A parent target is measured from its own top left.
        int32_t px = fTargetH == 1 ? t->fFrame.right : fTargetH == 2 ? t->fFrame.left
                   : fTargetH == 3 ? t->fFrame.left + tw / 2 : 0;
        int32_t py = fTargetV == 3 ? t->fFrame.top + th / 2 : fTargetV == 4 ? t->fFrame.top
                   : fTargetV == 5 ? t->fFrame.bottom : 0;
        const int32_t ax = fOwnH == 1 ? -w : fOwnH == 3 ? -(w / 2) : 0;
        const int32_t ay = fOwnV == 3 ? -(h / 2) : fOwnV == 5 ? -h : 0;
        if (t == fParent) {
            px -= t->fFrame.left;
            py -= t->fFrame.top;
        }
        MoveTo(px + ax + fAnchorX, py + ay + fAnchorY);
    }
    for (int32_t i = 1; i <= fChildren.Count(); ++i)
        ChildAt(i)->Layout();
}

// ---------------------------------------------------------------------------
// opacity and motion

void PWWidget::SetOpacity(float value) { fOpacity = value < 0 ? 0.0f : value > 1 ? 1.0f : value; }

// Only records the rate and start time; the opacity is not changed here.
void PWWidget::Fade(float rate)
{
    fFadeTime = (float)Now();
    fFadeRate = rate;
}

void PWWidget::SlideContent(float fromX, float fromY, float toX, float toY, float duration)
{
    fSlideFromX = fromX;
    fSlideFromY = fromY;
    fSlideToX = toX;
    fSlideToY = toY;
    fSlideStart = (float)Now();
    fSlideDuration = duration;
    // The offset jumps to the start position at once.
    fOffsetX = fromX;
    fOffsetY = fromY;
}

bool PWWidget::IsSliding() { return fSlideStart + fSlideDuration > (float)Now(); }

void PWWidget::FadeRange(int32_t first, int32_t last)
{
    // first and last are zero-based: with five children, 1 and 2 fade the second and third in and
    // the rest out.
    for (int32_t i = 0; i < fChildren.Count(); ++i)
        ChildAt(i + 1)->Fade(i >= first && i <= last ? 3.0f : -3.0f);
}

void PWWidget::SetDepth(int32_t depth)
{
    // A listed widget is removed, restamped and reinserted, landing after the other children of
    // its new depth; an unlisted one only changes its depth.
    if (fParent && RemoveFromDepthList(&fParent->fDepthList, this)) {
        fDepth = depth;
        fDepthOrder = ++fParent->fDepthOrderNext;
        fParent->fDepthList.Add(this);
    } else {
        fDepth = depth;
    }
}

// ---------------------------------------------------------------------------
// focus and input

PWWidget *PWWidget::GetRootFocus()
{
    PWWidget *root = GetRoot();
    // Settles on first request the focus that AddChild recorded as owed.
    if (root->fFocusOwed && !root->fFocused)
        root->ApplyFocus(root->FirstFocusable(), false);
    root->fFocusOwed = 0;
    return root->fFocused;
}

void PWWidget::FocusNext()
{
    PWWidget *f = GetRootFocus();
    if (!f)
        return;
    // Moves to the next sibling's first focusable widget, climbing through parents past the last
    // child.
    PWWidget *n = f->fParent ? f->fParent->NextChild(f) : f;
    if (n)
        SetFocus(n->FirstFocusable());
}

void PWWidget::FocusPrevious()
{
    PWWidget *f = GetRootFocus();
    if (!f)
        return;
    PWWidget *n = f->fParent ? f->fParent->PreviousChild(f) : f;
    if (n)
        SetFocus(n->LastFocusable());
}

PWWidget *PWWidget::DispatchKey(int32_t key, uint32_t modifiers, bool *handled)
{
    bool local = false;
    // A null handled is replaced by a local, so handlers can always write it; a returned widget
    // counts as handled.
    if (!handled)
        handled = &local;
    *handled = false;
    PWWidget *f = GetRootFocus();
    if (!f)
        return nullptr;
    PWWidget *result = f->HandleKey(key, modifiers, handled);
    if (result)
        *handled = true;
    return result;
}

void PWWidget::SetFocusPanelEnabled(bool on)
{
    fFocusPanelEnabled = on ? 1 : 0;
    // Clears this widget's flag, then sets or clears the flag of the focused widget.
    fFocusPanel = 0;
    if (PWWidget *f = GetRootFocus())
        f->SetFocused(on);
}
