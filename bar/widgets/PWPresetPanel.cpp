/*
 * Shows a stack of menu pages along one edge of the parent, one page at a time, with page arrows,
 * back and hide buttons, a title image and an optional presets row. fPages holds every page opened
 * so far and fCurrentPage the one shown. PushPage reuses or creates the page after the current one
 * and slides it in; GoBack slides back to the page below and keeps the upper pages for reuse.
 * AddChild puts each added widget into the current page, and opens a new page first once the user
 * has pressed a key or button there. SetOrientation, SetTitle and AddChild only mark layout dirty;
 * Draw then runs Relayout, which sizes, paginates and focuses the items and updates the title and
 * arrows.
 */
#include "bar/widgets/PWPresetPanel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

PWPresetPanel::PWPresetPanel(PWWidget *parent, int32_t value, int32_t secondValue, bool withPresets)
    : PWWidget(nullptr), fCurrentPage(nullptr), fPresetsRow(nullptr), fPresetsTitle(nullptr), fToggle(nullptr),
      fArrows(nullptr), fUp(nullptr), fDown(nullptr), fBack(nullptr), fHide(nullptr), fInteracted(0),
      fAutoOpen(1), fLocked(0), fTitleImage(nullptr), fExtra(nullptr), fOrientation(1), fLabelGap(4),
      fValue(value), fSecondValue(secondValue), fLastDrawn(0), fTitleEnabled(0), fItemSizeOverride(0),
      fDefaultItemSize(75), fCompact(0), fRelayout(1)
{
    SetForgetHook(Forget, true);  // the extra widget may lie anywhere
    // Joining here, after the base constructor, lets the parent's AddChild call this class's
    // FirstFocusable, which returns the panel itself while no page exists.
    SetParent(parent);

    const PWString empty("");
    fArrows = new PWWidget(this);
    fUp = new PWImageButton(fArrows, empty, nullptr);
    fDown = new PWImageButton(fArrows, empty, nullptr);
    fBack = new PWImageButton(fArrows, empty, nullptr);
    fHide = new PWImageButton(fArrows, empty, nullptr);
    PWImageButton *arrows[4] = {fUp, fDown, fBack, fHide};
    for (PWImageButton *b : arrows) {
        b->SetSize(30, 30);
        b->SetPulsing(true);
    }
    // Tag 2 marks the back button for HandleKey and MouseDown, which both answer it with PopPage;
    // tag 4 makes MouseDown call AutoHide(0) on the fade target.
    fBack->SetTag(2);
    fHide->SetTag(4);
    PWPath path;
    ResolvePath("Library/hide.png", &path);
    fHide->SetImagePath(path);

    fTitleImage = new PWImageWidget(this);
    fTitleImage->SetOpacity(0);
    fTitleImage->Fade(-3.0f);
    fPresetsRow = new PWStackList(this);
    fPresetsRow->SetSpacing(0);
    fPresetsRow->SetOrientation(2);
    fPresetsRow->SetSize(150, fPresetsRow->Height());

    if (withPresets) {
        fPresetsTitle = new PWTextWidget(this);
        fPresetsTitle->SetFontSize(14);
        fPresetsTitle->SetText("Presets", true);
        fPresetsTitle->AnchorToParent(kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 0);
        fPresetsRow->SetAnchor(fPresetsTitle, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorBottom, kPWAnchorTop, 6);
        char text[64];
        // Five buttons with images 1.png to 5.png: each name holds the command that activates that
        // preset and each help the command that saves it. With the toggle they make six row
        // children, the range PressPreset accepts.
        for (int n = 1; n <= 5; ++n) {
            PWImageButton *b = new PWImageButton(fPresetsRow, empty, nullptr);
            b->SetSize(25, 25);
            snprintf(text, sizeof text, "Library/%d.png", n);
            ResolvePath(text, &path);
            b->SetImagePath(path);
            snprintf(text, sizeof text, "Pellucidworks.ActivateUserConfig( %d )", n);
            b->SetName(text);
            snprintf(text, sizeof text, "Pellucidworks.SaveUserConfig( %d )", n);
            b->SetHelp(text);
        }
        fToggle = new PWImageButton(fPresetsRow, empty, nullptr);
        fToggle->SetSize(25, 25);
        ResolvePath("Library/set.png", &path);
        fToggle->SetImagePath(path);
        ResolvePath("Library/setalt.png", &path);
        fToggle->SetAlternatePath(path);
        fToggle->SetName("Pellucidworks.TogglePresetButton()");
        fPresetsRow->SetDepth(1);
        fPresetsRow->Arrange();
    }

    // No page exists yet, so the next index is 0 and page 0 is created and attached; the panel is
    // then docked with orientation 1.
    PushPage();
    SetOrientation(1);
    fFocusPanel = 0;
}

