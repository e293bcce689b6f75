#include "script/PWScriptVM.h"

#include <stdint.h>
#include <string.h>

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "script/PWScriptArrayMath.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEvaluators.h"

namespace {

enum : uint8_t {
    kStepGeneral = 0,
    kStepAdd, kStepSubtract, kStepMultiply, kStepRemainder, kStepLess, kStepLessEqual, kStepEqual,
    kStepNotEqual, kStepIntOther,
    kStepMoveInt, kStepMoveRegister, kStepAlias, kStepJump, kStepBranch, kStepCall, kStepReturn,
};

}  // namespace

struct PWScriptVM::Step {
    uint8_t form;
    uint8_t d, a, b;    // register kinds
    uint8_t opcode;
    uint8_t constant;   // the second argument is the int k
    // Int operations: 1 when a branch on d follows, taken in the same pass; 2
    // when a jump follows that branch too. Jumps: 1 when landing on a return.
    uint8_t fused;
    uint8_t length;     // bytes of the instruction
    int32_t k;          // int constant, or the jump or branch offset
    int32_t branch;     // the fused branch's offset, or a call's offset word
    int32_t jump;       // the jump's offset after a fused branch
    // Byte offsets of the register cells d, a and b in a frame; 32 bytes in
    // all, so that a code offset times 8 finds the step.
    int32_t at[3];
};

namespace {

// The register cell at a step's byte offset in the frame.
inline PWScriptValue &Register(PWScriptStackCell *cells, int32_t at)
{
    return *reinterpret_cast<PWScriptStackCell *>(reinterpret_cast<char *>(cells) + at)->value;
}

inline PWScriptStackCell *CellAt(PWScriptStackCell *cells, int32_t at)
{
    return reinterpret_cast<PWScriptStackCell *>(reinterpret_cast<char *>(cells) + at);
}

}  // namespace

struct PWScriptVM::HandlerTable {
    Handler entries[256];
    HandlerTable();
};

PWScriptVM::HandlerTable::HandlerTable()
{
    for (Handler &entry : entries)
        entry = &PWScriptVM::Stop;
    // Built-ins by argument count, straight from the opcode list.
    static const Handler kByCount[6] = {&PWScriptVM::Nullary, &PWScriptVM::Unary, &PWScriptVM::Binary,
                                        &PWScriptVM::Ternary, &PWScriptVM::Quaternary, &PWScriptVM::Quinary};
#define PW_VM_BUILTIN(code, id, name, protos, flags, args) \
    if ((name) != nullptr && (args) <= 5)                  \
        entries[code] = kByCount[args];
    PW_SCRIPT_OPCODES(PW_VM_BUILTIN)
#undef PW_VM_BUILTIN
    // Carried out by the machine itself; assignments arrive as moves.
    entries[kPWScriptOpExit] = &PWScriptVM::Exit;
    entries[kPWScriptOpSetenv] = &PWScriptVM::Setenv;
    entries[kPWScriptOpGetenvInt] = &PWScriptVM::Getenv;
    entries[kPWScriptOpGetenvFloat] = &PWScriptVM::Getenv;
    entries[kPWScriptOpGetenvString] = &PWScriptVM::Getenv;
    entries[kPWScriptOpAssign] = &PWScriptVM::Stop;
    entries[kPWOpJump] = &PWScriptVM::Jump;
    entries[kPWOpBranchIfZero] = &PWScriptVM::Branch;
    entries[kPWOpCall] = &PWScriptVM::Call;
    entries[kPWOpReturn] = &PWScriptVM::Return;
    entries[kPWOpAlias] = &PWScriptVM::Alias;
    entries[kPWOpAssign] = &PWScriptVM::Move;
    entries[kPWOpList] = &PWScriptVM::Stop;
    entries[kPWOpHostCall] = &PWScriptVM::HostCall;
}

const PWScriptVM::HandlerTable &PWScriptVM::Handlers()
{
    static const HandlerTable table;
    return table;
}

PWScriptVM::PWScriptVM()
    : fPC(nullptr), fStatus(kPWVMNoProgram), fResult(-1), fStart(nullptr), fEnd(nullptr), fInstruction(nullptr),
      fStepLimit(kPWScriptDefaultStepLimit), fSteps(nullptr), fStepCount(0), fRegisterCount(0)
{
    PWScriptEnsureTables();
    Handlers();
    ClearCallbacks();
}

PWScriptVM::~PWScriptVM() { delete[] fSteps; }

int32_t PWScriptVM::Load(const PWString &code)
{
    // Cells keep their storage, but no alias may outlive the program that
    // made it.
    const int32_t highest = fRegisters.HighestUsed();
    fRegisters.Reset(false);
    for (int32_t i = 0; i <= highest; ++i)
        if (PWScriptStackCell *cell = fRegisters.Cell(i))
            cell->Reset();
    fCode = code;
    fStart = fCode.Text();
    fEnd = fStart + fCode.Length();
    fPC = fStart;
    fInstruction = fStart;
    fResult = -1;
    fLoadError.Clear();
    delete[] fSteps;
    fSteps = nullptr;
    fRegisterCount = 0;
    if (fCode.IsEmpty()) {
        fStatus = kPWVMNoProgram;
        return fStatus;
    }
    const char *reason = nullptr;
    const int32_t bad = PWScriptVerify(fStart, fCode.Length(), &reason);
    if (bad) {
        fLoadError.AppendFormat("bad code at offset %d: %s", bad - 1, reason);
        fStatus = kPWVMBadCode;
        return fStatus;
    }
    fStatus = Prepare() ? kPWVMRunning : kPWVMOutOfMemory;
    return fStatus;
}

