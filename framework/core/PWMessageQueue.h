// A first-in first-out store of messages (code, two integers, two owned
// objects). It has no lock: its owner serialises access.
#pragma once

#include <stdint.h>

#include "framework/core/PWObject.h"

struct PWMessage {
    uint32_t code;
    int32_t int1;
    int32_t int2;
    PWObject *object1;  // owned until handed out
    PWObject *object2;
    PWMessage *next;
};

class PWMessageQueue : public PWObject {
public:
    PWMessageQueue();
    PWMessageQueue(const PWMessageQueue &) = delete;
    PWMessageQueue &operator=(const PWMessageQueue &) = delete;
    ~PWMessageQueue() override;

    // The queue takes over both objects (either may be null).
    virtual void Post(uint32_t code, int32_t int1, int32_t int2, PWObject *object1, PWObject *object2);
    // False when empty. Otherwise fills the outs that are given from the
    // oldest message and removes it; an object whose out is null is deleted,
    // the others pass to the caller.
    virtual bool Get(uint32_t *code, int32_t *int1, int32_t *int2, PWObject **object1, PWObject **object2);
    virtual bool HasMessages() const;
    // Deletes every message and its objects.
    virtual void Clear();

private:
    PWMessage *fTail;
    PWMessage *fHead;
};
