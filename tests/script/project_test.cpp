// Projects through their stages. The compile stage here is a stand-in that
// turns each word of the preprocessed text into a function, so that reading,
// stripping, preprocessing, linking and running are checked on their own.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "framework/files/PWFileStream.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptEncoder.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
#include "tests/framework/files/scratch_folder.h"

// "main" exits with 7 after calling every function named "call:NAME" after
// it; any other word is a void function that returns; "error" adds message 16.
bool PWScriptCompile(PWScriptSourceRecord *source, const PWDictionary *, PWScriptIncludeLoader *,
                     PWScriptMessageList *messages, PWScriptModule *module)
{
    PWScriptPrototype prototype;
    prototype.Parse("v(v)");
    messages->PushSource(source);
    const std::string text(source->text.Text(), (size_t)source->text.Length());
    PWScriptCode *current = nullptr;
    auto finish = [&]() {
        if (!current)
            return;
        if (current->mangledName.Equals("main@v(v)"))
            PWScriptEmitExit(current, 7, nullptr);
        else
            PWScriptEmitReturn(current);
        const int32_t result = module->AddSymbol(current, true);
        if (result)
            messages->Add(result, -1, 0, "symbol");
        current = nullptr;
    };
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        const std::string word = text.substr(at, end - at);
        if (word == "error") {
            messages->Add(16, (int32_t)at, (int32_t)word.size());
        } else if (word.compare(0, 5, "call:") == 0 && current) {
            PWScriptEmitCall(current, word.substr(5).c_str(), prototype, 0);
        } else {
            finish();
            current = new PWScriptCode();
            current->StartFunction(word.c_str(), prototype);
        }
        at = end;
    }
    finish();
    messages->PopSource();
    return !messages->HasErrors();
}

namespace {

class ScriptProject : public PWScratchFolderTest {
protected:
    ScriptProject() : PWScratchFolderTest("script_project_") {}
    void SetUp() override
    {
        PWScratchFolderTest::SetUp();
        PWScriptInit();
        folder.SetPathText(fFolder.u8string().c_str());
    }
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    PWFileSpec File(const char *name, const std::string &text)
    {
        Make(name, text);
        return Spec(name);
    }

    std::string Texts()
    {
        std::string out;
        for (int32_t i = 1; i <= messages.MessageCount(); ++i)
            out += std::to_string(messages.Message(i)->code) + " " + messages.Message(i)->text.Text() + "\n";
        return out;
    }

    PWFileSpec folder;
    PWScriptProject project;
    PWScriptMessageList messages;
};

}  // namespace

TEST_F(ScriptProject, SourcesCompileLinkAndRun)
{
    PWFileSpec missing;
    missing.SetChild("absent.pws", folder);
    EXPECT_EQ(kPWItemNone, project.AddFile(missing));
    EXPECT_EQ(kPWItemFolder, project.AddFile(folder));
    EXPECT_EQ(0, project.SourceCount());

    ASSERT_EQ(1, project.AddFile(File("a.pws", "main /* not a word */ call:helper // nor this\n")));
    ASSERT_EQ(1, project.AddFile(File("b.pws", "#define HELPER helper\nHELPER\n")));
    EXPECT_STREQ("a", project.Source(1)->fileName.Text());
    EXPECT_EQ(kPWSourceLoaded, project.Source(1)->state);
    EXPECT_EQ(kPWErrIndexOutOfBounds, project.CompileUnit(3, &messages));
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(0, project.CompileUnit(i, &messages));
        EXPECT_EQ(kPWSourceCompiled, project.Source(i)->state) << Texts();
    }
    EXPECT_NE(nullptr, strstr(project.Source(1)->raw.name.Text(), "SourcesCompileLinkAndRun/a.pws"))
        << project.Source(1)->raw.name.Text();
    EXPECT_EQ(nullptr, strstr(project.Source(1)->stripped.text.Text(), "word"));
    EXPECT_TRUE(project.Source(2)->module.FindSymbol("helper@v(v)"));

    EXPECT_EQ(0, project.LinkAll(&messages)) << Texts();
    EXPECT_FALSE(project.Code().IsEmpty());
    EXPECT_EQ(kPWVMExited, project.Run());
    EXPECT_EQ(1, project.Source(1)->module.SymbolCount()) << "linking takes nothing from the modules";

    // The same function in a second source.
    ASSERT_EQ(1, project.AddFile(File("c.pws", "helper")));
    EXPECT_EQ(0, project.CompileUnit(3, &messages));
    EXPECT_EQ(1, project.LinkAll(&messages));
    EXPECT_EQ("28 Link Error: symbol 'helper@v(v)' is multiply defined\n", Texts());
    EXPECT_TRUE(project.Code().IsEmpty());
    EXPECT_EQ(kPWVMNoProgram, project.Run());

    project.ClearAll();
    for (int32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(kPWSourceLoaded, project.Source(i)->state);
        EXPECT_EQ(0, project.Source(i)->module.SymbolCount());
    }
}

TEST_F(ScriptProject, FailingStagesKeepTheirState)
{
    ASSERT_EQ(1, project.AddFile(File("inc.pws", "main\n#include \"other.pws\"\n")));
    EXPECT_EQ(0, project.CompileUnit(1, &messages));
    EXPECT_EQ(kPWSourceStripped, project.Source(1)->state);
    ASSERT_EQ(1, messages.MessageCount());
    EXPECT_STREQ("File/Folder not found", messages.Message(1)->text.Text());
    EXPECT_NE(nullptr, strstr(messages.Message(1)->excerpt.Text(), "#include")) << messages.Message(1)->excerpt.Text();

    messages.Clear();
    ASSERT_EQ(1, project.AddFile(File("bad.pws", "main error")));
    EXPECT_EQ(0, project.CompileUnit(2, &messages));
    EXPECT_EQ(kPWSourcePreprocessed, project.Source(2)->state);
    EXPECT_EQ(0, project.Source(2)->module.SymbolCount()) << "a failed compile leaves no symbols";

    ASSERT_EQ(1, project.AddFile(File("big.pws", std::string(kPWScriptSourceCap + 1, ' '))));
    EXPECT_EQ(kPWErrTruncated, project.CompileUnit(3, &messages));
    EXPECT_EQ(kPWSourceLoaded, project.Source(3)->state);
}
