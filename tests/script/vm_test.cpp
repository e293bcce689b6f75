#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/PWErrorCode.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEncoder.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"

namespace {

// Slots for the encoders: the lowest free one, as the code generator hands them out.
class Slots : public PWScriptSlotSource {
public:
    int32_t Allocate(int32_t *slot) override
    {
        for (int32_t i = 0; i <= kPWOperandLastRegister; ++i)
            if (!used[i]) {
                used[i] = true;
                *slot = i;
                return 0;
            }
        return 65;
    }
    int32_t Release(int32_t slot) override
    {
        if (slot < 0 || slot > kPWOperandLastRegister || !used[slot])
            return 2;
        used[slot] = false;
        return 0;
    }
    bool used[252] = {};
};

PWScriptOperand Reg(int32_t slot, int type = 'i')
{
    PWScriptOperand o;
    o.SetRegister(slot, type);
    return o;
}

PWScriptOperand Int(int32_t v)
{
    PWScriptOperand o;
    o.SetInt(v);
    return o;
}

PWScriptOperand Float(float v)
{
    PWScriptOperand o;
    o.SetFloat(v);
    return o;
}

PWScriptOperand Text(const char *v)
{
    PWScriptOperand o;
    o.SetString(PWString(v));
    return o;
}

// Emits opcode d <- operands, expecting success.
void Emit(PWScriptCode &code, int32_t opcode, PWScriptOperand d, std::vector<PWScriptOperand> args)
{
    std::vector<PWScriptOperand *> pointers;
    for (PWScriptOperand &a : args)
        pointers.push_back(&a);
    Slots slots;
    ASSERT_EQ(0, PWScriptEmitOperation(&code, opcode, &d, pointers.data(), (int32_t)pointers.size(), &slots))
        << opcode;
}

void Exit(PWScriptCode &code, int32_t value)
{
    Slots slots;
    ASSERT_EQ(0, PWScriptEmitExit(&code, value, &slots));
}

PWString Words(std::initializer_list<uint32_t> words)
{
    PWScriptCode code;
    for (uint32_t w : words)
        code.AppendWord(w);
    return code.code;
}

class ScriptVM : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    int32_t LoadAndRun(const PWString &code)
    {
        const int32_t loaded = vm.Load(code);
        EXPECT_EQ(kPWVMRunning, loaded) << vm.LoadError().Text();
        return vm.Run();
    }

    PWScriptVM vm;
};

}  // namespace

TEST_F(ScriptVM, StatusesOfTheSmallestPrograms)
{
    EXPECT_EQ(kPWVMNoProgram, vm.Status());
    EXPECT_EQ(kPWVMNoProgram, vm.Run());
    EXPECT_EQ(kPWVMNoProgram, vm.Load(PWString()));
    EXPECT_EQ(kPWVMNoProgram, vm.Run());

    PWScriptCode code;
    Exit(code, 3);
    EXPECT_EQ(kPWVMExited, LoadAndRun(code.code));
    EXPECT_EQ(3, vm.Result());
    EXPECT_EQ(kPWVMExited, vm.Run()) << "a finished program does not run again";
    EXPECT_EQ(-1, vm.Result());

    EXPECT_EQ(kPWVMNoFrame, LoadAndRun(Words({kPWReturnWord})));
    // The assignment opcode decodes but has no handler; the list word stops.
    EXPECT_EQ(kPWVMStopped, LoadAndRun(Words({0xC0000000u})));
    EXPECT_EQ(kPWVMStopped, LoadAndRun(Words({PWScriptOperationWord(kPWOpList, 0, 0, 0)})));
    // inverse has no computation: its evaluator declines.
    EXPECT_EQ(kPWVMStopped, LoadAndRun(Words({PWScriptOperationWord(kPWScriptOpInverse, 0, 1, 0)})));
    EXPECT_EQ(0, vm.ProgramOffset());
    // Running past the last instruction is stopped, not read beyond the code.
    EXPECT_EQ(kPWVMBadCode, LoadAndRun(Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 5})));
}

TEST_F(ScriptVM, Callbacks)
{
    EXPECT_EQ(kPWErrIndexOutOfBounds, vm.SetCallback(nullptr, 200, nullptr));
    EXPECT_EQ(kPWErrIndexOutOfBounds, vm.SetCallback(nullptr, 0, nullptr));
    EXPECT_EQ(kPWVMBadCallback, vm.CallCallback(0));
    EXPECT_EQ(kPWVMBadCallback, vm.CallCallback(200));
    EXPECT_EQ(kPWVMBadCallback, LoadAndRun(Words({0xFF000000u})));
    EXPECT_EQ(kPWVMBadCallback, LoadAndRun(Words({0xFF000007u})));

    int calls = 0;
    auto callback = [](PWScriptVM *machine, int32_t index, void *user) {
        int *n = static_cast<int *>(user);
        if (++*n == 3)
            machine->SetResult(100 + index);
    };
    ASSERT_EQ(0, vm.SetCallback(callback, 7, &calls));
    // 0: jump +4 (to 8); 4: callback 7; 8: jump -8 (back to 4, the word in front).
    EXPECT_EQ(kPWVMExited, LoadAndRun(Words({0xF0000004u, 0xFF000007u, 0xF0FFFFF8u})));
    EXPECT_EQ(3, calls);
    EXPECT_EQ(107, vm.Result());
    vm.ClearCallbacks();
    EXPECT_EQ(kPWVMBadCallback, vm.CallCallback(7));
}

TEST_F(ScriptVM, EncoderExamples)
{
    // x = y + 2.5 with x in slot 0 and y in slot 1.
    PWScriptCode code;
    Emit(code, kPWScriptOpAdd, Reg(0, 'f'), {Reg(1, 'f'), Float(2.5f)});
    ASSERT_EQ(8, code.Length());
    EXPECT_EQ(0x500001FEu, code.WordAt(0));
    EXPECT_EQ(0x40200000u, code.WordAt(4));

    // A 5-byte string takes its length word and two words of bytes.
    PWScriptCode env;
    Emit(env, kPWScriptOpSetenv, Reg(0), {Text("abcde"), Int(9)});
    EXPECT_EQ(4 * (1 + 3 + 1), env.Length());
    EXPECT_EQ(5u, env.WordAt(4));
    Exit(env, 0);
    EXPECT_EQ(kPWVMExited, LoadAndRun(env.code));
    ASSERT_TRUE(vm.Variables().Find("abcde"));
    EXPECT_EQ(9, vm.Variables().Find("abcde")->IntValue());

    // Three or more arguments take a second kind word.
    PWScriptCode wide;
    Emit(wide, kPWScriptOpSubrange, Reg(3, 'f'), {Reg(1, 'f'), Int(1), Reg(2), Int(3), Reg(4)});
    EXPECT_EQ(PWScriptOperationWord(kPWScriptOpSubrange, 3, 1, kPWOperandInt), wide.WordAt(0));
    EXPECT_EQ(PWScriptOperationWord(2, kPWOperandInt, 4, 0), wide.WordAt(4));
    EXPECT_EQ(16, wide.Length());
}

