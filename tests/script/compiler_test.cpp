#include <gtest/gtest.h>

#include <math.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/core/PWDictionary.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptCompiler.h"
#include "script/PWScriptEvaluators.h"
#include "script/PWScriptInstruction.h"
#include "script/PWScriptLinker.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"

namespace {

class ScriptCompiler : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

struct Outcome {
    std::string errors;    // error codes in order
    std::string warnings;  // warning codes in order
    int32_t status = 0;
    int32_t result = 0;
    std::string variables;  // "name=value" of the asked names
    PWString code;
};

std::string Shown(const PWScriptValue *v)
{
    if (!v)
        return "-";
    char text[64];
    if (v->ElementType() == 's') {
        PWString s;
        v->GetElementText(0, 0, &s);
        return std::string("\"") + s.Text() + "\"";
    }
    snprintf(text, sizeof text, "%g", v->GetElement(0, 0));
    return text;
}

// The program compiled and linked into code; the messages tell how it went.
void CompileProgram(const char *program, PWString *code, PWScriptMessageList *messages,
                    const PWDictionary *configuration = nullptr)
{
    PWScriptSourceRecord source;
    source.stage = 1;
    source.text = program;
    source.name = "test.pws";
    PWScriptLinker linker;
    if (PWScriptCompile(&source, configuration, nullptr, messages, &linker))
        linker.Link(code, messages);
}

Outcome RunProgram(const char *program, const char *names = "", int64_t steps = 2000000, const PWDictionary *configuration = nullptr)
{
    Outcome out;
    PWScriptMessageList messages;
    CompileProgram(program, &out.code, &messages, configuration);
    for (int32_t i = 1; i <= messages.MessageCount(); ++i) {
        const PWScriptMessage *m = messages.Message(i);
        std::string &list = m->severity == kPWScriptError ? out.errors : out.warnings;
        list += (list.empty() ? "" : " ") + std::to_string(m->code);
    }
    if (!out.errors.empty())
        return out;
    PWScriptVM vm;
    vm.SetStepLimit(steps);
    out.status = vm.Load(out.code);
    EXPECT_NE(kPWVMBadCode, out.status) << program << "\n" << vm.LoadError().Text();
    out.status = vm.Run();
    out.result = vm.Result();
    std::string list(names);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(at, end - at);
        out.variables += (out.variables.empty() ? "" : " ") + name + "=" + Shown(vm.Variables().Find(name.c_str()));
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST_F(ScriptCompiler, SmallProgramsRun)
{
    struct Case {
        const char *program;
        const char *names;
        int32_t status, result;
        const char *variables;
    } cases[] = {
        // arithmetic and conversions
        {"void main() { int a = 7; int b = 2; float f = 2.5; setenv(\"q\", a / b); setenv(\"r\", a % b);"
         " setenv(\"f\", f * b); setenv(\"i\", (int) f); exit(a * b + 1); }",
         "q r f i", -1, 15, "q=3 r=1 f=5 i=2"},
        {"void main() { int z = 0; setenv(\"d\", 5 / z); setenv(\"m\", 5 % z); exit(7); }", "d m", -1, 7, "d=0 m=0"},
        // if / else, comparisons with their operands swapped
        {"void main() { int x = 3; if (x > 2) exit(1); else exit(2); }", "", -1, 1, ""},
        {"void main() { int x = 2; if (x >= 3) { exit(1); } else { if (x <= 1) exit(2); else exit(3); } }", "",
         -1, 3, ""},
        // while with break and continue
        {"void main() { int i = 0; int s = 0; while (i < 100) { i = i + 1; if (i % 2 == 0) continue;"
         " if (i > 9) break; if (i == 7) continue; s = s + i; } setenv(\"i\", i); exit(s); }",
         "i", -1, 18, "i=11"},
        {"void main() { int n = 0; while (n) { n = n + 1; } exit(n + 4); }", "", -1, 4, ""},
        // a variable declared before a loop keeps its slot through the loop
        {"void main() { int i = 0; int k = 5; int t = 0; while (i < 3) { t = t + k; i = i + 1;"
         " int u = i * 2; t = t + u; } exit(t); }",
         "", -1, 27, ""},
        // switch with fall-through, default, int and string
        {"int f(int k) { int r = 0; switch (k) { case 1: r = r + 1; case 2: r = r + 10; break;"
         " case 3: r = 100; break; default: r = 1000; } return r; }"
         "void main() { setenv(\"a\", f(1)); setenv(\"b\", f(2)); setenv(\"c\", f(3)); setenv(\"d\", f(9));"
         " exit(0); }",
         "a b c d", -1, 0, "a=11 b=10 c=100 d=1000"},
        {"void main() { int k = 4; switch (k) { case 1: exit(1); } exit(9); }", "", -1, 9, ""},
        // recursion
        {"int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } void main() { exit(fib(15)); }",
         "", -1, 610, ""},
        // by-reference parameters, an unused and an unnamed by-value parameter
        {"void swap(int &a, int &b, int unused, float) { int t = a; a = b; b = t; }"
         "void main() { int x = 1; int y = 2; swap(x, y, 0, 1.5); setenv(\"x\", x); setenv(\"y\", y); exit(0); }",
         "x y", -1, 0, "x=2 y=1"},
        {"void set(float &out) { out = 2.5; } void main() { float v; set(v); setenv(\"v\", v); exit(0); }", "v", -1,
         0, "v=2.5"},
        // a variable passed by reference for the last time keeps its slot
        // until the call: the later arguments' temporaries go elsewhere
        {"int add(int &v, int d) { v = v + d; return v; } int t(int v) { return v + 100; }"
         "int add2(int &v, int a, int b) { v = v + a - b; return v; }"
         "void main() { int p = 5; int q = 7; int r = 9; int a = add(p, 0 < t(1));"
         " int b = add2(q, q + 1, t(1) * 2 + 1); int c = add(r, add(q, (t(1) + 1) * 2));"
         " setenv(\"a\", a); setenv(\"b\", b); setenv(\"c\", c); exit(0); }",
         "a b c", -1, 0, "a=6 b=-188 c=25"},
        // global initialisers, read and written
        {"int g = 5; float h = 2.5; string s = \"abc\";"
         "void bump() { g = g + 1; } void main() { bump(); setenv(\"s\", s); exit(g * 2 + (int) h); }",
         "s", -1, 14, "s=\"abc\""},
        // a global condition
        {"int flag = 0; void main() { if (flag) exit(1); while (flag) { flag = 0; } exit(2); }", "", -1, 2, ""},
        // environment
        {"void main() { setenv(\"t\", \"text\"); setenv(\"u\", getenv_s(\"t\")); exit(getenv_i(\"none\")); }", "t u",
         -1, 0, "t=\"text\" u=\"text\""},
        // statuses
        {"void main() { exit(3); }", "", -1, 3, ""},
        {"void main() { }", "", -1, 0, ""},
        {"void main() { while (1) { } }", "", kPWVMStepLimit, -1, ""},
        {"int down(int n) { return down(n + 1); } void main() { exit(down(0)); }", "", kPWVMStackOverflow, -1, ""},
        {"void main() { float x = 2.0; setenv(\"y\", inverse(x)); exit(0); }", "", kPWVMStopped, -1, ""},
    };
    for (const Case &c : cases) {
        const Outcome o = RunProgram(c.program, c.names, 200000);
        EXPECT_EQ("", o.errors) << c.program;
        EXPECT_EQ(c.status, o.status) << c.program;
        EXPECT_EQ(c.result, o.result) << c.program;
        EXPECT_EQ(c.variables, o.variables) << c.program;
    }
}

// Every instruction counts against the step limit, also a test and the
// branch on it; the limit stops the run after exactly that many, and the
// program offset names the last one run.
TEST_F(ScriptCompiler, StepLimitCountsEachInstruction)
{
    const Outcome compiled = RunProgram("void main() { int i = 0; while (i < 2) { i = i + 1; } exit(i); }");
    ASSERT_EQ("", compiled.errors);
    ASSERT_EQ(2, compiled.result);
    // The path through the code: call main, i = 0, jump to the test, then
    // test, branch, jump to the body, add, twice, and the last test leaves.
    PWString listing;
    PWScriptDisassemble(compiled.code.Text(), compiled.code.Length(), &listing);
    const int32_t path[] = {0, 16, 24, 36, 44, 48, 28, 36, 44, 48, 28, 36, 44, 52};
    const int32_t steps = (int32_t)(sizeof path / sizeof path[0]);
    for (int32_t limit = 1; limit <= steps; ++limit) {
        PWScriptVM vm;
        vm.SetStepLimit(limit);
        ASSERT_EQ(kPWVMRunning, vm.Load(compiled.code));
        const int32_t status = vm.Run();
        EXPECT_EQ(limit < steps ? kPWVMStepLimit : kPWVMExited, status) << "limit " << limit << "\n" << listing.Text();
        EXPECT_EQ(path[limit - 1], vm.ProgramOffset()) << "limit " << limit << "\n" << listing.Text();
    }
}

TEST_F(ScriptCompiler, StringSwitch)
{
    PWScriptValue probe, a, b;
    a.SetString("a", 1);
    b.SetString("b", 1);
    if (!PWScriptEvaluateBinary(kPWScriptOpStrcmp, probe, a, b))
        GTEST_SKIP() << "strcmp has no evaluator yet";
    const Outcome o = RunProgram(
        "int g(string s) { int r = 3; switch (s) { case \"x\": r = 1; break; case \"yy\": r = 2; break; } return r; }"
        "void main() { setenv(\"a\", g(\"x\")); setenv(\"b\", g(\"yy\")); setenv(\"c\", g(\"z\")); exit(0); }",
        "a b c");
    EXPECT_EQ("", o.errors);
    EXPECT_EQ(-1, o.status);
    EXPECT_EQ("a=1 b=2 c=3", o.variables);
}

TEST_F(ScriptCompiler, BadProgramsGiveTheirMessages)
{
    struct Case {
        const char *program;
        const char *errors;
    } cases[] = {
        {"void main() { x = 1; }", "27"},
        {"void main() { int x; int y = x; }", "42"},
        {"void main() { int x; x = x + 1; }", "42"},
        {"void main() { break; }", "51"},
        {"void main() { switch (1) { case 1: continue; } }", "52"},
        {"int f() { } void main() { }", "45"},
        {"void f() { return 1; } void main() { }", "58"},
        {"int f() { return; } void main() { }", "57"},
        {"void g() { }", "29"},
        {"int main() { return 0; }", "29"},
        {"float x = 1; float y = x; void main() { }", "5"},
        {"float z; void main() { }", "4"},
        {"int f(int); float f(int); void main() { }", "32"},
        {"void main() { int x = 1; int x = 2; }", "60"},
        {"void main() { int k = 1; switch (k) { case 1: case 1: break; } }", "55"},
        {"void main() { int k = 1; switch (k) { case \"a\": break; } }", "54"},
        {"void main() { int k = 1; switch (k) { case k: break; } }", "53"},
        {"void main() { int k = 1; switch (k) { default: default: break; } }", "55"},
        {"void main() { float v = {1.5, 2.5}; }", "3"},
        {"void main() { int n = 1; float v = n; }", "37"},  // = does not promote
        {"void main() { setenv(\"x\", inverse(2)); }", "3"},
        {"void f(int &a) { a = 1; } void main() { f(3); }", "43"},
        {"void main() { int x = 1; x: x = 2; x: x = 3; }", "61"},
        {"void main() { inline; }", "22"},
        {"void main() { if 1 exit(1); }", "17"},
        {"void main() { exit(1) }", "26"},
        {"void main() { int; }", "21"},
        {"int undefined(int); void main() { exit(undefined(1)); }", "29"},
        {"void main() { int a = 1; a = a +; }", "40"},
        {"void main() /* unterminated", "6"},
        {"void main() { extern x; }", "20"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.errors, RunProgram(c.program).errors) << c.program;
    // A call of more int constants than candidate forms vary in: only the
    // first constants are tried as floats.
    std::string many = "void main() { exit(g(1";
    for (int i = 1; i < 40; ++i)
        many += ",1";
    many += ")); }";
    EXPECT_EQ("35", RunProgram(many.c_str()).errors);
}

TEST_F(ScriptCompiler, WarningsDoNotStopTheCompile)
{
    const Outcome o = RunProgram("void main() { int x = 1; x; float f = x + 0.5; int unused; exit(f); }");
    EXPECT_EQ("", o.errors);
    EXPECT_EQ(-1, o.status);
    EXPECT_EQ(1, o.result);
    EXPECT_NE(std::string::npos, o.warnings.find("46"));
    EXPECT_NE(std::string::npos, o.warnings.find("48"));
    EXPECT_NE(std::string::npos, o.warnings.find("63"));
}

TEST_F(ScriptCompiler, CodeOfOneStatement)
{
    // a = b + c with locals: one add instruction with destination a.
    PWScriptSourceRecord source;
    source.stage = 3;
    source.text = "void f(int b, int c) { int a; a = b + c; setenv(\"a\", a); }";
    PWScriptMessageList messages;
    PWScriptLinker module;
    ASSERT_TRUE(PWScriptCompile(&source, nullptr, nullptr, &messages, &module));
    const PWScriptCode *code = module.FindSymbol("f@v(ii)");
    ASSERT_NE(nullptr, code);
    // b and c hold slots 0 and 1; a gets slot 2.
    EXPECT_EQ(PWScriptOperationWord(kPWScriptOpAdd, 2, 0, 1), code->WordAt(0));
    PWString listing;
    PWScriptDisassemble(code->code.Text(), code->Length(), &listing);
    EXPECT_NE(nullptr, strstr(listing.Text(), "Return")) << listing.Text();

    // An inline statement's word goes into the code unchanged.
    source.stage = 3;
    source.text = "void g() { inline 4076863488; }";
    ASSERT_TRUE(PWScriptCompile(&source, nullptr, nullptr, &messages, &module));
    EXPECT_EQ(4076863488u, module.FindSymbol("g@v(v)")->WordAt(0));
}

TEST_F(ScriptCompiler, DeclarationsAndDefinitions)
{
    PWScriptSourceRecord source;
    source.stage = 3;
    source.text = "float f(int a, float &b); float f(int a, float &b) { b = b * 2.0; return b + a; }"
                  "void main() { float v = 1.5; { int v = 2; setenv(\"inner\", v); } setenv(\"r\", f(3, v)); }";
    PWScriptMessageList messages;
    PWScriptLinker module;
    ASSERT_TRUE(PWScriptCompile(&source, nullptr, nullptr, &messages, &module));
    EXPECT_NE(nullptr, module.FindSymbol("f@f(i&f)"));
    bool hidden = false;
    for (int32_t i = 1; i <= messages.MessageCount(); ++i)
        hidden = hidden || messages.Message(i)->code == 59;
    EXPECT_TRUE(hidden);  // the inner v hides the outer one

    const Outcome o = RunProgram(source.text.Text(), "inner r");
    EXPECT_EQ(-1, o.status);
    EXPECT_EQ("inner=2 r=6", o.variables);
}

TEST_F(ScriptCompiler, ManyLiveValuesRunOutOfSlots)
{
    std::string program = "void main() { ";
    for (int i = 0; i < 253; ++i)
        program += "int v" + std::to_string(i) + " = " + std::to_string(i) + "; ";
    std::string sum = "v0";
    for (int i = 1; i < 253; ++i)
        sum += " + v" + std::to_string(i);
    program += "exit(" + sum + "); }";
    EXPECT_EQ("65", RunProgram(program.c_str()).errors);
}

TEST_F(ScriptCompiler, NestingIsBoundedByAMessage)
{
    std::string program = "void main() { ";
    for (int i = 0; i < 3000; ++i)
        program += "{ ";
    for (int i = 0; i < 3000; ++i)
        program += "} ";
    program += "}";
    EXPECT_EQ("3", RunProgram(program.c_str()).errors);
    program = "void main() { int x = 0; ";
    for (int i = 0; i < 3000; ++i)
        program += "if (x) ";
    program += "x = 1; }";
    EXPECT_EQ("3", RunProgram(program.c_str()).errors);
}

// A chain of n terms joined by + and -: the variable (a = 3, or h = 0.5),
// literals and products (and for floats quotients by powers of two), with
// its value summed term by term. The values stay exact in single precision
// (multiples of 1/8 below 2^20), so any order of rounding gives the same.
struct Chain {
    std::string text;
    double value = 0;
};

Chain MakeChain(int n, bool floats, uint32_t seed)
{
    Chain chain;
    chain.text.reserve((size_t)n * 12);
    const char *variable = floats ? "h" : "a";
    const double v = floats ? 0.5 : 3;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        const double sign = i > 0 && (r & 1) ? -1 : 1;
        if (i > 0)
            chain.text += sign < 0 ? " - " : " + ";
        const int k = (int)((r >> 1) % 10);
        const std::string literal = std::to_string(k) + (floats ? ".25" : "");
        double term = 0;
        switch ((r >> 5) % (floats ? 5 : 4)) {
        case 0:
            chain.text += variable;
            term = v;
            break;
        case 1:
            chain.text += literal;
            term = k + (floats ? 0.25 : 0);
            break;
        case 2:
            chain.text += std::string(variable) + " * " + literal;
            term = v * (k + (floats ? 0.25 : 0));
            break;
        case 3:
            chain.text += std::to_string(k) + (floats ? ".0 * " : " * ") + variable;
            term = v * k;
            break;
        default:
            chain.text += std::to_string(k) + ".0 / 2.0 / " + variable;
            term = k / 2.0 / v;
            break;
        }
        chain.value += sign * term;
    }
    return chain;
}

// The program run to its end; the named variables it set, as numbers.
std::vector<double> RunForValues(const std::string &program, const std::vector<const char *> &names,
                                 std::string *errors)
{
    PWScriptMessageList messages;
    PWString code;
    CompileProgram(program.c_str(), &code, &messages);
    for (int32_t i = 1; i <= messages.MessageCount(); ++i)
        if (messages.Message(i)->severity == kPWScriptError)
            *errors += (errors->empty() ? "" : " ") + std::to_string(messages.Message(i)->code);
    std::vector<double> values;
    if (!errors->empty())
        return values;
    PWScriptVM vm;
    vm.SetStepLimit(10000000);
    EXPECT_EQ(kPWVMRunning, vm.Load(code));
    EXPECT_EQ(kPWVMExited, vm.Run());
    for (const char *name : names) {
        const PWScriptValue *v = vm.Variables().Find(name);
        values.push_back(v ? v->GetElement(0, 0) : NAN);
    }
    return values;
}

// Every pass walks a chain of binary operators in a loop: 100,000 terms
// compile and run, as a declaration's initialiser and as an assignment,
// and the work grows with the length, not with its square.
TEST_F(ScriptCompiler, LongChainsOfOperatorsCompileAndRun)
{
    const Chain ints = MakeChain(100000, false, 1), floats = MakeChain(100000, true, 2);
    std::string errors;
    std::vector<double> values = RunForValues("void main() { int a = 3; float h = 0.5; int s = " + ints.text +
                                                  "; float f = 0.0; f = " + floats.text +
                                                  "; setenv(\"s\", s); setenv(\"f\", f); exit(0); }",
                                              {"s", "f"}, &errors);
    ASSERT_EQ("", errors);
    EXPECT_EQ(ints.value, values[0]);
    EXPECT_EQ(floats.value, values[1]);

    // ">" swaps its operands, so the chain continues in the second one;
    // "=" associates to the left too and only warns, once per operator
    // (30,000 frames of recursion would overflow a 1 MB stack).
    std::string compare = "a", assign = "x";
    for (int i = 0; i < 100000; ++i)
        compare += " > -1";
    for (int i = 0; i < 30000; ++i)
        assign += " = a";
    values = RunForValues("void main() { int a = 3; int x = 0; int c = " + compare + "; " + assign +
                              "; setenv(\"c\", c); setenv(\"x\", x); exit(0); }",
                          {"c", "x"}, &errors);
    ASSERT_EQ("", errors);
    EXPECT_EQ(1, values[0]);
    EXPECT_EQ(0, values[1]);

    // A chain of comparisons over computed terms: "<" and "<=" continue
    // the chain in their first operand, ">" and ">=" (swapped) in their
    // second, so each of those once kept a temporary for its term while the
    // rest was computed, and 251 of them ran out of slots.
    std::string comparisons = "-a";
    int chained = -3;
    uint32_t seed = 4;
    for (int i = 1; i < 100000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int k = (int)(seed >> 8) % 7, term = k % 3 == 0 ? -3 : k % 3 == 1 ? 3 * k : k - 3;
        const char *op = "";
        switch ((seed >> 16) % 8) {
        case 0:
            op = " < ", chained = chained < term;
            break;
        case 1:
            op = " <= ", chained = chained <= term;
            break;
        case 2:
            op = " == ", chained = chained == term;
            break;
        case 3:
            op = " != ", chained = chained != term;
            break;
        case 4:
        case 5:
            op = " > ", chained = chained > term;
            break;
        default:
            op = " >= ", chained = chained >= term;
            break;
        }
        comparisons += op + std::string(k % 3 == 0 ? "-a" : k % 3 == 1 ? "a * " + std::to_string(k) : std::to_string(k) + " - a");
    }
    values = RunForValues("void main() { int a = 3; int c = " + comparisons + "; setenv(\"c\", c); exit(0); }", {"c"},
                          &errors);
    ASSERT_EQ("", errors);
    EXPECT_EQ(chained, values[0]);

    int64_t steps[2] = {0, 0};
    for (int l = 0; l < 2; ++l) {
        const Chain chain = MakeChain(20000 << l, true, 3);
        const int64_t before = PWScriptWalkSteps();
        values = RunForValues("void main() { float h = 0.5; float f = " + chain.text +
                                  "; setenv(\"f\", f); exit(0); }",
                              {"f"}, &errors);
        steps[l] = PWScriptWalkSteps() - before;
        ASSERT_EQ("", errors);
        EXPECT_EQ(chain.value, values[0]);
    }
    EXPECT_GT(steps[0], 20000);
    EXPECT_LT(steps[1], steps[0] * 21 / 10);
}

// Brackets, calls and prefix operators still nest at most
// kPWScriptMaxNesting deep: 400 levels of each kind run, one more is refused
// with message 18 over the part too deep (more than the one token a syntax
// error covers), in a declaration and in an assignment alike.
TEST_F(ScriptCompiler, TrueNestingStopsAtTheLimitWithAMessage)
{
    const auto nested = [](int depth, int kind) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            const int k = kind < 3 ? kind : i % 3;
            open += k == 0 ? "(" : k == 1 ? "abs(" : "- ";
            close += k == 2 ? "" : ")";
        }
        return open + "a" + close;
    };
    for (int kind = 0; kind < 4; ++kind) {
        std::string errors;
        const std::vector<double> values = RunForValues("void main() { int a = -3; int x = " +
                                                            nested(kPWScriptMaxNesting, kind) +
                                                            "; setenv(\"x\", x); exit(0); }",
                                                        {"x"}, &errors);
        ASSERT_EQ("", errors) << kind;
        EXPECT_EQ(kind == 1 || kind == 3 ? 3 : -3, values[0]) << kind;
    }
    for (int depth : {kPWScriptMaxNesting + 1, 10000}) {
        for (int kind = 0; kind < 4; ++kind) {
            const std::string deep = nested(depth, kind);
            for (const std::string &program : {"void main() { int a = 1; int x = " + deep + "; }",
                                               "void main() { int a = 1; int x = 0; x = " + deep + "; }"}) {
                PWScriptMessageList messages;
                PWString code;
                CompileProgram(program.c_str(), &code, &messages);
                ASSERT_EQ(1, messages.MessageCount()) << depth << " " << kind;
                const PWScriptMessage *m = messages.Message(1);
                EXPECT_EQ(18, m->code);
                const int32_t start = (int32_t)program.find(deep);
                EXPECT_GE(m->position, start);
                EXPECT_GT(m->length, 2);
                EXPECT_LE(m->position + m->length, start + (int32_t)deep.size());
            }
        }
    }
}

