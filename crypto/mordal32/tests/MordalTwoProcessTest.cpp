/*
 * Runs a handshake and then three encrypted, signed stream messages each way between two processes
 * joined by pipes. The parent test writes key bases for both sides, starts its own program again
 * with a filter that selects only the server test, and plays the client itself. The child learns
 * its key folder from an environment variable, which also tells it that it is the child. The two
 * halves strictly take turns, one frame each, so a change to the order of calls in one half needs
 * the matching change in the other.
 */
#include "ChannelTesting.h"

#include "testsupport/Bounds.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

using mordal_testing::ChannelPair;

namespace
{
// The peer reads on descriptor 3 and writes on descriptor 4; its key bases are in the folder named by
// the environment.
constexpr int PEER_IN = 3;
constexpr int PEER_OUT = 4;
constexpr const char* PEER_FOLDER = "MORDAL_TWO_PROCESS_PEER";
// Both halves loop this many times and have to agree, or one would wait for a frame that never
// comes.
constexpr int MESSAGES = 3;
constexpr int STREAM_FLAGS = V_STREAM | V_ENCRYPT | V_SIGN;

// Waits (bounded) until the descriptor can be read.
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::EventBound);
    return poll(&p, 1, static_cast<int>(bound.count())) == 1;
}

// A pipe may hand over fewer bytes than asked for, hence the loop. End of file, an error or a wait
// past the bound gives false; the bound applies to each wait, not to the whole read.
bool ReadExactly(int fd, char* data, std::size_t n)
{
    while (n > 0)
    {
        if (!Readable(fd))
            return false;
        const ssize_t got = read(fd, data, n);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// One message on the pipe: its 4-byte big-endian length, then the bytes.
void SendFrame(int fd, const std::string& message)
{
    const auto n = static_cast<uint32_t>(message.size());
    // A message of 300 bytes, for example, starts with 00 00 01 2C.
    std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    frame += message;
    for (std::size_t at = 0; at < frame.size();)
    {
        const ssize_t put = write(fd, frame.data() + at, frame.size() - at);
        ASSERT_GT(put, 0);
        at += static_cast<std::size_t>(put);
    }
}

// A failed read gives an empty string, the same as a frame of length 0; callers notice it when
// Receive does not return the result they expect.
std::string ReceiveFrame(int fd)
{
    unsigned char head[4];
    if (!ReadExactly(fd, reinterpret_cast<char*>(head), 4))
        return {};
    std::string message((std::size_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3], '\0');
    if (!ReadExactly(fd, message.data(), message.size()))
        return {};
    return message;
}

std::string Folder(const testsupport::TempDir& dir, const std::string& side)
{
    return dir / side;
}

// The server's half of the conversation, run in the child process.
void RunServer(const std::string& folder)
{
    ChannelPair server;
    server.bases = {folder + "/sec.txk", folder + "/pub.txk"};
    mordal_testing::MakeServerPair(server, "server");
    int flags = 0;
    // The client's first message leaves the handshake incomplete, so the server owes one answer;
    // the client's second message then completes it.
    ASSERT_EQ(mordal_testing::Receive(server, ReceiveFrame(PEER_IN), flags),
              V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    SendFrame(PEER_OUT, mordal_testing::SendSystemMessage(server, V_HANDSHAKE_INCOMPLETE));
    flags = 0;
    ASSERT_EQ(mordal_testing::Receive(server, ReceiveFrame(PEER_IN), flags), V_HANDSHAKE_MESSAGE);
    ASSERT_EQ(HaveSystemMessage(server.remote), 0);
    for (int i = 0; i < MESSAGES; ++i)
    {
        // Receive can change the flags, so they are set again for each message and expected back
        // unchanged.
        flags = STREAM_FLAGS;
        std::string data;
        ASSERT_EQ(mordal_testing::Receive(server, ReceiveFrame(PEER_IN), flags, &data), V_OK);
        ASSERT_EQ(flags, STREAM_FLAGS);
        SendFrame(PEER_OUT, mordal_testing::Send(server, STREAM_FLAGS, "echo: " + data));
    }
}

class MordalTwoProcesses : public ::testing::Test
{
protected:
    void TearDown() override { mordal_testing::ClearSettings(); }

    testsupport::TempDir dir_{"mordal-two-processes"};
};

// The child: the test program run again with only this test, which does nothing when run on its own.
TEST(MordalTwoProcessPeer, Server)
{
    const char* folder = std::getenv(PEER_FOLDER);
    // In an ordinary run of all tests the variable is unset and the test skips, instead of reading
    // from descriptors nobody set up.
    if (folder == nullptr)
        GTEST_SKIP() << "the server half of MordalTwoProcesses runs in its child process";
    RunServer(folder);
    mordal_testing::ClearSettings();
}

TEST_F(MordalTwoProcesses, HandshakeAndStreamMessagesBothWaysOverPipes)
{
    mordal_testing::TestUser server, client;
    mordal_testing::GenerateUser(server, "server", 128);
    mordal_testing::GenerateUser(client, "client", 128);
    // Each side gets its own secret key and only the other side's public key, as two separate
    // machines would have.
    mordal_testing::WriteBase(dir_, "server/sec.txk", {&server}, true);
    mordal_testing::WriteBase(dir_, "server/pub.txk", {&client}, false);
    mordal_testing::WriteBase(dir_, "client/sec.txk", {&client}, true);
    mordal_testing::WriteBase(dir_, "client/pub.txk", {&server}, false);
    vBurnUser(&server.key);
    vBurnUser(&client.key);

    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], PEER_IN);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], PEER_OUT);
    const std::string filter = "--gtest_filter=MordalTwoProcessPeer.Server";
    const std::string env = std::string(PEER_FOLDER) + "=" + Folder(dir_, "server");
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.push_back(*e);
    // The list holds pointers into env, and argv points into filter, so both strings have to live
    // until posix_spawn returns.
    environment.push_back(const_cast<char*>(env.c_str()));
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // The parent has to give up its copy of the child's write end; while it stays open, the death
    // of the child would not show as end of file.
    close(fromChild[1]);
    const int out = toChild[1], in = fromChild[0];

    ChannelPair me;
    me.bases = {Folder(dir_, "client") + "/sec.txk", Folder(dir_, "client") + "/pub.txk"};
    mordal_testing::MakeClientPair(me, "client");
    SendFrame(out, mordal_testing::SendSystemMessage(me, V_HANDSHAKE_INCOMPLETE));
    int flags = 0;
    EXPECT_EQ(mordal_testing::Receive(me, ReceiveFrame(in), flags), V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    SendFrame(out, mordal_testing::SendSystemMessage(me, V_OK));
    EXPECT_EQ(HaveSystemMessage(me.own), 0);
    for (int i = 0; i < MESSAGES; ++i)
    {
        // The ESC byte checks that message data may hold any byte and still come back unchanged in
        // the echo.
        const std::string data = "message " + std::to_string(i) + " with an ESC \x1b";
        SendFrame(out, mordal_testing::Send(me, STREAM_FLAGS, data));
        flags = STREAM_FLAGS;
        std::string reply;
        EXPECT_EQ(mordal_testing::Receive(me, ReceiveFrame(in), flags, &reply), V_OK) << i;
        EXPECT_EQ(reply, "echo: " + data);
        EXPECT_EQ(flags, STREAM_FLAGS);
    }
    close(out);
    close(in);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Assertions that fail in the child do not reach this process; its exit status is the only
    // sign of them here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server's half failed: status " << status;
}
} // namespace
