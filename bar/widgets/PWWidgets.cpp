/*
 * Implements the widgets declared in the header: an image view that turns its bitmap into a
 * renderer texture on demand, a text label that draws its string into that bitmap, a panel that
 * chains children into a column, a stack list that shows its children a page at a time, a menu
 * page and a pager that fades between pages. The image and text widgets share a lazy path. Setters
 * and loads only raise fRerender or fTextureDirty, GetBounds and Draw re-render the bitmap and
 * relayout, and PWImageWidget::Draw rebuilds the texture. The stack list keeps page boundaries in
 * fPageStarts, which Paginate fills from the children's current frames, and ScrollToPage and
 * SetFocus then move between pages, each calling the other. The menu page and the pager register
 * forget hooks that drop their pointers into children that leave.
 */
#include "bar/widgets/PWWidgets.h"

#include <math.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWFont.h"
#include "graphics/PWImageCodecs.h"
#include "graphics/PWPixMap.h"
#include "graphics/PWRenderer.h"

// ---------------------------------------------------------------------------
// image widget

PWImageWidget::PWImageWidget(PWWidget *parent)
    : PWWidget(parent), fImage(new PWDIBImage()), fTextureId(0), fRenderer(nullptr), fTextureDirty(0),
      fTextureOption(4)
{
}

// The texture is released through fRenderer, the renderer that created it, not through whichever
// renderer is drawing now; the widget's reference to fImage is then released.
PWImageWidget::~PWImageWidget()
{
    if (fRenderer && fTextureId)
        fRenderer->ReleaseResource(fTextureId);
    fImage->Release();
}

// Shrinks the bitmap to 1x1 instead of freeing it, so fImage stays usable; Draw skips any image
// under 2 pixels on a side, so a cleared widget draws nothing.
void PWImageWidget::Clear()
{
    fImage->Allocate(1, 1, 32);
    fTextureDirty = 1;
}

// Shared tail of the three loaders. On success (rc 0) the widget takes the bitmap's size; on
// failure it keeps its size, but the texture is marked dirty either way, and rc is passed back
// unchanged.
int PWImageWidget::Loaded(int rc)
{
    if (rc == 0)
        SetSize(fImage->GetPixMap()->width, fImage->GetPixMap()->height);
    fTextureDirty = 1;
    return rc;
}

int PWImageWidget::LoadFromPath(const PWPath &path) { return Loaded(path.LoadImageInto(false, fImage, nullptr)); }

int PWImageWidget::LoadFromImage(const PWImage *image)
{
    // A null source never touches fImage; kPWErrParameter goes through Loaded like any other
    // failure.
    return Loaded(image ? fImage->CopyFrom(image) : kPWErrParameter);
}

int PWImageWidget::LoadFromBuffer(const PWString &bytes) { return Loaded(LoadImageFromBuffer(bytes, false, fImage, nullptr)); }

void PWImageWidget::Draw(PWRenderer *renderer, float alpha)
{
    const PWPixMap *map = fImage->GetPixMap();
    // Nothing is drawn for a missing bitmap or one narrower or shorter than 2 pixels, which
    // includes the 1x1 image left by Clear.
    if (!fImage->GetPixels() || map->width < 2 || map->height < 2)
        return;
    // A dirty texture is released through the renderer that made it and forgotten, so the check
    // below builds a new one from the current bitmap.
    if (fTextureDirty && fTextureId) {
        if (fRenderer)
            fRenderer->ReleaseResource(fTextureId);
        fTextureId = 0;
    }
    // A texture is also rebuilt when this renderer does not know the id, for example when drawing
    // moves to another renderer; the new owner is recorded for the later release, and this is the
    // only place fTextureDirty is cleared.
    if (!renderer->HasResource(fTextureId)) {
        fTextureId = renderer->CreateTextureFromImage(fImage, (uint32_t)fTextureOption);
        fTextureDirty = 0;
        fRenderer = renderer;
    }
    // Texture creation can leave 0, and the widget then draws nothing.
    if (!fTextureId)
        return;
    // Widget opacity times the caller's alpha, e.g. 0.5 * 0.8 = 0.4; a disabled widget is also
    // tinted to 60% grey.
    const float b = fOpacity * alpha;
    const float level = IsDisabled() ? 0.6f : 1.0f;
    const PWColor32 colour = PWWidgetColour(level, level, level, b);
    // The frame is held in integers, while DrawTexture takes a rectangle of doubles.
    const PWDRect rect = {(double)fFrame.left, (double)fFrame.top, (double)fFrame.right, (double)fFrame.bottom};
    renderer->DrawTexture(fTextureId, &rect, &colour);
}

