/*
 * Drives listeners, connected sockets and the holder that keeps the socket service running, over
 * real loopback connections, and checks results, errno and exact log text. A typical test binds a
 * listener to port 0, connects a client to the port it was given, then builds the server end from
 * the listener; the connection has to come first, since accepting on a blocking listener waits.
 * Log capture starts just before the action it measures, because the tests count messages. The
 * holder count, the log and the injected socket faults are shared by the whole process, so tests
 * must leave none of them changed. Raw system calls confirm what the classes claim.
 */
#include "foundation/Network/Network.h"
#include "platform/Socket.h"
#include "platform/SocketFaults.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Library::Network;
using Library::Buffer;
using testsupport::CountOf;
using testsupport::LogWatch;

namespace
{
// The variable only serves to run its initializer before main, so the log capture is registered
// before the tests start. Googletest takes ownership of the environment and deletes it, so it must
// not be freed here.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// Bounds each poll, so that an event that never comes fails its test instead of hanging the whole
// run.
constexpr int WaitLimitMs = 5000;

// Waits for the events on the descriptor (POLLERR and POLLHUP are always reported); the revents, or 0
// when the limit passed.
short WaitFor(int fd, short events)
{
    pollfd entry{fd, events, 0};
    // Just one descriptor is polled, so 1 means an event came; a time-out (0) and an error (-1)
    // both turn into 0.
    return ::poll(&entry, 1, WaitLimitMs) == 1 ? entry.revents : 0;
}

Buffer BufferOf(const std::string& text)
{
    // The length is passed explicitly, so payloads with zero bytes go through whole.
    return Buffer(text.data(), text.size());
}

std::string TextOf(const Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::size_t>(buffer.Size()));
}

// Asks the kernel and not the socket object, to have an independent value to compare with. Port
// and address come back in network byte order, so callers convert them.
sockaddr_in LocalAddressOf(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
}

// A port nobody listens on: one the system gave a listener that is closed again.
uint16_t UnusedPort()
{
    CListenSocket probe("127.0.0.1", 0, false);
    EXPECT_TRUE(probe.IsValid());
    // The port is read before the probe is destroyed, which closes it on return.
    return probe.Port();
}

// A client connected over loopback and the server end accepted for it.
class ConnectedSockets : public ::testing::Test
{
protected:
    // One thread can do both ends: the kernel completes the client's connection into the
    // listener's queue, so the client is connected before the server end accepts it. A failed
    // assertion here keeps the test body from running on missing sockets.
    void SetUp() override
    {
        ASSERT_TRUE(listener.IsValid());
        client = std::make_unique<CRWSocket>("127.0.0.1", listener.Port(), "");
        ASSERT_TRUE(client->IsValid());
        server = std::make_unique<CRWSocket>(listener);
        ASSERT_TRUE(server->IsValid());
    }

    // Kept open for the whole test, because several tests make further connections through it.
    // Declared first, it is also destroyed after both ends.
    CListenSocket listener{"127.0.0.1", 0, false};
    std::unique_ptr<CRWSocket> client;
    std::unique_ptr<CRWSocket> server;
};
} // namespace

TEST(SocketService, RunsWhileAnyHolderExists)
{
    // The count covers the whole process, so a holder left by anything else would falsify the
    // numbers below; the test stops at once in that case.
    ASSERT_EQ(CWSAImpl::HolderCount(), 0u);
    EXPECT_FALSE(CWSAImpl::IsServiceStarted());
    for (int round = 0; round < 2; ++round) // it starts again after a full stop
    {
        auto first = std::make_unique<CWSAImpl>();
        auto second = std::make_unique<CWSAImpl>();
        EXPECT_EQ(CWSAImpl::HolderCount(), 2u);
        EXPECT_TRUE(CWSAImpl::IsServiceStarted());
        // One of two holders goes, and the service has to keep running for the other.
        first.reset();
        EXPECT_TRUE(CWSAImpl::IsServiceStarted());
        second.reset();
        EXPECT_EQ(CWSAImpl::HolderCount(), 0u);
        EXPECT_FALSE(CWSAImpl::IsServiceStarted());
    }
}

