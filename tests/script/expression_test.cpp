/*
 * Tests compiling script expressions into node trees. Each tree is rendered as compact text and
 * checked, together with its message codes and success flag, against tables of cases. Compile runs
 * the compiler on one text and collects its result flag, shape and codes. ExpectShapes checks each
 * case and also requires the flag to be true exactly when no non-warning code came. The other
 * tests use the compiler and trees directly: cached and volatile evaluation, nesting limits, very
 * long operator chains, and a cast inserted in place. The fixture calls PWScriptInit before every
 * test and deletes shutdown objects once after the suite.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/PWRandom.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptExpression.h"
#include "script/PWScriptMessages.h"
#include "script/PWScriptTokenizer.h"
#include "script/PWScriptVariableTable.h"

namespace {

// Test fixture for this file; SetUp runs before each test, while TearDownTestSuite runs once after
// the last one.
class ScriptExpression : public ::testing::Test {
protected:
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

// The tree as text: constants by value, variables by name, others as
// (kind children...).
std::string Shape(const PWScriptNode &n)
{
    // Operands print as their name, a quoted string, or a number: int types as "%.0f" with no
    // decimals, others as "%g" plus "f". For example, 0.25 prints as "0.25f" and the int 3 prints
    // as "3".
    if (n.kind == kPWNodeOperand) {
        if (n.HasName())
            return n.name.Text();
        if (n.value.ElementType() == 's') {
            PWString text;
            n.value.GetElementText(0, 0, &text);
            return std::string("\"") + text.Text() + "\"";
        }
        char text[48];
        snprintf(text, sizeof text, n.type == 'i' ? "%.0f" : "%gf", n.value.GetElement(0, 0));
        // A 'v' operand prints as "<>", which is the shape every failing case in the tables
        // expects at the root.
        return n.type == 'v' ? "<>" : text;
    }
    // An inner node prints as its kind number followed by each child's shape, recursing once per
    // tree level.
    std::string out = "(" + std::to_string(n.kind);
    for (int32_t i = 0; i < n.childCount; ++i)
        out += " " + Shape(*n.Child(i));
    return out + ")";
}

// Outcome of one Compile call.
struct Compiled {
    bool ok;
    std::string shape;
    // Codes are joined by single spaces in list order, so two warnings read "63W 62W".
    std::string codes;  // every message code, warnings marked W
};

// With no table given, a fresh empty one is used, so every name is unknown and takes the default
// type with no message.
Compiled Compile(const char *text, int type, PWScriptVariableTable *variables = nullptr)
{
    PWScriptVariableTable own;
    PWScriptExpression e;
    PWScriptMessageList m;
    Compiled c;
    c.ok = PWScriptCompileExpression(&e, text, -1, type, variables ? variables : &own, &m);
    // The shape is taken even when compilation fails, which is where the "<>" root of failing
    // cases comes from.
    c.shape = Shape(e.Root());
    // Messages are numbered from 1 to MessageCount.
    for (int32_t i = 1; i <= m.MessageCount(); ++i) {
        c.codes += (c.codes.empty() ? "" : " ") + std::to_string(m.Message(i)->code);
        if (m.Message(i)->severity == kPWScriptWarning)
            c.codes += "W";
    }
    return c;
}

// Floats a, b, c, x and ints n, m.
void SetVariables(PWScriptVariableTable *v)
{
    v->SetFloat("a", 1);
    v->SetFloat("b", 2);
    v->SetFloat("c", 3);
    v->SetFloat("x", 4);
    v->SetInt("n", 5);
    v->SetInt("m", 6);
}

// One table row: source text, the result type to compile to, and the expected shape and codes.
struct ShapeCase {
    std::string text;
    int type;
    std::string shape;
    const char *codes;
};

// Each case's tree and messages; it compiles exactly when no error came.
void ExpectShapes(const std::vector<ShapeCase> &cases, PWScriptVariableTable *v)
{
    for (const ShapeCase &c : cases) {
        const Compiled r = Compile(c.text.c_str(), c.type, v);
        EXPECT_EQ(c.shape, r.shape) << c.text;
        EXPECT_EQ(c.codes, r.codes) << c.text;
        // Empty codes hold no digit and so count as no error. Otherwise each space-separated code
        // is checked, and any code not ending in 'W' is an error: "63W 62W" gives false, while
        // "49W 35" gives true.
        const bool anyError = (" " + r.codes + " ").find_first_of("0123456789") != std::string::npos &&
                              [&] {
                                  for (size_t i = 0; i < r.codes.size();) {
                                      size_t end = r.codes.find(' ', i);
                                      if (end == std::string::npos)
                                          end = r.codes.size();
                                      if (r.codes[end - 1] != 'W')
                                          return true;
                                      i = end + 1;
                                  }
                                  return false;
                              }();
        // The compile result must be true exactly when every message was a warning.
        EXPECT_EQ(!anyError, r.ok) << c.text;
    }
}

}  // namespace

TEST_F(ScriptExpression, ParsesByPrecedenceAndRewrites)
{
    PWScriptVariableTable v;
    SetVariables(&v);
    // Several rewrites show in the expected kinds. "a > b" gives the kind that "n < m" gives, with
    // its operands swapped. Subtracting a constant takes the addition kind with the constant
    // negated. Dividing by 4.0 becomes a product with 0.25. Constants gather into one, so "x * 2 *
    // 3 * 4" keeps 24. "2 ^ 3 ^ 2" folds to 64, which is (2 ^ 3) ^ 2, not 2 ^ 9 = 512. An int
    // operand in a float expression is wrapped in kind 64, as with n.
    const std::vector<ShapeCase> cases = {
        {"a - b - c", 'f', "(86 (86 a b) c)", ""},  // left associative
        {"2 ^ 3 ^ 2", 'f', "64f", ""},                       // (2 ^ 3) ^ 2
        {"- - x", 'f', "(131 (131 x))", ""},
        {"a > b", 'i', "(91 b a)", ""},
        {"a >= b", 'i', "(92 b a)", ""},
        {"x + 1 + 2", 'f', "(80 x 3f)", ""},
        {"1 + x + 2", 'f', "(80 3f x)", ""},
        {"x - 2", 'f', "(80 x -2f)", ""},
        {"x / 4.0", 'f', "(81 x 0.25f)", ""},
        {"x * 2 * 3 * 4", 'f', "(81 x 24f)", ""},
        {"(x - 1) - (x - 2)", 'f', "(86 (80 x -1f) (80 x -2f))", ""},
        {"1 + 2", 'f', "3f", ""},
        {"1 + 2", 'i', "3", ""},
        {"sin(0)", 'f', "0f", ""},
        {"min(1, 2.5)", 'i', "1", "63W 62W"},  // the float form of the int 1 matches f(ff)
        {"n + 1", 'f', "(80 (64 n) 1f)", "63W"},
        {"(int) x", 'i', "(65 x)", ""},
        {"(float) n * 2", 'f', "(81 (64 n) 2f)", ""},
        {"!x", 'i', "(69 (65 x))", "62W"},
        {"3 = x", 'f', "(192 3f x)", "49W"},
        {"(a + b", 'f', "<>", "25"},
        {"+ a", 'f', "<>", "40"},
        {"a !", 'f', "<>", "39"},
        {"a b", 'f', "<>", "18"},
        {"sin(a) b", 'f', "<>", "16"},
        {"sin(a, b)", 'f', "<>", "38"},
        {"nosuch(a)", 'f', "<>", "35"},
        {"min(n, x)", 'f', "<>", "37"},
        {"strcmp(a, b)", 'i', "<>", "38"},
        {"{}", 'f', "<>", "15"},
        {"a }", 'f', "<>", "17"},
        {"\"text\"", 'f', "<>", "41"},
        {"1 +", 'f', "<>", "40"},
        {"rnd(1)", 'f', "(56 1f)", ""},
        {"x = a + 1", 'f', "(192 x (80 a 1f))", ""},
    };
    // Every case shares one table holding a, b, c, x, n and m.
    ExpectShapes(cases, &v);
}

TEST_F(ScriptExpression, CachedEvaluationRecomputesOnlyWhatChanged)
{
    PWScriptVariableTable v;
    PWRandom random;
    PWScriptExpression e;
    PWScriptMessageList m;
    // x is not in the table when this compiles.
    ASSERT_TRUE(PWScriptCompileExpression(&e, "x * 2", -1, 'f', &v, &m));
    PWScriptValue out;
    // The random source is passed so that rnd calls have something to draw from.
    e.Evaluate(&v, &random, &out);
    EXPECT_EQ(0.0, out.GetElement(0, 0));  // x does not exist: it reads 0
    v.SetFloat("x", 3);
    e.Evaluate(&v, &random, &out);
    EXPECT_EQ(6.0, out.GetElement(0, 0));

    // An unchanged array is seen through SameAs: the node keeps sharing it.
    PWScriptValue ramp;
    // A float array of 5 elements from 0 to 4, so element 4 of x * 2 is 4 * 2 = 8.
    ramp.SetLinear(5, 'f', 0, 4);
    v.SetValue("x", ramp);
    e.Evaluate(&v, &random, &out);
    EXPECT_EQ(8.0, out.GetElement(4, 0));
    // Child 0 of the product is the operand node for x.
    const PWScriptValue *x = &e.Root().Child(0)->value;
    EXPECT_TRUE(x->SameAs(*v.Find("x")));

    // rnd is never folded and recomputed on every evaluation.
    PWScriptExpression r;
    ASSERT_TRUE(PWScriptCompileExpression(&r, "rnd(1)", -1, 'f', &v, &m));
    // A fixed seed keeps the four draws repeatable from run to run.
    random.SetSeed(1);
    double seen[4];
    for (double &s : seen) {
        r.Evaluate(&v, &random, &out);
        s = out.GetElement(0, 0);
    }
    // The draws must not all be equal; any single pair may still match.
    EXPECT_FALSE(seen[0] == seen[1] && seen[1] == seen[2] && seen[2] == seen[3]);

    // clock() and time() are never cached either.
    for (const char *text : {"clock()", "time() + 1"}) {
        PWScriptExpression c;
        ASSERT_TRUE(PWScriptCompileExpression(&c, text, -1, 'i', &v, &m)) << text;
        const PWScriptNode &root = c.Root();
        // "clock()" has no arguments, so its root has no children and is the call itself. In
        // "time() + 1" the call is child 0 of the root.
        const PWScriptNode &call = root.childCount ? *root.Child(0) : root;
        EXPECT_NE(0, call.flags & kPWNodeVolatile) << text;
    }

    // An assignment writes its variable each time.
    PWScriptExpression a;
    // y is not in the table yet; the first evaluation creates it.
    ASSERT_TRUE(PWScriptCompileExpression(&a, "y = x + 1", -1, 'f', &v, &m));
    v.SetFloat("x", 10);
    a.Evaluate(&v, &random, &out);
    EXPECT_EQ(11.0, v.Find("y")->GetElement(0, 0));
    v.SetFloat("x", 20);
    a.Evaluate(&v, &random, &out);
    EXPECT_EQ(21.0, v.Find("y")->GetElement(0, 0));
}

// Names already in the table compile with the type stored there.
TEST_F(ScriptExpression, ImplicitVariablesTakeTheTablesType)
{
    PWScriptVariableTable v;
    v.SetInt("k", 7);
    PWScriptValue s;
    s.SetString("abc", 3);
    v.SetValue("name", s);
    // The int k compiled into a float expression is wrapped in the same kind 64 conversion that n
    // gets above.
    EXPECT_EQ("(64 k)", Compile("k", 'f', &v).shape);
    // The string variable goes to strlen directly, with no conversion node.
    EXPECT_EQ("(134 name)", Compile("strlen(name)", 'i', &v).shape);
    EXPECT_EQ("u", Compile("u", 'f', &v).shape);  // unknown: the default type, no message
    EXPECT_EQ("", Compile("u", 'f', &v).codes);
}

TEST_F(ScriptExpression, BindingBoundsItsCandidatesAndNesting)
{
    // Twenty int constants would make a million candidate prototypes.
    std::string many = "min(1, 2)";
    // This builds 21 nested min calls around min(1, 2). Binding must settle on one prototype per
    // call without trying every combination.
    for (int i = 0; i < 20; ++i)
        many = "min(" + many + ", " + std::to_string(i) + ")";
    // The whole nest still folds to the least constant, 0.
    EXPECT_EQ("0", Compile(many.c_str(), 'i').shape);

    // 5000 brackets around one constant exceed the nesting limit and give a single code 18.
    std::string deep(5000, '(');
    deep += "1" + std::string(5000, ')');
    Compiled r = Compile(deep.c_str(), 'f');
    EXPECT_FALSE(r.ok);
    EXPECT_EQ("18", r.codes);

    // 4000 prefix minus signs are refused in the same way.
    std::string unary(4000, '-');
    r = Compile((unary + "x").c_str(), 'f');
    EXPECT_FALSE(r.ok);

    // Brackets, prefix operators and calls nest at most the limit, also as
    // an operand in a chain; the message covers the part too deep, where a
    // syntax error covers a token.
    for (const std::string open : {"(", "- ", "abs("}) {
        // Wraps "a" depth times; brackets and calls are closed and the prefix minus is not. For
        // example, depth 2 with "abs(" gives "abs(abs(a))".
        const auto nested = [&](int depth) {
            std::string text = "a";
            for (int i = 0; i < depth; ++i)
                text = open + text + (open == "- " ? "" : ")");
            return text;
        };
        // Exactly the limit compiles, both alone and as the middle operand of a chain.
        for (const std::string &text : {nested(kPWScriptMaxNesting), "a + " + nested(kPWScriptMaxNesting) + " * a"})
            EXPECT_TRUE(Compile(text.c_str(), 'f').ok) << text;
        // One level more must fail with a single message 18 whose span is longer than two bytes
        // and ends inside the text.
        const std::string deep = nested(kPWScriptMaxNesting + 1);
        for (const std::string &text : {deep, "a + " + deep + " * a"}) {
            PWScriptExpression e;
            PWScriptVariableTable v;
            PWScriptMessageList m;
            EXPECT_FALSE(PWScriptCompileExpression(&e, text.c_str(), -1, 'f', &v, &m)) << text;
            ASSERT_EQ(1, m.MessageCount()) << text;
            EXPECT_EQ(18, m.Message(1)->code);
            EXPECT_GT(m.Message(1)->length, 2);
            EXPECT_LE(m.Message(1)->position + m.Message(1)->length, (int32_t)text.size());
        }
    }
    PWScriptExpression e;
    PWScriptVariableTable v;
    PWScriptMessageList m;
    // A plain syntax error marks just the offending token, with length 1.
    EXPECT_FALSE(PWScriptCompileExpression(&e, "a + ;", -1, 'f', &v, &m));
    ASSERT_EQ(1, m.MessageCount());
    EXPECT_EQ(1, m.Message(1)->length);
}

// A chain of binary operators has no depth limit: 100,000 terms of + and -
// over products and quotients compile, evaluate on the tree (twice, the
// variable changed between) and are deleted, all without recursion.
TEST_F(ScriptExpression, LongChainsEvaluateOnTheTree)
{
    std::string text = "a";
    // Every term is a ±a, a multiple of a, or a multiple of 1/4, so expected values stay exact
    // binary fractions. EXPECT_EQ can then compare exactly, whatever order the tree adds them in.
    double ones = 1, constant = 0;  // the value is ones * a + constant
    uint32_t seed = 7;
    for (int i = 1; i < 100000; ++i) {
        // A linear congruential step from a fixed seed, so the text is the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // The low 8 bits are dropped. Bit 0 picks the sign, (r >> 1) % 10 picks k, and (r >> 5) %
        // 4 picks the term's form.
        const uint32_t r = seed >> 8;
        const double sign = (r & 1) ? -1 : 1;
        const int k = (int)((r >> 1) % 10);
        text += sign < 0 ? " - " : " + ";
        switch ((r >> 5) % 4) {
        case 0:
            text += "a";
            ones += sign;
            break;
        case 1:
            text += std::to_string(k) + " / 4";
            // For example, k = 6 with a minus sign lowers the constant by 1.5.
            constant += sign * k / 4;
            break;
        case 2:
            text += "a * " + std::to_string(k);
            // a * k adds k to the coefficient of a, with the term's sign.
            ones += sign * k;
            break;
        default:
            text += std::to_string(k);
            constant += sign * k;
            break;
        }
    }
    PWScriptVariableTable v;
    v.SetFloat("a", 0.5);
    PWScriptMessageList m;
    std::unique_ptr<PWScriptExpression> e(new PWScriptExpression);
    ASSERT_TRUE(PWScriptCompileExpression(e.get(), text.c_str(), -1, 'f', &v, &m));
    EXPECT_EQ(0, m.MessageCount());
    // 0.5 and 2.0 are both exact in binary, so the product ones * a adds no rounding.
    for (double a : {0.5, 2.0}) {
        v.SetFloat("a", a);
        PWScriptValue out;
        // No rnd in the text, so no random source is needed.
        e->Evaluate(&v, nullptr, &out);
        EXPECT_EQ(ones * a + constant, out.GetElement(0, 0)) << a;
    }
    // The tree is deleted here, inside the test, so its teardown is checked like the rest.
    e.reset();
}

TEST_F(ScriptExpression, ConvertInsertsACastAboveAnEmbeddedNode)
{
    PWScriptTokenList tokens;
    PWScriptMessageList m;
    // Tokenizes a single float constant to build a lone operand node outside the expression
    // compiler.
    ASSERT_TRUE(PWScriptTokenize(&tokens, "2.5", -1, 0, &m, 1));
    PWScriptNode node;
    // No variable table is given; the scope's type is float.
    PWScriptExpressionScope scope(nullptr, 'f');
    ASSERT_TRUE(node.Parse(tokens, 0, 0, &m, &scope));
    PWScriptNode *p = &node;
    // Converting to int leaves the caller's pointer at the same node. The node now holds the cast,
    // with the old constant as its child, and a warning 62 is added.
    EXPECT_TRUE(PWScriptConvert(&p, 'i', tokens, 0, &m));
    EXPECT_EQ(&node, p);
    EXPECT_EQ("(65 2.5f)", Shape(node));
    EXPECT_EQ(62, m.Message(1)->code);
    // A string target is refused with 41, the code a string literal gets in a float expression.
    EXPECT_FALSE(PWScriptConvert(&p, 's', tokens, 0, &m));
    EXPECT_EQ(41, m.Message(2)->code);
    // Fold reports 1 and leaves an int constant that prints as 2.
    EXPECT_EQ(1, node.Fold());
    EXPECT_EQ("2", Shape(node));
}

TEST_F(ScriptExpression, OperatorsSplitFromTheWeakestInOnePass)
{
    // Prefix and binary operators mixed, casts, the order of messages when a
    // later part is broken, and ranges of more operators than fit the
    // parser's inline room, alone and nested.
    PWScriptVariableTable v;
    // Every case here compiles against the same six variables.
    SetVariables(&v);
    // n - m * n + m - m * n ...: sums of products, each associating left.
    std::string chain = "n", nested = "n", nestedShape = "n";
    std::vector<std::string> products = {"n"};
    std::vector<const char *> additions;
    for (int i = 0; i < 40; ++i) {
        // The operators cycle through " - m", " * n" and " + m". Each product absorbs the
        // following "* n", and each sum or difference starts a new term. For example, "n - m * n +
        // m" yields (80 (86 n (81 m n)) m).
        const char *op = i % 3 == 0 ? " - m" : i % 3 == 1 ? " * n" : " + m";
        chain += op;
        if (op[1] == '*') {
            products.back() = "(81 " + products.back() + " n)";
        } else {
            products.push_back("m");
            additions.push_back(op[1] == '-' ? "(86 " : "(80 ");
        }
        // The nested text brackets every step explicitly, alternating "- n" and "* m", to 40
        // levels.
        nested = "(" + nested + (i % 2 ? " * m)" : " - n)");
        nestedShape = (i % 2 ? "(81 " : "(86 ") + nestedShape + (i % 2 ? " m)" : " n)");
    }
    std::string chainShape = products[0], negatedShape = "(131 n)";
    for (size_t i = 0; i < additions.size(); ++i) {
        chainShape = additions[i] + chainShape + " " + products[i + 1] + ")";
        // Only the first n is under the prefix minus, so negatedShape is chainShape with (131 n)
        // in place of the leading n.
        negatedShape = additions[i] + negatedShape + " " + products[i + 1] + ")";
    }
    // The ">" turns into kind 91 with its sides swapped, so nested comes first. The "==" then
    // joins that comparison with !m.
    const std::string mixed = "-" + chain + " > " + nested + " == !m";
    // Expected tree for mixed, with the nested shape on the left of the comparison and the negated
    // chain on its right.
    const std::string mixedShape = "(90 (91 " + nestedShape + " " + negatedShape + ") (69 m))";
    const std::vector<ShapeCase> cases = {
        {"-a * b", 'f', "(81 (131 a) b)", ""},
        {"a * -b", 'f', "(81 a (131 b))", ""},
        {"a - -b", 'f', "(86 a (131 b))", ""},
        {"!n == m", 'i', "(90 (69 n) m)", ""},
        {"- (int) a * n", 'i', "(81 (131 (65 a)) n)", ""},
        {"(float) n - (int) a", 'f', "(86 (64 n) (64 (65 a)))", "63W"},
        {"~n & m | n ^^ m", 'i', "(98 (97 (96 (70 n) m) n) m)", ""},
        {"n < m == m > n", 'i', "(91 n (90 (91 n m) m))", ""},
        {"n = m = 2", 'i', "(192 (192 n m) 2)", "49W"},
        {"a ^ - b ^ a", 'f', "(113 (113 a (131 b)) a)", ""},
        {"n << 2 + m % 3", 'i', "(80 (101 n 2) (88 m 3))", ""},
        {"nosuch(a) + (b", 'f', "<>", "25"},  // the whole range is scanned first
        {"3 = nosuch(a)", 'f', "<>", "49W 35"},
        {"3 = a + (b", 'f', "<>", "25"},
        {"a + ! * b", 'f', "<>", "39"},
        {"(a * ) + b", 'f', "<>", "40"},
        {"- a !", 'f', "<>", "39"},
        {"min(a + (b, a)", 'f', "<>", "25"},
        {"{n + m, -n * m}", 'i', "(246 (80 n m) (81 (131 n) m))", ""},
        {chain, 'i', chainShape, ""},
        {nested, 'i', nestedShape, ""},
        {mixed, 'i', mixedShape, ""},
    };
    // The chain is 40 operators long in every case built above, alone and nested.
    ExpectShapes(cases, &v);
}