// Nesting to the limit holds few slots however the levels nest: a bracket
// after a computed operand, the program's own functions called within
// their arguments (each call's frame starts above every slot in use), a
// swapped comparison, a built-in within the program's own function; each
// level's value is worked out inside out.
TEST_F(ScriptCompiler, NestingToTheLimitFitsInTheSlots)
{
    struct Level {
        const char *open;
        int (*value)(int inner);  // with a = -3
    };
    const Level levels[] = {
        {"-a * 2 + (", [](int v) { return 6 + v; }},
        {"f(", [](int v) { return v + 1; }},
        {"g(a * 2, ", [](int v) { return v + 6; }},
        {"-a > (", [](int v) { return 3 > v ? 1 : 0; }},
        {"abs(", [](int v) { return v < 0 ? -v : v; }},
    };
    // Each form alone, the program's own function and a built-in in turn,
    // and all the forms in turn.
    const std::vector<std::vector<int>> kinds = {{0}, {1}, {2}, {3}, {1, 4}, {0, 1, 2, 3, 4}};
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        std::string open, close;
        int value = -3;
        for (int i = kPWScriptMaxNesting - 1; i >= 0; --i) {
            const Level &level = levels[kinds[kind][(size_t)i % kinds[kind].size()]];
            open = level.open + open;
            close += ")";
            value = level.value(value);
        }
        std::string errors;
        const std::vector<double> values =
            RunForValues("int f(int v) { return v + 1; } int g(int p, int q) { return q - p; } "
                         "void main() { int a = -3; int x = " + open + "a" + close + "; setenv(\"x\", x); exit(0); }",
                         {"x"}, &errors);
        ASSERT_EQ("", errors) << kind;
        EXPECT_EQ(value, values[0]) << kind;
    }
}

