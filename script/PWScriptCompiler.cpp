#include "script/PWScriptCompiler.h"

#include <string.h>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"

namespace {

// ---- the code generator's slots ----

bool IsNamedOperand(const PWScriptNode *node) { return node->kind == kPWNodeOperand && node->HasName(); }

// Counts the uses of every variable in a tree that produced no code, so
// that the block's use counts still balance.
void CountUses(PWScriptNode *node, PWScriptScope *scope, PWScriptCodeGen *gen)
{
    PWScriptWalkTree(
        node, [](PWScriptNode *, PWScriptNode *) { return true; },
        [&](PWScriptNode *visited) {
            PWScriptDeclaration *declaration = nullptr;
            if (IsNamedOperand(visited) && scope->FindVisible(visited->name, &declaration))
                gen->CountUse(declaration);
        });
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
    if (!PWScriptReport(messages, PWScriptEmitBranch(code, kPWScriptPlaceholder, test), tokens, token) ||
        !PWScriptReport(messages, ReleaseAfterUse(&test, gen), tokens, token))
        return -1;
    return branch;
}

}  // namespace

bool PWScriptReport(PWScriptMessageList *messages, int32_t code, const PWScriptTokenList &tokens, int32_t token,
                    const char *first)
{
    if (code == 0)
        return true;
    PWScriptMessageAt(messages, code, tokens, token, first);
    return PWScriptSeverity(code) != kPWScriptError;
}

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

void PWScriptCodeGen::SetMark(Mark *mark) const
{
    memcpy(mark->used, fUsed, sizeof fUsed);
    mark->highest = fHighest;
    mark->hint = fHint;
    mark->deferred = fDeferred.Count();
    mark->length = fCode ? fCode->Length() : 0;
    mark->relocations = fCode ? fCode->relocations.Count() : 0;
}

void PWScriptCodeGen::BackTo(const Mark &mark)
{
    memcpy(fUsed, mark.used, sizeof fUsed);
    fHighest = mark.highest;
    fHint = mark.hint;
    fDeferred.RemoveRange(mark.deferred + 1, fDeferred.Count());
    if (fCode) {
        fCode->code.Chop(fCode->Length() - mark.length);
        while (fCode->relocations.Count() > mark.relocations)
            fCode->relocations.RemoveLast();
    }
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

namespace {

uint32_t OpcodeFlags(int32_t opcode)
{
    const PWScriptSignatureTable *table = PWScriptSignatureTable::Instance();
    return table ? table->Flags(opcode) : 0;
}

// What a part of a statement does that another part could see: a part
// that observes another keeps its place in the written order. Variables of
// the frame are apart from globals and by-reference parameters, which a call
// of the program's own functions may read and change.
enum : uint8_t {
    kEffectOutside = 1,  // a call of the program's own, rnd, setenv...: their order is seen
    kReadsLocal = 2,
    kWritesLocal = 4,
    kReadsShared = 8,
    kWritesShared = 16,
};

bool Observes(uint8_t a, uint8_t b)
{
    const auto writesWhatReads = [](uint8_t w, uint8_t r) {
        return ((w & kWritesLocal) && (r & (kReadsLocal | kWritesLocal))) ||
               ((w & kWritesShared) && (r & (kReadsShared | kWritesShared)));
    };
    return (a & b & kEffectOutside) || writesWhatReads(a, b) || writesWhatReads(b, a);
}

// Slots a tree holds at its peak while it is computed (an upper bound), in
// the order written and in the order of TightOrder, and what it does.
struct SlotNeed {
    int32_t written, least;
    uint8_t effects;
};

using SlotNeeds = std::unordered_map<const PWScriptNode *, SlotNeed>;

// A conversion to the type its operand already has is no code.
bool IsSameTypeCast(const PWScriptNode *node)
{
    return (node->kind == kPWScriptOpToFloat || node->kind == kPWScriptOpToInt) && node->childCount == 1 &&
           node->children[0]->type == node->type;
}

PWScriptNode *SkipSameTypeCasts(PWScriptNode *node)
{
    while (IsSameTypeCast(node))
        node = node->children[0];
    return node;
}

// Children that are operands are placed, not computed: they hold no slot.
bool IsComputed(const PWScriptNode *child) { return child->kind != kPWNodeOperand; }

// The order of parts when slots are tight: the part with the highest key
// first, but never ahead of a part written before it that it observes or
// that observes it (ties keep the written order).
void TightOrder(int32_t count, const int32_t *keys, const uint8_t *effects, int32_t *order)
{
    std::vector<int32_t> blockers((size_t)count, 0);
    std::vector<bool> done((size_t)count, false);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < i; ++j)
            if (Observes(effects[i], effects[j]))
                ++blockers[(size_t)i];
    for (int32_t k = 0; k < count; ++k) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i)
            if (!done[(size_t)i] && blockers[(size_t)i] == 0 && (best < 0 || keys[i] > keys[best]))
                best = i;
        done[(size_t)best] = true;
        order[k] = best;
        for (int32_t i = best + 1; i < count; ++i)
            if (!done[(size_t)i] && Observes(effects[i], effects[best]))
                --blockers[(size_t)i];
    }
}