TEST_F(ScriptVM, EncoderRefusals)
{
    Slots slots;
    PWScriptCode code;
    PWScriptOperand d = Reg(0), a = Reg(1), b = Reg(2), unplaced;
    PWScriptOperand *one[1] = {&a};
    PWScriptOperand *two[2] = {&a, &b};
    PWScriptOperand *withUnplaced[2] = {&a, &unplaced};
    EXPECT_EQ(2, PWScriptEmitOperation(&code, kPWScriptOpAdd, &d, one, 1, &slots)) << "wrong argument count";
    EXPECT_EQ(2, PWScriptEmitOperation(&code, kPWOpAssign, &d, two, 2, &slots)) << "a move has one source";
    EXPECT_EQ(2, PWScriptEmitOperation(&code, 0, &d, nullptr, 0, &slots)) << "no such opcode";
    EXPECT_EQ(46, PWScriptEmitOperation(&code, kPWScriptOpAdd, nullptr, two, 2, &slots));
    EXPECT_EQ(65, PWScriptEmitOperation(&code, kPWScriptOpAdd, &d, withUnplaced, 2, &slots));
    PWScriptOperand constant = Int(1);
    EXPECT_EQ(65, PWScriptEmitOperation(&code, kPWScriptOpAdd, &constant, two, 2, &slots));
    EXPECT_EQ(0, code.Length()) << "nothing is written on refusal";

    // Assignments without a destination or onto themselves, and moves onto
    // themselves, write nothing; a real assignment becomes a move.
    PWScriptOperand *self[1] = {&d};
    EXPECT_EQ(0, PWScriptEmitOperation(&code, kPWScriptOpAssign, nullptr, one, 1, &slots));
    EXPECT_EQ(0, PWScriptEmitOperation(&code, kPWScriptOpAssign, &d, self, 1, &slots));
    EXPECT_EQ(0, PWScriptEmitOperation(&code, kPWOpAssign, &d, self, 1, &slots));
    PWScriptOperand g1, g2;
    g1.SetGlobal(PWString("g"), 'i');
    g2.SetGlobal(PWString("g"), 'i');
    PWScriptOperand *global[1] = {&g2};
    EXPECT_EQ(0, PWScriptEmitOperation(&code, kPWScriptOpAssign, &g1, global, 1, &slots));
    EXPECT_EQ(0, code.Length());
    EXPECT_EQ(0, PWScriptEmitOperation(&code, kPWScriptOpAssign, &d, one, 1, &slots));
    EXPECT_EQ(PWScriptOperationWord(kPWOpAssign, 0, 1, 0), code.WordAt(0));

    // An unplaced destination gets a slot; a temporary is given back.
    PWScriptCode placed;
    PWScriptOperand fresh;
    EXPECT_EQ(0, PWScriptEmitOperation(&placed, kPWScriptOpAdd, &fresh, two, 2, &slots));
    EXPECT_EQ(0, fresh.kind);
    PWScriptOperand value = Int(4);
    PWScriptOperand *exitArgs[1] = {&value};
    EXPECT_EQ(0, PWScriptEmitOperation(&placed, kPWScriptOpExit, nullptr, exitArgs, 1, &slots));
    EXPECT_FALSE(slots.used[1]);
    EXPECT_EQ(PWScriptOperationWord(kPWScriptOpExit, 1, kPWOperandInt, 0), placed.WordAt(4));

    // Alias moves: never into a global, never from a constant, nothing onto itself.
    EXPECT_EQ(2, PWScriptEmitAlias(&code, g1, a));
    EXPECT_EQ(2, PWScriptEmitAlias(&code, d, constant));
    const int32_t before = code.Length();
    EXPECT_EQ(0, PWScriptEmitAlias(&code, d, d));
    EXPECT_EQ(before, code.Length());
    EXPECT_EQ(0, PWScriptEmitAlias(&code, d, g2));
    EXPECT_EQ(PWScriptOperationWord(kPWOpAlias, 0, kPWOperandStack, 0), code.WordAt(before));

    // Jumps, branches and calls.
    PWScriptCode flow;
    EXPECT_EQ(64, PWScriptEmitJump(&flow, 0x800000 + 4, 0));
    EXPECT_EQ(66, PWScriptEmitJump(&flow, 0, 4));
    EXPECT_EQ(0, PWScriptEmitJump(&flow, kPWScriptPlaceholder, 0));
    EXPECT_EQ(0xF0000000u, flow.WordAt(0));
    EXPECT_EQ(0, PWScriptEmitJump(&flow, 0, 0)) << "rewrites the word in place";
    EXPECT_EQ(0xF0FFFFFCu, flow.WordAt(0));
    EXPECT_EQ(65, PWScriptEmitBranch(&flow, 0, constant));
    EXPECT_EQ(64, PWScriptEmitBranch(&flow, 0x8000 + 8, d));
    EXPECT_EQ(0, PWScriptEmitBranch(&flow, kPWScriptPlaceholder, d));
    EXPECT_EQ(0xF1000000u, flow.WordAt(4));
    EXPECT_EQ(0, PWScriptPatchBranch(&flow, 40, 4));
    EXPECT_EQ(0xF1000000u | 32, flow.WordAt(4));
    EXPECT_EQ(64, PWScriptPatchBranch(&flow, -0x8000, 4));
    EXPECT_EQ(66, PWScriptPatchBranch(&flow, 0, 8));
    PWScriptPrototype call;
    ASSERT_EQ(0, call.Parse("f(if)"));
    EXPECT_EQ(65, PWScriptEmitCall(&flow, "f", call, 252));
    EXPECT_EQ(0, PWScriptEmitCall(&flow, "f", call, 3));
    EXPECT_EQ(0xF2030000u, flow.WordAt(8));
    ASSERT_EQ(1, flow.relocations.Count());
    const PWScriptRelocation *r = static_cast<const PWScriptRelocation *>(flow.relocations.Get(1));
    EXPECT_STREQ("f@f(if)", r->name.Text());
    EXPECT_EQ(12, r->offset);
    EXPECT_EQ(0, flow.CountGlobalRelocations());
    EXPECT_EQ(0, PWScriptEmitBranch(&flow, 0, g1));
    EXPECT_EQ(1, flow.CountGlobalRelocations());
}