// A statement between setenv("a", 0) and setenv("b", 0) in main, run with
// live variables still to be used after it: its values, its errors, where
// the first error is from the statement's start, and its instructions with
// the slots left out (constants kept), so that the same order of work reads
// the same however many slots are taken. x is used after the statement
// unless xDies: then its last use is in the statement.
struct Crowded {
    std::string errors;
    int32_t errorAt = -1;
    std::vector<double> values;  // s, g, x and y (no x when it dies)
    std::vector<std::string> work;
};

Crowded CompileCrowded(const std::string &statement, int live, bool xDies = false)
{
    std::string program = "int g = 0;\n"
                          "int t(int v) { g = g * 2 + 1; return v + 1; }\n"
                          "int f2(int a, int b) { g = g * 3 + a; return a * 3 - b; }\n"
                          "int m(int a, int b, int c) { return a + 0 * (b + c); }\n"
                          "int r(int &a) { a = a + 10; g = g + a; return a; }\n"
                          "int br(int &v, int d) { v = v + d; return v; }\n"
                          "int many7(int a, int b, int c, int d, int e, int f, int h) {\n"
                          "    g = g * 2 + a - e; return a - b + c - d + e - f + h; }\n"
                          "void main() {\n    srand(7);\n";
    std::string sum = "0";
    for (int i = 0; i < live; ++i) {
        program += "    int v" + std::to_string(i) + " = " + std::to_string(i + 1) + ";\n";
        sum += " + v" + std::to_string(i);
    }
    program += "    int x = 3; int y = 4;\n    setenv(\"a\", 0);\n    int s = " + statement + ";\n    setenv(\"b\", 0);\n    setenv(\"s\", s); setenv(\"g\", g); " +
               (xDies ? "" : "setenv(\"x\", x); ") + "setenv(\"y\", y);\n    setenv(\"sum\", " + sum +
               ");\n    exit(0);\n}\n";
    Crowded out;
    out.values = RunForValues(program, xDies ? std::vector<const char *>{"s", "g", "y"}
                                             : std::vector<const char *>{"s", "g", "x", "y"},
                              &out.errors);
    PWScriptMessageList messages;
    PWString code;
    CompileProgram(program.c_str(), &code, &messages);
    for (int32_t i = messages.MessageCount(); i >= 1; --i) {
        const PWScriptMessage *m = messages.Message(i);
        const std::string line = m->excerpt.Text();
        const size_t start = line.find("int s = ");
        if (m->severity == kPWScriptError)
            out.errorAt = start == std::string::npos ? -1 : m->caretColumn - (int32_t)(start + 8);
    }
    PWScriptInstruction instruction;
    bool inside = false;
    for (int32_t at = 0; out.errors.empty() && at < code.Length(); at += instruction.length) {
        if (PWScriptDecode(code.Text(), code.Length(), at, &instruction) || instruction.length <= 0)
            break;
        if (instruction.opcode == kPWScriptOpSetenv && instruction.kinds[1] == kPWOperandString) {
            const char name = code.Text()[instruction.textAt[1]];
            inside = name == 'a' ? true : name == 'b' ? false : inside;
            continue;
        }
        if (!inside)
            continue;
        std::string step = std::to_string(instruction.opcode);
        for (int32_t k = 0; k <= instruction.count; ++k)
            step += instruction.kinds[k] <= kPWOperandLastRegister
                        ? " r"
                        : " " + std::to_string(instruction.kinds[k]) + ":" + std::to_string(instruction.values[k]);
        out.work.push_back(step);
    }
    return out;
}

