/*
 * Checks when a wait for a reply will look at a socket for a short while instead of giving up at
 * once, with a local socket pair standing in for the connection. Each test feeds reply durations
 * to replied() and then asks readableSoon(), so the history has to be recorded before the
 * question. Whether data is waiting and how quick the last replies were are varied separately.
 */
#include "client/core/ReplyWait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace quendix;
using namespace std::chrono_literals;

namespace {

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void closePeer()
    {
        ::close(fds[1]);
        // The destructor closes descriptors that are not negative, so the -1 keeps it from closing
        // this number a second time.
        fds[1] = -1;
    }
};

TEST(ReplyWaitTest, LooksOnlyWhileRepliesAreQuick)
{
    // hardware_concurrency() may also return 0 when the count is unknown, and that skips the test
    // too.
    if (std::thread::hardware_concurrency() <= 1)
        GTEST_SKIP() << "one processor: the wait never looks";
    enum class Peer { Sent, Silent, HungUp };
    const struct {
        const char *name;
        std::chrono::nanoseconds recent; // how long the last replies took
        Peer peer;
        bool readable;
    } cases[] = {
        {"quick replies, data there", 50us, Peer::Sent, true},
        {"quick replies, a hang-up counts as readable", 50us, Peer::HungUp, true},
        {"quick replies, nothing comes: gives up", 50us, Peer::Silent, false},
        {"slow replies: no look even with data there", 50ms, Peer::Sent, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        if (c.peer == Peer::Sent) {
            ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
        }
        if (c.peer == Peer::HungUp)
            pair.closePeer();
        ReplyWait wait;
        for (int i = 0; i < 8; ++i)
            wait.replied(c.recent);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait.readableSoon(pair.fds[0]), c.readable);
        // Never more than a brief look, whatever the socket does.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms);
    }
}

TEST(ReplyWaitTest, LooksAgainOnceRepliesAreQuickAgain)
{
    if (std::thread::hardware_concurrency() <= 1)
        GTEST_SKIP() << "one processor: the wait never looks";
    SocketPair pair;
    ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
    ReplyWait wait;
    for (int i = 0; i < 3; ++i)
        wait.replied(100us);
    // One 10 s reply after three quick ones stops the look although a byte is waiting; ten replies
    // of 10 us bring it back.
    wait.replied(10s); // one long command
    EXPECT_FALSE(wait.readableSoon(pair.fds[0]));
    for (int i = 0; i < 10; ++i)
        wait.replied(10us);
    EXPECT_TRUE(wait.readableSoon(pair.fds[0]));
}

} // namespace