// Every instruction of the opcode list, encoded and read back.
TEST_F(ScriptVM, DisassemblyListsEveryInstruction)
{
    PWScriptCode code;
    std::vector<std::string> expected;
    int32_t count = 0;
#define PW_TEST_ROW(opcode, id, name, protos, flags, args)                                  \
    if ((name) != nullptr && (opcode) != kPWScriptOpAssign) {                               \
        std::vector<PWScriptOperand> operands;                                              \
        for (int32_t i = 0; i < (args); ++i)                                                \
            operands.push_back(i % 2 ? Int(i) : Reg(i + 1));                                \
        Emit(code, (opcode), Reg(0), operands);                                             \
        expected.push_back(std::string(" ") + ((name) ? (name) : "") + ((args) ? " r0 <- " : " r0")); \
        ++count;                                                                            \
    }
    PW_SCRIPT_OPCODES(PW_TEST_ROW)
#undef PW_TEST_ROW
    Emit(code, kPWScriptOpAssign, Reg(0), {Float(1.5f)});
    expected.push_back(" Move r0 <- 1.5f");
    Emit(code, kPWOpAlias, Reg(2), {Reg(0)});
    expected.push_back(" AliasMove r2 <- r0");
    Emit(code, kPWOpList, Reg(2), {});
    expected.push_back(" List r2");
    PWScriptOperand g;
    g.SetGlobal(PWString("v"), 'i');
    ASSERT_EQ(0, PWScriptEmitBranch(&code, 0, g));
    code.SetWordAt(code.Length() - 4, 1);  // as the linker numbers it
    expected.push_back(" Branch g1, 0");
    ASSERT_EQ(0, PWScriptEmitJump(&code, 0, code.Length()));
    expected.push_back(" Jump 0");
    PWScriptPrototype p;
    p.Parse("v(v)");
    ASSERT_EQ(0, PWScriptEmitCall(&code, "main", p, 4));
    expected.push_back(" Call " + std::to_string(code.Length() - 4) + ", frame 4");
    PWScriptEmitReturn(&code);
    expected.push_back(" Return");
    code.AppendWord(0xFF000005u);
    expected.push_back(" Callback 5");
    Emit(code, kPWScriptOpSetenv, Reg(1), {Text("a\"b"), Int(-3)});
    expected.push_back(" setenv r1 <- \"a\\\"b\", -3");
    EXPECT_EQ(kPWScriptNamedBuiltins - 1, count);

    PWString text;
    PWScriptDisassemble(code.code.Text(), code.Length(), &text);
    std::vector<std::string> lines;
    const char *at = text.Text();
    while (const char *end = strchr(at, '\n')) {
        lines.push_back(std::string(at, end));
        at = end + 1;
    }
    ASSERT_EQ(expected.size(), lines.size()) << text.Text();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i] << " lacks " << expected[i];
    EXPECT_NE(std::string::npos, lines[0].find("abs r0 <- r1")) << lines[0];
    EXPECT_NE(std::string::npos, lines[count - 1].find("getenv_s r0 <- r1")) << lines[count - 1];
    EXPECT_NE(std::string::npos, std::string(text.Text()).find("subrange r0 <- r1, 1, r3, 3, r5"));

    // A word that is no instruction is shown and skipped.
    PWString bad;
    const PWString junk = Words({0x00000000u, kPWReturnWord});
    PWScriptDisassemble(junk.Text(), junk.Length(), &bad);
    EXPECT_STREQ("     0  .word 0x00000000  ; opcode not in the instruction set\n     4  Return\n", bad.Text());
}

// Code the verifier refuses at Load, with the offset of the bad instruction.
TEST_F(ScriptVM, VerifierRefusesBadCode)
{
    const uint32_t exitWord = PWScriptOperationWord(kPWScriptOpExit, 0, kPWOperandInt, 0);
    const uint32_t moveInt = PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0);
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        int32_t badOffset;
    } cases[] = {
        {"opcode 0", {0}, 0},
        {"unknown opcode", {exitWord, 0, 0x1F000000u}, 8},
        {"missing int word", {moveInt}, 0},
        {"string longer than the code", {PWScriptOperationWord(kPWOpAssign, 0, kPWOperandString, 0), 9, 0}, 0},
        {"string padding cut", {PWScriptOperationWord(kPWOpAssign, 0, kPWOperandString, 0), 1}, 0},
        {"negative string length", {PWScriptOperationWord(kPWOpAssign, 0, kPWOperandString, 0), 0xFFFFFFFCu}, 0},
        {"global number 0", {PWScriptOperationWord(kPWOpAssign, kPWOperandStack, 1, 0), 0}, 0},
        {"global number too large", {PWScriptOperationWord(kPWOpAssign, kPWOperandStack, 1, 0), 4800}, 0},
        {"constant destination", {PWScriptOperationWord(kPWOpAssign, kPWOperandInt, 1, 0), 1}, 0},
        {"alias of a constant", {PWScriptOperationWord(kPWOpAlias, 0, kPWOperandInt, 0), 1}, 0},
        {"second kind word missing", {PWScriptOperationWord(kPWScriptOpSubrange, 0, 1, 2)}, 0},
        {"callback 200", {0xFF0000C8u}, 0},
        {"jump past the end", {0xF0000000u}, 0},
        {"jump before the start", {kPWReturnWord, 0xF0FFFFF4u}, 4},
        {"jump into a trailing word", {moveInt, 5, 0xF0FFFFF8u}, 8},
        {"jump to offset -1", {0xF0FFFFFBu, kPWReturnWord}, 0},
        {"branch to offset -1", {0xF1FBFFFBu, kPWReturnWord}, 0},
        {"branch on a constant", {0xF1FF0000u, kPWReturnWord}, 0},
        {"branch into a trailing word", {0xF1000004u, moveInt, 5, kPWReturnWord}, 0},
        {"call without offset word", {0xF2000000u}, 0},
        {"call frame above 251", {0xF2FC0000u, 0xFFFFFFFCu}, 0},
        {"call into a string", {0xF2000000u, 8, PWScriptOperationWord(kPWOpAssign, 0, kPWOperandString, 0), 4, 0}, 0},
    };
    for (const Case &c : cases) {
        PWScriptCode code;
        for (uint32_t w : c.words)
            code.AppendWord(w);
        const char *reason = nullptr;
        EXPECT_EQ(c.badOffset + 1, PWScriptVerify(code.code.Text(), code.Length(), &reason)) << c.what;
        EXPECT_EQ(kPWVMBadCode, vm.Load(code.code)) << c.what;
        EXPECT_EQ(kPWVMBadCode, vm.Run()) << c.what;
        EXPECT_FALSE(vm.LoadError().IsEmpty()) << c.what;
    }
    PWString ragged("\x00\x00\x00\xF3\x01", 5);
    EXPECT_EQ(kPWVMBadCode, vm.Load(ragged));
    EXPECT_NE(nullptr, strstr(vm.LoadError().Text(), "whole number of words"));
}

// sum = 0; i = 10; while (i) { sum = sum + i; i = i - 1; } exit(sum), with
// the condition in a register or in a global cell.
TEST_F(ScriptVM, LoopsBranchOnRegisterAndGlobalConditions)
{
    for (bool global : {false, true}) {
        PWScriptCode code;
        PWScriptOperand sum = Reg(0), i = Reg(1);
        if (global)
            i.SetGlobal(PWString("i"), 'i');
        Emit(code, kPWOpAssign, sum, {Int(0)});
        Emit(code, kPWOpAssign, i, {Int(10)});
        const int32_t top = code.Length();
        const int32_t branchAt = code.Length();
        ASSERT_EQ(0, PWScriptEmitBranch(&code, kPWScriptPlaceholder, i));
        Emit(code, kPWScriptOpAdd, sum, {sum, i});
        Emit(code, kPWScriptOpSubtract, i, {i, Int(1)});
        ASSERT_EQ(0, PWScriptEmitJump(&code, top, code.Length()));
        ASSERT_EQ(0, PWScriptPatchBranch(&code, code.Length(), branchAt));
        Emit(code, kPWOpAssign, Reg(2), {sum});
        Exit(code, 0);
        // exit(sum): the argument of the exit is the register.
        code.SetWordAt(code.Length() - 8, PWScriptOperationWord(kPWScriptOpExit, 3, 2, 0));
        code.code.Chop(4);
        // Number every global 1, as the linker would.
        for (int32_t k = 1; k <= code.relocations.Count(); ++k)
            code.SetWordAt(static_cast<const PWScriptRelocation *>(code.relocations.Get(k))->offset, 1);
        EXPECT_EQ(kPWVMExited, LoadAndRun(code.code)) << global;
        EXPECT_EQ(55, vm.Result()) << global;
        if (global) {
            EXPECT_EQ(0, vm.Global(1)->IntValue());
        }
    }
}

