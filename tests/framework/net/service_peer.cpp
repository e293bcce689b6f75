// A second process for the registry tests and the benchmark:
//   service_peer publish <type> <name> <port> <tag>  publishes, sets
//       "<tag> ready", withdraws when "<tag> quit" is set, then exits;
//   service_peer churn <type> <name> <rounds>  publishes and withdraws the
//       name that many times; exits 3 when a publish fails;
//   service_peer hold <type> <tag>  takes the type's access mutex, sets
//       "<tag> ready", lets it go when "<tag> quit" is set (or is killed
//       holding it), then exits.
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
    if (argc == 5 && strcmp(argv[1], "churn") == 0) {
        PWLocalServiceRegistry registry;
        if (registry.SetType(argv[2]) != 0)
            return 2;
        for (int round = atoi(argv[4]); round > 0; --round) {
            const PWErrorCode result = registry.Publish(argv[3], 1);
            registry.Withdraw();
            if (result != 0) {
                fprintf(stderr, "publish %s failed: %d\n", argv[3], (int)result);
                return 3;
            }
        }
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "hold") == 0) {
        HANDLE ready = TagEvent(argv[3], "ready");
        HANDLE quit = TagEvent(argv[3], "quit");
        PWLocalServiceRegistry registry;
        if (registry.SetType(argv[2]) != 0 || !registry.Lock())
            return 2;
        SetEvent(ready);
        WaitForSingleObject(quit, kPWHangGuardMs);
        registry.Unlock();
        return 0;
    }
    fprintf(stderr,
            "usage: service_peer publish <type> <name> <port> <tag> | churn <type> <name> <rounds> | hold <type> "
            "<tag>\n");
    return 1;
}