// Whether a program computes what it says does not depend on how many
// other variables are live. A statement that fits in the slots left is
// computed in the order written, as when few are live; one that does not
// computes its parts in another order only where they cannot observe each
// other (assignments, calls of the program's own functions, which change
// g, and rnd keep their order); else it is refused with message 65.
TEST_F(ScriptCompiler, CrowdedStatementsComputeWhatTheyAreWrittenToCompute)
{
    enum Outcome { kAsWritten, kReordered, kRefused };
    struct Case {
        const char *statement;
        int live;
        Outcome outcome;
    };
    const Case cases[] = {
        // Fits as written, though an estimate of the slots said otherwise.
        {"many7((x = x + 5), 5, 5, 6, f2((x = x + 6), (x = x + 2)), 5, 5)", 240, kAsWritten},
        {"f2(f2(6, f2(f2(f2((x = x + 9), y), f2(f2(f2((y = y - 7), f2(7, (x = x * 5))), (y = y + 4)), t(9))), 2)), 7)",
         229, kAsWritten},
        {"m(x, (x = 5), f2(t(1), f2(t(2), f2(t(3), t(4)))))", 200, kAsWritten},
        // Does not fit as written: x is still read before (x = 5), the
        // calls run in their order.
        {"m(x, (x = 5), f2(t(1), f2(t(2), f2(t(3), t(4)))))", 240, kReordered},
        {"m((x = x * 2) + y, t(x), f2(t(1), f2(t(2), f2(t(3), t(4)))))", 239, kReordered},
        {"m((int)rnd(90.0), f2(t(1), f2(t(2), f2(t(3), (int)rnd(50.0)))), (int)rnd(70.0))", 240, kReordered},
        {"f2(r(y), f2(y + 1, f2(y + 2, f2(y + 3, f2(y + 4, r(x))))))", 239, kReordered},
        // Pure parts between calls move freely.
        {"x * 2 + (y * 3 + (x * 4 + (y * 5 + (x * 6 + (y * 7 + (x * 8 + (y * 9 + t(x))))))))", 246, kReordered},
        {"f2(x * 2, f2(x * 3, f2(x * 4, f2(x * 5, f2(x * 6, t(x))))))", 243, kReordered},
        // Each call must wait for the one written before it, which holds a
        // slot meanwhile: no order fits.
        {"f2(t(1), f2(t(2), f2(t(3), f2(t(4), f2(t(5), f2(t(6), f2(t(7), f2(t(8), t(9)))))))))", 240, kRefused},
        {"f2(x, f2(x * 2, f2(x * 3, f2(x * 4, f2(x * 5, f2(x * 6, (x = 7)))))))", 240, kRefused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.statement) + " with " + std::to_string(c.live) + " live");
        const Crowded alone = CompileCrowded(c.statement, 0), crowded = CompileCrowded(c.statement, c.live);
        ASSERT_EQ("", alone.errors);
        if (c.outcome == kRefused) {
            EXPECT_EQ("65", crowded.errors);
            EXPECT_GE(crowded.errorAt, 0);
            EXPECT_LT(crowded.errorAt, (int32_t)strlen(c.statement));
            continue;
        }
        EXPECT_EQ("", crowded.errors);
        if (!crowded.errors.empty())
            continue;
        EXPECT_EQ(alone.values, crowded.values);
        if (c.outcome == kAsWritten)
            EXPECT_EQ(alone.work, crowded.work);
        else
            EXPECT_NE(alone.work, crowded.work);
    }
}