// What a variable's read or write touches.
uint8_t ReadOf(const PWScriptNode *node, PWScriptScope *scope)
{
    PWScriptDeclaration *declaration = nullptr;
    if (!scope->FindVisible(node->name, &declaration))
        return kReadsLocal | kReadsShared;
    return declaration->slot == kPWScriptGlobalSlot || declaration->byReference ? kReadsShared : kReadsLocal;
}

uint8_t WriteOf(uint8_t read) { return (uint8_t)(read << 1); }

bool IsByReference(const PWScriptNode *call, int32_t i)
{
    int parameter = 0;
    bool byReference = false;
    return call->prototype && call->prototype->GetParameter(i + 1, &parameter, &byReference) && byReference;
}

// The arguments a call computes before its frame when slots are tight:
// the computed ones passed by value, and the variables passed by value that
// one of those could change (copied in their written place). Their keys
// and effects for TightOrder go alongside.
void EarlyArguments(const PWScriptNode *call, const SlotNeed *children, std::vector<int32_t> *parts,
                    std::vector<int32_t> *keys, std::vector<uint8_t> *effects)
{
    uint8_t computedEffects = 0;
    for (int32_t i = 0; i < call->childCount; ++i)
        if (IsComputed(call->children[i]) && !IsByReference(call, i))
            computedEffects |= children[i].effects;
    for (int32_t i = 0; i < call->childCount; ++i) {
        const PWScriptNode *argument = call->children[i];
        if (IsByReference(call, i) ||
            (!IsComputed(argument) && !(argument->HasName() && Observes(children[i].effects, computedEffects))))
            continue;
        parts->push_back(i);
        keys->push_back(IsComputed(argument) ? children[i].least : 1);
        effects->push_back(children[i].effects);
    }
}

// The order of an operator's children when slots are tight; operands are
// placed as early as they may be.
void OperatorOrder(const PWScriptNode *node, const SlotNeed *children, int32_t *order)
{
    int32_t keys[5];
    uint8_t effects[5];
    for (int32_t i = 0; i < node->childCount; ++i) {
        keys[i] = IsComputed(node->children[i]) ? children[i].least : INT32_MAX;
        effects[i] = children[i].effects;
    }
    TightOrder(node->childCount, keys, effects, order);
}

