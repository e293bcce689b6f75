// PWVisualLibrary: the engine library of a package, loaded and bound. It
// finds the package (PWPackageInfo.h), loads the library named there, binds
// the two exports and holds the engine's table until it is handed back.
#pragma once

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWString.h"
#include "framework/files/PWFileSpec.h"
#include "framework/files/PWLibrary.h"
#include "hosting/PWVisualAPI.h"

class PWVisualLibrary : public PWObject {
public:
    PWVisualLibrary();
    // As Unload.
    ~PWVisualLibrary() override;
    PWVisualLibrary(const PWVisualLibrary &) = delete;
    PWVisualLibrary &operator=(const PWVisualLibrary &) = delete;

    // The package of the product under the support folders.
    virtual PWErrorCode LoadByName(const char *product);
    // The package in this folder.
    virtual PWErrorCode LoadFromFolder(const PWFileSpec &folder);
    // The library file itself: loads it, binds the exports and takes the
    // table; on any failure nothing stays loaded or bound.
    virtual PWErrorCode Load(const PWFileSpec &library);
    // Hands the table back and frees the library. The table pointer is kept
    // as it was: holders of a copy drop theirs.
    virtual void Unload();

    PWVisualAPI *GetAPI() const { return fAPI; }
    void SetAPI(PWVisualAPI *api) { fAPI = api; }
    // The package's name for the engine, else the engine's own.
    const PWString &DisplayName() const { return fDisplayName; }
    bool IsLoaded() const { return fLibrary.IsLoaded(); }

private:
    PWErrorCode LoadQueried(PWErrorCode queried, const PWFileSpec &library);
    void Forget();

    PWLibrary fLibrary;
    PWString fDisplayName;
    PWVisualAPI *fAPI;
    PWReleaseVisualAPIProc fRelease;
    PWGetVisualAPIProc fGet;
};
