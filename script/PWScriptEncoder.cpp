/*
 * Encodes script operations as 32-bit words appended to a PWScriptCode. An operation word packs
 * the opcode with the kinds of the destination and the first two operands; operands beyond those
 * go into a second word. Then come trailing words for the destination and each operand: a
 * relocation placeholder for globals, length-prefixed padded bytes for strings, raw bits for
 * numbers, and nothing for registers. PWScriptSlotSource supplies register slots for unplaced
 * destinations and scratch results. Jumps and branches store offsets relative to the word after
 * them, so placeholders can be patched once targets are known; every emitter answers 0 or a
 * message number.
 */
#include "script/PWScriptEncoder.h"

#include <string.h>

#include "script/PWScriptBuiltins.h"

void PWScriptOperand::SetRegister(int32_t slot, int character)
{
    // A register's kind is its slot number itself, in the range 0 to kPWOperandLastRegister.
    kind = slot;
    type = character;
}

void PWScriptOperand::SetGlobal(const PWString &name, int character)
{
    // A global is named rather than numbered; its address is filled in later through a relocation.
    kind = kPWOperandStack;
    type = character;
    text = name;
}

void PWScriptOperand::SetInt(int32_t value)
{
    kind = kPWOperandInt;
    type = 'i';
    bits = (uint32_t)value;
}

void PWScriptOperand::SetFloat(float value)
{
    kind = kPWOperandFloat;
    type = 'f';
    // The float's bit pattern is copied unchanged into the word.
    memcpy(&bits, &value, sizeof bits);
}

void PWScriptOperand::SetString(const PWString &value)
{
    kind = kPWOperandString;
    type = 's';
    text = value;
}

bool PWScriptOperand::SameCell(const PWScriptOperand &other) const
{
    if (kind != other.kind)
        return false;
    // Two operands of the same register kind are the same cell regardless of their type character.
    if (kind >= 0 && kind <= kPWOperandLastRegister)
        return true;
    // Globals match on type and name; constants are never the same cell.
    return kind == kPWOperandStack && type == other.type && text.Equals(other.text.Text(), other.text.Length());
}

int32_t PWScriptSlotSource::PlaceDestination(PWScriptOperand *destination)
{
    int32_t slot = 0;
    const int32_t result = Allocate(&slot);
    if (result == 0)
        destination->kind = slot;
    return result;
}

namespace {

constexpr int32_t kMessageInternal = 2;
constexpr int32_t kMessageUnusedResult = 46;
constexpr int32_t kMessageTooFar = 64;
constexpr int32_t kMessageOutOfRange = 65;
constexpr int32_t kMessageBeyondEnd = 66;

// Cells are the register kinds and the stack global kind; constants are not cells.
bool IsCellKind(int32_t kind) { return kind >= 0 && kind <= kPWOperandStack; }

bool AppendTrailing(PWScriptCode *code, const PWScriptOperand &operand)
{
    switch (operand.kind) {
    case kPWOperandStack:
        // The relocation is recorded at the current length, which is where the placeholder word 0
        // then lands.
        if (!code->AddGlobalRelocation(operand.text.Text(), operand.type, code->Length()))
            return false;
        code->AppendWord(0);
        break;
    case kPWOperandString: {
        const int32_t n = operand.text.Length();
        // For example, "abc" gives a length word of 3, three bytes and one zero byte, two words in
        // all, while "abcd" needs no padding.
        code->AppendWord((uint32_t)n);
        code->AppendBytes(operand.text.Text(), n);
        static const char kZeros[4] = {0, 0, 0, 0};
        if (n % 4)
            code->AppendBytes(kZeros, 4 - n % 4);
        break;
    }
    case kPWOperandFloat:
    case kPWOperandInt:
        code->AppendWord(operand.bits);
        break;
    // Registers add no trailing word, since their slot is already in the operation word.
    default:
        break;
    }
    return true;
}

}  // namespace

int32_t PWScriptEmitOperation(PWScriptCode *code, int32_t opcode, PWScriptOperand *destination,
                              PWScriptOperand *const *operands, int32_t count, PWScriptSlotSource *slots)
{
    PWScriptEnsureTables();
    const PWScriptSignatureTable *table = PWScriptSignatureTable::Instance();
    const bool move = opcode == kPWScriptOpAssign || opcode == kPWOpAssign || opcode == kPWOpAlias;
    // Moves always take exactly one operand, whatever the table says; any other operation must
    // match its table count.
    if (opcode < 0 || opcode > 255 || PWScriptOperandCount(opcode) < 0 || count < 0 || count > 5 ||
        count != (move ? 1 : PWScriptOperandCount(opcode)) || (count && !operands))
        return kMessageInternal;
    if (!destination && !(table->Flags(opcode) & kPWOpNoDest))
        return kMessageUnusedResult;
    for (int32_t i = 0; i < count; ++i) {
        if (!operands[i])
            return kMessageInternal;
        if (operands[i]->kind < 0 || operands[i]->kind > kPWOperandInt)
            return kMessageOutOfRange;
    }
    if (move) {
        // A generic assignment with no destination, or any move onto the same cell it reads, emits
        // nothing.
        if (opcode == kPWScriptOpAssign && !destination)
            return 0;
        if (destination && destination->SameCell(*operands[0]))
            return 0;
        if (opcode == kPWScriptOpAssign)
            opcode = kPWOpAssign;
    }

    PWScriptOperand temporary;
    bool releaseTemporary = false;
    // An operation without a destination still writes to a scratch register of type 'v', which is
    // released after encoding.
    if (!destination) {
        int32_t slot = 0;
        // Without a slot source, no register can be found, and this is reported as out of range.
        const int32_t result = slots ? slots->Allocate(&slot) : kMessageOutOfRange;
        if (result)
            return result;
        temporary.SetRegister(slot, 'v');
        destination = &temporary;
        releaseTemporary = true;
    } else if (!destination->IsPlaced()) {
        const int32_t result = slots ? slots->PlaceDestination(destination) : kMessageOutOfRange;
        if (result)
            return result;
    }
    int32_t result = 0;
    if (!IsCellKind(destination->kind)) {
        result = kMessageOutOfRange;
    } else {
        const int32_t kind0 = count > 0 ? operands[0]->kind : 0;
        const int32_t kind1 = count > 1 ? operands[1]->kind : 0;
        // Missing operands are encoded as kind 0.
        code->AppendWord(PWScriptOperationWord(opcode, destination->kind, kind0, kind1));
        if (count > 2) {
            int32_t kinds[4] = {0, 0, 0, 0};
            for (int32_t i = 2; i < count; ++i)
                kinds[i - 2] = operands[i]->kind;
            code->AppendWord(PWScriptOperationWord(kinds[0], kinds[1], kinds[2], kinds[3]));
        }
        bool stored = AppendTrailing(code, *destination);
        for (int32_t i = 0; i < count && stored; ++i)
            stored = AppendTrailing(code, *operands[i]);
        if (!stored)
            result = kMessageInternal;
    }
    if (releaseTemporary) {
        // Release happens even after an error, but its error is reported only when encoding itself
        // succeeded.
        const int32_t released = slots->Release(temporary.kind);
        if (!result)
            result = released;
    }
    return result;
}