// ---------------------------------------------------------------------------
// text widget

PWTextWidget::PWTextWidget(PWWidget *parent)
    : PWImageWidget(parent), fFontSize(14), fShadow(1), fFontStyle(0x1001), fRerender(0)
{
    fTextColour = PWColor32::FromWord(0xFFFFFFFFu);
    fShadowColour = PWColor32::FromWord(0xFF000000u);
    fTextureOption = 2;
}

// Like the other setters below, this only raises fRerender; the label is redrawn at the next
// GetBounds or Draw, so several changes in a row cost one render.
void PWTextWidget::SetTextColor(const PWColor32 &colour)
{
    fTextColour = colour;
    Changed();
}

void PWTextWidget::SetShadowColor(const PWColor32 &colour)
{
    fShadowColour = colour;
    Changed();
}

void PWTextWidget::SetFontSize(int32_t size)
{
    fFontSize = size;
    Changed();
}

void PWTextWidget::SetFontStyle(int32_t style)
{
    fFontStyle = style;
    Changed();
}

void PWTextWidget::SetShadow(bool on)
{
    fShadow = on ? 1 : 0;
    Changed();
}

void PWTextWidget::Render()
{
    // Empty text gets a 16x16 bitmap filled with the image's current draw colour instead of a
    // string, and the widget size is left alone; SetText sets it to 0x0 for empty text.
    if (fText.IsEmpty()) {
        if (fImage->Allocate(16, 16, 32) == 0) {
            const PWColor32 colour = fImage->GetDrawColor();
            FillPixMapRect(fImage->GetPixMap(), &colour, fImage->GetBounds());
        }
        return;
    }
    // The font and the shadow colour are set on the image before drawing, while the text colour
    // travels in the request; the two flag words differ only by fShadow, and a widget without a
    // skin passes null for the scratch.
    fImage->SelectFont(PWString(""), fFontSize, (uint32_t)fFontStyle);
    fImage->SetDrawColor(fShadowColour);
    PWWidgetSkin *skin = GetSkin();
    PWTextRequest request = {&fText, 0, 0, fShadow ? 0x401002u : 0x400002u, skin ? skin->Scratch() : nullptr,
                             &fTextColour, nullptr};
    fImage->DrawString(request);
    // The widget takes the size of the drawn string, and the fresh layout pass moves anything
    // anchored to it; the texture is marked stale so the next Draw uploads the new bitmap.
    SetSize(fImage->GetPixMap()->width, fImage->GetPixMap()->height);
    ClearLayoutPass();
    Layout();
    fRerender = 0;
    fTextureDirty = 1;
}

void PWTextWidget::SetText(const PWString &text, bool force)
{
    // Read before fText changes: the text is rendered at once only if the label already showed
    // text or force is set. Otherwise fRerender defers it, so a label filled for the first time
    // renders at its first GetBounds or Draw.
    const bool hadText = !fText.IsEmpty();
    fText = text;
    fRerender = 1;
    fTextureDirty = 1;
    // An empty label takes no room, whatever it showed before.
    if (text.IsEmpty())
        SetSize(0, 0);
    if (hadText || force)
        Render();
}

void PWTextWidget::GetBounds(PWRect *out, bool visibleOnly)
{
    // Pending text is rendered first, so a caller measuring the label gets the size of its current
    // text, not the previous one.
    if (fRerender)
        Render();
    PWWidget::GetBounds(out, visibleOnly);
}

void PWTextWidget::Draw(PWRenderer *renderer, float alpha)
{
    // Either flag means the size may have changed through a render or a load, so layout is rerun
    // before the base Draw rebuilds the texture.
    if (fTextureDirty || fRerender) {
        if (fRerender)
            Render();
        ClearLayoutPass();
        Layout();
    }
    PWImageWidget::Draw(renderer, alpha);
}

// ---------------------------------------------------------------------------
// box panel