// Eight threads make and drop 20000 holders each. The count can fall to zero in one thread while
// another is just arriving, so starting and stopping must be one step with the count, or a new
// holder could find the service stopped.
TEST(SocketService, HoldersMadeConcurrentlyAlwaysSeeItStarted)
{
    std::atomic<int> notStarted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&notStarted]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Lives for one pass only, so each pass is a fresh chance to be the first or
                    // the last holder.
                    const CWSAImpl holder;
                    if (!CWSAImpl::IsServiceStarted())
                        ++notStarted;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(notStarted.load(), 0);
    EXPECT_EQ(CWSAImpl::HolderCount(), 0u);
}

TEST(SocketService, CloseSignalsTheWakeupSocketOnce)
{
    // A holder has a wakeup socket only when asked for one with true, as the next one is.
    EXPECT_FALSE(CWSAImpl().WakeupSocket());

    CWSAImpl holder(true);
    // Held in a local, so its state can still be examined after the holder is closed.
    const auto wakeup = holder.WakeupSocket();
    ASSERT_TRUE(wakeup);
    ASSERT_NE(wakeup->Handle(), InvalidSocket);
    holder.Close(); // no handle yet: nothing to close, nothing signalled
    EXPECT_FALSE(wakeup->IsSignalled());

    holder.SetHandle(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(holder.IsValid());
    // Plain data shared with the waiter; it is read only after join, which orders the write before
    // the read.
    short woken = 0;
    // The test does not depend on who is first: the wakeup socket stays readable once signalled,
    // so a poll that begins after Close returns as well.
    std::thread waiter([&] { woken = WaitFor(wakeup->Handle(), POLLIN); });
    holder.Close();
    waiter.join();
    EXPECT_FALSE(holder.IsValid());
    EXPECT_TRUE(wakeup->IsSignalled());
    EXPECT_NE(woken, 0) << "the waiter ran into its time limit";
    wakeup->Signal(); // a second signal does nothing
    EXPECT_TRUE(wakeup->IsSignalled());
}

TEST(SocketService, SetNonBlockingFailureIsReportedWithTheErrorText)
{
    const LogWatch log;
    // This holder never got a handle, so the system call fails with error 9 (EBADF), which the log
    // must give as number and text.
    CWSAImpl holder;
    EXPECT_FALSE(holder.SetNonBlocking());
    EXPECT_EQ(CountOf(log.Text(), "Could not set socket parameter [opt_name=NON-BLOCKING, opt_val=1, "
                                  "err_code=(9):Bad file descriptor]"),
              1);
}

// The system's choice replaces port 0 and must be what Port() returns. An empty address binds to
// all interfaces, and Address() still returns the empty string it was given.
TEST(ListenSocket, PortZeroReportsTheBoundPort)
{
    struct Case
    {
        const char* address;
        // In host byte order, like the INADDR constants, hence the ntohl in the comparison.
        uint32_t boundAddress;
    };
    for (const Case& c : {Case{"127.0.0.1", INADDR_LOOPBACK}, Case{"", INADDR_ANY}})
    {
        SCOPED_TRACE(c.address);
        CListenSocket listener(c.address, 0, false);
        ASSERT_TRUE(listener.IsValid());
        EXPECT_EQ(listener.Address(), c.address);
        EXPECT_NE(listener.Port(), 0);
        const sockaddr_in bound = LocalAddressOf(listener.Handle());
        EXPECT_EQ(ntohs(bound.sin_port), listener.Port());
        EXPECT_EQ(ntohl(bound.sin_addr.s_addr), c.boundAddress);

        // Succeeds though nobody accepts: a connection waiting in the listener's queue is complete
        // for the client.
        CRWSocket client("127.0.0.1", listener.Port(), "");
        EXPECT_TRUE(client.IsValid());
        listener.Close();
        EXPECT_FALSE(listener.IsValid());
    }
}

TEST(ListenSocket, BindFailuresAreReportedOnceAndLeaveItInvalid)
{
    // Stays open through the loop, since the last case needs its port to be in use.
    CListenSocket taken("127.0.0.1", 0, false);
    ASSERT_TRUE(taken.IsValid());
    // On Linux 99 is EADDRNOTAVAIL and 98 is EADDRINUSE. The first two cases share code 99 and are
    // each reported, so the once-only rule of the next test must not go by the error code alone.
    struct Case
    {
        const char* name;
        std::string address;
        uint16_t port;
        const char* report;
    };
    const std::vector<Case> cases = {
        {"address not local", "203.0.113.1", 0, "Could not bind listen socket [err_code=99]"},
        {"not an address", "abc", 0, "Could not bind listen socket [err_code=99]"},
        {"port in use", "127.0.0.1", taken.Port(), "Could not bind listen socket [err_code=98]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LogWatch log;
        CListenSocket listener(c.address, c.port, false);
        EXPECT_FALSE(listener.IsValid());
        EXPECT_EQ(listener.Handle(), InvalidSocket);
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, c.report), 1) << text;
        EXPECT_EQ(CountOf(text, "<E>("), 1) << text; // nothing else reported
    }
}

