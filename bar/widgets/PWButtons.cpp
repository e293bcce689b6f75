/*
 * Two bar controls built on PWControl: an image button that draws a normal or alternate image,
 * optionally tinted by a skin pattern, with a pulse, a short press inset and an optional arrow on
 * its right; and a choice button that adds a fading list of text items under it. Image paths are
 * only recorded and prefetched when set; Draw loads them once prefetching completes, then drops
 * and rebuilds textures on the renderer it is given. The renderer from the last Draw is kept so
 * the destructor can free the textures. The choice button keeps its selected index in the
 * control's value, with fMaximum tracking the item count, and drives opening, selection and
 * committing from keys and mouse presses.
 */
#include "bar/widgets/PWButtons.h"

#include <math.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWRenderer.h"

// ---------------------------------------------------------------------------
// image button

PWImageButton::PWImageButton(PWWidget *parent, const PWString &labelText, const PWPath *labelImage)
    : PWControl(parent, labelText, labelImage), fRenderer(nullptr), fNormal(new PWDIBImage()),
      fAlternate(new PWDIBImage()), fPattern(nullptr), fNormalTexture(0), fAlternateTexture(0),
      fMoreArrowTexture(0), fPressed(0), fTint(1), fHasAlternate(0), fPulsing(0), fPressFrames(0),
      fShowMoreArrow(0), fReloadTextures(0)
{
    // Only a skin whose tinted face has pixels seeds the normal image; fPattern is still null at
    // this point.
    if (PWWidgetSkin *skin = GetSkin()) {
        if (skin->TintedFace()->GetPixels()) {
            fNormal->CopyFrom(skin->TintedFace());
            skin->Tint(fPattern, fNormal);
        }
    }
}

PWImageButton::~PWImageButton()
{
    // Textures exist only after a Draw has set fRenderer, which is why every release checks it.
    ReleaseTextures();
    if (fRenderer && fMoreArrowTexture)
        fRenderer->ReleaseResource(fMoreArrowTexture);
    fNormal->Release();
    fAlternate->Release();
    if (fPattern)
        fPattern->Release();
}

void PWImageButton::ReleaseTextures()
{
    if (fRenderer) {
        if (fNormalTexture)
            fRenderer->ReleaseResource(fNormalTexture);
        if (fAlternateTexture)
            fRenderer->ReleaseResource(fAlternateTexture);
    }
    fNormalTexture = 0;
    fAlternateTexture = 0;
}

void PWImageButton::SetImagePath(const PWPath &path)
{
    fNormalPath = path;
    // Only prefetches; the image is loaded in LoadPending from Draw once the prefetch has
    // completed.
    if (!path.IsEmpty())
        path.Prefetch(kPWPrefetchImage);
}

void PWImageButton::SetAlternatePath(const PWPath &path)
{
    fAlternatePath = path;
    if (!path.IsEmpty())
        path.Prefetch(kPWPrefetchImage);
}

void PWImageButton::SetPatternPath(const PWPath &path)
{
    fPatternPath = path;
    if (!path.IsEmpty())
        path.Prefetch(kPWPrefetchImage);
}

bool PWImageButton::HasPending() const
{
    return !fNormalPath.IsEmpty() || !fAlternatePath.IsEmpty() || !fPatternPath.IsEmpty();
}

int PWImageButton::LoadPending()
{
    // Pattern first, because tinting the normal and alternate images below uses it.
    PWPath *paths[3] = {&fPatternPath, &fNormalPath, &fAlternatePath};
    for (PWPath *p : paths) {
        if (p->IsEmpty())
            continue;
        const int rc = p->Prefetch(kPWPrefetchImage);
        // Still loading: nothing is cleared, so the next Draw tries again from the start.
        if (rc == kPWErrPending)
            return rc;
        if (rc != 0) {
            // A failed path is dropped so it is not retried, but the other paths wait until the
            // next Draw.
            p->Clear();
            return rc;
        }
    }
    if (!fPatternPath.IsEmpty()) {
        PWImage *image = nullptr;
        if (fPatternPath.LoadImage(false, &image, nullptr) == 0 && image) {
            if (fPattern)
                fPattern->Release();
            fPattern = image;
        }
        fPatternPath.Clear();
    }
    if (!fNormalPath.IsEmpty()) {
        // Whatever its result, the path is cleared, so a failed normal image is not retried.
        fNormalPath.LoadImageInto(false, fNormal, nullptr);
        fNormalPath.Clear();
    }
    if (!fAlternatePath.IsEmpty()) {
        if (fAlternatePath.LoadImageInto(false, fAlternate, nullptr) == 0)
            fHasAlternate = 1;
        fAlternatePath.Clear();
    }
    if (fTint) {
        if (PWWidgetSkin *skin = GetSkin()) {
            skin->Tint(fPattern, fNormal);
            if (fHasAlternate)
                skin->Tint(fPattern, fAlternate);
        }
    }
    // Images may have changed, so the next step of Draw drops textures built from the old ones.
    fReloadTextures = 1;
    return 0;
}