int32_t PWScriptVM::ProgramOffset() const { return fStart ? (int32_t)(fInstruction - fStart) : 0; }

PWErrorCode PWScriptVM::SetCallback(PWScriptCallback function, int32_t index, void *user)
{
    if (index < 1 || index >= kPWScriptCallbacks)
        return kPWErrIndexOutOfBounds;
    fCallbacks[index] = function;
    fCallbackUsers[index] = user;
    return 0;
}

void PWScriptVM::ClearCallbacks()
{
    memset(fCallbacks, 0, sizeof fCallbacks);
    memset(fCallbackUsers, 0, sizeof fCallbackUsers);
}

int32_t PWScriptVM::CallCallback(int32_t index)
{
    if (index < 0 || index >= kPWScriptCallbacks || !fCallbacks[index])
        return kPWVMBadCallback;
    fCallbacks[index](this, index, fCallbackUsers[index]);
    return 1;
}

PWScriptValue *PWScriptVM::Global(int32_t number)
{
    if (number < 1)
        return nullptr;
    PWScriptStackCell *cell = fGlobals.Cell(number);
    return cell ? cell->value : nullptr;
}

// ---- operands ----

PWScriptStackCell *PWScriptVM::CellOperand(int32_t kind)
{
    PWScriptStackCell *cell;
    if (kind <= kPWOperandLastRegister) {
        cell = fRegisters.Cell(kind);
    } else {
        const uint32_t number = PWScriptReadWord(fPC);
        fPC += 4;
        cell = fGlobals.Cell((int32_t)number);
    }
    if (!cell)
        fStatus = kPWVMStackOverflow;
    return cell;
}

PWScriptValue *PWScriptVM::Operand(int32_t kind, int32_t position)
{
    if (kind <= kPWOperandStack) {
        PWScriptStackCell *cell = CellOperand(kind);
        return cell ? cell->value : nullptr;
    }
    const uint32_t word = PWScriptReadWord(fPC);
    fPC += 4;
    PWScriptValue &scratch = fScratch[position];
    if (kind == kPWOperandInt) {
        scratch.SetIntScalar((int32_t)word);
    } else if (kind == kPWOperandFloat) {
        float f;
        memcpy(&f, &word, sizeof f);
        scratch.SetFloatScalar(f);
    } else {
        scratch.SetString(fPC, (int)word);
        fPC += (word + 3) & ~3u;
    }
    return &scratch;
}

bool PWScriptVM::NameOperand(int32_t kind, PWString *name)
{
    if (kind != kPWOperandString && kind > kPWOperandLastRegister) {
        fStatus = kPWVMBadName;
        return false;
    }
    PWScriptValue *value = Operand(kind, 0);
    if (!value)
        return false;
    value->GetElementText(0, 0, name);
    return true;
}

void PWScriptVM::CheckResult(int32_t opcode, const PWScriptValue &value, PWScriptValue *const *args, int32_t count)
{
    const int64_t cap = PWScriptValue::ElementCap();
    if ((int64_t)value.columns * (int64_t)value.rows > cap) {
        fStatus = kPWVMOutOfMemory;
        return;
    }
    // An element-wise result is empty only when its storage was refused:
    // above the element cap, or no memory.
    if (value.columns > 0 && value.rows > 0)
        return;
    if (!(PWScriptSignatureTable::Instance()->Flags(opcode) & kPWOpElementwise))
        return;
    for (int32_t i = 0; i < count; ++i)
        if (args[i]->columns <= 0 || args[i]->rows <= 0)
            return;
    fStatus = kPWVMOutOfMemory;
}

// ---- handlers ----

namespace {

inline int32_t DestinationKind(uint32_t word) { return (int32_t)(word >> 16 & 0xFF); }
inline int32_t FirstKind(uint32_t word) { return (int32_t)(word >> 8 & 0xFF); }
inline int32_t SecondKind(uint32_t word) { return (int32_t)(word & 0xFF); }

}  // namespace

void PWScriptVM::Nullary(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    if (!d)
        return;
    if (!PWScriptEvaluateNullary((int32_t)(word >> 24), *d))
        fStatus = kPWVMStopped;
}

void PWScriptVM::Unary(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    PWScriptValue *a = d ? Operand(FirstKind(word), 0) : nullptr;
    if (!a)
        return;
    if (!PWScriptEvaluateUnary((int32_t)(word >> 24), *d, *a, &fRandom))
        fStatus = kPWVMStopped;
    else
        CheckResult((int32_t)(word >> 24), *d, &a, 1);
}

// ---- the scalar fast path ----
//
// Most instructions of ordinary code work on one-element ints and floats.
// These compute exactly what the element-wise evaluators would (the same
// wrapping int arithmetic, the same folded transform for floats) without
// going through the kernels.

