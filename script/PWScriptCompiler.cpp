#include "script/PWScriptCompiler.h"

#include <string.h>

#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptTokenizer.h"

namespace {

// ---- the code generator's slots ----

int TypeOfKeyword(int32_t kind)
{
    switch (kind) {
    case kPWTokenVoid: return 'v';
    case kPWTokenIntType: return 'i';
    case kPWTokenStringType: return 's';
    case kPWTokenFloatType: return 'f';
    default: return 0;
    }
}

bool IsNamedOperand(const PWScriptNode *node) { return node->kind == kPWNodeOperand && node->HasName(); }

// Counts the uses of every variable in a tree that produced no code, so
// that the block's use counts still balance.
void CountUses(PWScriptNode *node, PWScriptScope *scope, PWScriptCodeGen *gen)
{
    if (IsNamedOperand(node)) {
        PWScriptDeclaration *declaration = nullptr;
        if (scope->FindVisible(node->name, &declaration))
            gen->CountUse(declaration);
        return;
    }
    for (int32_t i = 0; i < node->childCount; ++i)
        CountUses(node->Child(i), scope, gen);
}

// An operand node (constant or variable) into a descriptor; false after an
// error message.
bool PlaceOperand(PWScriptNode *node, PWScriptOperand *operand, bool destination, PWScriptScope *scope,
                  const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    if (node->IsConstant()) {
        const PWScriptValue &v = node->value;
        if (v.columns < 1 || v.rows < 1)
            return true;  // the empty value stays unplaced
        if (!v.IsSingle()) {
            PWScriptMessageAt(messages, 3, tokens, node->tokenIndex);
            return false;
        }
        switch (node->type) {
        case 'f':
            operand->SetFloat((float)v.GetElement(0, 0));
            break;
        case 'i':
            operand->SetInt(PWScriptSaturatingInt(v.GetElement(0, 0)));
            break;
        case 's': {
            PWString text;
            v.GetElementText(0, 0, &text);
            operand->SetString(text);
            break;
        }
        default:
            break;
        }
        return true;
    }
    PWScriptDeclaration *declaration = nullptr;
    if (!scope->FindVisible(node->name, &declaration)) {
        PWScriptMessageAt(messages, 27, tokens, node->tokenIndex);
        return false;
    }
    operand->declaration = declaration;
    operand->type = declaration->type;
    if (declaration->slot == kPWScriptGlobalSlot) {
        operand->SetGlobal(declaration->name, declaration->type);
    } else if (declaration->slot == kPWScriptNoSlot) {
        if (!destination) {
            PWScriptMessageAt(messages, 42, tokens, node->tokenIndex, declaration->name.Text());
            return false;
        }
        // Placing gives the slot; the caller marks the variable assigned
        // once its value is computed, so that x = x + 1 still reads too early.
        const bool wasAssigned = declaration->assigned;
        const int32_t placed = gen->PlaceDestination(operand);
        declaration->assigned = wasAssigned;
        if (placed) {
            PWScriptMessageAt(messages, placed, tokens, node->tokenIndex);
            return false;
        }
    } else {
        operand->kind = declaration->slot;
    }
    if (!destination && !declaration->assigned) {
        PWScriptMessageAt(messages, 42, tokens, node->tokenIndex, declaration->name.Text());
        return false;
    }
    return true;
}

// After an instruction used the operand: a variable counts a use, a
// temporary gives its slot back.
int32_t ReleaseAfterUse(PWScriptOperand *operand, PWScriptCodeGen *gen)
{
    if (operand->declaration)
        return gen->CountUse(operand->declaration);
    if (operand->kind >= 0 && operand->kind <= kPWOperandLastRegister) {
        const int32_t result = gen->Release(operand->kind);
        operand->kind = kPWOperandUnplaced;
        return result;
    }
    return 0;
}

bool Report(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens, int32_t token,
            const char *first = nullptr)
{
    if (code == 0)
        return true;
    PWScriptMessageAt(messages, code, tokens, token, first);
    return PWScriptSeverity(code) != kPWScriptError;
}

// A condition or switch value: a variable in place, anything else computed
// into a temporary.
bool ValueOperand(PWScriptNode *node, PWScriptOperand *operand, PWScriptScope *scope, const PWScriptTokenList &tokens,
                  PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    if (IsNamedOperand(node))
        return PlaceOperand(node, operand, false, scope, tokens, messages, gen);
    if (!node->Generate(operand, scope, tokens, messages, gen))
        return false;
    if (!operand->IsCell()) {
        PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
        return false;
    }
    return true;
}

// The condition computed and a branch-if-zero placeholder after it; the
// branch word's position, or -1 after an error.
int32_t BranchUnlessTrue(PWScriptNode *condition, PWScriptScope *scope, const PWScriptTokenList &tokens,
                         PWScriptMessageList *messages, PWScriptCodeGen *gen, int32_t token)
{
    PWScriptCode *code = gen->Code();
    condition->Optimise(scope, messages, &tokens);
    PWScriptOperand test;
    if (!ValueOperand(condition, &test, scope, tokens, messages, gen))
        return -1;
    const int32_t branch = code->Length();
    if (!Report(messages, PWScriptEmitBranch(code, kPWScriptPlaceholder, test), tokens, token) ||
        !Report(messages, ReleaseAfterUse(&test, gen), tokens, token))
        return -1;
    return branch;
}

}  // namespace

// ---- code generator ----

PWScriptCodeGen::PWScriptCodeGen() : fCode(nullptr) { Reset(); }

PWScriptCodeGen::~PWScriptCodeGen() { delete fCode; }

void PWScriptCodeGen::Reset()
{
    memset(fUsed, 0, sizeof fUsed);
    fHighest = -1;
    fHint = 0;
    fLoopDepth = 0;
    fDeferred.RemoveAll();
}

int32_t PWScriptCodeGen::Claim(int32_t slot)
{
    if (slot < 0 || slot >= kPWScriptSlotCount)
        return 65;
    if (fUsed[slot])
        return 2;
    fUsed[slot] = 1;
    if (slot > fHighest)
        fHighest = slot;
    return 0;
}

int32_t PWScriptCodeGen::Allocate(int32_t *slot)
{
    for (int32_t s = fHint < 0 ? 0 : fHint; s < kPWScriptSlotCount; ++s) {
        if (!fUsed[s]) {
            fUsed[s] = 1;
            if (s > fHighest)
                fHighest = s;
            fHint = s + 1;
            *slot = s;
            return 0;
        }
    }
    return 65;
}

