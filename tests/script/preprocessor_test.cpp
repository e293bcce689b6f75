#include <gtest/gtest.h>

#include <map>
#include <string>

#include "script/PWScriptMessages.h"
#include "script/PWScriptPreprocessor.h"

namespace {

std::string Strip(const char *text, int expectCode = 0, int expectPosition = -1)
{
    PWString out;
    PWScriptMessageList m;
    const bool ok = PWScriptStripComments(PWString(text), &out, &m);
    EXPECT_EQ(expectCode == 0, ok) << text;
    if (expectCode) {
        EXPECT_EQ(1, m.Count(7)) << text;
        if (m.Count(7)) {
            EXPECT_EQ(expectCode, m.Message(1)->code) << text;
            EXPECT_EQ(expectPosition, m.Message(1)->position) << text;
        }
    }
    return out.Text();
}

// Files served from a map; a missing name is "File/Folder not found".
class MapLoader : public PWScriptIncludeLoader {
public:
    PWErrorCode Load(const char *name, int length, PWString *text, int32_t *kind) override
    {
        ++calls;
        auto it = files.find(std::string(name, length));
        if (it == files.end())
            return kPWErrFileNotFound;
        text->Set(it->second.second.c_str(), (int)it->second.second.size());
        *kind = it->second.first;
        return 0;
    }
    PWErrorCode LoadNested(int32_t depth, const char *name, int length, PWString *text, int32_t *kind) override
    {
        depths += std::string(name, length) + "@" + std::to_string(depth) + " ";
        return Load(name, length, text, kind);
    }
    std::map<std::string, std::pair<int, std::string>> files;
    int calls = 0;
    std::string depths;  // "name@depth " per load
};

struct Result {
    std::string text;
    bool ok;
    PWScriptMessageList messages;
};

void Preprocess(PWScriptPreprocessor *pp, const char *input, Result *r, PWScriptIncludeLoader *loader = nullptr)
{
    PWString out;
    r->ok = pp->Process(PWString(input), &out, &r->messages, loader);
    r->text = out.Text();
}

std::string Process(const char *input)
{
    PWScriptPreprocessor pp;
    Result r;
    Preprocess(&pp, input, &r);
    EXPECT_TRUE(r.ok) << input;
    EXPECT_EQ(0, r.messages.Count(7)) << input;
    return r.text;
}

}  // namespace

TEST(ScriptStripComments, CommentsQuotesAndContinuations)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a/**/b", "ab"},
        {"a/*/b", "ab"},
        {"x /*/ y */z", "x  y */z"},
        {"a // note\nb", "a \nb"},
        {"s = \"// kept\"; // gone", "s = \"// kept\"; "},
        {"c = '/*'; d", "c = '/*'; d"},
        {"line \\\nnext", "line next"},
        {"line \\\r\nnext \\\n\rend", "line next end"},
        {"\"in \\\r\nquotes\"", "\"in quotes\""},
        {"path \\\\\nnext", "path \\\\\nnext"},
        {"end \\", "end "},
        {"\"a \\\" // b\"", "\"a \\\" // b\""},
        {"\"C:\\\\\" // c", "\"C:\\\\\" "},
        {"\"multi\nline\"", "\"multi\nline\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.out, Strip(c.in)) << c.in;
    }
    // Unclosed comment: at the start of the text after the last removal.
    EXPECT_EQ("x = 1; ", Strip("x = 1; /* open", 6, 0));
    EXPECT_EQ("a  b ", Strip("a /**/ b /* open", 6, 6));
    // ... and reaches to the end of the opening that is not closed.
    PWScriptMessageList open;
    PWString out;
    EXPECT_FALSE(PWScriptStripComments(PWString("a /**/ b\n\n /* open\n"), &out, &open));
    ASSERT_EQ(1, open.Count(7));
    EXPECT_EQ(6, open.Message(1)->position);
    EXPECT_EQ(7, open.Message(1)->length);
    // A UTF-8 byte-order mark at the start is dropped; elsewhere it is text.
    EXPECT_EQ("int x;", Strip("\xEF\xBB\xBFint x;"));
    EXPECT_EQ("int x; ", Strip("\xEF\xBB\xBFint x; // c"));
    EXPECT_EQ("a\xEF\xBB\xBF", Strip("a\xEF\xBB\xBF"));
    EXPECT_EQ("x = ", Strip("\xEF\xBB\xBFx = /* open", 6, 3));
    EXPECT_EQ("s = ", Strip("s = \"open", 7, 4).substr(0, 4));
    EXPECT_EQ("c = 'ab", Strip("c = 'ab\n';", 8, 4));
    EXPECT_EQ("c = 'ab", Strip("c = 'ab", 8, 4));
}