namespace {

// A one-element int as SetIntScalar makes it, read as the kernels read it.
inline bool PlainInt(const PWScriptValue &v, int32_t *out)
{
    // Columns and rows both 1, read as one word.
    uint64_t shape;
    memcpy(&shape, &v.columns, sizeof shape);
    if (v.type != kPWScriptIntScalar || shape != ((uint64_t)1 << 32 | 1) || v.scale != 0.0)
        return false;
    const double o = v.offset;
#if defined(__SSE2__)
    // Out of range and NaN convert to INT_MIN, which then differs from o
    // unless o is INT_MIN itself.
    const int32_t i = _mm_cvttsd_si32(_mm_set_sd(o));
#else
    if (!(o >= -2147483648.0 && o <= 2147483647.0))
        return false;
    const int32_t i = (int32_t)o;
#endif
    if ((double)i != o)
        return false;
    *out = i;
    return true;
}

// A one-element float ramp with a zero scale; its element as GetElement reads it.
inline bool PlainFloat(const PWScriptValue &v, double *out)
{
    if (v.type != kPWScriptFloatScalar || v.columns != 1 || v.rows != 1 || v.scale != 0.0)
        return false;
    *out = 0.0 * v.scale + v.offset;
    return true;
}

// A one-element ramp with exactly this scale and offset, as SetRamp makes it
// without the call.
inline void SetSingleAs(PWScriptValue &d, uint32_t type, double scale, double offset)
{
    if (d.buffer)
        d.Release();
    d.data = nullptr;
    d.columns = 1;
    d.rows = 1;
    d.columnStride = d.rowStride = 0;
    d.type = type;
    d.scale = scale;
    d.offset = offset;
}

// SetRamp (1, character, scale, offset) without the call.
inline void SetSingle(PWScriptValue &d, uint32_t type, double scale, double offset)
{
    SetSingleAs(d, type, scale == 0.0 ? PWScriptSingleScale(offset) : scale, offset);
}

// An int scalar: a whole offset is never -0, so the scale is plain 0.
inline void SetInt(PWScriptValue &d, int32_t x) { SetSingleAs(d, kPWScriptIntScalar, 0.0, x); }

// An int or float constant operand straight into the cell.
inline void MoveConstant(PWScriptValue &d, int32_t kind, const char *&pc)
{
    const uint32_t bits = PWScriptReadWord(pc);
    pc += 4;
    if (kind == kPWOperandInt) {
        SetInt(d, (int32_t)bits);
    } else {
        float f;
        memcpy(&f, &bits, sizeof f);
        SetSingle(d, kPWScriptFloatScalar, 0.0, f);
    }
}

inline void AliasCell(PWScriptStackCell *d, const PWScriptStackCell *s)
{
    PWScriptValue *target = s->value;
    // A cell aliased to itself (directly or through the source) keeps its value.
    if (target == &d->own)
        return;
    d->value = target;
    if (d->own.buffer)
        d->own.Reset();
}

inline int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t WrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

// The int results of the two-operand built-ins on two ints; false for an
// opcode this path leaves to the evaluators.
inline bool IntResult(int32_t opcode, int32_t a, int32_t b, int32_t *r)
{
    switch (opcode) {
    case kPWScriptOpAdd: *r = WrapAdd(a, b); return true;
    case kPWScriptOpSubtract: *r = WrapSub(a, b); return true;
    case kPWScriptOpMultiply: *r = WrapMul(a, b); return true;
    case kPWScriptOpDivide:
        // Only exact quotients fold into a scalar; the others come out of the
        // kernels as a stored element.
        if (b == 0 || (int64_t)a % b != 0)
            return false;
        *r = b == -1 ? WrapSub(0, a) : a / b;
        return true;
    case kPWScriptOpRemainder: *r = (b == 0 || b == -1) ? 0 : a % b; return true;
    case kPWScriptOpMin: *r = a < b ? a : b; return true;
    case kPWScriptOpMax: *r = a > b ? a : b; return true;
    case kPWScriptOpDim: {
        const int32_t d = WrapSub(a, b);
        *r = d >= 0 ? d : 0;
        return true;
    }
    case kPWScriptOpNotEqual: *r = a != b; return true;
    case kPWScriptOpEqual: *r = a == b; return true;
    case kPWScriptOpLess: *r = a < b; return true;
    case kPWScriptOpLessEqual: *r = a <= b; return true;
    case kPWScriptOpBitAnd: *r = a & b; return true;
    case kPWScriptOpBitOr: *r = a | b; return true;
    case kPWScriptOpXor: *r = a ^ b; return true;
    case kPWScriptOpAnd: *r = a != 0 && b != 0; return true;
    case kPWScriptOpOr: *r = a != 0 || b != 0; return true;
    case kPWScriptOpShiftLeft: *r = (int32_t)((uint32_t)a << (b & 31)); return true;
    case kPWScriptOpShiftRight: *r = a >> (b & 31); return true;
    default: return false;
    }
}

// One operand of the fast path: an int, or a float ramp's element with the
// transform it came from.
struct Scalar {
    int32_t i;
    double x, scale, offset;
};

// Type of the operand (kPWScriptIntScalar or kPWScriptFloatScalar), or 0
// when it is no plain one-element number.
inline uint32_t ReadScalar(const PWScriptValue &v, Scalar *out)
{
    if (PlainInt(v, &out->i))
        return kPWScriptIntScalar;
    if (PlainFloat(v, &out->x)) {
        out->scale = v.scale;
        out->offset = v.offset;
        return kPWScriptFloatScalar;
    }
    return 0;
}

// The same for two floats: the arithmetic folds the first element into the
// second operand's transform (or the divisor's inverse into the first's),
// comparisons read single precision. False for an opcode left to the
// evaluators.
inline void FoldSingle(PWScriptValue &d, const Scalar &source, double factor, double addend)
{
    double scale = source.scale, offset = source.offset;
    // Cannot fail: a plain float's scale is zero.
    PWScriptFoldTransform(&scale, &offset, factor, addend);
    SetSingle(d, kPWScriptFloatScalar, scale, offset);
}

inline bool FloatResult(int32_t opcode, const Scalar &a, const Scalar &b, PWScriptValue &d)
{
    switch (opcode) {
    case kPWScriptOpAdd: FoldSingle(d, b, 1.0, a.x); return true;
    case kPWScriptOpSubtract: FoldSingle(d, b, -1.0, a.x); return true;
    case kPWScriptOpMultiply: FoldSingle(d, b, a.x, kPWScriptNoAddend); return true;
    case kPWScriptOpDivide: FoldSingle(d, a, 1.0 / b.x, kPWScriptNoAddend); return true;
    case kPWScriptOpNotEqual: SetInt(d, (float)a.x != (float)b.x); return true;
    case kPWScriptOpEqual: SetInt(d, (float)a.x == (float)b.x); return true;
    case kPWScriptOpLess: SetInt(d, (float)a.x < (float)b.x); return true;
    case kPWScriptOpLessEqual: SetInt(d, (float)a.x <= (float)b.x); return true;
    default: return false;
    }
}

}  // namespace

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t PWScriptVM::ScalarBinary(uint32_t word, const char *&at, int32_t *value)
{
    const int32_t opcode = (int32_t)(word >> 24);
    const int32_t kinds[3] = {DestinationKind(word), FirstKind(word), SecondKind(word)};
    if (kinds[0] > kPWOperandStack)
        return 0;
    // Fetched as Operand would, without touching the status or the counter.
    const char *pc = at;
    PWScriptValue *d = nullptr;
    Scalar args[2];
    uint32_t types[2];
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t kind = kinds[i];
        PWScriptStackCell *cell;
        if (kind <= kPWOperandLastRegister) {
            cell = fRegisters.Cell(kind);
        } else if (kind == kPWOperandStack) {
            cell = fGlobals.Cell((int32_t)PWScriptReadWord(pc));
            pc += 4;
        } else if (kind == kPWOperandInt) {
            args[i - 1].i = (int32_t)PWScriptReadWord(pc);
            pc += 4;
            types[i - 1] = kPWScriptIntScalar;
            continue;
        } else if (kind == kPWOperandFloat) {
            const uint32_t bits = PWScriptReadWord(pc);
            pc += 4;
            float f;
            memcpy(&f, &bits, sizeof f);
            args[i - 1].x = args[i - 1].offset = f;
            args[i - 1].scale = 0.0;
            types[i - 1] = kPWScriptFloatScalar;
            continue;
        } else {
            return 0;
        }
        if (!cell)
            return 0;
        if (i == 0)
            d = cell->value;
        else if (!(types[i - 1] = ReadScalar(*cell->value, &args[i - 1])))
            return 0;
    }
    if (types[0] != types[1])
        return 0;
    if (types[0] == kPWScriptIntScalar) {
        if (!IntResult(opcode, args[0].i, args[1].i, value))
            return 0;
        SetInt(*d, *value);
        at = pc;
        return 2;
    }
    if (!FloatResult(opcode, args[0], args[1], *d))
        return 0;
    at = pc;
    return 1;
}