int32_t PWScriptCodeGen::Release(int32_t slot)
{
    if (slot < 0 || slot >= kPWScriptSlotCount)
        return 65;
    if (!fUsed[slot])
        return 2;
    fUsed[slot] = 0;
    if (slot < fHint)
        fHint = slot;
    if (slot == fHighest) {
        while (fHighest >= 0 && !fUsed[fHighest])
            --fHighest;
    }
    return 0;
}

int32_t PWScriptCodeGen::PlaceDestination(PWScriptOperand *destination)
{
    PWScriptDeclaration *declaration = destination->declaration;
    if (declaration && declaration->slot == kPWScriptGlobalSlot) {
        destination->SetGlobal(declaration->name, declaration->type);
        return 0;
    }
    if (declaration && declaration->slot != kPWScriptNoSlot) {
        destination->kind = declaration->slot;
        return 0;
    }
    int32_t slot = 0;
    const int32_t result = Allocate(&slot);
    if (result)
        return result;
    destination->kind = slot;
    if (declaration) {
        declaration->slot = slot;
        declaration->assigned = true;
    }
    return 0;
}

void PWScriptCodeGen::StartFunction(const char *name, const PWScriptPrototype &prototype)
{
    if (!fCode)
        fCode = new PWScriptCode;
    fCode->StartFunction(name, prototype);
}

void PWScriptCodeGen::StartGlobal(const char *name, int type)
{
    if (!fCode)
        fCode = new PWScriptCode;
    fCode->StartGlobal(name, type);
}

PWScriptCode *PWScriptCodeGen::TakeCode()
{
    PWScriptCode *code = fCode;
    fCode = nullptr;
    return code;
}

int32_t PWScriptCodeGen::CountUse(PWScriptDeclaration *declaration)
{
    ++declaration->generatedUses;
    if (declaration->generatedUses != declaration->referenceCount || declaration->byReference ||
        declaration->slot >= kPWScriptSlotCount)
        return 0;
    if (fLoopDepth > declaration->loopDepth) {
        fDeferred.Add(declaration);
        return 0;
    }
    const int32_t result = Release(declaration->slot);
    declaration->slot = kPWScriptNoSlot;
    return result;
}

int32_t PWScriptCodeGen::LeaveLoop()
{
    --fLoopDepth;
    int32_t result = 0;
    for (int32_t i = fDeferred.Count(); i >= 1; --i) {
        PWScriptDeclaration *declaration = static_cast<PWScriptDeclaration *>(fDeferred.Get(i));
        if (declaration->loopDepth < fLoopDepth)
            continue;
        fDeferred.RemoveAt(i);
        if (declaration->slot < kPWScriptSlotCount) {
            const int32_t released = Release(declaration->slot);
            declaration->slot = kPWScriptNoSlot;
            if (!result)
                result = released;
        }
    }
    return result;
}

// ---- expression code ----

bool PWScriptNode::Generate(PWScriptOperand *destination, PWScriptScope *scope, const PWScriptTokenList &tokens,
                            PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    PWScriptCode *code = gen->Code();
    switch (kind) {
    case 0:
    case kPWScriptOpJump:
    case kPWScriptOpBranch:
    case kPWScriptOpReturn:
    case kPWScriptOpAliasMove:
        PWScriptMessageAt(messages, 2, tokens, tokenIndex);
        return false;
    case kPWNodeList:
        PWScriptMessageAt(messages, 3, tokens, tokenIndex);
        return false;
    case kPWScriptOpToFloat:
    case kPWScriptOpToInt:
        if (childCount == 1 && children[0]->type == type)
            return children[0]->Generate(destination, scope, tokens, messages, gen);
        break;
    case kPWNodeAssign: {
        if (childCount != 2) {
            PWScriptMessageAt(messages, 2, tokens, tokenIndex);
            return false;
        }
        PWScriptNode *target = children[0];
        if (!IsNamedOperand(target)) {
            PWScriptMessageAt(messages, 47, tokens, tokenIndex);
            CountUses(this, scope, gen);
            return true;
        }
        PWScriptOperand place;
        if (!PlaceOperand(target, &place, true, scope, tokens, messages, gen))
            return false;
        if (!children[1]->Generate(&place, scope, tokens, messages, gen))
            return false;
        place.declaration->assigned = true;
        if (destination) {
            PWScriptMessageAt(messages, 50, tokens, tokenIndex);
            PWScriptOperand *source[1] = {&place};
            if (!Report(messages, PWScriptEmitOperation(code, kPWScriptOpAssign, destination, source, 1, gen), tokens,
                        tokenIndex))
                return false;
        }
        return Report(messages, ReleaseAfterUse(&place, gen), tokens, tokenIndex);
    }
    case kPWNodeOperand: {
        PWScriptOperand value;
        if (!PlaceOperand(this, &value, false, scope, tokens, messages, gen))
            return false;
        bool ok = true;
        if (!destination) {
            PWScriptMessageAt(messages, 46, tokens, tokenIndex);
        } else if (value.IsPlaced()) {
            PWScriptOperand *source[1] = {&value};
            ok = Report(messages, PWScriptEmitOperation(code, kPWScriptOpAssign, destination, source, 1, gen), tokens,
                        tokenIndex);
        }
        return Report(messages, ReleaseAfterUse(&value, gen), tokens, tokenIndex) && ok;
    }
    case kPWNodeCall: {
        if (!prototype) {
            PWScriptMessageAt(messages, 2, tokens, tokenIndex);
            return false;
        }
        if (destination && !destination->IsPlaced() &&
            !Report(messages, gen->PlaceDestination(destination), tokens, tokenIndex))
            return false;
        for (int32_t i = 0; i < childCount; ++i) {
            PWScriptDeclaration *declaration = nullptr;
            if (IsNamedOperand(children[i]) && scope->FindVisible(children[i]->name, &declaration) &&
                declaration->slot == kPWScriptNoSlot) {
                PWScriptOperand variable;
                variable.declaration = declaration;
                const bool wasAssigned = declaration->assigned;
                const int32_t placed = gen->PlaceDestination(&variable);
                declaration->assigned = wasAssigned;
                if (!Report(messages, placed, tokens, children[i]->tokenIndex))
                    return false;
            }
        }
        const int32_t base = gen->Highest() + 1;
        const bool hasResult = prototype->ReturnType() != 'v';
        int32_t slot = base;
        if (hasResult) {
            if (!Report(messages, gen->Claim(base), tokens, tokenIndex))
                return false;
            ++slot;
            if (destination) {
                PWScriptOperand result;
                result.SetRegister(base, type);
                if (!Report(messages, PWScriptEmitAlias(code, result, *destination), tokens, tokenIndex))
                    return false;
            }
        } else if (destination) {
            PWScriptMessageAt(messages, 2, tokens, tokenIndex);
            return false;
        }
        bool ok = true;
        for (int32_t i = 0; i < childCount && ok; ++i, ++slot) {
            int parameter = 0;
            bool byReference = false;
            PWScriptNode *argument = children[i];
            if (!prototype->GetParameter(i + 1, &parameter, &byReference) ||
                !Report(messages, gen->Claim(slot), tokens, argument->tokenIndex)) {
                if (ok && !messages->HasErrors())
                    PWScriptMessageAt(messages, 2, tokens, argument->tokenIndex);
                ok = false;
                break;
            }
            PWScriptOperand into;
            into.SetRegister(slot, parameter);
            if (byReference) {
                if (argument->kind != kPWNodeOperand) {
                    PWScriptMessageAt(messages, 2, tokens, argument->tokenIndex);
                    ok = false;
                } else if (!argument->HasName()) {
                    PWScriptMessageAt(messages, 43, tokens, argument->tokenIndex);
                    ok = false;
                } else {
                    PWScriptOperand variable;
                    ok = PlaceOperand(argument, &variable, true, scope, tokens, messages, gen) &&
                         Report(messages, PWScriptEmitAlias(code, into, variable), tokens, argument->tokenIndex);
                    if (ok) {
                        variable.declaration->assigned = true;
                        ok = Report(messages, ReleaseAfterUse(&variable, gen), tokens, argument->tokenIndex);
                    }
                }
            } else {
                ok = argument->Generate(&into, scope, tokens, messages, gen);
            }
        }
        if (ok && gen->Highest() != slot - 1) {
            PWScriptMessageAt(messages, 2, tokens, tokenIndex);
            ok = false;
        }
        if (ok)
            ok = Report(messages, PWScriptEmitCall(code, name.Text(), *prototype, base), tokens, tokenIndex);
        for (int32_t s = base; s < slot; ++s) {
            if (gen->InUse(s))
                gen->Release(s);
        }
        if (ok && destination && destination->declaration)
            destination->declaration->assigned = true;
        return ok;
    }
    default:
        break;
    }

    // Any other operator or built-in: operands in place, other children into temporaries.
    if (childCount > 5) {
        PWScriptMessageAt(messages, 2, tokens, tokenIndex);
        return false;
    }
    PWScriptOperand operands[5];
    PWScriptOperand *pointers[5];
    bool ok = true;
    int32_t placed = 0;
    for (; placed < childCount && ok; ++placed) {
        PWScriptNode *child = children[placed];
        pointers[placed] = &operands[placed];
        if (child->kind == kPWNodeOperand)
            ok = PlaceOperand(child, &operands[placed], false, scope, tokens, messages, gen);
        else
            ok = child->Generate(&operands[placed], scope, tokens, messages, gen);
    }
    if (ok) {
        const int32_t emitted = PWScriptEmitOperation(code, kind, destination, pointers, childCount, gen);
        ok = Report(messages, emitted, tokens, tokenIndex);
        if (ok && emitted == 0 && destination && destination->declaration)
            destination->declaration->assigned = true;
    }
    for (int32_t i = 0; i < placed; ++i) {
        const int32_t released = ReleaseAfterUse(&operands[i], gen);
        if (ok)
            ok = Report(messages, released, tokens, tokenIndex);
    }
    return ok;
}