TEST(ScriptPreprocessor, ConditionsAndMacros)
{
    EXPECT_EQ("", Process("#if 0\n#define X 1\n#endif\n"));
    PWScriptPreprocessor pp;
    Result r;
    Preprocess(&pp, "#if 0\n#define X 1\n#endif\n", &r);
    EXPECT_EQ(nullptr, pp.Macro("X"));
    EXPECT_EQ(0, r.messages.Count(7));

    Preprocess(&pp, "#definitely A B\n", &r);
    ASSERT_TRUE(pp.Macro("A"));
    EXPECT_STREQ("B", pp.Macro("A")->Text());
    pp.Clear();
    EXPECT_EQ(nullptr, pp.Macro("A"));

    EXPECT_EQ("yes\r", Process("#if 2 + 3 * 4 == 14\nyes\n#endif"));
    EXPECT_EQ("yes\r", Process("#if 7 || 0\nyes\n#endif"));
    EXPECT_EQ("", Process("#if FOO\nno\n#endif"));
    EXPECT_EQ("b\r", Process("#ifdef A\na\n#else\nb\n#else\nc\n#endif"));
    EXPECT_EQ("a\r", Process("#define A\n#ifdef A\na\n#else\nb\n#else\nc\n#endif"));
    EXPECT_EQ("two\r", Process("#if 0\none\n#elif 1\ntwo\n#elif 1\nthree\n#else\nfour\n#endif"));
    EXPECT_EQ("four\r", Process("#if 0\none\n#elif 0\ntwo\n#else\nfour\n#endif"));
    EXPECT_EQ("in\r", Process("#ifndef Q\nin\n#endif"));
    EXPECT_EQ("", Process("#if 1\n#if 0\nx\n#endif\n#endif"));
    EXPECT_EQ("e\r", Process("#else\ne\n#endif"));  // an #else without #if pushes its state
    EXPECT_EQ("y = 3;\r", Process("#define B 3\n#define A B\ny = A;"));
    EXPECT_EQ("s = \"A\" + 'A' + 1;\r", Process("#define A 1\ns = \"A\" + 'A' + A;"));
    EXPECT_EQ("AB1 1\r", Process("#define A 1\nAB1 A"));
    EXPECT_EQ("x\r", Process("#define X 1\n#undef X\nx"));
    EXPECT_EQ("v = 3\r", Process("#define N 3\n#if N > 2\nv = N\n#endif"));

    // Directive errors.
    Preprocess(&pp, "#endif\nafter\n", &r);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(1, r.messages.Count(7));
    EXPECT_EQ(13, r.messages.Message(1)->code);
    EXPECT_EQ(1, r.messages.Message(1)->position);
    EXPECT_EQ("", r.text);  // processing stops after the line
    Result u;
    Preprocess(&pp, "ok\n#  pragma once\nno\n", &u);
    EXPECT_FALSE(u.ok);
    ASSERT_EQ(1, u.messages.Count(7));
    EXPECT_EQ(12, u.messages.Message(1)->code);
    EXPECT_EQ(6, u.messages.Message(1)->position);
    EXPECT_EQ("ok\r", u.text);
}

TEST(ScriptPreprocessor, MacrosThatReferToThemselvesEnd)
{
    EXPECT_EQ("A + 1\r", Process("#define A A + 1\nA"));
    EXPECT_EQ("A B\r", Process("#define A B\n#define B A B\nA"));
    // A doubling chain: 2^40 copies would be needed, the output stops at its limit.
    std::string chain;
    for (int i = 0; i < 40; ++i)
        chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
    chain += "M0\n";
    PWScriptPreprocessor pp;
    Result r;
    Preprocess(&pp, chain.c_str(), &r);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(1, r.messages.Count(7));
    EXPECT_EQ(9, r.messages.Message(1)->code);
    EXPECT_LE(r.text.size(), (size_t)PWScriptPreprocessor::kMaxOutput);
}