TEST_F(ScriptVM, StepLimitStopsEndlessLoops)
{
    vm.SetStepLimit(1000);
    EXPECT_EQ(kPWVMStepLimit, LoadAndRun(Words({0xF0FFFFFCu})));
    EXPECT_EQ(kPWVMStepLimit, vm.Run()) << "the run does not resume";
    vm.SetStepLimit(0);
    int calls = 0;
    auto stopAfter = [](PWScriptVM *machine, int32_t, void *user) {
        if (++*static_cast<int *>(user) == 5000)
            machine->SetStatus(kPWVMStopped);
    };
    vm.SetCallback(stopAfter, 1, &calls);
    EXPECT_EQ(kPWVMStopped, LoadAndRun(Words({0xFF000001u, 0xF0FFFFF8u})));
    EXPECT_EQ(5000, calls);
}

TEST_F(ScriptVM, DeepRecursionIsAStatus)
{
    // f: call f with a frame of 1; unbounded.
    EXPECT_EQ(kPWVMStackOverflow, LoadAndRun(Words({0xF2010000u, 0xFFFFFFFCu})));
    vm.SetMaxFrames(10);
    EXPECT_EQ(kPWVMStackOverflow, LoadAndRun(Words({0xF2000000u, 0xFFFFFFFCu})));
    EXPECT_EQ(10, vm.Registers().FrameDepth());
    vm.SetMaxFrames(100000);
    // Frames of 251 cells run out of register file before the frame limit;
    // the last frame's slot 251 lies beyond it.
    EXPECT_EQ(kPWVMStackOverflow,
              LoadAndRun(Words({PWScriptOperationWord(kPWOpAssign, 251, kPWOperandInt, 0), 1, 0xF2FB0000u,
                                0xFFFFFFF4u})));
    EXPECT_LT(vm.Registers().FrameDepth(), 20);
}

// main: r0 = 6; f(&r0) -> r1; exit(r1) where f(int &x) returns x * 7 and sets x to 1.
TEST_F(ScriptVM, CallsAliasesAndFrames)
{
    PWScriptCode code;
    Emit(code, kPWOpAssign, Reg(0), {Int(6)});
    // Callee frame at 2: slot 2 is the result, aliased to r1; slot 3 the reference to r0.
    ASSERT_EQ(0, PWScriptEmitAlias(&code, Reg(2), Reg(1)));
    ASSERT_EQ(0, PWScriptEmitAlias(&code, Reg(3), Reg(0)));
    code.AppendWord(0xF2020000u);
    const int32_t offsetWord = code.Length();
    code.AppendWord(0);
    Emit(code, kPWScriptOpAdd, Reg(4), {Reg(0), Reg(1)});
    Emit(code, kPWScriptOpExit, Reg(5), {Reg(4)});
    const int32_t callee = code.Length();
    code.SetWordAt(offsetWord, (uint32_t)(callee - offsetWord));
    Emit(code, kPWScriptOpMultiply, Reg(0), {Reg(1), Int(7)});
    Emit(code, kPWOpAssign, Reg(1), {Int(1)});
    Emit(code, kPWOpAssign, Reg(7), {Int(99)});  // a callee local
    PWScriptEmitReturn(&code);
    EXPECT_EQ(kPWVMExited, LoadAndRun(code.code));
    EXPECT_EQ(6 * 7 + 1, vm.Result());
    EXPECT_EQ(0, vm.Registers().FrameDepth());
    // The callee's cells were reset when its frame was popped.
    EXPECT_EQ(vm.Registers().Cell(2)->value, &vm.Registers().Cell(2)->own);
    EXPECT_EQ(vm.Registers().Cell(3)->value, &vm.Registers().Cell(3)->own);
}

TEST_F(ScriptVM, EnvironmentVariables)
{
    vm.Variables().SetFloat("speed", 2.75);
    vm.Variables().SetInt("count", -12);
    PWScriptValue text;
    text.SetString("hello", 5);
    vm.Variables().SetValue("name", text);

    PWScriptCode code;
    Emit(code, kPWScriptOpGetenvInt, Reg(0), {Text("speed")});
    Emit(code, kPWScriptOpGetenvFloat, Reg(1), {Text("count")});
    Emit(code, kPWScriptOpGetenvString, Reg(2), {Text("speed")});
    Emit(code, kPWScriptOpGetenvString, Reg(3), {Text("count")});
    Emit(code, kPWScriptOpGetenvString, Reg(4), {Text("name")});
    Emit(code, kPWScriptOpGetenvString, Reg(5), {Text("absent")});
    Emit(code, kPWScriptOpGetenvFloat, Reg(6), {Text("absent")});
    Emit(code, kPWOpAssign, Reg(7), {Text("made")});
    Emit(code, kPWScriptOpSetenv, Reg(8), {Reg(7), Float(1.5f)});
    Emit(code, kPWScriptOpSetenv, Reg(8), {Text("name"), Int(4)});
    code.AppendWord(kPWReturnWord);
    EXPECT_EQ(kPWVMNoFrame, LoadAndRun(code.code));
    PWScriptValueStack &r = vm.Registers();
    auto textOf = [&](int32_t slot) {
        PWString t;
        r.Cell(slot)->value->GetElementText(0, 0, &t);
        return std::string(t.Text());
    };
    EXPECT_EQ('i', r.Cell(0)->value->ElementType());
    EXPECT_EQ(2, r.Cell(0)->value->GetElement(0, 0));
    EXPECT_EQ('f', r.Cell(1)->value->ElementType());
    EXPECT_EQ(-12.0, r.Cell(1)->value->GetElement(0, 0));
    EXPECT_EQ("2.75", textOf(2));
    EXPECT_EQ("-12", textOf(3));
    EXPECT_EQ("hello", textOf(4));
    EXPECT_EQ("", textOf(5));
    EXPECT_EQ('f', r.Cell(6)->value->ElementType());
    EXPECT_FALSE(vm.Variables().Exists("absent")) << "getenv creates nothing";
    ASSERT_TRUE(vm.Variables().Exists("made"));
    EXPECT_EQ(1.5, vm.Variables().Find("made")->GetElement(0, 0));
    EXPECT_EQ(4, vm.Variables().Find("name")->IntValue());

    // A name that is neither a string constant nor a register.
    EXPECT_EQ(kPWVMBadName,
              LoadAndRun(Words({PWScriptOperationWord(kPWScriptOpSetenv, 0, kPWOperandInt, kPWOperandInt), 1, 2})));
    EXPECT_EQ(kPWVMBadName, LoadAndRun(Words({PWScriptOperationWord(kPWScriptOpGetenvInt, 0, kPWOperandFloat, 0), 0})));
    EXPECT_EQ(0, vm.Registers().Cell(0)->value->GetElement(0, 0));
}

