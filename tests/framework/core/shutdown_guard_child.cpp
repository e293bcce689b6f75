// Child program for the exit guard: registers singletons and then exits with
// or without running the shutdown list, as its argument says.
#include <string.h>

#include "framework/core/PWObject.h"

static PWObject *gSingleton = nullptr;

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (!strcmp(mode, "forget") || !strcmp(mode, "clean")) {
        gSingleton = new PWObject;
        PWObject::AddShutdownObject(gSingleton, &gSingleton);
    }
    if (!strcmp(mode, "clean"))
        PWObject::DeleteShutdownObjects();
    return 0;
}
