// Root object, the process-wide shutdown list and reference counting.
#pragma once

#include <stdint.h>

#include <atomic>

class PWObject {
public:
    PWObject() = default;
    virtual ~PWObject();

    // The object that stands for this one as a key; keys are strings.
    virtual const PWObject *Key() const;
    virtual uint32_t Hash(bool caseSensitive) const;
    // Other first: a positive result means the other object sorts after this.
    virtual int Compare(const PWObject *other, bool caseSensitive) const;

    // Long-lived singletons, deleted last-registered first by
    // DeleteShutdownObjects; owner (may be null) is the pointer cleared then.
    static int AddShutdownObject(PWObject *object, PWObject **owner);
    template <class T>
    static int AddShutdownObject(T *object, T **owner)
    {
        return AddShutdownObject(static_cast<PWObject *>(object), reinterpret_cast<PWObject **>(owner));
    }
    static void DeleteShutdownObjects();

    static const int kMaxShutdownObjects = 32;
};

// Global heap blocks (from malloc) freed with the shutdown list; address is
// the pointer variable holding the block.
int PWRegisterShutdownBuffer(void **address);
template <class T>
int PWRegisterShutdownBuffer(T **address) { return PWRegisterShutdownBuffer(reinterpret_cast<void **>(address)); }
void PWFreeShutdownBuffers();

// The line logged at exit (standard output and the log sink) when singletons
// were registered but never deleted.
extern const char kPWShutdownNotCalledMessage[];

// Shared between owners and threads; starts with one reference.
class PWRefCounted : public PWObject {
public:
    PWRefCounted() : fRefCount(1) {}

    int32_t AddRef();
    // At zero: LastReleased, then delete. The value returned then is 0.
    int32_t Release();
    int32_t RefCount() const { return fRefCount.load(std::memory_order_relaxed); }

protected:
    ~PWRefCounted() override = default;
    virtual void LastReleased() {}

private:
    std::atomic<int32_t> fRefCount;
};