TEST_F(ScriptVM, ArithmeticAndTheElementCap)
{
    // 7 / 0 is 0 for ints.
    PWScriptCode code;
    Emit(code, kPWScriptOpDivide, Reg(0), {Int(7), Int(0)});
    Emit(code, kPWScriptOpExit, Reg(1), {Reg(0)});
    EXPECT_EQ(kPWVMExited, LoadAndRun(code.code));
    EXPECT_EQ(0, vm.Result());

    // A value above the element cap ends the run instead of growing.
    PWScriptValue big;
    big.SetLinear(100, 'f', 0.0, 99.0);
    vm.Variables().SetValue("big", big);
    PWScriptCode grow;
    Emit(grow, kPWScriptOpGetenvFloat, Reg(0), {Text("big")});
    Emit(grow, kPWScriptOpSin, Reg(1), {Reg(0)});
    Emit(grow, kPWScriptOpExit, Reg(2), {Int(1)});
    const int64_t cap = PWScriptValue::ElementCap();
    PWScriptValue::SetElementCap(50);
    EXPECT_EQ(kPWVMOutOfMemory, LoadAndRun(grow.code));
    PWScriptValue::SetElementCap(cap);
    EXPECT_EQ(kPWVMExited, LoadAndRun(grow.code));
    EXPECT_EQ(100, vm.Registers().Cell(1)->value->columns);
}