// The node's need from its children's (in child order).
SlotNeed NeedOf(const PWScriptNode *node, const SlotNeed *children, PWScriptScope *scope)
{
    const int32_t count = node->childCount;
    uint8_t effects = 0;
    for (int32_t i = 0; i < count; ++i)
        effects |= children[i].effects;
    if (IsSameTypeCast(node))
        return IsComputed(node->children[0]) ? children[0] : SlotNeed{1, 1, effects};
    switch (node->kind) {
    case kPWNodeAssign:
        if (count != 2 || !node->children[0]->HasName())
            return {1, 1, effects};
        effects |= WriteOf(ReadOf(node->children[0], scope));
        return {children[1].written + 1, children[1].least + 1, effects};
    case kPWNodeCall: {
        // The destination, the frame's result and argument slots, and above
        // them what the argument being computed into its slot holds. Tight,
        // the early arguments first, each into a temporary of its own.
        effects |= kEffectOutside | kReadsShared | kWritesShared;
        SlotNeed need = {2 + count, 2 + count, effects};
        for (int32_t i = 0; i < count; ++i) {
            if (IsByReference(node, i))
                need.effects |= WriteOf(children[i].effects & (kReadsLocal | kReadsShared));
            if (IsComputed(node->children[i]))
                need.written = std::max(need.written, 3 + i + children[i].written);
        }
        std::vector<int32_t> parts, keys;
        std::vector<uint8_t> partEffects;
        EarlyArguments(node, children, &parts, &keys, &partEffects);
        std::vector<int32_t> order(parts.size());
        TightOrder((int32_t)parts.size(), keys.data(), partEffects.data(), order.data());
        int32_t held = 0, early = 0;
        for (int32_t k : order)
            early = std::max(early, held++ + keys[(size_t)k]);
        need.least = std::max(early, held + 2 + count);
        return need;
    }
    case kPWNodeOperand:
        return {1, 1, node->HasName() ? ReadOf(node, scope) : (uint8_t)0};
    case kPWNodeList:
        return {1, 1, effects};
    default:
        break;
    }
    const uint32_t flags = OpcodeFlags(node->kind);
    if (!(flags & kPWOpFoldable) || (flags & (kPWOpRandom | kPWOpNoDest)))
        effects |= kEffectOutside;
    if (count == 0 || count > 5)
        return {1, 1, effects};
    // The result may go into a slot placed before the children are
    // computed (a call's argument): counted throughout.
    SlotNeed need = {0, 0, effects};
    int32_t held = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (IsComputed(node->children[i]))
            need.written = std::max(need.written, held++ + children[i].written);
    }
    need.written = std::max(need.written, held) + 1;
    int32_t order[5];
    OperatorOrder(node, children, order);
    held = 0;
    for (int32_t k = 0; k < count; ++k) {
        if (IsComputed(node->children[order[k]]))
            need.least = std::max(need.least, held++ + children[order[k]].least);
    }
    need.least = std::max(need.least, held + 1);
    return need;
}

// The needs of every node of a tree, children first.
void NeedsOfTree(PWScriptNode *root, PWScriptScope *scope, SlotNeeds *needs)
{
    std::vector<SlotNeed> done;
    PWScriptWalkTree(
        root, [](PWScriptNode *, PWScriptNode *) { return true; },
        [&](PWScriptNode *node) {
            const size_t first = done.size() - (size_t)node->childCount;
            const SlotNeed need = NeedOf(node, done.data() + first, scope);
            done.resize(first);
            done.push_back(need);
            (*needs)[node] = need;
        });
}

bool GenerateTree(PWScriptNode *root, PWScriptOperand *destination, PWScriptScope *scope,
                  const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  const SlotNeeds *needs);

