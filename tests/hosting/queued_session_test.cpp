// The queued session's remote command jobs: script texts received on a
// session run through the command interpreter, channel by channel, and the
// output goes back as the reply.
#include <gtest/gtest.h>

#include <atomic>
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

// Counts its deletions: a freed session's address may be taken again.
class CountedQueuedSession : public PWQueuedSession {
public:
    explicit CountedQueuedSession(std::atomic<int> *deleted) : fDeleted(deleted) {}
    ~CountedQueuedSession() override { (*fDeleted)++; }

private:
    std::atomic<int> *fDeleted;
};

class QueuedListener : public PWSessionListener {
public:
    PWCommandInterpreter *interpreter = nullptr;
    std::atomic<int> *deleted = nullptr;
    PWSession *CreateSession() override
    {
        PWQueuedSession *s = new CountedQueuedSession(deleted);
        s->SetInterpreter(interpreter);
        return s;
    }
};

struct JobRig {
    std::atomic<int> deleted{0};
    PWCommandInterpreter interpreter;
    QueuedListener listener;
    ReplyCatcher client;

    JobRig()
    {
        listener.interpreter = &interpreter;
        listener.deleted = &deleted;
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

TEST(RemoteCommandJob, ASenderThatOutrunsTheJobsIsRefusedAndLosesNothingQueued)
{
    JobRig rig;
    PWQueuedSession *server = rig.Server();
    ASSERT_NE(server, nullptr);
    uint32_t number;
    // By count: a text counts until its job has finished it, queued here or
    // waiting in the job.
    for (int32_t i = 0; i < kPWSessionQueueMaxCount; i++) {
        const std::string text = "print(\"" + std::to_string(i) + "\");";
        ASSERT_EQ(rig.client.SendText(text.c_str(), -1, 1, nullptr, &number), 0) << i;
    }
    server->ProcessJobs(0);
    EXPECT_EQ(rig.client.SendText("print(\"over\");", -1, 1, nullptr, &number), kPWErrQuotaExceeded);
    EXPECT_EQ(server->PendingTexts(), kPWSessionQueueMaxCount);
    for (int32_t t = 1; t <= kPWSessionQueueMaxCount && server->PendingTexts() > 0; t++)
        server->ProcessJobs(t);
    ASSERT_EQ(rig.client.replies.size(), (size_t)kPWSessionQueueMaxCount);
    for (int32_t i = 0; i < kPWSessionQueueMaxCount; i++)
        ASSERT_EQ(rig.client.replies[(size_t)i], "1#" + std::to_string(i + 1) + " " + std::to_string(i));
    EXPECT_EQ(server->PendingTexts(), 0);
    EXPECT_EQ(rig.client.SendText("print(\"again\");", -1, 1, nullptr, &number), 0);
    // Left in a job: deleted with the session.
    server->ProcessJobs(0);
    EXPECT_EQ(rig.client.SendText("print(\"left\");", -1, 1, nullptr, &number), 0);
    server->ProcessJobs(0);
}

TEST(RemoteCommandJob, TextsBeyondTheByteBoundAreRefused)
{
    JobRig rig;
    PWQueuedSession *server = rig.Server();
    ASSERT_NE(server, nullptr);
    const int32_t size = 1024 * 1024;
    const int32_t fit = (int32_t)(kPWSessionQueueMaxBytes / size);
    const std::string text((size_t)size, ' ');
    for (int32_t i = 0; i < fit; i++)
        ASSERT_EQ(rig.client.SendText(text.data(), size, 2, nullptr, nullptr), 0) << i;
    EXPECT_EQ(rig.client.SendText("x", 1, 2, nullptr, nullptr), kPWErrQuotaExceeded);
    EXPECT_EQ(server->PendingTexts(), fit);
    server->ClearQueue();
    EXPECT_EQ(server->PendingTexts(), 0);
    EXPECT_EQ(rig.client.SendText("x", 1, 2, nullptr, nullptr), 0);
}


TEST(RemoteCommandJob, ListenerKeepsAClosedSessionUntilItsJobsAreDone)
{
    JobRig rig;
    PWQueuedSession *server = rig.Server();
    ASSERT_NE(server, nullptr);
    PWSessionConnector connector;
    rig.listener.GetConnector(&connector);
    // The peer's last texts and its close arrive before the owner runs.
    rig.Send("print(\"1\"); 0:02 print(\"2\");", 1);
    rig.Send("print(\"3\");", 2);
    rig.client.Close();
    ASSERT_FALSE(server->IsOpen());
    ReplyCatcher other;
    ASSERT_EQ(other.OpenDirect(3, false, &connector), 0);
    ASSERT_EQ(rig.deleted.load(), 0);  // texts still queued
    server->ProcessJobs(0);
    other.Close();
    ASSERT_EQ(other.OpenDirect(3, false, &connector), 0);
    ASSERT_EQ(rig.deleted.load(), 0);  // a job still busy
    EXPECT_FALSE(server->IsIdle());
    server->ProcessJobs(2000);
    server->ProcessJobs(2000);
    EXPECT_TRUE(server->IsIdle());
    EXPECT_EQ(server->PendingTexts(), 0);
    other.Close();
    ASSERT_EQ(other.OpenDirect(3, false, &connector), 0);
    // Only it goes: other's earlier sessions, closed but never processed,
    // stay.
    EXPECT_EQ(rig.deleted.load(), 1);
    EXPECT_EQ(rig.listener.Sessions().Count(), 3);
}

}  // namespace