// ---- decoded steps ----
//
// Load decodes each instruction once into a step: the loop runs the common
// forms (int arithmetic on registers and int constants, moves, aliases,
// jumps and branches on registers) from it, reading the frame's cells side by
// side without checks. Whatever a step cannot finish (values that are no
// plain ints, other forms) goes the general way from the instruction's words,
// so statuses, step counts and messages stay those of the words.

bool PWScriptVM::Prepare()
{
    static_assert(sizeof(Step) == 32, "a step is 8 code bytes' worth");
    const int32_t length = fCode.Length();
    // Two tables: the decoded steps, then as many general ones for frames
    // whose cells cannot all be reserved.
    fStepCount = length / 4 + 1;
    fSteps = new (std::nothrow) Step[(size_t)fStepCount * 2]();
    if (!fSteps)
        return false;
    int32_t highest = -1;
    PWScriptInstruction in;
    for (int32_t offset = 0; offset < length; offset += in.length) {
        PWScriptDecode(fStart, length, offset, &in);  // verified: cannot fail
        const int32_t operands = in.opcode == kPWOpBranchIfZero ? 1 : in.count + 1;
        for (int32_t i = 0; i < operands; ++i)
            if (in.kinds[i] <= kPWOperandLastRegister && in.kinds[i] > highest)
                highest = in.kinds[i];
        Step &step = fSteps[offset / 4];
        if (in.length > 255)
            continue;
        step.length = (uint8_t)in.length;
        step.opcode = (uint8_t)in.opcode;
        step.d = (uint8_t)in.kinds[0];
        step.a = (uint8_t)in.kinds[1];
        step.b = (uint8_t)in.kinds[2];
        for (int32_t i = 0; i < 3; ++i)
            step.at[i] = (in.kinds[i] & 0xFF) * (int32_t)sizeof(PWScriptStackCell);
        const bool registers = in.kinds[0] <= kPWOperandLastRegister && in.kinds[1] <= kPWOperandLastRegister;
        switch (in.opcode) {
        case kPWOpCall:
            step.form = kStepCall;
            step.k = in.frameSize;
            step.branch = (int32_t)PWScriptReadWord(fStart + offset + 4);
            continue;
        case kPWOpReturn:
            step.form = kStepReturn;
            continue;
        case kPWOpJump:
            step.form = kStepJump;
            step.k = PWScriptSignExtend24(PWScriptReadWord(fStart + offset));
            step.fused = PWScriptReadWord(fStart + offset + 4 + step.k) == kPWReturnWord;
            continue;
        case kPWOpBranchIfZero:
            if (in.kinds[0] <= kPWOperandLastRegister) {
                step.form = kStepBranch;
                step.k = PWScriptSignExtend16(PWScriptReadWord(fStart + offset));
            }
            continue;
        case kPWOpAssign:
            if (in.kinds[0] <= kPWOperandLastRegister && in.kinds[1] == kPWOperandInt) {
                step.form = kStepMoveInt;
                step.k = (int32_t)in.values[1];
            } else if (registers) {
                step.form = kStepMoveRegister;
            }
            continue;
        case kPWOpAlias:
            if (registers)
                step.form = kStepAlias;
            continue;
        default:
            break;
        }
        if (in.opcode < kPWScriptOpAdd || in.opcode > kPWScriptOpShiftRight || !registers ||
            (in.kinds[2] > kPWOperandLastRegister && in.kinds[2] != kPWOperandInt))
            continue;
        int32_t probe;
        if (!IntResult(in.opcode, 1, 1, &probe))
            continue;  // not an operation on two ints
        switch (in.opcode) {
        case kPWScriptOpAdd: step.form = kStepAdd; break;
        case kPWScriptOpSubtract: step.form = kStepSubtract; break;
        case kPWScriptOpMultiply: step.form = kStepMultiply; break;
        case kPWScriptOpRemainder: step.form = kStepRemainder; break;
        case kPWScriptOpLess: step.form = kStepLess; break;
        case kPWScriptOpLessEqual: step.form = kStepLessEqual; break;
        case kPWScriptOpEqual: step.form = kStepEqual; break;
        case kPWScriptOpNotEqual: step.form = kStepNotEqual; break;
        default: step.form = kStepIntOther; break;
        }
        if (in.kinds[2] == kPWOperandInt) {
            step.constant = 1;
            step.k = (int32_t)in.values[2];
        }
        const int32_t next = offset + in.length;
        if (next <= length - 4) {
            const uint32_t word = PWScriptReadWord(fStart + next);
            if (word >> 24 == (uint32_t)kPWOpBranchIfZero && DestinationKind(word) == in.kinds[0]) {
                step.fused = 1;
                step.branch = PWScriptSignExtend16(word);
                const uint32_t after = next + 4 <= length - 4 ? PWScriptReadWord(fStart + next + 4) : 0;
                if (after >> 24 == (uint32_t)kPWOpJump) {
                    step.fused = 2;
                    step.jump = PWScriptSignExtend24(after);
                }
            }
        }
    }
    fRegisterCount = highest + 1;
    return true;
}