void PWBoxPanel::AddChild(PWWidget *child)
{
    if (!child)
        return;
    // ChildAt is 1-based, so this is the last child before the new one; it has to be read before
    // the base AddChild.
    PWWidget *previous = CountChildren() > 0 ? ChildAt(CountChildren()) : nullptr;
    PWWidget::AddChild(child);
    // The first child sits 6 pixels in from the panel's left and top; each later one is
    // left-aligned directly under its predecessor with no gap, giving a single column.
    if (!previous)
        child->SetAnchor(this, kPWAnchorLeft, kPWAnchorLeft, 6, kPWAnchorTop, kPWAnchorTop, 6);
    else
        child->SetAnchor(previous, kPWAnchorLeft, kPWAnchorLeft, 0, kPWAnchorBottom, kPWAnchorTop, 0);
}

void PWBoxPanel::Draw(PWRenderer *renderer, float alpha)
{
    // A pale yellow fill drawn as a triangle fan and a black outline drawn as a line strip, over
    // the same visible bounds; the push and pop give the caller back its model matrix.
    renderer->PushMatrix(kPWStackModel);
    PWRect b;
    GetBounds(&b, true);
    DrawRoundedRect(renderer, PWWidgetColour(1.0f, 1.0f, 0.8f, alpha), b, kPWTriangleFan, 2.0f, 40);
    DrawRoundedRect(renderer, PWWidgetColour(0, 0, 0, alpha), b, kPWLineStrip, 2.0f, 40);
    renderer->PopMatrix(kPWStackModel);
}

// ---------------------------------------------------------------------------
// stack list

PWStackList::PWStackList(PWWidget *parent)
    : PWWidget(parent), fCurrentPage(0), fLastPageStart(0), fSpacing(2), fOrientation(1), fRearrange(1),
      fInitialFocus(0)
{
    // fPageStarts always begins with item 0, so a list that was never paginated has one page
    // starting at its first item.
    fPageStarts.Add(0);
}

int32_t PWStackList::Near(int32_t item) const
{
    // Items here are 0-based while ChildAt is 1-based, hence item + 1. Orientation 1 measures tops
    // and bottoms; any other value measures lefts and rights.
    const PWWidget *w = ChildAt(item + 1);
    return fOrientation == 1 ? w->Top() : w->Left();
}

int32_t PWStackList::Far(int32_t item) const
{
    const PWRect &f = ChildAt(item + 1)->GetFrame();
    return fOrientation == 1 ? f.bottom : f.right;
}

void PWStackList::AddChild(PWWidget *child)
{
    if (!child)
        return;
    // The new child is not anchored here. fRearrange makes the next Draw call Arrange and keeps
    // SetFocus from paging until then.
    fRearrange = 1;
    PWWidget::AddChild(child);
    // The parent is asked for a layout because Arrange will resize the list.
    if (fParent)
        fParent->SetLayoutNeeded();
    else
        SetLayoutNeeded();
    // As it stands: settling a search owed for a child with nothing to
    // focus would walk the whole tree at every item.
    if (Holds(PeekRootFocus())) {
        // fInitialFocus is a 1-based child index; anything out of range, including the default 0,
        // falls back to the list's first focusable widget.
        if (fInitialFocus >= 1 && fInitialFocus <= CountChildren())
            SetFocus(ChildAt(fInitialFocus)->FirstFocusable());
        else
            SetFocus(FirstFocusable());
    }
}

void PWStackList::SetOrientation(int32_t orientation)
{
    fOrientation = orientation;
    Arrange();
}

