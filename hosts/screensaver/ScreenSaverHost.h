// The screen saver's engine host: one engine instance full screen in run mode,
// a picture in preview mode, and the saver's rules for input, the password
// and the banner shown when the engine cannot be loaded.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "hosting/PWVisualHost.h"
#include "hosting/PWVisualLibrary.h"
#include "hosts/screensaver/SaverCommandLine.h"

// How the saver introduces itself to the engine.
extern const char kSaverDescriptor[];

class ScreenSaverHost : public PWVisualHost {
public:
    explicit ScreenSaverHost(SaverMode mode);
    ~ScreenSaverHost() override;

    ScreenSaverHost(const ScreenSaverHost &) = delete;
    ScreenSaverHost &operator=(const ScreenSaverHost &) = delete;

    virtual HWND GetWindow() const;
    virtual void SetWindow(HWND window);
    virtual SaverMode GetMode() const;
    virtual void SetMode(SaverMode mode);
    // The module instance of the saver window.
    virtual HINSTANCE GetInstance() const;
    virtual bool IgnoresInput() const;
    virtual bool IsPasswordDialogUp() const;
    virtual void SetPasswordDialogUp(bool up);
    virtual bool IsPasswordWanted() const;
    virtual void SetPasswordWanted(bool wanted);
    // Scrolls the text (null: empty) across the top of the window.
    virtual void ShowBanner(const char *text);
    virtual void RememberCursor();
    // True when the cursor is more than the threshold away from where it was
    // remembered, on either axis.
    virtual bool HasMouseMoved() const;
    virtual bool CheckPassword();
    virtual void OnCreate();
    virtual void OnPaint(HDC dc);
    virtual void OnBannerTick();
    // Whether the window may close now.
    virtual bool OnClose();
    virtual void Reserved() {}

    bool IsBannerActive() const { return fBannerActive; }
    const char *BannerText() const { return fBannerText; }
    // Loads the engine and opens an instance; false (with the banner) when
    // the engine cannot be loaded.
    bool StartEngine();
    void AttachFullScreen();
    // Run mode: the window takes the primary screen's present size (after a
    // display change), and an attached engine is attached again to learn it.
    void CoverScreen();
    void StopEngine();

private:
    // Stops where it finds the preview window gone.
    void SetUpPreview();

    HWND fWindow = nullptr;
    SaverMode fMode;
    bool fIgnoresInput = false;
    bool fBannerActive = false;
    bool fPasswordWanted = false;
    bool fPasswordDialogUp = false;
    int32_t fMouseThreshold = 8;  // pixels
    int32_t fCursorStartX = 0;
    int32_t fCursorStartY = 0;
    char fBannerText[1024] = {};
    HBITMAP fPreviewPicture = nullptr;
    PWVisualLibrary fLibrary;
};
