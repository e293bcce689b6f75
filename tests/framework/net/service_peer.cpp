// A second process for the registry tests and the benchmark:
//   service_peer publish <type> <name> <port> <tag>  publishes, sets
//       "<tag> ready", withdraws when "<tag> quit" is set, then exits;
//   service_peer hold <type> <tag>  takes the type's access mutex, sets
//       "<tag> ready" and sleeps until it is killed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/net/PWLocalServiceRegistry.h"
#include "tests/tools/pwhang.h"

static HANDLE TagEvent(const char *tag, const char *what)
{
    char name[512];
    snprintf(name, sizeof(name), "%s %s", tag, what);
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

int main(int argc, char **argv)
{
    if (argc == 6 && strcmp(argv[1], "publish") == 0) {
        HANDLE ready = TagEvent(argv[5], "ready");
        HANDLE quit = TagEvent(argv[5], "quit");
        PWLocalServiceRegistry registry;
        if (registry.SetType(argv[2]) != 0 || registry.Publish(argv[3], (uint32_t)atoi(argv[4])) != 0)
            return 2;
        SetEvent(ready);
        WaitForSingleObject(quit, kPWHangGuardMs);
        registry.Withdraw();
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "hold") == 0) {
        HANDLE ready = TagEvent(argv[3], "ready");
        PWLocalServiceRegistry registry;
        if (registry.SetType(argv[2]) != 0 || !registry.Lock())
            return 2;
        SetEvent(ready);
        Sleep(kPWHangGuardMs);
        return 0;
    }
    fprintf(stderr, "usage: service_peer publish <type> <name> <port> <tag> | hold <type> <tag>\n");
    return 1;
}