void PWImageButton::GetBounds(PWRect *out, bool visibleOnly)
{
    PWControl::GetBounds(out, visibleOnly);
    PWWidgetSkin *skin = GetSkin();
    // Widens only the right edge, matching Draw, which places the arrow just outside fFrame.right.
    if (fShowMoreArrow && skin && skin->GetPixels())
        out->right += skin->GetPixMap()->width;
}

static bool Drawable(const PWImage *image)
{
    // Images under 2 pixels on either side get no texture.
    return image->GetPixels() && image->GetPixMap()->width >= 2 && image->GetPixMap()->height >= 2;
}

void PWImageButton::Draw(PWRenderer *renderer, float alpha)
{
    if (HasPending())
        LoadPending();
    if (fReloadTextures) {
        ReleaseTextures();
        fReloadTextures = 0;
    }
    fRenderer = renderer;
    // Rebuilds when the texture is 0, was just released, or the renderer no longer holds it.
    if (!renderer->HasResource(fNormalTexture))
        fNormalTexture = Drawable(fNormal) ? renderer->CreateTextureFromImage(fNormal, 0) : 0;
    if (fHasAlternate && !renderer->HasResource(fAlternateTexture))
        fAlternateTexture = Drawable(fAlternate) ? renderer->CreateTextureFromImage(fAlternate, 0) : 0;
    const int32_t texture = GetValue() != 0 && fHasAlternate ? fAlternateTexture : fNormalTexture;
    const float b = fOpacity * alpha;
    PWColor32 colour;
    if (IsDisabled()) {
        colour = PWWidgetColour(0.6f, 0.6f, 0.6f, b);
    } else if (fPulsing && IsShown()) {
        // m swings between 0 and 1 with the timer, moving the colour from a blue tint toward
        // white.
        const float m = (float)sin(fTimer->Accumulated() * 0.0031415926535897933) * 0.5f + 0.5f;
        colour = PWWidgetColour(0.55f + 0.45f * m, 0.7f + 0.3f * m, 1.0f, b);
    } else {
        colour = PWWidgetColour(1, 1, 1, b);
    }
    // A pressed button draws 3 pixels smaller on each side.
    const int32_t inset = fPressed ? 3 : 0;
    const PWDRect rect = {(double)fFrame.left + inset, (double)fFrame.top + inset, (double)fFrame.right - inset,
                          (double)fFrame.bottom - inset};
    if (texture)
        renderer->DrawTexture(texture, &rect, &colour);
    PWWidgetSkin *skin = GetSkin();
    if (fShowMoreArrow && skin && Drawable(skin)) {
        if (!renderer->HasResource(fMoreArrowTexture))
            fMoreArrowTexture = renderer->CreateTextureFromImage(skin, 4);
        const int32_t w = skin->GetPixMap()->width, h = skin->GetPixMap()->height;
        const double mid = (fFrame.top + fFrame.bottom) / 2.0;
        const PWDRect arrow = {(double)fFrame.right, mid - h / 2.0, (double)fFrame.right + w, mid + h / 2.0};
        const PWColor32 white = PWWidgetColour(1, 1, 1, b);
        if (fMoreArrowTexture)
            renderer->DrawTexture(fMoreArrowTexture, &arrow, &white);
    }
    // Counted after drawing, so that a press shows for five whole frames.
    if (fPressFrames > 0 && --fPressFrames == 0)
        fPressed = 0;
}

PWWidget *PWImageButton::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    // Children are tested from the end of the depth list down to 1; the count is read again each
    // turn because a child's MouseDown may remove children.
    for (int32_t i = fDepthList.Count(); i >= 1; --i) {
        if (i > fDepthList.Count())
            continue;
        PWWidget *child = static_cast<PWWidget *>(fDepthList.Get(i));
        if (child == fLabel || !child->IsShown())
            continue;
        PWRect b;
        child->GetBounds(&b, true);
        // Strict comparisons, so a press on a child's edge goes to the button itself.
        if (x > b.left && x < b.right && y > b.top && y < b.bottom) {
            if (PWWidget *hit = child->MouseDown(x - child->Left(), y - child->Top(), buttons)) {
                SetFocus(this);
                return hit;
            }
        }
    }
    SetFocus(this);
    // Draw counts this down, releasing the pressed look after five frames.
    fPressFrames = 5;
    fPressed = 1;
    return this;
}

