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

// Forms of decoded steps. The int operations come in nine variants each:
// the operands two registers (RR), a register and an int constant (RK) or an
// int constant and a register (KR); the destination the first operand's own
// cell (In); a branch on the result taken in the same pass (B); the sum of
// the result into a register taken in the same pass (RKAdd: t = a op k;
// x = x + t). The float operations come as RR, RK and KR with float
// constants, the comparisons also with the branch.
#define PW_VM_INT_VARIANTS(X, op) \
    X(op##RR) X(op##RK) X(op##KR) X(op##RRIn) X(op##RKIn) X(op##RRB) X(op##RKB) X(op##KRB) X(op##RKAdd)
#define PW_VM_FLOAT_VARIANTS(X, op) X(Float##op##RR) X(Float##op##RK) X(Float##op##KR)
#define PW_VM_FLOAT_COMPARE_VARIANTS(X, op) \
    PW_VM_FLOAT_VARIANTS(X, op) X(Float##op##RRB) X(Float##op##RKB) X(Float##op##KRB)
#define PW_VM_FORMS(X)                                                                                         \
    X(General) X(End) X(EndCharged) X(Charge) X(MoveInt) X(MoveRegister) X(Alias) X(Jump) X(JumpReturn)      \
    X(Branch) X(Call) X(Return) X(ToFloat) X(CountLess) PW_VM_INT_VARIANTS(X, Add) PW_VM_INT_VARIANTS(X, Subtract)                   \
    PW_VM_INT_VARIANTS(X, Multiply) PW_VM_INT_VARIANTS(X, Divide) PW_VM_INT_VARIANTS(X, Remainder)           \
    PW_VM_INT_VARIANTS(X, Less) PW_VM_INT_VARIANTS(X, LessEqual) PW_VM_INT_VARIANTS(X, Equal)                \
    PW_VM_INT_VARIANTS(X, NotEqual) PW_VM_INT_VARIANTS(X, IntOther) PW_VM_FLOAT_VARIANTS(X, Add)             \
    PW_VM_FLOAT_VARIANTS(X, Subtract) PW_VM_FLOAT_VARIANTS(X, Multiply) PW_VM_FLOAT_VARIANTS(X, Divide)      \
    PW_VM_FLOAT_COMPARE_VARIANTS(X, Less) PW_VM_FLOAT_COMPARE_VARIANTS(X, LessEqual)                         \
    PW_VM_FLOAT_COMPARE_VARIANTS(X, Equal) PW_VM_FLOAT_COMPARE_VARIANTS(X, NotEqual)

namespace {

#define PW_VM_FORM_ENUM(name) kStep##name,
enum : uint8_t { PW_VM_FORMS(PW_VM_FORM_ENUM) kStepForms };
#undef PW_VM_FORM_ENUM

// Step flags.
enum : uint8_t {
    kStepStarts = 1,      // an instruction starts at this word
    kStepRunStart = 2,    // a jump, branch or call lands here, or a run ends before it
    kStepEntry = 4,       // a function starts here (the code's start or a call target)
    kStepEnds = 8,        // the run ends with it: jumps, calls, returns and callbacks
    kStepThenJumps = 16,  // a fused branch is followed by a jump, taken in the same pass
};

}  // namespace

// An instruction as decoded at Load. Steps sit one per code word (32 bytes
// for 4 code bytes, so a code offset times 8 finds its step); distances to
// other steps are in those table bytes.
//
// The step budget is charged once per straight run: a run starts where
// anything lands (a jump, branch or call target, or the word after a jump,
// call, return or callback) and holds no other landing; a branch inside a run
// gives back the steps it skips. Each step counts the instructions from
// itself to its run's end, so a run may be entered at any step.
struct PWScriptVM::Step {
    uint8_t entry;     // the form, or kStepCharge where a run starts
    uint8_t form;
    uint8_t opcode;
    uint8_t run;       // instructions from this one to its run's end, 1-255
    uint8_t need;      // registers a frame must have reserved from here on
    uint8_t flags;
    uint16_t at[3];    // byte offsets of the register cells d, a and b in a frame
    int32_t length;    // bytes of the instruction
    int32_t k;         // int constant or float bits; a jump's or branch's distance; a call's frame
                       // size; for two registers, the int form to go back to
    int32_t target;    // a fused branch's distance, or a call's
    int32_t jump;      // a fused jump's distance; a call's return position; at the end, the last instruction
    int32_t to;        // the code offset a jump, branch or call lands on, or -1
};

#if defined(__GNUC__)
#define PW_VM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PW_VM_UNLIKELY(x) (x)
#endif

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
      fStepLimit(kPWScriptDefaultStepLimit), fSteps(nullptr), fLoads(0)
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
    ++fLoads;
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
    // Columns and rows both 1, read as one word; the scale +0 by its bits
    // (a -0 goes the general way).
    uint64_t shape, scale;
    memcpy(&shape, &v.columns, sizeof shape);
    memcpy(&scale, &v.scale, sizeof scale);
    if (PW_VM_UNLIKELY(((shape ^ ((uint64_t)1 << 32 | 1)) | scale | (v.type ^ kPWScriptIntScalar)) != 0))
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

// A one-element float ramp with a zero scale; its element as GetElement
// reads it. The steps take only a +0 scale, which every non-zero offset has
// and whose element is the offset plus +0.
template <bool stepped>
inline bool PlainFloat(const PWScriptValue &v, double *out)
{
    // Columns and rows both 1, read as one word; the scale by its bits.
    uint64_t shape, scale;
    memcpy(&shape, &v.columns, sizeof shape);
    memcpy(&scale, &v.scale, sizeof scale);
    if (PW_VM_UNLIKELY(((shape ^ ((uint64_t)1 << 32 | 1)) | (stepped ? scale : scale << 1) |
                        (v.type ^ kPWScriptFloatScalar)) != 0))
        return false;
    *out = stepped ? v.offset + 0.0 : 0.0 * v.scale + v.offset;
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

// Only exact quotients fold into a scalar; the others come out of the
// kernels as a stored element.
inline bool IntQuotient(int32_t a, int32_t b, int32_t *r)
{
    if (b == 0)
        return false;
    if (b == -1) {
        *r = WrapSub(0, a);
        return true;
    }
    const int32_t q = a / b;
    if (WrapMul(q, b) != a)
        return false;
    *r = q;
    return true;
}

// The int results of the two-operand built-ins on two ints; false for an
// opcode this path leaves to the evaluators.
inline bool IntResult(int32_t opcode, int32_t a, int32_t b, int32_t *r)
{
    switch (opcode) {
    case kPWScriptOpAdd: *r = WrapAdd(a, b); return true;
    case kPWScriptOpSubtract: *r = WrapSub(a, b); return true;
    case kPWScriptOpMultiply: *r = WrapMul(a, b); return true;
    case kPWScriptOpDivide: return IntQuotient(a, b, r);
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

// One operand of the fast path: an int, or a float ramp's element and its
// offset (its scale is zero).
struct Scalar {
    int32_t i;
    double x, offset;
};

template <bool stepped = false>
inline bool ReadFloat(const PWScriptValue &v, Scalar *out)
{
    if (!PlainFloat<stepped>(v, &out->x))
        return false;
    out->offset = v.offset;
    return true;
}

// A float constant's bits as an operand.
inline void ConstantFloat(uint32_t bits, Scalar *out)
{
    float f;
    memcpy(&f, &bits, sizeof f);
    out->x = out->offset = f;
}

// Type of the operand (kPWScriptIntScalar or kPWScriptFloatScalar), or 0
// when it is no plain one-element number.
inline uint32_t ReadScalar(const PWScriptValue &v, Scalar *out)
{
    if (PlainInt(v, &out->i))
        return kPWScriptIntScalar;
    return ReadFloat(v, out) ? kPWScriptFloatScalar : 0;
}

// The same for two floats: the arithmetic folds the first element into the
// second operand's transform (or the divisor's inverse into the first's),
// comparisons read single precision. False for an opcode left to the
// evaluators.
inline void FoldSingle(PWScriptValue &d, double offset, double factor, double addend)
{
    // A plain float's scale is zero, and the fold keeps it so: only the
    // offset moves, as PWScriptFoldTransform moves it.
    SetSingle(d, kPWScriptFloatScalar, 0.0, offset * factor + addend);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool FloatCompare(int32_t opcode, double a, double b, int32_t *r)
{
    switch (opcode) {
    case kPWScriptOpNotEqual: *r = (float)a != (float)b; return true;
    case kPWScriptOpEqual: *r = (float)a == (float)b; return true;
    case kPWScriptOpLess: *r = (float)a < (float)b; return true;
    case kPWScriptOpLessEqual: *r = (float)a <= (float)b; return true;
    default: return false;
    }
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool FloatResult(int32_t opcode, const Scalar &a, const Scalar &b, PWScriptValue &d)
{
    switch (opcode) {
    case kPWScriptOpAdd: FoldSingle(d, b.offset, 1.0, a.x); return true;
    case kPWScriptOpSubtract: FoldSingle(d, b.offset, -1.0, a.x); return true;
    case kPWScriptOpMultiply: FoldSingle(d, b.offset, a.x, kPWScriptNoAddend); return true;
    case kPWScriptOpDivide: FoldSingle(d, a.offset, 1.0 / b.x, kPWScriptNoAddend); return true;
    default: break;
    }
    int32_t r;
    if (!FloatCompare(opcode, a.x, b.x, &r))
        return false;
    SetInt(d, r);
    return true;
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
            ConstantFloat(PWScriptReadWord(pc), &args[i - 1]);
            pc += 4;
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
// forms (int and one-element float arithmetic and comparisons on registers
// and constants, moves, aliases, jumps, branches, calls and returns) from it,
// reading the frame's cells side by side without checks. Whatever a step
// cannot finish (values that are no plain ints or floats, other forms) goes
// the general way from the instruction's words, so statuses, step counts and
// messages stay those of the words.

bool PWScriptVM::Prepare()
{
    static_assert(sizeof(Step) == 32, "a step is 8 code bytes' worth");
    const int32_t length = fCode.Length();
    const int32_t words = length / 4;
    // Distances between steps are 32-bit counts of table bytes, 8 per code
    // byte: a larger table is refused as out of memory.
    if (length > INT32_MAX / 8 - 64)
        return false;
    // One step more for the end, where a program that runs off its last
    // instruction stops.
    fSteps = new (std::nothrow) Step[(size_t)words + 1]();
    if (!fSteps)
        return false;
    Step *const steps = fSteps;
    int32_t highest = -1, last = 0;
    PWScriptInstruction in;
    for (int32_t offset = 0; offset < length; offset += in.length) {
        PWScriptDecode(fStart, length, offset, &in);  // verified: cannot fail
        Step &step = steps[offset / 4];
        step.flags |= kStepStarts;
        step.opcode = (uint8_t)in.opcode;
        step.length = in.length;
        step.to = -1;
        last = offset;
        const int32_t operands = in.opcode == kPWOpBranchIfZero ? 1 : in.count + 1;
        int32_t named = -1;
        for (int32_t i = 0; i < operands; ++i)
            if (in.kinds[i] <= kPWOperandLastRegister && in.kinds[i] > named)
                named = in.kinds[i];
        step.need = (uint8_t)(named + 1);
        if (named > highest)
            highest = named;
        switch (in.opcode) {
        case kPWOpCall:
            steps[in.target / 4].flags |= kStepEntry;
            [[fallthrough]];
        case kPWOpJump:
        case kPWOpBranchIfZero:
            step.to = in.target;
            steps[in.target / 4].flags |= kStepRunStart;
            if (in.opcode == kPWOpBranchIfZero)
                break;
            [[fallthrough]];
        case kPWOpReturn:
        case kPWOpHostCall:
            step.flags |= kStepEnds;
            steps[(offset + in.length) / 4].flags |= kStepRunStart;
            break;
        default:
            break;
        }
    }
    steps[0].flags |= kStepEntry | kStepRunStart;
    PrepareRuns(words, highest + 1);

    for (int32_t offset = 0; offset < length; offset += steps[offset / 4].length) {
        PWScriptDecode(fStart, length, offset, &in);
        Step &step = steps[offset / 4];
        for (int32_t i = 0; i < 3; ++i)
            step.at[i] = (uint16_t)((in.kinds[i] & 0xFF) * (int32_t)sizeof(PWScriptStackCell));
        step.form = kStepGeneral;
        const bool registers = in.kinds[0] <= kPWOperandLastRegister && in.kinds[1] <= kPWOperandLastRegister;
        switch (in.opcode) {
        case kPWOpCall:
            step.form = kStepCall;
            step.k = in.frameSize;
            step.target = (in.target - offset) * 8;
            step.jump = offset + in.length;
            break;
        case kPWOpReturn:
            step.form = kStepReturn;
            break;
        case kPWOpJump:
            step.k = (in.target - offset) * 8;
            step.form = PWScriptReadWord(fStart + in.target) == kPWReturnWord ? kStepJumpReturn : kStepJump;
            break;
        case kPWOpBranchIfZero:
            if (in.kinds[0] <= kPWOperandLastRegister) {
                step.form = kStepBranch;
                step.k = (in.target - offset) * 8;
            }
            break;
        case kPWOpAssign:
            if (in.kinds[0] <= kPWOperandLastRegister && in.kinds[1] == kPWOperandInt) {
                step.form = kStepMoveInt;
                step.k = (int32_t)in.values[1];
            } else if (registers) {
                step.form = kStepMoveRegister;
            }
            break;
        case kPWScriptOpToFloat:
            if (registers)
                step.form = kStepToFloat;
            break;
        case kPWOpAlias:
            if (registers) {
                step.form = kStepAlias;
                step.k = in.kinds[0];
            }
            break;
        default: {
            if (in.opcode < kPWScriptOpAdd || in.opcode > kPWScriptOpShiftRight ||
                in.kinds[0] > kPWOperandLastRegister)
                break;
            // Two registers (0), a register and a constant (1), or a
            // constant and a register (2).
            int32_t shape = 0, constant = kPWOperandLastRegister;
            if (in.kinds[1] > kPWOperandLastRegister) {
                if (in.kinds[2] > kPWOperandLastRegister)
                    break;
                shape = 2;
            } else if (in.kinds[2] > kPWOperandLastRegister) {
                shape = 1;
            }
            if (shape) {
                constant = in.kinds[shape == 1 ? 2 : 1];
                step.k = (int32_t)in.values[shape == 1 ? 2 : 1];
                if (constant != kPWOperandInt && constant != kPWOperandFloat)
                    break;
            }
            // A branch on the register just written, inside the same run,
            // may be taken on the result in hand; so may a jump after that
            // branch.
            const int32_t next = offset + in.length;
            const Step *branch = next < length ? &steps[next / 4] : nullptr;
            const bool branches = branch && branch->opcode == kPWOpBranchIfZero &&
                                  !(branch->flags & kStepRunStart) &&
                                  DestinationKind(PWScriptReadWord(fStart + next)) == in.kinds[0];
            // The families of decoded forms: int forms (the other int
            // operations share one) and float forms.
            static const struct {
                int32_t opcode;
                uint8_t ints, floats;
            } kFamilies[] = {
                {kPWScriptOpAdd, kStepAddRR, kStepFloatAddRR},
                {kPWScriptOpSubtract, kStepSubtractRR, kStepFloatSubtractRR},
                {kPWScriptOpMultiply, kStepMultiplyRR, kStepFloatMultiplyRR},
                {kPWScriptOpDivide, kStepDivideRR, kStepFloatDivideRR},
                {kPWScriptOpRemainder, kStepRemainderRR, kStepGeneral},
                {kPWScriptOpLess, kStepLessRR, kStepFloatLessRR},
                {kPWScriptOpLessEqual, kStepLessEqualRR, kStepFloatLessEqualRR},
                {kPWScriptOpEqual, kStepEqualRR, kStepFloatEqualRR},
                {kPWScriptOpNotEqual, kStepNotEqualRR, kStepFloatNotEqualRR},
            };
            int32_t ints = kStepIntOtherRR, floats = kStepGeneral;
            for (const auto &family : kFamilies)
                if (family.opcode == in.opcode) {
                    ints = family.ints;
                    floats = family.floats;
                }
            int32_t first, variant = shape;
            bool fused = false;
            int32_t probe;
            if (constant == kPWOperandFloat) {
                // One-element floats, from the scalar shortcut of the general way.
                if (floats == kStepGeneral)
                    break;
                first = floats;
                // Variants in the order RR, RK, KR, RRB, RKB, KRB.
                if (FloatCompare(in.opcode, 0.0, 0.0, &probe) && branches) {
                    fused = true;
                    variant += 3;
                }
            } else {
                // Two registers try ints first and floats when they are none.
                if (!IntResult(in.opcode, 1, 1, &probe))
                    break;  // not an operation on two ints
                // A quotient or remainder by a constant 0 or -1 takes the
                // forms of the other operations, so that the constant forms
                // of those two need not test the divisor.
                if (shape == 1 && (step.k == 0 || step.k == -1) &&
                    (in.opcode == kPWScriptOpDivide || in.opcode == kPWScriptOpRemainder))
                    ints = kStepIntOtherRR;
                first = ints;
                // Variants in the order RR, RK, KR, RRIn, RKIn, RRB, RKB, KRB
                // (RKAdd is chosen below, once the next step's form is known).
                if (branches) {
                    fused = true;
                    variant += 5;
                } else if (in.kinds[0] == in.kinds[1]) {
                    variant += 3;
                }
            }
            if (fused) {
                step.target = (branch->to - offset) * 8;
                const Step *jump = next + 4 < length ? &steps[next / 4 + 1] : nullptr;
                if (jump && jump->opcode == kPWOpJump && !(jump->flags & kStepRunStart)) {
                    step.flags |= kStepThenJumps;
                    step.jump = (jump->to - offset) * 8;
                }
            }
            step.form = (uint8_t)(first + variant);
            // Two registers that turn out to hold floats switch the step to
            // the float form, which keeps the int form here to switch back.
            if (shape == 0 && constant != kPWOperandFloat)
                step.k = step.form;
            break;
        }
        }
        step.entry = (step.flags & kStepRunStart) ? (uint8_t)kStepCharge : step.form;
    }
    // A counter's step (i = i + k) straight before the loop's test on it
    // (i < n with its branch, where the loop's jump lands) takes the test
    // in the same pass, on the int it has just written. An int step on a
    // register and a constant straight before a sum of its result into a
    // register (t = a op k; x = x + t, in the same run) takes the sum in the
    // same pass, on the int in hand.
    constexpr int32_t kIntVariants = kStepAddRKAdd - kStepAddRR + 1;
    static_assert(kStepIntOtherRKAdd - kStepAddRR + 1 == 10 * kIntVariants, "the int forms side by side");
    for (int32_t offset = 0; offset < length; offset += steps[offset / 4].length) {
        Step &step = steps[offset / 4];
        const int32_t next = offset + step.length;
        if (next >= length)
            continue;
        const Step &after = steps[next / 4];
        const int32_t family = step.form - kStepAddRR;
        if (step.form == kStepAddRKIn && after.form == kStepLessRKB && (after.flags & kStepRunStart) &&
            after.at[1] == step.at[0])
            step.form = kStepCountLess;
        else if (family >= 0 && step.form <= kStepIntOtherRKAdd &&
                 family % kIntVariants == kStepAddRK - kStepAddRR && after.form == kStepAddRRIn &&
                 !(after.flags & kStepRunStart) && after.at[2] == step.at[0])
            step.form = (uint8_t)(step.form - kStepAddRK + kStepAddRKAdd);
        else
            continue;
        if (step.entry != kStepCharge)
            step.entry = step.form;
    }
    Step &end = steps[words];
    end.entry = kStepEnd;
    end.form = kStepEndCharged;
    end.run = 1;
    end.length = 4;
    end.jump = last;
    return true;
}

void PWScriptVM::PrepareRuns(int32_t words, int32_t registers)
{
    Step *const steps = fSteps;
    // Backwards: a step's run is the next one's plus itself, unless a run
    // ends with it. Runs longer than a step can count are cut.
    for (int32_t w = words - 1; w >= 0; --w) {
        Step &step = steps[w];
        if (!(step.flags & kStepStarts))
            continue;
        const int32_t next = w + step.length / 4;
        if ((step.flags & kStepEnds) || next >= words || (steps[next].flags & kStepRunStart)) {
            step.run = 1;
        } else if (steps[next].run == 255) {
            steps[next].flags |= kStepRunStart;
            step.run = 1;
        } else {
            step.run = (uint8_t)(steps[next].run + 1);
        }
    }
    for (int32_t w = 0; w < words; ++w)
        if (!(steps[w].flags & kStepStarts))
            steps[w].run = 1;

    // The registers a frame needs: every instruction a function reaches from
    // its entry (not following calls) may name the function's highest
    // register, and an instruction shared by several functions takes the
    // most. A call reserves that many cells for the callee, a return as many
    // as the landing needs.
    int32_t *seen = new (std::nothrow) int32_t[(size_t)words * 2];
    uint8_t *needs = new (std::nothrow) uint8_t[(size_t)words]();
    bool ok = seen && needs;
    int64_t work = 0;
    const int64_t workCap = (int64_t)words * 16 + 4096;
    if (ok) {
        int32_t *const stack = seen + words;
        for (int32_t w = 0; w < words; ++w)
            seen[w] = -1;
        for (int32_t entry = 0; entry < words && work <= workCap; ++entry) {
            if (!(steps[entry].flags & kStepEntry))
                continue;
            // Depth first; the visited words are kept on the stack's far end.
            int32_t top = 0, visited = 0, most = 0;
            stack[top++] = entry;
            seen[entry] = entry;
            while (top > 0) {
                const int32_t w = stack[--top];
                int32_t *list = stack + words - 1 - visited++;
                *list = w;
                const Step &step = steps[w];
                if (step.need > most)
                    most = step.need;
                int32_t next[2] = {-1, -1};
                if (step.opcode == kPWOpJump) {
                    next[0] = step.to / 4;
                } else if (step.opcode != kPWOpReturn) {
                    next[0] = w + step.length / 4;
                    if (step.opcode == kPWOpBranchIfZero)
                        next[1] = step.to / 4;
                }
                for (int32_t n : next)
                    if (n >= 0 && n < words && seen[n] != entry) {
                        seen[n] = entry;
                        stack[top++] = n;
                    }
            }
            work += visited;
            for (int32_t i = 0; i < visited; ++i) {
                uint8_t &need = needs[stack[words - 1 - i]];
                if (most > need)
                    need = (uint8_t)most;
            }
        }
    }
    // Overlapping functions beyond the work cap: every frame takes the code's highest.
    const bool capped = !ok || work > workCap;
    for (int32_t w = 0; w < words; ++w)
        steps[w].need = capped ? (uint8_t)registers : needs[w];
    delete[] seen;
    delete[] needs;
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
// without the call. True when storage was shared.
inline bool MoveValue(PWScriptValue &d, const PWScriptValue &s)
{
    if (&d == &s)
        return false;
    if (d.buffer || s.buffer) {
        d.Assign(s);
        return true;
    }
    d.data = s.data;
    d.columns = s.columns;
    d.rows = s.rows;
    d.columnStride = s.columnStride;
    d.rowStride = s.rowStride;
    d.type = s.type;
    d.scale = s.scale;
    d.offset = s.offset;
    return false;
}

}  // namespace

void PWScriptVM::RunWord(const char *pc)
{
    // Handlers and callbacks may leave storage in any cell (through aliases too).
    fRegisters.DirtiedAll();
    fInstruction = pc;
    const uint32_t word = PWScriptReadWord(pc);
    pc += 4;
    const uint32_t opcode = word >> 24;
    // The scalar shortcuts first; what they leave goes to the handlers.
    if (opcode >= (uint32_t)kPWScriptOpAdd && opcode <= (uint32_t)kPWScriptOpShiftRight) {
        int32_t value;
        if (ScalarBinary(word, pc, &value)) {
            fPC = pc;
            return;
        }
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
                fPC = pc;
                return;
            }
        }
    } else if (opcode == (uint32_t)kPWOpAlias && DestinationKind(word) <= kPWOperandLastRegister &&
               FirstKind(word) <= kPWOperandLastRegister) {
        PWScriptStackCell *d = fRegisters.Cell(DestinationKind(word));
        PWScriptStackCell *s = d ? fRegisters.Cell(FirstKind(word)) : nullptr;
        if (s) {
            AliasCell(d, s);
            fPC = pc;
            return;
        }
    } else if (opcode == (uint32_t)kPWOpCall) {
        EnterCall(word, pc);
        fPC = pc;
        return;
    } else if (opcode == (uint32_t)kPWOpReturn) {
        LeaveCall(pc);
        fPC = pc;
        return;
    } else if (opcode == (uint32_t)kPWOpJump) {
        fPC = pc + PWScriptSignExtend24(word);
        return;
    } else if (opcode == (uint32_t)kPWOpBranchIfZero && DestinationKind(word) <= kPWOperandLastRegister) {
        int32_t condition;
        PWScriptStackCell *cell = fRegisters.Cell(DestinationKind(word));
        if (cell && PlainInt(*cell->value, &condition)) {
            fPC = condition == 0 ? pc + PWScriptSignExtend16(word) : pc;
            return;
        }
    }
    fPC = pc;
    (this->*Handlers().entries[opcode])(word);
}

// The run loop. Steps dispatch straight to the next one's form (computed
// goto where the compiler has it, a switch elsewhere) and the budget is
// charged where runs start. The loop keeps no program counter: the code
// offset of a step is its distance from the table's start over 8. Where a
// run is not covered by the budget left, or the frame's cells cannot all be
// reserved, the loop goes on one instruction at a time the general way
// ("slow" below), with the budget charged per instruction, until both hold
// again; so a stop at the limit lands on the same instruction as charging
// every step would.
int32_t PWScriptVM::Run()
{
    fResult = -1;
    if (fStatus != kPWVMRunning)
        return fStatus;
#if defined(__GNUC__)
#define PW_VM_THREADED 1
#define PW_VM_LABEL_ADDRESS(name) &&L_##name,
    static const void *const kLabels[kStepForms] = {PW_VM_FORMS(PW_VM_LABEL_ADDRESS)};
#undef PW_VM_LABEL_ADDRESS
#define PW_VM_DISPATCH(e) goto *kLabels[(e)]
#define PW_VM_CASE(name) L_##name:
#define PW_VM_JUMPED_TO(name)
#else
#define PW_VM_THREADED 0
    uint32_t form;
#define PW_VM_DISPATCH(e)  \
    do {                   \
        form = (e);        \
        goto dispatch;     \
    } while (0)
#define PW_VM_CASE(name) case kStep##name:
// The forms that other forms jump to.
#define PW_VM_JUMPED_TO(name) L_##name:
#endif
#define PW_VM_ADVANCE(step, bytes) \
    reinterpret_cast<const Step *>(reinterpret_cast<const char *>(step) + (ptrdiff_t)(bytes))
#define PW_VM_PC(step) (fStart + (reinterpret_cast<const char *>(step) - reinterpret_cast<const char *>(table)) / 8)
#define PW_VM_STEP_AT(pc) PW_VM_ADVANCE(table, ((pc) - fStart) * 8)
// Charges the run that starts at sp and runs its first step.
#define PW_VM_CHARGE()             \
    do {                           \
        if (budget <= sp->run)     \
            goto slow;             \
        budget -= sp->run;         \
        PW_VM_DISPATCH(sp->form);  \
    } while (0)
#define PW_VM_NEXT(bytes)                \
    do {                                 \
        sp = PW_VM_ADVANCE(sp, (bytes)); \
        PW_VM_DISPATCH(sp->entry);       \
    } while (0)
// Runs the instruction at the code position the general way and moves sp
// and cells to where it went (in new code when a callback loaded some).
#define PW_VM_RUN_WORD(at)                         \
    RunWord(at);                                   \
    if (fStatus != kPWVMRunning)                   \
        return fStatus;                            \
    table = fSteps;                                \
    sp = PW_VM_STEP_AT(fPC);                       \
    cells = fRegisters.Reserve(sp->need);
// Ends the run at the step's instruction with fPC that many bytes into it.
#define PW_VM_STOP(skip)                    \
    do {                                    \
        fInstruction = PW_VM_PC(sp);        \
        fPC = fInstruction + (skip);        \
        return fStatus;                     \
    } while (0)

    // Never below 1 in the straight forms: a run is charged only while the
    // budget stays above its length.
    int64_t budget = fStepLimit > 0 ? fStepLimit : INT64_MAX;
    // fInstruction is left behind by the straight forms; it is the last
    // instruction run again wherever the one-at-a-time way needs it.
    const Step *table = fSteps;
    const Step *sp = PW_VM_STEP_AT(fPC);
    // The host may have written cells since the last run.
    fRegisters.DirtiedAll();
    PWScriptStackCell *cells = fRegisters.Reserve(sp->need);
    goto slow;

#if !PW_VM_THREADED
dispatch:
    switch (form) {
#endif

    PW_VM_CASE(Charge)
        PW_VM_CHARGE();

    PW_VM_CASE(General) PW_VM_JUMPED_TO(General) {
        const int32_t rest = sp->run - 1;
        const Step *const straight = PW_VM_ADVANCE(sp, sp->length * 8);
        if (sp->opcode != kPWOpHostCall) {
            // Only a callback may move frames or load other code: anything
            // else that went straight on stays in this frame, whose cells
            // cover the next step unless it names more.
            const char *const at = PW_VM_PC(sp);
            RunWord(at);
            if (fStatus != kPWVMRunning)
                return fStatus;
            if (fPC == at + sp->length && straight->need <= sp->need) {
                sp = straight;
                PW_VM_DISPATCH(sp->entry);
            }
            table = fSteps;
            sp = PW_VM_STEP_AT(fPC);
            cells = fRegisters.Reserve(sp->need);
        } else {
            const uint32_t loads = fLoads;
            PW_VM_RUN_WORD(PW_VM_PC(sp));
            if (cells && sp == straight && loads == fLoads)
                PW_VM_DISPATCH(sp->entry);
        }
        // Taken elsewhere (or to other code by a callback, which ends its
        // run): the rest of the run was not run.
        budget += rest;
        if (!cells)
            goto slow;
        PW_VM_CHARGE();
    }

    PW_VM_CASE(End) {
        // Fell off the last instruction.
        fInstruction = fStart + sp->jump;
        goto slowStep;
    }
    PW_VM_CASE(EndCharged) {
        // Landed on the end (a return after a call in the last words).
        budget += sp->run;
        goto slowStep;
    }

    PW_VM_CASE(MoveInt) {
        SetInt(Register(cells, sp->at[0]), sp->k);
        PW_VM_NEXT(8 * 8);
    }
    PW_VM_CASE(MoveRegister) {
        if (MoveValue(Register(cells, sp->at[0]), Register(cells, sp->at[1])))
            fRegisters.DirtiedAll();
        PW_VM_NEXT(4 * 8);
    }
    PW_VM_CASE(Alias) {
        AliasCell(CellAt(cells, sp->at[0]), CellAt(cells, sp->at[1]));
        fRegisters.Dirtied(fRegisters.FrameBase() + sp->k);
        PW_VM_NEXT(4 * 8);
    }
    PW_VM_CASE(Jump) {
        sp = PW_VM_ADVANCE(sp, sp->k);
        PW_VM_CHARGE();
    }
    PW_VM_CASE(JumpReturn) {
        // A jump onto a return (the end of a function) returns in the same pass.
        sp = PW_VM_ADVANCE(sp, sp->k);
        if (budget <= sp->run)
            goto slow;
        budget -= sp->run;
        goto L_Return;
    }
    PW_VM_CASE(Branch) {
        int32_t condition;
        if (!PlainInt(Register(cells, sp->at[0]), &condition))
            goto L_General;
        if (condition != 0)
            PW_VM_NEXT(4 * 8);
        budget += sp->run - 1;
        sp = PW_VM_ADVANCE(sp, sp->k);
        PW_VM_CHARGE();
    }
    PW_VM_CASE(ToFloat) {
        // A plain int as the conversion gives it: rounded to single precision.
        int32_t i;
        if (!PlainInt(Register(cells, sp->at[1]), &i))
            goto L_General;
        SetSingle(Register(cells, sp->at[0]), kPWScriptFloatScalar, 0.0, (float)i);
        PW_VM_NEXT(4 * 8);
    }
    PW_VM_CASE(Call) {
        if (!fRegisters.PushFrame(sp->k, sp->jump)) {
            fStatus = kPWVMStackOverflow;
            PW_VM_STOP(4);
        }
        sp = PW_VM_ADVANCE(sp, sp->target);
        cells = fRegisters.Reserve(sp->need);
        if (!cells)
            goto slow;
        PW_VM_CHARGE();
    }
    PW_VM_CASE(Return) PW_VM_JUMPED_TO(Return) {
        int32_t position;
        if (fRegisters.PopFrame(&position) != 1) {
            fStatus = kPWVMNoFrame;
            PW_VM_STOP(4);
        }
        const Step *from = sp;
        sp = PW_VM_ADVANCE(table, (ptrdiff_t)position * 8);
        if (sp->form == kStepEndCharged)
            fInstruction = PW_VM_PC(from);
        cells = fRegisters.Reserve(sp->need);
        if (!cells)
            goto slow;
        PW_VM_CHARGE();
    }

    // The int operations: both operands plain ints, else the general way;
    // two registers that hold no ints try the float form of the operation.
#define PW_VM_INT_A(fallback)                                 \
    int32_t a, b, r;                                          \
    if (!PlainInt(Register(cells, sp->at[1]), &a))            \
        goto fallback;
#define PW_VM_INT_A_CONSTANT(fallback)                        \
    int32_t a = sp->k, b, r;
#define PW_VM_INT_B_REGISTER                                  \
    if (!PlainInt(Register(cells, sp->at[2]), &b))            \
        goto L_General;
#define PW_VM_INT_B_CONSTANT b = sp->k;
// The branch on the result (and the jump after it) in the same pass; a
// taken branch gives back the steps of the run it skips.
#define PW_VM_INT_BRANCH(length)                              \
    if (r == 0) {                                             \
        budget += sp->run - 2;                                \
        sp = PW_VM_ADVANCE(sp, sp->target);                   \
        PW_VM_CHARGE();                                       \
    }                                                         \
    if (sp->flags & kStepThenJumps) {                         \
        sp = PW_VM_ADVANCE(sp, sp->jump);                     \
        PW_VM_CHARGE();                                       \
    }                                                         \
    PW_VM_NEXT(((length) + 4) * 8);
#define PW_VM_INT_STORE SetInt(Register(cells, sp->at[0]), r);
// The sum step after it (x = x + t, t the int just written) in the same
// pass: only x is read; an x that is no plain int goes the general way there.
#define PW_VM_INT_THEN_ADD(length)                            \
    sp = PW_VM_ADVANCE(sp, (length) * 8);                     \
    if (!PlainInt(Register(cells, sp->at[1]), &a))            \
        goto L_General;                                       \
    Register(cells, sp->at[0]).offset = WrapAdd(a, r);        \
    PW_VM_NEXT(4 * 8);
/* the destination is the plain int just read: only its value */
#define PW_VM_INT_STORE_IN Register(cells, sp->at[0]).offset = r;
#define PW_VM_INT_NEXT(length) PW_VM_NEXT((length) * 8);
#define PW_VM_INT_HANDLER(name, readA, readB, fallback, compute, store, finish, length) \
    PW_VM_CASE(name) {                                                                     \
        readA(fallback) readB compute;                                                     \
        store finish(length)                                                               \
    }
#define PW_VM_INT_HANDLERS(op, compute, computeK, floats, floatBranch)                                                    \
    PW_VM_INT_HANDLER(op##RR, PW_VM_INT_A, PW_VM_INT_B_REGISTER, floats, compute, PW_VM_INT_STORE,               \
                      PW_VM_INT_NEXT, 4)                                                                         \
    PW_VM_INT_HANDLER(op##RK, PW_VM_INT_A, PW_VM_INT_B_CONSTANT, L_General, computeK, PW_VM_INT_STORE,            \
                      PW_VM_INT_NEXT, 8)                                                                         \
    PW_VM_INT_HANDLER(op##KR, PW_VM_INT_A_CONSTANT, PW_VM_INT_B_REGISTER, L_General, compute, PW_VM_INT_STORE,   \
                      PW_VM_INT_NEXT, 8)                                                                         \
    PW_VM_INT_HANDLER(op##RRIn, PW_VM_INT_A, PW_VM_INT_B_REGISTER, floats, compute, PW_VM_INT_STORE_IN,          \
                      PW_VM_INT_NEXT, 4)                                                                         \
    PW_VM_INT_HANDLER(op##RKIn, PW_VM_INT_A, PW_VM_INT_B_CONSTANT, L_General, computeK, PW_VM_INT_STORE_IN,       \
                      PW_VM_INT_NEXT, 8)                                                                         \
    PW_VM_INT_HANDLER(op##RRB, PW_VM_INT_A, PW_VM_INT_B_REGISTER, floatBranch, compute, PW_VM_INT_STORE,         \
                      PW_VM_INT_BRANCH, 4)                                                                       \
    PW_VM_INT_HANDLER(op##RKB, PW_VM_INT_A, PW_VM_INT_B_CONSTANT, L_General, computeK, PW_VM_INT_STORE,           \
                      PW_VM_INT_BRANCH, 8)                                                                       \
    PW_VM_INT_HANDLER(op##KRB, PW_VM_INT_A_CONSTANT, PW_VM_INT_B_REGISTER, L_General, compute, PW_VM_INT_STORE,  \
                      PW_VM_INT_BRANCH, 8)                                                                       \
    PW_VM_INT_HANDLER(op##RKAdd, PW_VM_INT_A, PW_VM_INT_B_CONSTANT, L_General, computeK, PW_VM_INT_STORE,         \
                      PW_VM_INT_THEN_ADD, 8)
// The same computation whatever the operands.
#define PW_VM_INT_HANDLERS_ALIKE(op, compute, floats, floatBranch) \
    PW_VM_INT_HANDLERS(op, compute, compute, floats, floatBranch)
    PW_VM_INT_HANDLERS_ALIKE(Add, r = WrapAdd(a, b), L_ToFloatAddRR, L_ToFloatAddRR)
    PW_VM_INT_HANDLERS_ALIKE(Subtract, r = WrapSub(a, b), L_ToFloatSubtractRR, L_ToFloatSubtractRR)
    PW_VM_INT_HANDLERS_ALIKE(Multiply, r = WrapMul(a, b), L_ToFloatMultiplyRR, L_ToFloatMultiplyRR)
    // A constant divisor is neither 0 nor -1 (those take the other forms):
    // the quotient cannot overflow and is exact when it multiplies back.
    PW_VM_INT_HANDLERS(Divide, if (!IntQuotient(a, b, &r)) goto L_General,
                       r = a / b; if (WrapMul(r, b) != a) goto L_General, L_ToFloatDivideRR, L_ToFloatDivideRR)
    PW_VM_INT_HANDLERS(Remainder, r = (b == 0 || b == -1) ? 0 : a % b, r = a % b, L_General, L_General)
    PW_VM_INT_HANDLERS_ALIKE(Less, r = a < b, L_ToFloatLessRR, L_ToFloatLessRRB)
    PW_VM_INT_HANDLERS_ALIKE(LessEqual, r = a <= b, L_ToFloatLessEqualRR, L_ToFloatLessEqualRRB)
    PW_VM_INT_HANDLERS_ALIKE(Equal, r = a == b, L_ToFloatEqualRR, L_ToFloatEqualRRB)
    PW_VM_INT_HANDLERS_ALIKE(NotEqual, r = a != b, L_ToFloatNotEqualRR, L_ToFloatNotEqualRRB)
    PW_VM_INT_HANDLERS_ALIKE(IntOther, if (!IntResult(sp->opcode, a, b, &r)) goto L_General, L_General, L_General)
#undef PW_VM_INT_HANDLERS_ALIKE
#undef PW_VM_INT_HANDLERS
    PW_VM_CASE(CountLess) {
        int32_t a;
        if (!PlainInt(Register(cells, sp->at[1]), &a))
            goto L_General;
        a = WrapAdd(a, sp->k);
        Register(cells, sp->at[0]).offset = a;
        // The test starts a run of its own: charged as its entry would.
        sp = PW_VM_ADVANCE(sp, 8 * 8);
        if (budget <= sp->run)
            goto slow;
        budget -= sp->run;
        const int32_t r = a < sp->k;
        PW_VM_INT_STORE
        PW_VM_INT_BRANCH(8)
    }
#undef PW_VM_INT_HANDLER

    // One-element floats, as the general way's scalar shortcut takes them:
    // registers that hold no plain float go the general way. The two-register
    // forms are reached from the int forms, which they replace in the step
    // (To...) until their operands are no floats again (Untype).
#define PW_VM_RETYPE(newForm)                                  \
    do {                                                       \
        Step *const retyped = const_cast<Step *>(sp);          \
        retyped->form = (uint8_t)(newForm);                    \
        if (retyped->entry != kStepCharge)                     \
            retyped->entry = retyped->form;                    \
    } while (0)
// The two-register forms are also jumped to by name.
#define PW_VM_MARK_L_Untype(name) PW_VM_JUMPED_TO(name)
#define PW_VM_MARK_L_General(name)
#define PW_VM_FLOAT_R(s, i, fallback)                         \
    if (!ReadFloat<true>(Register(cells, sp->at[i]), &s))     \
        goto fallback;
#define PW_VM_FLOAT_K(s, i, fallback) ConstantFloat((uint32_t)sp->k, &s);
#define PW_VM_FLOAT_BODY(name, opcode, readA, readB, fallback, length)                    \
    PW_VM_CASE(name) PW_VM_MARK_##fallback(name) {                                                                    \
        Scalar x, y;                                                                      \
        readA(x, 1, fallback) readB(y, 2, fallback)                                       \
        FloatResult(opcode, x, y, Register(cells, sp->at[0]));                            \
        PW_VM_NEXT((length) * 8);                                                         \
    }
#define PW_VM_FLOAT_COMPARE_BODY(name, opcode, readA, readB, fallback, finish, length)    \
    PW_VM_CASE(name) PW_VM_MARK_##fallback(name) {                                                                    \
        Scalar x, y;                                                                      \
        int32_t r;                                                                        \
        readA(x, 1, fallback) readB(y, 2, fallback) FloatCompare(opcode, x.x, y.x, &r);   \
        PW_VM_INT_STORE finish(length)                                                    \
    }
// The two-register forms, with the way in from the int forms.
#define PW_VM_TYPED(name, body)                                \
    L_To##name : PW_VM_RETYPE(kStep##name);                    \
    goto L_##name;                                             \
    body
#define PW_VM_FLOAT_HANDLERS(op)                                                                         \
    PW_VM_TYPED(Float##op##RR, PW_VM_FLOAT_BODY(Float##op##RR, kPWScriptOp##op, PW_VM_FLOAT_R,            \
                                                PW_VM_FLOAT_R, L_Untype, 4))                             \
    PW_VM_FLOAT_BODY(Float##op##RK, kPWScriptOp##op, PW_VM_FLOAT_R, PW_VM_FLOAT_K, L_General, 8)          \
    PW_VM_FLOAT_BODY(Float##op##KR, kPWScriptOp##op, PW_VM_FLOAT_K, PW_VM_FLOAT_R, L_General, 8)
#define PW_VM_FLOAT_COMPARE_HANDLERS(op)                                                                   \
    PW_VM_TYPED(Float##op##RR, PW_VM_FLOAT_COMPARE_BODY(Float##op##RR, kPWScriptOp##op, PW_VM_FLOAT_R,      \
                                                        PW_VM_FLOAT_R, L_Untype, PW_VM_INT_NEXT, 4))       \
    PW_VM_FLOAT_COMPARE_BODY(Float##op##RK, kPWScriptOp##op, PW_VM_FLOAT_R, PW_VM_FLOAT_K, L_General,       \
                             PW_VM_INT_NEXT, 8)                                                            \
    PW_VM_FLOAT_COMPARE_BODY(Float##op##KR, kPWScriptOp##op, PW_VM_FLOAT_K, PW_VM_FLOAT_R, L_General,       \
                             PW_VM_INT_NEXT, 8)                                                            \
    PW_VM_TYPED(Float##op##RRB, PW_VM_FLOAT_COMPARE_BODY(Float##op##RRB, kPWScriptOp##op, PW_VM_FLOAT_R,    \
                                                         PW_VM_FLOAT_R, L_Untype, PW_VM_INT_BRANCH, 4))    \
    PW_VM_FLOAT_COMPARE_BODY(Float##op##RKB, kPWScriptOp##op, PW_VM_FLOAT_R, PW_VM_FLOAT_K, L_General,      \
                             PW_VM_INT_BRANCH, 8)                                                          \
    PW_VM_FLOAT_COMPARE_BODY(Float##op##KRB, kPWScriptOp##op, PW_VM_FLOAT_K, PW_VM_FLOAT_R, L_General,      \
                             PW_VM_INT_BRANCH, 8)
L_Untype:
    PW_VM_RETYPE(sp->k);
    goto L_General;
    PW_VM_FLOAT_HANDLERS(Add)
    PW_VM_FLOAT_HANDLERS(Subtract)
    PW_VM_FLOAT_HANDLERS(Multiply)
    PW_VM_FLOAT_HANDLERS(Divide)
    PW_VM_FLOAT_COMPARE_HANDLERS(Less)
    PW_VM_FLOAT_COMPARE_HANDLERS(LessEqual)
    PW_VM_FLOAT_COMPARE_HANDLERS(Equal)
    PW_VM_FLOAT_COMPARE_HANDLERS(NotEqual)
#undef PW_VM_FLOAT_COMPARE_HANDLERS
#undef PW_VM_FLOAT_HANDLERS
#undef PW_VM_TYPED
#undef PW_VM_FLOAT_COMPARE_BODY
#undef PW_VM_FLOAT_BODY
#undef PW_VM_FLOAT_K
#undef PW_VM_FLOAT_R
#undef PW_VM_RETYPE
#undef PW_VM_MARK_L_General
#undef PW_VM_MARK_L_Untype
#undef PW_VM_INT_NEXT
#undef PW_VM_INT_STORE_IN
#undef PW_VM_INT_THEN_ADD
#undef PW_VM_INT_STORE
#undef PW_VM_INT_BRANCH
#undef PW_VM_INT_B_CONSTANT
#undef PW_VM_INT_B_REGISTER
#undef PW_VM_INT_A_CONSTANT
#undef PW_VM_INT_A

#if !PW_VM_THREADED
    default:
        break;
    }
#endif

    // One instruction at a time, each charged on its own, until the budget
    // covers the run ahead and the frame's cells are reserved.
slow:
    for (;;) {
        if (cells && budget > sp->run) {
            budget -= sp->run;
            PW_VM_DISPATCH(sp->form);
        }
    slowStep : {
        const char *at = PW_VM_PC(sp);
        if (--budget < 0 || at >= fEnd) {
            // Running off the end, or out of budget there, is bad code; the
            // instruction reported stays the last one run.
            fStatus = at >= fEnd ? kPWVMBadCode : kPWVMStepLimit;
            fPC = at;
            return fStatus;
        }
        PW_VM_RUN_WORD(at);
    }
    }
#undef PW_VM_STOP
#undef PW_VM_RUN_WORD
#undef PW_VM_NEXT
#undef PW_VM_CHARGE
#undef PW_VM_STEP_AT
#undef PW_VM_PC
#undef PW_VM_ADVANCE
#undef PW_VM_JUMPED_TO
#undef PW_VM_CASE
#undef PW_VM_DISPATCH
#undef PW_VM_THREADED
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