TEST(ScriptPreprocessor, IncludesAndNormalising)
{
    MapLoader loader;
    loader.files["a.h"] = {kPWIncludeWithComments, "#define N 4 // four\nint a = N; /* c */\n"};
    loader.files["b.h"] = {kPWIncludeStripped, "b = 1;\n#include \"a.h\""};
    loader.files["bad.h"] = {7, "x"};
    loader.files["open.h"] = {kPWIncludeWithComments, "x /* open"};
    loader.files["self.h"] = {kPWIncludeStripped, "s;\n#include \"self.h\"\n"};
    loader.files["C:\\x.h"] = {kPWIncludeStripped, "esc;"};

    PWScriptPreprocessor pp;
    Result r;
    Preprocess(&pp, "#include \"b.h\"\nn = N;\n", &r, &loader);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("b = 1;\rint a = 4; \rn = 4;\r", r.text);
    // The loader learns how deep each directive lies: a.h is inside b.h, esc
    // follows b.h's end in the main text.
    loader.depths.clear();
    Preprocess(&pp, "#include \"b.h\"\n#include \"C:\\\\x.h\"\n", &r, &loader);
    EXPECT_EQ("b = 1;\rint a = 4; \resc;\r", r.text);
    EXPECT_EQ("b.h@0 a.h@1 C:\\x.h@0 ", loader.depths);
    Preprocess(&pp, "#define F \"C:\\\\x.h\"\n#include F\n", &r, &loader);
    EXPECT_EQ("esc;\r", r.text);

    Result missing;
    Preprocess(&pp, "x;\n  #include \"none.h\"\ny;", &missing, &loader);
    EXPECT_FALSE(missing.ok);
    ASSERT_EQ(1, missing.messages.Count(7));
    EXPECT_EQ(1, missing.messages.Message(1)->code);
    EXPECT_STREQ("File/Folder not found", missing.messages.Message(1)->text.Text());
    EXPECT_EQ(6, missing.messages.Message(1)->position);

    Result bad;
    Preprocess(&pp, "#include \"bad.h\"", &bad, &loader);
    ASSERT_EQ(1, bad.messages.Count(7));
    EXPECT_STREQ("Internal error", bad.messages.Message(1)->text.Text());

    // A comment error inside an included file names that file.
    PWScriptSourceRecord main;
    main.name = "main";
    main.text = "#include \"open.h\"";
    Result open;
    open.messages.PushSource(&main);
    Preprocess(&pp, main.text.Text(), &open, &loader);
    ASSERT_EQ(1, open.messages.Count(7));
    EXPECT_EQ(6, open.messages.Message(1)->code);
    EXPECT_STREQ("open.h: x /* open", open.messages.Message(1)->excerpt.Text());
    EXPECT_EQ(&main, open.messages.CurrentSource());

    // A file that includes itself stops at the depth limit.
    loader.calls = 0;
    Result self;
    Preprocess(&pp, "#include \"self.h\"", &self, &loader);
    EXPECT_FALSE(self.ok);
    EXPECT_EQ(PWScriptPreprocessor::kMaxIncludeDepth, loader.calls);
    ASSERT_EQ(1, self.messages.Count(7));
    EXPECT_STREQ("Quota exceeded", self.messages.Message(1)->text.Text());
    // ... at the directive in the innermost self.h, which the excerpt names.
    EXPECT_EQ(4, self.messages.Message(1)->position);
    EXPECT_STREQ("self.h: #include \"self.h\"", self.messages.Message(1)->excerpt.Text());

    // Without a loader an #include does nothing.
    Preprocess(&pp, "#include \"a.h\"\nz;", &r, nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("z;\r", r.text);

    EXPECT_EQ("a = \"abcd\";\r", Process("a\t=  \"ab\"  \"cd\";"));
    EXPECT_EQ("s = \"x  y\"\r'abc'\r", Process("  s =   \"x  y\"\n\n\r\n'a' \t'b' 'c'"));
    EXPECT_EQ("t = \"one two\";\r", Process("t = \"one \"\n  \"two\";"));
    EXPECT_EQ("q = 'a\"b';\r", Process("q = 'a\"b';"));
}

TEST(ScriptPreprocessor, NulBytesAndLongTexts)
{
    // NUL is an ordinary byte to both stages: kept by stripping, a blank to
    // normalising outside quotes, kept inside them.
    const std::string raw("x\0y = \"p\0q\"; /* c\0 */ z\0\n", 25);
    PWString stripped;
    ASSERT_TRUE(PWScriptStripComments(PWString(raw.data(), (int)raw.size()), &stripped, nullptr));
    EXPECT_EQ(std::string("x\0y = \"p\0q\";  z\0\n", 17), std::string(stripped.Text(), stripped.Length()));
    PWScriptPreprocessor pp;
    PWString out;
    ASSERT_TRUE(pp.Process(stripped, &out, nullptr, nullptr));
    EXPECT_EQ(std::string("x y = \"p\0q\"; z \r", 16), std::string(out.Text(), out.Length()));

    // Many lines, with and without macros to substitute.
    std::string plain, expected;
    for (int k = 0; k < 20000; ++k) {
        plain += "  w" + std::to_string(k) + " ;\n";
        expected += "w" + std::to_string(k) + " ;\r";
    }
    EXPECT_EQ(expected, Process(plain.c_str()));
    std::string text = "#define N (1)\n", substituted;
    for (int k = 0; k < 20000; ++k) {
        text += "v = N;\n";
        substituted += "v = (1);\r";
    }
    EXPECT_EQ(substituted, Process(text.c_str()));
}

TEST(ScriptPreprocessor, ConditionValues)
{
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"2 + 3 * 4", 14},      {"1 + 2 == 3", 1},       {"1 & 2 == 2", 1},   {"7 || 0", 1},
        {"2 && 3", 1},          {"4 | 1 && 0", 0},       {"10 - 2 - 3", 5},   {"-5 + 2", -3},
        {"- (2 + 3)", -5},      {"!0 + !7", 1},          {"0x10 * 2", 32},    {"7 / 0", 0},
        {"7 % 0", 0},           {"-2147483648 / -1", 0}, {"2147483647 + 1", INT32_MIN},
        {"FOO + 1", 1},         {"", 0},                 {"(1", 1},           {"\"x\" + 2", 2},
        {"3 > 2 > 0", 1},       {"2 >= 3", 0},           {"-7 % 3", -1},      {"1 + ", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.value, PWScriptPreprocessor::EvaluateCondition(c.text, -1)) << c.text;
    // Nesting far past the limit reads as 0 rather than exhausting the stack.
    std::string deep(100000, '(');
    deep += "1";
    EXPECT_EQ(0, PWScriptPreprocessor::EvaluateCondition(deep.c_str(), -1));
    std::string nots(100000, '!');
    EXPECT_EQ(1, PWScriptPreprocessor::EvaluateCondition(nots.c_str(), -1) <= 1);
}

