/*
 * Binds the message-pipe library at run time. Load loads the file, looks up the get and release
 * exports, and asks for the version-5 table. Release hands the table back and clears all three
 * pointers, and Unload releases before unloading the file. CallAPI goes through the table's first
 * function.
 */
#include "framework/net/PWMPDirectLibrary.h"

PWMPDirectLibrary::~PWMPDirectLibrary()
{
    Unload();
}

void PWMPDirectLibrary::Release()
{
    // The table goes back only when both it and the release export exist. The pointers are cleared
    // either way, so a second call does nothing.
    if (fAPI && fRelease)
        fRelease(fAPI);
    fAPI = nullptr;
    fGet = nullptr;
    fRelease = nullptr;
}

PWErrorCode PWMPDirectLibrary::Load(const PWFileSpec &spec)
{
    // A library already loaded is handed back first, so Load can be called again on the same
    // object.
    Unload();
    PWErrorCode result = PWLibrary::Load(spec);
    if (result != 0)
        return result;
    fGet = reinterpret_cast<PWMPDirectGetProc>(GetSymbol("GetPWMPDirectAPI"));
    fRelease = reinterpret_cast<PWMPDirectReleaseProc>(GetSymbol("ReleasePWMPDirectAPI"));
    if (!fGet || !fRelease) {
        result = kPWErrAPINotFound;
    } else {
        result = fGet(kPWMPDirectVersion, &fAPI);
        if (result == 0 && !fAPI)
            result = kPWErrInternal;
    }
    // Any failure after the file loaded (a missing export, the library's error or a null table)
    // clears the pointers and unloads the file again.
    if (result != 0) {
        Release();
        PWLibrary::Unload();
    }
    return result;
}

void PWMPDirectLibrary::Unload()
{
    if (IsLoaded()) {
        Release();
        PWLibrary::Unload();
    }
}

int32_t PWMPDirectLibrary::CallAPI(int32_t argument) const
{
    if (!IsLoaded() || !fAPI || !fAPI->first)
        return kPWErrSessionClosed;
    return fAPI->first(argument);
}

int32_t PWMPDirectLibrary::CallAPI(int32_t argument)
{
    // The non-const overload shares the const one's checks.
    return static_cast<const PWMPDirectLibrary *>(this)->CallAPI(argument);
}
