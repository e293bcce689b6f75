// A text received when memory runs out is refused with an error the peer
// hears, and the session goes on taking texts afterwards.
#include <gtest/gtest.h>

#include <string.h>

#include "hosting/PWQueuedSession.h"
#include "tests/tools/pwfailingnew.h"

namespace {

TEST(QueuedTextMemory, RefusedTextIsAnErrorAndLeavesTheSessionWorking)
{
    PWQueuedSession session;
    PWSessionMessage message;
    memset(&message, 0, sizeof message);
    message.kind = 2;
    const PWSessionBytes text{"print 1;", 8};
    bool refused = false;
    const PWErrorCode err = pwtest::RunFailingFrom(1, &refused, [&] { return session.OnText(&message, text); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(kPWErrAllocationFailed, err);
    EXPECT_TRUE(session.IsFinished());  // nothing was queued
    EXPECT_EQ(0, session.OnText(&message, text));
    EXPECT_FALSE(session.IsFinished());
}

}  // namespace
