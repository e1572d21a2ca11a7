// The agent serving passive checks on loopback: answers to framed and plain keys, refused peers, a full
// pool, silent peers, and a stop that returns promptly from every state.
#include "AgentHarness.h"
#include "TestProviders.h"

#include "Zabbix/PassiveChecker.h"
#include "Zabbix/ZabbixAgent.h"

#include "foundation/Network/ListenSocket.h"
#include "platform/ListenerTurns.h"

#include <gtest/gtest.h>
#include <testsupport/TestResults.h>
#include <testsupport/Waiting.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;
using zbx_test::Client;

IniText PassiveSettings(uint16_t port, const std::string& servers = "127.0.0.1", int connectionTimeout = 1)
{
    return IniText()
        .Section("ZBX")
        .Key("ActiveEnabled", 0)
        .Key("PassiveEnabled", 1)
        .Key("ServerAddresses", servers)
        .Key("BindAddress", "127.0.0.1")
        .Key("BindPort", port)
        .Key("ConnectionTmo", connectionTimeout);
}

class PassiveAgent : public ::testing::Test
{
protected:
    void StartAgent(IniText settings)
    {
        const std::string path = folder.WriteSettings(std::move(settings));
        ASSERT_TRUE(agent.Start(path, "kestrin"));
        ASSERT_TRUE(agent.IsRunning());
    }

    zbx_test::AgentFolder folder;
    uint16_t port = zbx_test::FreePort();
    Zabbix::CZabbixAgent agent;
    zbx_test::KernelProvider kernel{zbx_test::KernelValues{}};
    zbx_test::PortalProvider first{{"P1", 2, 30, "srv1:7001", "", {"T1"}, {"B", "C"}}};
    zbx_test::PortalProvider second{{"P2", 5, 0, "srv2:7002", "", {}, {"C", "A"}}};
};

TEST_F(PassiveAgent, AnswersEveryRequestFramedWithTheRegistrysValue)
{
    StartAgent(PassiveSettings(port));
    struct Case
    {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {zbx_test::Frame("gw.svc.name"), "KestrinSvc"},
        {"gw.svc.name\n", "KestrinSvc"},        // plain text, as older servers send
        {zbx_test::Frame("gw.pipes.cnt"), "7"}, // summed over the portals
        {zbx_test::Frame("gw.pipes.cnt[P1]"), "2"},
        {zbx_test::Frame("gw.pipes.cnt[]"), "7"},
        {zbx_test::Frame("gw.data.connect.time"), "0"},
        {zbx_test::Frame("gw.classes.data"), "A,B,C"},
        {zbx_test::Frame("gw.status[x]"), "ZBX_NOTSUPPORTED"},
        {zbx_test::Frame("gw.foo"), "ZBX_NOTSUPPORTED"},
        {zbx_test::Frame("gw.source.status"), "ZBX_NOTSUPPORTED"},
        // A key that would add a forged line of its own to the log.
        {zbx_test::Frame("gw.x\r\n12 Dec 00:00:00 [WARNING] forged"), "ZBX_NOTSUPPORTED"},
        // Two requests on one connection: one answer, to the first.
        {zbx_test::Frame("gw.ver") + zbx_test::Frame("gw.dir"), "1.2.3.4"},
        // Also when more follows than the agent reads with the request, which it leaves unread.
        {zbx_test::Frame("gw.ver") + std::string(64 * 1024, 'x'), "1.2.3.4"},
    };
    for (const Case& c : cases)
    {
        const Client client(port);
        ASSERT_TRUE(client.Connected());
        client.Send(c.request);
        bool closed = false;
        const std::string bytes = client.ReadAll(5000, &closed);
        EXPECT_EQ(zbx_test::Payload(bytes), c.answer) << c.request;
        EXPECT_EQ(bytes.size(), Zabbix::CZabbixMessage::PayloadOffset + c.answer.size()) << c.request;
        EXPECT_TRUE(closed) << c.request;
    }
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[WARNING] Unexpected metric ID [gw.foo]"), 1);
    EXPECT_EQ(CountOf(log, "[WARNING] Unexpected metric ID [gw.source.status]"), 1);
    EXPECT_EQ(CountOf(log, "[WARNING] Unexpected metric ID [gw.x\\r\\n12 Dec 00:00:00 [WARNING] forged]"), 1)
        << log;
    EXPECT_EQ(CountOf(log, "\n12 Dec 00:00:00"), 0) << log;
    EXPECT_EQ(CountOf(log, "[ZBX] Agent is opening socket 127.0.0.1:" + std::to_string(port) +
                               " for incoming passive checks..."),
              1);
    EXPECT_EQ(CountOf(log, "[ZBX] Accepted connection from 127.0.0.1:"), static_cast<int>(std::size(cases)));
}