void PWPresetPanel::Forget(PWWidget *self, PWWidget *leaving)
{
    PWPresetPanel *panel = static_cast<PWPresetPanel *>(self);
    // Walks backwards so RemoveAt does not shift pages still to be checked; a page goes when it is
    // the leaving widget or lies under it.
    for (int32_t i = panel->fPages.Count(); i >= 1; --i)
        if (leaving->Holds(static_cast<PWWidget *>(panel->fPages.Get(i))))
            panel->fPages.RemoveAt(i);
    // A lost current page falls back to the last page still listed, or to null, after which
    // AddChild adds straight to the panel.
    if (leaving->Holds(panel->fCurrentPage))
        panel->fCurrentPage =
            panel->fPages.Count() ? static_cast<PWMenuPage *>(panel->fPages.Get(panel->fPages.Count())) : nullptr;
    // Every part may be deleted from outside; the panel does without it.
    ForgetIfIn(leaving, panel->fExtra);
    ForgetIfIn(leaving, panel->fPresetsRow);
    ForgetIfIn(leaving, panel->fPresetsTitle);
    ForgetIfIn(leaving, panel->fToggle);
    ForgetIfIn(leaving, panel->fArrows);
    ForgetIfIn(leaving, panel->fUp);
    ForgetIfIn(leaving, panel->fDown);
    ForgetIfIn(leaving, panel->fBack);
    ForgetIfIn(leaving, panel->fHide);
    ForgetIfIn(leaving, panel->fTitleImage);
}

// fPages positions are 1-based and Find returns 0 for a missing page, so the result is zero-based:
// the first page gives 0, and no page or an unlisted one gives -1.
int32_t PWPresetPanel::CurrentIndex() const { return fCurrentPage ? fPages.Find(fCurrentPage) - 1 : -1; }

int32_t PWPresetPanel::GetDepth() const { return CurrentIndex() + 1; }

int32_t PWPresetPanel::RowBottom() const { return fPresetsRow ? fPresetsRow->GetFrame().bottom : 0; }

// Maps the orientation to the side value passed to PlaceLabel; orientation 3 and any other value
// give 3.
int32_t PWPresetPanel::LabelSide() const
{
    switch (fOrientation) {
    case 1: return 2;
    case 2: return 1;
    case 4: return 5;
    case 5: return 4;
    default: return 3;
    }
}

// Negative for orientations 1 and 5: with fLabelGap 4 the gap passed is -4, otherwise 4.
int32_t PWPresetPanel::LabelGap() const { return fOrientation == 1 || fOrientation == 5 ? -fLabelGap : fLabelGap; }

void PWPresetPanel::PlaceItemLabel(PWWidget *item)
{
    if (!item->IsFocusable())
        return;
    if (PWControl *control = dynamic_cast<PWControl *>(item))
        control->PlaceLabel(LabelSide(), LabelGap());
}

void PWPresetPanel::AddChild(PWWidget *child)
{
    // Null children and anything added while locked are dropped and end up with no parent.
    if (!child || fLocked)
        return;
    // The arrows, title image and presets row are created before the first page, so they land here
    // and stay plain children of the panel.
    if (!fCurrentPage) {
        PWWidget::AddChild(child);
        return;
    }
    // An empty page resets the interaction flag, so the first items of a fresh page never open a
    // page of their own.
    if (fCurrentPage->CountChildren() == 0)
        fInteracted = 0;
    // After a key or click, the next item added opens a new page; answering a press with new items
    // builds a sub-menu this way.
    if (fAutoOpen && fInteracted)
        PushPage();
    child->SetParent(fCurrentPage);
    // Pins the child at its current size by making min and max equal. CreateItemButton widens this
    // to 30..128 afterwards, so Relayout's square size is clamped there: an item size of 200 gives
    // 128.
    child->SetMinSize(child->Width(), child->Height());
    child->SetMaxSize(child->Width(), child->Height());
    PlaceItemLabel(child);
    fLayoutNeeded = 1;
    fRelayout = 1;
}