inline bool PWScriptVM::EnterCall(uint32_t word, const char *&pc)
{
    const int32_t offset = (int32_t)PWScriptReadWord(pc);
    const int32_t returnPosition = (int32_t)(pc + 4 - fStart);
    if (!fRegisters.PushFrame((int32_t)(word >> 16 & 0xFF), returnPosition)) {
        fStatus = kPWVMStackOverflow;
        return false;
    }
    pc += offset;
    return true;
}

inline bool PWScriptVM::LeaveCall(const char *&pc)
{
    int32_t returnPosition = 0;
    if (fRegisters.PopFrame(&returnPosition) != 1) {
        fStatus = kPWVMNoFrame;
        return false;
    }
    pc = fStart + returnPosition;
    return true;
}

namespace {

// A register move: scalars (no storage on either side) copy their fields
// without the call.
inline void MoveValue(PWScriptValue &d, const PWScriptValue &s)
{
    if (&d == &s)
        return;
    if (d.buffer || s.buffer) {
        d.Assign(s);
        return;
    }
    d.data = s.data;
    d.columns = s.columns;
    d.rows = s.rows;
    d.columnStride = s.columnStride;
    d.rowStride = s.rowStride;
    d.type = s.type;
    d.scale = s.scale;
    d.offset = s.offset;
}

}  // namespace

