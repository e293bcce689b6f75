// The machine's instruction words.
//
// Operation word (built-ins, moves, the list):
//   bits 24-31 opcode, 16-23 destination kind, 8-15 kind of argument 0,
//   0-7 kind of argument 1; with more than two arguments a second word holds
//   the kinds of arguments 2-5 (bits 24-31, 16-23, 8-15, 0-7). Then the
//   trailing words, destination first, then each argument in order:
//   kPWOperandStack one word (1-based global number), kPWOperandString a byte
//   count n and n bytes zero-padded to a word, kPWOperandFloat the float,
//   kPWOperandInt the int; a register kind has none.
// Control words:
//   jump     0xF0 | signed 24-bit byte offset from the next word
//   branch   0xF1 | condition kind << 16 | signed 16-bit byte offset, counted
//            from the word after the branch word (a global condition's
//            trailing word is skipped first, but does not move the base)
//   call     0xF2 | frame size << 16, then the callee's byte offset counted
//            from that second word's own position
//   return   0xF3000000
//   callback 0xFF | index (bits 0-15)
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"
#include "script/PWScriptOpcodes.h"

constexpr int32_t kPWOperandLastRegister = 251;
constexpr int32_t kPWOperandStack = 252;   // a global cell
constexpr int32_t kPWOperandString = 253;
constexpr int32_t kPWOperandFloat = 254;
constexpr int32_t kPWOperandInt = 255;
constexpr int32_t kPWOperandUnplaced = 0x7FFFFFFF;

constexpr int32_t kPWOpJump = kPWScriptOpJump;
constexpr int32_t kPWOpBranchIfZero = kPWScriptOpBranch;
constexpr int32_t kPWOpCall = kPWScriptOpCall;
constexpr int32_t kPWOpReturn = kPWScriptOpReturn;
constexpr int32_t kPWOpAlias = kPWScriptOpAliasMove;
constexpr int32_t kPWOpAssign = kPWScriptOpMove;
constexpr int32_t kPWOpList = kPWScriptOpList;
constexpr int32_t kPWOpHostCall = kPWScriptOpCallback;

constexpr uint32_t kPWReturnWord = 0xF3000000u;
constexpr int32_t kPWScriptMaxArguments = 6;
constexpr int32_t kPWScriptCallbacks = 200;

// Little-endian word access on code text, whatever the host's byte order.
inline uint32_t PWScriptReadWord(const char *at)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(at);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

inline void PWScriptWriteWord(char *at, uint32_t word)
{
    unsigned char *b = reinterpret_cast<unsigned char *>(at);
    b[0] = (unsigned char)word;
    b[1] = (unsigned char)(word >> 8);
    b[2] = (unsigned char)(word >> 16);
    b[3] = (unsigned char)(word >> 24);
}

inline uint32_t PWScriptOperationWord(int32_t opcode, int32_t destination, int32_t first, int32_t second)
{
    return (uint32_t)(opcode & 0xFF) << 24 | (uint32_t)(destination & 0xFF) << 16 | (uint32_t)(first & 0xFF) << 8 |
           (uint32_t)(second & 0xFF);
}

inline int32_t PWScriptSignExtend24(uint32_t word) { return (int32_t)(word << 8) >> 8; }
inline int32_t PWScriptSignExtend16(uint32_t word) { return (int32_t)(int16_t)(uint16_t)word; }

// The operand count an opcode's words carry: the signature table's count for
// built-ins, one source for the moves, none for the list; -1 for an opcode
// that is not in the opcode list or a control word without operands.
int32_t PWScriptOperandCount(int32_t opcode);

// One decoded instruction.
struct PWScriptInstruction {
    int32_t offset;    // byte offset of its first word
    int32_t length;    // bytes, trailing words included
    int32_t opcode;
    int32_t count;     // arguments (operation words)
    int32_t kinds[1 + kPWScriptMaxArguments];  // destination, then the arguments
    uint32_t values[1 + kPWScriptMaxArguments];  // global number, int or float bits, string length
    int32_t textAt[1 + kPWScriptMaxArguments];   // byte offset of a string constant's bytes
    int32_t target;    // jump, branch and call targets (byte offset; may be -1 too), else -1
    int32_t frameSize; // call
    int32_t callback;  // host callback index
};

// Decodes the instruction at offset. Returns null on success, else the
// reason the words are not an instruction (all checks that need no other
// instruction: kinds, trailing words inside the code, global and callback
// numbers in range).
const char *PWScriptDecode(const char *code, int32_t length, int32_t offset, PWScriptInstruction *out);

// Checks a whole program: every word decodes and every jump, branch and call
// lands on an instruction start. 0, or the byte offset + 1 of the first bad
// instruction with the reason in *reason.
int32_t PWScriptVerify(const char *code, int32_t length, const char **reason);

// One line per instruction: "offset: mnemonic operands".
void PWScriptDisassemble(const char *code, int32_t length, PWString *out);