void PWPresetPanel::AnchorPage(PWMenuPage *page)
{
    // Orientation 2 anchors the page to the panel's left side, the others to the right. The y
    // offset uses the space below the row: RowBottom 95 gives (95-65)/2 = 15, and no row gives
    // -65/2 = -32.
    const int32_t side = fOrientation == 2 ? kPWAnchorLeft : kPWAnchorRight;
    page->SetAnchor(this, side, side, fOrientation == 1 ? -35 : 35, kPWAnchorCentre, kPWAnchorCentre,
                    (RowBottom() - 65) / 2);
}

void PWPresetPanel::PushPage()
{
    if (fCompact)
        return;
    fInteracted = 0;
    fItemSizeOverride = 0;
    // The old page fades and slides 200 to the right, stops counting in the panel's bounds, and
    // records the focused widget as its opener for GoBack and BuildPath.
    if (fCurrentPage) {
        fCurrentPage->Fade(-3.0f);
        fCurrentPage->SlideContent(0, 0, 200, 0, 0.6f);
        fCurrentPage->SetCountsInBounds(false);
        fCurrentPage->SetOpener(GetRootFocus());
    }
    // A page above the current one, left there by GoBack, is reused. With three pages and index 0,
    // next is 1 and Get(2) returns that page, emptied and scrolled to its first screen.
    const int32_t next = CurrentIndex() + 1;
    PWMenuPage *page;
    if (next < fPages.Count()) {
        page = static_cast<PWMenuPage *>(fPages.Get(next + 1));
        page->ScrollToPage(0, false);
        page->Clear();
    } else {
        page = new PWMenuPage(nullptr);
        // AttachChild calls PWWidget::AddChild directly; this class's AddChild would put the page
        // inside the current page.
        AttachChild(page);
        fPages.Add(page);
    }
    fCurrentPage = page;
    AnchorPage(page);
    page->SetOpacity(0);
    page->Fade(3.0f);
    page->SetCountsInBounds(true);
    if (fTitleImage)
        fTitleImage->Clear();
    if (fExtra)
        fExtra->SetDisabled(true);
    page->SlideContent(-200, 0, 0, 0, 0.6f);
    SetFocus(page);
    SetOrientation(fOrientation);
}

void PWPresetPanel::PopPage(bool animate)
{
    // Compact mode refuses going back here; only the idle return in Draw calls GoBack directly.
    if (!fCompact)
        GoBack(animate);
}

void PWPresetPanel::GoBack(bool animate)
{
    const int32_t index = CurrentIndex();
    // On the first page, or with no page, going back hides the panel by fading its fade target
    // out.
    if (index <= 0) {
        fFadeTarget->Fade(-3.0f);
        return;
    }
    fItemSizeOverride = 0;
    if (fTitleImage)
        fTitleImage->Clear();
    PWMenuPage *leaving = fCurrentPage;
    leaving->Fade(-3.0f);
    leaving->SetCountsInBounds(false);
    leaving->SlideContent(0, 0, -200, 0, animate ? 0.6f : 0.0f);
    // Get is 1-based, so Get(index) is the page one level down: from index 2 it returns the page
    // at index 1. The leaving page stays listed so PushPage can reuse it.
    PWMenuPage *below = static_cast<PWMenuPage *>(fPages.Get(index));
    fCurrentPage = below;
    SetTitle(below->GetTitlePath(), below->GetTitle());
    below->SetCountsInBounds(true);
    below->SetOpacity(0);
    below->Fade(3.0f);
    SetOrientation(fOrientation);
    // Focus returns to the item that opened the upper page, or to the first focusable item when
    // that opener was lost.
    PWWidget *opener = below->GetOpener();
    SetFocus(opener ? opener : below->FirstFocusable());
    below->SlideContent(200, 0, 0, 0, animate ? 0.6f : 0.0f);
    InvalidateLayout();
}

void PWPresetPanel::SetArrowImage(PWImageButton *button, PWString *shown, const char *name)
{
    // fArrowImages caches the name each button shows, so a repeated SetOrientation loads no image.
    if (!button || shown->Equals(name))
        return;
    *shown = PWString(name);
    PWPath path;
    ResolvePath(name, &path);
    button->SetImagePath(path);
}