// Where a statement stops fitting as more variables are live, each compile
// either computes what is written or refuses the statement with message 65
// inside it, whichever order was tried. x's last use is in the statement:
// a call whose argument x was copied early must not place x again once its
// slot is given back (that slot was held to the end of the function).
TEST_F(ScriptCompiler, CrowdedStatementsAreComputedOrRefusedAtTheirPlace)
{
    for (const char *statement :
         {"f2(x, br(y, 8))", "f2(x, f2(br(y, 8), f2(f2(9, 3), 2)))", "f2(x, r(y))", "m(x, r(y), t(x))", "f2(t(x), f2(x, r(y)))",
          "m(x * 2, r(y), f2(x, r(y)))"}) {
        SCOPED_TRACE(statement);
        const Crowded alone = CompileCrowded(statement, 0, true);
        ASSERT_EQ("", alone.errors);
        int computed = 0, refused = 0;
        for (int live = 236; live <= 249; ++live) {
            SCOPED_TRACE(live);
            const Crowded crowded = CompileCrowded(statement, live, true);
            if (crowded.errors.empty()) {
                ++computed;
                EXPECT_EQ(alone.values, crowded.values);
                continue;
            }
            ++refused;
            EXPECT_EQ("65", crowded.errors);
            EXPECT_GE(crowded.errorAt, 0);
            EXPECT_LT(crowded.errorAt, (int32_t)strlen(statement));
        }
        EXPECT_GT(computed, 0);
        EXPECT_GT(refused, 0);
    }
}

