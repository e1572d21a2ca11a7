// The transaction portal end to end: the simulator sends a transaction (header 160 and its data in one
// piece 44), libzel.so runs the portal's callback (intake, field reading, the transaction log, the
// kernel's answer) and sends the reply 161 with an order 135 (or none); the time until the simulator has
// decoded the reply is taken per transaction (p50 and p99, microseconds) with the transaction log on and off.
// Beside it, on the same connection and in the same run, the transport's own round trip: a keep-alive
// request 41 answered by the library (42) without reaching the portal. Transactions per second are also
// measured with a window of transactions in flight.

#include "Percentiles.h"

#include <benchmark/benchmark.h>

#include "Vesk/TransactionPortal.h"

#include "Containers/Class.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Containers/KeyedContainers.h"
#include "NameTables/NameTables.h"
#include "testsupport/LoadedKernel.h"
#include "testsupport/ZelLoopback.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds Wait{30};

class CAnsweringKernel : public testsupport::LoadedKernel
{
public:
    using LoadedKernel::LoadedKernel;
    bool withOrder = true;
    void ProcessTransaction(TS::Vesk::CTransactionPortal*, TS::Kernel::CTransData& t,
                            TS::Kernel::CTransReply& reply) override
    {
        reply.status = 'o';
        reply.SetText(Library::Lang::English, "Order accepted");
        reply.orders.push_back(
            {"EX" + std::to_string(t.GetTsn()), t.GetTsn(), Library::Utils::CDecimal64(100, 0)});
    }
};

// A portal connected to the simulator, its transaction log on or off.
struct Loopback
{
    std::unique_ptr<tsim::Server> server;
    std::unique_ptr<TS::CGlobalData> registry;
    std::unique_ptr<CAnsweringKernel> kernel;
    std::unique_ptr<TS::Vesk::CTransactionPortal> portal;
    std::shared_ptr<tsim::Session> session;
    std::unique_ptr<tsim::TransactionDesk> desk;
    std::size_t keepAlives = 0;

    explicit Loopback(bool transLog)
    {
        // Both ends without Nagle's delay: the transaction travels as two messages (160, 44), and the
        // simulator's second one would otherwise wait for the delayed acknowledgement of the first.
        tsim::Options options;
        options.tcpNoDelay = true;
        server = zel_loopback::StartSimulator(options);
        static int counter = 0;
        const std::string tag = std::to_string(++counter);
        const std::string settings = zel_loopback::WriteSettings(
            "bench" + tag + ".ini", server->Port(), INERTO_MODULE, "tcp_nodelay=1", false, "pt_connect_B");
        registry = std::make_unique<TS::CGlobalData>(
            settings, transLog ? zel_loopback::Folder() / ("trans" + tag + ".mte") : std::string(),
            zel_loopback::Folder() / ("data" + tag + ".mte"), nullptr, nullptr, true,
            std::vector<std::string>{});
        registry->RegisterContainer("Classes", std::make_unique<TS::CClassContainer>());
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode("TQBR");
        auto order = std::make_unique<TS::CTransaction>();
        order->SetTransId(5);
        order->SetTransName("NEW_ORDER");
        for (const auto& [name, size, info] : std::vector<std::tuple<const char*, uint16_t, uint32_t>>{
                 {"ACCOUNT", 12, 1}, {"SECCODE", 12, 2}, {"PRICE", 20, 3}, {"QUANTITY", 12, 4}})
        {
            TS::CTransaction::CField f;
            f.SetName(name);
            f.SetSize(size);
            f.SetFieldInfo(info);
            order->AddField(f);
        }
        TS::CTransaction::CField comment;
        comment.SetName("COMMENT");
        comment.SetType(static_cast<uint16_t>(TS::FT_DYNAMIC_CHAR));
        comment.SetFieldInfo(5);
        order->AddField(comment);
        cls->GetTransactions().Add(order);
        {
            const Library::Thread::Lock guard(*registry);
            static_cast<TS::CClassContainer*>(registry->FindContainer("Classes"))->AddClass(cls);
        }
        kernel = std::make_unique<CAnsweringKernel>(registry.get());
        registry->SetKernel(kernel.get());
        TS::Vesk::CPortalSettings portalSettings;
        portalSettings.name = "B";
        portal = std::make_unique<TS::Vesk::CTransactionPortal>(registry.get(), portalSettings);
        if (!portal->Connect())
            return;
        session = server->WaitSession(Wait);
        if (session)
            desk = std::make_unique<tsim::TransactionDesk>(*session->Protocol());
    }
    ~Loopback()
    {
        desk.reset();
        portal.reset();
        registry->SetKernel(nullptr);
        kernel.reset();
        registry.reset();
        session.reset();
        server.reset();
    }
    bool Ready() const { return desk != nullptr; }

    static tsim::TransactionDesk::Transaction Transaction()
    {
        tsim::TransactionDesk::Transaction t;
        t.data = "ACC000000001"
                 "SBER        "
                 "250.5500000000000000"
                 "000000000010"
                 "0000000012"
                 "client order" +
                 std::string(1, '\0');
        t.header.trans_id = 5;
        std::strcpy(t.header.firm_id, "FIRM1");
        std::strcpy(t.header.user_name, "trader");
        t.header.user_type = 42;
        t.header.trans_size = static_cast<uint32_t>(t.data.size());
        return t;
    }
};

void Report(benchmark::State& state, std::vector<double>& micros)
{
    bench::ReportPercentiles(state, micros);
    state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}

// One transaction at a time: send, wait for its reply.
void BM_TransactionRoundTrip(benchmark::State& state)
{
    Loopback loop(state.range(0) != 0);
    if (!loop.Ready())
    {
        state.SkipWithError("the portal did not connect");
        return;
    }
    loop.kernel->withOrder = state.range(1) != 0;
    const auto transaction = Loopback::Transaction();
    std::vector<double> micros;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (!loop.desk->Send(transaction) || !loop.desk->NextReply(Wait))
        {
            state.SkipWithError("no reply");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(state, micros);
}
BENCHMARK(BM_TransactionRoundTrip)
    ->ArgNames({"trans_log", "order"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime();

// Transactions per second with a window of 32 in flight on the connection.
void BM_TransactionThroughput(benchmark::State& state)
{
    Loopback loop(state.range(0) != 0);
    if (!loop.Ready())
    {
        state.SkipWithError("the portal did not connect");
        return;
    }
    constexpr int Window = 32;
    const auto transaction = Loopback::Transaction();
    int64_t done = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < Window; ++i)
            loop.desk->Send(transaction);
        for (int i = 0; i < Window; ++i)
            if (!loop.desk->NextReply(Wait))
            {
                state.SkipWithError("no reply");
                return;
            }
        done += Window;
    }
    state.SetItemsProcessed(done);
}
BENCHMARK(BM_TransactionThroughput)->ArgName("trans_log")->Arg(0)->Arg(1)->UseRealTime();

// The transport's own round trip on the same kind of connection: a keep-alive answered by the library.
void BM_KeepAliveRoundTrip(benchmark::State& state)
{
    Loopback loop(false);
    if (!loop.Ready())
    {
        state.SkipWithError("the portal did not connect");
        return;
    }
    std::vector<double> micros;
    std::size_t answered = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (!loop.desk->SendKeepAlive() || !loop.desk->WaitKeepAliveAnswers(++answered, Wait))
        {
            state.SkipWithError("no keep-alive answer");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    Report(state, micros);
}
BENCHMARK(BM_KeepAliveRoundTrip)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
