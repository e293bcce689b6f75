/*
 * Decodes, checks and lists the machine's instruction words. A table built once from the opcode
 * list gives each opcode its operand count and mnemonic. PWScriptDecode uses that count to read
 * one instruction's operation words and trailing words, checking each instruction on its own.
 * PWScriptVerify decodes a whole program in sequence from offset 0, marks where instructions
 * start, and then checks every jump, branch and call target against those starts.
 * PWScriptDisassemble decodes the same way but prints each instruction, or prints the raw word
 * with the reason when it does not decode.
 */
#include "script/PWScriptInstruction.h"

#include <string.h>

#include <new>

#include "framework/core/PWPtrArray.h"
#include "script/PWScriptValueStack.h"

namespace {

// Operand count and mnemonic for each opcode, indexed by the opcode byte; a count of -1 means the
// opcode cannot be decoded as an operation word.
struct OpcodeTable {
    int8_t counts[256];
    const char *names[256];

    OpcodeTable() : counts(), names()
    {
        // Every opcode the list does not name keeps -1, so Decode refuses it; the
        // value-initialiser leaves every name null.
        memset(counts, -1, sizeof counts);
#define PW_OPCODE_ROW(code, id, name, protos, flags, args) \
    counts[code] = (args);                                 \
    names[code] = (name) ? (name) : #id;
        // Each row sets the count from its args column and the name from its name column, falling
        // back to the spelled-out id when the name is null.
        PW_SCRIPT_OPCODES(PW_OPCODE_ROW)
#undef PW_OPCODE_ROW
        // The moves carry one source; the other control words have forms
        // of their own.
        counts[kPWOpAlias] = counts[kPWOpAssign] = 1;
        // -1 keeps these opcodes off the operation-word path; Decode handles each in a case of its
        // own before it consults the count.
        counts[kPWOpJump] = counts[kPWOpBranchIfZero] = counts[kPWOpCall] = counts[kPWOpReturn] = -1;
        counts[kPWOpHostCall] = -1;
    }
};

const OpcodeTable &Opcodes()
{
    // Built on first use and shared afterwards; a function-local static is initialised only once,
    // even with several threads.
    static const OpcodeTable table;
    return table;
}

// Reads the trailing words of one operand; null or the reason.
const char *DecodeTrailing(const char *code, int32_t length, int32_t *at, int32_t slot, PWScriptInstruction *out)
{
    // Register kinds, 0 to kPWOperandLastRegister, live in the kind byte alone and use no trailing
    // word.
    const int32_t kind = out->kinds[slot];
    if (kind <= kPWOperandLastRegister)
        return nullptr;
    if (*at > length - 4)
        return "trailing word beyond the end of the code";
    const uint32_t value = PWScriptReadWord(code + *at);
    *at += 4;
    out->values[slot] = value;
    // Global numbers are 1-based, so 0 and anything from kPWScriptStackCells upward are refused.
    if (kind == kPWOperandStack && (value < 1 || value >= (uint32_t)kPWScriptStackCells))
        return "global number out of range";
    if (kind == kPWOperandString) {
        // The byte count is checked against what remains before padding is added, so a huge count
        // cannot push at past the end through overflow.
        if (value > (uint32_t)(length - *at))
            return "string constant beyond the end of the code";
        out->textAt[slot] = *at;
        *at += (int32_t)((value + 3) & ~3u);
        if (*at > length)
            return "string padding beyond the end of the code";
    }
    return nullptr;
}

}  // namespace

int32_t PWScriptOperandCount(int32_t opcode)
{
    if (opcode < 0 || opcode > 255)
        return -1;
    return Opcodes().counts[opcode];
}