// The limit the README gives for a chain of > and >= over calls with an
// effect: the terms are computed from the last written to the first, each
// holding its value, so with s and `live` other variables still to be used
// and t taking one argument, 249 - live terms fit and one more is refused.
// A chain of < over the same calls holds nothing and has no such limit.
TEST_F(ScriptCompiler, AChainOfCallsWithEffectsHoldsAValueForEachTerm)
{
    const auto chain = [](int terms, int live, const char *op, int *value, int *g) {
        std::string program = "int g = 0;\nint t(int v) { g = (g * 7 + v) % 10007; return v % 3; }\n"
                              "void main() {\n";
        std::string sum = "0";
        for (int i = 0; i < live; ++i) {
            program += "    int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
            sum += " + v" + std::to_string(i);
        }
        program += "    int s = t(0)";
        *value = 0;
        for (int k = 1; k < terms; ++k) {
            program += std::string(" ") + op + " t(" + std::to_string(k) + ")";
            *value = op[0] == '<' ? *value < k % 3 : op[1] ? *value >= k % 3 : *value > k % 3;
        }
        // > and >= swap their operands: the last term is called first.
        *g = 0;
        for (int i = 0; i < terms; ++i)
            *g = (*g * 7 + (op[0] == '>' ? terms - 1 - i : i)) % 10007;
        return program + ";\n    setenv(\"s\", s); setenv(\"g\", g); setenv(\"sum\", " + sum +
               ");\n    exit(0);\n}\n";
    };
    struct Case {
        const char *op;
        int live, terms;
        bool fits;
    };
    const Case cases[] = {
        {">=", 0, 249, true}, {">=", 0, 250, false}, {">", 100, 149, true},
        {">", 100, 150, false}, {"<", 100, 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.terms) + " terms, " + std::to_string(c.live) +
                     " live");
        int value = 0, g = 0;
        const std::string program = chain(c.terms, c.live, c.op, &value, &g);
        std::string errors;
        const std::vector<double> values = RunForValues(program, {"s", "g"}, &errors);
        if (!c.fits) {
            EXPECT_EQ("65", errors);
            continue;
        }
        ASSERT_EQ("", errors);
        EXPECT_EQ(value, values[0]);
        EXPECT_EQ(g, values[1]);
    }
}

