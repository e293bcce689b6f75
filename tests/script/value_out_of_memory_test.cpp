// A string array that cannot get all its strings is refused with an error
// the script hears; the process lives on and nothing is left half made.
#include <gtest/gtest.h>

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

}  // namespace