int32_t PWScriptVM::Run()
{
    fResult = -1;
    if (fStatus != kPWVMRunning)
        return fStatus;
    const Handler *handlers = Handlers().entries;
    int64_t budget = fStepLimit > 0 ? fStepLimit : INT64_MAX;
    // The straight paths below cannot stop the run; they work on a local
    // program counter, written back only for the handlers and when the loop
    // ends. cells is the current frame, or null where it cannot be reserved.
    const char *pc = fPC;
    const char *start = fStart;
    const char *end = fEnd;
    const char *instruction = fInstruction;
    PWScriptStackCell *cells = fRegisters.Reserve(fRegisterCount);
    const Step *steps = cells ? fSteps : fSteps + fStepCount;
    for (;;) {
        if (--budget < 0) {
            fStatus = pc >= end ? kPWVMBadCode : kPWVMStepLimit;
            break;
        }
        const char *const previous = instruction;
        instruction = pc;
        // The step after the last word is a general one: the end is checked there.
        const Step &step = *reinterpret_cast<const Step *>(reinterpret_cast<const char *>(steps) + (pc - start) * 8);
        {
#define PW_VM_INT_STEP(form, expression)                                      \
    case form: {                                                              \
        int32_t a, b;                                                         \
        if (!PlainInt(Register(cells, step.at[1]), &a))                              \
            break;                                                            \
        if (step.constant)                                                    \
            b = step.k;                                                       \
        else if (!PlainInt(Register(cells, step.at[2]), &b))                         \
            break;                                                            \
        const int32_t r = (expression);                                       \
        SetInt(Register(cells, step.at[0]), r);                                      \
        pc += step.length;                                                    \
        if (step.fused && budget > 0) {                                       \
            /* the branch on the register just written, on the int in hand */ \
            --budget;                                                         \
            instruction = pc;                                                 \
            pc += 4;                                                          \
            if (r == 0) {                                                     \
                pc += step.branch;                                            \
            } else if (step.fused == 2 && budget > 0) {                       \
                --budget;                                                     \
                instruction = pc;                                             \
                pc += 4 + step.jump;                                          \
            }                                                                 \
        }                                                                     \
        continue;                                                             \
    }
            switch (step.form) {
            PW_VM_INT_STEP(kStepAdd, WrapAdd(a, b))
            PW_VM_INT_STEP(kStepSubtract, WrapSub(a, b))
            PW_VM_INT_STEP(kStepMultiply, WrapMul(a, b))
            PW_VM_INT_STEP(kStepRemainder, (b == 0 || b == -1) ? 0 : a % b)
            PW_VM_INT_STEP(kStepLess, a < b)
            PW_VM_INT_STEP(kStepLessEqual, a <= b)
            PW_VM_INT_STEP(kStepEqual, a == b)
            PW_VM_INT_STEP(kStepNotEqual, a != b)
            case kStepIntOther: {
                int32_t a, b, r;
                if (!PlainInt(Register(cells, step.at[1]), &a))
                    break;
                if (step.constant)
                    b = step.k;
                else if (!PlainInt(Register(cells, step.at[2]), &b))
                    break;
                if (!IntResult(step.opcode, a, b, &r))
                    break;
                SetInt(Register(cells, step.at[0]), r);
                pc += step.length;
                if (step.fused && budget > 0) {
                    --budget;
                    instruction = pc;
                    pc += 4;
                    if (r == 0) {
                        pc += step.branch;
                    } else if (step.fused == 2 && budget > 0) {
                        --budget;
                        instruction = pc;
                        pc += 4 + step.jump;
                    }
                }
                continue;
            }
            case kStepMoveInt:
                SetInt(Register(cells, step.at[0]), step.k);
                pc += 8;
                continue;
            case kStepMoveRegister:
                MoveValue(Register(cells, step.at[0]), Register(cells, step.at[1]));
                pc += 4;
                continue;
            case kStepAlias:
                AliasCell(CellAt(cells, step.at[0]), CellAt(cells, step.at[1]));
                pc += 4;
                continue;

            case kStepCall: {
                const int32_t returnPosition = (int32_t)(pc + 8 - start);
                if (!fRegisters.PushFrame(step.k, returnPosition)) {
                    fStatus = kPWVMStackOverflow;
                    pc += 4;
                    goto stopped;
                }
                pc += 4 + step.branch;
                cells = fRegisters.Reserve(fRegisterCount);
                steps = cells ? fSteps : fSteps + fStepCount;
                continue;
            }
            case kStepJump:
                pc += 4 + step.k;
                // A jump onto a return (the end of a function) returns in the same pass.
                if (!step.fused || budget <= 0)
                    continue;
                --budget;
                instruction = pc;
                [[fallthrough]];
            case kStepReturn: {
                int32_t returnPosition = 0;
                if (fRegisters.PopFrame(&returnPosition) != 1) {
                    fStatus = kPWVMNoFrame;
                    pc += 4;
                    goto stopped;
                }
                pc = start + returnPosition;
                cells = fRegisters.Reserve(fRegisterCount);
                steps = cells ? fSteps : fSteps + fStepCount;
                continue;
            }
            case kStepBranch: {
                int32_t condition;
                if (!PlainInt(Register(cells, step.at[0]), &condition))
                    break;
                pc += 4;
                if (condition == 0)
                    pc += step.k;
                continue;
            }
            case kStepGeneral:
                break;
            default:
                // Every form is listed: no range check before the jump table.
#if defined(__GNUC__)
                __builtin_unreachable();
#endif
                break;
            }
#undef PW_VM_INT_STEP
        }
        if (pc >= end) {
            // Verified code only leaves through a jump that lands inside, so
            // this is a program that runs past its last instruction (which
            // stays the one reported).
            instruction = previous;
            fStatus = kPWVMBadCode;
            break;
        }
        const uint32_t word = PWScriptReadWord(pc);
        pc += 4;
        const uint32_t opcode = word >> 24;
        // The scalar fast path first; what it leaves goes to the handlers.
        if (opcode >= (uint32_t)kPWScriptOpAdd && opcode <= (uint32_t)kPWScriptOpShiftRight) {
            int32_t value;
            const int32_t done = ScalarBinary(word, pc, &value);
            if (done == 2 && pc < end && budget > 0 && DestinationKind(word) <= kPWOperandLastRegister) {
                // A branch on the register just written (a loop or if test)
                // is taken here, on the int in hand.
                const uint32_t next = PWScriptReadWord(pc);
                if (next >> 24 == (uint32_t)kPWOpBranchIfZero && DestinationKind(next) == DestinationKind(word)) {
                    --budget;
                    instruction = pc;
                    pc += 4;
                    if (value == 0)
                        pc += PWScriptSignExtend16(next);
                }
            }
            if (done)
                continue;
        } else if (opcode == (uint32_t)kPWOpAssign && DestinationKind(word) <= kPWOperandLastRegister) {
            // Moves into a register from a constant or another register.
            const int32_t kind = FirstKind(word);
            if (kind == kPWOperandInt || kind == kPWOperandFloat || kind <= kPWOperandLastRegister) {
                PWScriptStackCell *d = fRegisters.Cell(DestinationKind(word));
                PWScriptStackCell *s = d && kind <= kPWOperandLastRegister ? fRegisters.Cell(kind) : d;
                if (s) {
                    if (kind > kPWOperandLastRegister)
                        MoveConstant(*d->value, kind, pc);
                    else
                        MoveValue(*d->value, *s->value);
                    continue;
                }
            }
        } else if (opcode == (uint32_t)kPWOpAlias && DestinationKind(word) <= kPWOperandLastRegister &&
                   FirstKind(word) <= kPWOperandLastRegister) {
            PWScriptStackCell *d = fRegisters.Cell(DestinationKind(word));
            PWScriptStackCell *s = d ? fRegisters.Cell(FirstKind(word)) : nullptr;
            if (s) {
                AliasCell(d, s);
                continue;
            }
        } else if (opcode == (uint32_t)kPWOpCall) {
            if (!EnterCall(word, pc))
                break;
            cells = fRegisters.Reserve(fRegisterCount);
            steps = cells ? fSteps : fSteps + fStepCount;
            continue;
        } else if (opcode == (uint32_t)kPWOpReturn) {
            if (!LeaveCall(pc))
                break;
            cells = fRegisters.Reserve(fRegisterCount);
            steps = cells ? fSteps : fSteps + fStepCount;
            continue;
        } else if (opcode == (uint32_t)kPWOpJump) {
            pc += PWScriptSignExtend24(word);
            continue;
        } else if (opcode == (uint32_t)kPWOpBranchIfZero && DestinationKind(word) <= kPWOperandLastRegister) {
            int32_t condition;
            PWScriptStackCell *cell = fRegisters.Cell(DestinationKind(word));
            if (cell && PlainInt(*cell->value, &condition)) {
                if (condition == 0)
                    pc += PWScriptSignExtend16(word);
                continue;
            }
        }
        fPC = pc;
        fInstruction = instruction;
        (this->*handlers[opcode])(word);
        if (fStatus != kPWVMRunning)
            return fStatus;
        // A callback may have loaded other code.
        pc = fPC;
        start = fStart;
        end = fEnd;
        instruction = fInstruction;
        cells = fRegisters.Reserve(fRegisterCount);
        steps = cells ? fSteps : fSteps + fStepCount;
    }
stopped:
    fPC = pc;
    fInstruction = instruction;
    return fStatus;
}