// A node that is not an operator over computed operands: kind 0, the
// control opcodes, lists, assignments, operands and calls. 1 after its code,
// 0 after an error, -1 for an operator, which the caller computes.
// needs are given when slots are tight (see GenerateTree); with tight set
// (the call does not fit as written), a call computes its arguments into
// temporaries before its frame starts.
int32_t GenerateNode(PWScriptNode *node, PWScriptOperand *destination, PWScriptScope *scope,
                     const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                     const SlotNeeds *needs, bool tight)
{
    PWScriptCode *code = gen->Code();
    switch (node->kind) {
    case 0:
    case kPWScriptOpJump:
    case kPWScriptOpBranch:
    case kPWScriptOpReturn:
    case kPWScriptOpAliasMove:
        PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
        return 0;
    case kPWNodeList:
        PWScriptMessageAt(messages, 3, tokens, node->tokenIndex);
        return 0;
    case kPWNodeAssign: {
        if (node->childCount != 2) {
            PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
            return 0;
        }
        PWScriptNode *target = node->children[0];
        if (!IsNamedOperand(target)) {
            PWScriptMessageAt(messages, 47, tokens, node->tokenIndex);
            CountUses(node, scope, gen);
            return 1;
        }
        PWScriptOperand place;
        if (!PlaceOperand(target, &place, true, scope, tokens, messages, gen))
            return 0;
        if (!GenerateTree(node->children[1], &place, scope, tokens, messages, gen, needs))
            return 0;
        place.declaration->assigned = true;
        if (destination) {
            PWScriptMessageAt(messages, 50, tokens, node->tokenIndex);
            PWScriptOperand *source[1] = {&place};
            if (!PWScriptReport(messages, PWScriptEmitOperation(code, kPWScriptOpAssign, destination, source, 1, gen),
                                tokens, node->tokenIndex))
                return 0;
        }
        return PWScriptReport(messages, ReleaseAfterUse(&place, gen), tokens, node->tokenIndex) ? 1 : 0;
    }
    case kPWNodeOperand: {
        PWScriptOperand value;
        if (!PlaceOperand(node, &value, false, scope, tokens, messages, gen))
            return 0;
        bool ok = true;
        if (!destination) {
            PWScriptMessageAt(messages, 46, tokens, node->tokenIndex);
        } else if (value.IsPlaced()) {
            PWScriptOperand *source[1] = {&value};
            ok = PWScriptReport(messages, PWScriptEmitOperation(code, kPWScriptOpAssign, destination, source, 1, gen),
                                tokens, node->tokenIndex);
        }
        return PWScriptReport(messages, ReleaseAfterUse(&value, gen), tokens, node->tokenIndex) && ok ? 1 : 0;
    }
    case kPWNodeCall: {
        if (!node->prototype) {
            PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
            return 0;
        }
        // Not fitting as written: the arguments first, each into a temporary
        // that then moves into its slot, so that a call nested in an
        // argument is done before this one holds any slot. They keep the
        // written order wherever one observes another.
        std::vector<PWScriptOperand> early;
        if (tight) {
            early.resize((size_t)node->childCount);
            std::vector<SlotNeed> children((size_t)node->childCount);
            for (int32_t i = 0; i < node->childCount; ++i)
                children[(size_t)i] = needs->at(node->children[i]);
            std::vector<int32_t> parts, keys;
            std::vector<uint8_t> effects;
            EarlyArguments(node, children.data(), &parts, &keys, &effects);
            std::vector<int32_t> order(parts.size());
            TightOrder((int32_t)parts.size(), keys.data(), effects.data(), order.data());
            for (int32_t k : order) {
                const int32_t i = parts[(size_t)k];
                if (!GenerateTree(node->children[i], &early[(size_t)i], scope, tokens, messages, gen, needs))
                    return 0;
            }
        }
        if (destination && !destination->IsPlaced() &&
            !PWScriptReport(messages, gen->PlaceDestination(destination), tokens, node->tokenIndex))
            return 0;
        // A variable not yet placed gets its slot below the frame. One copied
        // early is done with: its slot may be free again after its last use.
        for (int32_t i = 0; i < node->childCount; ++i) {
            PWScriptDeclaration *declaration = nullptr;
            if ((early.empty() || !early[(size_t)i].IsPlaced()) && IsNamedOperand(node->children[i]) &&
                scope->FindVisible(node->children[i]->name, &declaration) &&
                declaration->slot == kPWScriptNoSlot) {
                PWScriptOperand variable;
                variable.declaration = declaration;
                const bool wasAssigned = declaration->assigned;
                const int32_t placed = gen->PlaceDestination(&variable);
                declaration->assigned = wasAssigned;
                if (!PWScriptReport(messages, placed, tokens, node->children[i]->tokenIndex))
                    return 0;
            }
        }
        const int32_t base = gen->Highest() + 1;
        const bool hasResult = node->prototype->ReturnType() != 'v';
        int32_t slot = base;
        if (hasResult) {
            if (!PWScriptReport(messages, gen->Claim(base), tokens, node->tokenIndex))
                return 0;
            ++slot;
            if (destination) {
                PWScriptOperand result;
                result.SetRegister(base, node->type);
                if (!PWScriptReport(messages, PWScriptEmitAlias(code, result, *destination), tokens, node->tokenIndex))
                    return 0;
            }
        } else if (destination) {
            PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
            return 0;
        }
        // A variable passed by reference counts its use once the call is
        // made: its slot, which the frame reads through, must not be given
        // to a later argument's temporaries even after its last use.
        std::vector<PWScriptOperand> aliased;
        bool ok = true;
        for (int32_t i = 0; i < node->childCount && ok; ++i, ++slot) {
            int parameter = 0;
            bool byReference = false;
            PWScriptNode *argument = node->children[i];
            if (!node->prototype->GetParameter(i + 1, &parameter, &byReference) ||
                !PWScriptReport(messages, gen->Claim(slot), tokens, argument->tokenIndex)) {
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
                         PWScriptReport(messages, PWScriptEmitAlias(code, into, variable), tokens,
                                        argument->tokenIndex);
                    if (ok) {
                        variable.declaration->assigned = true;
                        aliased.push_back(variable);
                    }
                }
            } else if (!early.empty() && early[(size_t)i].IsPlaced()) {
                PWScriptOperand *source[1] = {&early[(size_t)i]};
                ok = PWScriptReport(messages, PWScriptEmitOperation(code, kPWScriptOpAssign, &into, source, 1, gen),
                                    tokens, argument->tokenIndex) &&
                     PWScriptReport(messages, ReleaseAfterUse(&early[(size_t)i], gen), tokens, argument->tokenIndex);
            } else {
                ok = GenerateTree(argument, &into, scope, tokens, messages, gen, needs);
            }
        }
        if (ok && gen->Highest() != slot - 1) {
            PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
            ok = false;
        }
        if (ok)
            ok = PWScriptReport(messages, PWScriptEmitCall(code, node->name.Text(), *node->prototype, base), tokens,
                                node->tokenIndex);
        for (int32_t s = base; s < slot; ++s) {
            if (gen->InUse(s))
                gen->Release(s);
        }
        for (PWScriptOperand &variable : aliased) {
            const int32_t released = ReleaseAfterUse(&variable, gen);
            if (ok)
                ok = PWScriptReport(messages, released, tokens, node->tokenIndex);
        }
        if (ok && destination && destination->declaration)
            destination->declaration->assigned = true;
        return ok ? 1 : 0;
    }
    default:
        return -1;
    }
}