// ---- statements ----

bool PWScriptExpressionStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                           PWScriptCodeGen *gen, PWScriptScope *scope)
{
    node->Optimise(scope, messages, &tokens);
    if (messages->HasErrors())
        return false;
    if (!destination)
        return node->Generate(nullptr, scope, tokens, messages, gen);
    PWScriptOperand into;
    into.declaration = destination;
    into.type = destination->type;
    if (!Report(messages, gen->PlaceDestination(&into), tokens, tokenIndex) ||
        !node->Generate(&into, scope, tokens, messages, gen))
        return false;
    return Report(messages, ReleaseAfterUse(&into, gen), tokens, tokenIndex);
}

namespace {

// Each statement of the list generates (or resolves) in turn, stopping at an error.
bool EachStatement(const PWPtrArray &list, bool resolve, const PWScriptTokenList &tokens,
                   PWScriptMessageList *messages, PWScriptCodeGen *gen, PWScriptScope *scope)
{
    for (int32_t i = 1; i <= list.Count(); ++i) {
        PWScriptStatement *statement = static_cast<PWScriptStatement *>(list.Get(i));
        if (!(resolve ? statement->Resolve(tokens, messages, gen, scope)
                      : statement->Generate(tokens, messages, gen, scope)))
            return false;
    }
    return true;
}

}  // namespace

bool PWScriptSequenceStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                         PWScriptCodeGen *gen, PWScriptScope *scope)
{
    return EachStatement(statements, false, tokens, messages, gen, scope);
}

bool PWScriptSequenceStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                        PWScriptCodeGen *gen, PWScriptScope *scope)
{
    return EachStatement(statements, true, tokens, messages, gen, scope);
}

bool PWScriptBlockStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                      PWScriptCodeGen *gen, PWScriptScope *)
{
    return scope.Generate(tokens, messages, gen);
}

bool PWScriptBlockStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                     PWScriptCodeGen *gen, PWScriptScope *)
{
    return scope.Resolve(tokens, messages, gen);
}

PWScriptIfStatement::~PWScriptIfStatement()
{
    delete condition;
    delete thenPart;
    delete elsePart;
}

bool PWScriptIfStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                   PWScriptCodeGen *gen, PWScriptScope *scope)
{
    PWScriptCode *code = gen->Code();
    const int32_t branch = BranchUnlessTrue(condition, scope, tokens, messages, gen, tokenIndex);
    if (branch < 0)
        return false;
    if (thenPart && !thenPart->Generate(tokens, messages, gen, scope))
        return false;
    int32_t jump = -1;
    if (elsePart) {
        jump = code->Length();
        if (!Report(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, jump), tokens, tokenIndex))
            return false;
    }
    if (!Report(messages, PWScriptPatchBranch(code, code->Length(), branch), tokens, tokenIndex))
        return false;
    if (elsePart) {
        if (!elsePart->Generate(tokens, messages, gen, scope))
            return false;
        return Report(messages, PWScriptEmitJump(code, code->Length(), jump), tokens, tokenIndex);
    }
    return true;
}

