#include "script/PWScriptScope.h"

#include "script/PWScriptCompiler.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

PWScriptScope::PWScriptScope(PWScriptScope *parent)
    : fDeclarations(true), fParent(parent), fContinueTarget(parent ? parent->fContinueTarget : nullptr),
      fBreakTarget(parent ? parent->fBreakTarget : nullptr)
{
}

PWScriptScope::~PWScriptScope()
{
    // Statements first: they may point at declarations.
    fStatements.RemoveAll();
}

void PWScriptScope::Clear()
{
    fStatements.RemoveAll();
    fDeclarations.RemoveAll();
}

void PWScriptScope::SetJumpTargets(int32_t *breakTarget, int32_t *continueTarget)
{
    if (breakTarget)
        fBreakTarget = breakTarget;
    if (continueTarget)
        fContinueTarget = continueTarget;
}

void PWScriptScope::AddStatement(PWScriptStatement *statement)
{
    if (statement)
        fStatements.Add(statement);
}

bool PWScriptScope::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    PWPtrArray declarations;
    fDeclarations.GetValues(&declarations);
    for (int32_t i = 1; i <= declarations.Count(); ++i) {
        PWScriptDeclaration *d = static_cast<PWScriptDeclaration *>(declarations.Get(i));
        d->loopDepth = gen->LoopDepth();
        if (d->referenceCount != 0)
            continue;
        if (d->slot < kPWScriptSlotCount && !d->byReference) {
            const int32_t released = gen->Release(d->slot);
            if (released)
                PWScriptMessageAt(messages, released, tokens, d->tokenIndex);
            d->slot = kPWScriptNoSlot;
        }
        if (!HasInlineCode()) {
            if (d->name.Equals(".return"))
                PWScriptMessageAt(messages, 45, tokens, d->tokenIndex);
            else
                PWScriptMessageAt(messages, 48, tokens, d->tokenIndex, d->name.Text());
        }
    }
    for (int32_t i = 1; i <= fStatements.Count(); ++i) {
        PWScriptStatement *statement = static_cast<PWScriptStatement *>(fStatements.Get(i));
        if (!statement->Generate(tokens, messages, gen, this))
            return false;
    }
    for (int32_t i = 1; i <= declarations.Count(); ++i) {
        const PWScriptDeclaration *d = static_cast<const PWScriptDeclaration *>(declarations.Get(i));
        if (d->generatedUses != d->referenceCount && !HasInlineCode()) {
            PWScriptMessageAt(messages, 2, tokens, d->tokenIndex);
            return false;
        }
    }
    return true;
}

bool PWScriptScope::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    for (int32_t i = 1; i <= fStatements.Count(); ++i) {
        PWScriptStatement *statement = static_cast<PWScriptStatement *>(fStatements.Get(i));
        if (!statement->Resolve(tokens, messages, gen, this))
            return false;
    }
    return true;
}

void PWScriptScope::InitialiseGlobal(const PWString &, const PWScriptTokenList &, int32_t, PWScriptMessageList *,
                                     PWScriptStatement *)
{
}

PWScriptStatement *PWScriptScope::FindLabel(const PWString &name)
{
    return fParent ? fParent->FindLabel(name) : nullptr;
}

int32_t PWScriptScope::AddLabel(const PWString &name, PWScriptStatement *label)
{
    return fParent ? fParent->AddLabel(name, label) : 2;
}

int32_t *PWScriptScope::ReturnTarget() { return fParent ? fParent->ReturnTarget() : nullptr; }

bool PWScriptScope::HasInlineCode() { return fParent ? fParent->HasInlineCode() : false; }

void PWScriptScope::SetInlineCode()
{
    if (fParent)
        fParent->SetInlineCode();
}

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
