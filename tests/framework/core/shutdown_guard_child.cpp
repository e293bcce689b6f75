// Child program for the exit guard: registers singletons and then exits with
// or without running the shutdown list, as its argument says. "end"
// (Windows) leaves through PWEndProcess with 7 after an atexit function that
// writes to standard output without flushing it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/core/PWObject.h"
#ifdef _WIN32
#include "framework/core/PWOSServices.h"
#endif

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
#ifdef _WIN32
    if (!strcmp(mode, "end")) {
        atexit([] { fputs("at exit\n", stdout); });
        PWEndProcess(7);
    }
#endif
    return 0;
}
