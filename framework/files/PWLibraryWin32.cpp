/*
 * Loads a library with LoadLibraryW after switching the current folder to the library's own, then
 * puts back the saved folder. GetSymbol asks GetProcAddress for exports. ReleaseModule is shared
 * by Unload, the destructor and each new Load, and clears fLoaded and fModule together.
 */
#include "framework/files/PWLibrary.h"

#include <windows.h>

PWLibrary::~PWLibrary() { ReleaseModule(); }

void PWLibrary::ReleaseModule()
{
    // Nothing loaded means nothing to free; this makes repeated Unload calls harmless.
    if (!fLoaded)
        return;
    if (fModule)
        FreeLibrary((HMODULE)fModule);
    fModule = nullptr;
    fLoaded = false;
}

void PWLibrary::Unload() { ReleaseModule(); }

void *PWLibrary::GetSymbol(const char *name) const
{
    if (!name || !fLoaded || !fModule)
        return nullptr;
    return (void *)GetProcAddress((HMODULE)fModule, name);
}

// The folder for the current-folder switch: without the long-path prefix,
// which the current folder does not take.
static void FolderForSwitch(const PWFileSpec &library, wchar_t *out, int capacity)
{
    PWFileSpec folder;
    folder.SetToContainingFolder(library);
    wchar_t wide[PWFileSpec::kWidePathUnits];
    const int n = folder.ToWidePath(wide, PWFileSpec::kWidePathUnits);
    // Example: a path that begins with the "\\?\" prefix has n above 4, so its four prefix units
    // are skipped.
    const int skip = (n > 4 && wide[0] == '\\' && wide[1] == '\\' && wide[2] == '?' && wide[3] == '\\') ? 4 : 0;
    lstrcpynW(out, wide + skip, capacity);
}

PWErrorCode PWLibrary::Load(const PWFileSpec &spec)
{
    Unload();
    if (spec.IsEmpty())
        return kPWErrParameter;
    wchar_t saved[1024];
    const DWORD savedLength = GetCurrentDirectoryW(1023, saved);
    wchar_t folder[PWFileSpec::kWidePathUnits];
    FolderForSwitch(spec, folder, PWFileSpec::kWidePathUnits);
    if (folder[0])
        SetCurrentDirectoryW(folder);
    wchar_t path[PWFileSpec::kWidePathUnits];
    spec.ToWidePath(path, PWFileSpec::kWidePathUnits);
    // An empty path is not passed to LoadLibraryW and ends as kPWErrFailed.
    const HMODULE module = path[0] ? LoadLibraryW(path) : nullptr;
    // Restored only when the saved folder was read whole: GetCurrentDirectoryW gives 0 on failure
    // and the needed size when it does not fit in 1023 units.
    if (savedLength >= 1 && savedLength <= 1023)
        SetCurrentDirectoryW(saved);
    if (!module)
        return kPWErrFailed;
    fModule = module;
    fLoaded = true;
    // fFile changes only on success, so a failed Load leaves an empty module but the old spec.
    fFile.Assign(spec);
    return kPWNoErr;
}