void PWStackList::Arrange()
{
    fRearrange = 0;
    const int32_t n = CountChildren();
    for (int32_t i = 1; i <= n; ++i) {
        PWWidget *item = ChildAt(i);
        PWWidget *target = i == 1 ? this : ChildAt(i - 1);
        // Vertical: the first item is centred on the list and flush with its top, and each later
        // one is centred on its predecessor and fSpacing below it. Horizontal: the first is flush
        // with the list's left and centred vertically, and each later one sits fSpacing right of
        // its predecessor.
        if (fOrientation == 1) {
            if (i == 1)
                item->SetAnchor(target, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 0);
            else
                item->SetAnchor(target, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorBottom, kPWAnchorTop, fSpacing);
        } else {
            if (i == 1)
                item->SetAnchor(target, kPWAnchorLeft, kPWAnchorLeft, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
            else
                item->SetAnchor(target, kPWAnchorRight, kPWAnchorLeft, fSpacing, kPWAnchorCentre, kPWAnchorCentre, 0);
        }
    }
    // The anchors only take effect after a layout pass, and the size below is read from the frames
    // that pass produces.
    ClearLayoutPass();
    Layout();
    // The list spans from the first item's left and top to the last item's right and bottom: three
    // 20-pixel rows with spacing 2 give a height of 64.
    if (n > 0) {
        const PWRect &first = ChildAt(1)->GetFrame(), &last = ChildAt(n)->GetFrame();
        SetSize(last.right - first.left, last.bottom - first.top);
    }
    SetLayoutNeeded();
}

// Page k (0-based) starts at fPageStarts.Get(k + 1) and ends before the next start. The last page,
// and any index past it, runs instead from fLastPageStart to the end, which can overlap the page
// before so that the last page is full. With starts 0 and 3, fLastPageStart 2 and five items, page
// 0 is 0..2 and page 1 is 2..4.
void PWStackList::PageRange(int32_t page, int32_t *first, int32_t *last) const
{
    const int32_t pages = fPageStarts.Count(), n = CountChildren();
    if (page >= pages - 1) {
        *first = fLastPageStart;
        *last = n - 1;
    } else {
        *first = fPageStarts.Get(page + 1);
        *last = fPageStarts.Get(page + 2) - 1;
    }
}

void PWStackList::Paginate(int32_t length)
{
    fPageStarts.RemoveAll();
    fPageStarts.Add(0);
    const int32_t n = CountChildren();
    fLastPageStart = 0;
    if (n > 0) {
        // e is the near edge of the page being filled. An item whose far edge lies more than
        // length beyond e opens a new page, and e moves to that item; item 0 adds no start because
        // 0 is already there. Five 30-pixel rows with spacing 2 and length 100 have far edges 30,
        // 62, 94, 126 and 158, so item 3 starts page 1.
        int32_t e = Near(0);
        for (int32_t i = 0; i < n; ++i) {
            if (Far(i) - e > length) {
                if (i > 0)
                    fPageStarts.Add(i);
                if (i != n - 1)
                    e = Near(i);
            }
        }
        // Walks back from the end to the first item that would not fit on one page with the last
        // item; the item after it starts the last page. In the example, 158 - 100 = 58 and item 1
        // (near edge 32) is the first below it, so fLastPageStart is 2. If the last item alone
        // exceeds length it starts the page itself; if everything fits, the start stays 0.
        const int32_t end = Far(n - 1);
        for (int32_t j = n - 1; j >= 0; --j) {
            if (Near(j) < end - length) {
                fLastPageStart = j == n - 1 ? j : j + 1;
                break;
            }
        }
    }
    // Refocusing the current focus lets SetFocus page to wherever the focused item now falls;
    // ScrollToPage then reapplies the current page with the new starts, without animation.
    SetFocus(GetRootFocus());
    ScrollToPage(fCurrentPage, false);
}

bool PWStackList::ScrollToPage(int32_t page, bool animate)
{
    const int32_t pages = fPageStarts.Count(), n = CountChildren();
    // The page is clamped into range, so NextPage on the last page shows that page again instead
    // of failing.
    if (page > pages - 1)
        page = pages - 1;
    if (page < 0)
        page = 0;
    // With no items, or with a current page left over from older starts, the index is only stored
    // and nothing is shown or moved.
    if (n == 0 || fCurrentPage < 0 || fCurrentPage >= pages) {
        fCurrentPage = page;
        return true;
    }
    int32_t newFirst, newLast, curFirst, curLast;
    PageRange(page, &newFirst, &newLast);
    PageRange(fCurrentPage, &curFirst, &curLast);
    // Returns false only when the target page starts outside the current children, leaving the
    // current page unchanged.
    if (newFirst < 0 || newFirst >= n)
        return false;
    if (curFirst < 0 || curFirst >= n) {
        fCurrentPage = page;
        return true;
    }
    if (animate) {
        // The slide distance is how far the page's first item moves, taken from far edges. The
        // duration is |d| / 250 * 0.5 with a floor of 0.2, so a 300-pixel move takes 0.6 and a
        // 50-pixel move 0.2.
        const int32_t d = Far(curFirst) - Far(newFirst);
        if (d != 0) {
            float duration = (float)fabs((double)d) / 250.0f * 0.5f;
            if (duration < 0.2f)
                duration = 0.2f;
            if (fOrientation == 1)
                SlideContent(0, (float)d, 0, 0, duration);
            else
                SlideContent((float)d, 0, 0, 0, duration);
        }
    }
    const bool changed = page != fCurrentPage;
    fCurrentPage = page;
    // Focus moves to the new page's first item only when the page really changed and focus was
    // already inside the list. fCurrentPage is set before that, so the SetFocus override finds the
    // item on the current page and does not scroll again.
    ShowItems(newFirst, newLast);
    if (changed && Holds(GetRootFocus()))
        SetFocus(ChildAt(newFirst + 1)->FirstFocusable());
    return true;
}

int32_t PWStackList::ShowItems(int32_t first, int32_t last)
{
    const int32_t n = CountChildren();
    if (n == 0)
        return 0;
    // The range is clamped to the children; an empty or reversed range shows nothing and returns
    // 0.
    if (first < 0)
        first = 0;
    if (last > n - 1)
        last = n - 1;
    if (first > last)
        return 0;
    // The list shrinks to the span of the shown items along its axis, and the first child, which
    // the others hang from after Arrange, is pulled back by shift so that item first lands at the
    // list's near edge. With near edges 0, 32 and 64 and a far edge of 158 for item 4, showing
    // 2..4 gives a span of 94 and an offset of -64.
    const int32_t span = Far(last) - Near(first), shift = Near(first) - Near(0);
    if (fOrientation == 1) {
        SetSize(Width(), span);
        ChildAt(1)->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, -shift);
    } else {
        SetSize(span, Height());
        ChildAt(1)->SetAnchor(this, kPWAnchorLeft, kPWAnchorLeft, -shift, kPWAnchorCentre, kPWAnchorCentre, 0);
    }
    for (int32_t i = 0; i < n; ++i)
        ChildAt(i + 1)->Fade(i >= first && i <= last ? 6.0f : -0.9f);
    return last - first + 1;
}