PWWidget *PWImageButton::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    if (key == kPWKeyRight && IsShown())
        MouseDown(0, 0, 0);
    return fParent ? fParent->HandleKey(key, modifiers, handled) : nullptr;
}

// ---------------------------------------------------------------------------
// choice button

PWChoiceButton::PWChoiceButton(PWWidget *parent, const PWString &labelText)
    : PWImageButton(parent, labelText, nullptr), fItemText(nullptr), fList(nullptr), fSavedIndex(0), fOpen(0),
      fShowItemText(1)
{
    fItemText = new PWTextWidget(this);
    fItemText->SetFontSize(12);
    fItemText->SetFontStyle(0x1000);
    fList = new PWBoxPanel(this);
    fList->SetCountsInBounds(false);
    SetMinSize(30, 30);
    SetMaxSize(128, 128);
    fList->SetAnchor(this, kPWAnchorRight, kPWAnchorRight, 0, kPWAnchorCentre, kPWAnchorCentre, 0);
    if (fLabel)
        fItemText->SetAnchor(fLabel, kPWAnchorRight, kPWAnchorRight, 0, kPWAnchorBottom, kPWAnchorTop, -20);
    // The list starts invisible and fading out until SetOpen fades it in.
    fList->SetOpacity(0);
    fList->Fade(-5.0f);
    // No items yet; AddItem sets this to the last item index.
    fMaximum = 0;
    SetForgetHook(Forget);
}

// Registered in the constructor and called with a widget that is leaving, so the pointers to the
// item text and list can be dropped; this is why other methods check fList for null.
void PWChoiceButton::Forget(PWWidget *self, PWWidget *leaving)
{
    PWControl::Forget(self, leaving);
    PWChoiceButton *button = static_cast<PWChoiceButton *>(self);
    ForgetIfIn(leaving, button->fItemText);
    ForgetIfIn(leaving, button->fList);
}

// Without its list (deleted from outside) the button has no items to add.
void PWChoiceButton::AddItem(const PWString &text, const PWString &command)
{
    if (!fList)
        return;
    PWTextWidget *item = new PWTextWidget(fList);
    item->SetTextColor(0, 0, 0, 1);
    item->SetShadowColor(1, 0, 0, 1);
    item->SetShadow(false);
    item->SetFontSize(12);
    item->SetFontStyle(0x1000);
    item->SetTag(1);
    item->SetText(text, true);
    item->SetName(command);
    fList->ClearLayoutPass();
    fList->Layout();
    PWRect b;
    fList->GetBounds(&b, true);
    // Sizes the list to its laid-out contents plus 6 pixels.
    fList->SetSize(b.right - b.left + 6, b.bottom - b.top + 6);
    // Values run over item indices: with 3 items, fMaximum is 2.
    fMaximum = (float)(fList->CountChildren() - 1);
    // Every addition selects the first item again and refreshes the item text.
    SetValue(0);
}

void PWChoiceButton::SetValue(float value)
{
    // Nothing is updated when Store returns false.
    if (!Store(value))
        return;
    // Items are text widgets unless something else was put into the list.
    if (PWTextWidget *item = dynamic_cast<PWTextWidget *>(Item((int32_t)fValue)))
        if (fItemText)
            fItemText->SetText(item->GetText(), true);
    if (fLabel)
        SetMinSize(fLabel->Height(), fLabel->Height());
    Notify();
}

bool PWChoiceButton::Select(int32_t index)
{
    const int32_t n = CountItems();
    if (n == 0)
        return true;
    // Wraps around: with 3 items, -1 selects 2 and 3 selects 0.
    if (index < 0)
        index = n - 1;
    if (index >= n)
        index = 0;
    return Change((float)index);
}

void PWChoiceButton::SetOpen(bool on)
{
    if (on) {
        // Remembered so Escape or Left can return to it.
        fSavedIndex = (int32_t)fValue;
        // Raised depths draw the button and list above their siblings; Draw lowers them again once
        // the list is closed or fading out.
        SetDepth(1);
        if (fList) {
            fList->Fade(5.0f);
            fList->SetDepth(1);
        }
    } else if (fList) {
        fList->Fade(-5.0f);
    }
    fOpen = on ? 1 : 0;
}

PWWidget *PWChoiceButton::Commit()
{
    // On failure the list stays open and no item is returned.
    if (!Change((float)(int32_t)fValue))
        return nullptr;
    SetOpen(false);
    return Item((int32_t)fValue);
}

bool PWChoiceButton::CanLoseFocus()
{
    // Closing here lets focus leave while the list is open; leaving is always allowed.
    if (fOpen) {
        if (fList)
            fList->Fade(-5.0f);
        fOpen = 0;
    }
    return true;
}