TEST_F(PassiveAgent, ValuesInCodePage1251GoOutAsUtf8)
{
    zbx_test::KernelValues values;
    values.svcName = "\xD8\xEB\xFE\xE7"; // four Cyrillic letters
    const zbx_test::KernelProvider cyrillic(values);
    // The first provider of a single-answer metric answers; ask the new one by removing the other.
    kernel.Detach();
    StartAgent(PassiveSettings(port));
    const Client client(port);
    client.SendFrame("gw.svc.name");
    const std::string bytes = client.ReadAll(5000);
    EXPECT_EQ(zbx_test::Payload(bytes), "\xD0\xA8\xD0\xBB\xD1\x8E\xD0\xB7");
    EXPECT_EQ(Zabbix::CZabbixMessage::DecodeLength(reinterpret_cast<const uint8_t*>(bytes.data()) + 5), 8u);
}

// A path of the system is UTF-8 already and goes out as it is; a key from the server is UTF-8 and finds
// the portal whose name the program holds in Windows-1251.
TEST_F(PassiveAgent, SystemPathsAndServerKeysAreNotConvertedTwice)
{
    const std::string gateUtf8 = "\xD1\x88\xD0\xBB\xD1\x8E\xD0\xB7"; // "шлюз"
    zbx_test::KernelValues values;
    values.dir = "/opt/" + gateUtf8;
    values.config = "/opt/" + gateUtf8 + "/kestrin.ini";
    values.svcName = "\xF8\xEB\xFE\xE7"; // "шлюз" in Windows-1251: a text of the program
    const zbx_test::KernelProvider cyrillic(values);
    kernel.Detach();
    const zbx_test::PortalProvider gate{{"\xF8\xEB\xFE\xE7", 4, 0, "srv3:7003", "", {}, {}}};
    StartAgent(PassiveSettings(port));
    struct Case
    {
        std::string key;
        std::string answer;
    };
    const Case cases[] = {
        {"gw.dir", "/opt/" + gateUtf8},
        {"gw.config", "/opt/" + gateUtf8 + "/kestrin.ini"},
        {"gw.svc.name", gateUtf8},
        {"gw.pipes.cnt[" + gateUtf8 + "]", "4"},
        {"gw.pipes.cnt[\xF8\xEB\xFE\xE7]", "4"}, // not UTF-8: taken as it came
    };
    for (const Case& c : cases)
    {
        const Client client(port);
        client.SendFrame(c.key);
        EXPECT_EQ(zbx_test::Payload(client.ReadAll(5000)), c.answer) << c.key;
    }
}

TEST_F(PassiveAgent, PeerNotAllowedIsClosedWithoutAnAnswer)
{
    StartAgent(PassiveSettings(port, "10.1.2.3, 127.0.0.1"));
    const Client client(port);
    client.SendFrame("gw.status");
    bool closed = false;
    EXPECT_EQ(client.ReadAll(5000, &closed), "");
    EXPECT_TRUE(closed);
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, ". Reason: host not allowed to connect."), 1);
    EXPECT_EQ(CountOf(log, "[ZBX] Accepted connection from"), 0) << log;
}

