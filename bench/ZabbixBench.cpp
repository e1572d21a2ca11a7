// Passive checks per second of the built-in Zabbix agent at 1 and 4 concurrent connections, with the
// percentiles of one request's round trip and the agent's CPU time per request, beside Debian's
// zabbix_agentd answering its built-in key agent.ping under the same load client, at the listener count
// (StartAgents) that serves that load best, chosen by a sweep before the benchmarks run (its trials go to
// standard error). Each row measures both agents in turns and reports the ratios ours / theirs
// (checks_ratio, cpu_ratio) beside the figures of each. Each agent runs in a process of its own (ours in
// a child forked before any thread), and the CPU time of each is read the same way, from the scheduler's
// account of every thread of its processes. Beside them the load's ceiling: a bare answerer, two threads
// that each accept, read once, write a fixed answer and close, and nothing else, which shows how many checks
// the load client and the machine's loopback can carry at all (ceiling_checks_per_s, and each agent's share
// of it).
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "Kernel/KernelMetrics.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "LoopbackListener.h"
#include "Percentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kAgentd = "/usr/sbin/zabbix_agentd";
constexpr int kRequestsPerConnection = 2000;

struct Peer
{
    pid_t pid = -1;
    uint16_t port = 0;
    std::string key;
    int startAgents = 0; // zabbix_agentd's listener processes; 0 for ours
};
Peer g_ours;
// zabbix_agentd at the listener count that serves one connection best, and four.
Peer g_agentdAtOne;
Peer g_agentdAtFour;
// The bare answerer: the ceiling of the load.
Peer g_ceiling;

// The kernel manager's metrics with fixed values: enough for gw.status.
class StatusProvider final : public TS::CKernelMetricProvider
{
public:
    StatusProvider() { FileProvider(); }
    ~StatusProvider() override { Detach(); }
    void GetMetricValue(Zabbix::MetricTag<0>, uint32_t& v) override { v = 0; }
    void GetMetricValue(Zabbix::MetricTag<1>, std::string& v) override { v = "svc"; }
    void GetMetricValue(Zabbix::MetricTag<2>, std::string& v) override { v = "kestrin"; }
    void GetMetricValue(Zabbix::MetricTag<3>, std::string& v) override { v = "kestrin.ini"; }
    void GetMetricValue(Zabbix::MetricTag<4>, std::string& v) override { v = "kestrin.log"; }
    void GetMetricValue(Zabbix::MetricTag<5>, std::string& v) override { v = "/opt"; }
    void GetMetricValue(Zabbix::MetricTag<6>, std::string& v) override { v = "1.0"; }
    void GetMetricValue(Zabbix::MetricTag<7>, uint32_t& v) override { v = 1; }
    void GetMetricValue(Zabbix::MetricTag<9>, uint32_t& v) override { v = 0; }
    void GetMetricValue(Zabbix::MetricTag<11>, uint32_t& v) override { v = 1; }
};

// One passive check: connect, send the framed key, read the answer until the agent closes. False when
// the answer was not a frame.
bool Ask(uint16_t port, const Library::Buffer& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.Data(), request.Size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.Size());
    std::string answer;
    char chunk[512];
    while (ok)
    {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            break;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok && answer.size() > Zabbix::CZabbixMessage::PayloadOffset &&
           answer.compare(0, Zabbix::CZabbixMessage::Header.size(), Zabbix::CZabbixMessage::Header) == 0;
}

// The processes of the tree below `root`, the root first.
std::vector<pid_t> ProcessTree(pid_t root)
{
    std::vector<pid_t> tree{root};
    for (std::size_t next = 0; next < tree.size(); ++next)
    {
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr)
        {
            const pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
            if (child <= 0)
                continue;
            std::ifstream childStat("/proc/" + std::to_string(child) + "/stat");
            std::string childLine;
            std::getline(childStat, childLine);
            const std::size_t end = childLine.rfind(')');
            if (end == std::string::npos)
                continue;
            std::istringstream rest(childLine.substr(end + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == tree[next])
                tree.push_back(child);
        }
        if (proc != nullptr)
            ::closedir(proc);
    }
    return tree;
}

// Adds up `read` over every thread of the processes; `read` gets the thread's folder in /proc.
template <class Read> uint64_t SumOverThreads(const std::vector<pid_t>& processes, Read read)
{
    uint64_t total = 0;
    for (const pid_t pid : processes)
    {
        const std::string folder = "/proc/" + std::to_string(pid) + "/task";
        DIR* tasks = ::opendir(folder.c_str());
        while (dirent* entry = tasks != nullptr ? ::readdir(tasks) : nullptr)
            if (entry->d_name[0] != '.')
                total += read(folder + "/" + entry->d_name);
        if (tasks != nullptr)
            ::closedir(tasks);
    }
    return total;
}

