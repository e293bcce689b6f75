// Prints GetOSName and the version code, for the test that runs it under
// each of Wine's Windows versions.
#include <stdio.h>

#include "framework/core/PWOSServices.h"

int main()
{
    char name[64];
    GetOSName(name, (int)sizeof name);
    printf("%s|%X\n", name, (unsigned)GetOSVersionCode());
    return 0;
}
