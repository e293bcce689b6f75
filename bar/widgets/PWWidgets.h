// The content widgets and containers of the widget kit: an image view, a
// text label rendered into an image, a box panel that stacks its children, a
// stack list shown page by page, the menu page of the preset panel and a
// pager that shows one child at a time.
#pragma once

#include "bar/widgets/PWWidget.h"
#include "framework/core/PWColor.h"

// Shows a decoded bitmap as a renderer texture; the texture is built lazily in Draw and rebuilt
// after any load or Clear.
class PWImageWidget : public PWWidget {
public:
    explicit PWImageWidget(PWWidget *parent);
    ~PWImageWidget() override;

    void Clear() override;
    void Draw(PWRenderer *renderer, float alpha) override;

    // Each loader returns the decoder's code, and only on 0 does the widget take the image's size.
    int LoadFromPath(const PWPath &path);
    int LoadFromImage(const PWImage *image);
    int LoadFromBuffer(const PWString &bytes);
    PWDIBImage *GetImage() const { return fImage; }
    int32_t GetTextureId() const { return fTextureId; }
    // Passed to CreateTextureFromImage, so it takes effect the next time the texture is built.
    void SetTextureOption(int32_t option) { fTextureOption = option; }

protected:
    int Loaded(int rc);

    // Held from construction and released in the destructor.
    PWDIBImage *fImage;
    // 0 when no texture exists.
    int32_t fTextureId;
    // The renderer that built fTextureId, kept so the texture is released where it was made.
    PWRenderer *fRenderer;
    // Nonzero after the bitmap changes; cleared when Draw builds a new texture.
    uint8_t fTextureDirty;
    int32_t fTextureOption;
};

// A label whose text is drawn into the inherited bitmap, so it is sized and drawn like an image
// widget.
class PWTextWidget : public PWImageWidget {
public:
    explicit PWTextWidget(PWWidget *parent);

    void GetBounds(PWRect *out, bool visibleOnly) override;
    void Draw(PWRenderer *renderer, float alpha) override;

    // force renders at once even for a label that had no text before.
    void SetText(const PWString &text, bool force);
    void SetText(const char *text, bool force) { SetText(PWString(text), force); }
    const PWString &GetText() const { return fText; }
    void SetTextColor(const PWColor32 &colour);
    void SetTextColor(float r, float g, float b, float a) { SetTextColor(PWWidgetColour(r, g, b, a)); }
    void SetShadowColor(const PWColor32 &colour);
    void SetShadowColor(float r, float g, float b, float a) { SetShadowColor(PWWidgetColour(r, g, b, a)); }
    void SetFontSize(int32_t size);
    void SetFontStyle(int32_t style);
    void SetShadow(bool on);
    void Render();

private:
    void Changed() { fRerender = 1; }

    PWString fText;
    PWColor32 fTextColour;
    PWColor32 fShadowColour;
    int32_t fFontSize;
    uint8_t fShadow;
    int32_t fFontStyle;
    // Set by every setter and by SetText; GetBounds and Draw render while it is set.
    uint8_t fRerender;
};

// Draws a rounded yellow box and stacks the children added to it in a column inside it.
class PWBoxPanel : public PWWidget {
public:
    explicit PWBoxPanel(PWWidget *parent) : PWWidget(parent) {}
    void AddChild(PWWidget *child) override;
    void Draw(PWRenderer *renderer, float alpha) override;
};

// Lays its children out in a row or a column and shows them a page at a time, sliding and fading
// between pages.
class PWStackList : public PWWidget {
public:
    explicit PWStackList(PWWidget *parent);

    void AddChild(PWWidget *child) override;
    PWWidget *NextChild(PWWidget *child) override;
    PWWidget *PreviousChild(PWWidget *child) override;
    PWWidget *MouseDown(int32_t x, int32_t y, uint32_t buttons) override;
    void SetFocus(PWWidget *widget) override;
    void Draw(PWRenderer *renderer, float alpha) override;

