/*
 * Tests PWCommandInterpreter through Evaluate, EvaluateExpression and Run. Describe turns each
 * result into a tagged string: "i", "d", "t" or "b" followed by the value, or "none". Expression
 * tables cover precedence, texts, short math names, named functions and values that would
 * overflow. Other tests bound nesting depth, tie rnd to seed, run statements into a
 * PWCommandOutput and extend CallFunction in a subclass.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "framework/core/PWRandom.h"
#include "script/PWCommandInterpreter.h"

namespace {

std::string Describe(const PWCommandValue &v)
{
    const char *t;
    int n;
    switch (v.GetKind()) {
    case PWCommandValue::kInteger: return "i " + std::to_string(v.AsInt());
    case PWCommandValue::kDouble: {
        char buf[64];
        // Doubles are printed with %.17g, so whole and exact values show without trailing noise:
        // 2.0 shows as "d 2", 13.5 as "d 13.5".
        snprintf(buf, sizeof buf, "d %.17g", v.AsDouble());
        return buf;
    }
    case PWCommandValue::kText:
    case PWCommandValue::kBorrowedText:
        v.GetText(&t, &n);
        return std::string(v.GetKind() == PWCommandValue::kText ? "t " : "b ") + std::string(t, (size_t)n);
    default: return "none";
    }
}

std::string Eval(PWCommandInterpreter *interpreter, const char *text)
{
    PWCommandValue v;
    // A false return fails the test, but the value is still described, so a single mistake reports
    // both problems.
    EXPECT_TRUE(interpreter->Evaluate(PWString(text), &v)) << text;
    return Describe(v);
}

std::string RunScript(PWCommandInterpreter *interpreter, const char *script, bool *ok = nullptr)
{
    PWCommandOutput output;
    const bool result = interpreter->Run(PWString(script), &output, 0);
    if (ok)
        *ok = result;
    // After each Run the interpreter must hold no output. Copying Length bytes keeps "\r\n" and
    // other control characters intact.
    EXPECT_EQ(nullptr, interpreter->Output());
    return std::string(output.Text().Text(), (size_t)output.Text().Length());
}

}  // namespace

TEST(CommandInterpreter, Expressions)
{
    // The expected values give worked traces. "2 + 3 * 4 ^ 2" is 2 + 3 * 16 = 50. Shift counts
    // wrap modulo 32, so 1 << 35 is 8 and 1 << 33 is 2. Doubles beyond the int range saturate when
    // used as integers: 3000000000.0 | 0 gives 2147483647.
    const struct {
        const char *text, *expected;
    } cases[] = {
        // precedence classes and left grouping
        {"2 + 3 * 4 ^ 2", "d 50"},
        {"10 - 4 - 3", "d 3"},
        {"7 % 3", "i 1"},
        {"1 << 35", "i 8"},
        {"(1 + 2) * 3", "d 9"},
        {"5 == 5.0", "i 1"},
        {"2 ** 3", "d 6"},  // "**" multiplies
        {"1 | 2 == 2", "i 1"},
        {"-8 >> 1", "i -4"},
        // texts
        {"\"ab\" + \"cd\"", "t abcd"},
        {"\"ab\" == \"cd\"", "i 1"},
        {"\"ab\" \"cd\"", "t abcd"},  // joined by the preprocessor
        {"\"a\\tb\"", "t a\tb"},
        {"\"odd\\q\"", "t odd\\q"},
        {"'ab'", "i 24930"},
        {"\"ab\" + 5", "t ab"},
        {"x + 1", "none"},
        // math functions by three or four letters
        {"floor(2.7)", "d 2"},
        {"flor(2.7)", "d 2"},
        {"trunc(2.7)", "d 2"},
        {"round(-2.5)", "d -2"},
        {"trwv(3)", "d 1"},
        {"sqwv(1)", "d 1"},
        {"sqwv(1.5)", "d 0"},
        {"abs(-3)", "i 3"},
        {"pos(-2.5)", "d 0"},
        {"val(\"12\") + val(\"1.5\")", "d 13.5"},
        {"str(2.5) + str(7)", "t 2.57"},
        {"len(\"abc\") + 0", "d 3"},
        {"len(\"abc\")", "i 3"},
        {"sqrt(\"16\")", "d 4"},
        {"absolute(3)", "none"},  // six letters: a call nobody answers
        // named functions
        {"strlen(\"abc\")", "i 3"},
        {"max(2, 7)", "d 7"},
        {"min(2, 7)", "d 2"},
        {"sprintf(\"%d-%s\", 4, \"x\")", "t 4-x"},
        // no assignment: a lone '=' is no operator
        {"x = 1 + 2", "none"},
        {"true + false", "d 1"},
        {"", "t "},  // borrowed texts are copied out of the preprocessed text
        {"1 +", "d 1"},
        // mended faults
        {"-2147483648 % -1", "i 0"},
        {"-(1 + 2)", "d -3"},
        {"- (1 + 2)", "d -3"},
        {"!(1 == 1)", "i 0"},
        {"(1 + 2) * -(2)", "d -6"},
        {"- 3", "i -3"},
        {"- 2.5", "d -2.5"},
        {"1 << 33", "i 2"},
        {"-1 << -1", "i -2147483648"},
        {"3000000000.0 | 0", "i 2147483647"},
        {"3e9", "i 3"},  // no '.': an integer
        {"-3000000000.0 | 0", "i -2147483648"},
        {"(0.0 / 0) | 5", "i 5"},
        {"(1+2)x", "none"},
        {"(1 + 2", "none"},
    };
    PWCommandInterpreter interpreter;
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, Eval(&interpreter, c.text)) << c.text;
}

TEST(CommandInterpreter, NestingIsBounded)
{
    PWCommandInterpreter interpreter;
    // Too deep a part is none; what lies around it still applies ('!' of
    // none is 1, max of 1 and none is 1.0).
    const struct {
        const char *unit, *expected;
    } cases[] = {{"(", "none"}, {"-(", "none"}, {"!(", nullptr}, {"!", nullptr},
                 {"abs(", "d 0"}, {"max(1,", "d 1"}};
    for (const auto &c : cases) {
        std::string text;
        // Builds 100000 copies of the unit around a 1. Units ending in '(' or ',' also get 100000
        // closing brackets, so only the depth, not any imbalance, is tested.
        for (int i = 0; i < 100000; ++i)
            text += c.unit;
        text += "1";
        if (c.unit[strlen(c.unit) - 1] == '(' || c.unit[strlen(c.unit) - 1] == ',')
            text += std::string(100000, ')');
        PWCommandValue v;
        interpreter.EvaluateExpression(text.c_str(), (int)text.size(), &v);
        // For "!(" and "!" no value is checked, only that evaluation returns.
        if (c.expected) {
            EXPECT_EQ(c.expected, Describe(v)) << c.unit;
        }
    }
    // Shallow nesting still works.
    EXPECT_EQ("d -7", Eval(&interpreter, "-(((((((3 + 4)))))))"));
    std::string blocks;
    // 50000 unclosed nested if blocks must run without printing, while three closed ones still
    // print.
    for (int i = 0; i < 50000; ++i)
        blocks += "if (1) {";
    blocks += "print(\"deep\");";
    EXPECT_EQ("", RunScript(&interpreter, blocks.c_str()));
    EXPECT_EQ("ok", RunScript(&interpreter, "if (1) { if (1) { if (1) { print(\"ok\"); } } }"));
}

TEST(CommandInterpreter, RandomNumbersUseTheInterpretersOwnGenerator)
{
    PWCommandInterpreter interpreter;
    PWCommandValue v;
    interpreter.Evaluate(PWString("seed(7)"), &v);
    uint32_t state = 7;
    bool spread = false;
    // Each rnd(1000) must equal the next PWRandomStep state from seed 7, taking bits 16 to 30 and
    // scaling them by 1000 / 32767, so results lie between 0 and 1000 inclusive.
    for (int i = 0; i < 50; ++i) {
        interpreter.Evaluate(PWString("rnd(1000)"), &v);
        state = PWRandomStep(state);
        EXPECT_DOUBLE_EQ((double)((state >> 16) & 0x7FFF) * 1000 / 32767.0, v.AsDouble());
        EXPECT_LE(v.AsDouble(), 1000.0);
        spread = spread || v.AsDouble() > 500;
    }
    EXPECT_TRUE(spread);
    // A double seeds with its rotated low word; the same seed repeats the sequence.
    PWCommandValue a, b;
    interpreter.Evaluate(PWString("seed(2.5) + rnd(1) + rnd(1)"), &a);
    interpreter.Evaluate(PWString("seed(2.5) + rnd(1) + rnd(1)"), &b);
    EXPECT_EQ(a.AsDouble(), b.AsDouble());
}

TEST(CommandInterpreter, Statements)
{
    PWCommandInterpreter interpreter;
    EXPECT_EQ("a", RunScript(&interpreter, "if (1) { print(\"a\"); } else { print(\"b\"); }"));
    EXPECT_EQ("b", RunScript(&interpreter, "if (0) { print(\"a\"); } else { print(\"b\"); }"));
    // The stray ';' before else does not break the if, and print("") adds nothing.
    EXPECT_EQ("b", RunScript(&interpreter, "if (false) { print(\"a\"); }; else { print(\"b\"); } print(\"\");"));
    // The final print has no ';' and is not run.
    EXPECT_EQ("1", RunScript(&interpreter, "print(\"1\"); print(\"not run\")"));
    // i and f in a row start an if statement anywhere outside strings.
    EXPECT_EQ("z", RunScript(&interpreter, "notify(1); print(\"y\"); { print(\"z\"); } "));
    EXPECT_EQ("if", RunScript(&interpreter, "print(\"if\");"));
    EXPECT_EQ("3 items, .1f", RunScript(&interpreter, "printf(\"%d items, %5.1f\", 3, 2.5);"));
    // A %s with no argument left prints nothing, and a lone trailing '%' is kept as it is.
    EXPECT_EQ("100%|%x|A|2.5|none:|%", RunScript(&interpreter,
        "printf(\"%d%%|%x|%c|%f|none:%s|%\", 100, 65, 2.5);"));
    // print of a number prints nothing.
    EXPECT_EQ("", RunScript(&interpreter, "print(5); print(\"\");"));
    EXPECT_EQ("line\r\n", RunScript(&interpreter, "print(\"line\\r\\n\");"));
    // Comments go; macros persist from one run to the next.
    EXPECT_EQ("hi", RunScript(&interpreter, "#define GREETING \"hi\"\nprint(GREETING); // done"));
    EXPECT_EQ("hi", RunScript(&interpreter, "print(/* a */ GREETING);"));
    bool ok = true;
    // The unclosed comment makes Run return false, but output already produced before it is kept.
    EXPECT_EQ("a", RunScript(&interpreter, "print(\"a\"); /* never closed", &ok));
    EXPECT_FALSE(ok);

    PWCommandOutput output;
    interpreter.Run(PWString("print( \"raw\" ); "), &output, PWCommandInterpreter::kRunPreprocessed);
    EXPECT_STREQ("raw", output.Text().Text());
}