bool PWScriptIfStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                  PWScriptCodeGen *gen, PWScriptScope *scope)
{
    return (!thenPart || thenPart->Resolve(tokens, messages, gen, scope)) &&
           (!elsePart || elsePart->Resolve(tokens, messages, gen, scope));
}

PWScriptLoopStatement::~PWScriptLoopStatement()
{
    bodyScope.Clear();
    delete condition;
    delete init;
    delete step;
}

// while (c) body:  jump test; top: body; test: branch-if-zero c, end; jump top; end:
bool PWScriptLoopStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                     PWScriptCodeGen *gen, PWScriptScope *scope)
{
    PWScriptCode *code = gen->Code();
    if (init && !init->Generate(tokens, messages, gen, scope))
        return false;
    int32_t entry = -1;
    if (conditionFirst) {
        entry = code->Length();
        if (!Report(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, entry), tokens, tokenIndex))
            return false;
    }
    gen->EnterLoop();
    const int32_t top = code->Length();
    if (!bodyScope.Generate(tokens, messages, gen))
        return false;
    continuePosition = code->Length();
    if (step && !step->Generate(tokens, messages, gen, scope))
        return false;
    if (entry >= 0 && !Report(messages, PWScriptEmitJump(code, code->Length(), entry), tokens, tokenIndex))
        return false;
    if (condition) {
        const int32_t branch = BranchUnlessTrue(condition, scope, tokens, messages, gen, tokenIndex);
        if (branch < 0 || !Report(messages, PWScriptEmitJump(code, top, code->Length()), tokens, tokenIndex) ||
            !Report(messages, PWScriptPatchBranch(code, code->Length(), branch), tokens, tokenIndex))
            return false;
    } else if (!Report(messages, PWScriptEmitJump(code, top, code->Length()), tokens, tokenIndex)) {
        return false;
    }
    if (!Report(messages, gen->LeaveLoop(), tokens, tokenIndex))
        return false;
    endPosition = code->Length();
    return true;
}

bool PWScriptLoopStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                    PWScriptCodeGen *gen, PWScriptScope *)
{
    return bodyScope.Resolve(tokens, messages, gen);
}

PWScriptSwitchStatement::~PWScriptSwitchStatement()
{
    bodyScope.Clear();
    delete expression;
}

// Each case compares the value into a temporary: an int case branches over
// a jump to its label unless equal; a string case (strcmp answers 0 when
// equal) branches to its label when the answer is 0. After the comparisons
// a jump leads to the default label or the end.
bool PWScriptSwitchStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                       PWScriptCodeGen *gen, PWScriptScope *scope)
{
    PWScriptCode *code = gen->Code();
    expression->Optimise(scope, messages, &tokens);
    PWScriptOperand value;
    if (!ValueOperand(expression, &value, scope, tokens, messages, gen))
        return false;
    const bool strings = expression->type == 's';
    PWScriptCaseStatement *fallback = nullptr;
    for (int32_t i = 1; i <= cases.Count(); ++i) {
        PWScriptCaseStatement *label = static_cast<PWScriptCaseStatement *>(cases.Get(i));
        if (label->isDefault) {
            fallback = label;
            continue;
        }
        PWScriptOperand constant, answer;
        if (strings)
            constant.SetString(label->textValue);
        else
            constant.SetInt(label->intValue);
        PWScriptOperand *operands[2] = {&value, &constant};
        if (!Report(messages,
                    PWScriptEmitOperation(code, strings ? kPWScriptOpStrcmp : kPWScriptOpEqual, &answer, operands, 2,
                                          gen),
                    tokens, label->tokenIndex))
            return false;
        int32_t result = 0;
        if (strings) {
            label->branchPosition = code->Length();
            label->branchIsJump = false;
            result = PWScriptEmitBranch(code, kPWScriptPlaceholder, answer);
        } else {
            result = PWScriptEmitBranch(code, code->Length() + 8, answer);
            label->branchPosition = code->Length();
            label->branchIsJump = true;
            if (!result)
                result = PWScriptEmitJump(code, kPWScriptPlaceholder, label->branchPosition);
        }
        if (!Report(messages, result, tokens, label->tokenIndex) ||
            !Report(messages, ReleaseAfterUse(&answer, gen), tokens, label->tokenIndex))
            return false;
    }
    defaultJump = code->Length();
    if (!Report(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, defaultJump), tokens, tokenIndex) ||
        !Report(messages, ReleaseAfterUse(&value, gen), tokens, tokenIndex))
        return false;
    if (!bodyScope.Generate(tokens, messages, gen))
        return false;
    endPosition = code->Length();
    for (int32_t i = 1; i <= cases.Count(); ++i) {
        PWScriptCaseStatement *label = static_cast<PWScriptCaseStatement *>(cases.Get(i));
        if (label->isDefault)
            continue;
        const int32_t result = label->branchIsJump ? PWScriptEmitJump(code, label->position, label->branchPosition)
                                                   : PWScriptPatchBranch(code, label->position, label->branchPosition);
        if (!Report(messages, result, tokens, label->tokenIndex))
            return false;
    }
    return Report(messages,
                  PWScriptEmitJump(code, fallback ? fallback->position : endPosition, defaultJump), tokens,
                  tokenIndex);
}

bool PWScriptSwitchStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                      PWScriptCodeGen *gen, PWScriptScope *)
{
    return bodyScope.Resolve(tokens, messages, gen);
}

bool PWScriptLabelStatement::Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen,
                                      PWScriptScope *)
{
    position = gen->Position();
    return true;
}

bool PWScriptCaseStatement::Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen,
                                     PWScriptScope *)
{
    position = gen->Position();
    return true;
}

bool PWScriptJumpStatement::Generate(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                     PWScriptCodeGen *gen, PWScriptScope *)
{
    position = gen->Position();
    return Report(messages, PWScriptEmitJump(gen->Code(), kPWScriptPlaceholder, position), tokens, tokenIndex);
}

bool PWScriptJumpStatement::Resolve(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                    PWScriptCodeGen *gen, PWScriptScope *scope)
{
    const int32_t *target = nullptr;
    int32_t missing = 2;
    if (kind == kPWTokenBreak) {
        target = scope->BreakTarget();
        missing = 51;
    } else if (kind == kPWTokenContinue) {
        target = scope->ContinueTarget();
        missing = 52;
    } else {
        target = scope->ReturnTarget();
    }
    if (!target) {
        PWScriptMessageAt(messages, missing, tokens, tokenIndex);
        return false;
    }
    if (*target == kPWScriptNoSlot) {
        PWScriptMessageAt(messages, 2, tokens, tokenIndex);
        return false;
    }
    return Report(messages, PWScriptEmitJump(gen->Code(), *target, position), tokens, tokenIndex);
}