const char *PWScriptDecode(const char *code, int32_t length, int32_t offset, PWScriptInstruction *out)
{
    // Zeroing first leaves every kind, value and count that is not read below at 0, and target
    // stays -1 unless a control word sets it.
    memset(out, 0, sizeof *out);
    out->offset = offset;
    out->target = -1;
    // The offset must be word aligned and leave room for a whole word; a negative offset or one
    // inside a trailing partial word is refused.
    if (offset < 0 || offset % 4 || offset > length - 4)
        return "no instruction word at this offset";
    const uint32_t word = PWScriptReadWord(code + offset);
    const int32_t opcode = (int32_t)(word >> 24);
    out->opcode = opcode;
    out->length = 4;
    int32_t at = offset + 4;
    switch (opcode) {
    case kPWOpJump:
        // Counted from the next word: at offset 4, a low field of 0xFFFFF8 (-8) gives 8 - 8 =
        // target 0.
        out->target = at + PWScriptSignExtend24(word);
        return nullptr;
    case kPWOpBranchIfZero: {
        out->kinds[0] = (int32_t)(word >> 16 & 0xFF);
        if (out->kinds[0] > kPWOperandStack)
            return "branch condition is not a cell";
        // The base is the word after the branch word, taken before the condition's trailing word
        // is read, so a global condition does not shift the target.
        out->target = at + PWScriptSignExtend16(word);
        const char *reason = DecodeTrailing(code, length, &at, 0, out);
        out->length = at - offset;
        return reason;
    }
    case kPWOpCall:
        out->frameSize = (int32_t)(word >> 16 & 0xFF);
        // The frame may hold registers only, at most kPWOperandLastRegister of them.
        if (out->frameSize > kPWOperandLastRegister)
            return "call frame size out of range";
        if (at > length - 4)
            return "call without its offset word";
        {
            // A far offset must not wrap onto a real instruction.
            const int64_t target = (int64_t)at + (int32_t)PWScriptReadWord(code + at);
            // Computed in 64 bits so that a large offset cannot wrap round to a valid position;
            // anything outside the code becomes -2, which Verify refuses as not an instruction
            // start.
            out->target = target >= 0 && target < length ? (int32_t)target : -2;
        }
        out->length = 8;
        return nullptr;
    case kPWOpReturn:
        return nullptr;
    case kPWOpHostCall:
        out->callback = (int32_t)(word & 0xFFFF);
        // The index is the low 16 bits and must be below kPWScriptCallbacks (200).
        return out->callback < kPWScriptCallbacks ? nullptr : "callback index out of range";
    default:
        break;
    }
    const int32_t count = PWScriptOperandCount(opcode);
    // Catches opcodes absent from the list; control opcodes have already returned above.
    if (count < 0)
        return "opcode not in the instruction set";
    out->count = count;
    out->kinds[0] = (int32_t)(word >> 16 & 0xFF);
    out->kinds[1] = (int32_t)(word >> 8 & 0xFF);
    out->kinds[2] = (int32_t)(word & 0xFF);
    // The kinds of arguments 2 to 5 sit in a second word, top byte first, filling kinds[3] to
    // kinds[6].
    if (count > 2) {
        if (at > length - 4)
            return "second operation word beyond the end of the code";
        const uint32_t second = PWScriptReadWord(code + at);
        at += 4;
        for (int32_t i = 0; i < 4; ++i)
            out->kinds[3 + i] = (int32_t)(second >> (24 - 8 * i) & 0xFF);
    }
    // Only a register or a global can receive a result; a constant kind cannot.
    if (out->kinds[0] > kPWOperandStack)
        return "destination is not a cell";
    if (opcode == kPWOpAlias && out->kinds[1] > kPWOperandStack)
        return "alias source is not a cell";
    // Slot 0 is the destination, followed by count arguments, and their trailing words come in
    // that order; length is set even on failure, recording how far decoding got.
    for (int32_t slot = 0; slot <= count; ++slot) {
        if (const char *reason = DecodeTrailing(code, length, &at, slot, out)) {
            out->length = at - offset;
            return reason;
        }
    }
    out->length = at - offset;
    return nullptr;
}

