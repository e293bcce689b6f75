// Names of a program are resolved through a chain of scopes: a scope owns
// the declarations made in it, answers lookups (passing unknown names to its
// parent) and answers the compiler's configuration queries.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "framework/core/PWHashTable.h"
#include "framework/core/PWObject.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"

class PWScriptCodeGen;
class PWScriptMessageList;
class PWScriptPrototype;
class PWScriptStatement;
class PWScriptTokenList;

// The compiler's trees (nodes, statements, declarations) are made and freed
// a function at a time, so records freed here are kept for the next ones
// rather than going back to the heap one by one. Take throws bad_alloc as
// new does.
void *PWScriptTakeRecord(size_t bytes);
void PWScriptGiveRecord(void *record, size_t bytes) noexcept;

#define PW_SCRIPT_RECYCLED_RECORDS                                                                           \
    static void *operator new(size_t bytes) { return PWScriptTakeRecord(bytes); }                            \
    static void operator delete(void *record, size_t bytes) noexcept { PWScriptGiveRecord(record, bytes); }

// Register slots 0-251 of a frame; 252 marks a global; a local without a
// slot yet holds kPWScriptNoSlot.
constexpr int32_t kPWScriptSlotCount = 252;
constexpr int32_t kPWScriptGlobalSlot = 252;
constexpr int32_t kPWScriptNoSlot = INT_MAX;

class PWScriptDeclaration : public PWObject {
public:
    PWScriptDeclaration(const PWString &declaredName, int character, int32_t slotNumber, int32_t token)
        : type(character), slot(slotNumber), name(declaredName), tokenIndex(token)
    {
    }
    PW_SCRIPT_RECYCLED_RECORDS

    int type;
    int32_t slot;
    int32_t referenceCount = 0;
    int32_t generatedUses = 0;
    PWString name;
    int32_t tokenIndex;
    bool byReference = false;
    bool assigned = false;  // carries a value: parameters, globals, implicit variables, or assigned in code
    int32_t loopDepth = 0;  // loops around the declaring block while code is generated
};

class PWScriptScope : public PWObject {
public:
    explicit PWScriptScope(PWScriptScope *parent);
    ~PWScriptScope() override;

    // Empties declarations and statements.
    virtual void Clear();
    // Replaces each target that is given.
    virtual void SetJumpTargets(int32_t *breakTarget, int32_t *continueTarget);
    // Code for the scope's statements (a code generator message ends it).
    virtual bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen);
    // Patches the statements' jumps once the function's code is complete.
    virtual bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen);
    // A compile message code: 0, 59 (a parent knows the name: a warning),
    // 33 (a global redeclared with another type) or 60 (redeclared).
    virtual int32_t Declare(const PWString &name, int character, int32_t slot, int32_t token, bool byReference,
                            bool global, PWScriptDeclaration **declaration = nullptr);
    // 0, or 27 when no scope up the chain knows the name.
    virtual int32_t Lookup(const PWString &name, PWScriptDeclaration **declaration);
    // Global initialisers: only the unit scope does anything.
    virtual void InitialiseGlobal(const PWString &name, const PWScriptTokenList &tokens, int32_t token,
                                  PWScriptMessageList *messages, PWScriptStatement *initialiser);
    // A user function matching the call; 35 at the root.
    virtual int32_t FindFunction(const PWString &name, const PWScriptPrototype &call,
                                 const PWScriptPrototype **match);
    virtual PWScriptStatement *FindLabel(const PWString &name);
    virtual int32_t AddLabel(const PWString &name, PWScriptStatement *label);
    int32_t *BreakTarget() const { return fBreakTarget; }
    int32_t *ContinueTarget() const { return fContinueTarget; }
    // The function's return position, null outside a function.
    virtual int32_t *ReturnTarget();
    virtual bool HasInlineCode();
    virtual void SetInlineCode();
    // A configuration answer ('nAOR' ...); false when nobody answers.
    virtual bool Query(uint32_t key, int32_t *answer);

    // Takes the statement over; throws bad_alloc when it cannot be kept.
    void AddStatement(PWScriptStatement *statement);
    PWScriptScope *Parent() const { return fParent; }
    // The outermost scope's prototype for binding calls: reused, its text
    // keeps its buffer from one call to the next.
    PWScriptPrototype *CallPrototype();
    // This scope's own declaration of the name, or null (no count is taken).
    PWScriptDeclaration *FindLocal(const PWString &name) const;
    // The declaration visible here, without counting a reference.
    bool FindVisible(const PWString &name, PWScriptDeclaration **declaration) const;

protected:
    PWHashTable fDeclarations;  // name -> owned PWScriptDeclaration
    PWScriptScope *fParent;
    PWOwningPtrArray fStatements;
    int32_t *fContinueTarget;
    int32_t *fBreakTarget;

private:
    PWPtrArray fDeclared;  // the declarations again, searched in turn while few
    PWScriptPrototype *fCallPrototype = nullptr;  // owned, made on first use
};
