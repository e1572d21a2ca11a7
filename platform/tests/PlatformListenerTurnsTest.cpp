// Turns at a listening socket: an arrival wakes a waiter only while the turn is armed, one waiter for each
// arming, and so does the socket's shutdown, for as long as the turn is armed again.
#include "platform/ListenerTurns.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{
// A non-blocking socket listening on a loopback port of the system's choice, and connections to it.
class Listener
{
public:
    Listener()
    {
        m_fd = Platform::OpenSocket(Platform::SocketKind::Stream, true);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(Platform::BindSocket(m_fd, Platform::LoopbackIpv4Address(), 0), 0);
        EXPECT_EQ(Platform::ListenSocket(m_fd), 0);
        EXPECT_EQ(Platform::SocketLocalPort(m_fd, m_port), 0);
    }
    ~Listener()
    {
        for (const int peer : m_peers)
            if (peer >= 0)
                Platform::CloseSocket(peer);
        Platform::CloseSocket(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Fd() const { return m_fd; }
    // A connection from loopback, left waiting in the backlog.
    void Connect()
    {
        const int peer = Platform::OpenSocket(Platform::SocketKind::Stream);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(Platform::ConnectSocket(peer, Platform::LoopbackIpv4Address(), m_port), 0);
        m_peers[m_count++] = peer;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
    int m_peers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int m_count = 0;
};

// Long enough for a waiter that should be woken to be woken on any machine; a waiter that should not be
// woken waits this long.
constexpr int kNoWakeMs = 300;
constexpr Platform::TurnWait Woken = Platform::TurnWait::Woken;
constexpr Platform::TurnWait TimedOut = Platform::TurnWait::TimedOut;
constexpr int kWakeMs = 20'000;

TEST(PlatformListenerTurns, AnArrivalWakesAWaiterOnlyWhileArmedAndOnceForEachArming)
{
    Listener listener;
    Platform::ListenerTurns turns(listener.Fd());
    ASSERT_TRUE(turns.Valid());
    listener.Connect();
    EXPECT_EQ(turns.Wait(kNoWakeMs), TimedOut) << "not armed yet";
    ASSERT_TRUE(turns.Arm());
    EXPECT_EQ(turns.Wait(kWakeMs), Woken) << "a connection was waiting when armed";
    EXPECT_EQ(turns.Wait(kNoWakeMs), TimedOut)
        << "the delivery disarmed the turn, though the connection still waits";
    ASSERT_TRUE(turns.Arm());
    ASSERT_TRUE(turns.Arm()); // an armed turn stays armed once
    EXPECT_EQ(turns.Wait(kWakeMs), Woken);
    EXPECT_EQ(turns.Wait(kNoWakeMs), TimedOut);
}

TEST(PlatformListenerTurns, AnArmedTurnWakesOneOfTheWaitersAndTheShutdownOneForEachArming)
{
    Listener listener;
    Platform::ListenerTurns turns(listener.Fd());
    ASSERT_TRUE(turns.Valid());
    ASSERT_TRUE(turns.Arm());
    std::atomic<int> woken{0};
    std::atomic<int> done{0};
    auto waiter = [&]
    {
        if (turns.Wait(kNoWakeMs * 10) == Woken)
            ++woken;
        ++done;
    };
    std::thread first(waiter);
    std::thread second(waiter);
    listener.Connect(); // while both wait, or before: either way one turn is delivered
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(done.load(), 2);
    // The shutdown wakes one waiter for each arming: each thread that stops hands the stop on.
    ASSERT_TRUE(turns.Arm());
    std::thread stopped([&] { EXPECT_EQ(turns.Wait(kWakeMs), Woken); });
    Platform::ShutdownSocket(listener.Fd(), Platform::SocketSide::Both);
    stopped.join();
    EXPECT_EQ(turns.Wait(kNoWakeMs), TimedOut);
    ASSERT_TRUE(turns.Arm());
    EXPECT_EQ(turns.Wait(kWakeMs), Woken);
}

TEST(PlatformListenerTurns, AWaitOnTurnsThatCouldNotBeMadeFails)
{
    Platform::ListenerTurns turns(-1); // no socket to wait for
    EXPECT_FALSE(turns.Valid());
    EXPECT_EQ(turns.Wait(0), Platform::TurnWait::Failed);
    EXPECT_FALSE(turns.Arm());
}
} // namespace