TEST_F(ScriptCompiler, ScopesFindTheirNamesAtEverySize)
{
    // Few declarations are compared in turn, many go through the hash
    // table: both must answer alike, exactly and case-sensitively.
    for (int n : {1, 8, 9, 40}) {
        PWScriptScope scope(nullptr);
        for (int i = 0; i < n; ++i) {
            const std::string name = "v" + std::to_string(i);
            ASSERT_EQ(0, scope.Declare(PWString(name.c_str()), 'i', kPWScriptNoSlot, i, false, false)) << n;
        }
        EXPECT_EQ(60, scope.Declare(PWString("v0"), 'f', kPWScriptNoSlot, 0, false, false)) << n;
        for (int i = 0; i < n; ++i) {
            const std::string name = "v" + std::to_string(i);
            const PWScriptDeclaration *d = scope.FindLocal(PWString(name.c_str()));
            ASSERT_NE(nullptr, d) << n << " " << name;
            EXPECT_EQ(i, d->tokenIndex);
            EXPECT_EQ('i', d->type);
        }
        for (const char *absent : {"V0", "v", "v00", "", "x"})
            EXPECT_EQ(nullptr, scope.FindLocal(PWString(absent))) << n << " " << absent;
        PWScriptDeclaration *found = nullptr;
        EXPECT_EQ(27, scope.Lookup(PWString("V1"), &found));
        scope.Clear();
        EXPECT_EQ(nullptr, scope.FindLocal(PWString("v0")));
        EXPECT_EQ(0, scope.Declare(PWString("v0"), 's', kPWScriptNoSlot, 7, false, false));
        EXPECT_EQ(7, scope.FindLocal(PWString("v0"))->tokenIndex);
    }
}

