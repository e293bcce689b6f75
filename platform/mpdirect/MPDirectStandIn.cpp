// A message-pipe library for a machine without one: interface version 5,
// a table whose first function doubles its argument plus one, and a count
// of tables handed out and not yet handed back. Variants built from this
// file lack the release export, answer an error or give a null table.
#include <stdint.h>

namespace {

struct Table {
    int32_t (*first)(int32_t argument);
};

int32_t First(int32_t argument)
{
    return argument * 2 + 1;
}

Table gTable = {&First};
int32_t gOutstanding = 0;

}  // namespace

extern "C" __declspec(dllexport) int32_t GetPWMPDirectAPI(int32_t version, Table **table)
{
    if (!table)
        return -1;
    *table = nullptr;
#if defined(STANDIN_ANSWERS_ERROR)
    (void)version;
    return -7;
#else
    if (version != 5)
        return -2;
#if !defined(STANDIN_NULL_TABLE)
    *table = &gTable;
    gOutstanding++;
#endif
    return 0;
#endif
}

#if !defined(STANDIN_WITHOUT_RELEASE)
extern "C" __declspec(dllexport) int32_t ReleasePWMPDirectAPI(Table *table)
{
    if (table != &gTable)
        return -1;
    gOutstanding--;
    return 0;
}
#endif

// Tables not handed back (for tests).
extern "C" __declspec(dllexport) int32_t PWMPDirectOutstanding()
{
    return gOutstanding;
}
