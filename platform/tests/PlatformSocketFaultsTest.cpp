// The socket-fault hook over a loopback connection: an armed step fails with its errno before it reaches
// the system and leaves the connection usable, passes are counted per step, and clearing disarms all.

#include "platform/Socket.h"
#include "platform/SocketFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace
{
// A listener on a loopback port, a client connected to it and the accepted server side.
class LoopbackPair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        listener = Platform::OpenSocket(Platform::SocketKind::Stream);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(Platform::BindSocket(listener, Platform::LoopbackIpv4Address(), 0), 0);
        ASSERT_EQ(Platform::ListenSocket(listener), 0);
        ASSERT_EQ(Platform::SocketLocalPort(listener, port), 0);
        client = Platform::OpenSocket(Platform::SocketKind::Stream);
        ASSERT_GE(client, 0);
    }

    void TearDown() override
    {
        Platform::ClearSocketFaults();
        for (const int socket : {server, client, listener})
            if (socket >= 0)
                Platform::CloseSocket(socket);
    }

    void Connect()
    {
        ASSERT_EQ(Platform::ConnectSocket(client, Platform::LoopbackIpv4Address(), port), 0);
        Platform::Ipv4Address peer = 0;
        std::uint16_t peerPort = 0;
        server = Platform::AcceptSocket(listener, peer, peerPort);
        ASSERT_GE(server, 0);
        EXPECT_EQ(Platform::Ipv4Text(peer), "127.0.0.1");
    }

    int listener = -1;
    int client = -1;
    int server = -1;
    std::uint16_t port = 0;
};

TEST_F(LoopbackPair, AnArmedConnectFailsWithItsErrorAndTheNextOneConnects)
{
    Platform::FailSocketStep(Platform::SocketStep::Connect, ECONNREFUSED);
    errno = 0;
    EXPECT_EQ(Platform::ConnectSocket(client, Platform::LoopbackIpv4Address(), port), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    Connect();
}

TEST_F(LoopbackPair, SendsAndReceivesFailAfterTheirPassesAndClearingDisarmsThem)
{
    Connect();
    // The first send passes, the second fails; receives fail at once, twice.
    Platform::FailSocketStep(Platform::SocketStep::Send, EPIPE, 1, 1);
    Platform::FailSocketStep(Platform::SocketStep::Receive, ECONNRESET, 2);
    EXPECT_EQ(Platform::SendSocket(client, "ab", 2), 2);
    errno = 0;
    EXPECT_EQ(Platform::SendSocket(client, "cd", 2), -1);
    EXPECT_EQ(errno, EPIPE);
    char buffer[8] = {};
    for (int run = 0; run < 2; ++run)
    {
        errno = 0;
        EXPECT_EQ(Platform::ReceiveSocket(server, buffer, sizeof buffer), -1);
        EXPECT_EQ(errno, ECONNRESET);
    }
    // The bytes of the passing send arrived all the same; the failed one sent nothing.
    EXPECT_EQ(Platform::ReceiveSocket(server, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");

    Platform::FailSocketStep(Platform::SocketStep::Send, EPIPE, 3);
    Platform::FailSocketStep(Platform::SocketStep::Accept, EMFILE);
    Platform::ClearSocketFaults();
    EXPECT_EQ(Platform::SendSocket(client, "ef", 2), 2);
    EXPECT_EQ(Platform::ReceiveSocket(server, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
}

TEST_F(LoopbackPair, AnArmedAcceptFailsAndLeavesTheConnectionWaiting)
{
    ASSERT_EQ(Platform::ConnectSocket(client, Platform::LoopbackIpv4Address(), port), 0);
    Platform::FailSocketStep(Platform::SocketStep::Accept, EMFILE);
    Platform::Ipv4Address peer = 0;
    std::uint16_t peerPort = 0;
    errno = 0;
    EXPECT_EQ(Platform::AcceptSocket(listener, peer, peerPort), -1);
    EXPECT_EQ(errno, EMFILE);
    server = Platform::AcceptSocket(listener, peer, peerPort);
    EXPECT_GE(server, 0);
}
} // namespace