TEST_F(PassiveAgent, FullPoolClosesNewPeersAndASilentPeerGetsNothing)
{
    StartAgent(PassiveSettings(port).Key("MaxConnections", 1));
    const Client silent(port);
    ASSERT_TRUE(silent.Connected());
    // The listener hands the silent peer to the only worker; a second peer finds none idle.
    bool closed = false;
    for (int attempt = 0; attempt < 50 && !closed; ++attempt)
    {
        const Client second(port);
        second.SendFrame("gw.status");
        const std::string bytes = second.ReadAll(5000, &closed);
        if (!bytes.empty())
            closed = false; // the worker was still idle: try again
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(CountOf(folder.AgentLogText(), ". Reason: max connections hit."), 1);
    // The silent peer is closed after the connection time-out, without an answer.
    bool silentClosed = false;
    EXPECT_EQ(silent.ReadAll(5000, &silentClosed), "");
    EXPECT_TRUE(silentClosed);
}

TEST_F(PassiveAgent, OneWorkerServesManyShortConnectionsInTurn)
{
    StartAgent(PassiveSettings(port).Key("MaxConnections", 1));
    // A peer may come while the worker still finishes the previous one and be refused; the worker must
    // always come back idle, so every check is answered after a few attempts at most.
    int answered = 0;
    for (int i = 0; i < 200; ++i)
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const Client client(port);
            client.SendFrame("gw.status");
            if (zbx_test::Payload(client.ReadAll(5000)) == "0")
            {
                ++answered;
                break;
            }
        }
    }
    EXPECT_EQ(answered, 200);
    EXPECT_TRUE(agent.IsRunning());
}

