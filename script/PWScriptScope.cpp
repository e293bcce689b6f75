#include "script/PWScriptScope.h"

PWScriptScope::PWScriptScope(PWScriptScope *parent) : fDeclarations(true), fParent(parent) {}

PWScriptScope::~PWScriptScope() = default;

void PWScriptScope::Clear() { fDeclarations.RemoveAll(); }

PWScriptDeclaration *PWScriptScope::FindLocal(const PWString &name) const
{
    void *value = nullptr;
    fDeclarations.Get(0, &name, &value);
    return static_cast<PWScriptDeclaration *>(value);
}

int32_t PWScriptScope::Declare(const PWString &name, int character, int32_t slot, int32_t token, bool byReference,
                               bool global, PWScriptDeclaration **declaration)
{
    if (declaration)
        *declaration = nullptr;
    if (global)
        slot = kPWScriptGlobalSlot;
    if (PWScriptDeclaration *old = FindLocal(name)) {
        if (declaration)
            *declaration = old;
        if (old->slot == kPWScriptGlobalSlot && slot == kPWScriptGlobalSlot)
            return old->type == character ? 0 : 33;
        return 60;
    }
    PWScriptDeclaration *made = new PWScriptDeclaration(name, character, slot, token);
    made->byReference = byReference;
    made->assigned = slot != kPWScriptNoSlot;
    // The declaration's own name string is the key, so the entry needs no copy.
    fDeclarations.Put(0, &made->name, made, kPWHashOwnsValue);
    if (declaration)
        *declaration = made;
    PWScriptDeclaration *outer = nullptr;
    if (fParent && fParent->FindVisible(name, &outer))
        return 59;
    return 0;
}

int32_t PWScriptScope::Lookup(const PWString &name, PWScriptDeclaration **declaration)
{
    if (PWScriptDeclaration *found = FindLocal(name)) {
        ++found->referenceCount;
        *declaration = found;
        return 0;
    }
    if (fParent)
        return fParent->Lookup(name, declaration);
    *declaration = nullptr;
    return 27;
}

bool PWScriptScope::FindVisible(const PWString &name, PWScriptDeclaration **declaration) const
{
    for (const PWScriptScope *scope = this; scope; scope = scope->fParent) {
        if (PWScriptDeclaration *found = scope->FindLocal(name)) {
            *declaration = found;
            return true;
        }
    }
    return false;
}

int32_t PWScriptScope::FindFunction(const PWString &name, const PWScriptPrototype &call,
                                    const PWScriptPrototype **match)
{
    if (fParent)
        return fParent->FindFunction(name, call, match);
    *match = nullptr;
    return 35;
}

bool PWScriptScope::Query(uint32_t key, int32_t *answer)
{
    return fParent ? fParent->Query(key, answer) : false;
}