// A tree's code. Without needs, every node computes its children in the
// order written, as a statement always did; with them (the written order
// ran out of slots), a node that would not fit in the free slots as
// written computes them in TightOrder.
bool GenerateTree(PWScriptNode *root, PWScriptOperand *destination, PWScriptScope *scope,
                  const PWScriptTokenList &tokens, PWScriptMessageList *messages, PWScriptCodeGen *gen,
                  const SlotNeeds *needs)
{
    // Operators in a loop rather than by recursion, so that a chain a + b +
    // c ... costs no stack: each has a frame, and its operands (stable while
    // deeper ones come and go) wait in the deque until it is emitted, in the
    // order they were computed (order[k] is the child computed k-th).
    struct Frame {
        PWScriptNode *node;
        PWScriptOperand *destination;
        int32_t base, placed;
        bool ok;
        int32_t order[5];
    };
    PWScriptWalkStack<Frame> stack;
    std::deque<PWScriptOperand> operands;
    // The node's code into the destination, or a frame for an operator.
    const auto enter = [&](PWScriptNode *node, PWScriptOperand *into) {
        node = SkipSameTypeCasts(node);
        const bool tight = needs && needs->at(node).written > gen->FreeSlots();
        const int32_t done = GenerateNode(node, into, scope, tokens, messages, gen, needs, tight);
        if (done >= 0)
            return done == 1;
        if (node->childCount > 5) {
            PWScriptMessageAt(messages, 2, tokens, node->tokenIndex);
            return false;
        }
        Frame frame = {node, into, (int32_t)operands.size(), 0, true, {0, 1, 2, 3, 4}};
        if (tight) {
            SlotNeed children[5];
            for (int32_t i = 0; i < node->childCount; ++i)
                children[i] = needs->at(node->children[i]);
            OperatorOrder(node, children, frame.order);
        }
        stack.Push(frame);
        return true;
    };
    if (!enter(root, destination))
        return false;
    bool ok = true;
    while (stack.count > 0) {
        Frame &frame = stack.Top();
        PWScriptNode *node = frame.node;
        // Operands in place, other children into temporaries.
        if (frame.ok && frame.placed < node->childCount) {
            PWScriptNode *child = node->children[frame.order[frame.placed++]];
            operands.emplace_back();
            PWScriptOperand *operand = &operands.back();
            const int32_t at = stack.count - 1;
            const bool placed = child->kind == kPWNodeOperand
                                    ? PlaceOperand(child, operand, false, scope, tokens, messages, gen)
                                    : enter(child, operand);
            if (!placed)
                stack.items[at].ok = false;
            continue;
        }
        const Frame done = frame;
        stack.Pop();
        PWScriptOperand *pointers[5];
        for (int32_t k = 0; k < done.placed; ++k)
            pointers[done.order[k]] = &operands[(size_t)(done.base + k)];
        ok = done.ok;
        if (ok) {
            const int32_t emitted =
                PWScriptEmitOperation(gen->Code(), node->kind, done.destination, pointers, node->childCount, gen);
            ok = PWScriptReport(messages, emitted, tokens, node->tokenIndex);
            if (ok && emitted == 0 && done.destination && done.destination->declaration)
                done.destination->declaration->assigned = true;
        }
        for (int32_t k = 0; k < done.placed; ++k) {
            const int32_t released = ReleaseAfterUse(&operands[(size_t)(done.base + k)], gen);
            if (ok)
                ok = PWScriptReport(messages, released, tokens, node->tokenIndex);
        }
        operands.resize((size_t)done.base);
        if (!ok && stack.count > 0)
            stack.Top().ok = false;
    }
    return ok;
}

