// PWLibrary: a Windows library loaded at run time from a file spec, with its
// exports looked up by name. While it loads, the current folder is the
// library's own, so that libraries it imports from beside it are found.
#pragma once

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWObject.h"
#include "framework/files/PWFileSpec.h"

class PWLibrary : public PWObject {
public:
    PWLibrary() : fLoaded(false), fModule(nullptr) {}
    ~PWLibrary() override;
    PWLibrary(const PWLibrary &) = delete;
    PWLibrary &operator=(const PWLibrary &) = delete;

    // Frees a library already loaded first. kPWErrParameter for an empty
    // spec, kPWErrFailed when the library cannot be loaded.
    virtual PWErrorCode Load(const PWFileSpec &spec);
    virtual void Unload();
    virtual bool IsLoaded() const { return fLoaded; }

    // The export's address; null for a null name, a missing export or when
    // nothing is loaded.
    void *GetSymbol(const char *name) const;
    // The spec of the last successful load.
    const PWFileSpec &LibraryFile() const { return fFile; }
    // The platform module handle, null while nothing is loaded.
    void *Module() const { return fModule; }

private:
    void ReleaseModule();

    bool fLoaded;
    PWFileSpec fFile;
    void *fModule;
};