namespace {

// The offset from a word's successor to target; the placeholder encodes 0.
int32_t OffsetAfter(int32_t target, int32_t position)
{
    // For example, target 40 from a word at 16 gives 40 - 16 - 4 = 20.
    return target == kPWScriptPlaceholder ? 0 : target - position - 4;
}

}  // namespace

int32_t PWScriptEmitJump(PWScriptCode *code, int32_t target, int32_t position)
{
    const int32_t offset = OffsetAfter(target, position);
    // The offset must fit in a signed 24-bit field.
    if (offset < -0x800000 || offset > 0x7FFFFF)
        return kMessageTooFar;
    const uint32_t word = (uint32_t)kPWOpJump << 24 | ((uint32_t)offset & 0xFFFFFF);
    // A position equal to the length appends a new word, while an earlier aligned position
    // overwrites a placeholder already there.
    if (position == code->Length())
        code->AppendWord(word);
    else if (position >= 0 && position < code->Length() && position % 4 == 0)
        code->SetWordAt(position, word);
    else
        return kMessageBeyondEnd;
    return 0;
}

int32_t PWScriptEmitBranch(PWScriptCode *code, int32_t target, const PWScriptOperand &condition)
{
    // The offset is measured from the branch word about to be appended at the current length.
    const int32_t offset = OffsetAfter(target, code->Length());
    if (offset < -0x8000 || offset > 0x7FFF)
        return kMessageTooFar;
    if (!IsCellKind(condition.kind))
        return kMessageOutOfRange;
    // The opcode takes the top byte, the condition kind the next byte, and the signed 16-bit
    // offset the low half.
    code->AppendWord((uint32_t)kPWOpBranchIfZero << 24 | (uint32_t)condition.kind << 16 | ((uint32_t)offset & 0xFFFF));
    return AppendTrailing(code, condition) ? 0 : kMessageInternal;
}

int32_t PWScriptPatchBranch(PWScriptCode *code, int32_t target, int32_t position)
{
    if (position < 0 || position > code->Length() - 4 || position % 4)
        return kMessageBeyondEnd;
    const int32_t offset = OffsetAfter(target, position);
    if (offset < -0x8000 || offset > 0x7FFF)
        return kMessageTooFar;
    // Only the offset half is replaced; the opcode and the condition kind are kept.
    code->SetWordAt(position, (code->WordAt(position) & 0xFFFF0000u) | ((uint32_t)offset & 0xFFFF));
    return 0;
}

int32_t PWScriptEmitCall(PWScriptCode *code, const char *callee, const PWScriptPrototype &call, int32_t frameSize)
{
    if (frameSize < 0 || frameSize > kPWOperandLastRegister)
        return kMessageOutOfRange;
    code->AppendWord((uint32_t)kPWOpCall << 24 | (uint32_t)frameSize << 16);
    // The callee is bound through a relocation at the placeholder word appended next.
    if (!code->AddCallRelocation(callee, call, code->Length()))
        return kMessageInternal;
    code->AppendWord(0);
    return 0;
}

void PWScriptEmitReturn(PWScriptCode *code) { code->AppendWord(kPWReturnWord); }

int32_t PWScriptEmitAlias(PWScriptCode *code, const PWScriptOperand &destination, const PWScriptOperand &source)
{
    // An alias needs a register destination and a cell source.
    if (destination.kind == kPWOperandStack || !IsCellKind(destination.kind) || !IsCellKind(source.kind))
        return kMessageInternal;
    if (destination.SameCell(source))
        return 0;
    PWScriptOperand target = destination;
    PWScriptOperand *operands[1] = {const_cast<PWScriptOperand *>(&source)};
    // No slot source is passed, so an unplaced destination fails as out of range.
    return PWScriptEmitOperation(code, kPWOpAlias, &target, operands, 1, nullptr);
}

int32_t PWScriptEmitExit(PWScriptCode *code, int32_t value, PWScriptSlotSource *slots)
{
    PWScriptOperand argument;
    argument.SetInt(value);
    PWScriptOperand *operands[1] = {&argument};
    // Exit is encoded with an integer constant operand and no destination of its own.
    return PWScriptEmitOperation(code, kPWScriptOpExit, nullptr, operands, 1, slots);
}