// A caller that retries a port another program holds (the monitoring agent at every restart) hears of
// the bind failure once; once the port is free and bound, a later failure is reported afresh.
TEST(ListenSocket, ABindThatFailsAgainIsReportedOnce)
{
    // Held by pointer, so the port can be given up in the middle of the test.
    auto taken = std::make_unique<CListenSocket>("127.0.0.1", 0, false);
    ASSERT_TRUE(taken->IsValid());
    const uint16_t port = taken->Port();
    const std::string report = "Could not bind listen socket [err_code=98]";
    {
        const LogWatch log;
        for (int attempt = 0; attempt < 5; ++attempt)
            EXPECT_FALSE(CListenSocket("127.0.0.1", port, false).IsValid());
        EXPECT_EQ(CountOf(log.Text(), report), 1) << log.Text();
    }
    taken.reset();
    // Binds and closes within this statement. That success is what makes the next failure on the
    // same port worth reporting again.
    ASSERT_TRUE(CListenSocket("127.0.0.1", port, false).IsValid());
    // Takes the port once more, and before the new log capture, so the bind below fails with 98 a
    // second time.
    const CListenSocket again("127.0.0.1", port, false);
    const LogWatch log;
    EXPECT_FALSE(CListenSocket("127.0.0.1", port, false).IsValid());
    EXPECT_EQ(CountOf(log.Text(), report), 1) << log.Text();
}

TEST(ListenSocket, NonBlockingListenerAcceptsOnlyWhatIsPending)
{
    CListenSocket listener("127.0.0.1", 0, true);
    ASSERT_TRUE(listener.IsValid());
    EXPECT_FALSE(listener.HasPendingConnection());
    {
        const LogWatch log;
        // Accepting with nothing queued fails at once with error 11 (EAGAIN), and this form of the
        // constructor reports it; the WaitingOnly form below stays silent.
        const CRWSocket nothing(listener);
        EXPECT_FALSE(nothing.IsValid());
        EXPECT_EQ(CountOf(log.Text(), "Could not accept sockets connection [err_code=11]"), 1);
    }
    {
        // Taking only what waits: nothing waiting is no failure.
        const LogWatch log;
        const CRWSocket nothing(listener, CRWSocket::WaitingOnly{});
        EXPECT_FALSE(nothing.IsValid());
        EXPECT_EQ(CountOf(log.Text(), "Could not accept"), 0) << log.Text();
    }

    const CRWSocket client("127.0.0.1", listener.Port(), "");
    ASSERT_TRUE(client.IsValid());
    // Waits until the listener itself shows the connection, so the check that follows cannot run
    // ahead of it.
    ASSERT_NE(WaitFor(listener.Handle(), POLLIN) & POLLIN, 0);
    EXPECT_TRUE(listener.HasPendingConnection());
    const CRWSocket accepted(listener);
    EXPECT_TRUE(accepted.IsValid());
    EXPECT_FALSE(listener.HasPendingConnection());
    const CRWSocket second("127.0.0.1", listener.Port(), "");
    ASSERT_TRUE(second.IsValid());
    ASSERT_NE(WaitFor(listener.Handle(), POLLIN) & POLLIN, 0);
    const CRWSocket waiting(listener, CRWSocket::WaitingOnly{});
    EXPECT_TRUE(waiting.IsValid());
    EXPECT_EQ(waiting.Address(), "127.0.0.1");

    const LogWatch log;
    listener.Close();
    // The closed listener has no usable descriptor, so the check fails with error 9, logs it and
    // answers false, as if nothing were pending.
    EXPECT_FALSE(listener.HasPendingConnection());
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Select on socket failed [err_code=9]"), 1);
}

