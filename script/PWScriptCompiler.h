// The compiler proper: statements parsed into scopes, the code generator
// with its register-slot allocator, and the unit and function scopes that
// turn a program's top-level statements into function code and global
// initialisers for the linker.
#pragma once

#include <stdint.h>

#include "framework/core/PWDictionary.h"
#include "framework/core/PWPtrArray.h"
#include "framework/core/PWString.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptCode.h"
#include "script/PWScriptEncoder.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptScope.h"

class PWScriptModule;

// Slots of the frame being generated and the code block being built.
class PWScriptCodeGen : public PWScriptSlotSource {
public:
    PWScriptCodeGen();
    PWScriptCodeGen(const PWScriptCodeGen &) = delete;
    PWScriptCodeGen &operator=(const PWScriptCodeGen &) = delete;
    ~PWScriptCodeGen() override;
    virtual void Reset();

    // Compile message codes: 65 beyond slot 251, 2 for a slot in the wrong state.
    int32_t Claim(int32_t slot);
    int32_t Allocate(int32_t *slot) override;
    int32_t Release(int32_t slot) override;
    int32_t PlaceDestination(PWScriptOperand *destination) override;
    bool InUse(int32_t slot) const { return slot >= 0 && slot < kPWScriptSlotCount && fUsed[slot]; }
    int32_t Highest() const { return fHighest; }
    // The slots a statement can count on: temporaries take the lowest free
    // ones, but a call's frame starts above the highest in use.
    int32_t FreeSlots() const { return kPWScriptSlotCount - 1 - fHighest; }

    // The slots and the block as they stand, to go back to when code made
    // after the mark is to be made again another way.
    struct Mark {
        uint8_t used[kPWScriptSlotCount];
        int32_t highest, hint, deferred, length, relocations;
    };
    void SetMark(Mark *mark) const;
    void BackTo(const Mark &mark);

    // The block under construction (made on the first start).
    PWScriptCode *Code() { return fCode; }
    void StartFunction(const char *name, const PWScriptPrototype &prototype);
    void StartGlobal(const char *name, int type);
    // Hands the block over (the generator makes a new one on the next start).
    PWScriptCode *TakeCode();
    int32_t Position() const { return fCode ? fCode->Length() : 0; }

    // A variable's use placed in code: its slot is released after the last
    // one, but not inside a loop that the variable outlives (the loop comes
    // back to its earlier uses); those wait until the loop is done.
    int32_t CountUse(PWScriptDeclaration *declaration);
    void EnterLoop() { ++fLoopDepth; }
    int32_t LeaveLoop();
    int32_t LoopDepth() const { return fLoopDepth; }

private:
    uint8_t fUsed[kPWScriptSlotCount];
    int32_t fHighest;
    int32_t fHint;
    PWScriptCode *fCode;
    int32_t fLoopDepth;
    PWPtrArray fDeferred;  // declarations whose release waits for a loop's end
};

// ---- statements ----

class PWScriptStatement : public PWObject {
public:
    explicit PWScriptStatement(int32_t token) : tokenIndex(token) {}
    PW_SCRIPT_RECYCLED_RECORDS

    // The destination declaration of an expression statement when it is a global.
    virtual PWScriptDeclaration *GlobalTarget() { return nullptr; }
    virtual bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                          PWScriptScope *scope) = 0;
    virtual bool Resolve(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *, PWScriptScope *)
    {
        return true;
    }

    int32_t tokenIndex;
};

class PWScriptExpressionStatement : public PWScriptStatement {
public:
    PWScriptExpressionStatement(int32_t token, PWScriptNode *expression) : PWScriptStatement(token), node(expression) {}
    ~PWScriptExpressionStatement() override { delete node; }
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;

    PWScriptNode *node;
    PWScriptDeclaration *destination = nullptr;
};

// Statements in sequence, in the scope of the statement holding them (the
// declarators of one declaration, a return value and its jump).
class PWScriptSequenceStatement : public PWScriptStatement {
public:
    explicit PWScriptSequenceStatement(int32_t token) : PWScriptStatement(token) {}
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *scope) override;

    PWOwningPtrArray statements;
};

// A compound statement with its own scope.
class PWScriptBlockStatement : public PWScriptStatement {
public:
    PWScriptBlockStatement(int32_t token, PWScriptScope *parent) : PWScriptStatement(token), scope(parent) {}
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *outer) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *outer) override;

    PWScriptScope scope;
};

class PWScriptIfStatement : public PWScriptStatement {
public:
    explicit PWScriptIfStatement(int32_t token) : PWScriptStatement(token) {}
    ~PWScriptIfStatement() override;
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *scope) override;

    PWScriptNode *condition = nullptr;
    PWScriptStatement *thenPart = nullptr;
    PWScriptStatement *elsePart = nullptr;
};

class PWScriptLoopStatement : public PWScriptStatement {
public:
    PWScriptLoopStatement(int32_t token, PWScriptScope *parent) : PWScriptStatement(token), bodyScope(parent) {}
    ~PWScriptLoopStatement() override;
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *scope) override;

    PWScriptNode *condition = nullptr;
    PWScriptStatement *init = nullptr;
    PWScriptStatement *step = nullptr;
    PWScriptScope bodyScope;  // holds the body; break and continue lead out of it
    bool conditionFirst = true;
    int32_t endPosition = kPWScriptNoSlot;
    int32_t continuePosition = kPWScriptNoSlot;
};

