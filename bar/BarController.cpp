/*
 * Keeps the bar's preferences in a given file or one in the user's support folder, fills in and
 * repairs their values, and passes the ones the view uses on to it. The constructor binds the
 * file, creates the tiled view and loads the preferences. The engine is loaded only when a window
 * is attached, and is retried at later attaches until it loads. Each change from the menu goes
 * through ApplyPref or SetPref, which pass it to the view where it matters and write the file at
 * once. When the file is not bound, everything works from memory and nothing is written.
 */
#include "bar/BarController.h"

#include "bar/BarView.h"
#include "framework/core/PWOSServices.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWFileSystem.h"

const char kBarPrefsFileName[] = "K-Rim Preferences.txt";
const char kBarSupportFolderName[] = "Quorvane K-Rim";
const char kBarEngineMissingText[] =
    "The Quorvane visual engine either failed to load or could not be found in the Pellucidworks support folder.  "
    "Try reinstalling Quorvane in order to fix the problem.   ";
const char kBarEngineMissingCaption[] = "Failed to load Quorvane.";

namespace {

const char kEngineProduct[] = "Quorvane";
// Index 3, the default, gives a gain of 1.0, and each step to either side scales it by 2 or 2.5.
const float kSensitivityGains[kBarSensitivityCount] = {0.1f, 0.2f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f};
const int32_t kDefaultSensitivity = 3;
const int32_t kDefaultEdge = 0;
const int32_t kDefaultMode = 4;

struct BarPrefDefault {
    uint32_t key;
    int32_t value;
};

// In the order the defaults are applied; 'ASrc' has none.
const BarPrefDefault kDefaults[] = {
    {kBarPrefVersion, kBarPrefsVersion}, {kBarPrefNoWelcome, 0}, {kBarPrefEdge, kDefaultEdge},
    {kBarPrefThickness, 120},            {kBarPrefAlpha, 100},   {kBarPrefSensitivity, -1},
    {kBarPrefHideDelay, 250},            {kBarPrefScreen, 0},    {kBarPrefHide, 1},
    {kBarPrefMode, kDefaultMode},
};

// A value outside [low, high] is replaced, in the file too, by the fallback.
void KeepInRange(PWPrefsFile *prefs, uint32_t key, int32_t low, int32_t high, int32_t fallback)
{
    const int32_t value = prefs->Values().GetInt(key);
    if (value < low || value > high)
        prefs->SetInt(key, fallback);
}

}  // namespace

float BarSensitivityGain(int32_t index)
{
    // An index outside 0-6 falls back to the default, so -1 or 7 gives 1.0 instead of reading past
    // the table.
    return kSensitivityGains[index >= 0 && index < kBarSensitivityCount ? index : kDefaultSensitivity];
}

BarController::BarController(const PWFileSpec *prefsFile)
    : fView(nullptr), fWindow(nullptr), fLoadStatus(kPWErrBadState), fLoadFailureShown(false), fPrefsBound(false)
{
    PWFileSystem::Create();
    if (prefsFile) {
        fPrefs.SetFileSpec(*prefsFile);
        fPrefsBound = true;
    } else {
        PWFileSpec folder;
        if (folder.SetToUserSupportFolder(kBarSupportFolderName) == 0 && !folder.IsEmpty()) {
            PWFileSpec file;
            file.SetChild(kBarPrefsFileName, folder);
            fPrefs.SetFileSpec(file);
            fPrefsBound = true;
        }
    }
    // The view is made before LoadPrefs, which hands it the mode, source and gain.
    fView = new BarTileView;
    LoadPrefs();
}

BarController::~BarController()
{
    // Any change not yet written is saved first. The view is then given a null window before it is
    // deleted, so with an engine loaded it releases its port's target first.
    SavePrefs();
    if (fView) {
        fView->SetWindow(nullptr);
        delete fView;
        fView = nullptr;
    }
    fLoadStatus = kPWErrBadState;
}

void BarController::LoadPrefs()
{
    // Only a missing file is a first start. A file that is there but cannot
    // be read (held open by another program, over the size cap) still holds
    // the user's settings: this run keeps its preferences in memory, never
    // writes over it and does not welcome the user again.
    if (fPrefsBound) {
        const int err = fPrefs.Load();
        if (err != kPWNoErr && err != kPWErrFileNotFound) {
            fPrefsBound = false;
            fPrefs.SetInt(kBarPrefNoWelcome, 1);
        }
    }
    // Defaults fill the gaps and repair bad values. SavePrefs writes them when the file is bound
    // and has changed, so a first start creates the file.
    SetDefaultPrefs(&fPrefs);
    SavePrefs();
    if (!fView)
        return;
    PWString source;
    fPrefs.Values().GetString(kBarPrefSource, &source);
    fView->SetMode(GetPref(kBarPrefMode));
    fView->SelectSourceByName(source.Text());
    fView->SetPreamp(SensitivityGain());
}