// At most the slots the tree could hold at once, however it is computed:
// one per node, and a call's frame with a slot for each variable argument.
int32_t MostSlots(PWScriptNode *root)
{
    int64_t most = 0;
    PWScriptWalkTree(
        root, [](PWScriptNode *, PWScriptNode *) { return true; },
        [&](PWScriptNode *node) { most += node->kind == kPWNodeCall ? 3 + 2 * (int64_t)node->childCount : 1; });
    return most > INT32_MAX ? INT32_MAX : (int32_t)most;
}

// What computing a statement's tree changes outside the code generator, so
// that a try that ran out of slots can be undone: the variables it names
// (their slots, assigned flags and counted uses), the destination and the
// messages it added.
class TreeMark {
public:
    TreeMark(PWScriptNode *root, PWScriptOperand *destination, PWScriptScope *scope, PWScriptMessageList *messages,
             PWScriptCodeGen *gen)
        : fDestination(destination), fMessages(messages), fGen(gen), fMessageCount(messages->MessageCount()),
          fErrorCount(messages->ErrorCount())
    {
        if (destination) {
            fSavedDestination = *destination;
            Keep(destination->declaration);
        }
        PWScriptWalkTree(
            root, [](PWScriptNode *, PWScriptNode *) { return true; },
            [&](PWScriptNode *node) {
                PWScriptDeclaration *declaration = nullptr;
                if (IsNamedOperand(node) && scope->FindVisible(node->name, &declaration))
                    Keep(declaration);
            });
        gen->SetMark(&fGenMark);
    }