bool PWScriptInlineStatement::Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen,
                                       PWScriptScope *)
{
    gen->Code()->AppendWord(word);
    return true;
}

// ---- statement grammar ----

namespace {

bool ParseStatements(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                     PWScriptScope *scope, PWScriptSwitchStatement *inSwitch, int32_t depth);

int32_t SkipSemicolons(const PWScriptTokenList &tokens, int32_t index, int32_t last)
{
    while (index <= last && tokens.Kind(index) == kPWTokenSemicolon)
        ++index;
    return index;
}

// "( expr )" at open: the node (converted to int) and the index of ")".
PWScriptNode *ParseCondition(const PWScriptTokenList &tokens, int32_t keyword, int32_t last, int32_t *close,
                             PWScriptMessageList *messages, PWScriptScope *scope, bool forSwitch)
{
    const int32_t open = keyword + 1;
    if (open > last || tokens.Kind(open) != kPWTokenOpenParen) {
        PWScriptMessageAt(messages, 17, tokens, open > last ? keyword : open, "'('");
        return nullptr;
    }
    *close = tokens.MatchingBracket(open, last);
    if (*close < 0) {
        PWScriptMessageAt(messages, 25, tokens, open);
        return nullptr;
    }
    PWScriptNode *node = new PWScriptNode;
    bool ok = node->Parse(tokens, open + 1, *close - 1, messages, scope);
    if (ok) {
        const int character = forSwitch && node->type == 's' ? 's' : 'i';
        PWScriptNode *top = node;
        ok = PWScriptConvert(&top, character, tokens, open + 1, messages);
    }
    if (!ok) {
        delete node;
        return nullptr;
    }
    return node;
}

// The statement after a condition: a body must be there.
PWScriptStatement *ParseBody(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                             PWScriptMessageList *messages, PWScriptScope *scope, int32_t depth)
{
    if (first > last) {
        PWScriptMessageAt(messages, 16, tokens, last);
        return nullptr;
    }
    return PWScriptParseStatement(tokens, first, last, next, messages, scope, depth + 1);
}

PWScriptStatement *ParseDeclarationOrExpressions(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                                 int32_t *next, PWScriptMessageList *messages, PWScriptScope *scope)
{
    const int32_t end = tokens.FindAtDepth(first, kPWTokenSemicolon, kPWTokenSemicolon, last);
    if (end < 0) {
        PWScriptMessageAt(messages, 26, tokens, first);
        return nullptr;
    }
    *next = end + 1;
    PWScriptSequenceStatement *sequence = new PWScriptSequenceStatement(first);
    int32_t at = first;
    const bool isExtern = tokens.Kind(at) == kPWTokenExtern;
    if (isExtern)
        ++at;
    const int type = TypeOfKeyword(tokens.Kind(at));
    if (isExtern && (type == 0 || type == 'v')) {
        PWScriptMessageAt(messages, 20, tokens, at);
        delete sequence;
        return nullptr;
    }
    if (type == 0 || type == 'v') {
        // A comma-separated list of expression statements.
        while (at <= end) {
            const int32_t stop = tokens.FindAtDepth(at, kPWTokenComma, kPWTokenSemicolon, end);
            PWScriptNode *node = new PWScriptNode;
            if (stop - 1 < at || !node->Parse(tokens, at, stop - 1, messages, scope)) {
                if (!messages->HasErrors())
                    PWScriptMessageAt(messages, 19, tokens, at);
                delete node;
                delete sequence;
                return nullptr;
            }
            sequence->statements.Add(new PWScriptExpressionStatement(at, node));
            at = stop + 1;
        }
        return sequence;
    }
    ++at;
    while (at <= end) {
        if (tokens.Kind(at) != kPWTokenIdentifier) {
            PWScriptMessageAt(messages, 21, tokens, at);
            delete sequence;
            return nullptr;
        }
        const PWString name = *tokens.StringOf(at);
        const int32_t declared = scope->Declare(name, type, isExtern ? kPWScriptGlobalSlot : kPWScriptNoSlot, at,
                                                false, isExtern);
        if (!Report(messages, declared, tokens, at, name.Text())) {
            delete sequence;
            return nullptr;
        }
        const int32_t after = at + 1;
        if (tokens.Kind(after) == kPWTokenComma || tokens.Kind(after) == kPWTokenSemicolon) {
            if (!isExtern)
                scope->InitialiseGlobal(name, tokens, at, messages, nullptr);
            at = after + 1;
        } else {
            const int32_t stop = tokens.FindAtDepth(at, kPWTokenComma, kPWTokenSemicolon, end);
            if (isExtern) {
                PWScriptMessageAt(messages, 17, tokens, after, "',' or ';'");
                delete sequence;
                return nullptr;
            }
            if (stop < 0) {
                PWScriptMessageAt(messages, 26, tokens, at);
                delete sequence;
                return nullptr;
            }
            if (stop <= after + 1) {
                PWScriptMessageAt(messages, 16, tokens, after);
                delete sequence;
                return nullptr;
            }
            PWScriptNode *node = new PWScriptNode;
            if (!node->Parse(tokens, at, stop - 1, messages, scope)) {
                delete node;
                delete sequence;
                return nullptr;
            }
            PWScriptExpressionStatement *initialiser = new PWScriptExpressionStatement(at, node);
            sequence->statements.Add(initialiser);
            scope->InitialiseGlobal(name, tokens, at, messages, initialiser);
            at = stop + 1;
        }
        if (messages->HasErrors()) {
            delete sequence;
            return nullptr;
        }
    }
    return sequence;
}

PWScriptStatement *ParseReturn(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                               PWScriptMessageList *messages, PWScriptScope *scope)
{
    const int32_t end = tokens.FindAtDepth(first, kPWTokenSemicolon, kPWTokenSemicolon, last);
    if (end < 0) {
        PWScriptMessageAt(messages, 17, tokens, last, "';'");
        return nullptr;
    }
    *next = end + 1;
    PWScriptDeclaration *result = nullptr;
    const bool hasResult = scope->FindVisible(PWString(".return"), &result);
    const bool hasValue = end > first + 1;
    if (!hasValue) {
        if (hasResult) {
            PWScriptMessageAt(messages, 57, tokens, first);
            return nullptr;
        }
        return new PWScriptJumpStatement(first, kPWTokenReturn);
    }
    if (!hasResult) {
        PWScriptMessageAt(messages, 58, tokens, first);
        return nullptr;
    }
    PWScriptNode *value = new PWScriptNode;
    if (!value->Parse(tokens, first + 1, end - 1, messages, scope) ||
        !PWScriptConvert(&value, result->type, tokens, first + 1, messages)) {
        delete value;
        return nullptr;
    }
    PWScriptDeclaration *counted = nullptr;
    scope->Lookup(result->name, &counted);
    PWScriptNode *target = new PWScriptNode;
    target->tokenIndex = first;
    target->name = result->name;
    target->type = result->type;
    PWScriptNode *assignment = new PWScriptNode;
    assignment->tokenIndex = first;
    assignment->kind = kPWNodeAssign;
    assignment->type = result->type;
    assignment->AddChild(target);
    assignment->AddChild(value);
    PWScriptSequenceStatement *sequence = new PWScriptSequenceStatement(first);
    sequence->statements.Add(new PWScriptExpressionStatement(first, assignment));
    sequence->statements.Add(new PWScriptJumpStatement(first, kPWTokenReturn));
    return sequence;
}

PWScriptCaseStatement *ParseCase(const PWScriptTokenList &tokens, int32_t first, int32_t last, int32_t *next,
                                 PWScriptMessageList *messages, PWScriptSwitchStatement *inSwitch)
{
    PWScriptCaseStatement *label = new PWScriptCaseStatement(first);
    int32_t colon = first + 1;
    const bool strings = inSwitch->expression->type == 's';
    if (tokens.Kind(first) == kPWTokenDefault) {
        label->isDefault = true;
    } else {
        const int32_t literal = first + 1;
        const int32_t kind = tokens.Kind(literal);
        int32_t code = 0;
        if (kind != kPWTokenInt && kind != kPWTokenString)
            code = 53;
        else if ((kind == kPWTokenString) != strings)
            code = 54;
        if (code) {
            PWScriptMessageAt(messages, code, tokens, literal);
            delete label;
            return nullptr;
        }
        if (strings)
            label->textValue = *tokens.StringOf(literal);
        else
            label->intValue = tokens.IntOf(literal);
        colon = literal + 1;
    }
    for (int32_t i = 1; i <= inSwitch->cases.Count(); ++i) {
        const PWScriptCaseStatement *other = static_cast<const PWScriptCaseStatement *>(inSwitch->cases.Get(i));
        const bool same = label->isDefault ? other->isDefault
                          : strings        ? !other->isDefault && other->textValue.Equals(label->textValue.Text(),
                                                                                          label->textValue.Length())
                                           : !other->isDefault && other->intValue == label->intValue;
        if (same) {
            PWScriptMessageAt(messages, 55, tokens, first);
            delete label;
            return nullptr;
        }
    }
    if (colon > last || tokens.Kind(colon) != kPWTokenColon) {
        PWScriptMessageAt(messages, 17, tokens, colon > last ? last : colon, "':'");
        delete label;
        return nullptr;
    }
    *next = colon + 1;
    return label;
}

bool ParseStatements(const PWScriptTokenList &tokens, int32_t first, int32_t last, PWScriptMessageList *messages,
                     PWScriptScope *scope, PWScriptSwitchStatement *inSwitch, int32_t depth)
{
    int32_t at = first;
    while (true) {
        at = SkipSemicolons(tokens, at, last);
        while (inSwitch && at <= last &&
               (tokens.Kind(at) == kPWTokenCase || tokens.Kind(at) == kPWTokenDefault)) {
            int32_t next = at;
            PWScriptCaseStatement *label = ParseCase(tokens, at, last, &next, messages, inSwitch);
            if (!label)
                return false;
            scope->AddStatement(label);
            inSwitch->cases.Add(label);
            at = SkipSemicolons(tokens, next, last);
        }
        if (at > last)
            return true;
        int32_t next = at;
        PWScriptStatement *statement = PWScriptParseStatement(tokens, at, last, &next, messages, scope, depth + 1);
        if (!statement)
            return false;
        scope->AddStatement(statement);
        at = next;
    }
}

}  // namespace