class PWScriptCaseStatement;

class PWScriptSwitchStatement : public PWScriptStatement {
public:
    PWScriptSwitchStatement(int32_t token, PWScriptScope *parent) : PWScriptStatement(token), bodyScope(parent) {}
    ~PWScriptSwitchStatement() override;
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *scope) override;

    PWScriptNode *expression = nullptr;
    PWScriptScope bodyScope;
    PWPtrArray cases;  // of PWScriptCaseStatement, owned by the body
    int32_t endPosition = kPWScriptNoSlot;
    int32_t defaultJump = -1;
};

class PWScriptLabelStatement : public PWScriptStatement {
public:
    PWScriptLabelStatement(int32_t token, const PWString &labelName) : PWScriptStatement(token), name(labelName) {}
    bool Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen, PWScriptScope *) override;

    PWString name;
    int32_t position = kPWScriptNoSlot;
};

class PWScriptCaseStatement : public PWScriptStatement {
public:
    explicit PWScriptCaseStatement(int32_t token) : PWScriptStatement(token) {}
    bool Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen, PWScriptScope *) override;

    bool isDefault = false;
    int32_t intValue = 0;
    PWString textValue;
    int32_t position = kPWScriptNoSlot;  // the label's code position
    int32_t branchPosition = -1;         // the word the comparison sends here
    bool branchIsJump = false;
};

class PWScriptJumpStatement : public PWScriptStatement {
public:
    PWScriptJumpStatement(int32_t token, int32_t keyword) : PWScriptStatement(token), kind(keyword) {}
    bool Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  PWScriptScope *scope) override;
    bool Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                 PWScriptScope *scope) override;

    int32_t kind;  // the keyword token: break, continue or return
    int32_t position = -1;
};

class PWScriptInlineStatement : public PWScriptStatement {
public:
    PWScriptInlineStatement(int32_t token, uint32_t codeWord) : PWScriptStatement(token), word(codeWord) {}
    bool Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen, PWScriptScope *) override;

    uint32_t word;
};

// Parses the statement that starts at token first (not beyond last) in the
// scope; *next is the token after it. Null after an error.
PWScriptStatement *PWScriptParseStatement(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                          int32_t *next, PWScriptMessageList *messages, PWScriptScope *scope,
                                          int32_t depth = 0);
// The statements from token first to last into the scope, case labels
// into the switch when there is one; false after an error.
bool PWScriptParseStatements(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                             PWScriptMessageList *messages, PWScriptScope *scope, PWScriptSwitchStatement *inSwitch,
                             int32_t depth);
// The first token from index on that is no ';'.
int32_t PWScriptSkipSemicolons(const PWScriptTokenList &tokens, int32_t index, int32_t last);
// The type character of a type keyword's token kind; 0 for any other.
int PWScriptTypeOfKeyword(int32_t kind);
// A message for a nonzero code at the token; false when it is an error.
bool PWScriptReport(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens, int32_t token,
                    const char *first = nullptr);

// ---- unit and function scopes ----

class PWScriptUnitScope : public PWScriptScope {
public:
    explicit PWScriptUnitScope(const PWDictionary *configuration);
    ~PWScriptUnitScope() override;

    void Clear() override;
    int32_t Declare(const PWString &name, int character, int32_t slot, int32_t token, bool byReference, bool global,
                    PWScriptDeclaration **declaration = nullptr) override;
    void InitialiseGlobal(const PWString &name, const PWScriptTokenList &tokens, int32_t token,
                          PWScriptMessageList *messages, PWScriptStatement *initialiser) override;
    int32_t FindFunction(const PWString &name, const PWScriptPrototype &call,
                         const PWScriptPrototype **match) override;
    bool Query(uint32_t key, int32_t *answer) override;

    // One top-level statement (the whole token list) into the module: a
    // function declaration or definition, or global declarations.
    bool CompileStatement(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptModule *module);

private:
    bool CompileFunction(const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptModule *module);

    PWScriptOverloadTable fFunctions;
    const PWDictionary *fConfiguration;
    PWScriptModule *fModule;  // receives global initialisers while a global declaration is compiled
};

class PWScriptFunctionScope : public PWScriptScope {
public:
    explicit PWScriptFunctionScope(PWScriptScope *parent);
    ~PWScriptFunctionScope() override;

    void Clear() override;
    PWScriptStatement *FindLabel(const PWString &name) override;
    int32_t AddLabel(const PWString &name, PWScriptStatement *label) override;
    int32_t *ReturnTarget() override { return &fReturnPosition; }
    bool HasInlineCode() override { return fInlineCode; }
    void SetInlineCode() override { fInlineCode = true; }

    // The body from its "{" (token first) to the matching "}" (token last):
    // parsed, generated, its jumps resolved and a return appended.
    bool CompileBody(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                     PWScriptCodeGen *gen);

private:
    PWHashTable fLabels;  // name -> PWScriptLabelStatement (not owned)
    int32_t fReturnPosition;
    bool fInlineCode;
};