// CPU time in nanoseconds that the scheduler has given every thread of the processes (their
// schedstat), which, unlike the clock ticks of /proc/<pid>/stat, counts short runs exactly.
uint64_t CpuNanoseconds(const std::vector<pid_t>& processes)
{
    return SumOverThreads(processes,
                          [](const std::string& thread)
                          {
                              std::ifstream stat(thread + "/schedstat");
                              uint64_t ns = 0;
                              return stat >> ns ? ns : 0;
                          });
}

// Times the threads of the processes went to sleep (their voluntary context switches).
uint64_t Sleeps(const std::vector<pid_t>& processes)
{
    return SumOverThreads(processes,
                          [](const std::string& thread) -> uint64_t
                          {
                              std::ifstream status(thread + "/status");
                              std::string line;
                              while (std::getline(status, line))
                                  if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                                      return std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
                              return 0;
                          });
}

// What one load of `connections` clients asking `perConnection` checks each made of an agent.
struct Load
{
    double seconds = 0;
    uint64_t cpuNs = 0;
    uint64_t sleeps = 0;
    uint64_t requests = 0;
    uint64_t failures = 0;
    std::vector<double> latencies;
};

Load Measure(const Peer& peer, int connections, int perConnection)
{
    const Library::Buffer request = Zabbix::CZabbixMessage::Build(peer.key);
    std::vector<std::vector<double>> perThread(static_cast<std::size_t>(connections));
    std::atomic<uint64_t> failed{0};
    const std::vector<pid_t> processes = ProcessTree(peer.pid);
    Load load;
    const uint64_t cpuBefore = CpuNanoseconds(processes);
    const uint64_t sleepsBefore = Sleeps(processes);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c)
        clients.emplace_back(
            [&, c]
            {
                std::vector<double>& mine = perThread[static_cast<std::size_t>(c)];
                mine.reserve(static_cast<std::size_t>(perConnection));
                for (int i = 0; i < perConnection; ++i)
                {
                    const auto t0 = std::chrono::steady_clock::now();
                    if (!Ask(peer.port, request))
                        ++failed;
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                            .count());
                }
            });
    for (std::thread& t : clients)
        t.join();
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    load.cpuNs = CpuNanoseconds(processes) - cpuBefore;
    load.sleeps = Sleeps(processes) - sleepsBefore;
    for (const auto& list : perThread)
        load.latencies.insert(load.latencies.end(), list.begin(), list.end());
    load.requests = static_cast<uint64_t>(connections) * static_cast<uint64_t>(perConnection);
    load.failures = failed;
    return load;
}

// The p-th per-mille of sorted samples.
double PerMille(const std::vector<double>& sorted, std::size_t perMille)
{
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, sorted.size() * perMille / 1000)];
}

// What the loads of one row made of one agent, added up.
struct Totals : Load
{
    void Add(const Load& load)
    {
        seconds += load.seconds;
        cpuNs += load.cpuNs;
        sleeps += load.sleeps;
        requests += load.requests;
        failures += load.failures;
        latencies.insert(latencies.end(), load.latencies.begin(), load.latencies.end());
    }
    double ChecksPerSecond() const { return static_cast<double>(requests) / seconds; }
    double CpuMicrosPerCheck() const
    {
        return static_cast<double>(cpuNs) / 1e3 / static_cast<double>(requests);
    }
    // Checks per second, CPU per check and latency percentiles as counters named `prefix`_...
    void Report(benchmark::State& state, const std::string& prefix)
    {
        std::sort(latencies.begin(), latencies.end());
        state.counters[prefix + "_checks_per_s"] = ChecksPerSecond();
        state.counters[prefix + "_cpu_us_per_check"] = CpuMicrosPerCheck();
        state.counters[prefix + "_sleeps_per_check"] =
            static_cast<double>(sleeps) / static_cast<double>(requests);
        state.counters[prefix + "_p50_us"] = PerMille(latencies, 500);
        state.counters[prefix + "_p99_us"] = PerMille(latencies, 990);
    }
};