PWScriptStatement *PWScriptParseStatement(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                          int32_t *next, PWScriptMessageList *messages, PWScriptScope *scope,
                                          int32_t depth)
{
    *next = last + 1;
    if (depth > kPWScriptMaxNesting) {
        PWScriptMessageAt(messages, 3, tokens, first);
        return nullptr;
    }
    const int32_t kind = tokens.Kind(first);
    switch (kind) {
    case kPWTokenOpenBrace: {
        const int32_t close = tokens.MatchingBracket(first, last);
        if (close < 0) {
            PWScriptMessageAt(messages, 24, tokens, first);
            return nullptr;
        }
        PWScriptBlockStatement *block = new PWScriptBlockStatement(first, scope);
        if (!ParseStatements(tokens, first + 1, close - 1, messages, &block->scope, nullptr, depth)) {
            delete block;
            return nullptr;
        }
        *next = SkipSemicolons(tokens, close + 1, last);
        return block;
    }
    case kPWTokenIf: {
        int32_t close = 0;
        PWScriptIfStatement *statement = new PWScriptIfStatement(first);
        statement->condition = ParseCondition(tokens, first, last, &close, messages, scope, false);
        if (!statement->condition ||
            !(statement->thenPart = ParseBody(tokens, close + 1, last, next, messages, scope, depth))) {
            delete statement;
            return nullptr;
        }
        if (*next <= last && tokens.Kind(*next) == kPWTokenElse &&
            !(statement->elsePart = ParseBody(tokens, *next + 1, last, next, messages, scope, depth))) {
            delete statement;
            return nullptr;
        }
        return statement;
    }
    case kPWTokenWhile: {
        int32_t close = 0;
        PWScriptLoopStatement *loop = new PWScriptLoopStatement(first, scope);
        loop->bodyScope.SetJumpTargets(&loop->endPosition, &loop->continuePosition);
        loop->condition = ParseCondition(tokens, first, last, &close, messages, scope, false);
        PWScriptStatement *body = nullptr;
        if (!loop->condition ||
            !(body = ParseBody(tokens, close + 1, last, next, messages, &loop->bodyScope, depth))) {
            delete loop;
            return nullptr;
        }
        loop->bodyScope.AddStatement(body);
        return loop;
    }
    case kPWTokenSwitch: {
        int32_t close = 0;
        PWScriptSwitchStatement *statement = new PWScriptSwitchStatement(first, scope);
        statement->bodyScope.SetJumpTargets(&statement->endPosition, nullptr);
        statement->expression = ParseCondition(tokens, first, last, &close, messages, scope, true);
        if (!statement->expression) {
            delete statement;
            return nullptr;
        }
        const int32_t open = close + 1;
        const int32_t end = open <= last && tokens.Kind(open) == kPWTokenOpenBrace ? tokens.MatchingBracket(open, last)
                                                                                   : -1;
        if (end < 0) {
            PWScriptMessageAt(messages, 17, tokens, open > last ? last : open, "'{'");
            delete statement;
            return nullptr;
        }
        if (!ParseStatements(tokens, open + 1, end - 1, messages, &statement->bodyScope, statement, depth)) {
            delete statement;
            return nullptr;
        }
        *next = SkipSemicolons(tokens, end + 1, last);
        return statement;
    }
    case kPWTokenBreak:
    case kPWTokenContinue:
        if (first + 1 > last || tokens.Kind(first + 1) != kPWTokenSemicolon) {
            PWScriptMessageAt(messages, 17, tokens, first + 1 > last ? first : first + 1, "';'");
            return nullptr;
        }
        *next = first + 2;
        return new PWScriptJumpStatement(first, kind);
    case kPWTokenReturn:
        return ParseReturn(tokens, first, last, next, messages, scope);
    case kPWTokenInline: {
        if (tokens.Kind(first + 1) != kPWTokenInt || first + 1 > last) {
            PWScriptMessageAt(messages, 22, tokens, first + 1 > last ? first : first + 1);
            return nullptr;
        }
        if (first + 2 > last || tokens.Kind(first + 2) != kPWTokenSemicolon) {
            PWScriptMessageAt(messages, 17, tokens, first + 2 > last ? first + 1 : first + 2, "';'");
            return nullptr;
        }
        scope->SetInlineCode();
        *next = first + 3;
        return new PWScriptInlineStatement(first, (uint32_t)tokens.IntOf(first + 1));
    }
    case kPWTokenIdentifier:
        if (first + 1 <= last && tokens.Kind(first + 1) == kPWTokenColon) {
            PWScriptLabelStatement *label = new PWScriptLabelStatement(first, *tokens.StringOf(first));
            const int32_t added = scope->AddLabel(label->name, label);
            if (added) {
                PWScriptMessageAt(messages, added, tokens, first, label->name.Text());
                delete label;
                return nullptr;
            }
            *next = first + 2;
            return label;
        }
        break;
    default:
        break;
    }
    return ParseDeclarationOrExpressions(tokens, first, last, next, messages, scope);
}