    void SetOrientation(int32_t orientation);
    int32_t GetOrientation() const { return fOrientation; }
    void Arrange();
    void Paginate(int32_t length);
    bool ScrollToPage(int32_t page, bool animate);
    bool NextPage() { return ScrollToPage(fCurrentPage + 1, true); }
    bool PreviousPage() { return ScrollToPage(fCurrentPage - 1, true); }
    int32_t ShowItems(int32_t first, int32_t last);
    bool FitItems(int32_t length);
    void SetSpacing(int32_t spacing) { fSpacing = spacing; }
    void SetInitialFocus(int32_t item) { fInitialFocus = item; }
    bool HasPreviousPage() const { return fCurrentPage > 0; }
    bool HasNextPage() const { return fCurrentPage < fPageStarts.Count() - 1; }
    int32_t GetCurrentPage() const { return fCurrentPage; }
    int32_t CountPages() const { return fPageStarts.Count(); }
    // Pages and items are 0-based here, while the list underneath is read 1-based.
    int32_t PageStart(int32_t page) const { return fPageStarts.Get(page + 1); }
    int32_t GetLastPageStart() const { return fLastPageStart; }
    bool NeedsArrange() const { return fRearrange != 0; }
    // The first and last item (0-based) that a page shows.
    void PageRange(int32_t page, int32_t *first, int32_t *last) const;

protected:
    int32_t Near(int32_t item) const;
    int32_t Far(int32_t item) const;

    // 0-based index of the page shown.
    int32_t fCurrentPage;
    // First item of each page, in order, always starting with 0; filled by Paginate.
    PWIntList fPageStarts;
    // First item of the last page, which can come before that page's entry in fPageStarts.
    int32_t fLastPageStart;
    int32_t fSpacing;
    // 1 for a vertical stack; any other value is horizontal.
    int32_t fOrientation;
    // Nonzero from AddChild until the next Arrange.
    uint8_t fRearrange;
    // 1-based child whose first focusable widget takes focus when a child is added while focus is
    // inside the list; 0 means none.
    int32_t fInitialFocus;
};

// A stack list page that remembers, for each item, the widget last focused under it, filed by the
// item that holds fOpener.
class PWMenuPage : public PWStackList {
public:
    explicit PWMenuPage(PWWidget *parent);

    void RememberFocus(PWWidget *widget);
    PWWidget *RecallFocus(PWWidget *item);
    PWWidget *GetOpener() const { return fOpener; }
    void SetOpener(PWWidget *opener) { fOpener = opener; }
    const PWPath &GetTitlePath() const { return fTitlePath; }
    const PWString &GetTitle() const { return fTitle; }
    void SetTitleOf(const PWPath &path, const PWString &title)
    {
        fTitlePath = path;
        fTitle = title;
    }

private:
    static void Forget(PWWidget *self, PWWidget *leaving);

    // The widget whose item RememberFocus files under; the forget hook passes it to ForgetIfIn
    // when a widget leaves.
    PWWidget *fOpener;
    PWPath fTitlePath;
    PWString fTitle;
    // One widget per item; pointers, which a 32-bit int list cannot hold in
    // the 64-bit build.
    PWPtrArray fRememberedFocus;
};

// Holds pages as children and shows one at a time, fading between them.
class PWPager : public PWWidget {
public:
    explicit PWPager(PWWidget *parent);

    void Show(bool on) override;
    void AddPage(PWWidget *page);
    void ShowPage(PWWidget *page, float rate);
    void ShowNextPage(float rate);
    PWWidget *GetCurrentPage() const { return fCurrentPage; }
    int32_t GetCurrentIndex() const { return fCurrentIndex; }

private:
    static void Forget(PWWidget *self, PWWidget *leaving);

    PWWidget *fCurrentPage;
    // 0-based position of fCurrentPage among the children; 0 when there is none.
    int32_t fCurrentIndex;
};