// On a blocking listener with an accept time-out, taking what comes waits that long and tells a time-out
// (none came, not reported) from a failure (reported) and from a connection.
TEST(ListenSocket, WaitingAcceptOfABlockingListenerTellsATimeOutFromAFailure)
{
    CListenSocket listener("127.0.0.1", 0, false);
    ASSERT_TRUE(listener.IsValid());
    // On Linux the receive time-out of a listening socket also limits accept, so the accept below
    // gives up after 50 ms.
    ASSERT_EQ(Platform::SetSocketTimeout(listener.Handle(), Platform::SocketTimeout::Receive, 50), 0);
    {
        const LogWatch log;
        // Each flag in this test starts at the opposite of the value expected, so the check shows
        // that the accept really set it.
        bool noneCame = false;
        const CRWSocket nothing(listener, CRWSocket::WaitingOnly{&noneCame});
        EXPECT_FALSE(nothing.IsValid());
        EXPECT_TRUE(noneCame);
        EXPECT_EQ(CountOf(log.Text(), "Could not accept"), 0) << log.Text();
    }
    {
        const CRWSocket client("127.0.0.1", listener.Port(), "");
        ASSERT_TRUE(client.IsValid());
        // Queued before the accept, however slow the machine: the accept's time-out cannot pass first.
        ASSERT_NE(WaitFor(listener.Handle(), POLLIN) & POLLIN, 0);
        bool noneCame = true;
        const CRWSocket accepted(listener, CRWSocket::WaitingOnly{&noneCame});
        EXPECT_TRUE(accepted.IsValid());
        EXPECT_FALSE(noneCame) << "left alone when a connection came";
    }
    {
        // A failure of another kind: the accept is refused outright, and reported.
        const LogWatch log;
        // Armed right before the accept and cleared right after it. Nothing is queued at this
        // point, so without the fault the accept would time out and set the flag to true.
        Platform::FailSocketStep(Platform::SocketStep::Accept, ENOBUFS);
        bool noneCame = true;
        const CRWSocket failed(listener, CRWSocket::WaitingOnly{&noneCame});
        Platform::ClearSocketFaults();
        EXPECT_FALSE(failed.IsValid());
        EXPECT_FALSE(noneCame);
        EXPECT_EQ(CountOf(log.Text(), "Could not accept sockets connection"), 1) << log.Text();
    }
}

// A thread waiting in the accept of a blocking listener returns when the listener is shut down, and the
// accepts of a shut-down listener fail at once; neither is reported as a failure.
TEST(ListenSocket, ShutdownEndsAWaitingAcceptQuietly)
{
    CListenSocket listener("127.0.0.1", 0, false);
    ASSERT_TRUE(listener.IsValid());
    const LogWatch log;
    // Atomic because it is read while the waiter may still be running; the plain bool below is
    // read only after join.
    std::atomic<bool> returned{false};
    // Starts as true, so that false can only come from the waiter's accept having failed.
    bool accepted = true;
    std::thread waiter(
        [&]
        {
            const CRWSocket connection(listener);
            accepted = connection.IsValid();
            returned = true;
        });
    // The waiter is in its accept or about to enter it; either way the shutdown ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(listener.IsShutDown());
    listener.Shutdown();
    waiter.join();
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(listener.IsShutDown());
    EXPECT_TRUE(listener.IsValid()); // still open until closed
    // The listener is a blocking one, so this would hang the test if a shut-down listener still
    // waited for connections.
    EXPECT_FALSE(CRWSocket(listener).IsValid());
    listener.Shutdown(); // again: nothing
    EXPECT_EQ(CountOf(log.Text(), "Could not accept sockets connection"), 0) << log.Text();
    // Nothing listens any more.
    EXPECT_FALSE(CRWSocket("127.0.0.1", listener.Port(), "").IsValid());
}