bool PWStackList::FitItems(int32_t length)
{
    const int32_t n = CountChildren();
    if (n == 0)
        return false;
    int32_t minW, minH, maxW, maxH;
    // Only the first child's limits are read, and with two or more items they are checked only for
    // negative values.
    ChildAt(1)->GetMinSize(&minW, &minH);
    ChildAt(1)->GetMaxSize(&maxW, &maxH);
    if (n >= 2 && (minW < 0 || minH < 0 || maxW < 0 || maxH < 0))
        return false;
    // Each cell gets an equal share of length after the gaps, in integer division: 100 pixels over
    // 4 items with spacing 2 gives (100 - 6) / 4 = 23. Every child is set to that size in both
    // directions, or to the first child's minimum width or height where that is larger.
    const int32_t g = (length - (n - 1) * fSpacing) / n;
    for (int32_t i = 1; i <= n; ++i)
        ChildAt(i)->SetSize(minW > g ? minW : g, minH > g ? minH : g);
    return true;
}

void PWStackList::SetFocus(PWWidget *widget)
{
    // Paging only follows widgets inside the list, and not while an Arrange is pending.
    if (widget && widget != this && Holds(widget) && !fRearrange) {
        // IndexOfDescendant gives the 1-based child that holds widget; subtracting one makes it an
        // item index.
        const int32_t item = IndexOfDescendant(widget) - 1;
        // Steps one page at a time: back while the item comes before the current page, forward
        // while it reaches the next page's first item. The page count bounds the loop, so it ends
        // even if ScrollToPage cannot move.
        for (int32_t guard = fPageStarts.Count(); guard > 0; --guard) {
            int32_t first, last;
            PageRange(fCurrentPage, &first, &last);
            if (item < first && fCurrentPage > 0) {
                ScrollToPage(fCurrentPage - 1, true);
                continue;
            }
            if (fCurrentPage < fPageStarts.Count() - 1) {
                int32_t nextFirst, nextLast;
                PageRange(fCurrentPage + 1, &nextFirst, &nextLast);
                if (item >= nextFirst) {
                    ScrollToPage(fCurrentPage + 1, true);
                    continue;
                }
            }
            break;
        }
    }
    PWWidget::SetFocus(widget);
}

PWWidget *PWStackList::NextChild(PWWidget *child)
{
    // At the last child the child itself comes back, so stepping forward stops at the end of the
    // list; PreviousChild does the same at the first child.
    if (CountChildren() > 0 && child == ChildAt(CountChildren()))
        return child;
    return PWWidget::NextChild(child);
}

PWWidget *PWStackList::PreviousChild(PWWidget *child)
{
    if (CountChildren() > 0 && child == ChildAt(1))
        return child;
    return PWWidget::PreviousChild(child);
}

PWWidget *PWStackList::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    // Clicks during a slide are dropped, so no item is hit while the content is moving.
    if (IsSliding())
        return nullptr;
    return PWWidget::MouseDown(x, y, buttons);
}

