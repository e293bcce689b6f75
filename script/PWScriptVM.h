// The byte-code machine: runs linked programs (flat strings of instruction
// words, see PWScriptInstruction.h). Code is verified when it is loaded, so
// the run loop decodes without bounds checks beyond one per instruction.
#pragma once

#include <stdint.h>

#include "framework/core/PWErrorCode.h"
#include "framework/core/PWRandom.h"
#include "framework/core/PWString.h"
#include "script/PWScriptInstruction.h"
#include "script/PWScriptValue.h"
#include "script/PWScriptValueStack.h"
#include "script/PWScriptVariableTable.h"

// Statuses.
constexpr int32_t kPWVMRunning = 1;
constexpr int32_t kPWVMExited = -1;           // exit ran; the result holds its value
constexpr int32_t kPWVMNoFrame = 12;          // return with no frame to pop
constexpr int32_t kPWVMStopped = 13;          // no handler, the list word, or an operation without a result
constexpr int32_t kPWVMBadCallback = 14;
constexpr int32_t kPWVMBadName = 16;          // a variable name that is no string constant or register
constexpr int32_t kPWVMNoProgram = 18;
constexpr int32_t kPWVMBadCode = 19;          // refused at Load, or ran off the end of the code
constexpr int32_t kPWVMStackOverflow = 20;    // calls too deep, or a cell beyond the register file
constexpr int32_t kPWVMStepLimit = 21;        // the instruction budget ran out
constexpr int32_t kPWVMOutOfMemory = 22;      // a value above the element cap

// A status in words ("stack overflow" for kPWVMStackOverflow), for tools that
// show statuses to people; null for an unknown status.
const char *PWScriptStatusName(int32_t status);

class PWScriptVM;
typedef void (*PWScriptCallback)(PWScriptVM *machine, int32_t index, void *user);

// Instructions one Run may execute unless SetStepLimit says otherwise.
constexpr int64_t kPWScriptDefaultStepLimit = 1000000000;

class PWScriptVM {
public:
    PWScriptVM();
    PWScriptVM(const PWScriptVM &) = delete;
    PWScriptVM &operator=(const PWScriptVM &) = delete;
    ~PWScriptVM();

    // Shares the code; status 1, 18 for empty code, 19 when the verifier
    // refuses it (LoadError says why).
    int32_t Load(const PWString &code);
    int32_t Run();

    // Index 1-199; kPWErrIndexOutOfBounds otherwise.
    PWErrorCode SetCallback(PWScriptCallback function, int32_t index, void *user);
    void ClearCallbacks();
    // 14 for an index above 199 or an empty entry; else calls it and answers 1.
    int32_t CallCallback(int32_t index);

    void SetStatus(int32_t status) { fStatus = status; }
    // Also ends the run (status -1).
    void SetResult(int32_t value)
    {
        fResult = value;
        fStatus = kPWVMExited;
    }
    int32_t Status() const { return fStatus; }
    int32_t Result() const { return fResult; }
    const PWString &LoadError() const { return fLoadError; }
    // Byte offset of the instruction being run (or last run).
    int32_t ProgramOffset() const;

    // Instructions per Run; 0 or less: no limit.
    void SetStepLimit(int64_t steps) { fStepLimit = steps; }
    int64_t StepLimit() const { return fStepLimit; }
    // Calls that may be open at once.
    void SetMaxFrames(int32_t frames) { fRegisters.SetMaxFrames(frames); }

    PWScriptVariableTable &Variables() { return fVariables; }
    void RemoveVariable(const char *name) { fVariables.Remove(name); }
    void ClearVariables() { fVariables.Clear(); }
    PWScriptValueStack &Registers() { return fRegisters; }
    // The global cell of that number (1-based), or null.
    PWScriptValue *Global(int32_t number);
    PWRandom &Random() { return fRandom; }

private:
    typedef void (PWScriptVM::*Handler)(uint32_t word);
    struct HandlerTable;
    static const HandlerTable &Handlers();
    // An instruction as decoded at Load, for the loop's straight paths.
    struct Step;

    const char *fPC;
    PWScriptCallback fCallbacks[kPWScriptCallbacks];
    void *fCallbackUsers[kPWScriptCallbacks];
    PWScriptValue fScratch[5];
    PWRandom fRandom;
    PWScriptVariableTable fVariables;
    int32_t fStatus;
    int32_t fResult;
    PWString fCode;
    PWScriptValueStack fRegisters;
    PWScriptValueStack fGlobals;
    const char *fStart;
    const char *fEnd;
    const char *fInstruction;  // start of the instruction being run
    int64_t fStepLimit;
    PWString fLoadError;
    Step *fSteps;             // one per code word and one for the end, read at instruction starts
    uint32_t fLoads;          // counts Load, so that a run sees a callback load other code

    // Decodes the verified code into fSteps; false without memory.
    bool Prepare();
    // Works out each step's run length and the registers its frame needs.
    void PrepareRuns(int32_t words, int32_t registers);
    // Runs the instruction at pc from its words (the way for every form the
    // steps leave): fInstruction is pc, fPC where the instruction took it.
    void RunWord(const char *pc);

    // Operand fetch: the value to read or write, or null (status set).
    PWScriptValue *Operand(int32_t kind, int32_t position);
    PWScriptStackCell *CellOperand(int32_t kind);
    bool NameOperand(int32_t kind, PWString *name);
    // Two one-element operands of the same numeric type (registers, globals
    // or constants) computed in place, moving pc past the operands: 2 when
    // the result is the int *value, 1 for a float result, 0 (nothing read)
    // otherwise.
    int32_t ScalarBinary(uint32_t word, const char *&pc, int32_t *value);
    // A call and a return on the program counter pc; false (status set)
    // when the frame is refused or there is none to pop.
    bool EnterCall(uint32_t word, const char *&pc);
    bool LeaveCall(const char *&pc);
    void CheckResult(int32_t opcode, const PWScriptValue &value, PWScriptValue *const *args, int32_t count);

    void Nullary(uint32_t word);
    void Unary(uint32_t word);
    void Binary(uint32_t word);
    void Ternary(uint32_t word);
    void Quaternary(uint32_t word);
    void Quinary(uint32_t word);
    void Exit(uint32_t word);
    void Setenv(uint32_t word);
    void Getenv(uint32_t word);
    void Jump(uint32_t word);
    void Branch(uint32_t word);
    void Call(uint32_t word);
    void Return(uint32_t word);
    void Alias(uint32_t word);
    void Move(uint32_t word);
    void Stop(uint32_t word);
    void HostCall(uint32_t word);

    friend struct PWScriptVMTables;
};
