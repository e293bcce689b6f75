// The button widgets: an image button that loads its images lazily, tints
// them, flashes when pressed and can pulse; and a choice button whose value
// is the item picked from its drop-down list.
#pragma once

#include "bar/widgets/PWControls.h"

// An image button with the value, range, label and 'CtlC' change notices of PWControl, since it
// derives from it. The On/Off setters store 0 or 1 in byte fields, and the Is/Has readers test
// those bytes against zero.
class PWImageButton : public PWControl {
public:
    PWImageButton(PWWidget *parent, const PWString &labelText, const PWPath *labelImage);
    ~PWImageButton() override;

    void GetBounds(PWRect *out, bool visibleOnly) override;
    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled) override;
    void Draw(PWRenderer *renderer, float alpha) override;

    void SetImagePath(const PWPath &path);
    void SetAlternatePath(const PWPath &path);
    void SetPatternPath(const PWPath &path);
    int LoadPending();
    void SetTint(bool on) { fTint = on ? 1 : 0; }
    void SetPulsing(bool on) { fPulsing = on ? 1 : 0; }
    void SetPressed(bool on) { fPressed = on ? 1 : 0; }
    void SetShowMoreArrow(bool on) { fShowMoreArrow = on ? 1 : 0; }
    bool IsPressed() const { return fPressed != 0; }
    int32_t PressFrames() const { return fPressFrames; }
    bool HasPending() const;
    bool HasAlternate() const { return fHasAlternate != 0; }
    PWDIBImage *NormalImage() const { return fNormal; }

protected:
    void ReleaseTextures();

    PWRenderer *fRenderer;
    PWDIBImage *fNormal;
    PWDIBImage *fAlternate;
    PWImage *fPattern;
    int32_t fNormalTexture;
    int32_t fAlternateTexture;
    int32_t fMoreArrowTexture;
    uint8_t fPressed;
    PWPath fNormalPath;
    PWPath fAlternatePath;
    PWPath fPatternPath;
    uint8_t fTint;
    uint8_t fHasAlternate;
    uint8_t fPulsing;
    int32_t fPressFrames;
    uint8_t fShowMoreArrow;
    uint8_t fReloadTextures;
};

// A drop-down choice button. SelectedIndex reads the control value, so the picked item's position
// is held as the float fValue.
class PWChoiceButton : public PWImageButton {
public:
    PWChoiceButton(PWWidget *parent, const PWString &labelText);

    void Clear() override;
    bool CanLoseFocus() override;
    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    PWWidget *HandleKey(int32_t key, uint32_t modifiers, bool *handled) override;
    void Draw(PWRenderer *renderer, float alpha) override;
    void DrawOverlay(PWRenderer *renderer, float alpha) override;
    void DrawFocusPanel(PWRenderer *renderer, float alpha) override;
    void GetBounds(PWRect *out, bool visibleOnly) override;
    void SetValue(float value) override;
    void PlaceLabel(int32_t side, int32_t gap) override;

    void AddItem(const PWString &text, const PWString &command);
    // Wraps both C strings in PWString and forwards them to the PWString overload.
    void AddItem(const char *text, const char *command) { AddItem(PWString(text), PWString(command)); }
    void SetOpen(bool on);
    bool IsOpen() const { return fOpen != 0; }
    void SetShowItemText(bool on) { fShowItemText = on ? 1 : 0; }
    // Gives 0 when the button has no list.
    int32_t CountItems() const { return fList ? fList->CountChildren() : 0; }
    // Truncates the stored float toward zero. For example, 2.0 gives 2.
    int32_t SelectedIndex() const { return (int32_t)fValue; }
    PWBoxPanel *GetList() const { return fList; }
    PWTextWidget *GetItemText() const { return fItemText; }

private:
    // Has the same signature as the forget hooks of the controls in PWControls.cpp, which are
    // registered with SetForgetHook.
    static void Forget(PWWidget *self, PWWidget *leaving);
    // False when a listener deleted the button meanwhile.
    bool Select(int32_t index);
    PWWidget *Commit();
    // Item index 0 is the list's second child, because ChildAt is called with index + 1. Gives
    // null when there is no list.
    PWWidget *Item(int32_t index) const { return fList ? fList->ChildAt(index + 1) : nullptr; }

    PWTextWidget *fItemText;
    PWBoxPanel *fList;
    int32_t fSavedIndex;
    uint8_t fOpen;
    uint8_t fShowItemText;
};
