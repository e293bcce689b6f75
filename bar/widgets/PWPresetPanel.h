// PWPresetPanel: a menu panel docked along one edge of the view, showing a
// stack of menu pages one at a time with sliding page changes, arrows to
// page through long menus, back and hide buttons, a title image and
// optionally a row of preset buttons. Pressing an item hands the item back:
// its name holds the command the application runs. Items added while the
// user works in a page open a new page, so sub-menus are built by answering
// a press with new items.
#pragma once

#include "bar/widgets/PWButtons.h"

class PWPresetPanel : public PWWidget {
public:
    PWPresetPanel(PWWidget *parent, int32_t value, int32_t secondValue, bool withPresets);

    void AddChild(PWWidget *child) override;
    void Clear() override;
    PWWidget *FirstFocusable() override;
    PWWidget *LastFocusable() override;
    PWWidget *NextChild(PWWidget *child) override;
    PWWidget *PreviousChild(PWWidget *child) override;
    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled) override;
    void InvalidateLayout() override;
    void SetFocus(PWWidget *widget) override;
    void Draw(PWRenderer *renderer, float alpha) override;

    void PushPage();
    void PopPage(bool animate);
    void SetOrientation(int32_t orientation);
    void Relayout();
    void PlaceTitle();
    void UpdateArrows();
    int SetTitle(const PWPath &path, const PWString &text);
    void BuildPath(const char *separator, PWWidget *last);
    PWImageButton *CreateItemButton(const PWPath &imagePath, const PWString &label, const PWString &command,
                                    int32_t tag, bool tint);
    PWWidget *PressPreset(int32_t n);
    void SetTitleEnabled(bool on);
    void SetCompact(bool on);
    void SetLocked(bool on) { fLocked = on ? 1 : 0; }
    void SetAutoOpen(bool on) { fAutoOpen = on ? 1 : 0; }
    void SetItemSize(int32_t size) { fItemSizeOverride = size; }
    void SetExtraWidget(PWWidget *widget) { fExtra = widget; }
    int32_t GetDepth() const;
    void ScrollUp();
    void ScrollDown();
    void ScrollHome();

    PWMenuPage *GetCurrentPage() const { return fCurrentPage; }
    const PWPtrArray &GetPages() const { return fPages; }
    PWStackList *GetPresetsRow() const { return fPresetsRow; }
    PWImageButton *UpArrow() const { return fUp; }
    PWImageButton *DownArrow() const { return fDown; }
    PWImageButton *BackButton() const { return fBack; }
    PWImageButton *HideButton() const { return fHide; }
    PWImageWidget *TitleImage() const { return fTitleImage; }
    const PWString &GetPathText() const { return fPathText; }
    bool HasInteracted() const { return fInteracted != 0; }
    int32_t GetOrientation() const { return fOrientation; }
    int32_t GetValue() const { return fValue; }
    int32_t GetSecondValue() const { return fSecondValue; }

private:
    static void Forget(PWWidget *self, PWWidget *leaving);
    // PopPage without the compact mode's refusal.
    void GoBack(bool animate);
    int32_t CurrentIndex() const;
    int32_t RowBottom() const;
    int32_t ItemSize() const { return fItemSizeOverride > 0 ? fItemSizeOverride : fDefaultItemSize; }
    int32_t LabelSide() const;
    int32_t LabelGap() const;
    void PlaceItemLabel(PWWidget *item);
    void SetArrowImage(PWImageButton *button, PWString *shown, const char *name);
    void AnchorPage(PWMenuPage *page);
    static void AnchorPart(PWWidget *part, int32_t targetH, int32_t ownH, int32_t offsetX, int32_t targetV,
                           int32_t ownV, int32_t offsetY);

    PWPtrArray fPages;
    PWMenuPage *fCurrentPage;
    PWStackList *fPresetsRow;
    PWTextWidget *fPresetsTitle;
    PWImageButton *fToggle;
    PWWidget *fArrows;
    PWImageButton *fUp;
    PWImageButton *fDown;
    PWImageButton *fBack;
    PWImageButton *fHide;
    uint8_t fInteracted;
    uint8_t fAutoOpen;
    uint8_t fLocked;
    PWImageWidget *fTitleImage;
    PWWidget *fExtra;
    int32_t fOrientation;
    int32_t fLabelGap;
    int32_t fValue;
    int32_t fSecondValue;
    float fLastDrawn;
    uint8_t fTitleEnabled;
    int32_t fItemSizeOverride;
    int32_t fDefaultItemSize;
    PWString fPathText;
    uint8_t fCompact;
    uint8_t fRelayout;
    PWString fArrowImages[3];  // what the up, down and back arrows show
};