// Both agents under the same load, in turns inside each iteration (the first to go alternates), so that
// the ratios compare loads that met the same machine: ours against zabbix_agentd at the listener count
// that serves this load best.
void PassiveChecks(benchmark::State& state)
{
    const int connections = static_cast<int>(state.range(0));
    const Peer& agentd = connections == 1 ? g_agentdAtOne : g_agentdAtFour;
    if (g_ours.pid <= 0 || agentd.pid <= 0)
    {
        state.SkipWithError("an agent is not running (zabbix_agentd missing?)");
        return;
    }
    Totals ours;
    Totals theirs;
    Totals ceiling;
    bool oursFirst = true;
    for (auto _ : state)
    {
        if (oursFirst)
            ours.Add(Measure(g_ours, connections, kRequestsPerConnection));
        theirs.Add(Measure(agentd, connections, kRequestsPerConnection));
        if (!oursFirst)
            ours.Add(Measure(g_ours, connections, kRequestsPerConnection));
        if (g_ceiling.pid > 0)
            ceiling.Add(Measure(g_ceiling, connections, kRequestsPerConnection));
        oursFirst = !oursFirst;
    }
    state.counters["checks_ratio"] = ours.ChecksPerSecond() / theirs.ChecksPerSecond();
    state.counters["cpu_ratio"] = ours.CpuMicrosPerCheck() / theirs.CpuMicrosPerCheck();
    ours.Report(state, "kestrin");
    theirs.Report(state, "agentd");
    if (ceiling.requests != 0)
    {
        ceiling.Report(state, "ceiling");
        state.counters["kestrin_over_ceiling"] = ours.ChecksPerSecond() / ceiling.ChecksPerSecond();
        state.counters["agentd_over_ceiling"] = theirs.ChecksPerSecond() / ceiling.ChecksPerSecond();
    }
    state.counters["agentd_start_agents"] = agentd.startAgents;
    state.counters["failed"] = static_cast<double>(ours.failures + theirs.failures);
}

// Our agent, in a forked child: passive checks on loopback until SIGTERM.
[[noreturn]] void RunOurAgent(uint16_t port, int ready)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    Zabbix::SetEnabled(true);
    {
        const testsupport::TempDir folder("zabbix-bench");
        Library::FileUtils::SetModuleDirectoryOverride(folder.Path());
        const std::string settings = testsupport::IniText()
                                         .Section("ZBX")
                                         .Key("ActiveEnabled", 0)
                                         .Key("PassiveEnabled", 1)
                                         .Key("ServerAddresses", "127.0.0.1")
                                         .Key("BindAddress", "127.0.0.1")
                                         .Key("BindPort", port)
                                         .Key("MaxConnections", 8)
                                         .Key("LogFileName", folder / "zabbix.log")
                                         .Section("Files")
                                         .Key("InfoMsgUrgency", "NONE")
                                         .WriteTo(folder, Library::FileUtils::GetModuleBaseName() + ".ini");
        const StatusProvider provider;
        Zabbix::CZabbixAgent agent;
        const char started = agent.Start(settings, "kestrin") ? '1' : '0';
        [[maybe_unused]] const ssize_t told = ::write(ready, &started, 1);
        int signal = 0;
        ::sigwait(&stop, &signal);
        agent.Stop();
    }
    std::_Exit(0);
}

void StartOurAgent()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const uint16_t port = testsupport::FreeZabbixPort();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(pipeFds[0]);
        RunOurAgent(port, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    char started = '0';
    if (pid > 0 && ::read(pipeFds[0], &started, 1) == 1 && started == '1')
        g_ours = {pid, port, "gw.status", 0};
    ::close(pipeFds[0]);
}

// The bare answerer, in a forked child: two threads that take each connection, read once, write the
// answer of an item that is 1 and close, until SIGTERM (the default action ends the child).
[[noreturn]] void RunCeiling(int listener)
{
    const Library::Buffer answer = Zabbix::CZabbixMessage::Build("1");
    const auto serve = [listener, &answer]
    {
        char request[512];
        for (;;)
        {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            [[maybe_unused]] const ssize_t got = ::recv(connection, request, sizeof request, 0);
            [[maybe_unused]] const ssize_t sent =
                ::send(connection, answer.Data(), answer.Size(), MSG_NOSIGNAL | MSG_MORE);
            ::close(connection);
        }
    };
    std::thread second(serve);
    second.detach();
    serve();
    std::_Exit(0); // not reached: the child ends by its signal
}

void StartCeiling()
{
    sockaddr_in address{};
    const int listener = bench::LoopbackListener(128, address);
    if (listener < 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0)
        RunCeiling(listener);
    ::close(listener);
    if (pid > 0)
        g_ceiling = {pid, ntohs(address.sin_port), "agent.ping", 0};
}

// One zabbix_agentd with its folder; stopped and removed with the object.
struct Agentd
{
    std::unique_ptr<testsupport::TempDir> folder;
    std::unique_ptr<testsupport::ChildProcess> process;
    Peer peer;
};