    // Whether the try ran out of slots, and of nothing else.
    bool OutOfSlots() const
    {
        bool slots = false;
        for (int32_t i = fMessageCount + 1; i <= fMessages->MessageCount(); ++i) {
            const PWScriptMessage *m = fMessages->Message(i);
            if (m->severity == kPWScriptError && m->code != 65)
                return false;
            slots = slots || m->code == 65;
        }
        return slots && fMessages->ErrorCount() == fErrorCount + 1 && fGen->Code() && !fGen->Code()->incomplete;
    }

    // Whether the slots in use after a try are those before, less what its
    // variables gave back, plus what the destination and the variables
    // still to be used took (a variable used for the last time inside a
    // loop keeps its slot to the loop's end). A slot held by nothing is the
    // generator's fault; found here, it is told at its statement rather
    // than at the end of the function.
    bool SlotsBalance() const
    {
        bool held[kPWScriptSlotCount];
        for (int32_t s = 0; s < kPWScriptSlotCount; ++s)
            held[s] = fGenMark.used[s] != 0;
        for (const Kept &kept : fKept)
            if (kept.slot >= 0 && kept.slot < kPWScriptSlotCount)
                held[kept.slot] = false;
        for (const Kept &kept : fKept) {
            const PWScriptDeclaration *d = kept.declaration;
            if (d->slot >= 0 && d->slot < kPWScriptSlotCount &&
                (d->generatedUses < d->referenceCount || d->byReference || fGen->LoopDepth() > d->loopDepth))
                held[d->slot] = true;
        }
        if (fDestination && fDestination->kind >= 0 && fDestination->kind < kPWScriptSlotCount)
            held[fDestination->kind] = true;
        for (int32_t s = 0; s < kPWScriptSlotCount; ++s)
            if (held[s] != fGen->InUse(s))
                return false;
        return true;
    }

    void Undo()
    {
        fGen->BackTo(fGenMark);
        fMessages->DropAfter(fMessageCount, fErrorCount);
        for (const Kept &kept : fKept) {
            kept.declaration->slot = kept.slot;
            kept.declaration->assigned = kept.assigned;
            kept.declaration->generatedUses = kept.generatedUses;
        }
        if (fDestination)
            *fDestination = fSavedDestination;
    }

private:
    struct Kept {
        PWScriptDeclaration *declaration;
        int32_t slot, generatedUses;
        bool assigned;
    };
    void Keep(PWScriptDeclaration *declaration)
    {
        if (declaration)
            fKept.push_back({declaration, declaration->slot, declaration->generatedUses, declaration->assigned});
    }

    PWScriptOperand *fDestination;
    PWScriptOperand fSavedDestination;
    PWScriptMessageList *fMessages;
    PWScriptCodeGen *fGen;
    int32_t fMessageCount, fErrorCount;
    PWScriptCodeGen::Mark fGenMark;
    std::vector<Kept> fKept;
};

}  // namespace