TEST(ScriptPreprocessor, DirectiveMessagesLieInTheTextThatHoldsThem)
{
    MapLoader loader;
    loader.files["inc.h"] = {kPWIncludeWithComments, "x; // one\n#oops\n"};
    loader.files["ok.h"] = {kPWIncludeStripped, "x;\n"};
    loader.files["outer.h"] = {kPWIncludeStripped, "#include \"ok.h\"\n\n  #include \"none.h\"\n"};
    std::string doubling;
    for (int i = 0; i < 30; ++i)
        doubling += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
    struct Case {
        std::string main;
        int code;
        int position;
        const char *excerpt;
    } cases[] = {
        // In the comment-free text of the include, named in the excerpt.
        {"a;\n#include \"inc.h\"\nb;", 12, 5, "inc.h: #oops"},
        // In the including file, after an include rewrote the text before it.
        {"#include \"ok.h\"\nb;\n#bogus\n", 12, 20, "main: #bogus"},
        {"#include \"ok.h\"\n#endif\n", 13, 17, "main: #endif"},
        // A missing include inside an include: the directive's place there.
        {"a;\n#include \"outer.h\"\n", 1, 20, "outer.h:   #include \"none.h\""},
        // A name that expands past the limit, after an include.
        {"#include \"ok.h\"\n" + doubling + "#include M0\n", 9, 16 + (int)doubling.size(), "main: #include M0"},
    };
    for (const Case &c : cases) {
        PWScriptSourceRecord main;
        main.name = "main";
        main.text = c.main.c_str();
        PWScriptPreprocessor pp;
        Result r;
        r.messages.PushSource(&main);
        Preprocess(&pp, c.main.c_str(), &r, &loader);
        EXPECT_FALSE(r.ok) << c.main;
        ASSERT_EQ(1, r.messages.Count(7)) << c.main;
        const PWScriptMessage *m = r.messages.Message(1);
        EXPECT_EQ(c.code, m->code) << c.main;
        EXPECT_EQ(c.position, m->position) << c.main;
        EXPECT_STREQ(c.excerpt, m->excerpt.Text()) << c.main;
        EXPECT_EQ(&main, r.messages.CurrentSource());
    }
}