void PWScriptVM::Binary(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    PWScriptValue *a = d ? Operand(FirstKind(word), 0) : nullptr;
    PWScriptValue *b = a ? Operand(SecondKind(word), 1) : nullptr;
    if (!b)
        return;
    PWScriptValue *const args[2] = {a, b};
    if (!PWScriptEvaluateBinary((int32_t)(word >> 24), *d, *a, *b))
        fStatus = kPWVMStopped;
    else
        CheckResult((int32_t)(word >> 24), *d, args, 2);
}

// The operands of an instruction with a second kind word: destination, then
// count arguments; false when one failed (status set).
namespace {

struct Operands {
    PWScriptValue *d;
    PWScriptValue *args[5];
};

}  // namespace

#define PW_VM_FETCH_WIDE(word, count, out)                                                 \
    const uint32_t second = PWScriptReadWord(fPC);                                         \
    fPC += 4;                                                                              \
    const int32_t kinds[5] = {FirstKind(word), SecondKind(word), (int32_t)(second >> 24), \
                              (int32_t)(second >> 16 & 0xFF), (int32_t)(second >> 8 & 0xFF)}; \
    Operands out;                                                                          \
    out.d = Operand(DestinationKind(word), 0);                                             \
    if (!out.d)                                                                            \
        return;                                                                            \
    for (int32_t i = 0; i < (count); ++i)                                                  \
        if (!(out.args[i] = Operand(kinds[i], i)))                                         \
            return;

void PWScriptVM::Ternary(uint32_t word)
{
    PW_VM_FETCH_WIDE(word, 3, o)
    if (!PWScriptEvaluateTernary((int32_t)(word >> 24), *o.d, *o.args[0], *o.args[1], *o.args[2], &fRandom))
        fStatus = kPWVMStopped;
    else
        CheckResult((int32_t)(word >> 24), *o.d, o.args, 3);
}

