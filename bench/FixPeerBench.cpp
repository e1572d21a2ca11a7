// The protocol layer's peer: QuickFIX/C++ between a SocketInitiator and a SocketAcceptor over loopback in
// one process (FIX.4.4, sessions kept in memory, no logs, no data dictionary, sent messages not kept for
// resending: the engine at its fastest), with NewOrderSingle carrying the fields of one of our orders.
// Two figures to set beside XwProtoBench's, under the same counter names: orders sent one by one (each
// written to the socket at once) per second as the acceptor receives them, and the NewOrderSingle ->
// ExecutionReport round trip. QuickFIX's headers still declare dynamic exception lists (throw(...)), which
// C++17 refuses, so this program is built as C++14 and includes no library of ours, only the benchmarks'
// arrival counter.

#include "ArrivalCounter.h"

#include "Percentiles.h"
#include "platform/Spin.h"

#include <benchmark/benchmark.h>
#include <quickfix/Application.h>
#include <quickfix/MessageStore.h>
#include <quickfix/Session.h>
#include <quickfix/SessionSettings.h>
#include <quickfix/SocketAcceptor.h>
#include <quickfix/SocketInitiator.h>
#include <quickfix/fix44/ExecutionReport.h>
#include <quickfix/fix44/NewOrderSingle.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(30);
constexpr size_t BATCH = 2000;
const FIX::SessionID INITIATOR_SESSION("FIX.4.4", "INITIATOR", "ACCEPTOR");

using Counter = bench::ArrivalCounter;

// One end of the FIX session. The acceptor's end counts NewOrderSingle and, when asked, answers each with
// an ExecutionReport; the initiator's end counts ExecutionReport. Whatever the engine throws at a
// callback is kept and reported by the benchmark that waits. Its overriders must repeat the engine's
// exception lists, which the compiler calls deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated"
class End : public FIX::Application
{
public:
    bool WaitLogon()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, WAIT, [this] { return m_loggedOn; });
    }
    void SetAnswer(bool answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }
    Counter& Received() { return m_received; }
    std::string Error()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error.empty() ? "nothing came back" : m_error;
    }

    void onCreate(const FIX::SessionID&) override {}
    void onLogon(const FIX::SessionID&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedOn = true;
        m_changed.notify_all();
    }
    void onLogout(const FIX::SessionID&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loggedOn = false;
    }
    void toAdmin(FIX::Message&, const FIX::SessionID&) override {}
    void toApp(FIX::Message&, const FIX::SessionID&) throw(FIX::DoNotSend) override {}
    void fromAdmin(const FIX::Message&,
                   const FIX::SessionID&) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                FIX::IncorrectTagValue, FIX::RejectLogon) override
    {
    }
    void fromApp(const FIX::Message& message,
                 const FIX::SessionID& session) throw(FIX::FieldNotFound, FIX::IncorrectDataFormat,
                                                      FIX::IncorrectTagValue,
                                                      FIX::UnsupportedMessageType) override
    {
        try
        {
            const std::string& type = message.getHeader().getField(FIX::FIELD::MsgType);
            if (type == FIX::MsgType_NewOrderSingle && Answering())
                Answer(message, session);
            m_received.Add();
        }
        catch (const std::exception& e)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_error = std::string("a FIX callback failed: ") + e.what();
        }
    }

private:
    bool Answering()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answer;
    }

    // A new order, accepted: the report an exchange sends first.
    static void Answer(const FIX::Message& order, const FIX::SessionID& session)
    {
        FIX44::ExecutionReport report(FIX::OrderID("1"), FIX::ExecID("1"), FIX::ExecType(FIX::ExecType_NEW),
                                      FIX::OrdStatus(FIX::OrdStatus_NEW),
                                      FIX::Side(order.getField(FIX::FIELD::Side)[0]), FIX::LeavesQty(100),
                                      FIX::CumQty(0), FIX::AvgPx(0));
        report.setField(FIX::FIELD::ClOrdID, order.getField(FIX::FIELD::ClOrdID));
        report.setField(FIX::FIELD::Symbol, order.getField(FIX::FIELD::Symbol));
        FIX::Session::sendToTarget(report, session);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_loggedOn = false;
    bool m_answer = false;
    std::string m_error;
    // Waits spin as long as the simulator's waits on its state do (tsim::ProtocolPeer::WAIT_SPIN), and
    // only when they do (Platform::SpinAllowed), so that the round trips beside XwProtoBench's heartbeat
    // pay the same for the waiting thread.
    Counter m_received{std::chrono::microseconds(200), &Platform::SpinAllowed};
};
#pragma GCC diagnostic pop

// A loopback port nobody listens on now.
int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (probe >= 0)
        ::close(probe);
    return port;
}

// One side's settings: whole-day session, heartbeats far apart, the engine's checks that cost nothing
// on loopback left out.
FIX::SessionSettings Settings(bool acceptor, int port)
{
    std::ostringstream text;
    text << "[DEFAULT]\nBeginString=FIX.4.4\nHeartBtInt=600\nStartTime=00:00:00\nEndTime=00:00:00\n"
            "UseDataDictionary=N\nPersistMessages=N\nResetOnLogon=Y\nCheckLatency=N\nSocketNodelay=Y\n"
            "ReconnectInterval=1\n[SESSION]\n";
    if (acceptor)
        text << "ConnectionType=acceptor\nSenderCompID=ACCEPTOR\nTargetCompID=INITIATOR\nSocketAcceptPort="
             << port << "\n";
    else
        text << "ConnectionType=initiator\nSenderCompID=INITIATOR\nTargetCompID=ACCEPTOR\n"
                "SocketConnectHost=127.0.0.1\nSocketConnectPort="
             << port << "\n";
    std::istringstream stream(text.str());
    return FIX::SessionSettings(stream);
}

