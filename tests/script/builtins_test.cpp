/*
 * Tests the script prototype text format, the overload table and the builtin registry. Prototype
 * strings such as g@i(&s&i) hold an optional name, a return type letter and parameter letters,
 * where & marks a reference. The prototype tests parse these strings, mangle them back and compare
 * them. The overload table tests add, remove and find overloads by name and call prototype,
 * checking result codes and the matched prototype. The ScriptBuiltins fixture runs PWScriptInit
 * before each test and deletes shutdown objects after the suite; its tests check the registry's
 * lookups, table rows and signature flags against its own table search.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "script/PWScriptBuiltins.h"

namespace {

PWScriptPrototype Call(const char *text)
{
    PWScriptPrototype p;
    // Parse returns 0 on success, and the helper reports any text that fails.
    EXPECT_EQ(0, p.Parse(text)) << text;
    return p;
}

std::string Mangled(const PWScriptPrototype *p)
{
    // A dash marks no match, so expectations can compare strings.
    if (!p)
        return "-";
    PWString out;
    p->Mangle(nullptr, &out);
    return out.Text();
}

class ScriptBuiltins : public ::testing::Test {
protected:
    // Each test starts with the registry built; the singletons are deleted once the suite ends.
    void SetUp() override { PWScriptInit(); }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }
};

}  // namespace

TEST(ScriptPrototype, ParseMangleAndPrint)
{
    struct Case {
        const char *text;
        PWErrorCode result;
        const char *name;
        const char *parameters;
        // count is ParameterCount: a lone v parameter counts 0, as does having no list.
        int count;
    } cases[] = {
        {"main@v()", 0, "main", "", 0},     {"main@v(v)", 0, "main", "v", 0}, {"x@f", 0, "x", "", 0},
        {"i(&fi)", 0, "", "&fi", 2},        {"s", 0, "", "", 0},              {"g@i(&s&i)", 0, "g", "&s&i", 2},
        {"main@x", kPWErrFormatNotRecognized, "", "", 0}, {"f(q)", kPWErrFormatNotRecognized, "", "", 0},
        {"f(ii", kPWErrFormatNotRecognized, "", "", 0}, {"f(i)x", kPWErrFormatNotRecognized, "", "", 0},
        {"f(&)", kPWErrFormatNotRecognized, "", "", 0}, {"", kPWErrFormatNotRecognized, "", "", 0},
        {"a@", kPWErrFormatNotRecognized, "", "", 0},  {"f(iv)", kPWErrFormatNotRecognized, "", "", 0},
        {"fi", kPWErrFormatNotRecognized, "", "", 0},
    };
    for (const Case &c : cases) {
        PWScriptPrototype p;
        PWString name("unchanged");
        // name starts as unchanged and must come back as the parsed name, which is empty when the
        // text gives none.
        EXPECT_EQ(c.result, p.Parse(c.text, -1, &name)) << c.text;
        if (c.result != 0)
            continue;
        EXPECT_STREQ(c.name, name.Text()) << c.text;
        EXPECT_STREQ(c.parameters, p.ParameterText().Text()) << c.text;
        EXPECT_EQ(c.count, p.ParameterCount()) << c.text;
        // Mangling and parsing again give the same prototype.
        PWString mangled;
        // An unnamed prototype is mangled with no name. Parsing the mangled text again must give
        // the same name, and Compare must report all three bits.
        p.Mangle(name.IsEmpty() ? nullptr : name.Text(), &mangled);
        PWScriptPrototype again;
        PWString name2;
        ASSERT_EQ(0, again.Parse(mangled.Text(), -1, &name2)) << mangled.Text();
        EXPECT_STREQ(name.Text(), name2.Text());
        EXPECT_EQ(kPWProtoSameReturn | kPWProtoSameParameters | kPWProtoConvertible,
                  PWScriptPrototype::Compare(p, again));
    }

    PWString out;
    // With false, Print writes a C-style declaration, and a (v) list prints as void.
    Call("i(&fi)").Print("g", &out, false);
    EXPECT_STREQ("int g( float&, int )", out.Text());
    Call("v(v)").Print("main", &out, false);
    EXPECT_STREQ("void main( void )", out.Text());
    // With true and no parameter list, only the name is printed.
    Call("s").Print("name", &out, true);
    EXPECT_STREQ("name", out.Text());
    Call("f(s)").Mangle("x", &out);
    EXPECT_STREQ("x@f(s)", out.Text());
    // The name may lie in the output itself, or be empty into an empty output.
    out = "name";
    Call("i(fi)").Mangle(out.Text(), &out);
    EXPECT_STREQ("name@i(fi)", out.Text());
    out = "name@long";
    // The name may point into the output buffer: out.Text() + 5 is long in name@long, and the
    // result is long@v.
    Call("v").Mangle(out.Text() + 5, &out);
    EXPECT_STREQ("long@v", out.Text());
    PWString empty;
    Call("f(s)").Mangle(PWString().Text(), &empty);
    EXPECT_STREQ("@f(s)", empty.Text());
    // Only text with a parameter list counts as a function name.
    EXPECT_TRUE(PWScriptIsFunctionName("x@f(s)"));
    EXPECT_FALSE(PWScriptIsFunctionName("x@f"));

    int type = 0;
    bool ref = false;
    PWScriptPrototype p = Call("i(&fi)");
    // GetParameter counts from 1. Parameter 1 of i(&fi) is a float reference and 2 is an int; 0
    // and 3 give false.
    EXPECT_TRUE(p.GetParameter(1, &type, &ref));
    EXPECT_EQ('f', type);
    EXPECT_TRUE(ref);
    EXPECT_TRUE(p.GetParameter(2, &type, &ref));
    EXPECT_EQ('i', type);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(p.GetParameter(3, &type, &ref));
    EXPECT_FALSE(p.GetParameter(0, &type, &ref));
}

TEST(ScriptPrototype, CompareBits)
{
    struct Case {
        const char *a, *b;
        int bits;
    } cases[] = {
        {"i(ii)", "i(ii)", 7}, {"i(ii)", "f(ii)", 6}, {"i(if)", "i(fi)", 5}, {"i(&i)", "i(i)", 5},
        {"i(s)", "i(i)", 1},   {"i(ii)", "i(i)", 1},  {"f(i)", "i(ss)", 0},  {"v()", "i(v)", 6},
    };
    // Identical prototypes give 7, and a different return type alone gives 6. Swapped parameter
    // types, or a reference against a value, give 5. s against i, or a different count, give 1.
    // v() against i(v) also gives 6, so an empty list and (v) compare as the same parameters.
    for (const Case &c : cases)
        EXPECT_EQ(c.bits, PWScriptPrototype::Compare(Call(c.a), Call(c.b))) << c.a << " " << c.b;
}

TEST(ScriptOverloadTable, AddRemoveAndFind)
{
    PWScriptOverloadTable table;
    const PWString g("g");
    EXPECT_EQ(0, table.AddText("g@i(i)"));
    // Adding the same parameters with another return type gives 32. An exact duplicate gives 0 and
    // adds nothing, so g still lists one overload.
    EXPECT_EQ(32, table.AddText("g@f(i)"));
    EXPECT_EQ(0, table.AddText("g@i(i)"));  // identical: nothing added
    PWPtrArray list;
    EXPECT_TRUE(table.ListOverloads(g, &list));
    EXPECT_EQ(1, list.Count());
    // q is no type letter, so the text fails with 2.
    EXPECT_EQ(2, table.AddText("g@i(q)"));
    EXPECT_EQ(0, table.AddText("G@s(s)"));  // names are case-sensitive

    const PWScriptPrototype *match = nullptr;
    // A name never added gives 35.
    EXPECT_EQ(35, table.Find(PWString("h"), Call("i(i)"), &match));
    EXPECT_EQ(0, table.Find(g, Call("v(f)"), &match));  // convertible, return type ignored
    EXPECT_EQ("i(i)", Mangled(match));
    // Nothing converts from s, so the search gives 36 and sets match to null.
    EXPECT_EQ(36, table.Find(g, Call("i(s)"), &match));
    EXPECT_EQ(nullptr, match);
    EXPECT_EQ(0, table.AddText("g@f(f)"));
    // The exact overload f(f) is taken over the convertible i(i).
    EXPECT_EQ(0, table.Find(g, Call("f(f)"), &match));
    EXPECT_EQ("f(f)", Mangled(match));

    // Removing a prototype that g never had gives 31.
    EXPECT_EQ(31, table.RemoveText("g@i(s)"));
    // Removal ignores the return type: v(i) removes i(i), and v(f) removes f(f).
    EXPECT_EQ(0, table.RemoveText("g@v(i)"));
    EXPECT_EQ(0, table.RemoveText("g@v(f)"));
    EXPECT_EQ(36, table.Find(g, Call("i(i)"), &match));  // the name stays, without overloads
    // An unknown name also gives 31 on removal.
    EXPECT_EQ(31, table.RemoveText("h@i(i)"));
    table.Clear();
    // After Clear, g is unknown again and gives 35, as h did.
    EXPECT_EQ(35, table.Find(g, Call("i(i)"), &match));
}

TEST(ScriptOverloadTable, RemovingOneLeavesTheOthersFound)
{
    PWScriptOverloadTable table;
    const PWString g("g");
    ASSERT_EQ(0, table.AddText("g@i(i)"));
    ASSERT_EQ(0, table.AddText("g@f(f)"));
    ASSERT_EQ(0, table.AddText("g@s(s)"));
    ASSERT_EQ(0, table.RemoveText("g@f(f)"));
    const PWScriptPrototype *match = nullptr;
    // f converts to i, and with f(f) removed, i(i) is the only overload that accepts the call.
    EXPECT_EQ(0, table.Find(g, Call("v(f)"), &match));  // only i(i) converts
    EXPECT_EQ("i(i)", Mangled(match));
    EXPECT_EQ(0, table.AddText("g@f(f)"));
    EXPECT_EQ(0, table.Find(g, Call("v(f)"), &match));
    EXPECT_EQ("f(f)", Mangled(match));
    // i(f) has the same parameters as f(f), so adding it gives 32, and g now lists three
    // overloads.
    EXPECT_EQ(32, table.AddText("g@i(f)"));
    PWPtrArray list;
    EXPECT_TRUE(table.ListOverloads(g, &list));
    EXPECT_EQ(3, list.Count());
}

TEST(ScriptPrototype, ParameterTypesSetAtOnce)
{
    // Short lists point at text that lives as long as the program; changing
    // one prototype afterwards must leave every other one as it was.
    struct Case {
        const char *types;
        int count;
        const char *text;
    } cases[] = {{"f", 1, "f"},       {"is", 2, "is"},   {"sfi", 3, "sfi"},   {"iiii", 4, "iiii"},
                 {"", 0, "v"},        {"ffs", 2, "ff"},  {"x", 1, "x"},       {"sss", 3, "sss"}};
    for (const Case &c : cases) {
        PWScriptPrototype a, b;
        // Only the first count letters are taken, so ffs with count 2 gives ff and count 0 gives
        // v.
        a.SetParameterTypes('i', c.types, c.count);
        b.SetParameterTypes('f', c.types, c.count);
        EXPECT_STREQ(c.text, a.ParameterText().Text()) << c.types;
        EXPECT_EQ(c.count, a.ParameterCount());
        EXPECT_EQ('i', a.ReturnType());
        // AddParameter changes only a's text; b, built from the same types, keeps its own.
        a.AddParameter('s', true);
        EXPECT_EQ(std::string(c.text) + "&s", a.ParameterText().Text());
        EXPECT_STREQ(c.text, b.ParameterText().Text()) << c.types;
        PWScriptPrototype again;
        again.SetParameterTypes('v', c.types, c.count);
        EXPECT_STREQ(c.text, again.ParameterText().Text());
        PWScriptPrototype copy;
        copy.CopyFrom(again);
        // Setting the return type leaves the copy's parameter text empty, while again must still
        // read the original letters.
        copy.SetReturnType('s');
        EXPECT_STREQ("", copy.ParameterText().Text());
        EXPECT_STREQ(c.text, again.ParameterText().Text());
    }
}

TEST(ScriptOverloadTable, ConvertibleOverloadsListedFirstMakeACallAmbiguous)
{
    // A name's overloads are searched in the order its folder lists them:
    // two convertible ones ahead of an exact one make the call ambiguous.
    PWScriptOverloadTable table;
    const PWString h("h");
    for (const char *overload : {"h@i(if)", "h@i(fi)", "h@i(ff)", "h@i(ss)"})
        ASSERT_EQ(0, table.AddText(overload));
    PWPtrArray list;
    ASSERT_TRUE(table.ListOverloads(h, &list));
    ASSERT_EQ(4, list.Count());
    std::vector<std::string> order;
    for (int32_t i = 1; i <= list.Count(); ++i)
        order.push_back(Mangled(static_cast<const PWScriptPrototype *>(list.Get(i))));
    EXPECT_EQ(order, std::vector<std::string>({"i(if)", "i(fi)", "i(ff)", "i(ss)"}));
    const PWScriptPrototype *match = nullptr;
    // i(if) and i(fi) both accept v(ff) by conversion and are met before the exact i(ff), so the
    // call gives 37 with no match.
    EXPECT_EQ(37, table.Find(h, Call("v(ff)"), &match));
    // For v(if), the exact i(if) is met first and matched.
    EXPECT_EQ(0, table.Find(h, Call("v(if)"), &match));
    EXPECT_EQ("i(if)", Mangled(match));
    EXPECT_EQ(0, table.Find(h, Call("v(ss)"), &match));
    EXPECT_EQ("i(ss)", Mangled(match));
    // Emptied and filled again, the table starts over.
    table.Clear();
    ASSERT_EQ(0, table.AddText("h@i(ff)"));
    EXPECT_EQ(0, table.Find(h, Call("v(ff)"), &match));
    EXPECT_EQ("i(ff)", Mangled(match));
}

// Asked again, the registry answers as a search of its own table does,
// for every opcode and for calls it keeps answers for and calls it does not.
TEST_F(ScriptBuiltins, RepeatedMatchesAgreeWithTheTable)
{
    const PWScriptBuiltins *builtins = PWScriptBuiltins::Instance();
    ASSERT_TRUE(builtins);
    // The calls are a (v) list, a prototype with no parameter text, every one- and two-parameter
    // list of f, i, s and v, and five longer or reference lists.
    std::vector<PWScriptPrototype> calls;
    const char types[] = "fisv";
    PWScriptPrototype empty;
    empty.SetVoidParameters();
    calls.push_back(empty);
    calls.emplace_back();  // no parameter text at all
    for (const char a : std::string(types)) {
        calls.emplace_back();
        calls.back().AddParameter(a, false);
        for (const char b : std::string(types)) {
            calls.emplace_back();
            calls.back().AddParameter(a, false);
            calls.back().AddParameter(b, false);
        }
    }
    for (const char *text : {"v(&f)", "v(f&i)", "v(fff)", "v(sif)", "v(iiiii)"})
        calls.push_back(Call(text));
    // Opcodes from -1 to 257 include ones with no name, which must give 2.
    for (int opcode = -1; opcode <= 257; ++opcode) {
        for (const PWScriptPrototype &call : calls) {
            const char *name = builtins->NameOf(opcode);
            const PWScriptPrototype *expected = nullptr;
            int32_t code = 2;
            if (name) {
                code = builtins->Overloads().Find(PWString(name), call, &expected);
                // Where the table search gives 36, the registry must answer 38.
                code = code == 36 ? 38 : code;
            }
            // The second round checks that a kept answer repeats the first one. Match with a null
            // out-pointer must give the same code.
            for (int round = 0; round < 2; ++round) {
                const PWScriptPrototype *match = nullptr;
                EXPECT_EQ(code, PWScriptBuiltins::LookupMatch(opcode, call, &match))
                    << opcode << " " << call.ParameterText().Text() << " round " << round;
                EXPECT_EQ(expected, match) << opcode << " " << call.ParameterText().Text() << " round " << round;
                EXPECT_EQ(code, builtins->Match(opcode, call, nullptr));
            }
        }
    }
}

TEST_F(ScriptBuiltins, RegistryLookups)
{
    struct Case {
        int opcode;
        const char *call;
        int result;
        const char *match;
    } cases[] = {
        {kPWScriptOpSubtract, "i(ii)", 0, "i(ii)"}, {kPWScriptOpSubtract, "f(ff)", 0, "f(ff)"},
        {kPWScriptOpNegate, "f(f)", 0, "f(f)"},
        {kPWScriptOpAdd, "i(if)", 37, "-"}, {kPWScriptOpAdd, "i(ii)", 0, "i(ii)"},
        {kPWScriptOpStrcmp, "i(ff)", 38, "-"}, {kPWScriptOpStrcmp, "i(ss)", 0, "i(ss)"},
        {kPWScriptOpRows, "i(s)", 0, "i(s)"}, {kPWScriptOpSetenv, "v(sf)", 0, "v(sf)"},
        {kPWScriptOpClock, "i()", 0, "i"}, {kPWScriptOpJump, "i()", 2, "-"}, {0, "i()", 2, "-"},
        {256, "i()", 2, "-"}, {-3, "i()", 2, "-"}, {kPWScriptOpPos, "i(s)", 38, "-"},
    };
    for (const Case &c : cases) {
        const PWScriptPrototype *match = nullptr;
        // In these cases, add with int and float operands gives 37, strcmp with floats gives 38,
        // and control, zero and out-of-range opcodes give 2.
        EXPECT_EQ(c.result, PWScriptBuiltins::LookupMatch(c.opcode, Call(c.call), &match)) << c.opcode << c.call;
        EXPECT_EQ(c.match, Mangled(match)) << c.opcode << c.call;
    }
    // LookupOpcode is case-sensitive, and its length argument limits the text it reads: 3
    // characters of sinx name sin.
    EXPECT_EQ(kPWScriptOpNegate, PWScriptBuiltins::LookupOpcode("-"));
    EXPECT_EQ(kPWScriptOpMap2D, PWScriptBuiltins::LookupOpcode("map2D"));
    EXPECT_EQ(0, PWScriptBuiltins::LookupOpcode("Map2D"));
    EXPECT_EQ(kPWScriptOpSin, PWScriptBuiltins::LookupOpcode("sinx", 3));
    EXPECT_EQ(0, PWScriptBuiltins::LookupOpcode(nullptr));
    EXPECT_STREQ("-", PWScriptBuiltins::LookupName(kPWScriptOpSubtract));
    EXPECT_STREQ("getenv_s", PWScriptBuiltins::LookupName(kPWScriptOpGetenvString));
    // LookupName gives null for control opcodes, for 0, and for any opcode past kPWScriptOpSign.
    EXPECT_EQ(nullptr, PWScriptBuiltins::LookupName(kPWScriptOpJump));
    EXPECT_EQ(nullptr, PWScriptBuiltins::LookupName(0));
    EXPECT_EQ(nullptr, PWScriptBuiltins::LookupName(300));
    EXPECT_EQ(nullptr, PWScriptBuiltins::LookupName(kPWScriptOpSign + 1));
}

TEST_F(ScriptBuiltins, TableAndSignatures)
{
    // The table against its own rules: every named row's prototypes parse,
    // and the row count and the opcode ranges are those of the language.
    int named = 0, control = 0;
    // The table ends at a row with opcode 0. Rows without a name are control opcodes at or above
    // kPWScriptOpJump.
    for (const PWScriptBuiltinRow *row = kPWScriptBuiltinTable; row->opcode; ++row) {
        if (!row->name) {
            EXPECT_GE(row->opcode, kPWScriptOpJump);
            ++control;
            continue;
        }
        ++named;
        EXPECT_LT(row->opcode, kPWScriptOpJump);
        // A row's prototypes are strings each ending in NUL, and the list ends at an empty one.
        for (const char *p = row->prototypes; *p; p += strlen(p) + 1)
            EXPECT_EQ(0, PWScriptPrototype().Parse(p)) << p;
    }
    EXPECT_EQ(81, named);
    EXPECT_EQ(8, control);

    const PWScriptSignatureTable *s = PWScriptSignatureTable::Instance();
    ASSERT_TRUE(s);
    struct Case {
        int opcode;
        uint32_t flags;
        int count;
    } cases[] = {
        {kPWScriptOpAbs, 0xC00000 | 0x8 | 0x80, 1},       {kPWScriptOpRnd, 0x12800000 | 0x80, 1},  {kPWScriptOpAdd, 0xDC00000 | 0x1000 | 0x8000, 2},
        {kPWScriptOpNotEqual, 0x5C00000 | 0x1000 | 0x2000, 2}, {kPWScriptOpRows, 0x400000 | 0x38, 1},   {kPWScriptOpClock, 0x1, 0},
        {kPWScriptOpSubrange, 0, 5},                          {kPWScriptOpSetenv, 0x2000000, 2},         {kPWScriptOpAssign, 0x2000000 | 0x1000 | 0x8000 | 0x20000, 2},
        {kPWScriptOpGetenvString, 0x800, 1},                      {kPWScriptOpJump, 0x2000000, 0},         {kPWScriptOpMove, 0, 0},
        {kPWScriptOpList, 0x400000, 0},                   {kPWScriptOpCallback, 0x2000000, 0},         {0, 0, 0},
        {kPWScriptOpSign + 1, 0, 0},                           {-1, 0, 0},                  {999, 0, 0},
    };
    // Unknown opcodes, including 0, -1 and 999, give flags 0 and an argument count of 0.
    for (const Case &c : cases) {
        EXPECT_EQ(c.flags, s->Flags(c.opcode)) << c.opcode;
        EXPECT_EQ(c.count, s->ArgumentCount(c.opcode)) << c.opcode;
    }
}

TEST(ScriptInit, MadeAgainAfterShutdown)
{
    PWScriptInit();
    PWScriptBuiltins *first = PWScriptBuiltins::Instance();
    ASSERT_TRUE(first);
    ASSERT_TRUE(PWScriptSignatureTable::Instance());
    PWScriptInit();
    // A second init keeps the existing instance.
    EXPECT_EQ(first, PWScriptBuiltins::Instance());
    // Deleting shutdown objects clears both singletons, and the next init builds working ones.
    PWObject::DeleteShutdownObjects();
    EXPECT_EQ(nullptr, PWScriptBuiltins::Instance());
    EXPECT_EQ(nullptr, PWScriptSignatureTable::Instance());
    PWScriptInit();
    ASSERT_TRUE(PWScriptBuiltins::Instance());
    EXPECT_EQ(kPWScriptOpNegate, PWScriptBuiltins::Instance()->OpcodeOf("-"));
    EXPECT_EQ(0xDC00000u | 0x1000 | 0x8000, PWScriptSignatureTable::Instance()->Flags(kPWScriptOpAdd));
    // This test has no fixture, so it deletes the singletons itself before ending.
    PWObject::DeleteShutdownObjects();
}