void PWStackList::Draw(PWRenderer *, float)
{
    // The list draws nothing of its own; this is where an Arrange left pending by AddChild
    // happens.
    if (fRearrange)
        Arrange();
}

// ---------------------------------------------------------------------------
// menu page

PWMenuPage::PWMenuPage(PWWidget *parent) : PWStackList(parent), fOpener(nullptr)
{
    // Forget runs when a widget leaves, so that pointers into the leaving subtree are cleared.
    SetForgetHook(Forget, true);
}

void PWMenuPage::Forget(PWWidget *self, PWWidget *leaving)
{
    PWMenuPage *page = static_cast<PWMenuPage *>(self);
    ForgetIfIn(leaving, page->fOpener);
    // Matching entries are set to null rather than removed, so the slots keep lining up with item
    // indices.
    for (int32_t i = 1; i <= page->fRememberedFocus.Count(); ++i)
        if (leaving->Holds(static_cast<PWWidget *>(page->fRememberedFocus.Get(i))))
            page->fRememberedFocus.Set(i, nullptr);
}

void PWMenuPage::RememberFocus(PWWidget *widget)
{
    // The slot is the 1-based item that holds fOpener, and nothing is stored if the opener is not
    // inside this page. The array is padded with nulls up to the slot: with the opener in item 3
    // and one entry stored, two nulls are added and then slot 3 is set.
    const int32_t slot = IndexOfDescendant(fOpener);
    if (slot < 1)
        return;
    while (fRememberedFocus.Count() < slot)
        fRememberedFocus.Add(nullptr);
    fRememberedFocus.Set(slot, widget);
}

PWWidget *PWMenuPage::RecallFocus(PWWidget *item)
{
    // Returns null for an item outside the page or one whose slot was never filled.
    const int32_t slot = IndexOfDescendant(item);
    if (slot < 1 || slot > fRememberedFocus.Count())
        return nullptr;
    return static_cast<PWWidget *>(fRememberedFocus.Get(slot));
}

// ---------------------------------------------------------------------------
// pager

PWPager::PWPager(PWWidget *parent) : PWWidget(parent), fCurrentPage(nullptr), fCurrentIndex(0)
{
    SetForgetHook(Forget);
}

void PWPager::Forget(PWWidget *self, PWWidget *leaving)
{
    PWPager *pager = static_cast<PWPager *>(self);
    // Dropping the current page resets the index to 0 without showing another page; because
    // fCurrentPage is then null, the next AddPage shows its page.
    if (leaving->Holds(pager->fCurrentPage)) {
        pager->fCurrentPage = nullptr;
        pager->fCurrentIndex = 0;
    }
}

void PWPager::AddPage(PWWidget *page)
{
    if (!page || page == this)
        return;
    // Pages are made children of the pager, so that ShowPage's lookup in fChildren finds them.
    if (page->GetParent() != this)
        page->SetParent(this);
    if (!GetRootFocus())
        SetFocus(page->FirstFocusable());
    // Every page starts hidden. A page added while none is current becomes current at once; later
    // ones wait for ShowPage.
    page->Show(false);
    if (!fCurrentPage)
        ShowPage(page, 1.0f);
}

void PWPager::ShowPage(PWWidget *page, float rate)
{
    const int32_t position = fChildren.Find(page);
    // Find returns a 1-based position, or 0 for a widget that is not a child; that case is
    // ignored, as is the current page.
    if (!position || page == fCurrentPage)
        return;
    // Rates under 1 are raised to 1. The incoming page starts transparent and fades in while the
    // outgoing one fades out at the same rate.
    if (rate < 1.0f)
        rate = 1.0f;
    page->SetOpacity(0);
    page->Fade(rate);
    if (fCurrentPage)
        fCurrentPage->Fade(-rate);
    fCurrentPage = page;
    fCurrentIndex = position - 1;
    SetFocus(fCurrentPage->FirstFocusable());
}

void PWPager::ShowNextPage(float rate)
{
    const int32_t n = CountChildren();
    if (n == 0)
        return;
    // Wraps around: with three pages, index 2 goes to 0, which is ChildAt(1).
    const int32_t next = fCurrentIndex + 1 >= n ? 0 : fCurrentIndex + 1;
    ShowPage(ChildAt(next + 1), rate);
}

void PWPager::Show(bool on)
{
    // Only the current page follows the pager's own visibility; the other pages stay hidden.
    if (fCurrentPage)
        fCurrentPage->Show(on);
    PWWidget::Show(on);
}
