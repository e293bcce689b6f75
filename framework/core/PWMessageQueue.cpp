/*
 * Messages form a singly linked list: Post appends at fTail, Get takes from fHead, and Clear (also
 * run by the destructor) calls Get with no outs until it returns false, so every remaining object
 * is deleted.
 */
#include "framework/core/PWMessageQueue.h"

PWMessageQueue::PWMessageQueue() : fTail(nullptr), fHead(nullptr) {}

PWMessageQueue::~PWMessageQueue()
{
    Clear();
}

void PWMessageQueue::Post(uint32_t code, int32_t int1, int32_t int2, PWObject *object1, PWObject *object2)
{
    PWMessage *message = new PWMessage{code, int1, int2, object1, object2, nullptr};
    if (fTail)
        fTail->next = message;
    else
        fHead = message;
    fTail = message;
}

bool PWMessageQueue::Get(uint32_t *code, int32_t *int1, int32_t *int2, PWObject **object1, PWObject **object2)
{
    PWMessage *message = fHead;
    if (!message)
        return false;
    fHead = message->next;
    // Once the last message leaves, fTail must be cleared too, or the next Post would link onto a
    // deleted message.
    if (!fHead)
        fTail = nullptr;
    if (code)
        *code = message->code;
    if (int1)
        *int1 = message->int1;
    if (int2)
        *int2 = message->int2;
    // An object with no out is deleted here, since the queue still owns it.
    if (object1)
        *object1 = message->object1;
    else
        delete message->object1;
    if (object2)
        *object2 = message->object2;
    else
        delete message->object2;
    delete message;
    return true;
}

bool PWMessageQueue::HasMessages() const
{
    return fHead != nullptr;
}

void PWMessageQueue::Clear()
{
    while (Get(nullptr, nullptr, nullptr, nullptr, nullptr)) {
    }
}
