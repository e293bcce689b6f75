// BarController: the bar's one long-lived object. It owns the preferences
// file and the tiled view, loads the engine when a window is first attached,
// applies preference changes from the menu at once and saves each of them.
#pragma once

#include <stdint.h>

#include "framework/core/PWBroadcaster.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWStringList.h"
#include "framework/files/PWPrefsFile.h"

class BarTileView;
class PWString;

// Preference keys.
enum : uint32_t {
    kBarPrefVersion = 'Vers',
    kBarPrefNoWelcome = 'NoTM',
    kBarPrefEdge = 'VEge',
    kBarPrefThickness = 'VWth',
    kBarPrefAlpha = 'Alfa',
    kBarPrefSensitivity = 'ASen',
    kBarPrefHideDelay = 'HdMS',
    kBarPrefScreen = 'Scrn',
    kBarPrefHide = 'Hide',
    kBarPrefMode = 'VMod',
    kBarPrefSource = 'ASrc'
};

const int32_t kBarPrefsVersion = 120;
const int32_t kBarMinThickness = 20;
const int32_t kBarSensitivityCount = 7;
extern const char kBarPrefsFileName[];     // "K-Rim Preferences.txt"
extern const char kBarSupportFolderName[];  // "Quorvane K-Rim"
extern const char kBarEngineMissingText[];
extern const char kBarEngineMissingCaption[];

// The gain of a sensitivity index 0-6.
float BarSensitivityGain(int32_t index);

class BarController : public PWObject {
public:
    // prefsFile: where the preferences live; null for the per-user support
    // folder. In memory for the run when that folder cannot be had or the
    // file is there but cannot be read.
    explicit BarController(const PWFileSpec *prefsFile = nullptr);
    ~BarController() override;

    void LoadPrefs();
    static void SetDefaultPrefs(PWPrefsFile *prefs);
    void AttachWindow(void *window);
    void DetachWindow();
    // Hands a changed preference to the view and saves the file.
    void ApplyPref(uint32_t key);
    int32_t FrameTick();
    // Between two messages of the program's own loop (see BarTileView::AtRest).
    void AtRest();
    // An engine call of the view is under way.
    bool InEngineCall() const;
    // The view's frame or layout under way stops once its engine call is back.
    void StopAfterCall();
    // Null past the last source.
    const char *GetSourceName(int32_t index);
    int32_t GetCurrentSource() const;
    PWErrorCode GetLoadStatus() const { return fLoadStatus; }
    void SetPrefString(uint32_t key, const PWString &text);
    void DestroyView();

    int32_t GetPref(uint32_t key) const;
    // Sets and saves.
    void SetPref(uint32_t key, int32_t value);
    bool HasPref(uint32_t key) const;
    // Writes the file when something changed (kept when the write fails).
    void SavePrefs();

    PWBroadcaster *Broadcaster() { return &fBroadcaster; }
    PWPrefsFile *Prefs() { return &fPrefs; }
    BarTileView *View() const { return fView; }
    void *Window() const { return fWindow; }

private:
    float SensitivityGain();

    PWBroadcaster fBroadcaster;
    PWPrefsFile fPrefs;
    BarTileView *fView;
    void *fWindow;
    PWErrorCode fLoadStatus;
    bool fLoadFailureShown;
    PWStringList fSourceNames;
    // The preferences are read from and saved to their file; false when
    // they live in memory for the run.
    bool fPrefsBound;
};