void PWPresetPanel::AnchorPart(PWWidget *part, int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV,
                               int32_t ownV, int32_t offsetY)
{
    if (part)
        part->AnchorToParent(targetH, ownH, offsetX, targetV, ownV, offsetY);
}

void PWPresetPanel::SetOrientation(int32_t t)
{
    if (t < 1 || t > 5)
        return;
    fOrientation = t;
    const int32_t parentW = fParent ? fParent->Width() : Width(), parentH = fParent ? fParent->Height() : Height();
    // Parts deleted from outside are left out (AnchorPart).
    if (t == 1 || t == 2) {
        // Orientations 1 and 2 dock the panel upright, 10 in from the right or left edge. It is as
        // wide as the presets row and, through the size rule, as tall as the parent.
        const int32_t side = t == 1 ? kPWAnchorRight : kPWAnchorLeft;
        const int32_t inward = t == 1 ? -1 : 1;
        SetSize(fPresetsRow ? fPresetsRow->Width() : Width(), parentH);
        SetSizeRule(0, 0, 1, 0);
        AnchorToParent(side, side, 10 * inward, kPWAnchorCentre, kPWAnchorCentre, 0);
        if (!fPresetsTitle)
            AnchorPart(fPresetsRow, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 30);
        if (fCurrentPage)
            AnchorPage(fCurrentPage);
        if (fArrows)
            fArrows->SetSize(78, 60);
        AnchorPart(fArrows, side, side, 35 * inward, kPWAnchorBottom, kPWAnchorBottom, -5);
        SetArrowImage(fUp, &fArrowImages[0], "Library/uparrow.png");
        SetArrowImage(fDown, &fArrowImages[1], "Library/downarrow.png");
        SetArrowImage(fBack, &fArrowImages[2], "Library/leftarrow.png");
        AnchorPart(fUp, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 0);
        AnchorPart(fDown, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorBottom, kPWAnchorBottom, 0);
        AnchorPart(fBack, kPWAnchorLeft, kPWAnchorLeft, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
        AnchorPart(fHide, kPWAnchorRight, kPWAnchorRight, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
        if (fExtra)
            fExtra->SetAnchor(this, kPWAnchorRight, kPWAnchorLeft, -10, kPWAnchorCentre, kPWAnchorCentre, 0);
    } else {
        // Orientations 3 to 5 span the parent's width at a height of 75; orientation 4 sits 60
        // below the top edge, 3 and 5 sit 60 above the bottom edge.
        SetSize(parentW, 75);
        SetSizeRule(1, 0, 0, 0);
        const int32_t edge = t == 4 ? kPWAnchorTop : kPWAnchorBottom;
        AnchorToParent(kPWAnchorLeft, kPWAnchorLeft, 0, edge, edge, t == 4 ? 60 : -60);
        if (fArrows)
            fArrows->SetSize(60, 60);
        AnchorPart(fArrows, kPWAnchorRight, kPWAnchorRight, 0, kPWAnchorBottom, kPWAnchorBottom, 0);
        SetArrowImage(fUp, &fArrowImages[0], "Library/leftarrow.png");
        SetArrowImage(fDown, &fArrowImages[1], "Library/rightarrow.png");
        SetArrowImage(fBack, &fArrowImages[2], "Library/uparrow.png");
        AnchorPart(fUp, kPWAnchorLeft, kPWAnchorLeft, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
        AnchorPart(fDown, kPWAnchorRight, kPWAnchorRight, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
        AnchorPart(fBack, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 0);
    }
    // Labels move to the side for the new orientation. The page lays out its items with
    // orientation 1 for upright docks and 2 otherwise.
    if (fCurrentPage) {
        for (int32_t i = 1; i <= fCurrentPage->CountChildren(); ++i)
            PlaceItemLabel(fCurrentPage->ChildAt(i));
        fCurrentPage->SetOrientation(t == 1 || t == 2 ? 1 : 2);
    }
    InvalidateLayout();
}

void PWPresetPanel::InvalidateLayout()
{
    fRelayout = 1;
    PWWidget::InvalidateLayout();
}

void PWPresetPanel::Relayout()
{
    // The flag is cleared first, so any call below that invalidates again schedules another pass
    // for the next Draw.
    fRelayout = 0;
    ApplySizeRule();
    if (!fCurrentPage)
        return;
    // Every item becomes a square of ItemSize: 75, unless SetItemSize gave a positive override,
    // which PushPage and GoBack reset.
    const int32_t size = ItemSize();
    for (int32_t i = 1; i <= fCurrentPage->CountChildren(); ++i)
        fCurrentPage->ChildAt(i)->SetSize(size, size);
    if (fPresetsRow)
        fPresetsRow->Arrange();
    fCurrentPage->Arrange();
    ClearLayoutPass();
    Layout();
    // The page gets the panel height below the row. With height 600 and RowBottom 95 it paginates
    // into 600-95-65 = 440, leaving room for the arrows; in compact mode it gets 500, and its
    // items are first fitted to that height.
    if (fCompact)
        fCurrentPage->FitItems(Height() - RowBottom() - 5);
    fCurrentPage->Paginate(Height() - RowBottom() - (fCompact ? 5 : 65));
    for (int32_t i = 1; i <= fCurrentPage->CountChildren(); ++i)
        if (fCurrentPage->ChildAt(i)->GetFadeRate() < 0)
            fCurrentPage->ChildAt(i)->SetOpacity(0);
    PWWidget *focus = GetRootFocus();
    // If pagination hid the focused item, focus moves to the page's first focusable item.
    if (focus && focus != fCurrentPage && fCurrentPage->Holds(focus) && !focus->IsVisible())
        SetFocus(fCurrentPage->FirstFocusable());
    PlaceTitle();
    UpdateArrows();
}

void PWPresetPanel::PlaceTitle()
{
    if (!fParent || !fTitleImage)
        return;
    const int32_t W = fParent->Width(), T = fTitleImage->Width();
    PWRect b;
    GetBounds(&b, true);
    int32_t x, y;
    bool nearSide;
    if (fOrientation == 2) {
        x = b.right - fFrame.left - 25;
        y = b.left - fFrame.left;
        nearSide = (T + W) / 2 > b.right;
    } else {
        x = b.left - fFrame.right + 25;
        y = b.right - fFrame.right;
        nearSide = (T + W) / 2 < b.left;
    }
    // The title fits when the parent width minus its width exceeds |x + y|; it is re-anchored only
    // then.
    const bool fits = W - T > abs(x + y);
    if (fits) {
        const int32_t o = fOrientation;
        if (nearSide)
            fTitleImage->SetAnchor(this, o, kPWAnchorCentre, y - b.right / 2, kPWAnchorCentre, kPWAnchorCentre, 0);
        else
            fTitleImage->SetAnchor(this, o, o, x, kPWAnchorCentre, kPWAnchorCentre, 0);
    }
    // The title is shown only when enabled, fitting and no taller than the parent. A fade in
    // starts only when it is not already fading in and not fully opaque, and a fade out only when
    // it is visible, so repeated calls do not restart a fade.
    const bool show = fTitleEnabled && fits && fParent->Height() >= fTitleImage->Height();
    if (show && fTitleImage->GetFadeRate() <= 0 && fTitleImage->GetOpacity() < 1)
        fTitleImage->Fade(3.0f);
    else if (!show && fTitleImage->IsVisible())
        fTitleImage->Fade(-3.0f);
    fLayoutNeeded = 1;
}

void PWPresetPanel::UpdateArrows()
{
    // Each arrow is dimmed to 0.3 when its move is impossible: up and down follow the page's own
    // paging, and back is dimmed on the first page.
    if (!fCurrentPage)
        return;
    if (fUp)
        fUp->SetOpacity(fCurrentPage->HasPreviousPage() ? 1.0f : 0.3f);
    if (fBack)
        fBack->SetOpacity(CurrentIndex() <= 0 ? 0.3f : 1.0f);
    if (fDown)
        fDown->SetOpacity(fCurrentPage->HasNextPage() ? 1.0f : 0.3f);
}

int PWPresetPanel::SetTitle(const PWPath &path, const PWString &text)
{
    int rc = -1;  // also without a title image: it was deleted from outside
    if (fTitleImage) {
        // An empty path clears the image and returns 0, but leaves rc at -1, so the extra widget
        // is disabled. A failed load also clears the image and returns the loader's code.
        if (path.IsEmpty()) {
            fTitleImage->Clear();
        } else {
            rc = fTitleImage->LoadFromPath(path);
            if (rc != 0)
                fTitleImage->Clear();
        }
        fTitleImage->Fade(-3.0f);
        fTitleImage->SetTag(5);
        fTitleImage->SetName(text);
        fTitleImage->Show(false);
    }
    if (fCurrentPage)
        fCurrentPage->SetTitleOf(path, text);
    if (fExtra)
        fExtra->SetDisabled(rc != 0);
    InvalidateLayout();
    return path.IsEmpty() ? 0 : rc;
}

static const PWString *LabelOf(PWWidget *w)
{
    if (!w || !w->IsFocusable())
        return nullptr;
    PWControl *control = dynamic_cast<PWControl *>(w);
    return control ? &control->GetLabelText() : nullptr;
}

void PWPresetPanel::BuildPath(const char *separator, PWWidget *last)
{
    // Each level adds the label of the widget that opened the page above it, and the last level
    // adds last; widgets without a control label add nothing. Openers "Audio" and "Output" at
    // index 2, with last "Volume", give "Audio > Output > Volume".
    fPathText.Clear();
    const int32_t index = CurrentIndex();
    for (int32_t i = 0; i <= index; ++i) {
        PWWidget *w = i < index ? static_cast<PWMenuPage *>(fPages.Get(i + 1))->GetOpener() : last;
        if (const PWString *label = LabelOf(w)) {
            fPathText.Append(*label);
            fPathText.Append(separator);
        }
    }
    // Drops the separator after the final label; an empty separator or shorter text leaves the
    // path as it is.
    const int32_t n = (int32_t)strlen(separator);
    if (n > 0 && fPathText.Length() >= n && strcmp(fPathText.Text() + fPathText.Length() - n, separator) == 0)
        fPathText.Set(fPathText.Text(), fPathText.Length() - n);
}

PWWidget *PWPresetPanel::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    fInteracted = 1;
    if (key == kPWKeyLeft) {
        PopPage(true);
        if (handled)
            *handled = true;
        return nullptr;
    }
    // Right activates: on the back button it goes back, otherwise it records the path and returns
    // the focused item, if shown, for the caller to run.
    if (key == kPWKeyRight) {
        if (handled)
            *handled = true;
        PWWidget *f = GetRootFocus();
        if (!f)
            return nullptr;
        if (f->GetTag() == 2) {
            PopPage(true);
            return nullptr;
        }
        BuildPath(" > ", f);
        return f->IsShown() ? f : nullptr;
    }
    if (key == kPWKeyEscape) {
        if (handled)
            *handled = true;
        fFadeTarget->Fade(-3.0f);
        return nullptr;
    }
    return PWWidget::HandleKey(key, modifiers, handled);
}

PWWidget *PWPresetPanel::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    PWWidget *hit = PWWidget::MouseDown(x, y, buttons);
    // A miss, or a hit on a hidden widget, passes through without counting as interaction.
    if (!hit || !hit->IsShown())
        return hit;
    fInteracted = 1;
    if (fExtra && hit == fExtra) {
        if (fTitleImage)
            fTitleImage->Fade(fTitleImage->IsVisible() ? -3.0f : 3.0f);
    } else if (hit == fUp || hit == fDown) {
        // Paging lays out again at once and returns the panel rather than the arrow, so no command
        // is run.
        if (fCurrentPage) {
            if (hit == fUp)
                fCurrentPage->PreviousPage();
            else
                fCurrentPage->NextPage();
            ClearLayoutPass();
            Layout();
            UpdateArrows();
        }
        return this;
    } else if (hit->GetTag() == 2) {
        PopPage(true);
        return this;
    } else if (hit->GetTag() == 4) {
        // AutoHide(0) fades the target in and sets its hide time to now.
        fFadeTarget->AutoHide(0);
    } else if (fCurrentPage && hit != fCurrentPage && fCurrentPage->Holds(hit)) {
        // An item in the current page records its path and is returned to the caller.
        BuildPath(" > ", hit);
    }
    return hit;
}

void PWPresetPanel::Draw(PWRenderer *, float)
{
    // More than 35 seconds since the last Draw (Now counts seconds) brings the panel back to its
    // first page.
    const float now = (float)Now();
    // The idle return goes back in compact mode too; each step is one level.
    if (now - fLastDrawn > 35.0f)
        for (int32_t levels = CurrentIndex(); levels > 0 && CurrentIndex() > 0; --levels)
            GoBack(false);
    if (fRelayout)
        Relayout();
    fLastDrawn = now;
}

void PWPresetPanel::Clear()
{
    // Only the current page is emptied; other pages, the row and the arrows stay. The lock and
    // interaction flags are reset afterwards.
    if (fCurrentPage) {
        fCurrentPage->Clear();
        fCurrentPage->ScrollToPage(0, false);
    }
    if (fParent)
        fParent->SetFocus(fParent->FirstFocusable());
    fInteracted = 0;
    fLocked = 0;
}

PWWidget *PWPresetPanel::FirstFocusable() { return fCurrentPage ? fCurrentPage->FirstFocusable() : this; }

PWWidget *PWPresetPanel::LastFocusable() { return fCurrentPage ? fCurrentPage->LastFocusable() : this; }

PWWidget *PWPresetPanel::NextChild(PWWidget *child)
{
    if (fCurrentPage && child != fCurrentPage && fCurrentPage->Holds(child))
        return fCurrentPage->NextChild(child);
    return PWWidget::NextChild(child);
}

PWWidget *PWPresetPanel::PreviousChild(PWWidget *child)
{
    if (fCurrentPage && child != fCurrentPage && fCurrentPage->Holds(child))
        return fCurrentPage->PreviousChild(child);
    return PWWidget::PreviousChild(child);
}

void PWPresetPanel::SetFocus(PWWidget *widget)
{
    // While a page exists, only widgets inside it take focus through the panel; null still passes,
    // which clears the focus.
    if (widget && fCurrentPage && !fCurrentPage->Holds(widget))
        return;
    PWWidget::SetFocus(widget);
}

PWImageButton *PWPresetPanel::CreateItemButton(const PWPath &imagePath, const PWString &label,
                                               const PWString &command, int32_t tag, bool tint)
{
    // Built with the panel as parent, the button goes through AddChild, which places it in the
    // current page or in a new one.
    PWImageButton *b = new PWImageButton(this, label, nullptr);
    b->SetTint(tint);
    if (!imagePath.IsEmpty())
        b->SetImagePath(imagePath);
    // Replaces the size AddChild pinned with a 30..128 range, then sizes the button to ItemSize
    // within that range.
    b->SetMinSize(30, 30);
    b->SetMaxSize(128, 128);
    b->SetSize(ItemSize(), ItemSize());
    b->SetTag(tag);
    b->SetName(command);
    // AddChild saw the widget before it was a control: its label goes now.
    if (b->GetParent() && b->GetParent() != this)
        PlaceItemLabel(b);
    if (b->GetParent() && !GetRootFocus())
        SetFocus(b);
    return b;
}

PWWidget *PWPresetPanel::PressPreset(int32_t n)
{
    // n counts from 1 over the row's children, toggle included; an out-of-range n, or a missing
    // row, gives null.
    if (!fPresetsRow || n < 1 || n > fPresetsRow->CountChildren())
        return nullptr;
    return fPresetsRow->ChildAt(n)->MouseDown(0, 0, 0);
}

void PWPresetPanel::SetTitleEnabled(bool on)
{
    // The fade starts now, but the next PlaceTitle may still hide a title that does not fit.
    fTitleEnabled = on ? 1 : 0;
    if (fTitleImage)
        fTitleImage->Fade(on ? 3.0f : -3.0f);
}

void PWPresetPanel::SetCompact(bool on)
{
    fCompact = on ? 1 : 0;
    if (fArrows)
        fArrows->SetOpacity(on ? 0.0f : 1.0f);
}

void PWPresetPanel::ScrollUp()
{
    if (fCurrentPage)
        fCurrentPage->PreviousPage();
    UpdateArrows();
}

void PWPresetPanel::ScrollDown()
{
    if (fCurrentPage)
        fCurrentPage->NextPage();
    UpdateArrows();
}

void PWPresetPanel::ScrollHome()
{
    if (fCurrentPage)
        fCurrentPage->ScrollToPage(0, true);
    UpdateArrows();
}