void BarController::SetDefaultPrefs(PWPrefsFile *prefs)
{
    PWDictionary &values = prefs->Values();
    // A file from another version is emptied whole, and the loop below refills every key with its
    // default. A file with no version key is kept and given the current version.
    if (values.Has(kBarPrefVersion) && values.GetInt(kBarPrefVersion) != kBarPrefsVersion)
        prefs->Clear();
    // Only missing keys are set, and a stored value, even one out of range, is left to the checks
    // below. The sensitivity default of -1 is itself out of range, so the check replaces it with 3
    // and stores that.
    for (const BarPrefDefault &entry : kDefaults) {
        if (!prefs->Values().Has(entry.key))
            prefs->SetInt(entry.key, entry.value);
    }
    // Out-of-range values would leave the dock unset or index past the mode
    // and gain tables: the default is used and stored.
    KeepInRange(prefs, kBarPrefSensitivity, 0, kBarSensitivityCount - 1, kDefaultSensitivity);
    KeepInRange(prefs, kBarPrefEdge, 0, 3, kDefaultEdge);
    KeepInRange(prefs, kBarPrefMode, 0, kBarModeCount - 1, kDefaultMode);
    // Thickness has only a floor: 10 becomes 20, while any larger value is kept.
    if (prefs->Values().GetInt(kBarPrefThickness) < kBarMinThickness)
        prefs->SetInt(kBarPrefThickness, kBarMinThickness);
}

float BarController::SensitivityGain()
{
    // Repaired before it is read, since SetPref can store any value. The repair marks the
    // preferences changed, to be written by the next SavePrefs.
    KeepInRange(&fPrefs, kBarPrefSensitivity, 0, kBarSensitivityCount - 1, kDefaultSensitivity);
    return BarSensitivityGain(GetPref(kBarPrefSensitivity));
}

void BarController::AttachWindow(void *window)
{
    if (!window || !fView)
        return;
    fWindow = window;
    PWString source;
    fPrefs.Values().GetString(kBarPrefSource, &source);
    // fLoadStatus starts as kPWErrBadState, so the first attach loads the engine. After a failure,
    // every later attach tries again, while the warning is shown only once per controller.
    if (fLoadStatus != 0) {
        fLoadStatus = fView->LoadEngine(kEngineProduct);
        if (fLoadStatus != 0) {
            if (!fLoadFailureShown) {
                fLoadFailureShown = true;
                ShowWarningBox(nullptr, kBarEngineMissingText, kBarEngineMissingCaption);
            }
            // The window is handed over even without an engine, and the tile view ignores it in
            // that case.
            fView->SetWindow(window);
            return;
        }
    }
    // Source, gain and mode reach the view before the window does, so the layout that SetWindow
    // makes uses them.
    fView->SelectSourceByName(source.Text());
    fView->SetPreamp(SensitivityGain());
    fView->SetMode(GetPref(kBarPrefMode));
    fView->SetWindow(window);
}

void BarController::DetachWindow()
{
    if (fView)
        fView->SetWindow(nullptr);
    fWindow = nullptr;
}

void BarController::ApplyPref(uint32_t key)
{
    if (fView) {
        if (key == kBarPrefSensitivity) {
            fView->SetPreamp(SensitivityGain());
        } else if (key == kBarPrefSource) {
            PWString source;
            fPrefs.Values().GetString(kBarPrefSource, &source);
            fView->SelectSourceByName(source.Text());
        } else if (key == kBarPrefMode) {
            // Repaired before it reaches the view, like the sensitivity, since SetPref may have
            // stored any value.
            KeepInRange(&fPrefs, kBarPrefMode, 0, kBarModeCount - 1, kDefaultMode);
            fView->SetMode(GetPref(kBarPrefMode));
        }
    }
    // Saved now: a log-off or a kill must not lose a menu change.
    SavePrefs();
}

int32_t BarController::FrameTick()
{
    // Without a view the caller is asked back in 500 ms; otherwise the view's frame decides the
    // delay.
    return fView ? fView->FrameDelay() : 500;
}

void BarController::AtRest()
{
    if (fView)
        fView->AtRest();
}

bool BarController::InEngineCall() const
{
    return fView && fView->InEngineCall();
}

void BarController::StopAfterCall()
{
    if (fView)
        fView->StopAfterCall();
}

const char *BarController::GetSourceName(int32_t index)
{
    if (!fView)
        return nullptr;
    // The list is filled only on a call that finds it empty, so lines added or removed later are
    // not seen.
    if (fSourceNames.Count() == 0)
        fView->ListSources(&fSourceNames);
    const PWString *name = fSourceNames.Get(index + 1);
    return name ? name->Text() : nullptr;
}

int32_t BarController::GetCurrentSource() const
{
    if (!fView)
        return -1;
    BarAudioSource *audio = fView->Audio();
    // While a source is open, its number is reported. Otherwise the number the view was asked for
    // is reported, which may be -1 for the default.
    return audio->IsSourceOpen() ? audio->CurrentSource() : fView->CurrentSource();
}

void BarController::SetPrefString(uint32_t key, const PWString &text)
{
    fPrefs.SetString(key, text.Text(), text.Length());
}

void BarController::DestroyView()
{
    DetachWindow();
    delete fView;
    fView = nullptr;
    // Reset so that GetLoadStatus no longer reports an engine once the view that held it is gone.
    fLoadStatus = kPWErrBadState;
}

int32_t BarController::GetPref(uint32_t key) const
{
    return fPrefs.Values().GetInt(key);
}

void BarController::SetPref(uint32_t key, int32_t value)
{
    fPrefs.SetInt(key, value);
    SavePrefs();
}

bool BarController::HasPref(uint32_t key) const
{
    return fPrefs.Values().Has(key);
}

void BarController::SavePrefs()
{
    // A file that is not bound, or that is unchanged since the last write, is never written.
    if (fPrefsBound && fPrefs.IsDirty())
        fPrefs.Save();
}