bool PWScriptNode::Generate(PWScriptOperand *destination, PWScriptScope *scope, const PWScriptTokenList &tokens,
                            PWScriptMessageList *messages, PWScriptCodeGen *gen)
{
    // The order written first: a statement that fits is computed as written.
    // One that could run out of slots is tried so; when it does, its parts
    // that cannot observe each other are computed in an order that holds
    // fewer; failing that too, it is refused as written.
    if (MostSlots(this) <= gen->FreeSlots())
        return GenerateTree(this, destination, scope, tokens, messages, gen, nullptr);
    TreeMark mark(this, destination, scope, messages, gen);
    const auto balanced = [&]() {
        if (mark.SlotsBalance())
            return true;
        PWScriptMessageAt(messages, 2, tokens, tokenIndex);
        return false;
    };
    if (GenerateTree(this, destination, scope, tokens, messages, gen, nullptr))
        return balanced();
    if (!mark.OutOfSlots())
        return false;
    mark.Undo();
    SlotNeeds needs;
    NeedsOfTree(this, scope, &needs);
    if (GenerateTree(this, destination, scope, tokens, messages, gen, &needs))
        return balanced();
    mark.Undo();
    return GenerateTree(this, destination, scope, tokens, messages, gen, nullptr) && balanced();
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
    if (!PWScriptReport(messages, gen->PlaceDestination(&into), tokens, tokenIndex) ||
        !node->Generate(&into, scope, tokens, messages, gen))
        return false;
    return PWScriptReport(messages, ReleaseAfterUse(&into, gen), tokens, tokenIndex);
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
        if (!PWScriptReport(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, jump), tokens, tokenIndex))
            return false;
    }
    if (!PWScriptReport(messages, PWScriptPatchBranch(code, code->Length(), branch), tokens, tokenIndex))
        return false;
    if (elsePart) {
        if (!elsePart->Generate(tokens, messages, gen, scope))
            return false;
        return PWScriptReport(messages, PWScriptEmitJump(code, code->Length(), jump), tokens, tokenIndex);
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
        if (!PWScriptReport(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, entry), tokens, tokenIndex))
            return false;
    }
    gen->EnterLoop();
    const int32_t top = code->Length();
    if (!bodyScope.Generate(tokens, messages, gen))
        return false;
    continuePosition = code->Length();
    if (step && !step->Generate(tokens, messages, gen, scope))
        return false;
    if (entry >= 0 && !PWScriptReport(messages, PWScriptEmitJump(code, code->Length(), entry), tokens, tokenIndex))
        return false;
    if (condition) {
        const int32_t branch = BranchUnlessTrue(condition, scope, tokens, messages, gen, tokenIndex);
        if (branch < 0 || !PWScriptReport(messages, PWScriptEmitJump(code, top, code->Length()), tokens, tokenIndex) ||
            !PWScriptReport(messages, PWScriptPatchBranch(code, code->Length(), branch), tokens, tokenIndex))
            return false;
    } else if (!PWScriptReport(messages, PWScriptEmitJump(code, top, code->Length()), tokens, tokenIndex)) {
        return false;
    }
    if (!PWScriptReport(messages, gen->LeaveLoop(), tokens, tokenIndex))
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
        if (!PWScriptReport(messages,
                            PWScriptEmitOperation(code, strings ? kPWScriptOpStrcmp : kPWScriptOpEqual, &answer,
                                                  operands, 2, gen),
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
        if (!PWScriptReport(messages, result, tokens, label->tokenIndex) ||
            !PWScriptReport(messages, ReleaseAfterUse(&answer, gen), tokens, label->tokenIndex))
            return false;
    }
    defaultJump = code->Length();
    if (!PWScriptReport(messages, PWScriptEmitJump(code, kPWScriptPlaceholder, defaultJump), tokens, tokenIndex) ||
        !PWScriptReport(messages, ReleaseAfterUse(&value, gen), tokens, tokenIndex))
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
        if (!PWScriptReport(messages, result, tokens, label->tokenIndex))
            return false;
    }
    return PWScriptReport(messages,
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
    return PWScriptReport(messages, PWScriptEmitJump(gen->Code(), kPWScriptPlaceholder, position), tokens, tokenIndex);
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
    return PWScriptReport(messages, PWScriptEmitJump(gen->Code(), *target, position), tokens, tokenIndex);
}

bool PWScriptInlineStatement::Generate(const PWScriptTokenList &, PWScriptMessageList *, PWScriptCodeGen *gen,
                                       PWScriptScope *)
{
    gen->Code()->AppendWord(word);
    return true;
}
