// Running scripts when memory runs out: what cannot be made is an error the
// script or its caller hears; the process lives on and nothing is left half
// made.
#include <gtest/gtest.h>

#include <string>

#include "script/PWCommandInterpreter.h"
#include "script/PWScriptValue.h"
#include "tests/tools/pwfailingnew.h"

namespace {

TEST(ValueOutOfMemory, StringArrayIsWholeOrRefused)
{
    bool refused = true;
    int64_t n = 1;
    for (; refused; ++n) {
        PWScriptValue value;
        const PWErrorCode err =
            pwtest::RunFailingFrom(n, &refused, [&] { return value.AllocateDense(40, 3, 's', true); });
        if (!refused) {
            ASSERT_EQ(0, err);
            break;
        }
        EXPECT_EQ(kPWErrAllocationFailed, err) << "allocation " << n;
        EXPECT_EQ('v', value.ElementType()) << "allocation " << n;
    }
    EXPECT_GT(n, 100);  // every string's allocation was refused once
    PWScriptValue value;
    ASSERT_EQ(0, value.AllocateDense(40, 3, 's', true));
    PWString text;
    value.GetElementText(39, 2, &text);
    EXPECT_TRUE(text.IsEmpty());
}

// A command text as a remote peer sends it: comments, a macro, a condition,
// a formatted print.
TEST(CommandOutOfMemory, RefusedAllocationsFailTheRunAndNeverEndTheProcess)
{
    const PWString script("#define GREETING \"hi\"\nif (1) { printf(\"%d %s\", 3, GREETING); } // done\n");
    std::string clean;
    {
        PWCommandInterpreter interpreter;
        PWCommandOutput output;
        ASSERT_TRUE(interpreter.Run(script, &output, 0));
        clean = output.Text().Text();
    }
    bool refused = true;
    for (int64_t n = 1; refused; ++n) {
        PWCommandInterpreter interpreter;
        PWCommandOutput output;
        const bool ok = pwtest::RunFailingFrom(n, &refused, [&] { return interpreter.Run(script, &output, 0); });
        // A run cut short says so; one that did without what was refused
        // printed everything.
        if (ok)
            EXPECT_EQ(clean, output.Text().Text()) << "allocation " << n;
        else
            EXPECT_TRUE(refused) << "allocation " << n;
    }
}

}  // namespace