// zabbix_agentd with `startAgents` listener processes, once it answers agent.ping; none when it does not.
// Its start lines go to a file of its folder, so that standard output carries the figures alone.
std::unique_ptr<Agentd> StartAgentd(int startAgents)
{
    auto agentd = std::make_unique<Agentd>();
    agentd->folder = std::make_unique<testsupport::TempDir>("zabbix-agentd-bench");
    testsupport::TempDir& folder = *agentd->folder;
    const uint16_t port = testsupport::FreeZabbixPort();
    const std::string config = folder.Write(
        "agentd.conf", "Server=127.0.0.1\nServerActive=\nHostname=bench\nListenIP=127.0.0.1\nListenPort=" +
                           std::to_string(port) + "\nStartAgents=" + std::to_string(startAgents) +
                           "\nLogFile=" + (folder / "agentd.log") + "\nPidFile=" + (folder / "agentd.pid") +
                           "\nAllowRoot=1\n");
    const Library::Buffer ping = Zabbix::CZabbixMessage::Build("agent.ping");
    agentd->process = testsupport::StartedWhenReady(
        std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{kAgentd, "-f", "-c", config},
                                                    SIGTERM, folder / "agentd.out"),
        [&] { return Ask(port, ping); }, std::chrono::seconds(10));
    if (!agentd->process)
        return nullptr;
    agentd->peer = {agentd->process->Pid(), port, "agent.ping", startAgents};
    return agentd;
}

// The listener counts tried, the loads (connections) they are tried under, and the checks of each trial.
constexpr int kSweep[] = {1, 2, 3, 4, 6, 8};
constexpr int kSweepLoads[] = {1, 4};
constexpr int kSweepChecks = 2000;
constexpr int kSweepRounds = 3;

// The listener count of zabbix_agentd that serves each load of kSweepLoads best: the most checks per
// second, and of the counts within 5 % of that, the least CPU per check. Each count is started
// kSweepRounds times, interleaved, measured under every load and judged on its medians; the trials go to
// standard error. 0 for a load that no count served without failures.
std::vector<int> BestListenerCounts()
{
    const std::size_t counts = std::size(kSweep);
    const std::size_t loads = std::size(kSweepLoads);
    // [load][count]: the rounds' figures
    std::vector<std::vector<std::vector<double>>> rates(loads, std::vector<std::vector<double>>(counts));
    std::vector<std::vector<std::vector<double>>> costs = rates;
    for (int round = 0; round < kSweepRounds; ++round)
        for (std::size_t i = 0; i < counts; ++i)
        {
            const std::unique_ptr<Agentd> trial = StartAgentd(kSweep[i]);
            for (std::size_t l = 0; trial && l < loads; ++l)
            {
                const Load load = Measure(trial->peer, kSweepLoads[l], kSweepChecks / kSweepLoads[l]);
                if (load.failures != 0)
                    continue;
                rates[l][i].push_back(static_cast<double>(load.requests) / load.seconds);
                costs[l][i].push_back(static_cast<double>(load.cpuNs) / 1e3 /
                                      static_cast<double>(load.requests));
            }
        }
    const auto median = [](std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    std::vector<int> best(loads, 0);
    for (std::size_t l = 0; l < loads; ++l)
    {
        double bestRate = 0;
        for (std::size_t i = 0; i < counts; ++i)
            bestRate = std::max(bestRate, median(rates[l][i]));
        double chosenCost = 0;
        for (std::size_t i = 0; i < counts; ++i)
        {
            const double rate = median(rates[l][i]);
            const double cost = median(costs[l][i]);
            std::fprintf(
                stderr,
                "zabbix_agentd StartAgents=%d: %.0f checks/s, %.1f us CPU a check at %d connections\n",
                kSweep[i], rate, cost, kSweepLoads[l]);
            if (rate > 0 && rate >= 0.95 * bestRate && (best[l] == 0 || cost < chosenCost))
            {
                best[l] = kSweep[i];
                chosenCost = cost;
            }
        }
        std::fprintf(stderr, "zabbix_agentd runs with StartAgents=%d at %d connections\n", best[l],
                     kSweepLoads[l]);
    }
    return best;
}

// Stops our forked agent.
void StopPeer(const Peer& peer)
{
    if (peer.pid <= 0)
        return;
    ::kill(peer.pid, SIGTERM);
    int status = 0;
    ::waitpid(peer.pid, &status, 0);
}
} // namespace

BENCHMARK(PassiveChecks)->Arg(1)->Arg(4)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    StartOurAgent(); // forks: before this process starts any thread
    StartCeiling();
    std::unique_ptr<Agentd> atOne;
    std::unique_ptr<Agentd> atFour;
    if (std::filesystem::exists(kAgentd))
    {
        const std::vector<int> best = BestListenerCounts();
        atOne = best[0] > 0 ? StartAgentd(best[0]) : nullptr;
        atFour = best[1] == best[0] || best[1] == 0 ? nullptr : StartAgentd(best[1]);
        if (atOne)
            g_agentdAtOne = atOne->peer;
        if (atFour)
            g_agentdAtFour = atFour->peer;
        else if (best[1] == best[0])
            g_agentdAtFour = g_agentdAtOne;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPeer(g_ours);
    StopPeer(g_ceiling);
    return 0;
}