TEST(ScriptPreprocessor, IncludesThatDoubleStopSoon)
{
    // f30 includes f29 twice, ... f1 includes f0 twice: 2^30 copies of f0's
    // line. Processing stops at the include count, long before the bytes.
    MapLoader loader;
    loader.files["f0"] = {kPWIncludeWithComments, "int x = 1; // leaf\n"};
    for (int i = 1; i <= 30; ++i) {
        const std::string line = "#include \"f" + std::to_string(i - 1) + "\"\n";
        loader.files["f" + std::to_string(i)] = {kPWIncludeWithComments, line + line};
    }
    PWScriptPreprocessor pp;
    Result r;
    Preprocess(&pp, "#include \"f30\"\nmain;\n", &r, &loader);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(1, r.messages.Count(7));
    EXPECT_EQ(9, r.messages.Message(1)->code);
    EXPECT_EQ(PWScriptPreprocessor::kMaxIncludes, loader.calls);
    // What was emitted before the stop: about half the includes are leaves.
    EXPECT_LE(r.text.size(), (size_t)PWScriptPreprocessor::kMaxIncludes * 12);
    EXPECT_GT(r.text.size(), (size_t)PWScriptPreprocessor::kMaxIncludes * 12 / 4);

    // As many includes as allowed pass.
    loader.calls = 0;
    loader.files["ten"] = {kPWIncludeWithComments, "#include \"f9\"\n"};
    Result fits;
    Preprocess(&pp, "#include \"ten\"\n", &fits, &loader);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(512u * 12, fits.text.size());
    EXPECT_EQ(1 + 1023, loader.calls);
}

// Every byte of the preprocessed text leads back to the file it came from,
// as written: a kept byte to the same byte, a space or CR to white space or
// a line end, a macro body's byte to the name where the macro stands (all
// names here start with Q), whatever comments, continuations, includes and
// joined strings took out in between.
TEST(ScriptSourceMap, EveryOutputByteLeadsToItsPlace)
{
    MapLoader loader;
    loader.files["a.h"] = {kPWIncludeWithComments, "/* one\r\n two */ int a = QN;\r\n// end"};
    loader.files["b.h"] = {kPWIncludeStripped, "b   =\t1;\n#include \"a.h\"\nlast \"open"};
    const char *const inputs[] = {
        "/* a\n b */\n#define QN 40 + 2\n#define QM (QN * QN)\nx = QM; /* c */ y\\\n = QN;\n",
        "s = \"ab\" /* c */  \"c\\\"d\"   'e'; \\\r\n t = 'x';\r#include \"b.h\"\rafter   QN;",
        "#include \"a.h\"\n\n\n   z  =  3 ;\n#if 0\nno\n#endif\nend",
        "\xEF\xBB\xBFu = 1;\r\n\r\n\t\tv = 2;",
    };
    for (const char *input : inputs) {
        PWScriptPreprocessor pp;
        PWScriptSourceMap map;
        PWScriptMessageList messages;
        PWString stripped, out;
        ASSERT_TRUE(PWScriptStripComments(PWString(input), &stripped, &messages,
                                          &map.FileAt(map.AddFile(PWString("main"), PWString(input)))->stripped));
        ASSERT_TRUE(pp.Process(stripped, &out, &messages, &loader, &map)) << input;
        for (int32_t p = 0; p < out.Length(); ++p) {
            int32_t file = -1;
            const int32_t at = map.FromOutput(p, &file);
            ASSERT_TRUE(map.FileAt(file)) << input << " at " << p;
            const PWString &text = map.FileAt(file)->text;
            ASSERT_TRUE(at >= 0 && at <= text.Length()) << input << " at " << p;
            const char c = out.Text()[p], was = at < text.Length() ? text.Text()[at] : '\n';
            if (c == ' ')
                EXPECT_TRUE((unsigned char)was <= 32 || was == 'Q') << input << " at " << p;
            else if (c == '\r')
                EXPECT_TRUE(was == '\r' || was == '\n') << input << " at " << p;
            else
                EXPECT_TRUE(was == c || was == 'Q') << input << " at " << p << ": " << c << " from " << was;
        }
    }
}