// An answer far larger than a socket's buffers: it arrives whole to a peer that reads, and a peer that
// asks for it and stops reading holds the worker only for the connection time-out.
TEST_F(PassiveAgent, LargeAnswersArriveWholeAndAPeerThatStopsReadingFreesTheWorker)
{
    zbx_test::KernelValues values;
    values.svcName = std::string(8 * 1024 * 1024, 'k');
    const zbx_test::KernelProvider large(values);
    kernel.Detach();
    StartAgent(PassiveSettings(port).Key("MaxConnections", 1));
    {
        const Client reader(port);
        reader.SendFrame("gw.svc.name");
        bool closed = false;
        const std::string bytes = reader.ReadAll(60'000, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(bytes.size(), Zabbix::CZabbixMessage::PayloadOffset + values.svcName.size());
        EXPECT_EQ(zbx_test::Payload(bytes), values.svcName);
    }
    const Client stalled(port);
    stalled.SendFrame("gw.svc.name"); // and never reads
    // The only worker gives up on it after the time-out (a second per send that makes no progress) and
    // serves the next peer; until then later peers are refused.
    bool answered = false;
    for (int attempt = 0; attempt < 300 && !answered; ++attempt)
    {
        const Client next(port);
        next.SendFrame("gw.ver");
        answered = zbx_test::Payload(next.ReadAll(5000)) == "1.2.3.4";
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(answered);
}

// A worker held up by its peer (which sends nothing) or by its answer (a value slow to come) does not keep
// the next peer waiting: another worker serves it meanwhile.
TEST_F(PassiveAgent, AWorkerHeldUpLetsAnotherServeTheNextPeer)
{
    kernel.Detach();
    // The service name's answer is held until the test lets it go.
    testsupport::Gate answering;
    testsupport::Gate release;
    zbx_test::KernelValues values;
    values.svcName = "held";
    values.beforeSvcName = [&]
    {
        answering.Open();
        release.Wait();
    };
    zbx_test::KernelProvider held(values);
    StartAgent(PassiveSettings(port, "127.0.0.1", 60).Key("MaxConnections", 3));
    const Client silent(port);
    ASSERT_TRUE(silent.Connected());
    std::string heldAnswer;
    std::thread slow(
        [&]
        {
            const Client client(port);
            client.SendFrame("gw.svc.name");
            heldAnswer = zbx_test::Payload(client.ReadAll(60'000));
        });
    const bool holding = answering.Wait();
    if (holding)
    {
        const Client next(port);
        next.SendFrame("gw.ver");
        EXPECT_EQ(zbx_test::Payload(next.ReadAll(20'000)), "1.2.3.4");
    }
    release.Open();
    slow.join();
    ASSERT_TRUE(holding) << "the held answer was never asked for";
    EXPECT_EQ(heldAnswer, "held");
}

// Many peers at once, each asking in turn: every one is answered (a refused one asks again), so no arrival
// is left in the backlog with every worker asleep.
TEST_F(PassiveAgent, ManyPeersAtOnceAreAllAnswered)
{
    StartAgent(PassiveSettings(port).Key("MaxConnections", 3));
    constexpr int kPeers = 8;
    constexpr int kChecks = 300;
    std::atomic<int> answered{0};
    std::vector<std::thread> peers;
    for (int p = 0; p < kPeers; ++p)
        peers.emplace_back(
            [&]
            {
                for (int i = 0; i < kChecks; ++i)
                    for (int attempt = 0; attempt < 100; ++attempt)
                    {
                        const Client client(port);
                        client.SendFrame("gw.ver");
                        if (zbx_test::Payload(client.ReadAll(20'000)) == "1.2.3.4")
                        {
                            ++answered;
                            break;
                        }
                    }
            });
    for (std::thread& peer : peers)
        peer.join();
    EXPECT_EQ(answered.load(), kPeers * kChecks);
    EXPECT_TRUE(agent.IsRunning());
}

// The shared state of one worker counted among `lookers` at a loopback listener, with a connection left
// in its backlog, so that an armed turn wakes a sleeper at once.
struct OneWorkerAtAListener
{
    explicit OneWorkerAtAListener(uint32_t lookers)
    {
        checks.listener = &listener;
        checks.turns = &turns;
        checks.places = 1;
        checks.slots = std::make_unique<Zabbix::TurnSlot[]>(2);
        Worker().counted = true;
        checks.lookers = lookers;
    }
    bool Ready() const { return listener.IsValid() && turns.Valid() && waiting.Connected(); }
    Zabbix::TurnSlot& Worker() { return checks.slots[0]; }
    // Whether a thread waiting for a turn is woken: within a generous bound when one is `expected`,
    // otherwise after a short look.
    bool WakesASleeper(bool expected)
    {
        return turns.Wait(expected ? 20'000 : 300) == Platform::TurnWait::Woken;
    }

    Library::Network::CListenSocket listener{"127.0.0.1", 0, true};
    Platform::ListenerTurns turns{listener.Handle()};
    Zabbix::PassiveChecks checks;
    const Client waiting{listener.Port()};
};

// The listener thread's watch over the workers that take arrivals: one still making the same answer at two
// watches is held up and stops counting; when it was the last, the next arrival wakes a sleeper.
TEST(PassiveTurns, TheWatchLetsAnArrivalWakeASleeperOnlyWhenTheLastLookerIsHeldUp)
{
    struct Case
    {
        const char* what;
        uint64_t answerAtFirstWatch;
        uint64_t answerAtSecondWatch;
        uint32_t otherLookers;
        bool heldUp;
        bool armed;
    };
    const Case cases[] = {
        {"the same answer at both watches", 7, 7, 0, true, true},
        {"a later answer at the second", 7, 8, 0, false, false},
        {"no answer being made", 0, 0, 0, false, false},
        {"held up, with another looker still awake", 7, 7, 1, true, false},
    };
    for (const Case& c : cases)
    {
        OneWorkerAtAListener at(1 + c.otherLookers);
        ASSERT_TRUE(at.Ready());
        Zabbix::PassiveChecks& checks = at.checks;
        Zabbix::TurnSlot& worker = at.Worker();
        worker.answer = c.answerAtFirstWatch;
        Zabbix::WatchOverTurns(checks);
        worker.answer = c.answerAtSecondWatch;
        Zabbix::WatchOverTurns(checks);
        EXPECT_EQ(worker.counted.load(), !c.heldUp) << c.what;
        EXPECT_EQ(checks.lookers.load(), c.otherLookers + (c.heldUp ? 0 : 1)) << c.what;
        EXPECT_EQ(at.WakesASleeper(c.armed), c.armed) << c.what;
    }
}

// After a serve: a worker held back by the machine (a serve that took over a millisecond without waiting
// for its peer) lets a second worker wait in the accept for 100 ms; otherwise the only looker stays alone.
TEST(PassiveTurns, AWorkerHeldBackByTheMachineLetsASecondWaitInTheAcceptForAWhile)
{
    struct Case
    {
        const char* what;
        uint32_t lookers; // the worker among them
        uint64_t startMs;
        uint64_t nowMs;
        bool waitedForPeer;
        uint64_t heldBackUntilMs; // before the serve
        bool keeps;
        bool armed;
        uint64_t heldBackUntilAfterMs;
    };
    const Case cases[] = {
        {"the only looker, a quick serve", 1, 1000, 1001, false, 0, true, false, 0},
        {"the only looker, held back", 1, 1000, 1005, false, 0, true, true, 1105},
        {"the only looker, a long serve that waited for its peer", 1, 1000, 1500, true, 0, true, false, 0},
        {"the only looker, a quick serve soon after a hold", 1, 1000, 1000, false, 1050, true, true, 1050},
        {"the only looker, a quick serve once the while is over", 1, 1000, 1000, false, 1000, true, false,
         1000},
        {"one of two, a quick serve", 2, 1000, 1001, false, 0, false, false, 0},
        {"one of two, held back", 2, 1000, 1003, false, 0, true, false, 1103},
        {"one of two, soon after a hold", 2, 1000, 1000, false, 1050, true, false, 1050},
        {"one of three, soon after a hold", 3, 1000, 1000, false, 1050, false, false, 1050},
    };
    for (const Case& c : cases)
    {
        OneWorkerAtAListener at(c.lookers);
        ASSERT_TRUE(at.Ready());
        at.checks.heldBackUntilMs = c.heldBackUntilMs;
        EXPECT_EQ(Zabbix::KeepsTakingArrivals(at.checks, at.Worker(), c.startMs, c.nowMs, c.waitedForPeer),
                  c.keeps)
            << c.what;
        EXPECT_EQ(at.checks.heldBackUntilMs.load(), c.heldBackUntilAfterMs) << c.what;
        EXPECT_EQ(at.WakesASleeper(c.armed), c.armed) << c.what;
    }
}

TEST_F(PassiveAgent, StopReturnsPromptlyFromAcceptAndFromSilentPeers)
{
    StartAgent(PassiveSettings(port, "127.0.0.1", 60).Key("MaxConnections", 3));
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<Client>(port));
    silent[0]->Send("ZBX"); // a request that never completes
    // Wait until the workers hold them: a fourth peer is refused once all three are busy.
    bool full = false;
    for (int attempt = 0; attempt < 100 && !full; ++attempt)
    {
        const Client probe(port);
        full = probe.ReadAll(2000).empty();
    }
    ASSERT_TRUE(full);
    const testsupport::LogWatch mainLog;
    const auto started = std::chrono::steady_clock::now();
    agent.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(agent.IsRunning());
    // The listener's accept ends without a failure in the program's log.
    EXPECT_EQ(CountOf(mainLog.Text(), "Could not accept"), 0) << mainLog.Text();
    bool closed = false;
    silent[1]->ReadAll(2000, &closed);
    EXPECT_TRUE(closed);
    // Nothing listens any more.
    EXPECT_FALSE(Client(port).Connected());
}

TEST_F(PassiveAgent, StartFailuresAndRestart)
{
    // The port is taken: the start fails; a later start on a free port works, the log reopened.
    zbx_test::ScriptedServer taken({});
    EXPECT_FALSE(agent.Start(folder.WriteSettings(PassiveSettings(taken.Port())), "kestrin"));
    EXPECT_FALSE(agent.IsRunning());
    agent.Stop();
    StartAgent(PassiveSettings(port));
    const Client client(port);
    client.SendFrame("gw.status");
    EXPECT_EQ(zbx_test::Payload(client.ReadAll(5000)), "0");
    agent.Stop();
    EXPECT_EQ(CountOf(folder.AgentLogText(), "[INFO] Shutting down Zabbix agent..."), 2);

    // Both kinds of check off: running, with no thread and no socket.
    StartAgent(IniText().Section("ZBX").Key("ActiveEnabled", 0).Key("ServerAddresses", "127.0.0.1"));
    EXPECT_EQ(agent.ListenPort(), 0);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
