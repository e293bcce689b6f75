#include "framework/core/PWObject.h"

#include <stdlib.h>

#include "framework/core/PWLog.h"


const char kPWShutdownNotCalledMessage[] = "******  PWObject::DeleteShutdownObjects() WAS NOT CALLED  ******";

PWObject::~PWObject() = default;

const PWObject *PWObject::Key() const { return nullptr; }

uint32_t PWObject::Hash(bool caseSensitive) const
{
    const PWObject *key = Key();
    return (key && key != this) ? key->Hash(caseSensitive) : 0;
}

int PWObject::Compare(const PWObject *other, bool caseSensitive) const
{
    const PWObject *mine = Key();
    const PWObject *theirs = other ? other->Key() : nullptr;
    if (mine == theirs)
        return 0;
    // Exactly one key missing never happens in the system's containers; the
    // keyless side sorts first so the order stays total.
    if (!mine)
        return 1;
    if (!theirs)
        return -1;
    // The key (a string) compares texts, other first.
    if (mine != this)
        return mine->Compare(theirs, caseSensitive);
    return 0;
}

// ---- shutdown list ----

namespace {

struct ShutdownEntry {
    PWObject *object;
    PWObject **owner;
};

ShutdownEntry gShutdownList[PWObject::kMaxShutdownObjects];
int gShutdownCount = 0;

void **gShutdownBuffers[PWObject::kMaxShutdownObjects];
int gShutdownBufferCount = 0;

// Complains at exit when singletons were registered and never deleted. The
// same check runs from the C run time's exit list and from the destructor,
// whichever comes first; it reports once.
struct PWShutdownCheck {
    virtual ~PWShutdownCheck() { Check(); }
    static void Check()
    {
        if (!sArmed || gShutdownCount < 1)
            return;
        sArmed = 0;
        PWLog(nullptr, 0, kPWLogStdout | kPWLogSink, kPWShutdownNotCalledMessage);
    }
    static void AtExit() { Check(); }
    PWShutdownCheck() { atexit(AtExit); }
    static unsigned char sArmed;
};
unsigned char PWShutdownCheck::sArmed = 0;
PWShutdownCheck gShutdownCheck;

}  // namespace

int PWObject::AddShutdownObject(PWObject *object, PWObject **owner)
{
    PWShutdownCheck::sArmed = 1;
    for (int i = 0; i < gShutdownCount; ++i) {
        if (gShutdownList[i].object == object)
            return i;
    }
    if (gShutdownCount >= kMaxShutdownObjects)
        return gShutdownCount;
    gShutdownList[gShutdownCount] = {object, owner};
    return gShutdownCount++;
}

void PWObject::DeleteShutdownObjects()
{
    for (int i = gShutdownCount - 1; i >= 0; --i) {
        ShutdownEntry e = gShutdownList[i];
        // Cleared first: the count stays valid for destructors that register.
        gShutdownList[i] = {nullptr, nullptr};
        delete e.object;
        if (e.owner)
            *e.owner = nullptr;
    }
    gShutdownCount = 0;
    PWFreeShutdownBuffers();
}

int PWRegisterShutdownBuffer(void **address)
{
    for (int i = 0; i < gShutdownBufferCount; ++i) {
        if (gShutdownBuffers[i] == address)
            return i;
    }
    if (gShutdownBufferCount >= PWObject::kMaxShutdownObjects)
        return PWObject::kMaxShutdownObjects;
    gShutdownBuffers[gShutdownBufferCount] = address;
    return gShutdownBufferCount++;
}

void PWFreeShutdownBuffers()
{
    for (int i = gShutdownBufferCount - 1; i >= 0; --i) {
        void **address = gShutdownBuffers[i];
        if (*address) {
            free(*address);
            *address = nullptr;
        }
    }
    gShutdownBufferCount = 0;
}

// ---- reference counting ----

int32_t PWRefCounted::AddRef() { return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t PWRefCounted::Release()
{
    const int32_t count = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0)
        return count;
    LastReleased();
    delete this;
    return 0;
}
