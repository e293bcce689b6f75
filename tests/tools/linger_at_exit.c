/* Preloaded into a Wine process (LD_PRELOAD): a library whose teardown at the
   process's exit takes PW_LINGER_MS milliseconds, in the Wine process whose
   command line holds PW_LINGER_IN. It stands for a system library that holds
   the exit, as a graphics driver's starved low-priority thread does on a busy
   machine; Wine kills a process whose exit lingers past half a second. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int is_target(const char *name)
{
    char exe[4096], line[8192];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 0;
    exe[n] = 0;
    const char *base = strrchr(exe, '/');
    if (!strstr(base ? base + 1 : exe, "wine"))
        return 0;
    const int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0)
        return 0;
    const ssize_t got = read(fd, line, sizeof line - 1);
    close(fd);
    if (got <= 0)
        return 0;
    for (ssize_t i = 0; i < got; ++i)
        if (!line[i])
            line[i] = ' ';
    line[got] = 0;
    return strstr(line, name) != NULL;
}

__attribute__((destructor)) static void linger(void)
{
    const char *ms = getenv("PW_LINGER_MS"), *in = getenv("PW_LINGER_IN");
    if (!ms || !in || !is_target(in))
        return;
    const long wait = atol(ms);
    struct timespec t = {wait / 1000, (wait % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}