// The calls that never wait, on a blocking socket: what has arrived, nothing, and the peer's end; a
// send into a full buffer takes what fits and then nothing.
TEST_F(ConnectedSockets, NoWaitCallsTakeWhatIsThereAndNeverBlock)
{
    Buffer received = BufferOf("x");
    // The server socket is a blocking one; only the call itself is kept from waiting. 0 means
    // nothing has arrived yet, which is distinct from the -1 given at the peer's end.
    EXPECT_EQ(server->ReadNoWait(received, 100), 0); // nothing yet: no wait
    EXPECT_EQ(TextOf(received), "x");
    ASSERT_EQ(client->SendNoWait("abcdef", 6), 6);
    ASSERT_NE(WaitFor(server->Handle(), POLLIN) & POLLIN, 0);
    EXPECT_EQ(server->ReadNoWait(received, 4), 4); // at most what was asked
    EXPECT_EQ(server->ReadNoWait(received, 0), 0);
    // Four of the six bytes were taken above, so asking for 100 yields the remaining 2.
    EXPECT_EQ(server->ReadNoWait(received, 100), 2);
    EXPECT_EQ(TextOf(received), "xabcdef");

    // Held for the close: the bytes and the end arrive together.
    ASSERT_EQ(client->SendNoWait("end", 3, true), 3);
    client->Close();
    ASSERT_NE(WaitFor(server->Handle(), POLLIN) & POLLIN, 0);
    EXPECT_EQ(server->ReadNoWait(received, 100), 3);
    // The end shows only after the bytes sent before it have been read, so a reader must go on
    // until -1 or it loses the last data.
    EXPECT_EQ(server->ReadNoWait(received, 100), -1); // the peer closed
    EXPECT_EQ(TextOf(received), "xabcdefend");

    // A peer that does not read: the send buffer fills up, and a send then takes nothing.
    const CRWSocket silent("127.0.0.1", listener.Port(), "");
    CRWSocket toSilent(listener);
    ASSERT_TRUE(toSilent.IsValid());
    const std::string block(64 * 1024, 'b');
    int64_t sent = 0;
    // Starts above zero so that the loop is entered. It ends when a send takes nothing; the
    // 100,000 rounds of 64 KiB, about 6.5 GB, only bound it should the buffer never fill.
    int32_t last = 1;
    for (int i = 0; i < 100'000 && last > 0; ++i)
    {
        last = toSilent.SendNoWait(block.data(), block.size());
        // Keeps a failing send, which returns -1, from lowering the total.
        sent += std::max(last, 0);
    }
    EXPECT_GT(sent, 0);
    // A full buffer gives 0 and not -1: the connection is intact, and the caller may try again
    // later.
    EXPECT_EQ(last, 0);
}

TEST_F(ConnectedSockets, BothEndsKnowTheirPeer)
{
    EXPECT_EQ(client->Address(), "127.0.0.1");
    EXPECT_EQ(client->Port(), listener.Port());
    EXPECT_EQ(server->Address(), "127.0.0.1");
    // For the accepted end the peer's port is the one the system picked for the client, not the
    // listener's.
    EXPECT_EQ(server->Port(), ntohs(LocalAddressOf(client->Handle()).sin_port));
}

TEST_F(ConnectedSockets, ReadAppendsWhatThePeerSent)
{
    ASSERT_TRUE(client->SendAll(BufferOf("hello")));
    Buffer received = BufferOf("ab");
    // With false as the last argument the read waits until all 5 bytes are there, and it adds them
    // behind the "ab" already in the buffer.
    ASSERT_TRUE(server->Read(received, 5, false));
    EXPECT_EQ(TextOf(received), "abhello");

    ASSERT_TRUE(server->SendAll(BufferOf("world!")));
    Buffer reply;
    ASSERT_TRUE(client->Read(reply, 6, false));
    EXPECT_EQ(TextOf(reply), "world!");
}

TEST_F(ConnectedSockets, AvailableBoundsALimitedRead)
{
    Buffer received = BufferOf("x");
    EXPECT_EQ(server->Available(), 0u);
    EXPECT_TRUE(server->Read(received, 10, true)); // nothing available: true, buffer unchanged
    EXPECT_TRUE(server->Read(received, 0, false));
    EXPECT_EQ(TextOf(received), "x");

    ASSERT_TRUE(client->SendAll(BufferOf("abcdef")));
    // Sending returns before the bytes must be visible at the other end, so the test waits for
    // them before it counts.
    ASSERT_NE(WaitFor(server->Handle(), POLLIN) & POLLIN, 0);
    EXPECT_EQ(server->Available(), 6u);
    // With true the length is cut to what is available: 100 are asked for, 6 are there, and the
    // read succeeds without waiting for the rest.
    EXPECT_TRUE(server->Read(received, 100, true));
    EXPECT_EQ(TextOf(received), "xabcdef");
    EXPECT_EQ(server->Available(), 0u);

    server->Close();
    EXPECT_EQ(server->Available(), 0u); // the question fails on a closed socket
}

TEST_F(ConnectedSockets, ReadFromAPeerThatClosesEarlyKeepsOnlyTheBytesReceived)
{
    ASSERT_TRUE(client->SendAll(BufferOf("abc")));
    client->Close();
    // Also a length far beyond memory: the buffer grows with what arrives, never by the length asked.
    for (const uint64_t asked : {uint64_t{10}, uint64_t{1} << 40})
    {
        SCOPED_TRACE(asked);
        Buffer received = BufferOf("xy");
        EXPECT_FALSE(server->Read(received, asked, false));
        if (asked == 10)
            EXPECT_EQ(TextOf(received), "xyabc");
        else
            EXPECT_EQ(TextOf(received), "xy"); // the bytes went to the first read
        EXPECT_LT(received.Capacity(), uint64_t{1} << 20);
    }
}

TEST_F(ConnectedSockets, ReceiveTimeoutEndsAReadWithNothingAdded)
{
    ASSERT_TRUE(server->SetReceiveTimeout(20));
    Buffer received = BufferOf("keep");
    EXPECT_FALSE(server->Read(received, 4, false));
    // A read cut short by the peer's end returns false as well, so errno is what tells the caller
    // that this was a time-out.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(TextOf(received), "keep");
}

TEST_F(ConnectedSockets, LargeTransferArrivesWhole)
{
    std::string payload(4 * 1024 * 1024 + 17, '\0');
    // The first term alone repeats every 256 bytes, so the second shifts the pattern by one in
    // each 4096-byte block: byte 0 is 0 and byte 4096 is 1. A lost or swapped block therefore
    // shows up.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 31 + i / 4096);
    bool sent = false;
    // Sending needs a thread of its own: over 4 MB may not fit the socket buffers, and a blocking
    // send on the reading thread would then wait forever.
    std::thread sender([&] { sent = client->SendAll(BufferOf(payload)); });
    Buffer received;
    const bool read = server->Read(received, payload.size(), false);
    // Joined before the first fatal assertion, because leaving the test with a joinable thread
    // would end the program; it also makes the sender's flag ready to read.
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(read);
    // Compared inside EXPECT_TRUE, so that a failure does not print both 4 MB strings.
    EXPECT_TRUE(TextOf(received) == payload);
}

TEST_F(ConnectedSockets, SendToAClosedPeerFailsWithoutKillingTheProcess)
{
    // With the default action a SIGPIPE would end the test program here.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const linger reset{1, 0}; // close with a reset, so the client learns of it at once
    ASSERT_EQ(::setsockopt(server->Handle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    server->Close();
    // No events are asked for, so only an error or a hang-up ends the wait. Without it the first
    // send could be accepted before the reset has arrived.
    ASSERT_NE(WaitFor(client->Handle(), 0) & (POLLERR | POLLHUP), 0);

    EXPECT_FALSE(client->SendAll(BufferOf("first")));
    EXPECT_FALSE(client->SendAll(BufferOf("second")));
    // Errno is checked only at this third send: the pending reset goes to an earlier call, and
    // sends after it fail with EPIPE.
    EXPECT_EQ(client->Send("third", 5), -1);
    EXPECT_EQ(errno, EPIPE);
    std::signal(SIGPIPE, previous);
}

TEST_F(ConnectedSockets, SendAllOfAnEmptyBufferFails)
{
    EXPECT_FALSE(client->SendAll(Buffer()));
    EXPECT_FALSE(client->SendAll(Buffer(16, 0)));
    // The refused empty sends must leave the connection usable.
    EXPECT_TRUE(client->SendAll(BufferOf("z")));
}

TEST_F(ConnectedSockets, OptionSettersSetTheOption)
{
    // The setters take milliseconds or seconds while the kernel holds seconds and microseconds, so
    // 1500 ms has to read back as {1, 500000} and 260 ms as {0, 260000}.
    struct Case
    {
        const char* name;
        std::function<bool(CRWSocket&)> set;
        int level;
        int option;
        int flag;          // TCP_NODELAY
        timeval timeout{}; // the time-outs
    };
    // Time-outs are multiples of 20 ms, which the kernel keeps exactly at any tick rate.
    const std::vector<Case> cases = {
        {"no delay on", [](CRWSocket& s) { return s.SetNoDelay(true); }, IPPROTO_TCP, TCP_NODELAY, 1},
        {"no delay off", [](CRWSocket& s) { return s.SetNoDelay(false); }, IPPROTO_TCP, TCP_NODELAY, 0},
        {"receive ms",
         [](CRWSocket& s) { return s.SetReceiveTimeout(1500); },
         SOL_SOCKET,
         SO_RCVTIMEO,
         0,
         {1, 500000}},
        {"send ms",
         [](CRWSocket& s) { return s.SetSendTimeout(260); },
         SOL_SOCKET,
         SO_SNDTIMEO,
         0,
         {0, 260000}},
        {"receive s",
         [](CRWSocket& s) { return s.SetReceiveTimeoutSec(3); },
         SOL_SOCKET,
         SO_RCVTIMEO,
         0,
         {3, 0}},
        {"send s", [](CRWSocket& s) { return s.SetSendTimeoutSec(2); }, SOL_SOCKET, SO_SNDTIMEO, 0, {2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.set(*client));
        if (c.option == TCP_NODELAY)
        {
            int value = -1;
            socklen_t length = sizeof value;
            ASSERT_EQ(::getsockopt(client->Handle(), c.level, c.option, &value, &length), 0);
            // Compared as on or off, since only zero or non-zero matters for this option.
            EXPECT_EQ(value != 0, c.flag != 0);
        }
        else
        {
            timeval value{};
            socklen_t length = sizeof value;
            ASSERT_EQ(::getsockopt(client->Handle(), c.level, c.option, &value, &length), 0);
            EXPECT_EQ(value.tv_sec, c.timeout.tv_sec);
            EXPECT_EQ(value.tv_usec, c.timeout.tv_usec);
        }
    }
}

TEST_F(ConnectedSockets, OptionSetterFailuresAreReported)
{
    struct Case
    {
        std::function<bool(CRWSocket&)> set;
        const char* report;
    };
    const std::vector<Case> cases = {
        {[](CRWSocket& s) { return s.SetNoDelay(true); }, "[opt_name=TCP_NODELAY, opt_val=1, err_code=9]"},
        {[](CRWSocket& s) { return s.SetReceiveTimeout(1500); },
         "[opt_name=SO_RCVTIMEO, opt_val=1500, err_code=9]"},
        {[](CRWSocket& s) { return s.SetSendTimeoutSec(2); },
         "[opt_name=SO_SNDTIMEO, opt_val=2000, err_code=9]"},
        // Seconds beyond a 32-bit millisecond count are held at the largest one, not wrapped.
        {[](CRWSocket& s) { return s.SetReceiveTimeoutSec(4294968); },
         "[opt_name=SO_RCVTIMEO, opt_val=4294967295, err_code=9]"},
    };
    // Closing first makes every setter fail with error 9, so the reports show the value each one
    // tried to set. 2 s appears as 2000, and 4294968 s, which is 4294968000 ms, as the limit
    // 4294967295 where wrapping would leave 704.
    client->Close();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.report);
        const LogWatch log;
        EXPECT_FALSE(c.set(*client));
        EXPECT_EQ(CountOf(log.Text(), std::string("Could not set socket parameter ") + c.report), 1)
            << log.Text();
    }
}

// Three sends are made for each settings text. With a threshold of -1 any send counts as slow,
// which gives 3 reports, and a period of 2 gives one statistic line, as the third send does not
// fill a second period.
TEST_F(ConnectedSockets, TraceSettingsDriveTheSendStatistics)
{
    const testsupport::TempDir dir;
    struct Case
    {
        const char* name;
        const char* ini; // null: no file
        int slowReports;
        int statisticReports;
    };
    const std::vector<Case> cases = {
        {"every send over the threshold",
         "[Net]\r\nNetTrace=1\r\nNetTracePeriod=2\r\nNetTraceThreshold=-1\r\n", 3, 1},
        {"default threshold", "[Net]\r\nNetTrace=1\r\nNetTracePeriod=2\r\n", 0, 1},
        {"only 1 enables tracing", "[Net]\r\nNetTrace=2\r\nNetTracePeriod=1\r\nNetTraceThreshold=-1\r\n", 0,
         0},
        {"no settings file", nullptr, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = c.ini ? dir.Write(std::string(c.name) + ".ini", c.ini) : dir / "missing.ini";
        CRWSocket sender("127.0.0.1", listener.Port(), "");
        ASSERT_TRUE(sender.IsValid());
        // Takes this round's connection off the shared listener and keeps the peer open while the
        // sends run.
        const CRWSocket receiver(listener);
        sender.LoadTraceSettings(file, "Net");

        const LogWatch log;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(sender.SendAll(BufferOf("tick")));
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[STAT] Write to socket take up too much time [send_time="), c.slowReports)
            << text;
        EXPECT_EQ(CountOf(text, ", threshold_send_time=-1.000000]"), c.slowReports) << text;
        EXPECT_EQ(CountOf(text, "[STAT] Socket statistic [period=2, BST="), c.statisticReports) << text;
    }
}

TEST(RWSocketConnect, HostIsADottedAddressOrAName)
{
    CListenSocket listener("127.0.0.1", 0, false);
    ASSERT_TRUE(listener.IsValid());
    for (const char* host : {"127.0.0.1", "localhost"})
    {
        SCOPED_TRACE(host);
        const CRWSocket client(host, listener.Port(), "");
        EXPECT_TRUE(client.IsValid());
        // The host is kept as it was passed, so "localhost" is not replaced by the address it
        // resolves to.
        EXPECT_EQ(client.Address(), host);
        const CRWSocket accepted(listener);
        EXPECT_TRUE(accepted.IsValid());
    }
}

TEST(RWSocketConnect, UnresolvableHostFailsQuietlyWithEinval)
{
    // Names the resolver refuses without asking the network.
    for (const char* host : {"invalid..host", "no such host", ""})
    {
        SCOPED_TRACE(host);
        const LogWatch log;
        const CRWSocket client(host, 1, "");
        // Saved at once, because later calls, the log check among them, may change errno.
        const int error = errno;
        EXPECT_FALSE(client.IsValid());
        EXPECT_EQ(error, EINVAL);
        // Nothing is logged for a name that cannot be resolved, so errno is the caller's only clue
        // to the reason.
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(RWSocketConnect, LocalAddressChoosesTheSourceOrFails)
{
    CListenSocket listener("127.0.0.1", 0, false);
    ASSERT_TRUE(listener.IsValid());
    struct Case
    {
        const char* name;
        const char* local;
        const char* peerSeen; // null: the connection fails
        const char* report;
    };
    const std::vector<Case> cases = {
        {"empty", "", "127.0.0.1", nullptr},
        {"only spaces", "   ", "127.0.0.1", nullptr},
        {"padded address", "  127.0.0.2 ", "127.0.0.2", nullptr},
        {"not an address", "abc", nullptr, "IP address [abc] is invalid."},
        {"padded non-address", " 1.2.3 ", nullptr, "IP address [1.2.3] is invalid."},
        {"address not local", "203.0.113.1", nullptr,
         "Could not bind RW socket to IP=203.0.113.1. [err_code=99]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LogWatch log;
        const CRWSocket client("127.0.0.1", listener.Port(), c.local);
        const int error = errno;
        if (c.peerSeen)
        {
            ASSERT_TRUE(client.IsValid());
            // Accepted only where the client connected; for a failed case this blocking listener
            // would wait forever.
            const CRWSocket accepted(listener);
            EXPECT_EQ(accepted.Address(), c.peerSeen);
            EXPECT_EQ(log.Text(), "");
        }
        else
        {
            EXPECT_FALSE(client.IsValid());
            // The caller sees EINVAL for each of these failures, also where the bind itself failed
            // with 99; that number is found only in the log.
            EXPECT_EQ(error, EINVAL);
            const std::string text = log.Text();
            EXPECT_EQ(CountOf(text, c.report), 1) << text;
            EXPECT_EQ(CountOf(text, "<W>("), 1) << text; // nothing else reported
        }
    }
}

TEST(RWSocketConnect, RefusedConnectionIsReportedWithTheErrorText)
{
    const uint16_t port = UnusedPort();
    const LogWatch log;
    const CRWSocket client("127.0.0.1", port, "");
    const int error = errno;
    EXPECT_FALSE(client.IsValid());
    // The refusal is logged on the way out, yet errno must still hold it when the constructor
    // returns, so logging may not overwrite it.
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_EQ(CountOf(log.Text(), "Could not connect [(111):Connection refused]"), 1) << log.Text();
}
