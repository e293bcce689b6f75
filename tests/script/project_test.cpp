// Projects through their stages: reading, stripping, preprocessing, compiling
// each source into its own module, linking and running.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "framework/files/PWFileStream.h"
#include "script/PWScriptBuiltins.h"
#include "script/PWScriptProject.h"
#include "script/PWScriptVM.h"
#include "tests/framework/files/scratch_folder.h"

namespace {

// Fixture giving each test a scratch folder, a project and a message list; File writes a source
// into the folder and returns its spec.
class ScriptProject : public PWScratchFolderTest {
protected:
    ScriptProject() : PWScratchFolderTest("script_project_") {}
    void SetUp() override
    {
        PWScratchFolderTest::SetUp();
        PWScriptInit();
        // Tests add this folder directly and use it as the parent for a missing file.
        folder.SetPathText(fFolder.u8string().c_str());
    }
    // Deletes the shutdown objects once, after every test of the suite has run.
    static void TearDownTestSuite() { PWObject::DeleteShutdownObjects(); }

    PWFileSpec File(const char *name, const std::string &text)
    {
        Make(name, text);
        return Spec(name);
    }

    // One line per message, its code and text, so failures show them and the link-error check
    // compares the text exactly.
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
    // A missing file and a folder are both refused with their kind and add no source; adding a
    // real source returns 1.
    EXPECT_EQ(kPWItemNone, project.AddFile(missing));
    EXPECT_EQ(kPWItemFolder, project.AddFile(folder));
    EXPECT_EQ(0, project.SourceCount());

    ASSERT_EQ(1, project.AddFile(File("a.pws", "void helper();\nvoid main() { /* not a word */ helper(); exit(7); } // nor this\n")));
    ASSERT_EQ(1, project.AddFile(File("b.pws", "#define HELPER helper\nvoid HELPER() { }\n")));
    EXPECT_STREQ("a", project.Source(1)->fileName.Text());
    EXPECT_EQ(kPWSourceLoaded, project.Source(1)->state);
    // Only two sources exist, so index 3 is out of bounds.
    EXPECT_EQ(kPWErrIndexOutOfBounds, project.CompileUnit(3, &messages));
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(0, project.CompileUnit(i, &messages));
        EXPECT_EQ(kPWSourceCompiled, project.Source(i)->state) << Texts();
    }
    EXPECT_NE(nullptr, strstr(project.Source(1)->raw.name.Text(), "SourcesCompileLinkAndRun/a.pws"))
        << project.Source(1)->raw.name.Text();
    EXPECT_EQ(nullptr, strstr(project.Source(1)->stripped.text.Text(), "word"));
    // HELPER was replaced by helper before compiling, so b's module defines helper@v(v).
    EXPECT_TRUE(project.Source(2)->module.FindSymbol("helper@v(v)"));

    EXPECT_EQ(0, project.LinkAll(&messages)) << Texts();
    EXPECT_FALSE(project.Code().IsEmpty());
    EXPECT_EQ(kPWVMExited, project.Run());
    EXPECT_EQ(1, project.Source(1)->module.SymbolCount()) << "linking takes nothing from the modules";

    // The same function in a second source.
    ASSERT_EQ(1, project.AddFile(File("c.pws", "void helper() { }")));
    EXPECT_EQ(0, project.CompileUnit(3, &messages));
    // A second definition of helper in c.pws makes linking fail with one message and leaves no
    // code, so Run reports no program.
    EXPECT_EQ(1, project.LinkAll(&messages));
    EXPECT_EQ("28 Link Error: symbol 'helper@v(v)' is multiply defined\n", Texts());
    EXPECT_TRUE(project.Code().IsEmpty());
    EXPECT_EQ(kPWVMNoProgram, project.Run());

    // All three sources remain, but each goes back to loaded with an empty module.
    project.ClearAll();
    for (int32_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(kPWSourceLoaded, project.Source(i)->state);
        EXPECT_EQ(0, project.Source(i)->module.SymbolCount());
    }
}

TEST_F(ScriptProject, FailingStagesKeepTheirState)
{
    ASSERT_EQ(1, project.AddFile(File("inc.pws", "void main() { }\n#include \"other.pws\"\n")));
    // The missing include fails preprocessing, yet CompileUnit returns 0: the source stays
    // stripped and the error goes into the messages.
    EXPECT_EQ(0, project.CompileUnit(1, &messages));
    EXPECT_EQ(kPWSourceStripped, project.Source(1)->state);
    ASSERT_EQ(1, messages.MessageCount());
    EXPECT_STREQ("File/Folder not found", messages.Message(1)->text.Text());
    EXPECT_NE(nullptr, strstr(messages.Message(1)->excerpt.Text(), "#include")) << messages.Message(1)->excerpt.Text();

    messages.Clear();
    ASSERT_EQ(1, project.AddFile(File("bad.pws", "void main() { }\nvoid f() { int a = ; }\n")));
    // A syntax error stops the compile stage: the state stays preprocessed and no symbols are
    // kept.
    EXPECT_EQ(0, project.CompileUnit(2, &messages));
    EXPECT_EQ(kPWSourcePreprocessed, project.Source(2)->state);
    EXPECT_EQ(0, project.Source(2)->module.SymbolCount()) << "a failed compile leaves no symbols";

    // A file one byte over kPWScriptSourceCap is refused with kPWErrTruncated and stays loaded.
    ASSERT_EQ(1, project.AddFile(File("big.pws", std::string(kPWScriptSourceCap + 1, ' '))));
    EXPECT_EQ(kPWErrTruncated, project.CompileUnit(3, &messages));
    EXPECT_EQ(kPWSourceLoaded, project.Source(3)->state);
}