void PWChoiceButton::Clear()
{
    if (!fList)
        return;
    fList->Clear();
    fList->SetSize(0, 0);
}

PWWidget *PWChoiceButton::HandleKey(int32_t key, uint32_t modifiers, bool *handled)
{
    if (!IsShown())
        return PWImageButton::HandleKey(key, modifiers, handled);
    const int32_t n = CountItems(), current = (int32_t)fValue;
    if (key == kPWKeyRight) {
        if (handled)
            *handled = true;
        if (!fOpen) {
            SetOpen(true);
            return nullptr;
        }
        // A second Right commits the highlighted item and closes the list.
        return Commit();
    }
    if (fOpen) {
        if (key == kPWKeyEscape || key == kPWKeyLeft) {
            if (handled)
                *handled = true;
            // The list closes only if the saved index could be selected again.
            if (Select(fSavedIndex))
                SetOpen(false);
            return nullptr;
        }
        if (key == kPWKeyDown || key == kPWKeyUp) {
            const int32_t step = key == kPWKeyDown ? 1 : -1;
            if (handled)
                *handled = true;
            // Steps over hidden items and stops at either end, without the wrap-around that Select
            // does.
            for (int32_t i = current + step; i >= 0 && i < n; i += step) {
                if (Item(i)->IsShown()) {
                    Select(i);
                    break;
                }
            }
            return nullptr;
        }
    }
    return fParent ? fParent->HandleKey(key, modifiers, handled) : nullptr;
}

PWWidget *PWChoiceButton::MouseDown(int32_t x, int32_t y, uint32_t buttons)
{
    if (!IsShown())
        return nullptr;
    SetFocus(this);
    const int32_t n = CountItems();
    // With no items, or while closed, a press only toggles the list.
    if (n == 0 || !fOpen) {
        SetOpen(!fOpen);
        return this;
    }
    // Items under a pixel high on average give no row height: no row is hit.
    const int32_t rowHeight = fList->Height() / n;
    if (rowHeight <= 0)
        return nullptr;
    // Wide enough for any press: y - top in 32 bits may wrap to a negative
    // row, which names no item.
    const int64_t below = (int64_t)y - fList->Top();
    if (below < 0 || below / rowHeight >= n)
        return nullptr;
    const int32_t row = (int32_t)(below / rowHeight);
    PWWidget *item = Item(row);
    if (!item || !item->IsShown())
        return nullptr;
    if (!Select(row))
        return nullptr;
    SetOpen(false);
    return Item(row);
}

void PWChoiceButton::Draw(PWRenderer *renderer, float alpha)
{
    if (!fList) {
        if (fDepth != 0)
            SetDepth(0);
    } else if ((!fOpen || fList->GetFadeRate() < 0) && (fDepth != 0 || fList->GetDepth() != 0)) {
        SetDepth(0);
        fList->SetDepth(0);
    }
    PWImageButton::Draw(renderer, alpha);
}

void PWChoiceButton::DrawOverlay(PWRenderer *renderer, float alpha)
{
    const PWWidget *item = Item((int32_t)fValue);
    if (!item || !fList->IsVisible())
        return;
    // List positions are relative to the button, so the button's frame offsets them.
    const double x = fFrame.left + fList->Left(), y = fFrame.top + fList->Top();
    const PWDRect row = {x, y + item->Top(), x + fList->Width(), y + item->GetFrame().bottom};
    // Scaled by the list's opacity so the highlight fades with the list.
    const PWColor32 blue = PWWidgetColour(0, 0.3f, 1.0f, 0.3f * alpha * fList->GetOpacity() * fOpacity);
    renderer->DrawTexture(0, &row, &blue);
}

void PWChoiceButton::DrawFocusPanel(PWRenderer *renderer, float alpha) { PWControl::DrawFocusPanel(renderer, alpha); }

void PWChoiceButton::GetBounds(PWRect *out, bool visibleOnly) { PWImageButton::GetBounds(out, visibleOnly); }

void PWChoiceButton::PlaceLabel(int32_t side, int32_t gap)
{
    // Only sides 1 to 3 are handled here, and only while item text is shown with a label;
    // everything else gets the control's own placement.
    if (!fShowItemText || !fLabel || (side != 1 && side != 2 && side != 3)) {
        PWControl::PlaceLabel(side, gap);
        return;
    }
    // Side 3 centres the label horizontally along the button's top edge; sides 1 and 2 attach it
    // to the opposite edge at the gap.
    if (side == 3)
        fLabel->SetAnchor(this, kPWAnchorCentre, kPWAnchorCentre, 0, kPWAnchorTop, kPWAnchorTop, 0);
    else
        fLabel->SetAnchor(this, side, Opposite(side), gap, kPWAnchorCentre, kPWAnchorCentre, 0);
}
