// Encoders: how the code generator writes instructions into a code block.
// Every encoder answers a compile message code: 0, or 2 (wrong use), 46 (a
// result nobody takes), 64 (offset too far), 65 (slot or kind out of range),
// 66 (position beyond the code).
#pragma once

#include <stdint.h>

#include "framework/core/PWString.h"
#include "script/PWScriptCode.h"
#include "script/PWScriptInstruction.h"

class PWScriptDeclaration;
class PWScriptPrototype;

// Where an instruction's values come from or go to.
struct PWScriptOperand {
    int32_t kind = kPWOperandUnplaced;  // 0-251 register, 252 global, 253-255 constants
    PWScriptDeclaration *declaration = nullptr;
    int32_t type = 'v';
    uint32_t bits = 0;  // an int constant, or a float constant's bit pattern
    PWString text;      // a string constant, or a global's name

    void SetRegister(int32_t slot, int character);
    void SetGlobal(const PWString &name, int character);
    void SetInt(int32_t value);
    void SetFloat(float value);
    void SetString(const PWString &value);
    bool IsPlaced() const { return kind != kPWOperandUnplaced; }
    bool IsCell() const { return kind >= 0 && kind <= kPWOperandStack; }
    // Same register, or globals of the same name.
    bool SameCell(const PWScriptOperand &other) const;
};

// Slots of the frame being generated; the code generator provides them.
class PWScriptSlotSource {
public:
    virtual ~PWScriptSlotSource() = default;
    // The lowest free slot, or 65 when none is left.
    virtual int32_t Allocate(int32_t *slot) = 0;
    virtual int32_t Release(int32_t slot) = 0;
    // Gives an unplaced destination its slot (a variable's declaration is
    // marked assigned by the generator); by default a fresh register.
    virtual int32_t PlaceDestination(PWScriptOperand *destination);
};

// Jump and branch targets not known yet; encode offset 0 until patched.
constexpr int32_t kPWScriptPlaceholder = 0x7FFFFFFE;

// opcode with its operands into destination. Without a destination, an
// opcode that has an effect (kPWOpNoDest) writes into a temporary slot from
// slots; an unplaced destination gets its slot from slots.
int32_t PWScriptEmitOperation(PWScriptCode *code, int32_t opcode, PWScriptOperand *destination,
                              PWScriptOperand *const *operands, int32_t count, PWScriptSlotSource *slots);
// The jump word at position (appended when position is the code's end).
int32_t PWScriptEmitJump(PWScriptCode *code, int32_t target, int32_t position);
// Appends a branch to target taken when the condition (register or global) is 0.
int32_t PWScriptEmitBranch(PWScriptCode *code, int32_t target, const PWScriptOperand &condition);
// Points the branch word at position to target.
int32_t PWScriptPatchBranch(PWScriptCode *code, int32_t target, int32_t position);
// A call of callee (its name, mangled with the call's prototype, goes to the
// linker as a relocation) with the callee's frame starting at frameSize.
int32_t PWScriptEmitCall(PWScriptCode *code, const char *callee, const PWScriptPrototype &call, int32_t frameSize);
void PWScriptEmitReturn(PWScriptCode *code);
// destination's cell uses source's value from now on.
int32_t PWScriptEmitAlias(PWScriptCode *code, const PWScriptOperand &destination, const PWScriptOperand &source);
int32_t PWScriptEmitExit(PWScriptCode *code, int32_t value, PWScriptSlotSource *slots);