// ---- unit scope ----

PWScriptUnitScope::PWScriptUnitScope(const PWDictionary *configuration)
    : PWScriptScope(nullptr), fConfiguration(configuration), fModule(nullptr)
{
}

PWScriptUnitScope::~PWScriptUnitScope() = default;

void PWScriptUnitScope::Clear()
{
    PWScriptScope::Clear();
    fFunctions.Clear();
    fModule = nullptr;
}

int32_t PWScriptUnitScope::Declare(const PWString &name, int character, int32_t, int32_t token, bool byReference,
                                   bool, PWScriptDeclaration **declaration)
{
    return PWScriptScope::Declare(name, character, kPWScriptGlobalSlot, token, byReference, true, declaration);
}

void PWScriptUnitScope::InitialiseGlobal(const PWString &name, const PWScriptTokenList &tokens, int32_t token,
                                         PWScriptMessageList *messages, PWScriptStatement *initialiser)
{
    PWScriptDeclaration *declaration = FindLocal(name);
    if (!declaration) {
        PWScriptMessageAt(messages, 2, tokens, 0);
        return;
    }
    if (!initialiser) {
        PWScriptMessageAt(messages, 4, tokens, token, name.Text());
        return;
    }
    PWScriptCodeGen gen;
    gen.StartGlobal(name.Text(), declaration->type);
    if (!initialiser->Generate(tokens, messages, &gen, this) || messages->HasErrors())
        return;
    PWScriptCode *code = gen.TakeCode();
    if (code->CountGlobalRelocations() > 1) {
        delete code;
        PWScriptMessageAt(messages, 5, tokens, token);
        return;
    }
    if (!fModule) {
        delete code;
        return;
    }
    const int32_t added = fModule->AddSymbol(code, true);
    if (added)
        PWScriptMessageAt(messages, added, tokens, token, name.Text());
}

int32_t PWScriptUnitScope::FindFunction(const PWString &name, const PWScriptPrototype &call,
                                        const PWScriptPrototype **match)
{
    return fFunctions.Find(name, call, match);
}

bool PWScriptUnitScope::Query(uint32_t key, int32_t *answer)
{
    if (!fConfiguration || !fConfiguration->Has(key))
        return false;
    *answer = fConfiguration->GetInt(key);
    return true;
}

bool PWScriptUnitScope::CompileStatement(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                         PWScriptModule *module)
{
    const int32_t count = tokens.Count();
    if (count == 0 || tokens.Kind(0) == kPWTokenSemicolon)
        return true;
    if (tokens.Kind(2) == kPWTokenOpenParen)
        return CompileFunction(tokens, messages, module);
    const int32_t typeToken = tokens.Kind(0) == kPWTokenExtern ? 1 : 0;
    const int type = TypeOfKeyword(tokens.Kind(typeToken));
    if (type == 0 || type == 'v') {
        PWScriptMessageAt(messages, 20, tokens, typeToken);
        return false;
    }
    fModule = module;
    int32_t next = 0;
    PWScriptStatement *statement = PWScriptParseStatement(tokens, 0, count - 1, &next, messages, this);
    fModule = nullptr;
    delete statement;
    if (!messages->HasErrors() && next < count && tokens.Kind(SkipSemicolons(tokens, next, count - 1)) != 0)
        PWScriptMessageAt(messages, 16, tokens, next);
    return !messages->HasErrors();
}