TEST(CommandInterpreter, StandardOutputAndDerivedFunctions)
{
    class Derived : public PWCommandInterpreter {
    public:
        // Compares name by length, since the name is not terminated. A return of 1 means handled;
        // every other name falls through to the base, so max still works and an unknown call like
        // nothing(1) does not stop the run.
        int CallFunction(const char *name, int length, PWCommandArgs *args, PWCommandValue *value) override
        {
            if (length == 5 && !memcmp(name, "twice", 5)) {
                value->SetInt(args->Int(1) * 2);
                return 1;
            }
            return PWCommandInterpreter::CallFunction(name, length, args, value);
        }
    } interpreter;
    PWStringWriter standardOutput;
    interpreter.SetStandardOutput(&standardOutput);
    // stdout writes to the standard output writer, not to the run's output, which holds only "42".
    // twice(3) + max(4, 8) is 6 + 8, a double.
    EXPECT_EQ("42", RunScript(&interpreter, "stdout(\"out\"); printf(\"%d\", twice(21)); nothing(1);"));
    EXPECT_STREQ("out", standardOutput.String().Text());
    EXPECT_EQ("d 14", Eval(&interpreter, "twice(3) + max(4, 8)"));
}

TEST(CommandInterpreter, ArgumentsReadMissingPositionsAsZero)
{
    PWCommandArgs args;
    args.AddValue()->SetText("12", 2);
    args.AddValue()->SetDouble(2.75);
    const char *t;
    int n;
    // Positions count from 1. The text "12" reads as Int 0, 2.75 truncates to 2, and missing
    // positions give 0, an empty text with n = 0 and nothing to append.
    EXPECT_TRUE(args.IsText(1));
    EXPECT_EQ(0, args.Int(1));
    EXPECT_EQ(2, args.Int(2));
    EXPECT_EQ(0, args.Int(3));
    EXPECT_EQ(0.0, args.Double(9));
    EXPECT_FALSE(args.Text(3, &t, &n));
    EXPECT_EQ(0, n);
    PWString s;
    args.AppendText(2, &s);
    args.AppendText(3, &s);
    EXPECT_STREQ("2.75", s.Text());
}