// The machine computes one-element operands itself; every result must be the
// evaluators' own, field for field, for plain and unusual scalars alike.
TEST_F(ScriptVM, ScalarOperationsMatchTheEvaluators)
{
    std::vector<PWScriptValue> values;
    for (int32_t i : {0, 1, -1, 7, -7, 31, 33, INT32_MIN, INT32_MAX}) {
        values.emplace_back();
        values.back().SetIntScalar(i);
    }
    for (double f : {0.0, -0.0, 1.5, -2.25, 3e38, 1e-40, (double)INFINITY, -(double)INFINITY, (double)NAN}) {
        values.emplace_back();
        values.back().SetFloatScalar(f);
    }
    // Single elements the fast path must leave alone: a fractional int,
    // scaled one-element ramps, stored elements, a string, the empty value.
    values.emplace_back();
    values.back().SetScalar('i', 2.5);
    values.emplace_back();
    values.back().SetRamp(1, 'f', 3.0, -0.5);
    values.emplace_back();
    values.back().SetRamp(1, 'i', 3.0, 4.0);
    values.emplace_back();
    ASSERT_EQ(0, values.back().SetFilled(1, 2, 'i', 6.0));
    values.back().Subrange(PWScriptValue(values.back()), 0, 1, 0, 1);
    values.emplace_back();
    const int32_t five = 5;
    ASSERT_EQ(0, values.back().SetInts(1, 1, &five));
    values.emplace_back();
    values.back().SetString("12", 2);
    values.emplace_back();

    const auto bits = [](double x) {
        uint64_t b;
        memcpy(&b, &x, sizeof b);
        return b;
    };
    const auto same = [&](const PWScriptValue &x, const PWScriptValue &y) {
        return x.type == y.type && x.columns == y.columns && x.rows == y.rows &&
               (x.StorageKind() != kPWScriptRamp ||
                (bits(x.scale) == bits(y.scale) && bits(x.offset) == bits(y.offset))) &&
               bits(x.GetElement(0, 0)) == bits(y.GetElement(0, 0));
    };
    int32_t checked = 0;
    for (int32_t opcode = kPWScriptOpAdd; opcode <= kPWScriptOpLeg; ++opcode) {
        if (!(PWScriptSignatureTable::Instance()->Flags(opcode) & kPWOpElementwise))
            continue;
        for (const PWScriptValue &a : values) {
            for (const PWScriptValue &b : values) {
                PWScriptValue expected;
                ASSERT_TRUE(PWScriptEvaluateBinary(opcode, expected, a, b));
                // r0 <- r1 op r2, then r1 <- r1 op r2 (the destination is an operand).
                for (int32_t destination : {0, 1}) {
                    ASSERT_EQ(kPWVMRunning,
                              vm.Load(Words({PWScriptOperationWord(opcode, destination, 1, 2), kPWReturnWord})));
                    vm.Registers().Cell(1)->value->Assign(a);
                    vm.Registers().Cell(2)->value->Assign(b);
                    EXPECT_EQ(kPWVMNoFrame, vm.Run());
                    ASSERT_TRUE(same(expected, *vm.Registers().Cell(destination)->value))
                        << "opcode " << opcode << " of " << a.GetElement(0, 0) << " (" << (char)a.ElementType()
                        << "), " << b.GetElement(0, 0) << " (" << (char)b.ElementType() << ")";
                    ++checked;
                }
            }
            // Constant operands come from the instruction's own words.
            if (a.type != kPWScriptIntScalar && a.type != kPWScriptFloatScalar)
                continue;
            for (const PWScriptValue &b : values) {
                if (b.type != a.type)
                    continue;
                // The constant word as the machine reads it.
                const bool isInt = b.type == kPWScriptIntScalar;
                PWScriptValue c;
                uint32_t constant;
                if (isInt) {
                    constant = (uint32_t)PWScriptSaturatingInt(b.GetElement(0, 0));
                    c.SetIntScalar((int32_t)constant);
                } else {
                    const float f = (float)b.GetElement(0, 0);
                    memcpy(&constant, &f, sizeof constant);
                    c.SetFloatScalar(f);
                }
                // The constant second, then first.
                const int32_t kind = isInt ? kPWOperandInt : kPWOperandFloat;
                for (const bool first : {false, true}) {
                    PWScriptValue expected;
                    ASSERT_TRUE(PWScriptEvaluateBinary(opcode, expected, first ? c : a, first ? a : c));
                    ASSERT_EQ(kPWVMRunning, vm.Load(Words({first ? PWScriptOperationWord(opcode, 0, kind, 1)
                                                                 : PWScriptOperationWord(opcode, 0, 1, kind),
                                                           constant, kPWReturnWord})));
                    vm.Registers().Cell(1)->value->Assign(a);
                    EXPECT_EQ(kPWVMNoFrame, vm.Run());
                    ASSERT_TRUE(same(expected, *vm.Registers().Cell(0)->value))
                        << "opcode " << opcode << " of " << a.GetElement(0, 0) << " and the constant "
                        << c.GetElement(0, 0) << (first ? " first" : " second");
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

// One-element work (the machine's own scalar arithmetic and the evaluators'
// shortcuts, the scalar on either side) gives what the kernels give on
// stored rows of the same elements: infinities and NaN from a zero divisor
// or an infinite factor, the sign of a zero divisor, and the int rules.
// Two one-element floats of the other functions follow their own formulas
// in double (no single-precision overflow), which the expression model
// test checks; with a row on one side they go to the kernels.
TEST_F(ScriptVM, OneElementWorkMatchesTheKernels)
{
    const double floats[] = {0.0, -0.0, 1.0, -2.5, (double)3e38f, (double)INFINITY, -(double)INFINITY, (double)NAN};
    const double ints[] = {0, 1, -1, 7, -7, 31, INT32_MIN, INT32_MAX};
    const int32_t both[] = {kPWScriptOpAdd, kPWScriptOpSubtract, kPWScriptOpMultiply, kPWScriptOpDivide,
                            kPWScriptOpRemainder, kPWScriptOpMin, kPWScriptOpMax, kPWScriptOpDim,
                            kPWScriptOpNotEqual, kPWScriptOpEqual, kPWScriptOpLess, kPWScriptOpLessEqual};
    const int32_t floatOnly[] = {kPWScriptOpAtan2, kPWScriptOpPow, kPWScriptOpHypot, kPWScriptOpHypot2,
                                 kPWScriptOpLeg};
    const int32_t intOnly[] = {kPWScriptOpBitAnd, kPWScriptOpBitOr, kPWScriptOpXor, kPWScriptOpAnd,
                               kPWScriptOpOr, kPWScriptOpShiftLeft, kPWScriptOpShiftRight};
    const auto ownFormula = [](int type, int32_t opcode) {
        return type == 'f' && opcode != kPWScriptOpAdd && opcode != kPWScriptOpSubtract &&
               opcode != kPWScriptOpMultiply && opcode != kPWScriptOpDivide && opcode != kPWScriptOpNotEqual &&
               opcode != kPWScriptOpEqual && opcode != kPWScriptOpLess && opcode != kPWScriptOpLessEqual;
    };

    // Two equal elements in storage: no shortcut applies.
    const auto row = [](int type, double x) {
        PWScriptValue v;
        if (type == 'f') {
            const float f[2] = {(float)x, (float)x};
            EXPECT_EQ(0, v.SetFloats(2, 1, f));
        } else {
            const int32_t i[2] = {(int32_t)x, (int32_t)x};
            EXPECT_EQ(0, v.SetInts(2, 1, i));
        }
        return v;
    };
    // The kernel's element against another reading of the same result:
    // floats as stored (NaN for NaN, the sign of an infinity), ints exactly.
    const auto agrees = [](double kernel, double got) {
        const float k = (float)kernel, g = (float)got;
        return (k != k && g != g) || k == g;
    };

    int32_t checked = 0;
    for (const int type : {'f', 'i'}) {
        std::vector<int32_t> opcodes(both, both + sizeof both / sizeof *both);
        if (type == 'f')
            opcodes.insert(opcodes.end(), floatOnly, floatOnly + sizeof floatOnly / sizeof *floatOnly);
        else
            opcodes.insert(opcodes.end(), intOnly, intOnly + sizeof intOnly / sizeof *intOnly);
        const std::vector<double> values = type == 'f' ? std::vector<double>(floats, floats + 8)
                                                        : std::vector<double>(ints, ints + 8);
        for (const int32_t opcode : opcodes) {
            const PWString code = Words({PWScriptOperationWord(opcode, 0, 1, 2), kPWReturnWord});
            for (const double a : values) {
                for (const double b : values) {
                    PWScriptValue kernel;
                    ASSERT_TRUE(PWScriptEvaluateBinary(opcode, kernel, row(type, a), row(type, b)));
                    const double expected = kernel.GetElement(0, 0);
                    PWScriptValue sa, sb;
                    sa.SetScalar(type, a);
                    sb.SetScalar(type, b);
                    const auto context = [&](const char *form) {
                        return ::testing::Message() << form << ": opcode " << opcode << " of " << a << " and " << b
                                                    << " (" << (char)type << "), kernel " << expected;
                    };

                    PWScriptValue scalars, left, right;
                    ASSERT_TRUE(PWScriptEvaluateBinary(opcode, scalars, sa, sb));
                    EXPECT_TRUE(ownFormula(type, opcode) || agrees(expected, scalars.GetElement(0, 0)))
                        << context("scalars") << ", got " << scalars.GetElement(0, 0);
                    ASSERT_TRUE(PWScriptEvaluateBinary(opcode, left, row(type, a), sb));
                    ASSERT_TRUE(PWScriptEvaluateBinary(opcode, right, sa, row(type, b)));
                    for (int32_t column : {0, 1}) {
                        EXPECT_TRUE(agrees(expected, left.GetElement(column, 0)))
                            << context("row and scalar") << ", got " << left.GetElement(column, 0);
                        EXPECT_TRUE(agrees(expected, right.GetElement(column, 0)))
                            << context("scalar and row") << ", got " << right.GetElement(column, 0);
                    }

                    ASSERT_EQ(kPWVMRunning, vm.Load(code));
                    vm.Registers().Cell(1)->value->Assign(sa);
                    vm.Registers().Cell(2)->value->Assign(sb);
                    EXPECT_EQ(kPWVMNoFrame, vm.Run());
                    const double machine = vm.Registers().Cell(0)->value->GetElement(0, 0);
                    EXPECT_TRUE(ownFormula(type, opcode) || agrees(expected, machine))
                        << context("machine") << ", got " << machine;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

// Every budget stops the run after exactly that many instructions, also
// inside the runs the machine takes in one pass (a compare with the branch
// and the jump after it, a jump onto a return); the offset is the last
// instruction run, from a hand-made trace.
TEST_F(ScriptVM, EveryStepCountsOnce)
{
    const uint32_t exitR0 = PWScriptOperationWord(kPWScriptOpExit, 2, 0, 0);
    // r0 = 0; while (r0 < 3) r0 = r0 + 1; exit(r0)
    const PWString loop = Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 0,  // 0
                                 0xF0000008u,                                                  // 8: jump 20
                                 PWScriptOperationWord(kPWScriptOpAdd, 0, 0, kPWOperandInt), 1,  // 12
                                 PWScriptOperationWord(kPWScriptOpLess, 1, 0, kPWOperandInt), 3, // 20
                                 0xF1010004u,                                                  // 28: branch r1, 36
                                 0xF0FFFFE8u,                                                  // 32: jump 12
                                 exitR0});                                                     // 36
    const std::vector<int32_t> loopTrace = {0, 8, 20, 28, 32, 12, 20, 28, 32, 12, 20, 28, 32, 12, 20, 28, 36};
    // f() { jump to its return } main: f(); exit(7)
    const PWString call = Words({0xF2000000u, 12,                                               // 0: call 16
                                 PWScriptOperationWord(kPWScriptOpExit, 0, kPWOperandInt, 0), 7, // 8
                                 0xF0000000u,                                                  // 16: jump 20
                                 kPWReturnWord});                                              // 20
    const std::vector<int32_t> callTrace = {0, 16, 20, 8};
    const struct {
        const PWString &code;
        const std::vector<int32_t> &trace;
        int32_t result;
    } programs[] = {{loop, loopTrace, 3}, {call, callTrace, 7}};
    for (const auto &p : programs) {
        const int32_t steps = (int32_t)p.trace.size();
        for (int32_t limit = 1; limit <= steps; ++limit) {
            vm.SetStepLimit(limit);
            const int32_t status = LoadAndRun(p.code);
            EXPECT_EQ(limit < steps ? kPWVMStepLimit : kPWVMExited, status) << "limit " << limit;
            EXPECT_EQ(p.trace[limit - 1], vm.ProgramOffset()) << "limit " << limit;
        }
        EXPECT_EQ(p.result, vm.Result());
    }
}

namespace {

PWString Compiled(const char *program)
{
    PWScriptSourceRecord source;
    source.stage = 1;
    source.text = program;
    PWScriptMessageList messages;
    PWScriptLinker linker;
    PWString code;
    if (PWScriptCompile(&source, nullptr, nullptr, &messages, &linker))
        linker.Link(&code, &messages);
    EXPECT_FALSE(messages.HasErrors()) << program;
    return code;
}

// What a stop leaves for the host to see: status, result, offsets, frames
// and the first register cells (absolute), aliases included.
std::string MachineState(PWScriptVM &vm)
{
    PWScriptValueStack &registers = vm.Registers();
    char text[160];
    snprintf(text, sizeof text, "status %d result %d at %d pc-frames %d base %d |", (int)vm.Status(), (int)vm.Result(),
             (int)vm.ProgramOffset(), (int)registers.FrameDepth(), (int)registers.FrameBase());
    std::string out = text;
    for (int32_t i = 0; i < 24; ++i) {
        const PWScriptStackCell *cell = registers.Cell(i - registers.FrameBase());
        const PWScriptValue &v = *cell->value;
        PWString element;
        if (v.columns > 0 && v.rows > 0)
            v.GetElementText(0, 0, &element);
        snprintf(text, sizeof text, " %s%x:%dx%d:%s", cell->value == &cell->own ? "" : "&", (unsigned)v.type,
                 (int)v.columns, (int)v.rows, element.Text());
        out += text;
    }
    return out;
}

}  // namespace

// The machine takes straight runs in one pass and charges the budget once
// per run. Stepping one instruction at a time (a budget of 1, resumed), where
// every instruction goes the general way from its words, must pass through
// the same states as a fresh run stopped by each budget in turn.
TEST_F(ScriptVM, RunsCutAtAnyBudgetMatchSingleSteps)
{
    // Callback 1 writes its count into r3; callback 2 loads other code on its second call.
    struct Host {
        int32_t calls;
        PWString other;
    } host = {0, Compiled("int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
                          " void main() { exit(fib(5)); }")};
    auto callback = [](PWScriptVM *machine, int32_t index, void *user) {
        Host *h = static_cast<Host *>(user);
        ++h->calls;
        if (index == 1)
            machine->Registers().Cell(3)->value->SetIntScalar(h->calls);
        else if (h->calls == 2)
            machine->Load(h->other);
    };
    const uint32_t r2LessR0 = PWScriptOperationWord(kPWScriptOpLess, 1, 0, kPWOperandInt);
    const struct {
        PWString code;
        int32_t status;  // how it ends
    } programs[] = {
        {Compiled("int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
                  " void main() { exit(fib(6)); }"),
         kPWVMExited},
        {Compiled("void main() { int i = 0; int s = 0; while (i < 12) { s = s + i % 7; if (s > 20) s = s - 20;"
                  " if (i == 9) s = s * 3 / 2; i = i + 1; } exit(s); }"),
         kPWVMExited},
        {Compiled("int g = 3; void swap(int &a, int &b) { int t = a; a = b; b = t; }"
                  " float h(float x) { return x * 1.5 + 0.25; }"
                  " float pick(float v) { float w = v; float u = w; return u; }"
                  " void main() { int x = 1; int y = 2; float f = 0.5; string t = \"a\";"
                  " while (g) { swap(x, y); f = h(f); g = g - 1; setenv(\"f\", f); }"
                  " float v = sin(vector(4, f)); float p = pick(v); p = pick(v); setenv(\"v\", p);"
                  " t = getenv_s(\"f\"); exit(x * 10 + y); }"),
         kPWVMExited},
        // r0 = 0; loop: callback 1; r0 = r0 + 1; r1 = r0 < 4; branch r1 out; jump loop; out: exit(r0)
        {Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 0, 0xFF000001u,
                PWScriptOperationWord(kPWScriptOpAdd, 0, 0, kPWOperandInt), 1, r2LessR0, 4, 0xF1010004u, 0xF0FFFFE8u,
                PWScriptOperationWord(kPWScriptOpExit, 2, 0, 0)}),
         kPWVMExited},
        // r0 = 0; loop: callback 2; r0 = r0 + 1; jump loop
        {Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 0, 0xFF000002u,
                PWScriptOperationWord(kPWScriptOpAdd, 0, 0, kPWOperandInt), 1, 0xF0FFFFF0u}),
         kPWVMExited},
        // Float arithmetic and comparisons with constants on either side,
        // a comparison with the branch and the jump after it, casts.
        {Compiled("void main() { int n = 0; int py = 0; while (py < 3) { float ci = (float) py * 0.5 - 1.0;"
                  " int px = 0; while (px < 3) { float cr = (float) px * 0.75 - 2.0; float zr = 0.0;"
                  " float zi = 0.0; int k = 0; while (k < 6) { float t = zr * zr - zi * zi + cr;"
                  " zi = 2.0 * zr * zi + ci; zr = t; if (zr * zr + zi * zi > 4.0) k = 100; else k = k + 1; }"
                  " if (k == 6) n = n + 1; px = px + 1; } py = py + 1; } float x = 0.0; float y = 8.0;"
                  " while (x < 2.5) { x = x + 0.5; if (1.0 <= x) n = n + 2; if (2.0 == x) n = n + 4;"
                  " if (x != 1.5) n = n + 8; y = y / x; if (y >= x) n = n + 16; y = 1.0 / y - x; } exit(n); }"),
         kPWVMExited},
        // Int constants first, exact and inexact quotients, remainders.
        {Compiled("void main() { int m = 27; int s = 0; while (m != 1) { if (m % 2 == 0) m = m / 2;"
                  " else m = 3 * m + 1; s = 10 - s + 100 / m + 7 / (m - 5); if (2 < m) s = s + 1; } exit(s); }"),
         kPWVMExited},
        // Quotients and remainders by constants, 0 and -1 among them, of
        // INT_MIN too; exact and inexact; summed in the same pass.
        {Compiled("void main() { int s = 0; int i = -4; while (i < 5) { int a = i * 536870912; int q = a / 2;"
                  " s = s + q; q = a / -1; s = s - q; q = a / 0; s = s + q; s = s + a % 0; s = s + a % -1;"
                  " s = s + a % 3; q = i / 3; s = s * 3 + q; if (a / 4 == -536870912) s = s + 5;"
                  " if (i % -1 == 0) s = s + 1; i = i + 1; } exit(s); }"),
         kPWVMExited},
        // One multiplication on two registers that hold ints and floats in
        // turn: r2 = r1 * r1; r3 = r0 % 2; branch r3 to A; r1 = (float) r1;
        // jump B; A: r1 = (int) r1; B: r0 = r0 + 1; r3 = r0 < 6; branch r3 out;
        // jump back; out: exit(r2).
        {Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 0,                        // 0
                PWScriptOperationWord(kPWOpAssign, 1, kPWOperandInt, 0), 3,                        // 8
                PWScriptOperationWord(kPWScriptOpMultiply, 2, 1, 1),                               // 16
                PWScriptOperationWord(kPWScriptOpRemainder, 3, 0, kPWOperandInt), 2,               // 20
                0xF1030008u,                                                                       // 28: branch r3, 40
                PWScriptOperationWord(kPWScriptOpToFloat, 1, 1, 0),                                // 32
                0xF0000004u,                                                                       // 36: jump 44
                PWScriptOperationWord(kPWScriptOpToInt, 1, 1, 0),                                  // 40
                PWScriptOperationWord(kPWScriptOpAdd, 0, 0, kPWOperandInt), 1,                     // 44
                PWScriptOperationWord(kPWScriptOpLess, 3, 0, kPWOperandInt), 6,                    // 52
                0xF1030004u,                                                                       // 60: branch r3, 68
                0xF0FFFFCCu,                                                                       // 64: jump 16
                PWScriptOperationWord(kPWScriptOpExit, 4, 2, 0)}),                                 // 68
         kPWVMExited},
        // A remainder summed into a register that holds ints and floats in
        // turn (a float's fraction must not be lost), and one summed into its
        // own register: r2 = r0 % 3; r1 = r1 + r2; r4 = r0 % 5; r4 = r4 + r4;
        // r3 = r0 % 3; branch r3 to A; r1 = (float) r1; r1 = r1 + 0.5; jump
        // B; A: r1 = (int) r1; B: r0 = r0 + 1; r3 = r0 < 7; branch r3 out;
        // jump back; out: r1 = r1 + r4; exit(r1).
        {Words({PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 0,                        // 0
                PWScriptOperationWord(kPWOpAssign, 1, kPWOperandInt, 0), 0,                        // 8
                PWScriptOperationWord(kPWScriptOpRemainder, 2, 0, kPWOperandInt), 3,               // 16
                PWScriptOperationWord(kPWScriptOpAdd, 1, 1, 2),                                    // 24
                PWScriptOperationWord(kPWScriptOpRemainder, 4, 0, kPWOperandInt), 5,               // 28
                PWScriptOperationWord(kPWScriptOpAdd, 4, 4, 4),                                    // 36
                PWScriptOperationWord(kPWScriptOpRemainder, 3, 0, kPWOperandInt), 3,               // 40
                0xF1030010u,                                                                       // 48: branch r3, 68
                PWScriptOperationWord(kPWScriptOpToFloat, 1, 1, 0),                                // 52
                PWScriptOperationWord(kPWScriptOpAdd, 1, 1, kPWOperandFloat), 0x3F000000u,         // 56
                0xF0000004u,                                                                       // 64: jump 72
                PWScriptOperationWord(kPWScriptOpToInt, 1, 1, 0),                                  // 68
                PWScriptOperationWord(kPWScriptOpAdd, 0, 0, kPWOperandInt), 1,                     // 72
                PWScriptOperationWord(kPWScriptOpLess, 3, 0, kPWOperandInt), 7,                    // 80
                0xF1030004u,                                                                       // 88: branch r3, 96
                0xF0FFFFB0u,                                                                       // 92: jump 16
                PWScriptOperationWord(kPWScriptOpAdd, 1, 1, 4),                                    // 96
                PWScriptOperationWord(kPWScriptOpExit, 5, 1, 0)}),                                 // 100
         kPWVMExited},
        // Off the end: after the last instruction, and returning behind a
        // call in the last words (0: jump 8; 4: return; 8: call 4).
        {Words({0xF0000000u, PWScriptOperationWord(kPWOpAssign, 0, kPWOperandInt, 0), 5}), kPWVMBadCode},
        {Words({0xF0000004u, kPWReturnWord, 0xF2000000u, 0xFFFFFFF8u}), kPWVMBadCode},
    };
    for (const auto &program : programs) {
        const PWString &code = program.code;
        std::vector<std::string> states;
        {
            PWScriptVM stepper;
            host.calls = 0;
            stepper.SetCallback(callback, 1, &host);
            stepper.SetCallback(callback, 2, &host);
            stepper.SetStepLimit(1);
            ASSERT_EQ(kPWVMRunning, stepper.Load(code));
            for (;;) {
                const int32_t status = stepper.Run();
                states.push_back(MachineState(stepper));
                if (status != kPWVMStepLimit)
                    break;
                ASSERT_LT(states.size(), 3000u);
                stepper.SetStatus(kPWVMRunning);
            }
            ASSERT_EQ(program.status, stepper.Status()) << states.back();
        }
        // Budgets beyond the last step end as the last step does.
        for (size_t limit = 1; limit <= states.size() + 3; ++limit) {
            PWScriptVM cut;
            host.calls = 0;
            cut.SetCallback(callback, 1, &host);
            cut.SetCallback(callback, 2, &host);
            cut.SetStepLimit((int64_t)limit);
            ASSERT_EQ(kPWVMRunning, cut.Load(code));
            cut.Run();
            ASSERT_EQ(states[std::min(limit, states.size()) - 1], MachineState(cut)) << "budget " << limit;
        }
    }
}

// Near the end of the register file a frame's cells cannot all be reserved
// (the callee names registers beyond the last cell, though the path taken
// stays below it): the machine goes on the general way there and takes the
// fast way again after the return. Results and statuses are those of single
// steps.
TEST_F(ScriptVM, FramesAtTheRegisterFileEndMatchSingleSteps)
{
    const struct {
        int32_t depth;
        int32_t status;
    } cases[] = {{958, kPWVMExited}, {959, kPWVMExited}, {960, kPWVMStackOverflow}};
    for (const auto &c : cases) {
        // Frames of 5 from base 1; the innermost of 959 starts at cell 4796
        // and names 7 registers.
        const std::string program = "int down(int n) { if (n == 0) return 0; int a = n * 2; int b = a + n;"
                                    " int c = b - a; return down(n - 1) + c - n + 1; }"
                                    " void main() { exit(down(" + std::to_string(c.depth) + ")); }";
        const PWString code = Compiled(program.c_str());
        PWScriptVM fast;
        ASSERT_EQ(kPWVMRunning, fast.Load(code));
        EXPECT_EQ(c.status, fast.Run()) << c.depth;
        PWScriptVM stepper;
        stepper.SetStepLimit(1);
        ASSERT_EQ(kPWVMRunning, stepper.Load(code));
        while (stepper.Run() == kPWVMStepLimit)
            stepper.SetStatus(kPWVMRunning);
        EXPECT_EQ(MachineState(stepper), MachineState(fast)) << c.depth;
    }
}