// The acceptor and the initiator, logged on to each other; main stops them.
class Pair
{
public:
    ~Pair() { Stop(); }

    bool Start()
    {
        try
        {
            for (int attempt = 0; attempt < 3 && !m_acceptor; ++attempt)
                StartAcceptor();
            if (!m_acceptor)
                return false;
            m_initiator.reset(
                new FIX::SocketInitiator(initiatorEnd, m_initiatorStores, Settings(false, m_port)));
            m_initiator->start();
            if (!acceptorEnd.WaitLogon() || !initiatorEnd.WaitLogon())
            {
                std::fprintf(stderr, "FixPeerBench: the FIX session did not log on\n");
                return false;
            }
            session = FIX::Session::lookupSession(INITIATOR_SESSION);
            return session != nullptr;
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "FixPeerBench: QuickFIX did not start: %s\n", e.what());
            return false;
        }
    }

    void Stop()
    {
        if (m_initiator)
            m_initiator->stop();
        if (m_acceptor)
            m_acceptor->stop();
        m_initiator.reset();
        m_acceptor.reset();
    }

    End acceptorEnd;
    End initiatorEnd;
    FIX::Session* session = nullptr;

private:
    // Another program may take the probed port before the acceptor binds it: then another port.
    void StartAcceptor()
    {
        m_port = FreePort();
        std::unique_ptr<FIX::SocketAcceptor> acceptor(
            new FIX::SocketAcceptor(acceptorEnd, m_acceptorStores, Settings(true, m_port)));
        try
        {
            acceptor->start();
            m_acceptor = std::move(acceptor);
        }
        catch (const FIX::RuntimeError& e)
        {
            std::fprintf(stderr, "FixPeerBench: the acceptor did not listen on port %d: %s\n", m_port,
                         e.what());
        }
    }

    FIX::MemoryStoreFactory m_acceptorStores;
    FIX::MemoryStoreFactory m_initiatorStores;
    std::unique_ptr<FIX::SocketAcceptor> m_acceptor;
    std::unique_ptr<FIX::SocketInitiator> m_initiator;
    int m_port = 0;
};

std::unique_ptr<Pair> thePair;
bool pairTried = false;

Pair* ThePair()
{
    if (!pairTried)
    {
        pairTried = true;
        thePair.reset(new Pair);
        if (!thePair->Start())
            thePair.reset();
    }
    return thePair.get();
}

// CPU time of the whole process (both engines' threads and the sender) in microseconds.
double ProcessCpuMicros()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + t.tv_usec; };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// A limit order with the fields our order records carry.
FIX44::NewOrderSingle Order()
{
    FIX44::NewOrderSingle order(FIX::ClOrdID("K-000000000001"), FIX::Side(FIX::Side_BUY), FIX::TransactTime(),
                                FIX::OrdType(FIX::OrdType_LIMIT));
    order.set(FIX::Symbol("SBER"));
    order.set(FIX::OrderQty(100));
    order.set(FIX::Price(275.35));
    order.set(FIX::Account("L01-00000F00"));
    order.set(FIX::Text("kestrin peer order"));
    return order;
}

void BM_FixNewOrderSingle(benchmark::State& state)
{
    Pair* pair = ThePair();
    if (pair == nullptr)
    {
        state.SkipWithError("no FIX session");
        return;
    }
    pair->acceptorEnd.SetAnswer(false);
    FIX44::NewOrderSingle order = Order();
    uint64_t target = pair->acceptorEnd.Received().Count();
    const double cpuStart = ProcessCpuMicros();
    for (auto _ : state)
    {
        for (size_t i = 0; i < BATCH; ++i)
            if (!pair->session->send(order))
            {
                state.SkipWithError("QuickFIX did not send the order");
                return;
            }
        target += BATCH;
        if (!pair->acceptorEnd.Received().WaitFor(target))
        {
            state.SkipWithError(pair->acceptorEnd.Error().c_str());
            return;
        }
    }
    // The order as last sent, its header filled in by the session.
    const auto frameBytes = static_cast<int64_t>(order.toString().size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BATCH) * frameBytes);
    state.counters["frame_bytes"] = static_cast<double>(frameBytes);
    // Less noisy than the rate on a loaded machine: what one order costs the process.
    state.counters["process_cpu_us_per_item"] =
        (ProcessCpuMicros() - cpuStart) / static_cast<double>(state.iterations() * BATCH);
}
BENCHMARK(BM_FixNewOrderSingle)->UseRealTime();

// An order to the acceptor, its ExecutionReport back; p50 and p99 of the round trips.
void BM_FixOrderRoundTrip(benchmark::State& state)
{
    Pair* pair = ThePair();
    if (pair == nullptr)
    {
        state.SkipWithError("no FIX session");
        return;
    }
    pair->acceptorEnd.SetAnswer(true);
    FIX44::NewOrderSingle order = Order();
    std::vector<double> micros;
    uint64_t answers = pair->initiatorEnd.Received().Count();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (!pair->session->send(order))
        {
            state.SkipWithError("QuickFIX did not send the order");
            return;
        }
        if (!pair->initiatorEnd.Received().WaitFor(++answers))
        {
            state.SkipWithError(pair->acceptorEnd.Error().c_str());
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    pair->acceptorEnd.SetAnswer(false);
    bench::ReportPercentiles(state, micros);
}
BENCHMARK(BM_FixOrderRoundTrip)->Iterations(5000)->UseRealTime();
} // namespace

// The FIX session lives across the benchmarks and ends before the program does.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thePair.reset();
    return 0;
}
