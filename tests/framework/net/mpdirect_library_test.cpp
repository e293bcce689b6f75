// The message-pipe binding against its stand-in libraries under Wine: the
// full one and those lacking an export, answering an error or giving a null
// table. Every failure must leave nothing loaded and no table held.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "framework/net/PWMPDirectLibrary.h"

namespace {

std::string StandIn(const char *variant)
{
    std::string path = std::string("Z:") + MPDIRECT_DIR + "/MPDirect_" + variant + ".dll";
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

PWFileSpec Spec(const char *variant)
{
    PWFileSpec spec;
    spec.SetFromText(StandIn(variant).c_str());
    return spec;
}

// Keeps the stand-in in memory to read its count of tables not handed back.
struct Outstanding {
    HMODULE module;
    explicit Outstanding(const char *variant) : module(LoadLibraryA(StandIn(variant).c_str())) {}
    ~Outstanding() { FreeLibrary(module); }
    int32_t operator()() const
    {
        auto count = reinterpret_cast<int32_t (*)()>(
            reinterpret_cast<void *>(GetProcAddress(module, "PWMPDirectOutstanding")));
        return count ? count() : -100;
    }
};

TEST(MPDirectLibrary, LoadCallAndUnload)
{
    Outstanding outstanding("full");
    ASSERT_NE(outstanding.module, nullptr);
    PWMPDirectLibrary library;
    ASSERT_EQ(library.Load(Spec("full")), 0);
    EXPECT_EQ(outstanding(), 1);
    EXPECT_EQ(library.CallAPI(20), 41);
    const PWMPDirectLibrary &constant = library;
    EXPECT_EQ(constant.CallAPI(-3), -5);
    library.Unload();
    EXPECT_EQ(outstanding(), 0);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.CallAPI(1), kPWErrSessionClosed);
    // Loading twice hands the first table back.
    ASSERT_EQ(library.Load(Spec("full")), 0);
    ASSERT_EQ(library.Load(Spec("full")), 0);
    EXPECT_EQ(outstanding(), 1);
}

TEST(MPDirectLibrary, FailuresLeaveNothingLoaded)
{
    struct {
        const char *variant;
        PWErrorCode want;
    } cases[] = {
        {"norelease", kPWErrAPINotFound},
        {"error", -7},
        {"nulltable", kPWErrInternal},
        {"missing", kPWErrFailed},
    };
    for (const auto &c : cases) {
        Outstanding outstanding(c.variant);
        PWMPDirectLibrary library;
        EXPECT_EQ(library.Load(Spec(c.variant)), c.want) << c.variant;
        EXPECT_FALSE(library.IsLoaded()) << c.variant;
        EXPECT_EQ(library.API(), nullptr) << c.variant;
        EXPECT_EQ(library.CallAPI(1), kPWErrSessionClosed) << c.variant;
        if (outstanding.module)
            EXPECT_EQ(outstanding(), 0) << c.variant;
    }
}

}  // namespace
