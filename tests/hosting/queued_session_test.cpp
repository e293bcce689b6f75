// The queued session's remote command jobs: script texts received on a
// session run through the command interpreter, channel by channel, and the
// output goes back as the reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/net/PWSessionListener.h"
#include "hosting/PWQueuedSession.h"

namespace {

class ReplyCatcher : public PWSession {
public:
    std::vector<std::string> replies;
    PWErrorCode OnReply(const PWSessionBytes &text, uint8_t channel, const uint8_t *, uint32_t number) override
    {
        replies.push_back(std::to_string(channel) + "#" + std::to_string(number) + " " +
                          std::string(text.data, (size_t)text.length));
        return 0;
    }
};

class QueuedListener : public PWSessionListener {
public:
    PWCommandInterpreter *interpreter = nullptr;
    PWSession *CreateSession() override
    {
        PWQueuedSession *s = new PWQueuedSession();
        s->SetInterpreter(interpreter);
        return s;
    }
};

struct JobRig {
    PWCommandInterpreter interpreter;
    QueuedListener listener;
    ReplyCatcher client;

    JobRig()
    {
        listener.interpreter = &interpreter;
        PWSessionConnector connector;
        listener.Start(3, kPWListenDirect, 2);
        listener.GetConnector(&connector);
        EXPECT_EQ(client.OpenDirect(3, false, &connector), 0);
    }
    PWQueuedSession *Server() { return static_cast<PWQueuedSession *>(listener.Sessions().Get(1)); }
    void Send(const char *text, uint8_t channel)
    {
        uint32_t number;
        EXPECT_EQ(client.SendText(text, -1, channel, nullptr, &number), 0);
    }
};

TEST(RemoteCommandJob, ChannelsRunSideBySideAndTextsWaitTheirTurn)
{
    JobRig rig;
    ASSERT_NE(rig.Server(), nullptr);
    EXPECT_FALSE(rig.Server()->IsIdle());
    rig.Send("print(\"1\"); 0:02 print(\"2\");", 1);
    rig.Send("print(\"3\");", 2);
    rig.Send("print(\"4\");", 1);
    rig.Server()->ProcessJobs(1000);
    EXPECT_EQ(rig.Server()->JobCount(), 2);
    rig.Server()->ProcessJobs(1500);
    // Channel 2's text is done; channel 1's first waits for its stamp and the
    // second text on channel 1 waits behind it.
    EXPECT_EQ(rig.client.replies, (std::vector<std::string>{"2#2 3"}));
    rig.Server()->ProcessJobs(3000);
    rig.Server()->ProcessJobs(3000);
    rig.Server()->ProcessJobs(3000);
    EXPECT_EQ(rig.client.replies, (std::vector<std::string>{"2#2 3", "1#1 12", "1#3 4"}));
}

TEST(RemoteCommandJob, CancelEndsTheTextInHand)
{
    JobRig rig;
    rig.Send("print(\"1\"); 1:00 print(\"2\");", 9);
    rig.Server()->ProcessJobs(0);
    rig.Server()->CancelJobs();
    rig.Server()->ProcessJobs(10);
    EXPECT_EQ(rig.client.replies, (std::vector<std::string>{"9#1 1"}));
    EXPECT_FALSE(rig.Server()->Job(1)->IsBusy());
    // Closed and nothing busy: the session is idle again.
    rig.client.Close();
    rig.Server()->ProcessJobs(20);
    EXPECT_TRUE(rig.Server()->IsIdle());
}

}  // namespace