int32_t PWScriptVerify(const char *code, int32_t length, const char **reason)
{
    static const char *const kTargetReason = "target is not an instruction start";
    *reason = nullptr;
    if (length % 4) {
        *reason = "code length is not a whole number of words";
        // Reports the partial word: a 10-byte code gives 9, which is the offset of the last,
        // incomplete word plus one.
        return length - length % 4 + 1;
    }
    // One bit per word: set where an instruction starts.
    const int32_t words = length / 4;
    PWIntList starts;
    PWIntList sources;  // instruction offsets with a target, in order
    PWIntList targets;
    // One zeroed flag per word; the trailing () value-initialises the array.
    uint8_t *isStart = new (std::nothrow) uint8_t[(size_t)words + 1]();
    if (!isStart) {
        *reason = "no memory to check the code";
        return 1;
    }
    int32_t bad = 0;
    PWScriptInstruction in;
    // Decoding in sequence from 0 defines where instructions start; in.length is at least 4, so
    // the loop always moves on.
    for (int32_t offset = 0; offset < length; offset += in.length) {
        if (const char *why = PWScriptDecode(code, length, offset, &in)) {
            *reason = why;
            // The +1 keeps 0 free to mean no fault.
            bad = offset + 1;
            break;
        }
        isStart[offset / 4] = 1;
        // By opcode: a jump back to offset -1 computes the same number as "no target".
        if (in.opcode == kPWOpJump || in.opcode == kPWOpBranchIfZero || in.opcode == kPWOpCall) {
            sources.Add(offset);
            targets.Add(in.target);
        }
    }
    // Targets are checked only once every word has decoded, in increasing source order, so the
    // first bad source is the one reported; a call's -2 fails the range test.
    for (int32_t i = 1; !bad && i <= targets.Count(); ++i) {
        const int32_t target = targets.Get(i);
        if (target < 0 || target >= length || target % 4 || !isStart[target / 4]) {
            *reason = kTargetReason;
            bad = sources.Get(i) + 1;
        }
    }
    delete[] isStart;
    return bad;
}

namespace {

void AppendOperand(const char *code, const PWScriptInstruction &in, int32_t slot, PWString *out)
{
    const int32_t kind = in.kinds[slot];
    const uint32_t value = in.values[slot];
    switch (kind) {
    case kPWOperandStack:
        // Globals print as g followed by their number, e.g. g3.
        out->AppendFormat("g%u", value);
        break;
    case kPWOperandString:
        out->AppendChar('"');
        out->AppendEscaped(code + in.textAt[slot], (int)value, PWString::kEscapeAll);
        out->AppendChar('"');
        break;
    case kPWOperandFloat: {
        float f;
        memcpy(&f, &value, sizeof f);
        // The word's bits are reinterpreted as a float; nine significant digits print it
        // unambiguously, with an f suffix added.
        out->AppendFormat("%.9gf", (double)f);
        break;
    }
    case kPWOperandInt:
        out->AppendFormat("%d", (int32_t)value);
        break;
    default:
        // A register kind is its own register number, printed as r and the kind, e.g. r5.
        out->AppendFormat("r%d", kind);
        break;
    }
}

}  // namespace

void PWScriptDisassemble(const char *code, int32_t length, PWString *out)
{
    PWScriptInstruction in;
    // Stops at the last whole word; a trailing partial word is not printed.
    for (int32_t offset = 0; offset + 4 <= length;) {
        out->AppendFormat("%6d  ", offset);
        const char *reason = PWScriptDecode(code, length, offset, &in);
        if (reason) {
            // An undecodable word is printed raw with its reason and skipped by one word, so the
            // listing resumes at the next word.
            out->AppendFormat(".word 0x%08X  ; %s\n", PWScriptReadWord(code + offset), reason);
            offset += 4;
            continue;
        }
        out->Append(Opcodes().names[in.opcode]);
        switch (in.opcode) {
        case kPWOpJump:
            out->AppendFormat(" %d", in.target);
            break;
        case kPWOpBranchIfZero:
            out->AppendChar(' ');
            AppendOperand(code, in, 0, out);
            out->AppendFormat(", %d", in.target);
            break;
        case kPWOpCall:
            out->AppendFormat(" %d, frame %d", in.target, in.frameSize);
            break;
        case kPWOpHostCall:
            out->AppendFormat(" %d", in.callback);
            break;
        case kPWOpReturn:
            break;
        default:
            for (int32_t slot = 0; slot <= in.count; ++slot) {
                // Destination first, then an arrow before the first argument and commas between
                // the rest, e.g. " g3 <- r1, 5".
                out->Append(slot == 0 ? " " : slot == 1 ? " <- " : ", ");
                AppendOperand(code, in, slot, out);
            }
            break;
        }
        out->AppendChar('\n');
        offset += in.length;
    }
}
