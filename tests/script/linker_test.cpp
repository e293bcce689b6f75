/*
 * Tests the script linker on code built by hand with the emit calls. Reachable functions and
 * globals are joined into one program that the VM runs, and unreachable ones are left out. Missing
 * symbols become link errors with no source position, module symbol tables refuse duplicates and
 * bad names, and a 20,000-deep call chain links and runs. The helpers build parsed prototypes,
 * function and global-initialiser codes, and int operands. Codes turns the message list into "code
 * text" strings.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEncoder.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptVM.h"

namespace {

PWScriptPrototype Prototype(const char *text)
{
    PWScriptPrototype p;
    // A parse failure is recorded as a test failure, but the prototype is still returned.
    EXPECT_EQ(0, p.Parse(text)) << text;
    return p;
}

PWScriptCode *Function(const char *name, const char *prototype)
{
    // The new code is handed to AddSymbol by the callers; with true, the linker or module takes
    // it.
    PWScriptCode *code = new PWScriptCode();
    code->StartFunction(name, Prototype(prototype));
    return code;
}

PWScriptOperand Reg(int32_t slot)
{
    PWScriptOperand o;
    o.SetRegister(slot, 'i');
    return o;
}

PWScriptOperand Global(const char *name)
{
    PWScriptOperand o;
    o.SetGlobal(PWString(name), 'i');
    return o;
}

PWScriptOperand Int(int32_t v)
{
    PWScriptOperand o;
    o.SetInt(v);
    return o;
}

// The operands are taken by value, so the pointers passed on stay valid for the whole call. A
// failed ASSERT_EQ leaves only Emit, not the calling test.
void Emit(PWScriptCode *code, int32_t opcode, PWScriptOperand d, std::vector<PWScriptOperand> args)
{
    std::vector<PWScriptOperand *> pointers;
    for (PWScriptOperand &a : args)
        pointers.push_back(&a);
    ASSERT_EQ(0, PWScriptEmitOperation(code, opcode, &d, pointers.data(), (int32_t)pointers.size(), nullptr));
}

// int name = value;
PWScriptCode *GlobalInit(const char *name, int32_t value)
{
    PWScriptCode *code = new PWScriptCode();
    code->StartGlobal(name, 'i');
    // Assigns the constant to the global inside the initialiser code.
    Emit(code, kPWOpAssign, Global(name), {Int(value)});
    return code;
}

std::vector<std::string> Codes(const PWScriptMessageList &messages)
{
    std::vector<std::string> out;
    for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        out.push_back(std::to_string(m->code) + " " + m->text.Text());
        // Link messages carry no source position, so each must read -1.
        EXPECT_EQ(-1, m->position);
    }
    return out;
}

class ScriptLinker : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    // A fresh linker, message list and output for each test.
    PWScriptLinker linker;
    PWScriptMessageList messages;
    PWString output;
};

}  // namespace

// main: exit(b * 100 + twice(a)), with globals a = 4 and b = 7 and
// int twice(int x) { return x + x; }
TEST_F(ScriptLinker, LinksCallsAndGlobalsIntoOneProgram)
{
    PWScriptCode *main = Function("main", "v(v)");
    // Trace: b * 100 = 700, and twice(a) = 4 + 4 = 8, so the exit value is 708.
    Emit(main, kPWScriptOpMultiply, Reg(0), {Global("b"), Int(100)});
    Emit(main, kPWOpAssign, Reg(2), {Global("a")});
    ASSERT_EQ(0, PWScriptEmitAlias(main, Reg(1), Reg(3)));
    ASSERT_EQ(0, PWScriptEmitCall(main, "twice", Prototype("i(i)"), 1));
    Emit(main, kPWScriptOpAdd, Reg(0), {Reg(0), Reg(3)});
    Emit(main, kPWScriptOpExit, Reg(1), {Reg(0)});
    PWScriptCode *twice = Function("twice", "i(i)");
    Emit(twice, kPWScriptOpAdd, Reg(0), {Reg(1), Reg(1)});
    PWScriptEmitReturn(twice);
    PWScriptCode *unused = Function("unused", "v(v)");
    Emit(unused, kPWOpAssign, Global("c"), {Int(1)});
    PWScriptEmitReturn(unused);

    // The globals are added in the order a, b, c. Numbering follows first use instead, and main
    // reads b first, so b becomes g1 and a becomes g2.
    ASSERT_EQ(0, linker.AddSymbol(GlobalInit("a", 4), true));
    ASSERT_EQ(0, linker.AddSymbol(GlobalInit("b", 7), true));
    ASSERT_EQ(0, linker.AddSymbol(GlobalInit("c", 9), true));
    ASSERT_EQ(0, linker.AddSymbol(unused, true));
    ASSERT_EQ(0, linker.AddSymbol(twice, true));
    ASSERT_EQ(0, linker.AddSymbol(main, true));
    EXPECT_EQ(0, linker.Link(&output, &messages)) << (Codes(messages).empty() ? "" : Codes(messages)[0]);
    // Six symbols: the three globals, unused, twice and main.
    EXPECT_EQ(6, linker.SymbolCount()) << "the stub and the initialiser are removed again";
    EXPECT_FALSE(linker.FindSymbol(kPWScriptEntryName));

    PWString listing;
    PWScriptDisassemble(output.Text(), output.Length(), &listing);
    // The stub at 0 calls the initialiser, then main, then exits; b was
    // reached first and is global 1.
    const std::string text = listing.Text();
    EXPECT_EQ(0u, text.find("     0  Call ")) << text;
    EXPECT_NE(std::string::npos, text.find("* r0 <- g1, 100")) << text;
    EXPECT_NE(std::string::npos, text.find("Move r2 <- g2")) << text;
    EXPECT_NE(std::string::npos, text.find("Move g1 <- 7")) << text;
    EXPECT_NE(std::string::npos, text.find("Move g2 <- 4")) << text;
    EXPECT_EQ(std::string::npos, text.find("<- 9")) << "an unreached global is left out";
    EXPECT_EQ(std::string::npos, text.find("<- 1\n")) << "an unreached function is left out";

    PWScriptVM vm;
    // Load returns kPWVMRunning when the program is accepted.
    ASSERT_EQ(kPWVMRunning, vm.Load(output)) << vm.LoadError().Text();
    EXPECT_EQ(kPWVMExited, vm.Run());
    EXPECT_EQ(708, vm.Result());
    EXPECT_EQ(7, vm.Global(1)->IntValue());
    EXPECT_EQ(4, vm.Global(2)->IntValue());
}

TEST_F(ScriptLinker, MissingSymbols)
{
    // No main at all; then only an int main.
    EXPECT_EQ(1, linker.Link(&output, &messages));
    ASSERT_EQ(1u, Codes(messages).size());
    EXPECT_EQ("29 Link Error: function 'main@v(v)' is undefined", Codes(messages)[0]);
    EXPECT_TRUE(output.IsEmpty());
    messages.Clear();
    PWScriptCode *intMain = Function("main", "i(v)");
    PWScriptEmitReturn(intMain);
    ASSERT_EQ(0, linker.AddSymbol(intMain, true));
    // An int main is not accepted as the entry; only main@v(v) is looked up.
    EXPECT_EQ(1, linker.Link(&output, &messages));
    EXPECT_EQ("29 Link Error: function 'main@v(v)' is undefined", Codes(messages)[0]);
    // The refused code was passed as owned, so the linker deletes it.
    EXPECT_EQ(32, linker.AddSymbol(Function("main", "v(v)"), true)) << "same parameters, other return type";

    // A declared but undefined function, and a global without initialiser.
    linker.Clear();
    messages.Clear();
    PWScriptCode *main = Function("main", "v(v)");
    // A call to g with no arguments, whose prototype is f(fi).
    ASSERT_EQ(0, PWScriptEmitCall(main, "g", Prototype("f(fi)"), 0));
    Emit(main, kPWOpAssign, Reg(0), {Global("nowhere")});
    PWScriptEmitReturn(main);
    ASSERT_EQ(0, linker.AddSymbol(main, true));
    // Both problems are reported in one link, and 2 is returned.
    EXPECT_EQ(2, linker.Link(&output, &messages));
    const std::vector<std::string> codes = Codes(messages);
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ("29 Link Error: function 'g@f(fi)' is undefined", codes[0]);
    EXPECT_EQ(0u, codes[1].find("30 ")) << codes[1];
    EXPECT_NE(std::string::npos, codes[1].find("nowhere@i")) << codes[1];
    EXPECT_TRUE(output.IsEmpty());
    // Only main is left in the linker after the failed link.
    EXPECT_EQ(1, linker.SymbolCount());
}

TEST_F(ScriptLinker, ModuleSymbols)
{
    PWScriptModule module;
    PWScriptCode *f = Function("f", "i(i)");
    // Added with false, so the module does not own f.
    ASSERT_EQ(0, module.AddSymbol(f, false));
    EXPECT_EQ(f, module.FindSymbol("f@i(i)"));
    PWScriptCode *again = Function("f", "i(i)");
    // The same mangled name is refused with 28. The code is not owned, so the test deletes it.
    EXPECT_EQ(28, module.AddSymbol(again, false));
    delete again;
    EXPECT_EQ(28, module.AddSymbol(Function("f", "i(i)"), true)) << "an owned code is deleted on refusal";
    PWScriptCode *bad = new PWScriptCode();
    bad->mangledName = "no prototype(";
    // A mangled name with no parsable prototype is refused with 2.
    EXPECT_EQ(2, module.AddSymbol(bad, true));
    module.RemoveSymbol("f@i(i)");
    EXPECT_FALSE(module.FindSymbol("f@i(i)"));
    // f is now added as owned.
    EXPECT_EQ(0, module.AddSymbol(f, true)) << "removal freed the name in both tables";
    EXPECT_EQ(1, module.SymbolCount());
    module.Clear();
    EXPECT_EQ(0, module.SymbolCount());
}

// A call chain far deeper than any C stack would allow a recursive walk.
TEST_F(ScriptLinker, DeepCallChainsLinkAndRun)
{
    // Each f i calls f i+1 and the last one just returns, so the run needs depth + 1 frames.
    const int32_t depth = 20000;
    for (int32_t i = 0; i < depth; ++i) {
        const std::string name = "f" + std::to_string(i);
        PWScriptCode *code = Function(name.c_str(), "v(v)");
        if (i + 1 < depth) {
            ASSERT_EQ(0, PWScriptEmitCall(code, ("f" + std::to_string(i + 1)).c_str(), Prototype("v(v)"), 0));
        }
        PWScriptEmitReturn(code);
        ASSERT_EQ(0, linker.AddSymbol(code, true));
    }
    PWScriptCode *main = Function("main", "v(v)");
    ASSERT_EQ(0, PWScriptEmitCall(main, "f0", Prototype("v(v)"), 0));
    PWScriptEmitReturn(main);
    ASSERT_EQ(0, linker.AddSymbol(main, true));
    ASSERT_EQ(0, linker.Link(&output, &messages));
    PWScriptVM vm;
    // The frame limit is set just above the depth, so the chain completes.
    vm.SetMaxFrames(depth + 10);
    ASSERT_EQ(kPWVMRunning, vm.Load(output)) << vm.LoadError().Text();
    EXPECT_EQ(kPWVMExited, vm.Run());
    EXPECT_EQ(0, vm.Result());
    // With 1000 frames the same program, loaded again, stops with a stack overflow.
    vm.SetMaxFrames(1000);
    ASSERT_EQ(kPWVMRunning, vm.Load(output));
    EXPECT_EQ(kPWVMStackOverflow, vm.Run());
}
