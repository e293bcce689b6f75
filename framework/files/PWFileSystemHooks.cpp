/*
 * Stores the installed image hooks pointer as given, and maps a size to a prefetch lifetime where
 * smaller sizes get larger values; for example, 100000 gives 30.
 */
#include "framework/files/PWFileSystem.h"

static const PWImageHooks *sImageHooks = nullptr;

void PWInstallImageHooks(const PWImageHooks *hooks) { sImageHooks = hooks; }

const PWImageHooks *PWGetImageHooks() { return sImageHooks; }

int32_t PWPrefetchLifetime(int64_t size)
{
    if (size < 20480)
        return 60;
    if (size < 307200)
        return 30;
    if (size < 921600)
        return 15;
    return 10;
}