TEST_F(ScriptCompiler, TreeRecordsAreReusedAndSharedAcrossThreads)
{
    // A record given back comes back for the next one of its size; sizes
    // beyond the kept ones go straight to the heap.
    void *a = PWScriptTakeRecord(40);
    memset(a, 0x5A, 40);
    PWScriptGiveRecord(a, 40);
    void *b = PWScriptTakeRecord(33);  // the same 48-byte class
    EXPECT_EQ(a, b);
    memset(b, 0xA5, 48);
    PWScriptGiveRecord(b, 33);
    void *big = PWScriptTakeRecord(4096);
    memset(big, 1, 4096);
    PWScriptGiveRecord(big, 4096);
    PWScriptGiveRecord(nullptr, 16);

    // Programs compiled side by side give the same code as one alone.
    std::string program;
    for (int f = 0; f < 60; ++f)
        program += "int f" + std::to_string(f) + "(int a) { int c = a * 3 + 1; if (c > 10) { c = c - 7; } "
                   "while (c > 100) { c = c / 2; } return c + a; }\n";
    program += "void main() { exit(f59(4)); }";
    const Outcome alone = RunProgram(program.c_str());
    ASSERT_EQ("", alone.errors);
    EXPECT_EQ(10, alone.result);  // 13 - 7 + 4
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < 5; ++r) {
                PWScriptMessageList messages;
                PWString code;
                CompileProgram(program.c_str(), &code, &messages);
                if (!messages.HasErrors() && code.Length() == alone.code.Length() &&
                    memcmp(code.Text(), alone.code.Text(), (size_t)code.Length()) == 0)
                    ++same[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(4, 5), same);
}