void PWScriptVM::Quaternary(uint32_t word)
{
    PW_VM_FETCH_WIDE(word, 4, o)
    if (!PWScriptEvaluateQuaternary((int32_t)(word >> 24), *o.d, *o.args[0], *o.args[1], *o.args[2], *o.args[3]))
        fStatus = kPWVMStopped;
    else
        CheckResult((int32_t)(word >> 24), *o.d, o.args, 4);
}

void PWScriptVM::Quinary(uint32_t word)
{
    PW_VM_FETCH_WIDE(word, 5, o)
    if (!PWScriptEvaluateQuinary((int32_t)(word >> 24), *o.d, *o.args[0], *o.args[1], *o.args[2], *o.args[3],
                                 *o.args[4]))
        fStatus = kPWVMStopped;
    else
        CheckResult((int32_t)(word >> 24), *o.d, o.args, 5);
}

#undef PW_VM_FETCH_WIDE

void PWScriptVM::Exit(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    PWScriptValue *a = d ? Operand(FirstKind(word), 0) : nullptr;
    if (!a)
        return;
    const int32_t value = PWScriptSaturatingInt(a->GetElement(0, 0));
    d->SetIntScalar(0);
    SetResult(value);
}

void PWScriptVM::Setenv(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    PWString name;
    if (!d || !NameOperand(FirstKind(word), &name))
        return;
    PWScriptValue *value = Operand(SecondKind(word), 1);
    if (!value)
        return;
    PWScriptValue *variable = fVariables.FindOrCreate(name.Text(), name.Length(), true);
    if (!variable) {
        fStatus = kPWVMOutOfMemory;
        return;
    }
    variable->Assign(*value);
}

void PWScriptVM::Getenv(uint32_t word)
{
    const int32_t opcode = (int32_t)(word >> 24);
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    if (!d)
        return;
    PWString name;
    const PWScriptValue *variable = nullptr;
    const bool named = NameOperand(FirstKind(word), &name);
    if (named)
        variable = fVariables.Find(name);
    else if (fStatus != kPWVMBadName)
        return;
    if (opcode == kPWScriptOpGetenvInt || opcode == kPWScriptOpGetenvFloat) {
        if (!variable) {
            d->SetScalar(opcode == kPWScriptOpGetenvInt ? 'i' : 'f', 0.0);
            return;
        }
        if (opcode == kPWScriptOpGetenvInt)
            PWScriptToInt(*d, *variable);
        else
            PWScriptToFloat(*d, *variable);
        // The conversion is refused only above the element cap or without memory.
        if ((d->columns <= 0 || d->rows <= 0) && variable->columns > 0 && variable->rows > 0)
            fStatus = kPWVMOutOfMemory;
    } else if (!variable) {
        d->SetString("", 0);
    } else if (variable->ElementType() == 'i') {
        d->SetString(PWScriptSaturatingInt(variable->GetElement(0, 0)));
    } else if (variable->ElementType() == 'f') {
        d->SetString(variable->GetElement(0, 0));
    } else {
        d->Assign(*variable);
    }
}

void PWScriptVM::Jump(uint32_t word) { fPC += PWScriptSignExtend24(word); }

void PWScriptVM::Branch(uint32_t word)
{
    // The offset counts from the word after the branch word, also when a
    // global condition's number follows it.
    const char *base = fPC;
    PWScriptStackCell *cell = CellOperand(DestinationKind(word));
    if (!cell)
        return;
    int32_t condition;
    if (!PlainInt(*cell->value, &condition))
        condition = PWScriptSaturatingInt(cell->value->GetElement(0, 0));
    if (condition == 0)
        fPC = base + PWScriptSignExtend16(word);
}

void PWScriptVM::Call(uint32_t word) { EnterCall(word, fPC); }

void PWScriptVM::Return(uint32_t) { LeaveCall(fPC); }

void PWScriptVM::Alias(uint32_t word)
{
    PWScriptStackCell *d = CellOperand(DestinationKind(word));
    PWScriptStackCell *s = d ? CellOperand(FirstKind(word)) : nullptr;
    if (!s)
        return;
    AliasCell(d, s);
}

void PWScriptVM::Move(uint32_t word)
{
    PWScriptValue *d = Operand(DestinationKind(word), 0);
    if (!d)
        return;
    const int32_t kind = FirstKind(word);
    if (kind == kPWOperandInt || kind == kPWOperandFloat) {
        MoveConstant(*d, kind, fPC);
        return;
    }
    PWScriptValue *s = Operand(kind, 0);
    if (s && s != d)
        d->Assign(*s);
}

void PWScriptVM::Stop(uint32_t) { fStatus = kPWVMStopped; }

void PWScriptVM::HostCall(uint32_t word)
{
    if (CallCallback((int32_t)(word & 0xFFFF)) != 1)
        fStatus = kPWVMBadCallback;
}

const char *PWScriptStatusName(int32_t status)
{
    switch (status) {
    case kPWVMRunning: return "running";
    case kPWVMExited: return "exited";
    case kPWVMNoFrame: return "return without a frame";
    case kPWVMStopped: return "stopped";
    case kPWVMBadCallback: return "bad callback";
    case kPWVMBadName: return "bad variable name";
    case kPWVMNoProgram: return "no program";
    case kPWVMBadCode: return "bad code";
    case kPWVMStackOverflow: return "stack overflow";
    case kPWVMStepLimit: return "step limit";
    case kPWVMOutOfMemory: return "out of memory";
    default: return nullptr;
    }
}
