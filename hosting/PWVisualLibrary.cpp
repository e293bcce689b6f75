#include "hosting/PWVisualLibrary.h"

#include "hosting/PWPackageInfo.h"

namespace {

template <class Proc>
Proc Bind(const PWLibrary &library, const char *name)
{
    return reinterpret_cast<Proc>(library.GetSymbol(name));
}

}  // namespace

PWVisualLibrary::PWVisualLibrary() : fAPI(nullptr), fRelease(nullptr), fGet(nullptr)
{
}

PWVisualLibrary::~PWVisualLibrary()
{
    // The base's own Unload: a subclass is already gone.
    PWVisualLibrary::Unload();
}

PWErrorCode PWVisualLibrary::LoadByName(const char *product)
{
    PWFileSpec library;
    return LoadQueried(QueryPackageByName(product, nullptr, &fDisplayName, nullptr, &library), library);
}

PWErrorCode PWVisualLibrary::LoadFromFolder(const PWFileSpec &folder)
{
    PWFileSpec library;
    return LoadQueried(QueryPackage(folder, nullptr, &fDisplayName, nullptr, &library), library);
}

// The library of a package description just read into the display name.
PWErrorCode PWVisualLibrary::LoadQueried(PWErrorCode queried, const PWFileSpec &library)
{
    if (queried != 0) {
        fDisplayName.Clear();
        return queried;
    }
    return Load(library);
}

PWErrorCode PWVisualLibrary::Load(const PWFileSpec &library)
{
    PWErrorCode result = fLibrary.Load(library);
    if (result != 0)
        return result;
    fGet = Bind<PWGetVisualAPIProc>(fLibrary, PW_GET_VISUAL_API_NAME);
    fRelease = Bind<PWReleaseVisualAPIProc>(fLibrary, PW_RELEASE_VISUAL_API_NAME);
    if (!fGet || !fRelease) {
        Forget();
        return kPWErrAPINotFound;
    }
    PWVisualAPI *api = nullptr;
    result = fGet(kPWVisualAPIVersion, &api, 0);
    if (result != 0 || !api) {
        Forget();
        return result != 0 ? result : kPWErrAPINotFound;
    }
    fAPI = api;
    if (fDisplayName.IsEmpty() && api->info && api->info->displayName) {
        // Cut as the package's own name is: hosts title windows with it, and
        // a title of a megabyte is refused.
        const char *name = api->info->displayName;
        int length = 0;
        while (length < (int)sizeof(PWPackageInfo::displayName) - 1 && name[length])
            ++length;
        fDisplayName.Set(name, length);
    }
    return 0;
}

// A failed load: nothing stays bound or loaded.
void PWVisualLibrary::Forget()
{
    fGet = nullptr;
    fRelease = nullptr;
    fAPI = nullptr;
    fDisplayName.Clear();
    fLibrary.Unload();
}

void PWVisualLibrary::Unload()
{
    if (!fLibrary.IsLoaded())
        return;
    if (fRelease)
        fRelease(fAPI);
    fGet = nullptr;
    fRelease = nullptr;
    fDisplayName.Clear();
    fLibrary.Unload();
}