bool PWScriptUnitScope::CompileFunction(const PWScriptTokenList &tokens, PWScriptMessageList *messages,
                                        PWScriptModule *module)
{
    const int returnType = TypeOfKeyword(tokens.Kind(0));
    if (!returnType) {
        PWScriptMessageAt(messages, 20, tokens, 0);
        return false;
    }
    if (tokens.Kind(1) != kPWTokenIdentifier) {
        PWScriptMessageAt(messages, 21, tokens, 1);
        return false;
    }
    const PWString name = *tokens.StringOf(1);
    const int32_t close = tokens.MatchingBracket(2);
    if (close < 0) {
        PWScriptMessageAt(messages, 24, tokens, 2);
        return false;
    }
    PWScriptPrototype prototype;
    prototype.SetReturnType(returnType);
    PWScriptFunctionScope function(this);
    PWScriptCodeGen gen;
    int32_t slot = 0;
    if (returnType != 'v') {
        gen.Claim(0);
        PWScriptDeclaration *result = nullptr;
        function.Declare(PWString(".return"), returnType, 0, 0, true, false, &result);
        slot = 1;
    }
    int32_t at = 3;
    if (at == close || (tokens.Kind(at) == kPWTokenVoid && at + 1 == close)) {
        prototype.SetVoidParameters();
    } else {
        while (true) {
            const int type = TypeOfKeyword(tokens.Kind(at));
            if (!type || type == 'v') {
                PWScriptMessageAt(messages, 20, tokens, at);
                return false;
            }
            ++at;
            const bool byReference = tokens.Kind(at) == kPWTokenAmpersand;
            if (byReference)
                ++at;
            const PWString *parameter = tokens.Kind(at) == kPWTokenIdentifier ? tokens.StringOf(at) : nullptr;
            const int32_t nameToken = at;
            if (parameter)
                ++at;
            prototype.AddParameter(type, byReference);
            if ((parameter || byReference) && !Report(messages, gen.Claim(slot), tokens, nameToken))
                return false;
            if (parameter &&
                !Report(messages, function.Declare(*parameter, type, slot, nameToken, byReference, false), tokens,
                        nameToken, parameter->Text()))
                return false;
            ++slot;
            if (tokens.Kind(at) == kPWTokenComma && at < close) {
                ++at;
                continue;
            }
            if (at == close)
                break;
            PWScriptMessageAt(messages, 17, tokens, at, "')'");
            return false;
        }
    }
    const int32_t lastParameterSlot = slot - 1;
    const int32_t added = fFunctions.Add(name, prototype);
    if (added) {
        PWScriptMessageAt(messages, added, tokens, 0);
        return false;
    }
    const int32_t after = close + 1;
    if (tokens.Kind(after) == kPWTokenSemicolon)
        return true;
    if (tokens.Kind(after) != kPWTokenOpenBrace) {
        PWScriptMessageAt(messages, 17, tokens, after < tokens.Count() ? after : close, "'{' or ';'");
        return false;
    }
    const int32_t end = tokens.MatchingBracket(after);
    if (end < 0) {
        PWScriptMessageAt(messages, 24, tokens, after);
        return false;
    }
    const int32_t rest = SkipSemicolons(tokens, end + 1, tokens.Count() - 1);
    if (rest < tokens.Count()) {
        PWScriptMessageAt(messages, 16, tokens, rest);
        return false;
    }
    gen.StartFunction(name.Text(), prototype);
    if (!function.CompileBody(tokens, after, end, messages, &gen))
        return false;
    // Only the result and the parameters may still hold slots: a local that
    // does is a fault of the generator.
    for (int32_t s = lastParameterSlot + 1; s < kPWScriptSlotCount; ++s) {
        if (gen.InUse(s)) {
            PWScriptMessageAt(messages, 2, tokens, 0);
            return false;
        }
    }
    PWScriptCode *code = gen.TakeCode();
    const int32_t stored = module ? module->AddSymbol(code, true) : (delete code, 0);
    if (stored) {
        PWString mangled;
        prototype.Mangle(name.Text(), &mangled);
        PWScriptMessageAt(messages, stored, tokens, 1, mangled.Text());
        return false;
    }
    return true;
}

// ---- function scope ----

PWScriptFunctionScope::PWScriptFunctionScope(PWScriptScope *parent)
    : PWScriptScope(parent), fLabels(true), fReturnPosition(kPWScriptNoSlot), fInlineCode(false)
{
}

PWScriptFunctionScope::~PWScriptFunctionScope() { fStatements.RemoveAll(); }

void PWScriptFunctionScope::Clear()
{
    PWScriptScope::Clear();
    fLabels.RemoveAll();
    fReturnPosition = kPWScriptNoSlot;
    fInlineCode = false;
}

PWScriptStatement *PWScriptFunctionScope::FindLabel(const PWString &name)
{
    void *value = nullptr;
    fLabels.Get(0, &name, &value);
    return static_cast<PWScriptStatement *>(value);
}

int32_t PWScriptFunctionScope::AddLabel(const PWString &name, PWScriptStatement *label)
{
    if (FindLabel(name))
        return 61;
    fLabels.Put(0, &static_cast<PWScriptLabelStatement *>(label)->name, label, 0);
    return 0;
}

bool PWScriptFunctionScope::CompileBody(const PWScriptTokenList &tokens, int32_t first, int32_t last,
                                        PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    if (!ParseStatements(tokens, first + 1, last - 1, messages, this, nullptr, 0) || messages->HasErrors())
        return false;
    if (!Generate(tokens, messages, gen) || messages->HasErrors())
        return false;
    fReturnPosition = gen->Position();
    if (!Resolve(tokens, messages, gen))
        return false;
    PWScriptEmitReturn(gen->Code());
    return true;
}

// ---- the compile pipeline ----

bool PWScriptCompile(PWScriptSourceRecord *source, const PWDictionary *configuration, PWScriptIncludeLoader *loader,
                     PWScriptMessageList *messages, PWScriptModule *module)
{
    if (source->stage == 1 && !messages->HasErrors()) {
        PWString stripped;
        messages->PushSource(source);
        PWScriptStripComments(source->text, &stripped, messages);
        messages->PopSource();
        if (!messages->HasErrors()) {
            source->text = stripped;
            source->stage = 2;
        }
    }
    if (source->stage == 2 && !messages->HasErrors()) {
        PWString processed;
        PWScriptPreprocessor preprocessor;
        messages->PushSource(source);
        preprocessor.Process(source->text, &processed, messages, loader);
        messages->PopSource();
        if (!messages->HasErrors()) {
            source->text = processed;
            source->stage = 3;
        }
    }
    if (source->stage != 3 || messages->HasErrors())
        return false;
    messages->PushSource(source);
    PWScriptUnitScope unit(configuration);
    const char *text = source->text.Text();
    const int32_t length = source->text.Length();
    int32_t at = 0;
    PWScriptTokenList tokens;  // one list, reset for each statement
    while (true) {
        while (at < length && (unsigned char)text[at] <= 32)
            ++at;
        if (at >= length)
            break;
        const int32_t end = PWScriptSplitStatements(text, length, at, messages);
        if (end < 0)
            break;
        if (!PWScriptTokenize(&tokens, text, end, at, messages, 1))
            break;
        if (!unit.CompileStatement(tokens, messages, module) || messages->HasErrors())
            break;
        at = end;
    }
    messages->PopSource();
    return !messages->HasErrors();
}
